#!/usr/bin/python3
"""Times pypostdata.analysis against numpy/scipy doing the same work.

    PYTHONPATH=build/python /usr/bin/python3 bench/run_analysis.py [--rounds N] [--fresh-rounds N]
                                                                  [--only CASE ...]

Cases (each peer is written here and checked to give the same answer first):
  cfc       CFC 1000 of 1,000,000 samples at 10 kHz against scipy.signal.lfilter run
            forward and backward with the same coefficients, extension and start
  hic       HIC15 of 1,000,000 samples at 10 kHz (window 150 samples) against a numpy
            search vectorised per lag over the same pairs; a crash-like signal (pulses in
            noise), a periodic one whose every period reaches the maximum, and a plateau
            (50 g with noise) where every row comes near it
  iso18571  the ISO/TS 18571 rating of a pair of 1,500-sample curves against the same four
            scores in numpy (DTW by anti-diagonals), the scores equal to 1e-9
  study     a design study's view: every criterion of one test's 40 channels (ISO-MME
            files, 20,000 samples each), from the load to the table, per file, against
            loading the same file with the library and computing in numpy/scipy

The fresh mode comes first: every round runs each side once in a new interpreter (inputs
generated there, then the one timed call), the first side turning with the round. Then
interleaved rounds in this process. Ratios are ours / peer per round; the medians are the
figures to quote.
"""

import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.signal import lfilter, lfilter_zi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import interleaved, print_ratio, ratios  # noqa: E402

import pypostdata  # noqa: E402
from pypostdata import _cli_analysis as C  # noqa: E402
from pypostdata import analysis as A  # noqa: E402

GOALS = {"cfc": 0.5, "hic": 0.1, "hic_periodic": 0.1, "hic_plateau": 0.1, "iso18571": 0.1, "study": None}


# ---------------------------------------------------------------- peers

def peer_cfc(x, dt, cls):
    wd = 2 * np.pi * cls * 2.0775
    wa = np.sin(wd * dt / 2) / np.cos(wd * dt / 2)
    den = 1 + np.sqrt(2) * wa + wa ** 2
    a0 = wa ** 2 / den
    b1 = -2 * (wa ** 2 - 1) / den
    b2 = (-1 + np.sqrt(2) * wa - wa ** 2) / den
    b, a = [a0, 2 * a0, a0], [1.0, -b1, -b2]
    n = len(x)
    p = min(n - 1, max(100, int(round(0.010 / dt))))
    e = np.concatenate([2 * x[0] - x[p:0:-1], x, 2 * x[-1] - x[-2:-p - 2:-1]])
    zi = lfilter_zi(b, a)
    y, _ = lfilter(b, a, e, zi=zi * e[0])
    r = y[::-1]
    z, _ = lfilter(b, a, r, zi=zi * r[0])
    return z[::-1][p:p + n]


def peer_hic(t, a, window=0.015):
    v = np.concatenate([[0.0], np.cumsum(0.5 * (a[1:] + a[:-1]) * np.diff(t))])
    best = (0.0, 0, 1)
    for k in range(1, len(t)):
        w = t[k:] - t[:-k]
        inside = w <= window * (1 + 1e-9)
        if not inside.any():
            break
        area = v[k:] - v[:-k]
        mean = np.where(inside & (area > 0), area / w, 0.0)
        value = w * mean ** 2.5
        i = int(np.argmax(value))
        if value[i] > best[0] or (value[i] == best[0] and i < best[1]):
            best = (float(value[i]), i, i + k)
    return best[0], t[best[1]], t[best[2]]


