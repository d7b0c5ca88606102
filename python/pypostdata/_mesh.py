"""FE models, airbag chambers and gas-flow meshes as meshes for ParaView: one VTU file
per frame with a PVD collection, or an XDMF file with its HDF5 companion, every step
with its own (deformed or generated) mesh."""

import collections
import os
import xml.etree.ElementTree as ET

import numpy as np

from ._entities import FeModel
from ._files import ExportError, check_targets, create
from ._gasflow import GasflowMesh, RootCell

FAILED = "failed"
_AXES = (" X", " Y", " Z")

# Cell kinds by nodes per element, with their XDMF mixed-topology codes (the codes of
# kinds with a variable node count are followed by that count).
_CELLS = {1: ("vertex", 1), 2: ("line", 2), 3: ("triangle", 4), 4: ("quad", 5), 6: ("wedge", 8),
          8: ("hexahedron", 9)}
_XDMF_CODES = {"vertex": 1, "line": 2, "triangle": 4, "quad": 5, "tetra": 6, "wedge": 8, "hexahedron": 9}
_COUNTED = {"vertex", "line"}

Step = collections.namedtuple("Step", "frame time points cells point_data cell_data")
Step.__doc__ = """One frame's mesh: points (N, 3) float32, cells [(kind, (E, k) int64)],
point_data and cell_data {name: array}, cell arrays over all cells in block order."""

ExportSummary = collections.namedtuple("ExportSummary", "files steps nodes elements parts arrays skipped")
ExportSummary.__doc__ = """What an export wrote: the files, the number of steps, nodes and
elements of the largest step, the number of parts, the array names, and the frames left
out of a VTU series because their mesh has no elements."""


def _node_sets(a):
    """(node owner, parts on its nodes) of every FE model, chamber and generated gas-flow
    mesh of an animation. A gas-flow mesh brings its own nodes; the root cell around it
    is left out (it would hide the cells)."""
    sets = []
    for m in a.fe_models:
        fe = [p for p in m.parts if not isinstance(p, GasflowMesh) and p.element_count and p.nodes_per_element]
        sets.append((m, fe))
        sets.extend((p, [p]) for p in m.parts if isinstance(p, GasflowMesh) and not isinstance(p, RootCell))
    if not sets:
        raise ExportError("%s: no FE model to export" % a.path)
    return sets


def _vectors(names):
    """Splits contour names into vectors (every "NAME X", "NAME Y", "NAME Z" triple,
    as {NAME: (x, y, z)}) and the scalars left."""
    present = set(names)
    vectors, used = {}, set()
    for n in names:
        if n.endswith(" X"):
            stem = n[:-2]
            triple = tuple(stem + axis for axis in _AXES)
            if all(t in present for t in triple) and stem not in vectors:
                vectors[stem] = triple
                used.update(triple)
    return vectors, [n for n in names if n not in used]


def _cell_kind(part):
    k = part.nodes_per_element
    elem = (part._p().fnGetElemType() or "").upper()
    if k == 4 and "TET" in elem:
        return "tetra"
    kind = _CELLS.get(k)
    if kind is None:
        raise ExportError("%s: elements of %d nodes cannot be exported" % (part.path, k))
    return kind[0]


