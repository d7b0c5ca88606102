#!/usr/bin/python3
"""Channel-file benchmark: one channel of 1,000,000 samples, loaded through the library,
parsed by numpy.loadtxt and by the bare from_chars loop, round by round in one run.

Usage: bench/run_iso.py [BUILD_DIR] [--samples N] [--rounds R] [--repeats K]
A round runs bench_iso_channel (the library and the bare loop, alternately which goes
first, best of K each) and numpy.loadtxt (best of K); which of the two goes first turns
with the round. Prints the min, median and max of the per-round ratios. Nothing is
pinned. The input is generated in a temporary folder and removed afterwards.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import argparse
import os
import sys
import tempfile

from bench_util import best, interleaved, key_values, print_ratio, print_times, ratios, fresh_first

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
    sys.argv[:] = fresh_first(sys.argv, ['iso'])
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(here, "..", "build"))
    parser.add_argument("--samples", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "bench_iso_channel")
    if not os.path.exists(program):
        sys.exit("missing %s (build the target bench_iso_channel)" % program)

    with tempfile.TemporaryDirectory(prefix="iso_bench_") as folder:
        main_path, channel, header_lines = write_files(folder, args.samples)
        last = {}

        def ours(r):
            last["ours"] = key_values([program, main_path, channel, str(args.repeats), str(r)])
            return {"library fnLoadModel": float(last["ours"]["loader_seconds"]),
                    "bare from_chars loop": float(last["ours"]["bare_seconds"])}

        def numpy_(_):
            values, seconds = best(args.repeats, lambda: np.loadtxt(
                channel, skiprows=header_lines, dtype=np.float32))
            last["numpy"] = values
            return {"numpy.loadtxt": seconds}

        times = interleaved(args.rounds, [ours, numpy_])
        res, values = last["ours"], last["numpy"]

    size_mb = int(res["bytes"]) / 1e6
    if int(res["samples"]) != len(values) or int(res["bare_numbers"]) < len(values):
        sys.exit("sample counts differ: %s vs %d" % (res["samples"], len(values)))
    if abs(float(res["checksum"]) - float(values.astype(np.float64).sum())) > 1e-6 * len(values):
        sys.exit("checksums differ")

    print("channel file: %d samples, %.1f MB, %d rounds of best of %d" %
          (len(values), size_mb, args.rounds, args.repeats))
    print_times(size_mb, times)
    print_ratio("time vs numpy.loadtxt", ratios(times, "library fnLoadModel", "numpy.loadtxt"),
                "<= 0.2")
    print_ratio("speed vs bare loop", ratios(times, "bare from_chars loop", "library fnLoadModel"),
                ">= 0.7")


if __name__ == "__main__":
    main()
