#!/usr/bin/python3
"""Two builds of this library against each other on the curve benchmarks.

Usage: /usr/bin/python3 bench/compare_builds.py BEFORE AFTER [--rounds N] [--repeats R]
           [--before-lib DIR] [--after-lib DIR]

BEFORE and AFTER are build folders (or folders holding the bench_* programs); the
--*-lib options put a folder first on LD_LIBRARY_PATH for that side, for programs that
load libpostdata.so from elsewhere. The inputs are generated once (generic ASCII time
history, CSV, one ISO channel) in a temporary folder; then, round by round, both builds
time each input (best of R loads), alternately which one goes first. Prints, per input, the
min, median and max of the per-round time ratios after/before (below 1: after faster)
and checks that both builds read the same numbers.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3, help="best of this many loads a round")
    parser.add_argument("--before-lib")
    parser.add_argument("--after-lib")
    args = parser.parse_args()
    sides = [(args.before, args.before_lib), (args.after, args.after_lib)]

    with tempfile.TemporaryDirectory(prefix="bench_compare_") as folder:
        th_path = os.path.join(folder, "run.lac")
        csv_path = os.path.join(folder, "run.csv")
        subprocess.run([program(args.after, "bench_th_ascii"), "generate", th_path, "100", "6",
                        "20000"], check=True)
        subprocess.run([program(args.after, "bench_csv"), "generate", csv_path, "1000000", "10"],
                       check=True)
        iso_main, iso_channel, _ = write_files(folder, 1000000)
        cases = [
            ("generic ASCII", "bench_th_ascii", [th_path, str(args.repeats)], "ours_seconds", "ours_checksum"),
            ("CSV", "bench_csv", [csv_path, str(args.repeats)], "ours_seconds", "ours_checksum"),
            ("ISO channel", "bench_iso_channel", [iso_main, iso_channel, str(args.repeats)], "loader_seconds",
             "checksum"),
        ]
        for title, name, rest, time_key, sum_key in cases:
            ratios = []
            sums = set()
            for r in range(args.rounds):
                times = [0.0, 0.0]
                order = (0, 1) if r % 2 == 0 else (1, 0)
                for side in order:
                    folder_, lib = sides[side]
                    cmd = [program(folder_, name)]
                    if name != "bench_iso_channel":
                        cmd.append("time")
                    res = run(cmd + rest, lib)
                    times[side] = float(res[time_key])
                    sums.add(res.get(sum_key))
                ratios.append(times[1] / times[0])
            same = "same numbers" if len(sums) == 1 else "NUMBERS DIFFER: %s" % sorted(sums)
            print("%-14s after/before time: median %.3f (min %.3f, max %.3f), %d rounds, %s" %
                  (title, statistics.median(ratios), min(ratios), max(ratios), args.rounds, same))
    return 0


if __name__ == "__main__":
    sys.exit(main())
