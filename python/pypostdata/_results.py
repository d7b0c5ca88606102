"""Results as Python objects: loading, frames, entities, curves and numpy views."""

import ctypes
import fnmatch
import os
import weakref

import numpy as np

from . import _pypostdata as _m
from . import pypostdata as _proxies

FILE_DATATYPE_ANIMATION = 4097
FILE_DATATYPE_GASFLOW = 4098
FILE_DATATYPE_PLOT = 24577
FILE_DATATYPE_ENERGY = 24578

# Error numbers of the loaders.
ERR_NONE = 0
ERR_CANNOT_LOAD = 1105
ERR_WRONG_FORMAT = 1107
ERR_CNTANI_WITHOUT_KN3 = 1108
ERR_FAI_WITHOUT_KN3 = 1109
ERR_CAD_CONVERSION = 1113

ERROR_TEXTS = {
    ERR_CANNOT_LOAD: "the file cannot be opened, or no loader could read it",
    ERR_WRONG_FORMAT: "the file's content does not match its format",
    ERR_CNTANI_WITHOUT_KN3: "a contact contour file (.cntani) needs its kn3 file next to it",
    ERR_FAI_WITHOUT_KN3: "an FE contour file (.fai) needs its kn3 file next to it",
    ERR_CAD_CONVERSION: "the geometry converted from the CAD file cannot be loaded",
}

ENTITY_BODY = 1
ENTITY_FE_MODEL = 10
ENTITY_FE_PART = 11


class LoadError(Exception):
    """A file did not load.

    Attributes: ``errno`` (the loader's error number: 1105 cannot open / nothing
    read it, 1107 content does not match the format, 1108 / 1109 contact or FE
    contour companion without its kn3 file, 1113 converted CAD geometry does not
    load), ``reader`` (the curve reader's name, may be empty), ``message`` (the
    reader's message, or the text for the error number where it left none) and
    ``path``.
    """

    def __init__(self, path, errno, reader="", message=""):
        self.path = os.fspath(path) if not isinstance(path, bytes) else os.fsdecode(path)
        self.errno = errno
        self.reader = reader or ""
        self.message = message or ERROR_TEXTS.get(errno, "the file could not be loaded")
        text = "%s: %s (error %d" % (self.path, self.message, errno)
        text += ", reader %s)" % self.reader if self.reader else ")"
        super().__init__(text)


# ---------------------------------------------------------------- views

_CTYPES = {np.float32: ctypes.c_float, np.float64: ctypes.c_double, np.uint32: ctypes.c_uint32}


def _view(owner, address, count, dtype, shape=None):
    """A read-only numpy array over count elements of library memory at address.

    The array's base is a buffer over that memory which holds ``owner``: the
    memory stays valid while any view of it is alive."""
    if not address or count <= 0:
        a = np.zeros(shape if shape is not None else (0,), dtype=dtype)
        a.flags.writeable = False
        return a
    buf = (_CTYPES[dtype] * count).from_address(int(address))
    buf._owner = owner
    a = np.frombuffer(buf, dtype=dtype, count=count)
    if shape is not None:
        a = a.reshape(shape)
    a.flags.writeable = False
    return a


class _Native:
    """Owns one loaded result (and, while frames may follow, its loader).

    The result is deleted when the last holder (the Python result object or a
    view) lets go, so a view never outlives the memory it shows."""

    def __init__(self, loader, data):
        self.loader = loader
        self.data = data

    def release_loader(self):
        loader, self.loader = self.loader, None
        if loader is not None:
            _delete(_m.delete_CFLFileLoader, loader)

    def __del__(self):
        try:
            self.release_loader()
            data, self.data = self.data, None
            if data is not None:
                _delete(_m.delete_CDGenericData, data)
        except Exception:  # interpreter shutdown
            pass


