"""The pypostdata command line.

    pypostdata info FILE...                      the model tree or the curve summary of each file
    pypostdata export FILE --csv OUT.csv         curves, or entity values per frame
    pypostdata export FILE --mesh OUT.vtu|.xdmf  FE and gas-flow meshes for ParaView
        [--conforming]                           gas-flow meshes whose blocks meet without hanging faces
    pypostdata plot FILE... [--curve PATTERN] -o OUT.png
    pypostdata criteria FILE [--dummy H3-50M]    injury criteria of the channels it recognises
    pypostdata rate SIM TEST --map S=T [-o R.png] ISO/TS 18571 rating of simulation against test
    pypostdata batch 'runs/*/result.h5' --peaks 'Head*' -o study.csv   a design study on Dask

Exit codes: 0 done, 1 bad input (the message on standard error; ``info`` reports every
file first), 2 usage.

Adding a subcommand: write ``_NAME_arguments(parser)`` (its options) and
``cmd_NAME(args, out)`` (the work; answers None or an exit code, raises the package's
errors for bad input), and add one row to ``SUBCOMMANDS``.
"""

import argparse
import os
import sys
import time

import numpy as np

from . import __version__, _cli_analysis, _cli_batch
from ._curves import Curves
from ._errors import InputError, LoadError, UsageError
from ._files import ExportError, check_targets, create
from ._open import open_telling




# The package's own errors and the system's about files: bad input, exit 1. Anything
# else is a fault of this program and shows its traceback.
BAD_INPUT = (LoadError, ExportError, InputError, OSError)


class _Progress:
    """A progress bar on standard error, shown once a load has taken a second."""

    def __init__(self, stream=sys.stderr, delay=1.0):
        self.stream = stream
        self.delay = delay
        self.start = time.monotonic()
        self.shown = False

    def __call__(self, done, total):
        if not self.shown and time.monotonic() - self.start < self.delay:
            return
        self.shown = True
        width = 30
        total = max(total, done, 1)
        filled = int(width * done / total)
        self.stream.write("\rloading frames %d/%d [%s%s]" % (done, total, "#" * filled, " " * (width - filled)))
        self.stream.flush()

    def close(self):
        if self.shown:
            self.stream.write("\n")
            self.stream.flush()


def _open(path, frames="all", conforming_mesh=False, say_report=True):
    """The result; the loader's report of a load that succeeded (missing channel files)
    goes to standard error as one line, unless the command shows it itself."""
    progress = _Progress()
    tell = say_warning if say_report else (lambda report: None)
    try:
        return open_telling(path, tell, frames=frames, progress=progress, conforming_mesh=conforming_mesh)
    finally:
        progress.close()


def _is_animation(r):
    """Whether a result of open is an animation; the others are curves. The animation
    layer is imported only by the commands that show one."""
    return not isinstance(r, Curves)


def say_warning(report):
    _error("warning: %s" % report)


def _error(message):
    sys.stderr.write("pypostdata: %s\n" % message)


# ---------------------------------------------------------------- info

def _info_animation(a, out):
    from ._entities import FeModel, FePart
    from ._gasflow import GasflowMesh, RootCell

    out.write("animation, %d frames announced, %d loaded\n" % (a.frames_announced, a.frames_loaded))
    if a.frames_loaded:
        t = a.times
        out.write("time %g s to %g s\n" % (t[0], t[-1]))

    def walk(e, depth):
        line = "%s%s  kind %d/%d" % ("  " * depth, e.id, e.kind[0], e.kind[1])
        if isinstance(e, GasflowMesh) and not isinstance(e, RootCell):
            line += ", mesh generated per frame, %d element contours" % len(e.element_contours)
            line += "".join("\n%s  %s" % ("  " * depth, run) for run in _count_runs(e.counts_per_frame()))
        elif isinstance(e, FeModel):
            line += ", %d nodes, %d node contours" % (e.node_count, len(e.node_contours))
        elif isinstance(e, FePart):
            line += ", %d elements of %d nodes, %d element contours" % (
                e.element_count, e.nodes_per_element, len(e.element_contours))
        elif e.size:
            line += ", %d values" % e.size
        out.write(line + "\n")
        for c in e.children:
            walk(c, depth + 1)

    for e in a.entities:
        walk(e, 1)


def _count_runs(counts):
    """"frames 1-3: 688 elements, 966 nodes" per run of frames (from 1) with equal counts."""
    runs, start = [], 0
    for i in range(1, len(counts) + 1):
        if i == len(counts) or counts[i] != counts[start]:
            frames = "frame %d" % (start + 1) if i == start + 1 else "frames %d-%d" % (start + 1, i)
            runs.append("%s: %d elements, %d nodes" % ((frames,) + tuple(counts[start])))
            start = i
    return runs


