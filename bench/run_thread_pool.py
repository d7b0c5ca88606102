#!/usr/bin/python3
"""Eight large files loaded by a Python thread pool of 8 against one after another.

    PYTHONPATH=build/python POSTDATA_TEXT_THREADS=1 /usr/bin/python3 bench/run_thread_pool.py [--rounds 7]

Writes 8 CSV files of about 36 MB (300,000 rows of 8 channels) and 8 HDF5 animations of
one FE model (200,000 nodes, 20 frames, every frame read) into a temporary folder, then
times per round, the order turning with the round: the 8 loads one after another, and
the same 8 through a ThreadPoolExecutor(8); both must answer the same. Prints the median
time of each and of the per-round speed-up (min to max in brackets). POSTDATA_TEXT_THREADS=1
keeps each text load on its own thread, so the pool alone spreads the work.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import hdf5_writer as w  # noqa: E402
import pypostdata  # noqa: E402


def write_csv(path, rows=300_000, columns=8):
    block = np.random.default_rng(1).standard_normal((10_000, columns))
    lines = "".join(",".join("%.6e" % v for v in row) + "\n" for row in block)
    with open(path, "w") as f:
        f.write("Time [s]," + ",".join("ch%d [g]" % k for k in range(columns)) + "\n")
        for _ in range(rows // 10_000):
            f.write(lines)


def load(path):
    with pypostdata.open(path, frames="all") as r:
        if isinstance(r, pypostdata.Curves):
            return sum(float(c.y[-1]) for c in r.curves)
        return float(r.fe_models[0].nodes(r.frames_loaded - 1)[-1, 2])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--rounds", type=int, default=7)
    args = p.parse_args()
    folder = tempfile.mkdtemp(prefix="postdata_pool_bench_")
    try:
        csv = [os.path.join(folder, "big%d.csv" % k) for k in range(8)]
        write_csv(csv[0])
        for path in csv[1:]:
            shutil.copy(csv[0], path)
        nodes = 200_000
        h5 = [os.path.join(folder, "anim%d.h5" % k) for k in range(8)]
        base = np.random.default_rng(2).standard_normal((3, nodes)).astype(np.float32)
        for k, path in enumerate(h5):
            w.write_node_animation(path, nodes, 20, lambda f: base + np.float32(f + k))
        print("threads of POSTDATA_TEXT_THREADS: %s, %d cores, load average %.1f" % (
            os.environ.get("POSTDATA_TEXT_THREADS", "(default)"), os.cpu_count(), os.getloadavg()[0]))
        with ThreadPoolExecutor(8) as pool:
            for name, files in (("CSV, 8 x 36 MB", csv), ("HDF5 animation, 8 x 200,000 nodes x 20 frames", h5)):
                one, many = [], []
                for r in range(args.rounds):
                    def sequential():
                        start = time.perf_counter()
                        answer = [load(f) for f in files]
                        one.append(time.perf_counter() - start)
                        return answer

                    def pooled():
                        start = time.perf_counter()
                        answer = list(pool.map(load, files))
                        many.append(time.perf_counter() - start)
                        return answer

                    first, second = (sequential, pooled) if r % 2 == 0 else (pooled, sequential)
                    assert first() == second()
                ratios = [a / b for a, b in zip(one, many)]
                print("%s: one after another %.3f s, pool of 8 %.3f s, speed-up %.2fx (%.2f-%.2f)" % (
                    name, statistics.median(one), statistics.median(many), statistics.median(ratios),
                    min(ratios), max(ratios)))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
