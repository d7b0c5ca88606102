"""The pypostdata command line.

    pypostdata info FILE...                      the model tree or the curve summary
    pypostdata export FILE --csv OUT.csv         curves, or entity values per frame
    pypostdata export FILE --mesh OUT.vtu|.xdmf  FE meshes with node and element contours
    pypostdata plot FILE [--curve PATTERN] -o OUT.png

Exit codes: 0 done, 1 bad input (the message on standard error), 2 usage.
"""

import argparse
import os
import sys
import time

import numpy as np

from . import _results
from ._results import Animation, LoadError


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


def _open(path, frames="all"):
    progress = _Progress()
    try:
        return _results.open(path, frames=frames, progress=progress)
    finally:
        progress.close()


class _InputError(Exception):
    pass


# ---------------------------------------------------------------- info

def _info_animation(a, out):
    out.write("animation, %d frames announced, %d loaded\n" % (a.frames_announced, a.frames_loaded))
    if a.frames_loaded:
        t = a.times
        out.write("time %g s to %g s\n" % (t[0], t[-1]))

    def walk(e, depth):
        line = "%s%s  kind %d/%d" % ("  " * depth, e.id, e.kind[0], e.kind[1])
        if isinstance(e, _results.FeModel):
            line += ", %d nodes, %d node contours" % (e.node_count, len(e.node_contours))
        elif isinstance(e, _results.FePart):
            line += ", %d elements of %d nodes, %d element contours" % (
                e.element_count, e.nodes_per_element, len(e.element_contours))
        elif e.size:
            line += ", %d values" % e.size
        out.write(line + "\n")
        for c in e.children:
            walk(c, depth + 1)

    for e in a.entities:
        walk(e, 1)


def _info_curves(c, out):
    unit = c.time_unit or "?"
    out.write("curves, %d groups, time unit %s\n" % (len(c.groups), unit))
    for g in c.groups:
        out.write("  group %s\n" % g.id)
        for s in g.signals:
            out.write("    signal %s\n" % s.id)
            for curve in s.curves:
                y = curve.y
                rng = "%g to %g" % (y.min(), y.max()) if len(y) else "empty"
                code = " code %s" % curve.code if curve.code else ""
                x = curve.x
                span = " over %g to %g %s" % (x[0], x[-1], unit) if len(x) else ""
                out.write("      %s [%s]%s: %d samples%s, %s\n" % (
                    curve.name, curve.units, code, len(curve), span, rng))


def cmd_info(args, out):
    for i, path in enumerate(args.files):
        with _open(path) as r:
            if i:
                out.write("\n")
            out.write("%s: " % path)
            if isinstance(r, Animation):
                _info_animation(r, out)
            else:
                _info_curves(r, out)


# ---------------------------------------------------------------- export

def _curve_frame_for_csv(c):
    df = c.to_pandas()
    units = df.attrs.get("units", {})
    df.columns = ["%s [%s]" % (n, units[n]) if units.get(n) else n for n in df.columns]
    return df


def _mesh(a, frame):
    """Points, cells and data of every FE model of an animation at a frame."""
    import meshio  # noqa: F401  (checked before any work)

    points, cells, point_data, cell_data = [], [], {}, {}
    base = 0
    models = a.fe_models
    if not models:
        raise _InputError("%s: no FE model to export" % a.path)
    node_names = sorted({n for m in models for n in m.node_contours})
    part_list = [(m, p) for m in models for p in m.parts if p.element_count and p.nodes_per_element]
    elem_names = sorted({n for _, p in part_list for n in p.element_contours})
    for name in node_names:
        point_data[name] = []
    for name in elem_names:
        cell_data[name] = []
    for m in models:
        xyz = np.array(m.nodes(frame), dtype=np.float64)
        points.append(xyz)
        for name in node_names:
            point_data[name].append(_contour_or_nan(m.node_contours, m.node_count, m.node_contour, frame, name))
        for mm, p in part_list:
            if mm is not m:
                continue
            top = np.array(p.topology, dtype=np.int64) + base
            cells.append((_cell_type(p), top))
            for name in elem_names:
                cell_data[name].append(
                    _contour_or_nan(p.element_contours, p.element_count, p.element_contour, frame, name))
        base += m.node_count
    point_data = {k: np.concatenate(v) for k, v in point_data.items()}
    return np.concatenate(points), cells, point_data, cell_data


