"""pypostdata.analysis against references written here (scipy's lfilter, numpy all-pairs
HIC, a numpy ISO/TS 18571 scorer, closed forms), the figures the C++ tests check too,
units and dummies, and the criteria and rate commands."""

import contextlib
import io
import math
import os
import shlex
import subprocess
import sys

import numpy as np
import pytest
from scipy.signal import lfilter, lfilter_zi

from pypostdata import analysis as A

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED_CASES = os.path.join(HERE, "..", "unit", "analysis", "shared_cases.txt")


def grid(n, dt=1e-4, t0=0.0):
    return t0 + np.arange(n) * dt


def pulse(t):
    return (40 * np.exp(-((t - 0.03) / 0.008) ** 2) + 3 * np.sin(2 * np.pi * 900 * t)
            + np.sin(1.3e7 * t * t))


# ---------------------------------------------------------------- the same figures as C++

def shared_cases():
    cases = {}
    with open(SHARED_CASES) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            op, *fields = line.split()
            cases[op] = dict(field.split("=", 1) for field in fields)
    return cases


def test_python_answers_the_figures_of_the_cpp_tests():
    cases = shared_cases()
    t = grid(3000)
    p = pulse(t)

    def near(value, fields, key):
        expected = float(fields[key])
        assert value == pytest.approx(expected, rel=1e-9, abs=1e-9), key

    for cls in (1000, 60):
        y = A.cfc(p, 1e-4, cls)
        f = cases["cfc%d" % cls]
        near(y[0], f, "first"), near(y[1500], f, "middle"), near(y[-1], f, "last")
        near(float(y.sum()), f, "total")
    h = A.hic(t, p)
    near(h.value, cases["hic15"], "value")
    assert (h.t1, h.t2) == (t[int(cases["hic15"]["i1"])], t[int(cases["hic15"]["i2"])])
    near(A.a3ms(t, p), cases["a3ms"], "cumulative")
    near(A.a3ms(t, p, mode="continuous"), cases["a3ms"], "continuous")
    n = A.nij(t, p * 10, p * 100 - 2000, p * 3 - 40)
    for key in ("value", "nte", "ntf", "nce", "ncf"):
        near(getattr(n, key), cases["nij"], key)
    assert n.kind == cases["nij"]["kind"]
    assert n.time == t[int(cases["nij"]["index"])]
    v = A.vc(t, p * 1e-3)
    near(v.value, cases["vc"], "value")
    assert v.time == t[int(cases["vc"]["index"])]
    near(A.tibia_index(p * 4, p * 2, p * 300), cases["tibia"], "value")
    near(A.bric(p / 2, p / 3, p / 4), cases["bric"], "value")
    r = A.iso18571((t, p), (t, 1.1 * pulse(t - 0.002)))
    for key in ("corridor", "phase", "magnitude", "slope", "overall"):
        near(getattr(r, key), cases["iso18571"], key)
    assert r.grade == cases["iso18571"]["grade"]


# ---------------------------------------------------------------- units

@pytest.mark.parametrize("value,unit,to,expected", [
    (1.0, "g", "m/s2", 9.80665), (1.0, "g", "m/s^2", 9.80665), (1.0, "g", "m/s**2", 9.80665),
    (1000.0, "mm/s2", "m/s2", 1.0), (1.0, "mm/ms2", "m/s2", 1000.0), (9.80665, "m/s2", "g", 1.0),
    (1.0, "kN", "N", 1000.0), (1.0, "daN", "N", 10.0), (1.0, "kNm", "Nm", 1000.0),
    (1000.0, "Nmm", "Nm", 1.0), (1.0, "cm", "mm", 10.0), (1.0, "m", "mm", 1000.0),
    (1.0, "ms", "s", 1e-3), (180.0, "deg", "rad", math.pi), (180.0, "deg/s", "rad/s", math.pi),
    (1.0, "mm/ms", "m/s", 1.0), (36.0, "km/h", "m/s", 10.0), (1.0, " g ", "m/s2", 9.80665),
])
def test_convert(value, unit, to, expected):
    out = A.convert([value], unit, to)
    assert out.dtype == np.float64
    assert out[0] == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize("a,b,named", [
    ("kN", "g", ("kN", "g")), ("G", "m/s2", ("G",)), ("furlong", "m", ("furlong",)),
    ("m", "", ("''",)), ("Nm", "N", ("Nm", "N")),
])
def test_convert_refuses_naming_the_units(a, b, named):
    with pytest.raises(ValueError) as e:
        A.convert([1.0], a, b)
    for text in named:
        assert text in str(e.value)


