"""Animation results: frames read on demand, selection, and the entity tree."""

import weakref

import numpy as np

from . import _pypostdata as _m
from . import _tree
from ._entities import FeModel, FePart, find
from ._errors import LoadError
from ._names import Numbering, clean, not_found
from ._native import FrameHold
from ._result import Result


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
        _m._view_stream_frames(anim, stream)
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
        data, or -2 after the last frame). Raises :class:`LoadError` when the
        frame could not be read (the frames read before it stay)."""
        if self._ended:
            return False
        loader = self._native.loader if self._native else None
        if loader is None:
            self._data()
            self._ended = True
            return False
        said = (loader.readerName(), loader.errorMessage())
        answer = loader.fnLoadNextFrame()
        # A frame that failed (no memory left, a refused dataset) leaves a reader name and
        # message; the end of the frames leaves them as they were.
        failed = (answer < 0 and loader.readerName() and loader.errorMessage()
                  and (loader.readerName(), loader.errorMessage()) != said)
        before = self._loaded
        # The loader answers -2 for the last frame it read as well as for calls after
        # it, so count what the result holds.
        anim = self._anim()
        while anim.fnLoadFrame(self._loaded, -1):
            self._loaded += 1
        if self._stream and self._loaded > before:
            # The earlier frames nobody holds are gone: the newest becomes the selected one.
            if self._reference >= 0 and _m._view_frame_released(anim, self._reference):
                self._reference = -1
            self._current = self._loaded - 1
            anim.fnLoadFrame(self._current, self._reference)
        elif self._current >= 0 or self._loaded > before:
            anim.fnLoadFrame(max(self._current, 0), self._reference)
            self._current = max(self._current, 0)
        if answer <= 0 or self._loaded >= self.frames_announced:
            self._ended = True
            if failed:
                error = LoadError(self.path, loader.fnGetErrorNum(), loader.readerName(),
                                  loader.errorMessage())
                self._native.release_loader()
                raise error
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
        if self._stream and _m._view_frame_released(self._anim(), index):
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
            if self._stream and i < self._loaded and _m._view_frame_released(self._anim(), i):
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
            hold = FrameHold(self._native, self._anim(), index)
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
    def _wrap(self, generic, path=None):
        return _tree.wrap(self, generic, path)

    @property
    def entities(self):
        """The top-level entities (normally the one system "Entities")."""
        anim = self._anim()
        number = Numbering()
        out = []
        for i in range(anim.fnGetNoOfEntities()):
            generic = anim.fnGetGenericEntity(i)
            if generic is not None:
                out.append(self._wrap(generic, number(generic.fnGetID() or "")))
        return out

    def walk(self):
        """Every entity of the tree, depth first."""
        stack = list(reversed(self.entities))
        while stack:
            e = stack.pop()
            yield e
            stack.extend(reversed(e.children))

    def entity(self, name):
        """entity(name) -> Entity: the first entity whose ID (trailing blanks ignored) or
        path ("Entities/Lap#2") is name; KeyError listing close names if none."""
        wanted = clean(name)
        seen = []
        for e in self.walk():
            if e.path == name or clean(e.id) == wanted:
                return e
            seen.append(e.id)
        raise not_found("entity", name, seen)

    def __getitem__(self, name):
        return self.entity(name)

    def find(self, pattern):
        """Entities whose ID or path matches the shell pattern."""
        return find(self.walk(), pattern)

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

    @property
    def length_unit(self):
        """The unit of the model's lengths: "mm" for kn3 files (and the CAD geometry
        converted to them), "" where the file does not say."""
        return "mm" if self._anim().isKn3Model() else ""

    def to_pandas(self, pattern="*"):
        """DataFrame of entity values over all frames (loaded now if needed): the
        frame time as index ("time [s]"), columns (entity path, component) for every
        entity with values whose ID or path matches the pattern (entities of equal ID
        each keep their own columns), units in ``df.attrs["units"]`` (column -> unit)."""
        from ._pandas import entity_frame

        self.load_frames()
        leaves = [e for e in self.find(pattern) if e.size and not isinstance(e, FeModel)]
        return entity_frame(self, leaves)
