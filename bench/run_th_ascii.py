#!/usr/bin/python3
"""Generic ASCII time-history files: postdata against pandas.read_csv and the bare loop.

Usage: /usr/bin/python3 bench/run_th_ascii.py path/to/bench_th_ascii
           [signals] [components] [steps] [rounds] [repeats] [--threads T]

Generates a generic ASCII time-history file (default 100 signals x 6 components x
20,000 time steps, about 140 MB) in a temporary folder. Then, round by round (default 5),
bench_th_ascii times CFLThLoader::fnLoadModel on it and the bare from_chars loop over its
number table (alternately which goes first), and pandas.read_csv(sep=r"\\s+") reads the
same number table; which of the two goes first turns with the round. A round takes the
best of repeats runs of each (default 3; 1 times a first load in a fresh process, whose
arrays all come from fresh pages). Nothing is pinned.
Checks that all three see the same numbers and prints the min, median and max of the
per-round ratios ours/pandas (time) and ours/bare (speed).

--threads T instead times the file (by default 30,000 steps, about 213 MB) loaded on one
thread against the load split over T threads, round by round (the program alternates
which goes first), and prints the per-round speed-up.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import os
import subprocess
import sys
import tempfile

import pandas as pd

from bench_util import compare_threads, interleaved, key_values, print_ratio, print_times, ratios, same_numbers, best, fresh_first


def main():
    sys.argv[:] = fresh_first(sys.argv, ['ascii1', 'asciiT'])
    argv = list(sys.argv)
    threads = 0
    if "--threads" in argv:
        k = argv.index("--threads")
        threads = int(argv[k + 1])
        del argv[k:k + 2]
    if len(argv) < 2:
        print(__doc__)
        return 2
    program = argv[1]
    signals = int(argv[2]) if len(argv) > 2 else 100
    components = int(argv[3]) if len(argv) > 3 else 6
    steps = int(argv[4]) if len(argv) > 4 else (30000 if threads else 20000)
    rounds = int(argv[5]) if len(argv) > 5 else 5
    repeats = int(argv[6]) if len(argv) > 6 else 3
    if threads:
        with tempfile.TemporaryDirectory(prefix="bench_th_ascii_") as folder:
            path = os.path.join(folder, "run.lac")
            subprocess.run([program, "generate", path, str(signals), str(components),
                            str(steps)], check=True)
            return compare_threads(program, path, rounds, repeats, threads)

    with tempfile.TemporaryDirectory(prefix="bench_th_ascii_") as folder:
        path = os.path.join(folder, "run.lac")
        subprocess.run([program, "generate", path, str(signals), str(components), str(steps)],
                       check=True)
        skip = 3 + signals + components
        last = {}

        def ours(r):
            last["ours"] = key_values([program, "time", path, str(repeats), str(r)])
            return {"postdata (fnLoadModel)": float(last["ours"]["ours_seconds"]),
                    "bare from_chars loop": float(last["ours"]["bare_seconds"])}

        def pandas(_):
            frame, seconds = best(repeats, lambda: pd.read_csv(path, sep=r"\s+", header=None,
                                                               skiprows=skip))
            last["pandas"] = (frame.size, float(frame.to_numpy().sum()))
            return {"pandas.read_csv": seconds}

        times = interleaved(rounds, [ours, pandas])

    if not same_numbers(last["ours"], last["pandas"][0], last["pandas"][1], 1e-6):
        return 1
    megabytes = float(last["ours"]["megabytes"])
    print("input: %d signals x %d components x %d steps, %.1f MB, %d numbers, %d rounds of "
          "best of %d" % (signals, components, steps, megabytes, last["pandas"][0], rounds, repeats))
    print_times(megabytes, times)
    print_ratio("ours/pandas time", ratios(times, "postdata (fnLoadModel)", "pandas.read_csv"),
                "<= 0.2")
    print_ratio("ours/bare speed", ratios(times, "bare from_chars loop", "postdata (fnLoadModel)"),
                ">= 1.0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