# ---------------------------------------------------------------- filters

def scipy_cfc(x, dt, cls):
    """The filter as stated: reflection at both ends, lfilter forward and backward from
    the steady state at the first value."""
    wd = 2 * np.pi * cls * 2.0775
    wa = np.sin(wd * dt / 2) / np.cos(wd * dt / 2)
    den = 1 + np.sqrt(2) * wa + wa ** 2
    a0 = wa ** 2 / den
    b1 = -2 * (wa ** 2 - 1) / den
    b2 = (-1 + np.sqrt(2) * wa - wa ** 2) / den
    b, a = [a0, 2 * a0, a0], [1, -b1, -b2]
    n = len(x)
    p = min(n - 1, max(100, int(round(0.010 / dt))))
    e = np.concatenate([2 * x[0] - x[p:0:-1], x, 2 * x[-1] - x[-2:-p - 2:-1]])
    zi = lfilter_zi(b, a)
    y, _ = lfilter(b, a, e, zi=zi * e[0])
    r = y[::-1]
    z, _ = lfilter(b, a, r, zi=zi * r[0])
    return z[::-1][p:p + n]


@pytest.mark.parametrize("cls,rate,n", [(60, 10000, 3000), (180, 10000, 3000), (600, 10000, 50),
                                        (1000, 10000, 3000), (1000, 20000, 5000), (60, 1000, 7)])
def test_cfc_equals_lfilter_forward_and_backward(cls, rate, n):
    t = grid(n, 1 / rate)
    x = pulse(t)
    assert np.allclose(A.cfc(x, 1 / rate, cls), scipy_cfc(x, 1 / rate, cls), rtol=0, atol=1e-9)
    assert np.allclose(A.cfc(x, 1 / rate, cls=cls), scipy_cfc(x, 1 / rate, cls), rtol=0, atol=1e-9)


def test_cfc_on_curves_takes_the_step_from_the_axis_in_its_unit():
    t = grid(3000)
    x = pulse(t)
    curve = A.CurveData(t * 1000, x, "g", "ms", "head")
    for out in (A.cfc(curve, 1000), A.cfc(curve, cls=1000)):
        assert isinstance(out, A.CurveData)
        assert out.units == "g" and out.time_unit == "ms" and np.array_equal(out.x, curve.x)
        assert np.allclose(out.y, scipy_cfc(x, 1e-4, 1000), rtol=0, atol=1e-9)


@pytest.mark.parametrize("call", [
    lambda x: A.cfc(x, 1e-4, 100),                        # not a class
    lambda x: A.cfc(x, 1 / 4155, 1000),                   # rate exactly 4.155 x CFC
    lambda x: A.cfc(x, 1 / 200, 60),
    lambda x: A.cfc(np.where(np.arange(len(x)) == 7, np.nan, x), 1e-4, 60),
    lambda x: A.cfc(x[:1], 1e-4, 60),
    lambda x: A.cfc(A.CurveData(np.r_[grid(50), 0.0052 + grid(50)], np.ones(100), "g"), 60),
])
def test_cfc_refusals(call):
    with pytest.raises(ValueError):
        call(np.ones(300))


def test_cfc_keeps_a_constant_and_takes_any_rate_above_the_limit():
    assert np.array_equal(A.cfc(np.full(500, 3.25), 1e-4, 60), np.full(500, 3.25))
    A.cfc(np.ones(500), 1 / 4200, 1000)  # between 4.155 and 10 x CFC: the caller's choice