def _info_curves(c, out):
    unit = c.time_unit or "?"
    out.write("curves, %d groups, time unit %s\n" % (len(c.groups), unit))
    # Every curve's range from one pass over its values, on several cores.
    ranges = iter(c._value_ranges())
    for g in c.groups:
        out.write("  group %s\n" % g.id)
        for s in g.signals:
            out.write("    signal %s\n" % s.id)
            for curve in s.curves:
                y = curve.y
                low, high = next(ranges)
                if len(y) and (low == 0 or high == 0):
                    low, high = y.min(), y.max()  # 0 or -0, as numpy tells them apart
                rng = "%g to %g" % (low, high) if len(y) else "empty"
                code = " code %s" % curve.code if curve.code else ""
                x = curve.x
                span = " over %g to %g %s" % (x[0], x[-1], unit) if len(x) else ""
                invalid = "" if curve.valid else " (invalid)"
                out.write("      %s%s [%s]%s: %d samples%s, %s\n" % (
                    curve.name, invalid, curve.units, code, len(curve), span, rng))


def _info_arguments(p):
    p.add_argument("files", nargs="+", metavar="FILE")


def cmd_info(args, out):
    """Every file is reported; a file that does not load is said on standard error and
    the exit code is 1 once all were tried."""
    failed = 0
    for i, path in enumerate(args.files):
        try:
            with _open(path, say_report=False) as r:
                if i:
                    out.write("\n")
                out.write("%s: " % path)
                if _is_animation(r):
                    _info_animation(r, out)
                else:
                    _info_curves(r, out)
                report = r.load_report
                if report is not None:
                    out.write("  report of the %s: %s\n" % (report.reader or "loader", report.message))
        except BrokenPipeError:
            raise
        except BAD_INPUT as error:
            failed += 1
            _error(error)
    if failed and len(args.files) > 1:
        _error("%d of %d files did not load" % (failed, len(args.files)))
    return 1 if failed else 0


# ---------------------------------------------------------------- export

def _flat_columns(df, curves):
    """The DataFrame's column keys as one header line each: "group/signal/curve (CODE) [unit]"
    for curves, "entity/component [unit]" for entity values."""
    units = df.attrs.get("units", {})
    names = []
    for key in df.columns:
        parts = list(key)
        code = parts.pop() if curves else ""
        text = "/".join(parts)
        if code:
            text += " (%s)" % code
        if units.get(key):
            text += " [%s]" % units[key]
        names.append(text)
    return names


def _stored_precision(values):
    """The column as float32 where every value is a float32 number (so its shortest text
    at that precision reads back to the same number), else unchanged."""
    values = np.asarray(values)
    if values.dtype == np.float64:
        narrow = values.astype(np.float32)
        if np.array_equal(narrow.astype(np.float64), values, equal_nan=True):
            return narrow
    return values


def _csv_frame(r):
    import pandas as pd

    df = r.to_pandas()
    if df.empty or not len(df.columns):
        what = "entity values" if _is_animation(r) else "curves"
        hint = " (its FE mesh: --mesh OUT.vtu)" if _is_animation(r) and r.fe_models else ""
        raise InputError("%s: no %s to export%s" % (r.path, what, hint))
    columns = _flat_columns(df, not _is_animation(r))
    data = {name: _stored_precision(df.iloc[:, k].to_numpy()) for k, name in enumerate(columns)}
    index = pd.Index(_stored_precision(df.index.to_numpy()), name=df.index.name)
    return pd.DataFrame(data, index=index)


def _export_arguments(p):
    p.add_argument("file", metavar="FILE")
    p.add_argument("--csv", metavar="OUT")
    p.add_argument("--mesh", metavar="OUT",
                   help="OUT.vtu (one frame; with --frame all one OUT_NNNN.vtu per frame and OUT.pvd) "
                        "or OUT.xdmf (every frame, arrays in OUT.h5), each step with its own mesh")
    p.add_argument("--frame", type=_frame_arg, default=None,
                   help="frame index of the mesh (from 0, negative from the end; default 0 for .vtu, "
                        "every frame for .xdmf), or 'all'")
    p.add_argument("--conforming", action="store_true",
                   help="gas-flow meshes whose blocks meet without hanging faces or doubled nodes "
                        "(default: the solver's own mesh)")
    p.add_argument("--drop-failed", action="store_true",
                   help="leave the elements failed in a frame out of that frame's mesh (default: a "
                        "'failed' flag of 1)")
    p.add_argument("--force", action="store_true",
                   help="replace output files that exist (never the input file)")