class _Layout:
    """What every step of an export holds: owners, parts, array names."""

    def __init__(self, a, drop_failed):
        self.animation = a
        self.sets = _node_sets(a)
        self.drop_failed = drop_failed
        node_names = sorted({n for owner, _ in self.sets if isinstance(owner, FeModel) and
                             not isinstance(owner, GasflowMesh) for n in owner.node_contours})
        elem_names = sorted({n for _, parts in self.sets for p in parts for n in p.element_contours})
        self.node_vectors, self.node_scalars = _vectors(node_names)
        self.elem_vectors, self.elem_scalars = _vectors(elem_names)
        self.parts = [p for _, parts in self.sets for p in parts]
        self.part_ids = {id(p): k + 1 for k, p in enumerate(self.parts)}
        # Coordinates of the first frame, for the displacement of owners with fixed nodes.
        self.first = {}
        for owner, _ in self.sets:
            if not isinstance(owner, GasflowMesh) and owner.node_count:
                self.first[id(owner)] = np.array(owner.nodes(0), dtype=np.float32)
        self.failures = any(p._p().fnGetNrOfFailed(f) for p in a.fe_parts for f in range(a.frames_loaded))

    def step(self, f):
        a = self.animation
        points, node_data, cells = [], collections.defaultdict(list), []
        cell_data = collections.defaultdict(list)
        base = 0
        for owner, parts in self.sets:
            generated = isinstance(owner, GasflowMesh)
            xyz = np.array(owner.nodes(f), dtype=np.float32)
            n = len(xyz)
            points.append(xyz)
            ids = np.asarray(owner.node_ids, dtype=np.int64) if not generated else np.full(n, -1, np.int64)
            node_data["node_id"].append(ids if len(ids) == n else np.full(n, -1, np.int64))
            first = self.first.get(id(owner))
            if self.first:
                node_data["displacement"].append(
                    xyz - first if first is not None and len(first) == n else np.full((n, 3), np.nan, np.float32))
            names = owner.node_contours if isinstance(owner, FeModel) and not generated else []
            for name in self.node_scalars:
                node_data[name].append(_contour(owner.node_contour if names else None, f, name, names, n))
            for name, triple in self.node_vectors.items():
                node_data[name].append(np.stack(
                    [_contour(owner.node_contour if names else None, f, t, names, n) for t in triple], axis=1))
            for p in parts:
                top = np.array(p.topology_at(f) if generated else p.topology, dtype=np.int64)
                if not len(top):
                    continue
                keep = np.ones(len(top), dtype=bool)
                failed = _failed_flags(p, len(top), f)
                if self.drop_failed:
                    keep = failed == 0
                if not keep.any():
                    continue
                cells.append((_cell_kind(p) if not generated else "hexahedron", top[keep] + base))
                e = int(keep.sum())
                cell_data["part_id"].append(np.full(e, self.part_ids[id(p)], dtype=np.int32))
                element_ids = (np.full(len(top), -1, np.int64) if generated
                               else np.asarray(p.element_ids, dtype=np.int64))
                cell_data["element_id"].append(element_ids[keep])
                if self.failures and not self.drop_failed:
                    cell_data[FAILED].append(failed[keep])
                for name in self.elem_scalars:
                    cell_data[name].append(_contour(p.element_contour, f, name, p.element_contours, len(top))[keep])
                for name, triple in self.elem_vectors.items():
                    cell_data[name].append(np.stack(
                        [_contour(p.element_contour, f, t, p.element_contours, len(top)) for t in triple],
                        axis=1)[keep])
            base += n
        point_data = {k: np.concatenate(v) for k, v in node_data.items()}
        cell_arrays = {k: np.concatenate(v) for k, v in cell_data.items()}
        pts = np.concatenate(points) if points else np.zeros((0, 3), np.float32)
        return Step(f, a.frame(f).time, pts, cells, point_data, cell_arrays)


def _failed_flags(part, count, frame):
    """1 for the elements failed in the frame, else 0."""
    flags = np.zeros(count, dtype=np.uint8)
    failed = part.failed(frame).astype(np.int64)
    flags[failed[failed < count]] = 1
    return flags


def _contour(read, frame, name, names, count):
    """One contour's values at a frame, NaN where the entity has no such contour or frame."""
    if read is not None and name in names:
        try:
            return np.array(read(frame, name), dtype=np.float32)
        except IndexError:
            pass
    return np.full(count, np.nan, dtype=np.float32)


def _blocks(step, values):
    """A cell array split per cell block, as meshio takes it."""
    out, first = [], 0
    for _, conn in step.cells:
        out.append(values[first:first + len(conn)])
        first += len(conn)
    return out