def test_resultant_and_resample():
    a, b, c = np.array([3.0, 0, 1]), np.array([4.0, 0, 1]), np.array([0.0, 2, 1])
    assert np.allclose(A.resultant(a, b, c), [5, 2, math.sqrt(3)])
    with pytest.raises(ValueError):
        A.resultant(a, b[:2])
    x = grid(3)
    ca, cb = A.CurveData(x, a, "g"), A.CurveData(x, b * 9.80665, "m/s2")
    r = A.resultant(ca, cb)
    assert r.units == "g" and np.allclose(r.y, [5, 0, math.sqrt(2)])
    with pytest.raises(ValueError):
        A.resultant(ca, A.CurveData(x + 1e-12, b, "g"))
    xs, ys = np.array([0.0, 1, 3]), np.array([0.0, 10, 40])
    t = np.array([-1, 0.5, 2, 9.0])
    assert np.array_equal(A.resample(xs, ys, t), np.interp(t, xs, ys))
    out = A.resample(A.CurveData(xs, ys, "N"), t)
    assert out.units == "N" and np.array_equal(out.x, t) and np.array_equal(out.y, np.interp(t, xs, ys))


# ---------------------------------------------------------------- HIC

def numpy_hic(t, a, window):
    """Every pair within the window, vectorised per lag: (value, i1, i2), first maximum."""
    v = np.concatenate([[0.0], np.cumsum(0.5 * (a[1:] + a[:-1]) * np.diff(t))])
    best = (0.0, 0, 1)
    n = len(t)
    for k in range(1, n):
        w = t[k:] - t[:-k]
        inside = w <= window * (1 + 1e-9)
        if not inside.any():
            break
        area = v[k:] - v[:-k]
        mean = np.where(inside & (area > 0), area / w, 0.0)
        value = w * mean ** 2.5
        i = int(np.argmax(value))
        if value[i] > best[0] or (value[i] == best[0] and value[i] > 0 and i < best[1]):
            best = (float(value[i]), i, i + k)
    return best


def half_sine_hic(amplitude, duration, window):
    x = 1.0
    for _ in range(60):
        x -= (math.tan(x) - 5 * x / 3) / (1 / math.cos(x) ** 2 - 5 / 3)
    if 2 * x * duration / math.pi <= window:
        return amplitude ** 2.5 * (2 * duration / math.pi) * x ** -1.5 * math.sin(x) ** 2.5
    return window ** -1.5 * (2 * amplitude * duration / math.pi) ** 2.5 * \
        math.sin(math.pi * window / (2 * duration)) ** 2.5


@pytest.mark.parametrize("amplitude,duration,window", [(80, 0.020, 0.015), (60, 0.050, 0.015),
                                                       (60, 0.050, 0.036)])
def test_hic_half_sine_closed_form(amplitude, duration, window):
    t = grid(int(round(duration * 1e5)) + 400, 1e-5, -0.002)
    a = np.where((t > 0) & (t < duration), amplitude * np.sin(np.pi * t / duration), 0.0)
    h = A.hic(t, a, window=window)
    assert h.value == pytest.approx(half_sine_hic(amplitude, duration, window), rel=2e-4)
    assert h.t1 + h.t2 == pytest.approx(duration, abs=2e-5)
    assert half_sine_hic(80, 0.020, 0.015) == pytest.approx(474.71, abs=0.01)


@pytest.mark.parametrize("name,signal,window", [
    ("crash pulse", lambda t: 70 * np.exp(-((t - 0.02) / 0.004) ** 2) + 90 * np.exp(-((t - 0.05) / 0.002) ** 2), 0.015),
    ("noise with negative parts", lambda t: 30 * np.sin(900 * t) + 20 * np.sin(37000 * t * t) + 5, 0.036),
    ("all negative", lambda t: -np.abs(np.sin(300 * t)) - 1, 0.015),
    ("periodic", lambda t: 60 * np.sin(2 * np.pi * 25 * t) ** 2, 0.015),
    ("constant", lambda t: 0 * t + 50, 0.015),
])
def test_hic_equals_numpy_all_pairs(name, signal, window):
    t = grid(1200)
    a = signal(t)
    value, i1, i2 = numpy_hic(t, a, window)
    h = A.hic(t, a, window)
    assert h.value == pytest.approx(value, rel=1e-9, abs=0), name
    assert (h.t1, h.t2) == (t[i1], t[i2]), name