def cmd_export(args, out):
    from ._mesh import export_mesh

    if not args.csv and not args.mesh:
        raise UsageError("export needs --csv OUT or --mesh OUT")
    if args.csv:
        # Refused before the load: the file that exists is named at once.
        check_targets([args.csv], inputs=[args.file], force=args.force)
    with _open(args.file, conforming_mesh=args.conforming) as r:
        if args.mesh and not _is_animation(r):
            raise InputError("%s: curves have no mesh" % args.file)
        if args.csv:
            df = _csv_frame(r)
            create(args.csv, lambda temporary: df.to_csv(temporary), args.force)
            out.write("wrote %s: %d rows, %d columns\n" % (args.csv, len(df), len(df.columns)))
        if args.mesh:
            summary = export_mesh(r, args.mesh, frame=args.frame, force=args.force,
                                  drop_failed=args.drop_failed)
            for frame in summary.skipped:
                _error("%s: frame %d has no elements to export; left out of the series" % (args.file, frame))
            out.write("wrote %s\n" % _summary_text(summary))


def _summary_text(summary):
    """The summary line: files, steps, nodes, elements, parts, arrays."""
    plural = lambda n, word: "%d %s%s" % (n, word, "" if n == 1 else "s")  # noqa: E731
    own = [a for a in summary.arrays if a in ("node_id", "displacement", "part_id", "element_id", "failed")]
    contours = len(summary.arrays) - len(own)
    return "%s: %s, %s, %s in %s; arrays %s%s" % (
        ", ".join(summary.files), plural(summary.steps, "step"), plural(summary.nodes, "node"),
        plural(summary.elements, "element"), plural(summary.parts, "part"), ", ".join(own),
        " and %s" % plural(contours, "contour") if contours else "")


# ---------------------------------------------------------------- plot

# Dashed lines are the channels a file marks invalid, so no valid line is dashed.
_LINE_STYLES = ("-", ":", "-.")
_INVALID_STYLE = "--"