class _FrameHold:
    """Keeps one stored frame of a streaming animation (and the result) while a view of
    it is alive: the frame is released only once its last view is gone."""

    def __init__(self, native, anim, index):
        self.native = native
        self.anim = anim
        self.index = index
        _m.view_hold_frame(anim, index, True)

    def __del__(self):
        try:
            if self.native.data is not None:
                _m.view_hold_frame(self.anim, self.index, False)
        except Exception:  # interpreter shutdown
            pass


def _delete(fn, obj):
    try:
        fn(obj)
    except ValueError:
        pass  # already deleted


def _text(value):
    return value if value is not None else ""


# ---------------------------------------------------------------- loading

def open(path, frames="lazy", progress=None, conforming_mesh=False):
    """open(path, frames="lazy", progress=None, conforming_mesh=False) -> Animation | Curves

    Loads a result file. ``path`` is a str, bytes or os.PathLike.
    ``frames``: "lazy" loads animation frames on demand (iteration, indexing),
    "all" loads every frame now, "stream" loads them on demand for one walk
    forward: reading a frame releases the earlier frames no view still holds
    (their memory is reused for the next frame), so memory stays at about one
    frame plus the frames whose views are kept; a released frame can no longer
    be selected. ``progress``: a callable(frames_read, frames_announced) called
    after each frame read by "all".
    ``conforming_mesh``: gas-flow meshes whose blocks meet without hanging faces
    or doubled nodes (cells at block corners and edge middles subdivided too);
    by default the solver's own mesh, with its element and node counts.
    Answers an :class:`Animation` for animation results, :class:`Curves` for
    curve (plot and energy) results. Raises :class:`LoadError` when the file
    does not load, FileNotFoundError when it does not exist.

    Use it as a context manager to release the loader and the result at the end.
    """
    if frames not in ("lazy", "all", "stream"):
        raise ValueError("frames must be 'lazy', 'all' or 'stream'")
    fspath = os.fspath(path)
    if not os.path.exists(fspath):
        raise FileNotFoundError(2, "No such file", os.fsdecode(fspath))
    # The general loader picks the file's loader and then delivers its frames.
    loader = _proxies.CFLGeneralLoader()
    data = loader.fnLoadModel(fspath)
    if data is None:
        raise LoadError(fspath, loader.fnGetErrorNum(), loader.readerName(), loader.errorMessage())
    native = _Native(loader, data)
    if data.fnGetDataType() in (FILE_DATATYPE_ANIMATION, FILE_DATATYPE_GASFLOW):
        result = Animation(native, fspath, stream=frames == "stream")
        if conforming_mesh:
            for e in result.walk():
                gas = e._proxy.asFeGasflowColl()
                if gas is not None:
                    gas.setConformingMesh(True)
        if frames == "all":
            result.load_frames(progress)
    else:
        native.release_loader()
        result = Curves(native, fspath)
    return result


class Result:
    """A loaded result. Close it (or use ``with``) to release it early; views
    taken from it keep its memory until they are dropped."""

    def __init__(self, native, path):
        self._native = native
        self.path = os.fsdecode(path)

    def _data(self):
        if self._native is None:
            raise ValueError("the result is closed")
        return self._native.data

    @property
    def data_type(self):
        """Data-type code: 4097 animation, 4098 gas flow, 24577 plot, 24578 energy."""
        return self._data().fnGetDataType()

    @property
    def raw(self):
        """The result's proxy object of the module (borrowed: valid while this result is open)."""
        return self._data()

    def close(self):
        """Releases the loader and the result (the memory once no view holds it)."""
        native, self._native = self._native, None
        if native is not None:
            native.release_loader()

    @property
    def closed(self):
        return self._native is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<%s %r (%s)>" % (type(self).__name__, self.path, state)


# ---------------------------------------------------------------- animation

class Frame:
    """One loaded frame: ``index`` (from 0), ``number`` (from 1) and ``time`` (s)."""

    def __init__(self, animation, index):
        self.animation = animation
        self.index = index
        self.number = index + 1
        text = animation._anim().fnGetTimeInfo(index)
        try:
            self.time = float(text)
        except (TypeError, ValueError):
            self.time = float("nan")

    def select(self):
        """Makes this frame the current one of the animation."""
        self.animation.select(self.index)
        return self

    def __repr__(self):
        return "<Frame %d t=%g s>" % (self.number, self.time)


