#!/usr/bin/python3
"""CSV loading: postdata's sniffed path against pandas.read_csv and the bare from_chars loop.

Usage: /usr/bin/python3 bench/run_csv.py path/to/bench_csv [--rows N] [--columns C]
           [--format short|long] [--rounds R] [--repeats K] [--wide] [--threads T]

Generates a numeric CSV file (default 1,000,000 rows x 10 columns, about 118 MB; with
--format long every value has 17 significant digits and an exponent) in a temporary
folder. Then, round by round, bench_csv times CFLThLoader::fnLoadModel on it (a ".txt"
file, so the loader finds the dialect itself) and the bare from_chars loop over the same
bytes (alternately which goes first), and pandas.read_csv reads the same file; which of
the two goes first turns with the round. A round takes the best of K runs of each. Checks
that all three see the same numbers and prints the min, median and max of the per-round
ratios ours/pandas (time) and ours/bare (speed).

--wide instead times two files of about 100 MB each, 200 and 2,000 columns of the same
numbers per byte, round by round, and prints the per-round ratio of the time per byte.

--threads T instead times one file of at least 200 MB (by default 2,000,000 rows, about
238 MB) loaded on one thread against the load split over T threads, round by round (the
program alternates which goes first), and prints the per-round speed-up.
Nothing is pinned.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import argparse
import os
import subprocess
import sys
import tempfile

import pandas as pd

from bench_util import best, compare_threads, interleaved, key_values, print_ratio, print_times, ratios, same_numbers, fresh_first


def compare_peers(args, folder):
    path = os.path.join(folder, "values.txt")
    cmd = [args.program, "generate", path, str(args.rows), str(args.columns), args.format]
    subprocess.run(cmd, check=True)
    last = {}

    def ours(r):
        last["ours"] = key_values([args.program, "time", path, str(args.repeats), str(r)])
        return {"postdata (fnLoadModel)": float(last["ours"]["ours_seconds"]),
                "bare from_chars loop": float(last["ours"]["bare_seconds"])}

    def pandas(_):
        frame, seconds = best(args.repeats, lambda: pd.read_csv(path, header=None))
        last["pandas"] = (frame.size, float(frame.to_numpy().sum()))
        return {"pandas.read_csv": seconds}

    times = interleaved(args.rounds, [ours, pandas])
    if not same_numbers(last["ours"], last["pandas"][0], last["pandas"][1], 1e-6):
        return 1
    megabytes = float(last["ours"]["megabytes"])
    print("input: %d rows x %d columns (%s numbers), %.1f MB, %d rounds of best of %d" %
          (args.rows, args.columns, args.format, megabytes, args.rounds, args.repeats))
    print_times(megabytes, times)
    print_ratio("ours/pandas time", ratios(times, "postdata (fnLoadModel)", "pandas.read_csv"),
                "<= 0.3")
    print_ratio("ours/bare speed", ratios(times, "bare from_chars loop", "postdata (fnLoadModel)"),
                ">= 0.8" if args.format == "long" else ">= 0.7")
    return 0


def compare_widths(args, folder):
    files = {}
    for columns in (200, 2000):
        path = os.path.join(folder, "wide%d.txt" % columns)
        rows = 8000000 // columns
        subprocess.run([args.program, "generate", path, str(rows), str(columns), args.format],
                       check=True)
        files[columns] = path

    def width(columns):
        def work(r):
            res = key_values([args.program, "time", files[columns], str(args.repeats), str(r)])
            return {"%d columns" % columns: float(res["ours_seconds"]) / float(res["megabytes"])}
        return work

    times = interleaved(args.rounds, [width(200), width(2000)])
    print("inputs: 200 and 2,000 columns of 8,000,000 %s numbers, %.1f and %.1f MB, %d rounds "
          "of best of %d" % (args.format, os.path.getsize(files[200]) / 1e6,
                             os.path.getsize(files[2000]) / 1e6, args.rounds, args.repeats))
    for name, values in times.items():
        print("  %-36s %8.2f ms/MB (median)" % (name, 1000 * sorted(values)[len(values) // 2]))
    print_ratio("2,000/200 columns time per byte", ratios(times, "2000 columns", "200 columns"),
                "<= 1.3")
    return 0


def main():
    sys.argv[:] = fresh_first(sys.argv, ['csvT'])
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("program")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--columns", type=int, default=10)
    parser.add_argument("--format", choices=("short", "long"), default="short")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--wide", action="store_true")
    parser.add_argument("--threads", type=int, default=0)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench_csv_") as folder:
        if args.threads:
            path = os.path.join(folder, "values.txt")
            rows = args.rows if args.rows != parser.get_default("rows") else 2000000
            subprocess.run([args.program, "generate", path, str(rows), str(args.columns),
                            args.format], check=True)
            return compare_threads(args.program, path, args.rounds, args.repeats, args.threads)
        return compare_widths(args, folder) if args.wide else compare_peers(args, folder)


if __name__ == "__main__":
    sys.exit(main())