def _style(k, valid=True):
    """Colour and line style of the k-th line: 20 colours, then the next line style;
    dashed for an invalid channel."""
    import matplotlib

    style = _LINE_STYLES[(k // 20) % len(_LINE_STYLES)] if valid else _INVALID_STYLE
    return matplotlib.colormaps["tab20"](k % 20), style


class _Line:
    def __init__(self, x, y, label, unit, time_unit, valid=True):
        self.x, self.y, self.label, self.unit, self.time_unit = x, y, label, unit, time_unit
        self.valid = valid


def _curve_lines(r, pattern, prefix):
    curves = r.find(pattern) if pattern else r.curves
    lines = []
    for c in curves:
        label = prefix + c.path
        if c.code:
            label += " (%s)" % c.code
        if not c.valid:
            label += " (invalid)"
        lines.append(_Line(c.x, c.y, label, c.units, r.time_unit, c.valid))
    return lines


def _entity_lines(r, pattern, component, prefix):
    from ._entities import FeModel

    entities = [e for e in r.find(pattern or "*") if e.size and not isinstance(e, FeModel)]
    lines = []
    t = r.times if entities else None
    for e in entities:
        values = e.values_over_frames()
        k = component if component < values.shape[1] else 0
        lines.append(_Line(t, values[:, k], "%s%s %s" % (prefix, e.path, e.components[k]), e.units[k], "s"))
    return lines


def _plot_arguments(p):
    p.add_argument("files", nargs="+", metavar="FILE", help="one or more result or curve files, into one figure")
    p.add_argument("--curve", metavar="PATTERN",
                   help="shell pattern on curve name, ISO code or group/signal/curve (entity ID or path)")
    p.add_argument("--component", type=int, default=0, help="value index of animation entities")
    p.add_argument("--max", type=int, default=40, help="at most this many curves (default 40)")
    p.add_argument("-o", "--output", required=True, metavar="OUT.png")


def cmd_plot(args, out):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    several = len(args.files) > 1
    lines, meshes = [], None
    for path in args.files:
        prefix = os.path.basename(path) + ": " if several else ""
        with _open(path) as r:
            if _is_animation(r):
                found = _entity_lines(r, args.curve, args.component, prefix)
                if not found and not args.curve and r.fe_models and not several:
                    # Geometry without values over time (a converted CAD file): the mesh itself.
                    meshes = _plot_meshes(plt, r)
                    continue
                what = "entity with values"
            else:
                found = _curve_lines(r, args.curve, prefix)
                what = "curve"
            if not found:
                raise InputError("%s: no %s matches %r" % (path, what, args.curve or "*"))
            lines.extend(found)
    if meshes is not None:
        fig, ax = meshes
        ax.set_title(os.path.basename(args.files[0]))
        fig.savefig(args.output, dpi=100, bbox_inches="tight")
        plt.close(fig)
        return
    lines = lines[: args.max]
    # One time unit for all: seconds where the files differ.
    time_units = {l.time_unit for l in lines}
    if len(time_units) > 1:
        for l in lines:
            l.x = np.asarray(l.x) / 1000.0 if l.time_unit == "ms" else l.x
            l.time_unit = "s" if l.time_unit in ("s", "ms") else l.time_unit
        time_units = {l.time_unit for l in lines}
    units = list(dict.fromkeys(l.unit for l in lines))
    fig, axes = plt.subplots(len(units), 1, sharex=True, squeeze=False, figsize=(10, 2.2 + 2.6 * len(units)))
    for k, (ax, unit) in enumerate(zip(axes[:, 0], units)):
        for line in (l for l in lines if l.unit == unit):
            colour, style = _style(lines.index(line), line.valid)
            ax.plot(line.x, line.y, color=colour, linestyle=style, linewidth=1.2, label=line.label)
        ax.set_ylabel("[%s]" % unit if unit else "value")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0)
    unit = time_units.pop() if len(time_units) == 1 else None
    axes[-1, 0].set_xlabel("time [%s]" % unit if unit else "time")
    axes[0, 0].set_title(", ".join(os.path.basename(p) for p in args.files))
    fig.savefig(args.output, dpi=100, bbox_inches="tight")
    plt.close(fig)


def _plot_meshes(plt, a):
    """A 3-D view of the element edges of every FE model and gas-flow mesh at the last frame,
    one colour per part."""
    from ._gasflow import GasflowMesh
    from ._mesh import _node_sets

    a.load_frames()
    fig = plt.figure(figsize=(9, 6))
    ax = fig.add_subplot(projection="3d")
    frame = max(a.frames_loaded - 1, 0)
    drawn = 0
    for m, parts in _node_sets(a):
        xyz = m.nodes(frame)
        for p in parts:
            top = np.asarray(p.topology_at(frame) if isinstance(p, GasflowMesh) else p.topology, dtype=np.int64)
            if not len(top) or top.max() >= len(xyz):
                continue
            drawn += 1
            # Closed outlines: every element's nodes and its first node again, NaN between elements.
            ring = np.concatenate([top, top[:, :1]], axis=1)
            pts = np.full((len(top), ring.shape[1] + 1, 3), np.nan)
            pts[:, :-1] = xyz[ring]
            pts = pts.reshape(-1, 3)
            ax.plot(pts[:, 0], pts[:, 1], pts[:, 2], linewidth=0.6, label=p.path)
    if not drawn:
        plt.close(fig)
        raise InputError("%s: no elements to draw at frame %d" % (a.path, frame))
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    ax.legend(fontsize="small", loc="upper left", bbox_to_anchor=(1.05, 1.0))
    return fig, ax


# ---------------------------------------------------------------- main

def _frame_arg(text):
    if text == "all":
        return text
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("a frame index or 'all', not %r" % text) from None


# One row per subcommand: name, the line `pypostdata -h` shows, the function that adds its
# arguments, the function that runs it.
SUBCOMMANDS = [
    ("info", "the model tree or the curve summary of each file", _info_arguments, cmd_info),
    ("export", "curves or entity values to CSV, FE and gas-flow meshes to VTU/XDMF", _export_arguments,
     cmd_export),
    ("plot", "curves (or entity values) over time to a PNG, one axis per unit", _plot_arguments, cmd_plot),
    ("criteria", "injury criteria of the channels of a test or simulation", _cli_analysis.criteria_arguments,
     _cli_analysis.cmd_criteria),
    ("rate", "ISO/TS 18571 rating of simulated curves against test curves", _cli_analysis.rate_arguments,
     _cli_analysis.cmd_rate),
    ("batch", "a design study: values of many result files into one table", _cli_batch.batch_arguments,
     _cli_batch.cmd_batch),
]


def _parser():
    p = argparse.ArgumentParser(prog="pypostdata", description="Look into simulation results and test curves.")
    p.add_argument("--version", action="version", version="pypostdata %s" % __version__)
    sub = p.add_subparsers(dest="command", required=True)
    for name, text, arguments, run in SUBCOMMANDS:
        command = sub.add_parser(name, help=text)
        arguments(command)
        command.set_defaults(run=run, subparser=command)
    return p


def main(argv=None, out=None):
    """Runs the command line; answers the exit code."""
    out = out or sys.stdout
    args = _parser().parse_args(argv)
    try:
        code = args.run(args, out)
    except BrokenPipeError:
        # The reader went away (| head): not an error of the input.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0
    except UsageError as error:
        args.subparser.print_usage(sys.stderr)
        _error(error)
        return 2
    except BAD_INPUT as error:
        _error(error)
        return 1
    return code or 0