def peer_rating(r, c):
    """corridor, phase, magnitude, slope, overall in numpy."""
    n = len(r)
    tn = np.max(np.abs(r))
    di, do = 0.05 * tn, 0.5 * tn
    dev = np.abs(r - c)
    z = float(np.where(dev <= di, 1.0, np.where(dev >= do, 0.0, ((do - dev) / (do - di)) ** 2)).mean())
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
    # Cumulative cost by anti-diagonals s = i + j; D padded by one row and column of inf.
    D = np.full((ns + 1, ns + 1), np.inf)
    D[0, 0] = 0.0
    for s in range(0, 2 * ns - 1):
        lo = max(0, s - ns + 1, (s - band + 1) // 2)
        hi = min(ns - 1, s, (s + band) // 2)
        if lo > hi:
            continue
        i = np.arange(lo, hi + 1)
        j = s - i
        keep = np.abs(i - j) <= band
        i, j = i[keep], j[keep]
        prev = np.minimum(np.minimum(D[i, j + 1], D[i + 1, j]), D[i, j])
        if s == 0:
            prev = np.zeros(1)
        D[i + 1, j + 1] = prev + (cs[i] - rs[j]) ** 2
    i = j = ns - 1
    err, ref = abs(cs[i] - rs[j]), abs(rs[j])
    Dl = D.tolist()
    csl, rsl = cs.tolist(), rs.tolist()
    while i or j:
        if i == 0:
            j -= 1
        elif j == 0:
            i -= 1
        else:
            d, u, lft = Dl[i][j], Dl[i][j + 1], Dl[i + 1][j]
            if d <= u and d <= lft:
                i, j = i - 1, j - 1
            elif u <= lft:
                i -= 1
            else:
                j -= 1
        err += abs(csl[i] - rsl[j])
        ref += abs(rsl[j])
    e_mag = 0.0 if err == 0 else err / ref
    em = 1.0 if e_mag == 0 else 0.0 if e_mag >= 0.5 else (0.5 - e_mag) / 0.5
    k = np.ones(9) / 9

    def slope(v):
        d = np.gradient(v, 1e-4)
        out = np.convolve(d, k, mode="same")
        for q in range(4):
            out[q] = d[:2 * q + 1].mean()
            out[-1 - q] = d[len(d) - 1 - 2 * q:].mean()
        return out

    sr, sc = slope(rs), slope(cs)
    es = float(np.clip((2 - np.abs(sc - sr).sum() / np.abs(sr).sum()) / 2, 0, 1))
    return z, ep, em, es, 0.4 * z + 0.2 * (ep + em + es)


# ---------------------------------------------------------------- inputs

def crash_signal(n, seed=7):
    rng = np.random.default_rng(seed)
    t = np.arange(n) * 1e-4
    a = rng.normal(0, 2, n)
    for centre in rng.uniform(0, t[-1], 40):
        a += rng.uniform(20, 90) * np.exp(-((t - centre) / rng.uniform(0.002, 0.01)) ** 2)
    return t, a


def plateau_signal(n, seed=5):
    rng = np.random.default_rng(seed)
    t = np.arange(n) * 1e-4
    return t, 50 + rng.normal(0, 1, n)


def periodic_signal(n):
    t = np.arange(n) * 1e-4
    return t, 60 * np.sin(2 * np.pi * 25 * t) ** 2


def rating_pair(seed=3):
    rng = np.random.default_rng(seed)
    t = np.arange(1500) * 1e-4
    r = 40 * np.exp(-((t - 0.06) / 0.02) ** 2) * np.sin(120 * t) + rng.normal(0, 0.3, 1500)
    c = 1.1 * np.interp(t - 0.004, t, r) + rng.normal(0, 0.5, 1500)
    return t, r, c


CHANNELS_PER_TEST = 40
STUDY_SAMPLES = 20000


def study_channels():
    """(code, unit, values) of one test: 40 channels, the criteria's and others."""
    t = np.arange(STUDY_SAMPLES) * 1e-4
    rng = np.random.default_rng(11)

    def pulse(amp, centre=0.06, width=0.01):
        return amp * np.exp(-((t - centre) / width) ** 2) + rng.normal(0, 0.01 * abs(amp) + 0.01, len(t))

    ch = [("11HEAD0000H3ACX0", "g", pulse(60)), ("11HEAD0000H3ACY0", "g", pulse(10)),
          ("11HEAD0000H3ACZ0", "g", pulse(30)),
          ("11HEAD0000H3AVX0", "rad/s", pulse(20)), ("11HEAD0000H3AVY0", "rad/s", pulse(30)),
          ("11HEAD0000H3AVZ0", "rad/s", pulse(10)),
          ("11NECKUP00H3FOX0", "N", pulse(500)), ("11NECKUP00H3FOY0", "N", pulse(100)),
          ("11NECKUP00H3FOZ0", "N", pulse(2000)), ("11NECKUP00H3MOX0", "Nm", pulse(10)),
          ("11NECKUP00H3MOY0", "Nm", pulse(40)), ("11NECKUP00H3MOZ0", "Nm", pulse(5)),
          ("11CHST0000H3ACX0", "g", pulse(40)), ("11CHST0000H3ACY0", "g", pulse(5)),
          ("11CHST0000H3ACZ0", "g", pulse(10)), ("11CHST0000H3DSX0", "mm", pulse(-35, 0.07, 0.02))]
    for side in ("LE", "RI"):
        for height in ("UP", "LO"):
            ch += [("11TIBI%s%s00MOX0" % (side, height), "Nm", pulse(60)),
                   ("11TIBI%s%s00MOY0" % (side, height), "Nm", pulse(90)),
                   ("11TIBI%s%s00FOZ0" % (side, height), "N", pulse(-2500))]
    k = 0
    while len(ch) < CHANNELS_PER_TEST:
        ch.append(("11PELV0000H3AC%s0" % "XYZ"[k % 3] if k < 3 else "11FEMRLE00H3FO%s%d" % ("XYZ"[k % 3], k),
                   "g" if k < 3 else "N", pulse(20 + k)))
        k += 1
    return ch[:CHANNELS_PER_TEST]


def write_study(folder, name="crash"):
    ch = study_channels()
    lines = ["Instrumentation standard    :bench", "Number of channels          :%d" % len(ch)]
    lines += ["Name of channel %03d         :%s" % (i + 1, code) for i, (code, _, _) in enumerate(ch)]
    with open(os.path.join(folder, name + ".chn"), "w") as f:
        f.write("\n".join(lines) + "\n")
    for i, (code, unit, values) in enumerate(ch):
        head = ("Test object number          :1\nName of the channel         :%s\n"
                "Channel code                :%s\nSampling interval           :0.0001\n"
                "Unit                        :%s\nTime of first sample        :0\n"
                "Number of samples           :%d\n" % (code, code, unit, len(values)))
        with open(os.path.join(folder, "%s.%03d" % (name, i + 1)), "w") as f:
            f.write(head + "".join("%.6E\n" % v for v in values))
    return os.path.join(folder, name + ".chn")


# ---------------------------------------------------------------- the study, both ways

def study_load(path):
    """The load alone, every channel's arrays touched: what both sides share."""
    r = pypostdata.open(path)
    try:
        return sum(float(c.y[-1]) + float(c.x[-1]) for c in r.curves)
    finally:
        r.close()


def study_ours(path):
    """The criteria table as the criteria command builds it."""
    r = pypostdata.open(path)
    try:
        return C._criteria_rows(C._by_code(r), "H3-50M")
    finally:
        r.close()


def study_numpy(path):
    """The same criteria with the library's load and numpy/scipy for the rest."""
    r = pypostdata.open(path)
    try:
        by = {c.code: c for c in r.curves}
        t = by["11HEAD0000H3ACX0"].x.copy()
        dt = (t[-1] - t[0]) / (len(t) - 1)
        f = lambda code, cls: peer_cfc(np.array(by[code].y), dt, cls)  # noqa: E731
        rows = []
        head = np.sqrt(sum(f("11HEAD0000H3AC%s0" % x, 1000) ** 2 for x in "XYZ"))
        rows.append(("HIC15", peer_hic(t, head, 0.015)))
        rows.append(("HIC36", peer_hic(t, head, 0.036)))
        rows.append(("head 3 ms", np.sort(np.abs(head))[-30]))
        chest = np.sqrt(sum(f("11CHST0000H3AC%s0" % x, 180) ** 2 for x in "XYZ"))
        rows.append(("chest 3 ms", np.sort(np.abs(chest))[-30]))
        fx, fz, my = f("11NECKUP00H3FOX0", 600), f("11NECKUP00H3FOZ0", 600), f("11NECKUP00H3MOY0", 600)
        moc = my - 0.01778 * fx
        nij = np.abs(fz) / np.where(fz >= 0, 6806, 6160) + np.abs(moc) / np.where(moc >= 0, 310, 135)
        rows.append(("Nij", nij.max()))
        d = f("11CHST0000H3DSX0", 180) / 1000
        v = np.zeros_like(d)
        v[2:-2] = (8 * (d[3:-1] - d[1:-3]) - (d[4:] - d[:-4])) / (12 * dt)
        rows.append(("VC", (1.3 * v * d / 0.229).max()))
        rows.append(("chest deflection", np.abs(f("11CHST0000H3DSX0", 600)).max()))
        for side in ("LE", "RI"):
            for height in ("UP", "LO"):
                base = "11TIBI%s%s00" % (side, height)
                mx, myy, fzz = (f(base + k + "0", 600) for k in ("MOX", "MOY", "FOZ"))
                rows.append(("tibia", (np.sqrt(mx ** 2 + myy ** 2) / 225 + np.abs(fzz) / 35900).max()))
        w = [np.abs(f("11HEAD0000H3AV%s0" % x, 60)).max() for x in "XYZ"]
        rows.append(("BrIC", math.sqrt((w[0] / 66.25) ** 2 + (w[1] / 56.45) ** 2 + (w[2] / 42.87) ** 2)))
        return rows
    finally:
        r.close()


# ---------------------------------------------------------------- cases

def make_case(name, folder):
    """(ours, peer, check) for a case; check(ours_result, peer_result) raises on a mismatch."""
    if name == "cfc":
        x = crash_signal(1_000_000)[1]
        ours = lambda: A.cfc(x, 1e-4, 1000)  # noqa: E731
        peer = lambda: peer_cfc(x, 1e-4, 1000)  # noqa: E731

        def check(a, b):
            assert np.max(np.abs(a - b)) < 1e-9 * max(1.0, np.max(np.abs(b))), "cfc differs"
        return ours, peer, check
    if name in ("hic", "hic_periodic", "hic_plateau"):
        t, a = {"hic": crash_signal, "hic_periodic": periodic_signal, "hic_plateau": plateau_signal}[name](1_000_000)
        ours = lambda: A.hic(t, a)  # noqa: E731
        peer = lambda: peer_hic(t, a)  # noqa: E731

        def check(h, p):
            assert abs(h.value - p[0]) <= 1e-9 * p[0], "hic differs: %r %r" % (h, p)
        return ours, peer, check
    if name == "iso18571":
        t, r, c = rating_pair()
        ours = lambda: A.iso18571((t, r), (t, c))  # noqa: E731
        peer = lambda: peer_rating(r, c)  # noqa: E731

        def check(o, p):
            assert np.max(np.abs(np.array(o[:5]) - np.array(p))) < 1e-9, "scores differ: %r %r" % (o, p)
        return ours, peer, check
    if name == "study":
        path = os.path.join(folder, "crash.chn")
        if not os.path.exists(path):
            write_study(folder)
        ours = lambda: study_ours(path)  # noqa: E731
        peer = lambda: study_numpy(path)  # noqa: E731

        def check(o, p):
            hic_ours = float(o[0][3].split()[0])
            assert abs(hic_ours - p[0][1][0]) <= 0.05 + 1e-3 * hic_ours, "study HIC differs"
        return ours, peer, check
    raise SystemExit("unknown case %r" % name)


def one(name, side, folder):
    """Fresh-process mode: build the case's input, time one call, print the seconds."""
    ours, peer, _ = make_case(name, folder)
    work = ours if side == "ours" else peer
    start = time.perf_counter()
    work()
    print(time.perf_counter() - start)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--fresh-rounds", type=int, default=5)
    p.add_argument("--only", nargs="*", default=list(GOALS))
    p.add_argument("--one", nargs=3, metavar=("CASE", "SIDE", "FOLDER"), help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.one:
        return one(*args.one)
    folder = tempfile.mkdtemp(prefix="bench_analysis_")
    try:
        print("machine: %d CPUs, load average %.2f %.2f %.2f" % ((os.cpu_count(),) + os.getloadavg()))
        for name in args.only:
            ours, peer, check = make_case(name, folder)
            check(ours(), peer())
            goal = GOALS[name]
            goal_text = "<= %.1f" % goal if goal else ""
            print("%s" % name)
            # Fresh processes first.
            sides = ["ours", "peer"]
            fresh = {"ours": [], "peer": []}
            for r in range(args.fresh_rounds):
                for side in sides[r % 2:] + sides[:r % 2]:
                    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", name, side, folder],
                                         capture_output=True, text=True, check=True, env=dict(os.environ))
                    fresh[side].append(float(out.stdout.split()[-1]))
            print("  fresh process per side: ours %.4f s, peer %.4f s (medians of %d)"
                  % (statistics.median(fresh["ours"]), statistics.median(fresh["peer"]), args.fresh_rounds))
            print_ratio("fresh ours/peer", ratios(fresh, "ours", "peer"), goal_text)
            times = interleaved(args.rounds, [lambda r: {"ours": _time(ours)}, lambda r: {"peer": _time(peer)}])
            print("  in process: ours %.4f s, peer %.4f s (medians of %d)"
                  % (statistics.median(times["ours"]), statistics.median(times["peer"]), args.rounds))
            print_ratio("in-process ours/peer", ratios(times, "ours", "peer"), goal_text)
            if name == "study":
                path = os.path.join(folder, "crash.chn")
                loads = [_time(lambda: study_load(path)) for _ in range(args.rounds)]
                print("  the load alone (both sides): %.4f s (median of %d)" % (statistics.median(loads), len(loads)))
            sys.stdout.flush()
    finally:
        import shutil

        shutil.rmtree(folder, ignore_errors=True)


def _time(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


if __name__ == "__main__":
    main()
