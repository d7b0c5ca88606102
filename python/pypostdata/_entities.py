"""Entities of an animation's tree: plain entities, FE models and FE parts."""

import collections
import fnmatch

import numpy as np

from . import _layouts
from . import _pypostdata as _m
from . import pypostdata as _proxies
from ._names import Numbering, not_found
from ._native import Node, text, view

ContourRange = collections.namedtuple(
    "ContourRange", "name min min_id min_frame max max_id max_frame")
ContourRange.__doc__ = """The range of a contour: ``min`` and ``max`` (the result model's
answer), and where each first occurs: the node ID (FE model), element ID (FE part) or
cell index (gas-flow mesh) and the frame index (from 0)."""


class Entity(Node):
    """An entity of an animation's tree.

    ``values`` is a read-only view of the entity's floats in the selected frame:
    for a body 7 floats, the position x, y, z (in the model's length unit, mm
    in kn3 files) and the orientation as four Euler parameters (a unit
    quaternion); other kinds have their own count (``size``) and ``components``
    names them. ``id`` is the entity's name, ``path`` its place in the tree
    ("Entities/Belt_1"; siblings of equal name are told apart as "Lap", "Lap#2",
    ...), ``kind`` its (data type, sub-type) pair."""

    def __init__(self, result, proxy, path=None):
        super().__init__(result, proxy)
        self._path = path

    @property
    def id(self):
        return text(self._p().fnGetID())

    @property
    def path(self):
        """The entity's place in the tree, unique also where IDs repeat."""
        return self._path if self._path is not None else self.id

    @property
    def kind(self):
        p = self._p()
        return (p.fnGetDataType(), p.fnGetDataSubType())

    @property
    def children(self):
        coll = self._p().asEntityCollection()
        if coll is None:
            return []
        number = Numbering()
        out = []
        for i in range(coll.fnGetNoOfEntities()):
            child = coll.fnGetEntityData(i)
            if child is not None:
                out.append(self._result._wrap(child, "%s/%s" % (self.path, number(text(child.fnGetID())))))
        return out

    def __iter__(self):
        return iter(self.children)

    def __getitem__(self, name):
        for child in self.children:
            if name in (child.id, child.path.rsplit("/", 1)[-1]):
                return child
        raise not_found("child entity of %s" % self.path, name, [c.id for c in self.children])

    @property
    def size(self):
        """Floats per frame of this entity (0 for collections without values)."""
        data = self._p().asEntityData()
        return _m._view_entity_floats(data) if data is not None else 0

    @property
    def components(self):
        """Names of the entity's floats ("x", "y", "z", "q0".."q3" for a body; "v0",
        "v1", ... where the kind's layout is not known)."""
        return _layouts.components(self.kind, self.size)

    @property
    def units(self):
        """Unit per component: positions in the model's length unit ("mm" for kn3
        files, "" where the file does not say), Euler parameters "-", "" unknown."""
        length = self._result.length_unit
        return [_layouts.unit(c, length) for c in self.components]

    def values_at(self, frame=None):
        """values_at(frame=None) -> numpy.ndarray (float32, read-only view)

        The entity's floats in the given frame (from 0), or in the selected frame."""
        data = self._p().asEntityData()
        if data is None:
            return view(None, 0, 0, np.float32)
        n = _m._view_entity_floats(data)
        return self._result._at_frame(
            frame, lambda owner: view(owner, int(data.fnGetFrameData(-1) or 0), n, np.float32))

    @property
    def values(self):
        """Read-only view of the entity's floats in the selected frame."""
        return self.values_at(None)

    def values_over_frames(self):
        """(frames, size) array (a copy) of the entity's floats in every frame (read now if needed)."""
        self._result.load_frames()
        n = self.size
        out = np.empty((self._result.frames_loaded, n), dtype=np.float32)
        for i in range(self._result.frames_loaded):
            out[i] = self.values_at(i)
        return out

    def to_pandas(self):
        """DataFrame of the entity's floats over all frames: time (s) as index, columns
        (entity path, component), units in ``df.attrs["units"]``."""
        from ._pandas import entity_frame

        return entity_frame(self._result, [self])

    def __repr__(self):
        return "<%s %r kind=%s>" % (type(self).__name__, self.path, self.kind)