# ---------------------------------------------------------------- VTU

def _write_vtu(step, path, force):
    import meshio

    mesh = meshio.Mesh(step.points, step.cells, point_data=step.point_data,
                       cell_data={k: _blocks(step, v) for k, v in step.cell_data.items()})
    create(path, lambda temporary: meshio.write(temporary, mesh, file_format="vtu"), force)


def _pvd(entries, path, force):
    root = ET.Element("VTKFile", type="Collection", version="0.1", byte_order="LittleEndian")
    collection = ET.SubElement(root, "Collection")
    for time, name in entries:
        ET.SubElement(collection, "DataSet", timestep=repr(time), group="", part="0", file=name)
    create(path, lambda temporary: ET.ElementTree(root).write(temporary, encoding="utf-8", xml_declaration=True),
           force)


# ---------------------------------------------------------------- XDMF

def _xdmf_topology(cells):
    """The mixed-topology list: per cell its kind code ([node count]) and nodes."""
    parts = []
    for kind, conn in cells:
        head = [_XDMF_CODES[kind]] + ([conn.shape[1]] if kind in _COUNTED else [])
        parts.append(np.hstack([np.tile(np.array(head, dtype=np.int64), (len(conn), 1)), conn]).ravel())
    return np.concatenate(parts) if parts else np.zeros(0, dtype=np.int64)


def _data_item(parent, h5name, dataset, array):
    kind = "UChar" if array.dtype == np.uint8 else {"f": "Float", "i": "Int", "u": "UInt"}[array.dtype.kind]
    item = ET.SubElement(parent, "DataItem", DataType=kind, Precision=str(array.dtype.itemsize),
                         Dimensions=" ".join(str(d) for d in array.shape), Format="HDF")
    item.text = "%s:%s" % (h5name, dataset)


def _write_xdmf(steps, path, force):
    """XDMF with one grid per step (its own geometry and topology); arrays that repeat
    from the step before are stored once and referred to again."""
    import h5py

    h5path = os.path.splitext(path)[0] + ".h5"
    h5name = os.path.basename(h5path)
    root = ET.Element("Xdmf", Version="3.0")
    domain = ET.SubElement(root, "Domain")
    series = ET.SubElement(domain, "Grid", Name="frames", GridType="Collection", CollectionType="Temporal")

    def write_h5(temporary):
        previous = {}
        with h5py.File(temporary, "w") as h5:
            for step in steps:
                grid = ET.SubElement(series, "Grid", Name="frame %d" % step.frame, GridType="Uniform")
                ET.SubElement(grid, "Time", Value=repr(step.time))

                def store(key, array):
                    array = np.ascontiguousarray(array)
                    last = previous.get(key)
                    if last is not None and last[1].shape == array.shape and np.array_equal(last[1], array,
                                                                                            equal_nan=True):
                        return last[0]
                    dataset = "/frame_%d/%s" % (step.frame, key)
                    h5.create_dataset(dataset, data=array)
                    previous[key] = (dataset, array)
                    return dataset

                topology = _xdmf_topology(step.cells)
                top = ET.SubElement(grid, "Topology", TopologyType="Mixed",
                                    NumberOfElements=str(sum(len(c) for _, c in step.cells)))
                _data_item(top, h5name, store("topology", topology), topology)
                geometry = ET.SubElement(grid, "Geometry", GeometryType="XYZ")
                _data_item(geometry, h5name, store("points", step.points), step.points)
                for center, arrays in (("Node", step.point_data), ("Cell", step.cell_data)):
                    for k, (name, values) in enumerate(arrays.items()):
                        kind = "Vector" if values.ndim == 2 else "Scalar"
                        attribute = ET.SubElement(grid, "Attribute", Name=name, AttributeType=kind, Center=center)
                        _data_item(attribute, h5name, store("%s_%d" % (center.lower(), k), values), values)

    create(h5path, write_h5, force)
    ET.indent(root)
    create(path, lambda temporary: ET.ElementTree(root).write(temporary, encoding="utf-8", xml_declaration=True),
           force)
    return h5path


