#!/usr/bin/python3
"""DIAdem data sets: this library's load against numpy (binary) and pandas (text).

Usage: /usr/bin/python3 bench/run_diadem.py [BUILD_DIR] [--rows N] [--rounds R]
                                             [--only binary|ascii]

binary: 100 REAL64 and 100 INT16 channels of N values (default 1,000,000), block
        storage in two data files (about 1 GB). Peers: numpy.fromfile of both files plus
        strided slicing (views, one per channel), and the same plus a contiguous float64
        copy of every channel and the time axis (what the curves hold). Goal: at most
        1.2x numpy. A bare loop in bench_diadem's process also writes as many fresh
        arrays as the load hands out (200 and the shared time axis): the floor of any
        load that returns them.
ascii:  20 text channels of N values, block storage, ',' separated (about 280 MB).
        Peer: pandas.read_csv of the data file. Goal: at most 0.3x pandas.

Each round runs ours (bench_diadem load, which times fnLoadModel alone) and then the
peers, on files already in the page cache; the per-round ratios are printed as
min / median / max. Inputs are generated in a temporary folder and removed afterwards.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import fresh_first  # noqa: E402


def ours(program, header, arrays=0):
    """Seconds, count and checksum of one load; with arrays, also the seconds of the bare
    loop in the same process writing that many fresh arrays of a curve's length."""
    command = [program, "load", header] + ([str(arrays)] if arrays else [])
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    fields = dict(item.split("=", 1) for item in out.split())
    result = float(fields["seconds"]), int(fields["count"]), float(fields["checksum"])
    return result + ((float(fields["fresh_seconds"]),) if arrays else ())


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def numpy_views(folder):
    real = np.fromfile(os.path.join(folder, "block.r64"), dtype="<f8").reshape(-1, 100)
    counts = np.fromfile(os.path.join(folder, "block.i16"), dtype="<i2").reshape(-1, 100)
    return [real[:, c] for c in range(100)] + [counts[:, c] for c in range(100)]


def numpy_copies(folder):
    """What the curves hold: a float64 array per channel and their time axis."""
    columns = [np.ascontiguousarray(v, dtype=np.float64) for v in numpy_views(folder)]
    return columns, np.arange(len(columns[0]), dtype=np.float64) * 0.0001


def checksum(columns):
    return sum(float(np.sum(c, dtype=np.float64)) for c in columns)


def report(name, ratios, goal):
    print("  %-34s min %.3f  median %.3f  max %.3f  (goal <= %s)" %
          (name, min(ratios), statistics.median(ratios), max(ratios), goal))


def check(name, count, total, peer_count, peer_total):
    if count != peer_count or abs(total - peer_total) > 1e-6 * max(1.0, abs(peer_total)):
        sys.exit("%s: ours %d values sum %r, peer %d values sum %r" %
                 (name, count, total, peer_count, peer_total))


def run_binary(program, folder, rows, rounds):
    subprocess.run([program, "binary", folder, str(rows)], check=True)
    header = os.path.join(folder, "binary.dat")
    megabytes = rows * (100 * 8 + 100 * 2) / 1e6
    views, copies, fresh, times = [], [], [], []
    numpy_views(folder)  # into the page cache
    for _ in range(rounds):
        # 200 curve arrays and the time axis they share.
        t_ours, count, total, t_fresh = ours(program, header, 201)
        t_views, columns = timed(lambda: numpy_views(folder))
        del columns
        t_copies, (columns, axis) = timed(lambda: numpy_copies(folder))
        check("binary", count, total, sum(len(c) for c in columns), checksum(columns))
        del columns, axis
        views.append(t_ours / t_views)
        copies.append(t_ours / t_copies)
        fresh.append(t_fresh / t_views)
        times.append((t_ours, t_views, t_copies, t_fresh))
    print("binary: 200 channels x %d values, %.0f MB, %d rounds" % (rows, megabytes, rounds))
    t = [statistics.median(x) for x in zip(*times)]
    print("  median seconds: ours %.3f (%.0f MB/s), numpy views %.3f, numpy copies %.3f, "
          "bare loop writing 201 fresh arrays %.3f" % (t[0], megabytes / t[0], t[1], t[2], t[3]))
    report("ours / (fromfile + strided views)", views, "1.2")
    report("ours / (fromfile + float64 copies)", copies, "1.2")
    report("bare fresh arrays / views", fresh, "-")


def run_ascii(program, folder, rows, rounds):
    subprocess.run([program, "ascii", folder, str(rows)], check=True)
    header = os.path.join(folder, "ascii.dat")
    data = os.path.join(folder, "values.txt")
    megabytes = os.path.getsize(data) / 1e6
    ratios, times = [], []
    pd.read_csv(data, header=None)  # into the page cache
    for _ in range(rounds):
        t_ours, count, total = ours(program, header)
        t_pandas, frame = timed(lambda: pd.read_csv(data, header=None))
        check("ascii", count, total, frame.size, float(frame.to_numpy().sum()))
        del frame
        ratios.append(t_ours / t_pandas)
        times.append((t_ours, t_pandas))
    print("ascii: 20 channels x %d values, %.0f MB, %d rounds" % (rows, megabytes, rounds))
    t = [statistics.median(x) for x in zip(*times)]
    print("  median seconds: ours %.3f (%.0f MB/s), pandas.read_csv %.3f" %
          (t[0], megabytes / t[0], t[1]))
    report("ours / pandas.read_csv", ratios, "0.3")


def main():
    sys.argv[:] = fresh_first(sys.argv, ['diadem'])
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=["binary", "ascii"])
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "bench_diadem")
    if not os.path.exists(program):
        sys.exit("missing %s (build the target bench_diadem)" % program)
    with tempfile.TemporaryDirectory(prefix="diadem_bench_") as folder:
        if args.only in (None, "binary"):
            run_binary(program, folder, args.rows, args.rounds)
            for name in ("block.r64", "block.i16"):
                os.remove(os.path.join(folder, name))
        if args.only in (None, "ascii"):
            run_ascii(program, folder, args.rows, args.rounds)


if __name__ == "__main__":
    main()
