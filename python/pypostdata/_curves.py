"""Curve results: groups of signals of curves, with numpy views of x and y."""

import fnmatch

import numpy as np

from . import _pypostdata as _m
from ._names import Numbering, clean, not_found
from ._native import Node, text, view
from ._result import Result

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
            if clean(member.id) == clean(key):
                return member
        raise not_found(self._member_kind, key, [m.id for m in members])


def _columns(curves, with_group):
    """A unique column key per curve, in one pass: (group,) signal, curve, code with the
    trailing blanks of the names taken off; repeated names get "#2", "#3", ..."""
    groups, signals, names = Numbering(), {}, {}
    group_keys, signal_keys = {}, {}
    out = []
    for c in curves:
        signal = c.signal
        group = signal.group
        g = group_keys.get(id(group))
        if g is None:
            g = group_keys[id(group)] = groups(clean(group.id))
        s = signal_keys.get(id(signal))
        if s is None:
            number = signals.setdefault(g if with_group else None, Numbering())
            s = signal_keys[id(signal)] = number(clean(signal.id))
        n = names.setdefault((g if with_group else None, s), Numbering())(clean(c.name))
        out.append((g, s, n, clean(c.code)) if with_group else (s, n, clean(c.code)))
    return out


class _CurveSet:
    """Lookup, patterns and DataFrames over the curves of a result or a group."""

    _with_group = True

    def curve(self, name):
        """curve(name) -> Curve

        The first curve whose name (trailing blanks ignored), ISO channel code,
        "signal/curve" or "group/signal/curve" path is name, or whose DataFrame
        column key is name (a tuple from ``to_pandas().columns`` of this object, with
        or without its code). A KeyError lists
        close names where none matches."""
        curves = self.curves
        if isinstance(name, tuple):
            keys = _columns(curves, self._with_group)
            for c, k in zip(curves, keys):
                if name in (k, k[:-1]):
                    return c
            raise not_found("curve", name, ["/".join(k[:-1]) for k in keys])
        wanted = clean(name)
        for c in curves:
            if wanted in (clean(c.name), c.code.strip()) and wanted:
                return c
        for c in curves:
            if wanted in (c.path, "%s/%s" % (clean(c.signal.id), clean(c.name))):
                return c
        raise not_found("curve", name, [clean(c.name) for c in curves] + [c.code for c in curves if c.code])

    def find(self, pattern):
        """Curves whose name, ISO code or "group/signal/curve" path matches the shell
        pattern (trailing blanks of the names ignored)."""
        return [c for c in self.curves
                if any(fnmatch.fnmatchcase(t, pattern) for t in (c.name, clean(c.name), c.code, c.path) if t)]

    def to_pandas(self):
        """DataFrame with the time axis as index ("time [ms]", its name carrying the
        unit) and one column per curve: a MultiIndex (group,) signal, curve, code
        (the ISO channel code, "" where there is none) that keeps every curve, names
        without their trailing blanks and repeated names numbered "#2", "#3", ...;
        a column key passed to ``curve()`` gives its curve back. The units are kept
        in ``df.attrs["units"]`` (column -> unit), whether the file marks a channel
        valid in ``df.attrs["valid"]`` (column -> bool) and the time unit in
        ``df.attrs["time_unit"]``. Curves on another time axis are aligned on the
        union of the times (NaN where a curve has no sample)."""
        from ._pandas import curve_frame

        curves = self.curves
        return curve_frame(curves, _columns(curves, self._with_group), self._curve_time_unit(), self._with_group)