class Animation(Result):
    """An animation result: an entity tree and frames.

    Frames are read from the file on demand (``frame(i)``, iteration) or all at
    once (``load_frames()``); ``frames_announced`` is the count the file
    announces, ``frames_loaded`` the count read so far. Entity values are read
    for the selected frame (``select(i)``) or for a given frame. Opened with
    frames="stream", reading a frame releases the earlier frames no view holds."""

    def __init__(self, native, path, stream=False):
        super().__init__(native, path)
        anim = native.data.asAnimationData()
        self._anim_proxy = anim
        anim.fnUpdateOffset()
        self._stream = stream
        _m.view_stream_frames(anim, stream)
        self._holds = {}
        self._loaded = 0
        self._ended = anim.fnGetNoOfFrames() <= 0
        self._current = -1
        self._reference = -1

    def _anim(self):
        self._data()
        return self._anim_proxy

    @property
    def frames_announced(self):
        """Number of frames the file announces."""
        return max(self._anim().fnGetNoOfFrames(), 0)

    @property
    def frames_loaded(self):
        """Number of frames read so far."""
        return self._loaded

    def load_next_frame(self):
        """load_next_frame() -> bool

        Reads one more frame from the file; False when there is none left (the
        loader answered 0 for a file without frames, -1 after an early end of
        data, or -2 after the last frame)."""
        if self._ended:
            return False
        loader = self._native.loader if self._native else None
        if loader is None:
            self._data()
            self._ended = True
            return False
        answer = loader.fnLoadNextFrame()
        before = self._loaded
        # The loader answers -2 for the last frame it read as well as for calls after
        # it, so count what the result holds.
        anim = self._anim()
        while anim.fnLoadFrame(self._loaded, -1):
            self._loaded += 1
        if self._stream and self._loaded > before:
            # The earlier frames nobody holds are gone: the newest becomes the selected one.
            if self._reference >= 0 and _m.view_frame_released(anim, self._reference):
                self._reference = -1
            self._current = self._loaded - 1
            anim.fnLoadFrame(self._current, self._reference)
        elif self._current >= 0 or self._loaded > before:
            anim.fnLoadFrame(max(self._current, 0), self._reference)
            self._current = max(self._current, 0)
        if answer <= 0 or self._loaded >= self.frames_announced:
            self._ended = True
            self._native.release_loader()
        return self._loaded > before

    def load_frames(self, progress=None):
        """load_frames(progress=None) -> int

        Reads every remaining frame; answers the number of frames loaded.
        ``progress(frames_read, frames_announced)`` is called after each frame."""
        while self.load_next_frame():
            if progress is not None:
                progress(self._loaded, self.frames_announced)
        return self._loaded

    def _ensure(self, index):
        if index < 0:
            index += max(self.frames_announced, self._loaded)
        while self._loaded <= index and self.load_next_frame():
            pass
        if not 0 <= index < self._loaded:
            raise IndexError("frame index %d out of range (%d frames)" % (index, self._loaded))
        if self._stream and _m.view_frame_released(self._anim(), index):
            raise IndexError("frame index %d was released: frames='stream' keeps only the newest "
                             "frame and frames a view still holds" % index)
        return index

    def frame(self, index):
        """frame(index) -> Frame: the frame (from 0, negative from the end), read if needed."""
        return Frame(self, self._ensure(index))

    def __len__(self):
        return max(self.frames_announced, self._loaded)

    def __iter__(self):
        """Iterates over the frames, reading them as they are reached; each frame
        is selected as the current one while it is the iteration's. With
        frames="stream" the frames released before the walk are left out."""
        i = 0
        while True:
            if self._stream and i < self._loaded and _m.view_frame_released(self._anim(), i):
                i += 1
                continue
            try:
                f = self.frame(i)
            except IndexError:
                return
            f.select()
            yield f
            i += 1

    def select(self, current, reference=-1):
        """select(current, reference=-1): selects the current (and reference) frame, from 0."""
        current = self._ensure(current)
        if reference >= 0:
            reference = self._ensure(reference)
        if not self._anim().fnLoadFrame(current, reference):
            raise IndexError("frame %d cannot be selected" % current)
        self._current = current
        if reference >= 0:
            self._reference = reference
        return self

    @property
    def current(self):
        """Index of the selected frame, -1 before any."""
        return self._current

    def _frame_owner(self, index):
        """What a view of frame index holds: the result, and while streaming the frame too."""
        if not self._stream:
            return self._native
        hold = self._holds.get(index)
        hold = hold() if hold is not None else None
        if hold is None:
            hold = _FrameHold(self._native, self._anim(), index)
            self._holds[index] = weakref.ref(hold)
        return hold

    def _at_frame(self, frame, read):
        """Runs read(owner) with frame selected, then restores the selection; owner is
        what a view of the frame's values holds."""
        if frame is None:
            if self._current < 0:
                self.select(0)
            elif self._stream:
                self._ensure(self._current)  # refused once released
            return read(self._frame_owner(self._current))
        frame = self._ensure(frame)
        previous = self._current
        self._anim().fnLoadFrame(frame, -1)
        try:
            return read(self._frame_owner(frame))
        finally:
            if previous >= 0 and previous != frame:
                self._anim().fnLoadFrame(previous, -1)
            elif previous < 0:
                self._current = frame

    # -- entities
    @property
    def entities(self):
        """The top-level entities (normally the one system "Entities")."""
        anim = self._anim()
        return [_entity(self, anim.fnGetGenericEntity(i)) for i in range(anim.fnGetNoOfEntities())]

    def walk(self):
        """Every entity of the tree, depth first."""
        stack = list(reversed(self.entities))
        while stack:
            e = stack.pop()
            yield e
            stack.extend(reversed(e.children))

    def entity(self, name):
        """entity(name) -> Entity: the first entity whose ID is name (KeyError if none)."""
        for e in self.walk():
            if e.id == name:
                return e
        raise KeyError(name)

    def __getitem__(self, name):
        return self.entity(name)

    def find(self, pattern):
        """Entities whose ID matches the shell pattern."""
        return [e for e in self.walk() if fnmatch.fnmatchcase(e.id, pattern)]

    @property
    def fe_models(self):
        return [e for e in self.walk() if isinstance(e, FeModel)]

    @property
    def fe_parts(self):
        return [e for e in self.walk() if isinstance(e, FePart)]

    @property
    def times(self):
        """Times (s) of the frames loaded so far."""
        return np.array([Frame(self, i).time for i in range(self._loaded)])

    def to_pandas(self, pattern="*"):
        """DataFrame of entity values over all frames (loaded now if needed): the
        frame time (s) as index, a column per entity value ("ID[k]")."""
        import pandas as pd

        self.load_frames()
        leaves = [e for e in self.find(pattern) if e.size and not isinstance(e, FeModel)]
        columns = {}
        for e in leaves:
            values = e.values_over_frames()
            for k in range(values.shape[1]):
                columns["%s[%d]" % (e.id, k)] = values[:, k]
        return pd.DataFrame(columns, index=pd.Index(self.times, name="time [s]"))