def test_hic_converts_curves_and_answers_in_their_time_unit():
    t = grid(600)
    a = 80 * np.exp(-((t - 0.03) / 0.006) ** 2)
    ref = A.hic(t, a)
    got = A.hic(A.CurveData(t * 1000, a * 9.80665, "m/s2", "ms"))
    assert got.value == pytest.approx(ref.value, rel=1e-12)
    assert got.t1 == pytest.approx(ref.t1 * 1000) and got.t2 == pytest.approx(ref.t2 * 1000)
    assert A.hic(t * 1000, a, time_unit="ms").value == pytest.approx(ref.value, rel=1e-12)
    assert A.hic(A.CurveData(t, a, "g"), window=0.036).value >= ref.value
    with pytest.raises(ValueError, match="'kN'"):
        A.hic(A.CurveData(t, a, "kN"))
    with pytest.raises(ValueError, match="uniform"):
        A.hic(np.r_[t[:300], t[300:] + 5e-6], a)


# ---------------------------------------------------------------- 3 ms, Nij, VC, TI, BrIC

@pytest.mark.parametrize("pulses,cumulative,continuous", [
    ([(100, 40, 60.0)], 60.0, 60.0),
    ([(100, 20, 60.0), (300, 20, -60.0)], 60.0, 10.0),
    ([(50, 29, 80.0)], 10.0, 10.0),
])
def test_a3ms_modes(pulses, cumulative, continuous):
    t, a = grid(1000), np.full(1000, 10.0)
    for start, length, level in pulses:
        a[start:start + length] = level
    assert A.a3ms(t, a) == cumulative
    assert A.a3ms(t, a, mode="continuous") == continuous
    assert A.a3ms(A.CurveData(t * 1000, a, "g", "ms"), mode="continuous") == continuous
    with pytest.raises(ValueError):
        A.a3ms(t, a, mode="clip")


@pytest.mark.parametrize("dummy,fzc_t,fzc_c,myc_f,myc_e", [
    ("H3-50M", 6806, 6160, 310, 135), ("H3-05F", 4287, 3880, 155, 67), ("H3-95M", 8216, 7440, 415, 179),
])
def test_nij_dummies_reach_one_at_each_critical_value(dummy, fzc_t, fzc_c, myc_f, myc_e):
    t = grid(6)
    fx = np.zeros(6)
    fz = np.array([fzc_t, -fzc_c, 0, 0, 0, 0], float)
    my = np.array([0, 0, myc_f, -myc_e, 0, 0], float)
    r = A.nij(t, fx, fz, my, dummy=dummy)
    assert (r.value, r.kind, r.time) == (pytest.approx(1.0), "NTF", 0.0)
    assert r.ntf == pytest.approx(1) and r.ncf == pytest.approx(1) and r.nte == pytest.approx(1)
    assert r.nce == 0.0
    # The condyle moment My - d Fx, with the table's d or an override.
    fx[4] = -1000.0
    assert A.nij(t, fx, fz, my, dummy=dummy).ntf == pytest.approx(1.0)
    assert A.nij(t, fx, fz, my, dummy=dummy, d=0.5).ntf == pytest.approx(500 / myc_f)


def test_nij_curves_units_and_refusals():
    t = grid(10)
    fz = np.linspace(0, 6.806, 10)
    r = A.nij(A.CurveData(t, np.zeros(10), "kN"), A.CurveData(t, fz, "kN"), A.CurveData(t, np.zeros(10), "Nm"))
    assert r.value == pytest.approx(1.0) and r.kind == "NTF" and r.time == t[-1]
    for bad in ("ES-2", "H3-99"):
        with pytest.raises(ValueError, match=bad):
            A.nij(t, fz, fz, fz, dummy=bad)


@pytest.mark.parametrize("dummy,scale,d0", [("H3-50M", 1.3, 0.229), ("H3-05F", 1.3, 0.187),
                                            ("H3-95M", 1.3, 0.254), ("ES-2", 1.0, 0.140),
                                            ("WS-50M", 1.0, 0.170)])