class Curves(_CurveSet, _Members, Result):
    """A curve result: groups of signals of curves.

    Iterating gives the groups; ``curves`` every curve; ``[name]`` a group by ID;
    ``curve(name)`` a curve by name, ISO channel code or path."""

    _member_kind = "group"

    @property
    def time_unit(self):
        """Unit of the time axis ("s", "ms"), or None when the file gives none."""
        return _TIME_UNITS.get(_m._view_time_unit(self._data()))

    def _curve_time_unit(self):
        return self.time_unit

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

    def _value_ranges(self):
        """(min, max) of y of every curve, in the order of ``curves``, from one pass over
        each curve in the library on several cores: NaN for a curve that holds a NaN
        (as numpy's min and max) and for an empty one; of 0 and -0 either."""
        flat = _m._view_value_ranges(self._data())
        return list(zip(flat[::2], flat[1::2]))


class Group(_CurveSet, Node, _Members):
    """A curve group: its ``id`` and signals; iterating gives the signals."""

    _member_kind = "signal"
    _with_group = False

    @property
    def id(self):
        return text(self._p().fnGetGroupID())

    @property
    def signals(self):
        p = self._p()
        return [Signal(self, p.fnGetPlotSignal(i)) for i in range(p.fnPlotSignalSize())]

    def _members(self):
        return self.signals

    def _curve_time_unit(self):
        return self._result.time_unit

    @property
    def curves(self):
        return [c for s in self.signals for c in s.curves]

    def __repr__(self):
        return "<Group %r, %d signals>" % (self.id, len(self))


class Signal(Node):
    """A signal: its ``id`` and curves (components)."""

    def __init__(self, group, proxy):
        super().__init__(group._result, proxy)
        self.group = group

    @property
    def id(self):
        return text(self._p().fnGetPlotSignalID())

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


class Curve(Node):
    """One curve: x (time) and y as read-only float64 views of the library's arrays.

    ``name`` is the channel name as the file gives it (trailing blanks included),
    or the signal's name where the curve has no channel name of its own; ``code``
    the 16-character ISO channel code for curves read from ISO channel files (else
    ""); ``units`` the unit of y; ``time_unit`` that of x."""

    def __init__(self, signal, proxy):
        super().__init__(signal._result, proxy)
        self.signal = signal

    @property
    def _native(self):
        return self._result._native

    @property
    def name(self):
        p = self._p()
        channel = text(p.fnGetChannelName())
        if channel in ("", "-"):
            return text(p.fnGetSignalName()) or self.signal.id
        return channel

    @property
    def code(self):
        return self._p().channelCode()

    @property
    def path(self):
        """"group/signal/curve", the names without their trailing blanks."""
        return "%s/%s/%s" % (clean(self.signal.group.id), clean(self.signal.id), clean(self.name))

    @property
    def units(self):
        return text(self._p().fnGetUnits())

    @property
    def time_unit(self):
        return self._result.time_unit

    @property
    def valid(self):
        """False for a channel the file marks invalid (an ISO-MME channel with
        "Errors occurred :yes"); its values are still read."""
        return bool(self._p().fnGetIsValid())

    @property
    def filename(self):
        return self._p().getFilename()

    def __len__(self):
        return self._p().fnGetSize()

    @property
    def x(self):
        """Read-only float64 view of the time axis (no copy)."""
        p = self._p()
        return view(self._native, int(p.fnGetXData() or 0), p.fnGetSize(), np.float64)

    @property
    def y(self):
        """Read-only float64 view of the values (no copy)."""
        p = self._p()
        return view(self._native, int(p.fnGetYData() or 0), p.fnGetSize(), np.float64)

    def to_pandas(self):
        """pandas Series of y over x; the unit in ``series.attrs["units"]``, the ISO
        channel code in ``series.attrs["code"]``, the channel's valid flag in
        ``series.attrs["valid"]``."""
        import pandas as pd

        from ._pandas import time_label

        s = pd.Series(self.y, index=pd.Index(self.x, name=time_label(self.time_unit)), name=clean(self.name))
        s.attrs["units"] = self.units
        s.attrs["code"] = self.code
        s.attrs["valid"] = self.valid
        return s

    def __repr__(self):
        return "<Curve %r [%s], %d samples>" % (self.name, self.units, len(self))