def _contour_or_nan(names, count, read, frame, name):
    """One contour's values at a frame, NaN where the entity has no such contour or frame."""
    if name in names:
        try:
            return np.array(read(frame, name), dtype=np.float64)
        except IndexError:
            pass
    return np.full(count, np.nan)


def _cell_type(part):
    k = part.nodes_per_element
    elem = (part._p().fnGetElemType() or "").upper()
    if k == 4 and "TET" in elem:
        return "tetra"
    return {1: "vertex", 2: "line", 3: "triangle", 4: "quad", 6: "wedge", 8: "hexahedron"}.get(k) or _bad_cells(k)


def _bad_cells(k):
    raise _InputError("elements of %d nodes cannot be exported" % k)


def _export_mesh(a, out, frame):
    import meshio

    ext = os.path.splitext(out)[1].lower()
    if ext not in (".vtu", ".xdmf"):
        raise _InputError("%s: the mesh is written as .vtu or .xdmf" % out)
    a.load_frames()
    if a.frames_loaded == 0:
        raise _InputError("%s: no frame to export" % a.path)
    if ext == ".vtu":
        f = frame if frame is not None else 0
        pts, cells, pd_, cd = _mesh(a, f)
        meshio.write(out, meshio.Mesh(pts, cells, point_data=pd_, cell_data=cd), file_format="vtu")
        return
    pts, cells, pd_, cd = _mesh(a, 0)
    # The writer puts its HDF5 companion into the current folder; it belongs next to OUT.
    out = os.path.abspath(out)
    previous = os.getcwd()
    os.chdir(os.path.dirname(out))
    try:
        with meshio.xdmf.TimeSeriesWriter(os.path.basename(out)) as writer:
            writer.write_points_cells(pts, cells)
            frames = [frame] if frame is not None else range(a.frames_loaded)
            for f in frames:
                pts_f, _, pd_, cd = _mesh(a, f)
                pd_ = dict(pd_, coordinates=pts_f)
                writer.write_data(a.frame(f).time, point_data=pd_, cell_data=cd)
    finally:
        os.chdir(previous)


def cmd_export(args, out):
    if not args.csv and not args.mesh:
        raise _InputError("export needs --csv OUT or --mesh OUT")
    with _open(args.file) as r:
        if args.csv:
            df = r.to_pandas() if isinstance(r, Animation) else _curve_frame_for_csv(r)
            if df.empty or not len(df.columns):
                what = "entity values" if isinstance(r, Animation) else "curves"
                hint = " (its FE mesh: --mesh OUT.vtu)" if isinstance(r, Animation) and r.fe_models else ""
                raise _InputError("%s: no %s to export%s" % (args.file, what, hint))
            df.to_csv(args.csv)
        if args.mesh:
            if not isinstance(r, Animation):
                raise _InputError("%s: curves have no mesh" % args.file)
            _export_mesh(r, args.mesh, args.frame)


# ---------------------------------------------------------------- plot