def test_vc_dummies_on_a_sine(dummy, scale, d0):
    amplitude, omega = 0.05, 40.0
    t = grid(700)
    d = amplitude * np.sin(omega * t)
    expected = scale * amplitude ** 2 * omega / 2 / d0
    assert A.vc(t, d, dummy).value == pytest.approx(expected, rel=1e-5)
    assert A.vc(t, d, scale=scale, d0=d0).value == pytest.approx(expected, rel=1e-5)
    got = A.vc(A.CurveData(t * 1000, -d * 1000, "mm", "ms"), dummy=dummy)
    assert got.value == pytest.approx(expected, rel=1e-5)
    assert got.time == pytest.approx(math.pi / 4 / omega * 1000, abs=0.1)


def test_vc_refusals():
    t = grid(10)
    with pytest.raises(ValueError):
        A.vc(t[:4], t[:4])
    with pytest.raises(TypeError):
        A.vc(t, t, scale=1.0)


@pytest.mark.parametrize("dummy,mc,fc", [("H3-50M", 225, 35900), ("H3-05F", 115, 22900), ("H3-95M", 307, 44200)])
def test_tibia_index_sums_per_sample(dummy, mc, fc):
    mx = np.array([0, 0.6 * mc, 0, 0]); my = np.array([0, 0.8 * mc, 0, 0]); fz = np.array([0, 0, -fc, 0])
    assert A.tibia_index(mx, my, fz, dummy) == pytest.approx(1.0)
    fz[1] = fc / 2
    assert A.tibia_index(mx, my, fz, dummy=dummy) == pytest.approx(1.5)
    t = grid(4)
    curves = [A.CurveData(t, mx / 1000, "kNm"), A.CurveData(t, my * 1000, "Nmm"), A.CurveData(t, fz / 1000, "kN")]
    assert A.tibia_index(*curves, dummy=dummy) == pytest.approx(1.5)
    with pytest.raises(ValueError, match="ES-2"):
        A.tibia_index(mx, my, fz, dummy="ES-2")


def test_bric_peaks_per_component():
    wx, wy, wz = np.array([0, -66.25, 3]), np.array([10.0, 0]), np.array([0, 0, 0, 42.87])
    expected = math.sqrt(1 + (10 / 56.45) ** 2 + 1)
    assert A.bric(wx, wy, wz) == pytest.approx(expected)
    deg = 180 / math.pi
    curves = [A.CurveData(grid(len(w)), w * deg, "deg/s") for w in (wx, wy, wz)]
    assert A.bric(*curves) == pytest.approx(expected)


def test_dummy_table_rows_name_their_source():
    for criterion, dummy, values, source in A.DUMMY_CONSTANTS:
        assert dummy in A.DUMMIES and source and values
    assert {r[0] for r in A.DUMMY_CONSTANTS} == {"nij", "vc", "tibia_index"}


# ---------------------------------------------------------------- ISO/TS 18571

