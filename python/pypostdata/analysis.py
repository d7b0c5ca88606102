"""Crash-test curve analysis: CFC filters, injury criteria and the ISO/TS 18571 rating.

Every operation takes plain arrays or curves (``pypostdata.Curve`` from a loaded
file, or :class:`CurveData`). Arrays are float64, time in s unless
``time_unit="ms"`` is given, and are taken as given. For curves the time axis is
converted from the curve's ``time_unit`` and the values from its ``units`` to the
unit the criterion wants; an unknown unit is a ``ValueError`` naming it::

    from pypostdata import analysis
    head = [analysis.cfc(c, 1000) for c in (ax, ay, az)]
    print(analysis.hic(analysis.resultant(*head)))        # Hic(value, t1, t2)

The criteria never filter: filter first with the class the criterion prescribes
(:data:`FILTER_CLASSES`). The numerical work runs in the library's C++ core.
"""

import math
from collections import namedtuple

import numpy as np

from . import _pypostdata as _m

__all__ = [
    "CFC_CLASSES", "DUMMIES", "DUMMY_CONSTANTS", "FILTER_CLASSES", "CurveData", "Hic", "Nij",
    "Rating", "Vc", "a3ms", "bric", "cfc", "convert", "hic", "iso18571", "nij", "resample",
    "resultant", "tibia_index", "unit_dimension", "vc",
]

Hic = namedtuple("Hic", "value t1 t2")
Nij = namedtuple("Nij", "value kind time nte ntf nce ncf")
Vc = namedtuple("Vc", "value time")
Rating = namedtuple("Rating", "corridor phase magnitude slope overall grade")

CFC_CLASSES = (60, 180, 600, 1000)

# The class each criterion's input is filtered with before the criterion is computed.
FILTER_CLASSES = {
    "hic": 1000,          # head acceleration (FMVSS 208 S6.2, ECE R94)
    "a3ms_head": 1000,
    "a3ms_chest": 180,    # chest acceleration
    "nij": 600,           # upper neck forces and moments (FMVSS 208 S6.6)
    "vc": 180,            # chest deflection (ECE R94, SAE J1727)
    "deflection": 600,    # peak chest deflection in FMVSS 208
    "tibia_index": 600,   # tibia forces and moments
    "bric": 60,           # head angular rate (NHTSA practice)
}

# ---------------------------------------------------------------- units

# unit text -> (dimension, factor to the dimension's base unit)
_UNITS = {
    "m/s2": ("acceleration", 1.0), "m/s^2": ("acceleration", 1.0), "m/s**2": ("acceleration", 1.0),
    "g": ("acceleration", 9.80665),  # standard gravity (CGPM 1901, ISO 80000-3)
    "mm/s2": ("acceleration", 1e-3), "mm/ms2": ("acceleration", 1e3),
    "N": ("force", 1.0), "daN": ("force", 10.0), "kN": ("force", 1e3),
    "Nm": ("moment", 1.0), "Nmm": ("moment", 1e-3), "kNm": ("moment", 1e3),
    "m": ("length", 1.0), "cm": ("length", 1e-2), "mm": ("length", 1e-3),
    "s": ("time", 1.0), "ms": ("time", 1e-3),
    "rad": ("angle", 1.0), "deg": ("angle", math.pi / 180.0),
    "rad/s": ("angular rate", 1.0), "deg/s": ("angular rate", math.pi / 180.0),
    "m/s": ("velocity", 1.0), "mm/ms": ("velocity", 1.0), "km/h": ("velocity", 1.0 / 3.6),
}


def _unit(text, other, from_unit, to_unit):
    key = text.strip() if isinstance(text, str) else text
    try:
        return _UNITS[key]
    except (KeyError, TypeError):
        raise ValueError("unknown unit %r (converting %r to %r)" % (text, from_unit, to_unit)) from None


def unit_dimension(unit):
    """The dimension of a unit text ("acceleration", "force", ...); ValueError if unknown."""
    return _unit(unit, None, unit, unit)[0]