def _float_slots():
    return _proxies.floatArray(1), _proxies.floatArray(1)


class _Contours:
    """contour_range for the FE collections: the result model's min/max, the place found once."""

    def _contour_names(self):
        raise NotImplementedError

    def _stored_contour_frames(self):
        raise NotImplementedError

    def _contour_rows(self, frame, index):
        """The values of contour index in frame (one per node, element or cell)."""
        raise NotImplementedError

    def _location_id(self, item):
        raise NotImplementedError

    def _contour_index(self, name):
        names = self._contour_names()
        try:
            return names.index(name)
        except ValueError:
            raise not_found("contour of %s" % self.path, name, names) from None

    def contour_range(self, name, frames=None):
        """contour_range(name, frames=None) -> ContourRange

        Minimum and maximum of contour ``name`` over all frames (``frames=None``, read
        now if needed), one frame (an index, from 0, negative from the end) or several
        (an iterable of indices), with the node or element ID and the frame where each
        first occurs. ``name`` may be a tuple of three contour names: the range of the
        resultant (the vector's length). The values are the result model's
        (``fnGetMinMaxValues``). Raises KeyError for an unknown name (listing close
        ones) and ValueError when the frames hold no values of the contour."""
        # Frames first: a reader may name the contours only once it has read a frame.
        if frames is None:
            self._result.load_frames()
            wanted = [-1]
        elif isinstance(frames, (int, np.integer)):
            wanted = [self._result._ensure(int(frames))]
        else:
            wanted = sorted({self._result._ensure(int(f)) for f in frames})
        resultant = isinstance(name, (tuple, list))
        if resultant:
            if len(name) != 3:
                raise ValueError("a resultant takes three contour names, not %d" % len(name))
            index = [self._contour_index(n) for n in name]
        else:
            index = [self._contour_index(name), -1, -1]
        stored = self._stored_contour_frames()
        if not stored or any(f >= stored for f in wanted) or not wanted:
            raise ValueError("%s: no values of contour %r in %s" % (
                self.path, name, "any frame" if wanted == [-1] else "frames %s" % wanted))
        lo = hi = None
        p = self._p()
        for f in wanted:
            a, b = _float_slots()
            p.fnGetMinMaxValues(resultant, index[0], index[1], index[2], a.cast(), b.cast(), f)
            lo = a[0] if lo is None else min(lo, a[0])
            hi = b[0] if hi is None else max(hi, b[0])
        frame_list = range(stored) if wanted == [-1] else wanted
        where_lo = self._find(frame_list, index, resultant, lo)
        where_hi = self._find(frame_list, index, resultant, hi)
        label = tuple(name) if resultant else name
        return ContourRange(label, float(lo), where_lo[0], where_lo[1], float(hi), where_hi[0], where_hi[1])

    def _values(self, frame, index, resultant):
        if not resultant:
            return self._contour_rows(frame, index[0])
        x, y, z = (np.asarray(self._contour_rows(frame, i), dtype=np.float32) for i in index)
        # As the result model forms it: the float sum, its root in double, kept as float.
        return np.sqrt((y * y + x * x + z * z).astype(np.float64)).astype(np.float32)

    def _find(self, frames, index, resultant, value):
        """(ID, frame) of the first item, in frame order, that holds value."""
        target = np.float32(value)
        for f in frames:
            values = self._values(f, index, resultant)
            hits = np.flatnonzero(np.isnan(values) if np.isnan(target) else values == target)
            if len(hits):
                return self._location_id(int(hits[0])), f
        return None, None