def numpy_rating(r, c):
    """The four scores as defined, in numpy (DTW row by row over its band)."""
    n = len(r)
    tn = np.max(np.abs(r))
    di, do = 0.05 * tn, 0.5 * tn
    dev = np.abs(r - c)
    z = np.where(dev <= di, 1.0, np.where(dev >= do, 0.0, ((do - dev) / max(do - di, 1e-300)) ** 2)).mean()
    best, m_best, left = np.corrcoef(r, c)[0, 1], 0, True
    for m in range(1, int(np.floor(0.2 * n)) + 1):
        rl = np.corrcoef(r[:n - m], c[m:])[0, 1]
        if rl > best:
            best, m_best, left = rl, m, True
        rr = np.corrcoef(r[m:], c[:n - m])[0, 1]
        if rr > best:
            best, m_best, left = rr, m, False
    allowed = 0.2 * n
    ep = 1.0 if m_best == 0 else 0.0 if m_best >= allowed else (allowed - m_best) / allowed
    rs, cs = (r[:n - m_best], c[m_best:]) if left else (r[m_best:], c[:n - m_best])
    ns = len(rs)
    band = (ns + 9) // 10 - 1
    cost = np.full((ns, ns), np.inf)
    for i in range(ns):
        lo, hi = max(0, i - band), min(ns - 1, i + band)
        local = (cs[i] - rs[lo:hi + 1]) ** 2
        prev = np.full(hi - lo + 1, np.inf)
        if i == 0:
            prev[0] = 0.0
        else:
            prev = np.minimum(cost[i - 1, lo:hi + 1], np.r_[cost[i - 1, lo - 1] if lo > 0 else np.inf,
                                                            cost[i - 1, lo:hi]])
        row = np.empty(hi - lo + 1)
        run = np.inf
        for k in range(hi - lo + 1):
            run = min(prev[k], run) + local[k]
            row[k] = run
        cost[i, lo:hi + 1] = row
    i = j = ns - 1
    err, ref = abs(cs[i] - rs[j]), abs(rs[j])
    while i or j:
        if i == 0:
            j -= 1
        elif j == 0:
            i -= 1
        else:
            d, u, lft = cost[i - 1, j - 1], cost[i - 1, j], cost[i, j - 1]
            if d <= u and d <= lft:
                i, j = i - 1, j - 1
            elif u <= lft:
                i -= 1
            else:
                j -= 1
        err += abs(cs[i] - rs[j])
        ref += abs(rs[j])
    e_mag = 0.0 if err == 0 else err / ref
    em = 1.0 if e_mag == 0 else 0.0 if e_mag >= 0.5 else (0.5 - e_mag) / 0.5

    def slope(v):
        d = np.gradient(v, 1e-4)
        out = np.empty(len(d))
        for k in range(len(d)):
            h = min(4, k, len(d) - 1 - k)
            out[k] = d[k - h:k + h + 1].mean()
        return out

    sr, sc = slope(rs), slope(cs)
    es = float(np.clip((2 - np.abs(sc - sr).sum() / np.abs(sr).sum()) / 2, 0, 1))
    return z, ep, em, es, 0.4 * z + 0.2 * (ep + em + es)


def test_iso18571_published_examples():
    tau = grid(1500)
    s = np.sin(20 * tau)
    r = A.iso18571((tau, s), (tau, 1.3 * s))
    assert [round(v, 3) for v in r[:5]] == [0.478, 1.0, 0.760, 0.850, 0.713] and r.grade == "fair"
    r = A.iso18571((tau + 0.02, s), (tau + 0.03, s))
    assert [round(v, 3) for v in r[:5]] == [0.716, 0.643, 1.0, 1.0, 0.815] and r.grade == "good"
    # The same as curves on a millisecond axis.
    r2 = A.iso18571(A.CurveData((tau + 0.02) * 1000, s, "g", "ms"), A.CurveData((tau + 0.03) * 1000, s, "g", "ms"))
    assert np.allclose(r2[:5], r[:5], rtol=0, atol=1e-9)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_iso18571_equals_the_numpy_scorer(seed):
    rng = np.random.default_rng(seed)
    t = grid(400)
    r = 30 * np.exp(-((t - 0.015) / 0.006) ** 2) + rng.normal(0, 1, 400).cumsum() * 0.2
    c = 1.15 * np.interp(t - rng.uniform(-0.004, 0.004), t, r) + rng.normal(0, 0.5, 400)
    got = A.iso18571((t, r), (t, c))
    assert np.allclose(got[:5], numpy_rating(r, c), rtol=0, atol=1e-9)


def test_iso18571_converts_the_comparison_and_refuses_short_overlaps():
    tau = grid(1500)
    s = np.sin(20 * tau)
    in_g = A.iso18571(A.CurveData(tau, s, "g"), A.CurveData(tau, 1.3 * s, "g"))
    in_si = A.iso18571(A.CurveData(tau, s, "g"), A.CurveData(tau, 1.3 * s * 9.80665, "m/s2"))
    assert np.allclose(in_g[:5], in_si[:5], rtol=0, atol=1e-12)
    with pytest.raises(ValueError, match="N"):
        A.iso18571(A.CurveData(tau, s, "g"), A.CurveData(tau, s, "N"))
    with pytest.raises(ValueError, match="100"):
        A.iso18571((tau, s), (tau[:99] + 0.15 - 0.0098, s[:99]))
    with pytest.raises(TypeError):
        A.iso18571(s, s)