class _Node:
    """A library object inside an open result: refused once the result is closed."""

    def __init__(self, result, proxy):
        self._result = result
        self._proxy = proxy

    def _p(self):
        self._result._data()
        return self._proxy


def _entity(result, generic):
    if generic is None:
        return None
    from . import _gasflow  # its classes build on the ones below

    special = _gasflow.entity(result, generic)
    if special is not None:
        return special
    model = generic.asFeModelColl()
    if model is not None:
        return FeModel(result, model)
    part = generic.asFePartColl()
    if part is not None:
        return FePart(result, part)
    coll = generic.asEntityCollection()
    if coll is not None:
        return Entity(result, coll)
    data = generic.asEntityData()
    if data is not None:
        return Entity(result, data)
    return Entity(result, generic)


class Entity(_Node):
    """An entity of an animation's tree.

    ``values`` is a read-only view of the entity's floats in the selected frame:
    for a body 7 floats, the position x, y, z (in the model's length unit, mm
    in kn3 files) and the orientation as four Euler parameters (a unit
    quaternion); other kinds have their own count (``size``). ``id`` is the
    entity's name, ``kind`` its (data type, sub-type) pair."""

    @property
    def id(self):
        return _text(self._p().fnGetID())

    @property
    def kind(self):
        p = self._p()
        return (p.fnGetDataType(), p.fnGetDataSubType())

    @property
    def children(self):
        coll = self._p().asEntityCollection()
        if coll is None:
            return []
        return [_entity(self._result, coll.fnGetEntityData(i)) for i in range(coll.fnGetNoOfEntities())]

    def __iter__(self):
        return iter(self.children)

    def __getitem__(self, name):
        coll = self._p().asEntityCollection()
        child = coll.fnGetEntityData(name) if coll is not None else None
        if child is None:
            raise KeyError(name)
        return _entity(self._result, child)

    @property
    def size(self):
        """Floats per frame of this entity (0 for collections without values)."""
        data = self._p().asEntityData()
        return _m.view_entity_floats(data) if data is not None else 0

    def values_at(self, frame=None):
        """values_at(frame=None) -> numpy.ndarray (float32, read-only view)

        The entity's floats in the given frame (from 0), or in the selected frame."""
        data = self._p().asEntityData()
        if data is None:
            return _view(None, 0, 0, np.float32)
        n = _m.view_entity_floats(data)
        return self._result._at_frame(
            frame, lambda owner: _view(owner, int(data.fnGetFrameData(-1) or 0), n, np.float32))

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
        """DataFrame of the entity's floats over all frames, time (s) as index."""
        import pandas as pd

        values = self.values_over_frames()
        return pd.DataFrame(values, index=pd.Index(self._result.times, name="time [s]"),
                            columns=["%s[%d]" % (self.id, k) for k in range(values.shape[1])])

    def __repr__(self):
        return "<%s %r kind=%s>" % (type(self).__name__, self.id, self.kind)


