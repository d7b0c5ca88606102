#!/usr/bin/python3
"""CSV loading: postdata's sniffed path against pandas.read_csv and the bare from_chars loop.

Usage: /usr/bin/python3 bench/run_csv.py path/to/bench_csv [rows] [columns] [repeats]

Generates a numeric CSV file (default 1,000,000 rows x 10 columns, about 118 MB) in a
temporary folder, lets bench_csv time CFLThLoader::fnLoadModel on it (a ".txt" file, so
the loader finds the dialect itself and reads it as a CSV file) and the bare from_chars
loop over the same bytes, then times pandas.read_csv on the same file and checks that
all three see the same numbers. Prints the times, MB/s and the ratios
ours/pandas (time; goal at most 0.3) and ours/bare (speed; goal at least 0.7). Times
are the best of the repeats.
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
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    repeats = int(sys.argv[4]) if len(sys.argv) > 4 else 3

    with tempfile.TemporaryDirectory(prefix="bench_csv_") as folder:
        path = os.path.join(folder, "values.txt")
        subprocess.run([program, "generate", path, str(rows), str(columns)], check=True)
        out = subprocess.run([program, "time", path, str(repeats)], check=True,
                             capture_output=True, text=True).stdout
        ours = dict(line.split("=", 1) for line in out.split())

        frame, t_pandas = best(repeats, lambda: pd.read_csv(path, header=None))
        pandas_count = frame.size
        pandas_sum = float(frame.to_numpy().sum())
        del frame

    megabytes = float(ours["megabytes"])
    t_ours = float(ours["ours_seconds"])
    t_bare = float(ours["bare_seconds"])
    if not same_numbers(ours, pandas_count, pandas_sum, 1e-6):
        return 1

    title = ("input: %d rows x %d columns, %.1f MB, %d numbers" %
             (rows, columns, megabytes, pandas_count))
    report_curve_load(title, megabytes, t_ours, t_pandas, t_bare)
    return 0


if __name__ == "__main__":
    sys.exit(main())