# ---------------------------------------------------------------- command line

def write_iso_test(folder, name, channels):
    """An instrumentation list with one channel file per (code, unit, values), 10 kHz."""
    lines = ["Instrumentation standard    :example", "Number of channels          :%d" % len(channels)]
    lines += ["Name of channel %03d         :%s" % (i + 1, code) for i, (code, _, _) in enumerate(channels)]
    with open(os.path.join(folder, name + ".chn"), "w") as f:
        f.write("\n".join(lines) + "\n")
    for i, (code, unit, values) in enumerate(channels):
        head = ("Test object number          :1\n"
                "Name of the channel         :%s\n"
                "Channel code                :%s\n"
                "Sampling interval           :0.0001\n"
                "Unit                        :%s\n"
                "Time of first sample        :0\n"
                "Number of samples           :%d\n" % (code, code, unit, len(values)))
        with open(os.path.join(folder, "%s.%03d" % (name, i + 1)), "w") as f:
            f.write(head + "".join("%.9E\n" % v for v in values))
    return os.path.join(folder, name + ".chn")


def run_cli(*args):
    from pypostdata import cli

    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = cli.main(list(map(str, args)))
        except SystemExit as e:
            code = e.code
    return code, out.getvalue(), err.getvalue()


@pytest.fixture
def dummy_test(tmp_path):
    t = grid(1000)
    half = np.where(t < 0.02, np.sin(np.pi * t / 0.02), 0.0)
    smooth = np.exp(-((t - 0.04) / 0.008) ** 2)
    chans = [
        ("11HEAD0000H3ACXA", "g", 80 * half), ("11HEAD0000H3ACYA", "g", 0 * t), ("11HEAD0000H3ACZA", "g", 0 * t),
        ("11NECKUP00H3FOX0", "N", 0 * t), ("11NECKUP00H3FOZ0", "kN", 3.403 * smooth),
        ("11NECKUP00H3MOY0", "Nm", 155 * smooth),
        ("11CHST0000H3DSX0", "mm", -40 * smooth),
        ("11TIBILEUP00MOX0", "Nm", 90 * smooth), ("11TIBILEUP00MOY0", "Nm", 120 * smooth),
        ("11TIBILEUP00FOZ0", "N", -3590 * smooth),
    ]
    return write_iso_test(str(tmp_path), "crash", chans), t, half, smooth


def test_loaded_curves_are_taken_with_their_units(dummy_test):
    import pypostdata

    path, t, half, smooth = dummy_test
    with pypostdata.open(path) as result:
        head = result.curve("11HEAD0000H3ACXA")
        assert isinstance(head, pypostdata.Curve) and head.units == "g"
        filtered = A.cfc(head, 1000)
        x = np.array(head.x)  # single precision in the file: the step is the axis's own
        assert np.allclose(filtered.y, A.cfc(np.array(head.y), (x[-1] - x[0]) / (len(x) - 1), 1000),
                           rtol=0, atol=1e-9)
        assert A.hic(head).value == pytest.approx(A.hic(np.array(head.x), np.array(head.y)).value, rel=1e-12)
        deflection = result.curve("11CHST0000H3DSX0")  # mm
        assert A.vc(deflection).value == pytest.approx(
            A.vc(np.array(deflection.x), np.array(deflection.y) / 1000).value, rel=1e-12)
        fz = result.curve("11NECKUP00H3FOZ0")  # kN, taken as a force
        with pytest.raises(ValueError, match="'kN'"):
            A.hic(fz)