class FeModel(Entity):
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
            frame, lambda owner: _view(owner, int(p.fnGetVertexPointer(-1) or 0), 3 * n, np.float32,
                                       (n, 3)))

    @property
    def node_ids(self):
        """(N,) uint32 read-only view of the node IDs."""
        p = self._p()
        return _view(self._result._native, int(p.fnGetNodeIdPointer() or 0), self.node_count, np.uint32)

    @property
    def node_contours(self):
        """Names of the node contours."""
        p = self._p()
        return [_text(p.fnGetNodeContourString(i)) for i in range(p.fnGetNoOfNodeContourString())]

    def node_contour(self, frame=None, name=None):
        """node_contour(frame=None, name=None) -> (C, N) float32 read-only view of the
        node contour values of a frame (the selected one by default); with name
        the (N,) row of that contour."""
        p = self._p()
        frame = self._contour_frame(frame, _m.view_node_contour_frames(p))
        c = len(self.node_contours)
        a = _view(self._result._native, _m.view_node_contour_frame(p, frame), c * self.node_count,
                  np.float32, (c, self.node_count))
        return a[self.node_contours.index(name)] if name is not None else a

    def _contour_frame(self, frame, stored):
        if frame is None:
            frame = max(self._result.current, 0)
        frame = self._result._ensure(frame)
        if frame >= stored:
            raise IndexError("frame %d has no contour values" % frame)
        return frame

    @property
    def parts(self):
        return [c for c in self.children if isinstance(c, FePart)]