def cmd_plot(args, out):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    with _open(args.file) as r:
        fig, ax = plt.subplots(figsize=(9, 5))
        if isinstance(r, Animation):
            entities = [e for e in r.find(args.curve or "*") if e.size and not isinstance(e, _results.FeModel)]
            if not entities and not args.curve and r.fe_models:
                # Geometry without values over time (a converted CAD file): the mesh itself.
                plt.close(fig)
                fig, ax = _plot_meshes(plt, r)
            elif not entities:
                raise _InputError("%s: no entity with values matches %r" % (args.file, args.curve or "*"))
            else:
                t = r.times
                for e in entities[: args.max]:
                    values = e.values_over_frames()
                    ax.plot(t, values[:, args.component if args.component < values.shape[1] else 0],
                            label="%s[%d]" % (e.id, args.component))
                ax.set_xlabel("time [s]")
                ax.set_ylabel("value")
        else:
            curves = r.find(args.curve) if args.curve else r.curves
            if not curves:
                raise _InputError("%s: no curve matches %r" % (args.file, args.curve))
            curves = curves[: args.max]
            for c, name in zip(curves, _results._column_names(curves)):
                ax.plot(c.x, c.y, label="%s [%s]" % (name, c.units) if c.units else name)
            ax.set_xlabel("time [%s]" % r.time_unit if r.time_unit else "time")
            units = sorted({c.units for c in curves if c.units})
            ax.set_ylabel(" / ".join("[%s]" % u for u in units) if units else "value")
        ax.grid(True, alpha=0.3)
        if ax.get_legend_handles_labels()[0]:
            ax.legend(fontsize="small")
        ax.set_title(os.path.basename(args.file))
        fig.tight_layout()
        fig.savefig(args.output, dpi=100)
        plt.close(fig)


def _plot_meshes(plt, a):
    """A 3-D view of the element edges of every FE model at the last frame, one colour per part."""
    a.load_frames()
    fig = plt.figure(figsize=(9, 6))
    ax = fig.add_subplot(projection="3d")
    frame = max(a.frames_loaded - 1, 0)
    for m in a.fe_models:
        xyz = m.nodes(frame)
        for p in m.parts:
            top = np.asarray(p.topology, dtype=np.int64)
            if not len(top) or top.max() >= len(xyz):
                continue
            # Closed outlines: every element's nodes and its first node again, NaN between elements.
            ring = np.concatenate([top, top[:, :1]], axis=1)
            pts = np.full((len(top), ring.shape[1] + 1, 3), np.nan)
            pts[:, :-1] = xyz[ring]
            pts = pts.reshape(-1, 3)
            ax.plot(pts[:, 0], pts[:, 1], pts[:, 2], linewidth=0.6, label="%s/%s" % (m.id, p.id))
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    return fig, ax


# ---------------------------------------------------------------- main

def _parser():
    p = argparse.ArgumentParser(prog="pypostdata", description="Look into simulation results and test curves.")
    sub = p.add_subparsers(dest="command", required=True)
    info = sub.add_parser("info", help="the model tree or the curve summary")
    info.add_argument("files", nargs="+", metavar="FILE")
    info.set_defaults(run=cmd_info)
    export = sub.add_parser("export", help="curves or entity values to CSV, FE meshes to VTU/XDMF")
    export.add_argument("file", metavar="FILE")
    export.add_argument("--csv", metavar="OUT")
    export.add_argument("--mesh", metavar="OUT", help="OUT.vtu (one frame) or OUT.xdmf (every frame)")
    export.add_argument("--frame", type=int, default=None, help="frame index (from 0) of the mesh")
    export.set_defaults(run=cmd_export)
    plot = sub.add_parser("plot", help="curves (or entity values) over time to a PNG")
    plot.add_argument("file", metavar="FILE")
    plot.add_argument("--curve", metavar="PATTERN", help="shell pattern on curve name, ISO code or group/signal/curve")
    plot.add_argument("--component", type=int, default=0, help="value index of animation entities")
    plot.add_argument("--max", type=int, default=20, help="at most this many curves (default 20)")
    plot.add_argument("-o", "--output", required=True, metavar="OUT.png")
    plot.set_defaults(run=cmd_plot)
    return p


def main(argv=None, out=None):
    """Runs the command line; answers the exit code."""
    out = out or sys.stdout
    args = _parser().parse_args(argv)
    try:
        args.run(args, out)
    except BrokenPipeError:
        # The reader went away (| head): not an error of the input.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 0
    except (LoadError, _InputError, OSError, ValueError, IndexError, KeyError) as error:
        sys.stderr.write("pypostdata: %s\n" % error)
        return 1
    return 0
