"""The pypostdata command line.

    pypostdata info FILE...                      the model tree or the curve summary
    pypostdata export FILE --csv OUT.csv         curves, or entity values per frame
    pypostdata export FILE --mesh OUT.vtu|.xdmf  FE and gas-flow meshes with node and element contours
    pypostdata plot FILE [--curve PATTERN] -o OUT.png
    pypostdata batch 'runs/*/result.h5' --peaks 'Head*' -o study.csv   a design study (_cli_batch)

Exit codes: 0 done, 1 bad input (the message on standard error), 2 usage.
"""

import argparse
import os
import sys
import time

import numpy as np

from . import _cli_batch, _results
from ._gasflow import GasflowMesh, RootCell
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
        if isinstance(e, GasflowMesh) and not isinstance(e, RootCell):
            line += ", mesh generated per frame, %d element contours" % len(e.element_contours)
            line += "".join("\n%s  %s" % ("  " * depth, run) for run in _count_runs(e.counts_per_frame()))
        elif isinstance(e, _results.FeModel):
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


def _node_sets(a):
    """(node owner, parts on its nodes) of every FE model, chamber and generated gas-flow
    mesh of an animation. A gas-flow mesh brings its own nodes; the root cell around it
    is left out (it would hide the cells)."""
    models = a.fe_models
    if not models:
        raise _InputError("%s: no FE model to export" % a.path)
    sets = []
    for m in models:
        fe = [p for p in m.parts if not isinstance(p, GasflowMesh) and p.element_count and p.nodes_per_element]
        sets.append((m, fe))
        sets.extend((p, [p]) for p in m.parts if isinstance(p, GasflowMesh) and not isinstance(p, RootCell))
    return sets


def _has_failures(a):
    """Whether any FE part has failed elements in a loaded frame."""
    return any(p._p().fnGetNrOfFailed(f) for p in a.fe_parts for f in range(a.frames_loaded))


def _mesh(a, frame, failures=None):
    """Points, cells and data of every FE model (and generated gas-flow mesh) at a frame;
    with ``failures`` (default: any FE part has failed elements) a "failed" flag per element."""
    import meshio  # noqa: F401  (checked before any work)

    points, cells, point_data, cell_data = [], [], {}, {}
    base = 0
    sets = _node_sets(a)
    node_names = sorted({n for owner, _ in sets if isinstance(owner, _results.FeModel) for n in owner.node_contours})
    elem_names = sorted({n for _, parts in sets for p in parts for n in p.element_contours})
    for name in node_names:
        point_data[name] = []
    # Elements failed in a frame (cells not in use) are flagged, so a viewer can hide them.
    if failures is None:
        failures = _has_failures(a)
    if failures:
        elem_names.append(FAILED)
    for name in elem_names:
        cell_data[name] = []
    for owner, parts in sets:
        xyz = np.array(owner.nodes(frame), dtype=np.float64)
        points.append(xyz)
        for name in node_names:
            names = owner.node_contours if isinstance(owner, _results.FeModel) else []
            point_data[name].append(_contour_or_nan(names, len(xyz), getattr(owner, "node_contour", None), frame, name))
        for p in parts:
            generated = isinstance(p, GasflowMesh)
            top = np.array(p.topology_at(frame) if generated else p.topology, dtype=np.int64) + base
            if not len(top):
                continue
            cells.append((_cell_type(p), top))
            for name in elem_names:
                if name == FAILED:
                    cell_data[name].append(_failed_flags(p, len(top), frame))
                    continue
                cell_data[name].append(_contour_or_nan(p.element_contours, len(top), p.element_contour, frame, name))
        base += len(xyz)
    point_data = {k: np.concatenate(v) for k, v in point_data.items()}
    return np.concatenate(points), cells, point_data, cell_data


FAILED = "failed"


def _failed_flags(part, count, frame):
    """1.0 for the elements failed in the frame, else 0.0."""
    flags = np.zeros(count)
    failed = part.failed(frame).astype(np.int64)
    flags[failed[failed < count]] = 1.0
    return flags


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
    if frame not in (None, "all"):
        frame = a.frame(frame).index  # from the end when negative; IndexError past the frames
    stem = os.path.splitext(out)[0]
    written = [out, stem + ".h5"] if ext == ".xdmf" else [out, stem + ".pvd"]
    for path in written:
        if os.path.exists(path) and os.path.samefile(path, a.path):
            raise _InputError("%s: writing the mesh would overwrite the input file; name OUT otherwise"
                              % path)
    failures = _has_failures(a)
    if ext == ".vtu":
        if frame == "all":
            _export_vtu_series(a, out, failures)
            return
        _write_vtu(a, out, frame if frame is not None else 0, failures)
        return
    frames = [frame] if frame not in (None, "all") else range(a.frames_loaded)
    if any(isinstance(p, GasflowMesh) for _, parts in _node_sets(a) for p in parts):
        _export_xdmf_meshes(a, out, frames, failures)
        return
    pts, cells, pd_, cd = _mesh(a, 0, failures)
    # The writer puts its HDF5 companion into the current folder; it belongs next to OUT.
    with _in_folder_of(out) as name:
        with meshio.xdmf.TimeSeriesWriter(name) as writer:
            writer.write_points_cells(pts, cells)
            for f in frames:
                pts_f, _, pd_, cd = _mesh(a, f, failures)
                pd_ = dict(pd_, coordinates=pts_f)
                writer.write_data(a.frame(f).time, point_data=pd_, cell_data=cd)