class FeModel(_Contours, Entity):
    """An FE model: nodes with coordinates per frame (the model's length unit,
    mm in kn3 files) and node contours."""

    @property
    def node_count(self):
        return max(self._p().fnGetNoOfNodes(), 0)

    def nodes(self, frame=None):
        """nodes(frame=None) -> (N, 3) float32 read-only view of the node coordinates
        of a frame (the selected one by default), in the model's length unit."""
        p = self._p()
        n = self.node_count
        return self._result._at_frame(
            frame, lambda owner: view(owner, int(p.fnGetVertexPointer(-1) or 0), 3 * n, np.float32,
                                      (n, 3)))

    @property
    def node_ids(self):
        """(N,) uint32 read-only view of the node IDs."""
        p = self._p()
        return view(self._result._native, int(p.fnGetNodeIdPointer() or 0), self.node_count, np.uint32)

    @property
    def node_contours(self):
        """Names of the node contours."""
        p = self._p()
        return [text(p.fnGetNodeContourString(i)) for i in range(p.fnGetNoOfNodeContourString())]

    def node_contour(self, frame=None, name=None):
        """node_contour(frame=None, name=None) -> (C, N) float32 read-only view of the
        node contour values of a frame (the selected one by default); with name
        the (N,) row of that contour."""
        p = self._p()
        frame = self._contour_frame(frame, _m._view_node_contour_frames(p))
        c = len(self.node_contours)
        a = view(self._result._native, _m._view_node_contour_frame(p, frame), c * self.node_count,
                 np.float32, (c, self.node_count))
        return a[self._contour_index(name)] if name is not None else a

    def _contour_frame(self, frame, stored):
        if frame is None:
            frame = max(self._result.current, 0)
        frame = self._result._ensure(frame)
        if frame >= stored:
            raise IndexError("frame %d has no contour values" % frame)
        return frame

    def _contour_names(self):
        return self.node_contours

    def _stored_contour_frames(self):
        return _m._view_node_contour_frames(self._p())

    def _contour_rows(self, frame, index):
        return self.node_contour(frame)[index]

    def _location_id(self, item):
        return int(self._p().fnGetNodeId(item))

    @property
    def parts(self):
        return [c for c in self.children if isinstance(c, FePart)]


class FePart(_Contours, Entity):
    """An FE part: elements with topology and element contours."""

    @property
    def element_count(self):
        return self._p().fnGetNrOfElements(-1)

    @property
    def nodes_per_element(self):
        return self._p().fnGetNrOfTop()

    @property
    def topology(self):
        """(E, k) uint32 read-only view of the element node indices (from 0, into the
        model's node arrays)."""
        p = self._p()
        e, k = self.element_count, self.nodes_per_element
        ptr = p.fnGetTopology(0, 0) if e and k else None
        return view(self._result._native, int(ptr or 0), e * k, np.uint32, (e, k))

    @property
    def element_ids(self):
        p = self._p()
        return np.array([p.fnGetElementId(i) for i in range(self.element_count)], dtype=np.uint32)

    @property
    def element_contours(self):
        p = self._p()
        return [text(p.fnGetElementContourString(i)) for i in range(p.fnGetNoOfElementContourString())]

    def element_contour(self, frame=None, name=None):
        """element_contour(frame=None, name=None) -> (C, E) float32 read-only view of
        the element contour values of a frame; with name the (E,) row."""
        p = self._p()
        frame = FeModel._contour_frame(self, frame, _m._view_element_contour_frames(p))
        c = len(self.element_contours)
        a = view(self._result._native, _m._view_element_contour_frame(p, frame),
                 c * self.element_count, np.float32, (c, self.element_count))
        return a[self._contour_index(name)] if name is not None else a

    def _contour_names(self):
        return self.element_contours

    def _stored_contour_frames(self):
        return _m._view_element_contour_frames(self._p())

    def _contour_rows(self, frame, index):
        return self.element_contour(frame)[index]

    def _location_id(self, item):
        return int(self._p().fnGetElementId(item))

    def failed(self, frame=None):
        """failed(frame=None) -> (F,) uint32 read-only view (no copy) of the indices (from
        0) of the elements failed in the frame (the selected one by default)."""
        p = self._p()
        frame = self._result._ensure(max(self._result.current, 0) if frame is None else frame)
        n = p.fnGetNrOfFailed(frame)
        ptr = p.fnGetFailed(frame) if n else None
        return view(self._result._native, int(ptr or 0), n if ptr is not None else 0, np.uint32)


def find(entities, pattern):
    """The entities whose ID or path matches the shell pattern."""
    return [e for e in entities if fnmatch.fnmatchcase(e.id, pattern) or fnmatch.fnmatchcase(e.path, pattern)]
