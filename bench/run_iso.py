#!/usr/bin/python3
"""Channel-file benchmark: one channel of 1,000,000 samples, loaded through the library,
parsed by numpy.loadtxt and by the bare from_chars loop, in one run.

Usage: bench/run_iso.py [BUILD_DIR] [--samples N] [--repeats R]
The input is generated in a temporary folder and removed afterwards.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def write_files(folder, samples):
    main = os.path.join(folder, "bench.chn")
    channel = os.path.join(folder, "bench.001")
    with open(main, "w") as f:
        f.write("Instrumentation standard    :bench\n")
        f.write("Number of channels          :1\n")
        f.write("Name of channel 001         :BENCH0000000ACXP\n")
    header = [
        "Test object number          :1",
        "Name of the channel         :Bench channel",
        "Channel code                :BENCH0000000ACXP",
        "Sampling interval           :0.0001",
        "Unit                        :g",
        "Time of first sample        :-0.1",
        "Number of samples           :%d" % samples,
        "Data status                 :ok",
    ]
    t = np.arange(samples, dtype=np.float64) * 1e-4
    values = 50.0 * np.sin(t * 37.0) * np.exp(-t) + 0.001 * np.cos(t * 5000.0)
    with open(channel, "w") as f:
        f.write("\n".join(header) + "\n")
        np.savetxt(f, values, fmt="%.6E")
    return main, channel, len(header)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--samples", type=int, default=1000000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "bench_iso_channel")
    if not os.path.exists(program):
        sys.exit("missing %s (build the target bench_iso_channel)" % program)

    with tempfile.TemporaryDirectory(prefix="iso_bench_") as folder:
        main_path, channel, header_lines = write_files(folder, args.samples)
        out = subprocess.run([program, main_path, channel, str(args.repeats)],
                             check=True, capture_output=True, text=True).stdout
        res = dict(line.split("=", 1) for line in out.split())

        best_numpy = math.inf
        for _ in range(args.repeats):
            t0 = time.perf_counter()
            values = np.loadtxt(channel, skiprows=header_lines, dtype=np.float32)
            best_numpy = min(best_numpy, time.perf_counter() - t0)

    size_mb = int(res["bytes"]) / 1e6
    loader = float(res["loader_seconds"])
    bare = float(res["bare_seconds"])
    if int(res["samples"]) != len(values) or int(res["bare_numbers"]) < len(values):
        sys.exit("sample counts differ: %s vs %d" % (res["samples"], len(values)))
    if abs(float(res["checksum"]) - float(values.astype(np.float64).sum())) > 1e-6 * len(values):
        sys.exit("checksums differ")

    print("channel file: %d samples, %.1f MB (best of %d)" % (len(values), size_mb, args.repeats))
    print("  library fnLoadModel  %8.4f s  %7.1f MB/s" % (loader, size_mb / loader))
    print("  numpy.loadtxt        %8.4f s  %7.1f MB/s" % (best_numpy, size_mb / best_numpy))
    print("  bare from_chars loop %8.4f s  %7.1f MB/s" % (bare, size_mb / bare))
    print("  time vs numpy.loadtxt:        %.3fx (goal <= 0.4x)" % (loader / best_numpy))
    print("  speed vs bare loop:           %.3fx (goal >= 0.7x)" % (bare / loader))


if __name__ == "__main__":
    main()
