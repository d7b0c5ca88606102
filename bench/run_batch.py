#!/usr/bin/python3
"""A design study on Dask against a plain loop in one process.

    PYTHONPATH=build/python /usr/bin/python3 bench/run_batch.py [--variants 400] [--nodes 50000]
        [--frames 30] [--curves 200] [--samples 1000] [--rounds 3] [--workers 1,2,4,8] [--folder DIR]

Writes the variants (each a folder with an HDF5 animation of one FE model of --nodes
nodes over --frames frames and an HDF5 time-history file of --curves curves) into a
temporary folder (or --folder, kept for the next run), then times round by round, each
measurement in a fresh process and the order turning with the round:

  loop       the study as a script loop in one process (pypostdata.batch.extract_file)
  loop-thread  the same loop on a thread of its own (as a worker runs it): the C library
             grows and trims the main thread's heap around every load's frames, a thread's
             heap less often, so the same loads run faster there
  dask N     pypostdata.batch.run on the local cluster of N worker processes of one thread
             (pypostdata.batch.local_cluster), started before the clock runs (its start-up
             is printed apart)
  noop       the same files with an extractor that does nothing, in a loop and on one
             worker: the difference per file is what Dask adds to each file

The study's extractors: peaks("*") on every curve, and of the animation every frame read
and the largest node displacement from the first frame. Prints the median of each (min
to max in brackets) and the speed-up of each worker count over the loop.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))


def write_variants(folder, variants, nodes, frames, curves, samples):
    import h5py
    import numpy as np

    import hdf5_writer as w

    rng = np.random.default_rng(7)
    base = rng.standard_normal((3, nodes)).astype(np.float32) * 100
    for v in range(variants):
        run = os.path.join(folder, "run%04d" % v)
        if os.path.exists(os.path.join(run, "done")):
            continue
        os.makedirs(run, exist_ok=True)
        scale = 1.0 + v / variants
        w.write_node_animation(os.path.join(run, "anim.h5"), nodes, frames,
                               lambda k: base + np.float32(scale * k * 0.5), runid="v%d" % v)
        with h5py.File(os.path.join(run, "th.h5"), "w") as f:
            m = w.model(f, kind=w.TIME_HISTORY)
            signals = ["signal %d" % s for s in range(curves // 4)]
            w.kind_group(m, "Body acc", signals, 4, samples, start=v)
        open(os.path.join(run, "done"), "w").close()


WORKER = r"""
import json, sys, time
import numpy as np
from pypostdata import batch, Animation

def frames_and_displacement(result):
    if not isinstance(result, Animation):
        return {}
    result.load_frames()
    model = result.fe_models[0]
    first = model.nodes(0)
    worst = 0.0
    for f in range(1, result.frames_loaded):
        worst = max(worst, float(np.abs(model.nodes(f) - first).max()))
    return {"frames": result.frames_loaded, "max displacement": worst}

def noop(result):
    return {}

if __name__ == "__main__":
    mode, files = sys.argv[1], sys.argv[2:]
    extract = [noop] if mode.startswith("noop") else [batch.peaks("*"), frames_and_displacement]
    out = {}
    if mode in ("loop", "noop-loop"):
        start = time.perf_counter()
        rows = [batch.extract_file(p, extract) for p in files]
        out["seconds"] = time.perf_counter() - start
    elif mode == "loop-thread":
        import threading
        done = {}
        def loop():
            start = time.perf_counter()
            done["rows"] = [batch.extract_file(p, extract) for p in files]
            done["seconds"] = time.perf_counter() - start
        t = threading.Thread(target=loop)
        t.start()
        t.join()
        rows, out["seconds"] = done["rows"], done["seconds"]
    else:
        n = int(mode.split()[-1])
        start = time.perf_counter()
        with batch.local_cluster(n) as client:
            out["startup"] = time.perf_counter() - start
            start = time.perf_counter()
            df = batch.run(files, extract, client=client, progress=False)
            out["seconds"] = time.perf_counter() - start
        rows = df.to_dict("records")
    failed = [r for r in rows if r.get("error")]
    assert not failed, failed[:3]
    print(json.dumps(out))
"""


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--variants", type=int, default=400)
    p.add_argument("--nodes", type=int, default=50_000)
    p.add_argument("--frames", type=int, default=30)
    p.add_argument("--curves", type=int, default=200)
    p.add_argument("--samples", type=int, default=1000)
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--workers", default="1,2,4,8")
    p.add_argument("--folder")
    args = p.parse_args()

    import json

    folder = args.folder or tempfile.mkdtemp(prefix="postdata_batch_bench_")
    try:
        start = time.perf_counter()
        write_variants(folder, args.variants, args.nodes, args.frames, args.curves, args.samples)
        files = sorted(os.path.join(folder, d, name) for d in os.listdir(folder)
                       if d.startswith("run") for name in ("anim.h5", "th.h5"))[: 2 * args.variants]
        size = sum(os.path.getsize(f) for f in files)
        print("%d variants, %d files, %.1f GB (written in %.0f s)" % (
            args.variants, len(files), size / 1e9, time.perf_counter() - start))
        for f in files:  # into the page cache, as for every round after the first
            with open(f, "rb") as fh:
                while fh.read(1 << 24):
                    pass
        script = os.path.join(folder, "worker_script.py")
        with open(script, "w") as fh:
            fh.write(WORKER)
        modes = ["loop", "loop-thread"] + ["dask %s" % n for n in args.workers.split(",")] + ["noop-loop", "noop-dask 1"]
        times = {m: [] for m in modes}
        startups = {m: [] for m in modes}
        for r in range(args.rounds):
            k = r % len(modes)
            for mode in modes[k:] + modes[:k]:
                out = subprocess.run([sys.executable, script, mode, *files], capture_output=True,
                                     text=True, check=False)
                if out.returncode:
                    sys.exit("%s failed:\n%s" % (mode, out.stderr[-3000:]))
                result = json.loads(out.stdout.strip().splitlines()[-1])
                times[mode].append(result["seconds"])
                if "startup" in result:
                    startups[mode].append(result["startup"])
                print("round %d %-12s %.2f s" % (r + 1, mode, result["seconds"]), flush=True)

        def med(values):
            return "%.2f s (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))

        loop = statistics.median(times["loop"])
        print("\nmedians of %d rounds, %d cores, load average %.1f" % (
            args.rounds, os.cpu_count(), os.getloadavg()[0]))
        for mode in modes:
            line = "%-12s %s" % (mode, med(times[mode]))
            if mode.startswith("dask"):
                line += "  speed-up over the loop %.2fx (over the loop on a thread %.2fx), cluster start-up %.2f s" % (
                    loop / statistics.median(times[mode]),
                    statistics.median(times["loop-thread"]) / statistics.median(times[mode]),
                    statistics.median(startups[mode]))
            print(line)
        overhead = [(d - l) / len(files) for d, l in zip(times["noop-dask 1"], times["noop-loop"])]
        print("overhead per file (no-op extractor, one worker against the loop): %.2f ms (%.2f-%.2f)" % (
            1e3 * statistics.median(overhead), 1e3 * min(overhead), 1e3 * max(overhead)))
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