def _factor(from_unit, to_unit):
    dim_a, fa = _unit(from_unit, to_unit, from_unit, to_unit)
    dim_b, fb = _unit(to_unit, from_unit, from_unit, to_unit)
    if dim_a != dim_b:
        raise ValueError("cannot convert %r (%s) to %r (%s)" % (from_unit, dim_a, to_unit, dim_b))
    return fa / fb


def convert(values, from_unit, to_unit):
    """convert(values, from_unit, to_unit) -> float64 array of values in to_unit."""
    f = _factor(from_unit, to_unit)
    v = np.asarray(values, dtype=np.float64)
    return v * f if f != 1.0 else np.array(v, dtype=np.float64)


# ---------------------------------------------------------------- dummies

DUMMIES = ("H3-50M", "H3-05F", "H3-95M", "ES-2", "WS-50M")

# criterion, dummy, constants, source. Forces in N, moments in Nm, lengths in m.
DUMMY_CONSTANTS = (
    ("nij", "H3-50M", dict(fzc_tension=6806.0, fzc_compression=6160.0, myc_flexion=310.0,
                           myc_extension=135.0, d=0.01778), "FMVSS 208 S6.6(a)"),
    ("nij", "H3-05F", dict(fzc_tension=4287.0, fzc_compression=3880.0, myc_flexion=155.0,
                           myc_extension=67.0, d=0.01778), "FMVSS 208 S15.3.6 (in position)"),
    ("nij", "H3-95M", dict(fzc_tension=8216.0, fzc_compression=7440.0, myc_flexion=415.0,
                           myc_extension=179.0, d=0.01778),
     "NHTSA, Eppinger et al. 2000, Development of improved injury criteria II (supplement)"),
    ("vc", "H3-50M", dict(scale=1.3, d0=0.229), "ECE R94; Euro NCAP TB 021"),
    ("vc", "H3-05F", dict(scale=1.3, d0=0.187), "Euro NCAP TB 021"),
    ("vc", "H3-95M", dict(scale=1.3, d0=0.254), "Euro NCAP TB 021"),
    ("vc", "ES-2", dict(scale=1.0, d0=0.140), "ECE R95; Euro NCAP TB 021"),
    ("vc", "WS-50M", dict(scale=1.0, d0=0.170), "Euro NCAP TB 021"),
    ("tibia_index", "H3-50M", dict(mc=225.0, fc=35900.0), "SAE J1727; Euro NCAP TB 021"),
    ("tibia_index", "H3-05F", dict(mc=115.0, fc=22900.0), "SAE J1727; Euro NCAP TB 021"),
    ("tibia_index", "H3-95M", dict(mc=307.0, fc=44200.0), "Euro NCAP TB 021 v4.1"),
)


def _constants(criterion, dummy):
    rows = [r for r in DUMMY_CONSTANTS if r[0] == criterion]
    for _, name, values, _ in rows:
        if name == dummy:
            return values
    if dummy not in DUMMIES:
        raise ValueError("unknown dummy %r (known: %s)" % (dummy, ", ".join(DUMMIES)))
    raise ValueError("%s has no constants for dummy %r (it has them for %s)"
                     % (criterion, dummy, ", ".join(r[1] for r in rows)))


# ---------------------------------------------------------------- curves

class CurveData:
    """A curve made by the analysis functions: ``x`` (time in ``time_unit``), ``y`` in
    ``units``; accepted wherever a curve is."""

    def __init__(self, x, y, units="", time_unit="s", name="", code=""):
        self.x = np.asarray(x, dtype=np.float64)
        self.y = np.asarray(y, dtype=np.float64)
        if self.x.shape != self.y.shape or self.x.ndim != 1:
            raise ValueError("x and y must be 1-D arrays of equal length")
        self.units = units
        self.time_unit = time_unit
        self.name = name
        self.code = code

    def __len__(self):
        return len(self.y)

    def __repr__(self):
        return "<CurveData %r [%s], %d samples>" % (self.name, self.units, len(self))


