#!/usr/bin/python3
"""HDF4 curve files: postdata's loader against pyhdf reading every data set.

Usage: /usr/bin/python3 bench/run_hdf4.py path/to/bench_hdf4 [curves] [samples] [rounds]

Writes an HDF4 file of float curves (default 200 curves x 100,000 samples, about 80 MB)
with pyhdf into a temporary folder. Each round times one load by bench_hdf4
(CFLThLoader::fnLoadModel: attributes, values widened to double, time axis, plot data)
and pyhdf opening the file and reading every data set into numpy, one after the other,
so both see the same machine state; then pyhdf again producing what a curve holds (each
data set as float64 and one time axis), the like-for-like peer, and a bare loop in
bench_hdf4 writing as many fresh arrays as the load hands out. Both run in long-lived processes (bench_hdf4 in its
serve mode), each freeing the previous round's result before the next. Prints both times per round and min, median and
max of the per-round ratios ours/pyhdf (goal: median at most 1.2), after checking that
both saw the same values. Each load of ours writes into the curve arrays the previous
round freed (kept for the next load); POSTDATA_KEEP_RELEASED_MB=0 in the environment
makes every load fault in fresh arrays instead.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from pyhdf.SD import SD, SDC

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import fresh_first  # noqa: E402

RATE = 10000.0


def write(path, curves, samples):
    sd = SD(path, SDC.WRITE | SDC.CREATE)
    rng = np.random.default_rng(7)
    for i in range(curves):
        sds = sd.create("curve_%03d" % i, SDC.FLOAT32, (samples,))
        sds[:] = rng.uniform(-2000.0, 2000.0, samples).astype(np.float32)
        for key, text in (("CHANNEL_NAME", "CH%03d" % i), ("SUB_LOCATION_NAME", "SLED"),
                          ("ENGINEERING_UNITS", "G"), ("FP_SAMPLE_RATE", "%g" % RATE)):
            sds.attr(key).set(SDC.CHAR8, text)
        sds.endaccess()
    sd.end()


def read_pyhdf(path):
    sd = SD(path, SDC.READ)
    arrays = []
    for i in range(len(sd.datasets())):
        sds = sd.select(i)
        arrays.append(sds.get())
        sds.endaccess()
    sd.end()
    return arrays


def read_pyhdf_curves(path):
    """What a curve holds: every data set widened to float64, plus their time axis."""
    sd = SD(path, SDC.READ)
    arrays = []
    for i in range(len(sd.datasets())):
        sds = sd.select(i)
        arrays.append(sds.get().astype(np.float64))
        sds.endaccess()
    sd.end()
    arrays.append(np.arange(len(arrays[0]), dtype=np.float64) / RATE)
    return arrays


def time_ours(server):
    server.stdin.write("time\n")
    server.stdin.flush()
    return dict(field.split("=", 1) for field in server.stdout.readline().split())


def main():
    sys.argv[:] = fresh_first(sys.argv, ['hdf4'])
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    curves = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 11

    with tempfile.TemporaryDirectory(prefix="bench_hdf4_") as folder:
        path = os.path.join(folder, "curves.hdf")
        write(path, curves, samples)
        megabytes = os.path.getsize(path) / 1e6

        arrays = read_pyhdf(path)  # warms the page cache for both
        expected = sum(float(a.astype(np.float64).sum()) for a in arrays)
        expected += float((np.arange(samples, dtype=np.float64) / RATE).sum())
        expected_count = curves * samples + samples
        del arrays

        ratios, like_ratios, fresh_ratios = [], [], []
        ours_times, peer_times, like_times, fresh_times = [], [], [], []
        # The bare loop writes the fresh arrays a load hands out: one per curve and the
        # time axis they share.
        server = subprocess.Popen([program, "serve", path, str(curves + 1), str(samples)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        time_ours(server)  # the first load of each side is not counted
        for r in range(rounds):
            ours = time_ours(server)
            start = time.perf_counter()
            arrays = read_pyhdf(path)
            t_peer = time.perf_counter() - start
            del arrays
            start = time.perf_counter()
            arrays = read_pyhdf_curves(path)
            t_like = time.perf_counter() - start
            del arrays
            t_ours = float(ours["ours_seconds"])
            t_fresh = float(ours["fresh_seconds"])
            if (int(ours["ours_count"]) != expected_count or
                    abs(float(ours["ours_checksum"]) - expected) > 1e-6 * max(1.0, abs(expected))):
                print("MISMATCH: ours %s, expected count %d sum %r" % (ours, expected_count,
                                                                       expected))
                return 1
            ratios.append(t_ours / t_peer)
            like_ratios.append(t_ours / t_like)
            fresh_ratios.append(t_fresh / t_peer)
            ours_times.append(t_ours)
            peer_times.append(t_peer)
            like_times.append(t_like)
            fresh_times.append(t_fresh)
            print("round %2d: postdata %.3f s  pyhdf %.3f s  pyhdf+float64 %.3f s  "
                  "bare fresh arrays %.3f s  ratio %.3f" %
                  (r + 1, t_ours, t_peer, t_like, t_fresh, ratios[-1]))
        server.stdin.close()
        server.wait()

    print("input: %d curves x %d samples, %.1f MB" % (curves, samples, megabytes))
    print("postdata median %.3f s (%.0f MB/s), pyhdf median %.3f s (%.0f MB/s)" %
          (statistics.median(ours_times), megabytes / statistics.median(ours_times),
           statistics.median(peer_times), megabytes / statistics.median(peer_times)))
    print("pyhdf+float64 median %.3f s, bare loop writing the fresh arrays median %.3f s" %
          (statistics.median(like_times), statistics.median(fresh_times)))
    for name, values, goal in (("ours/pyhdf", ratios, "  (goal: median <= 1.2)"),
                               ("ours/(pyhdf+float64+time axis)", like_ratios, ""),
                               ("bare fresh arrays/pyhdf", fresh_ratios, "")):
        print("%s time ratio: min %.3f  median %.3f  max %.3f%s" %
              (name, min(values), statistics.median(values), max(values), goal))
    return 0


if __name__ == "__main__":
    sys.exit(main())