# ---------------------------------------------------------------- export

def export_mesh(animation, path, frame=None, force=False, drop_failed=False):
    """export_mesh(animation, path, frame=None, force=False, drop_failed=False) -> ExportSummary

    Writes the FE models, airbag chambers and gas-flow meshes of an animation (every
    frame read now) for ParaView. ``path`` ending in ``.vtu``: one frame (``frame``,
    from 0, negative from the end; default 0), or with ``frame="all"`` one
    ``PATH_NNNN.vtu`` per frame and the collection ``PATH.pvd``. Ending in ``.xdmf``:
    every frame (or the one given) as a time series, the arrays in ``PATH.h5``.

    Every step carries its own mesh (the deformed coordinates, or the gas-flow mesh
    generated for the frame) with the node arrays "node_id", "displacement" (from the
    first frame, a 3-component vector; NaN for generated meshes) and the node
    contours, and the cell arrays "part_id" (1, 2, ... in the order of the parts),
    "element_id" (-1 for generated elements), "failed" (1 for the elements failed in
    the frame, where any element fails) and the element contours; contours named
    "NAME X", "NAME Y", "NAME Z" become the 3-component vector "NAME". With
    ``drop_failed`` the failed elements are left out instead of flagged.

    No file is written over: a file that exists is refused with ExportError before
    any work unless ``force``; the input file is refused always."""
    a = animation
    path = os.fspath(path)
    ext = os.path.splitext(path)[1].lower()
    if ext not in (".vtu", ".xdmf"):
        raise ExportError("%s: the mesh is written as .vtu or .xdmf" % path)
    a.load_frames()
    if a.frames_loaded == 0:
        raise ExportError("%s: no frame to export" % a.path)
    if frame not in (None, "all"):
        if not -a.frames_loaded <= frame < a.frames_loaded:
            raise ExportError("%s: frame %d out of range (%d frames)" % (a.path, frame, a.frames_loaded))
        frame %= a.frames_loaded
    stem = os.path.splitext(path)[0]
    if ext == ".vtu" and frame == "all":
        frames = list(range(a.frames_loaded))
        targets = ["%s_%04d.vtu" % (stem, f) for f in frames] + [stem + ".pvd"]
    elif ext == ".vtu":
        frames = [frame or 0]
        targets = [path]
    else:
        frames = [frame] if frame not in (None, "all") else list(range(a.frames_loaded))
        targets = [stem + ".h5", path]
    check_targets(targets, inputs=[a.path], force=force)
    layout = _Layout(a, drop_failed)
    steps = [layout.step(f) for f in frames]
    written, skipped = [], []
    if ext == ".xdmf":
        if not any(s.cells for s in steps):
            raise ExportError("%s: no frame has elements to export" % a.path)
        written = [_write_xdmf(steps, path, force), path]
    elif frame != "all":
        if not steps[0].cells:
            raise ExportError("%s: frame %d has no elements to export" % (a.path, steps[0].frame))
        _write_vtu(steps[0], path, force)
        written = [path]
    else:
        entries = []
        for step, name in zip(steps, targets):
            if not step.cells:
                skipped.append(step.frame)
                continue
            _write_vtu(step, name, force)
            entries.append((step.time, os.path.basename(name)))
            written.append(name)
        if not entries:
            raise ExportError("%s: no frame has elements to export" % a.path)
        _pvd(entries, stem + ".pvd", force)
        written.append(stem + ".pvd")
    largest = max(steps, key=lambda s: len(s.points))
    arrays = list(largest.point_data) + list(largest.cell_data)
    return ExportSummary(written, len(steps), len(largest.points), sum(len(c) for _, c in largest.cells),
                         len(layout.parts), arrays, skipped)