def _is_curve(obj):
    return not isinstance(obj, (np.ndarray, list, tuple)) and hasattr(obj, "x") and hasattr(obj, "y")


def _time_factor(time_unit):
    """Seconds per unit of a time axis; None counts as seconds."""
    return 1.0 if time_unit is None else _factor(time_unit, "s")


def _array(v):
    return np.ascontiguousarray(v, dtype=np.float64)


def _curve_time(curve):
    """(times in s, seconds per unit of the curve's axis)."""
    f = _time_factor(getattr(curve, "time_unit", None))
    x = _array(curve.x)
    return (x * f if f != 1.0 else x), f


def _curve_values(curve, unit):
    """The curve's y in unit (converted from its units)."""
    f = _factor(getattr(curve, "units", ""), unit)
    y = _array(curve.y)
    return y * f if f != 1.0 else y


def _curves_time(curves, what):
    """The common time axis (in s) of curves that must share it exactly, and its factor."""
    x0 = curves[0].x
    for c in curves[1:]:
        if not np.array_equal(c.x, x0):
            raise ValueError("the curves of %s must have identical time axes" % what)
    return _curve_time(curves[0])


def _all_or_none_curves(args, what):
    flags = [_is_curve(a) for a in args]
    if any(flags) and not all(flags):
        raise TypeError("%s takes either curves or arrays, not both" % what)
    return all(flags)


# ---------------------------------------------------------------- filters

def cfc(y, dt=None, cls=None, *, time_unit="s"):
    """cfc(y, dt, cls) -> filtered float64 array; cfc(curve, cls) -> new curve.

    Zero-phase CFC filter (two-pole Butterworth run forward and backward) of class
    cls in {60, 180, 600, 1000}; dt the time step in time_unit. Non-uniform time, NaN
    and a sample rate at or below 4.155 x CFC are a ValueError."""
    if _is_curve(y):
        if dt is not None and cls is not None:
            raise TypeError("cfc(curve, cls) takes no time step: it comes from the curve")
        cls = cls if cls is not None else dt
        if cls is None:
            raise TypeError("cfc() needs the filter class cls")
        t, _ = _curve_time(y)
        step = _m.analysis_uniform_step(t)
        out = np.empty(len(t))
        _m.analysis_cfc(_array(y.y), step, _class(cls), out)
        return CurveData(y.x, out, getattr(y, "units", ""), getattr(y, "time_unit", None) or "s",
                         getattr(y, "name", ""), getattr(y, "code", ""))
    if dt is None or cls is None:
        raise TypeError("cfc(y, dt, cls) needs the time step and the filter class")
    x = _array(y)
    if x.ndim != 1:
        raise ValueError("cfc() filters one 1-D curve")
    out = np.empty(len(x))
    _m.analysis_cfc(x, float(dt) * _time_factor(time_unit), _class(cls), out)
    return out


def _class(cls):
    if isinstance(cls, bool) or not isinstance(cls, (int, np.integer)) or int(cls) not in CFC_CLASSES:
        raise ValueError("CFC class %r is not one of 60, 180, 600, 1000" % (cls,))
    return int(cls)


def resultant(*components):
    """resultant(*components) -> sqrt of the sum of squares, sample by sample (an array,
    or a curve on the first curve's axis and unit when the components are curves)."""
    if not components:
        raise ValueError("resultant() needs at least one component")
    if _all_or_none_curves(components, "resultant()"):
        _curves_time(components, "a resultant")
        unit = getattr(components[0], "units", "")
        ys = [_array(components[0].y)] + [
            _curve_values(c, unit) if getattr(c, "units", "") != unit else _array(c.y)
            for c in components[1:]]
        out = np.empty(len(ys[0]))
        _m.analysis_resultant(ys, out)
        first = components[0]
        return CurveData(first.x, out, unit, getattr(first, "time_unit", None) or "s")
    ys = [_array(c) for c in components]
    if any(a.ndim != 1 for a in ys) or len({len(a) for a in ys}) != 1:
        raise ValueError("the components of a resultant must be 1-D arrays of equal length")
    out = np.empty(len(ys[0]))
    _m.analysis_resultant(ys, out)
    return out


