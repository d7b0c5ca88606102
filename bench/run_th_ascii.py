#!/usr/bin/python3
"""Generic ASCII time-history files: postdata against pandas.read_csv and the bare loop.

Usage: /usr/bin/python3 bench/run_th_ascii.py path/to/bench_th_ascii
           [signals] [components] [steps] [repeats]

Generates a generic ASCII time-history file (default 100 signals x 6 components x
20,000 time steps, about 150 MB) in a temporary folder, lets bench_th_ascii time
CFLThLoader::fnLoadModel on it and the bare from_chars loop over its number table,
then times pandas.read_csv(sep=r"\\s+") of the same number table and checks that all
three see the same numbers. Prints the times, MB/s and the ratios ours/pandas (time;
goal at most 0.3) and ours/bare (speed; goal at least 0.7). Times are the best of the
repeats.
"""

import os
import subprocess
import sys
import tempfile

import pandas as pd

from bench_util import best, report_curve_load, same_numbers


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    signals = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    components = int(sys.argv[3]) if len(sys.argv) > 3 else 6
    steps = int(sys.argv[4]) if len(sys.argv) > 4 else 20000
    repeats = int(sys.argv[5]) if len(sys.argv) > 5 else 3

    with tempfile.TemporaryDirectory(prefix="bench_th_ascii_") as folder:
        path = os.path.join(folder, "run.lac")
        subprocess.run([program, "generate", path, str(signals), str(components), str(steps)],
                       check=True)
        out = subprocess.run([program, "time", path, str(repeats)], check=True,
                             capture_output=True, text=True).stdout
        ours = dict(item.split("=", 1) for item in out.split())

        skip = 3 + signals + components
        frame, t_pandas = best(repeats, lambda: pd.read_csv(path, sep=r"\s+", header=None,
                                                            skiprows=skip))
        pandas_count = frame.size
        pandas_sum = float(frame.to_numpy().sum())
        del frame

    megabytes = float(ours["megabytes"])
    t_ours = float(ours["ours_seconds"])
    t_bare = float(ours["bare_seconds"])
    if not same_numbers(ours, pandas_count, pandas_sum, 1e-6):
        return 1

    title = ("input: %d signals x %d components x %d steps, %.1f MB, %d numbers" %
             (signals, components, steps, megabytes, pandas_count))
    report_curve_load(title, megabytes, t_ours, t_pandas, t_bare)
    return 0


if __name__ == "__main__":
    sys.exit(main())
