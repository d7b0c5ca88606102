#!/usr/bin/python3
"""Two builds of this library against each other on the curve benchmarks.

Usage: /usr/bin/python3 bench/compare_builds.py BEFORE AFTER [--rounds N] [--repeats R]
           [--before-lib DIR] [--after-lib DIR] [--peers] [--fresh]

BEFORE and AFTER are build folders (or folders holding the bench_* programs); the
--*-lib options put a folder first on LD_LIBRARY_PATH for that side, for programs that
load libpostdata.so from elsewhere. The inputs are generated once (generic ASCII time
history, CSV with short and with 17-digit numbers, CSV of 200 and of 2,000 columns of the
same bytes, one ISO channel) in a temporary folder; then, round by round, both builds
time each input (best of R loads, the bare loop alternating with them), alternately which
one goes first; with --peers pandas.read_csv or numpy.loadtxt joins every round. Prints,
per input, the min, median and max of the per-round time ratios after/before (below 1:
after faster), each build's speed against the bare loop (and time against the peer), and
checks that both builds read the same numbers. Nothing is pinned. --fresh first runs the
same rounds with every program timing a single load, the first of its fresh process.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from bench_util import best
from run_iso import write_files


def program(folder, name):
    for candidate in (os.path.join(folder, "bench", name), os.path.join(folder, name)):
        if os.path.exists(candidate):
            return candidate
    sys.exit("missing %s in %s" % (name, folder))


def run(cmd, lib):
    env = dict(os.environ)
    if lib:
        env["LD_LIBRARY_PATH"] = lib + os.pathsep + env.get("LD_LIBRARY_PATH", "")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True, env=env).stdout
    return dict(item.split("=", 1) for item in out.split())


def spread(values):
    return "median %.3f (min %.3f, max %.3f)" % (statistics.median(values), min(values),
                                                 max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3, help="best of this many loads a round")
    parser.add_argument("--before-lib")
    parser.add_argument("--after-lib")
    parser.add_argument("--peers", action="store_true")
    parser.add_argument("--fresh", action="store_true",
                        help="first the same rounds with every load a first load in a fresh process")
    args = parser.parse_args()
    sides = [(args.before, args.before_lib), (args.after, args.after_lib)]

    with tempfile.TemporaryDirectory(prefix="bench_compare_") as folder:
        th_path = os.path.join(folder, "run.lac")
        csv_path = os.path.join(folder, "run.csv")
        long_path = os.path.join(folder, "long.csv")
        wide = {c: os.path.join(folder, "wide%d.csv" % c) for c in (200, 2000)}
        subprocess.run([program(args.after, "bench_th_ascii"), "generate", th_path, "100", "6",
                        "20000"], check=True)
        csv = program(args.after, "bench_csv")
        subprocess.run([csv, "generate", csv_path, "1000000", "10"], check=True)
        subprocess.run([csv, "generate", long_path, "500000", "10", "long"], check=True)
        for c, path in wide.items():
            subprocess.run([csv, "generate", path, str(8000000 // c), str(c)], check=True)
        iso_main, iso_channel, iso_header = write_files(folder, 1000000)

        def pandas_csv(path, **kw):
            import pandas as pd
            return lambda: best(args.repeats, lambda: pd.read_csv(path, header=None, **kw))[1]

        def numpy_iso():
            import numpy as np
            return best(args.repeats, lambda: np.loadtxt(iso_channel, skiprows=iso_header,
                                                         dtype=np.float32))[1]

        th_peer = pandas_csv(th_path, sep=r"\s+", skiprows=3 + 100 + 6)
        cases = [
            ("generic ASCII", "bench_th_ascii", ["time", th_path], "ours_seconds", "ours_checksum",
             th_peer, "pandas"),
            ("CSV", "bench_csv", ["time", csv_path], "ours_seconds", "ours_checksum",
             pandas_csv(csv_path), "pandas"),
            ("CSV 17 digits", "bench_csv", ["time", long_path], "ours_seconds", "ours_checksum",
             pandas_csv(long_path), "pandas"),
            ("CSV 200 cols", "bench_csv", ["time", wide[200]], "ours_seconds", "ours_checksum",
             None, None),
            ("CSV 2000 cols", "bench_csv", ["time", wide[2000]], "ours_seconds", "ours_checksum",
             None, None),
            ("ISO channel", "bench_iso_channel", [iso_main, iso_channel], "loader_seconds",
             "checksum", numpy_iso, "numpy"),
        ]
        modes = ([(1, "fresh: each program's first load in its own process (repeats 1)")]
                 if args.fresh else []) + [(args.repeats, "best of %d loads a round" % args.repeats)]
        for repeats, mode in modes:
            print(mode)
            per_byte = {}
            for title, name, rest, time_key, sum_key, peer, peer_name in cases:
                ratios = []
                speed = [[], []]
                vs_peer = [[], []]
                sums = set()
                for r in range(args.rounds):
                    times = [0.0, 0.0]
                    order = (0, 1) if r % 2 == 0 else (1, 0)
                    peer_seconds = None
                    if args.peers and peer and r % 2 == 1:
                        peer_seconds = peer()
                    for side in order:
                        folder_, lib = sides[side]
                        res = run([program(folder_, name)] + rest + [str(repeats), str(r)], lib)
                        times[side] = float(res[time_key])
                        speed[side].append(float(res["bare_seconds"]) / times[side])
                        sums.add(res.get(sum_key))
                    if args.peers and peer and peer_seconds is None:
                        peer_seconds = peer()
                    if peer_seconds:
                        for side in (0, 1):
                            vs_peer[side].append(times[side] / peer_seconds)
                    ratios.append(times[1] / times[0])
                    if title.startswith("CSV ") and "cols" in title:
                        per_byte.setdefault(title, [[], []])
                        for side in (0, 1):
                            per_byte[title][side].append(times[side] / os.path.getsize(rest[1]))
                same = "same numbers" if len(sums) == 1 else "NUMBERS DIFFER: %s" % sorted(sums)
                print("%-14s after/before time: %s, %d rounds, %s" %
                      (title, spread(ratios), args.rounds, same))
                for side, label in ((0, "before"), (1, "after")):
                    line = "    %-6s speed vs bare loop %s" % (label, spread(speed[side]))
                    if vs_peer[side]:
                        line += "; time vs %s %s" % (peer_name, spread(vs_peer[side]))
                    print(line)
            if len(per_byte) == 2:
                for side, label in ((0, "before"), (1, "after")):
                    wide_ratios = [a / b for a, b in zip(per_byte["CSV 2000 cols"][side],
                                                         per_byte["CSV 200 cols"][side])]
                    print("2,000/200 columns time per byte, %-6s %s" % (label, spread(wide_ratios)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