class FePart(Entity):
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
        return _view(self._result._native, int(ptr or 0), e * k, np.uint32, (e, k))

    @property
    def element_ids(self):
        p = self._p()
        return np.array([p.fnGetElementId(i) for i in range(self.element_count)], dtype=np.uint32)

    @property
    def element_contours(self):
        p = self._p()
        return [_text(p.fnGetElementContourString(i)) for i in range(p.fnGetNoOfElementContourString())]

    def element_contour(self, frame=None, name=None):
        """element_contour(frame=None, name=None) -> (C, E) float32 read-only view of
        the element contour values of a frame; with name the (E,) row."""
        p = self._p()
        frame = FeModel._contour_frame(self, frame, _m.view_element_contour_frames(p))
        c = len(self.element_contours)
        a = _view(self._result._native, _m.view_element_contour_frame(p, frame),
                  c * self.element_count, np.float32, (c, self.element_count))
        return a[self.element_contours.index(name)] if name is not None else a

    def failed(self, frame=None):
        """failed(frame=None) -> (F,) uint32 read-only view (no copy) of the indices (from
        0) of the elements failed in the frame (the selected one by default)."""
        p = self._p()
        frame = self._result._ensure(max(self._result.current, 0) if frame is None else frame)
        n = p.fnGetNrOfFailed(frame)
        ptr = p.fnGetFailed(frame) if n else None
        return _view(self._result._native, int(ptr or 0), n if ptr is not None else 0, np.uint32)


# ---------------------------------------------------------------- curves

_TIME_UNITS = {0: "s", 1: "ms"}


class _Members:
    """Iteration, len() and [index or ID] over the members a class lists in _members()."""

    def __iter__(self):
        return iter(self._members())

    def __len__(self):
        return len(self._members())

    def __getitem__(self, key):
        members = self._members()
        if isinstance(key, int):
            return members[key]
        for member in members:
            if member.id == key:
                return member
        raise KeyError(key)


class Curves(_Members, Result):
    """A curve result: groups of signals of curves.

    Iterating gives the groups; ``curves`` every curve; ``[name]`` a group by ID;
    ``curve(name)`` a curve by name or ISO channel code."""

    @property
    def time_unit(self):
        """Unit of the time axis ("s", "ms"), or None when the file gives none."""
        return _TIME_UNITS.get(_m.view_time_unit(self._data()))

    @property
    def groups(self):
        data = self._data().asPlotData()
        if data is None:
            return []
        return [Group(self, data.fnGetPlotGroup(i)) for i in range(data.fnPlotGroupSize())]

    def _members(self):
        return self.groups

    @property
    def signals(self):
        return [s for g in self.groups for s in g.signals]

    @property
    def curves(self):
        return [c for g in self.groups for c in g.curves]

    def curve(self, name):
        """curve(name) -> Curve: the first curve whose name or ISO code is name."""
        for c in self.curves:
            if name in (c.name, c.code):
                return c
        raise KeyError(name)

    def find(self, pattern):
        """Curves whose name, ISO code or "group/signal/curve" path matches the shell pattern."""
        return [c for c in self.curves
                if any(fnmatch.fnmatchcase(t, pattern) for t in (c.name, c.code, c.path) if t)]

    def to_pandas(self):
        """DataFrame of every curve over the time axis (see Group.to_pandas)."""
        return _frame(self.curves, self.time_unit)


class Group(_Node, _Members):
    """A curve group: its ``id`` and signals; iterating gives the signals."""

    @property
    def id(self):
        return _text(self._p().fnGetGroupID())

    @property
    def signals(self):
        p = self._p()
        return [Signal(self, p.fnGetPlotSignal(i)) for i in range(p.fnPlotSignalSize())]

    def _members(self):
        return self.signals

    @property
    def curves(self):
        return [c for s in self.signals for c in s.curves]

    def to_pandas(self):
        """DataFrame with the time axis as index and one column per curve; the
        units are kept in ``df.attrs["units"]`` (column -> unit) and the time
        unit in ``df.attrs["time_unit"]``. Curves on another time axis are
        aligned on the union of the times (NaN where a curve has no sample)."""
        return _frame(self.curves, self._result.time_unit)

    def __repr__(self):
        return "<Group %r, %d signals>" % (self.id, len(self))