def resample(x, y, t=None):
    """resample(curve, t) -> curve on t; resample(x, y, t) -> array: linear interpolation
    (numpy.interp: outside the curve the end values are held). t is in the curve's time
    unit."""
    if _is_curve(x):
        if t is not None:
            raise TypeError("resample(curve, t) takes two arguments")
        curve, t = x, y
        tt = _array(t)
        out = np.empty(len(tt))
        _m.analysis_resample(_array(curve.x), _array(curve.y), tt, out)
        return CurveData(tt, out, getattr(curve, "units", ""), getattr(curve, "time_unit", None) or "s",
                         getattr(curve, "name", ""), getattr(curve, "code", ""))
    if t is None:
        raise TypeError("resample(x, y, t) needs the new times t")
    tt = _array(t)
    out = np.empty(len(tt))
    _m.analysis_resample(_array(x), _array(y), tt, out)
    return out


# ---------------------------------------------------------------- criteria

def _times(t, time_unit):
    """(times in s, factor back to the caller's unit)."""
    f = _time_factor(time_unit)
    a = _array(t)
    return (a * f if f != 1.0 else a), f


def hic(t, a_g=None, window=0.015, *, time_unit="s"):
    """hic(t, a_g, window=0.015) / hic(curve, window=0.015) -> Hic(value, t1, t2).

    a the resultant head acceleration in g (a curve is converted to g), filtered CFC
    1000; window in s (0.015 HIC15, 0.036 HIC36). t1, t2 in the input's time unit."""
    if _is_curve(t):
        if a_g is not None:
            window = a_g
        ts, f = _curve_time(t)
        a = _curve_values(t, "g")
    else:
        if a_g is None:
            raise TypeError("hic(t, a_g) needs the acceleration")
        ts, f = _times(t, time_unit)
        a = _array(a_g)
    value, t1, t2, _, _ = _m.analysis_hic(ts, a, float(window))
    return Hic(value, t1 / f, t2 / f)


def a3ms(t, a=None, mode="cumulative", *, time_unit="s"):
    """a3ms(t, a, mode="cumulative") / a3ms(curve, mode=...) -> the 3 ms level of |a| in
    a's unit: the level exceeded for 3 ms in total ("cumulative") or held for one
    uninterrupted 3 ms ("continuous")."""
    if _is_curve(t):
        if a is not None:
            mode = a
        ts, _ = _curve_time(t)
        values = _array(t.y)
    else:
        if a is None:
            raise TypeError("a3ms(t, a) needs the acceleration")
        ts, _ = _times(t, time_unit)
        values = _array(a)
    if mode not in ("cumulative", "continuous"):
        raise ValueError("a3ms mode %r is not 'cumulative' or 'continuous'" % (mode,))
    return _m.analysis_a3ms(ts, values, mode == "continuous")


def nij(t, fx, fz, my=None, dummy="H3-50M", d=None, *, time_unit="s"):
    """nij(t, fx, fz, my, dummy="H3-50M", d=None) / nij(fx, fz, my, dummy=...) with curves
    -> Nij(value, kind, time, nte, ntf, nce, ncf).

    Upper neck Fx, Fz in N (tension > 0) and My in Nm (flexion > 0), filtered CFC 600;
    d overrides the dummy's load-cell-to-condyle distance in m."""
    if _is_curve(t):
        if my is not None:
            dummy = my
        curves = (t, fx, fz)
        if not _all_or_none_curves(curves, "nij()"):
            raise TypeError("nij() takes either curves or arrays, not both")
        ts, f = _curves_time(curves, "nij")
        vx, vz, vm = _curve_values(t, "N"), _curve_values(fx, "N"), _curve_values(fz, "Nm")
    else:
        if my is None:
            raise TypeError("nij(t, fx, fz, my) needs four arrays")
        ts, f = _times(t, time_unit)
        vx, vz, vm = _array(fx), _array(fz), _array(my)
    c = _constants("nij", dummy)
    dist = c["d"] if d is None else float(d)
    r = _m.analysis_nij(ts, vx, vz, vm, c["fzc_tension"], c["fzc_compression"], c["myc_flexion"],
                        c["myc_extension"], dist)
    return Nij(r[0], r[1], r[2] / f, r[3], r[4], r[5], r[6])