def test_criteria_command_prints_each_criterion_with_its_filter(dummy_test):
    path, t, half, smooth = dummy_test
    code, out, err = run_cli("criteria", path)
    assert code == 0, err
    rows = {line.split("  ")[0]: line for line in out.splitlines()[1:]}
    assert "dummy H3-50M" in out.splitlines()[0]
    # Head channels coded as recorded with CFC 1000 (filter letter A) are not filtered again.
    assert "CFC 1000 (as recorded)" in rows["HIC15"]
    hic = A.hic(t, 80 * half)
    assert "%.1f" % hic.value in rows["HIC15"]
    assert "CFC 600" in rows["Nij"] and "NTF" in rows["Nij"]
    expected_nij = A.nij(t, 0 * t, A.cfc(3403 * smooth, 1e-4, 600), A.cfc(155 * smooth, 1e-4, 600))
    assert "%.3f" % expected_nij.value in rows["Nij"]
    assert "CFC 180" in rows["VC"]
    assert "CFC 600" in rows["tibia index left upper"]
    ti = A.tibia_index(*(A.cfc(v * smooth, 1e-4, 600) for v in (90, 120, -3590)))
    assert "%.3f" % ti in rows["tibia index left upper"]
    code, out, err = run_cli("criteria", path, "--dummy", "ES-2")
    assert code == 0 and "no constants for ES-2" in out


def test_criteria_map_names_curves_and_errors_exit_1(dummy_test, tmp_path):
    path, t, half, _ = dummy_test
    other = write_iso_test(str(tmp_path), "named", [("HEAD_RES", "", 80 * half)])
    code, out, err = run_cli("criteria", other)
    assert code == 1 and "--map" in err
    code, out, err = run_cli("criteria", other, "--map", "head_ar=HEAD_RES:g")
    assert code == 0, err
    assert "HIC15" in out and "CFC 1000" in out
    for bad in (["--map", "head_ar=NOPE"], ["--map", "elbow=HEAD_RES"], ["--map", "head_ar"],
                ["--map", "head_ar=HEAD_RES"]):  # the last: no unit in the file nor the map
        code, out, err = run_cli("criteria", other, *bad)
        assert code == 1, bad
        assert err.startswith("pypostdata: "), bad


def test_rate_command_prints_scores_and_draws_them(tmp_path):
    tau = grid(1500)
    s = np.sin(20 * tau)
    test = write_iso_test(str(tmp_path), "test", [("11HEAD0000H3ACX0", "g", s)])
    os.makedirs(tmp_path / "sim")
    sim = write_iso_test(str(tmp_path / "sim"), "sim", [("SIMHEAD", "m/s2", 1.3 * s * 9.80665)])
    png = tmp_path / "report.png"
    code, out, err = run_cli("rate", sim, test, "--map", "SIMHEAD=11HEAD0000H3ACX0", "-o", png)
    assert code == 0, err
    assert "corridor 0.478" in out and "magnitude 0.760" in out and "overall 0.713" in out and "fair" in out
    import matplotlib.image

    assert matplotlib.image.imread(str(png)).shape[0] > 100
    code, out, err = run_cli("rate", sim, test, "--map", "SIMHEAD=nothing")
    assert code == 1 and "nothing" in err


def test_commands_run_as_a_program(dummy_test):
    path = dummy_test[0]
    done = subprocess.run([sys.executable, "-m", "pypostdata", "criteria", path], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0 and "HIC15" in done.stdout


def test_readme_analysis_section_runs_as_written(tmp_path):
    root = os.path.join(HERE, "..", "..")
    with open(os.path.join(root, "README.md")) as f:
        text = f.read()
    section = text[text.index("## Crash-test analysis"):]
    section = section[:section.index("\n## ", 3)]
    code = section[section.index("```python\n") + 10:section.index("```\n", section.index("```python"))]
    done = subprocess.run([sys.executable, "-c", code], cwd=root, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "Hic(value=" in done.stdout and "Rating(" in done.stdout
    commands = [line for line in section.splitlines() if line.startswith("    /usr/bin/python3 -m pypostdata ")]
    assert len(commands) == 2
    for line in commands:
        args = shlex.split(line.split("-m pypostdata ", 1)[1])
        argv = [str(tmp_path / "rating.png") if a == "build/rating.png" else
                os.path.join(root, a) if a.startswith("examples/") else a for a in args]
        status, out, err = run_cli(*argv)
        assert status == 0 and out, (line, err)
    assert (tmp_path / "rating.png").exists()