class _in_folder_of:
    """Runs a block in OUT's folder (answering OUT's base name), then returns."""

    def __init__(self, out):
        self.out = os.path.abspath(out)

    def __enter__(self):
        self.previous = os.getcwd()
        os.chdir(os.path.dirname(self.out))
        return os.path.basename(self.out)

    def __exit__(self, *exc):
        os.chdir(self.previous)
        return False


def _write_vtu(a, out, frame, failures):
    import meshio

    pts, cells, pd_, cd = _mesh(a, frame, failures)
    if not len(pts) or not cells:
        raise _InputError("%s: frame %d has no elements to export" % (a.path, frame))
    meshio.write(out, meshio.Mesh(pts, cells, point_data=pd_, cell_data=cd), file_format="vtu")


def _export_vtu_series(a, out, failures):
    """One OUT_NNNN.vtu per frame (NNNN the frame index from 0) and OUT.pvd, the
    collection that opens them as a time series. A frame without elements (a mesh that
    could not be generated) is left out of both, and said so on standard error."""
    import xml.etree.ElementTree as ET

    stem = os.path.splitext(out)[0]
    root = ET.Element("VTKFile", type="Collection", version="0.1", byte_order="LittleEndian")
    collection = ET.SubElement(root, "Collection")
    for f in range(a.frames_loaded):
        name = "%s_%04d.vtu" % (stem, f)
        try:
            _write_vtu(a, name, f, failures)
        except _InputError as error:
            sys.stderr.write("pypostdata: %s; left out of %s.pvd\n" % (error, os.path.basename(stem)))
            continue
        ET.SubElement(collection, "DataSet", timestep=repr(a.frame(f).time), group="", part="0",
                      file=os.path.basename(name))
    if not len(collection):
        raise _InputError("%s: no frame has elements to export" % a.path)
    ET.ElementTree(root).write(stem + ".pvd", encoding="utf-8", xml_declaration=True)


def _export_xdmf_meshes(a, out, frames, failures):
    """XDMF time series whose every step has its own grid, for meshes generated per frame
    (meshio's time series keeps one mesh for all steps); the arrays go to OUT.h5."""
    import xml.etree.ElementTree as ET

    import meshio

    sets = _node_sets(a)
    if not any(p.element_count_at(f) if isinstance(p, GasflowMesh) else p.element_count
               for f in frames for _, parts in sets for p in parts):
        raise _InputError("%s: no frame has elements to export" % a.path)
    with _in_folder_of(out) as name:
        with meshio.xdmf.TimeSeriesWriter(name) as writer:
            for f in frames:
                pts, cells, pd_, cd = _mesh(a, f, failures)
                if not cells:
                    # A frame whose mesh could not be generated: an empty grid keeps its time.
                    cells = [("hexahedron", np.zeros((0, 8), dtype=np.int64))]
                    cd = {k: [np.zeros(0)] for k in cd}
                grid = ET.SubElement(writer.collection, "Grid", Name="frame %d" % f, GridType="Uniform")
                writer.points(grid, pts)
                writer.cells(cells, grid)
                ET.SubElement(grid, "Time", Value=repr(a.frame(f).time))
                if pd_:
                    writer.point_data(pd_, grid)
                if cd:
                    writer.cell_data(cd, grid)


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
    """A 3-D view of the element edges of every FE model and gas-flow mesh at the last frame,
    one colour per part."""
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
            ax.plot(pts[:, 0], pts[:, 1], pts[:, 2], linewidth=0.6, label="%s/%s" % (m.id, p.id))
    if not drawn:
        plt.close(fig)
        raise _InputError("%s: no elements to draw at frame %d" % (a.path, frame))
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_zlabel("z")
    return fig, ax


# ---------------------------------------------------------------- main

def _frame_arg(text):
    if text == "all":
        return text
    try:
        return int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("a frame index or 'all', not %r" % text) from None


def _parser():
    p = argparse.ArgumentParser(prog="pypostdata", description="Look into simulation results and test curves.")
    sub = p.add_subparsers(dest="command", required=True)
    info = sub.add_parser("info", help="the model tree or the curve summary")
    info.add_argument("files", nargs="+", metavar="FILE")
    info.set_defaults(run=cmd_info)
    export = sub.add_parser("export", help="curves or entity values to CSV, FE meshes to VTU/XDMF")
    export.add_argument("file", metavar="FILE")
    export.add_argument("--csv", metavar="OUT")
    export.add_argument("--mesh", metavar="OUT",
                        help="OUT.vtu (one frame; with --frame all one OUT_NNNN.vtu per frame and OUT.pvd) "
                             "or OUT.xdmf (every frame, one grid per frame where meshes are generated per frame)")
    export.add_argument("--frame", type=_frame_arg, default=None,
                        help="frame index of the mesh (from 0, negative from the end; default 0 for .vtu, "
                             "every frame for .xdmf), or 'all'")
    export.set_defaults(run=cmd_export)
    plot = sub.add_parser("plot", help="curves (or entity values) over time to a PNG")
    plot.add_argument("file", metavar="FILE")
    plot.add_argument("--curve", metavar="PATTERN", help="shell pattern on curve name, ISO code or group/signal/curve")
    plot.add_argument("--component", type=int, default=0, help="value index of animation entities")
    plot.add_argument("--max", type=int, default=20, help="at most this many curves (default 20)")
    plot.add_argument("-o", "--output", required=True, metavar="OUT.png")
    plot.set_defaults(run=cmd_plot)
    _cli_batch.add_parser(sub)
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
    except (LoadError, _InputError, OSError, ValueError, IndexError, KeyError) as error:
        sys.stderr.write("pypostdata: %s\n" % error)
        return 1
    return code or 0