def vc(t, deflection_m=None, dummy="H3-50M", *, scale=None, d0=None, time_unit="s"):
    """vc(t, deflection_m, dummy="H3-50M") / vc(t, d, scale=, d0=) / vc(curve, dummy=...)
    -> Vc(value, time): the maximum of scale * V * D / d0 in m/s (D filtered CFC 180)."""
    if _is_curve(t):
        if deflection_m is not None:
            dummy = deflection_m
        ts, f = _curve_time(t)
        dm = _curve_values(t, "m")
    else:
        if deflection_m is None:
            raise TypeError("vc(t, deflection_m) needs the deflection")
        ts, f = _times(t, time_unit)
        dm = _array(deflection_m)
    if (scale is None) != (d0 is None):
        raise TypeError("vc() takes scale= and d0= together")
    if scale is None:
        c = _constants("vc", dummy)
        scale, d0 = c["scale"], c["d0"]
    value, time, _ = _m.analysis_vc(ts, dm, float(scale), float(d0))
    return Vc(value, time / f)


def tibia_index(mx, my, fz, dummy="H3-50M"):
    """tibia_index(mx, my, fz, dummy="H3-50M") -> max over time of
    |M_R| / (M_C)_R + |F_Z| / (F_C)_Z (moments in Nm, force in N, filtered CFC 600)."""
    if _all_or_none_curves((mx, my, fz), "tibia_index()"):
        _curves_time((mx, my, fz), "the tibia index")
        vx, vy, vz = _curve_values(mx, "Nm"), _curve_values(my, "Nm"), _curve_values(fz, "N")
    else:
        vx, vy, vz = _array(mx), _array(my), _array(fz)
    c = _constants("tibia_index", dummy)
    return _m.analysis_tibia_index(vx, vy, vz, c["mc"], c["fc"])


def bric(wx, wy, wz):
    """bric(wx, wy, wz) -> BrIC from the head angular rates in rad/s (curves converted),
    each component's peak on its own (critical values 66.25, 56.45, 42.87 rad/s)."""
    if _all_or_none_curves((wx, wy, wz), "bric()"):
        w = [_curve_values(c, "rad/s") for c in (wx, wy, wz)]
    else:
        w = [_array(c) for c in (wx, wy, wz)]
    return _m.analysis_bric(*w)


# ---------------------------------------------------------------- ISO/TS 18571

def _rating_input(arg, what, time_unit):
    if _is_curve(arg):
        t, _ = _curve_time(arg)
        return t, _array(arg.y), getattr(arg, "units", "")
    try:
        x, y = arg
    except (TypeError, ValueError):
        raise TypeError("%s must be a curve or an (x, y) pair of arrays" % what) from None
    t, _ = _times(x, time_unit)
    return t, _array(y), None


def iso18571(reference, comparison, *, time_unit="s"):
    """iso18571(reference, comparison) -> Rating(corridor, phase, magnitude, slope,
    overall, grade) after ISO/TS 18571:2014.

    Each argument a curve or an (x, y) pair; both are cut to their common interval and
    resampled to 10 kHz (at least 100 common samples). A comparison curve in another unit
    is converted to the reference's."""
    xr, yr, ur = _rating_input(reference, "the reference", time_unit)
    xc, yc, uc = _rating_input(comparison, "the comparison", time_unit)
    if ur is not None and uc is not None and ur.strip() != uc.strip():
        yc = convert(yc, uc, ur)
    r = _m.analysis_iso18571_curves(xr, yr, xc, yc)
    return Rating(*r[:6])