class Signal(_Node):
    """A signal: its ``id`` and curves (components)."""

    def __init__(self, group, proxy):
        super().__init__(group._result, proxy)
        self.group = group

    @property
    def id(self):
        return _text(self._p().fnGetPlotSignalID())

    @property
    def curves(self):
        p = self._p()
        return [Curve(self, p.fnGetPlotCurve(i)) for i in range(p.fnPlotCurveSize())]

    def __iter__(self):
        return iter(self.curves)

    def __len__(self):
        return len(self.curves)

    def __repr__(self):
        return "<Signal %r, %d curves>" % (self.id, len(self))


class Curve(_Node):
    """One curve: x (time) and y as read-only float64 views of the library's arrays.

    ``name`` is the channel name, or the signal's name where the curve has no
    channel name of its own; ``code`` the 16-character ISO channel code for
    curves read from ISO channel files (else ""); ``units`` the unit of y;
    ``time_unit`` that of x."""

    def __init__(self, signal, proxy):
        super().__init__(signal._result, proxy)
        self.signal = signal

    @property
    def _native(self):
        return self._result._native

    @property
    def name(self):
        p = self._p()
        channel = _text(p.fnGetChannelName())
        if channel in ("", "-"):
            return _text(p.fnGetSignalName()) or self.signal.id
        return channel

    @property
    def code(self):
        return self._p().channelCode()

    @property
    def path(self):
        return "%s/%s/%s" % (self.signal.group.id, self.signal.id, self.name)

    @property
    def units(self):
        return _text(self._p().fnGetUnits())

    @property
    def time_unit(self):
        return self._result.time_unit

    @property
    def valid(self):
        return self._p().fnGetIsValid()

    @property
    def filename(self):
        return self._p().getFilename()

    def __len__(self):
        return self._p().fnGetSize()

    @property
    def x(self):
        """Read-only float64 view of the time axis (no copy)."""
        p = self._p()
        return _view(self._native, int(p.fnGetXData() or 0), p.fnGetSize(), np.float64)

    @property
    def y(self):
        """Read-only float64 view of the values (no copy)."""
        p = self._p()
        return _view(self._native, int(p.fnGetYData() or 0), p.fnGetSize(), np.float64)

    def to_pandas(self):
        """pandas Series of y over x; the unit in ``series.attrs["units"]``."""
        import pandas as pd

        s = pd.Series(self.y, index=pd.Index(self.x, name=_time_label(self.time_unit)), name=self.name)
        s.attrs["units"] = self.units
        s.attrs["code"] = self.code
        return s

    def __repr__(self):
        return "<Curve %r [%s], %d samples>" % (self.name, self.units, len(self))


def _time_label(unit):
    return "time [%s]" % unit if unit else "time"


def _column_names(curves):
    """A column name per curve: its name, or "signal/name" where names repeat."""
    names = [c.name.strip() for c in curves]
    repeated = {n for n in names if names.count(n) > 1}
    out, seen = [], {}
    for c, n in zip(curves, names):
        if n in repeated:
            n = "%s/%s" % (c.signal.id.strip(), n)
        k = seen.get(n, 0)
        seen[n] = k + 1
        out.append(n if not k else "%s_%d" % (n, k + 1))
    return out


def _frame(curves, time_unit):
    import pandas as pd

    names = _column_names(curves)
    units = {n: c.units for n, c in zip(names, curves)}
    index = None
    same_axis = True
    for c in curves:
        x = c.x
        if index is None:
            index = x
        elif len(x) != len(index) or not np.array_equal(x, index):
            same_axis = False
    if not curves:
        df = pd.DataFrame()
    elif same_axis:
        df = pd.DataFrame({n: c.y for n, c in zip(names, curves)},
                          index=pd.Index(index, name=_time_label(time_unit)))
    else:
        df = pd.concat({n: pd.Series(c.y, index=c.x).groupby(level=0).first()
                        for n, c in zip(names, curves)}, axis=1).sort_index()
        df.index.name = _time_label(time_unit)
    df.attrs["units"] = units
    df.attrs["time_unit"] = time_unit
    return df
