#!/usr/bin/python3
"""numpy views of loaded results against the element loops of the flat module and,
for HDF5 animations, against h5py reading the same datasets.

    PYTHONPATH=build/python /usr/bin/python3 bench/run_views.py [--rounds 5]

Three comparisons, each interleaved round by round in one run, printing min, median
and max of the per-round ratios:
1. a curve of 1,000,000 samples: the x and y views after the load (goal: at most
   1 ms) against filling numpy arrays through the doubleArray loop;
2. every node coordinate of every frame of a generated kn3 animation: the (N, 3)
   views against the floatArray loop;
3. every node coordinate of every frame of a 1,000,000-node, 50-frame HDF5 animation
   (written with tests/fixtures/hdf5_writer.py in the program's layout), both from the
   file on, like with like: the views of a streaming open (frames="stream", one frame
   in memory at a time, its memory reused for the next) against h5py's plain read loop
   of the same COORDINATES datasets (goal: at most 1.1x h5py end to end), and the
   views of frames="all" (every frame kept in memory of its own) against h5py keeping
   every frame it read until the end;
4. the same through the floatArray loop against the views, on a 2-frame file (the
   loop makes one call per value).

--only hdf5 runs 3. and 4.; --nodes and --frames change the size of 3.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import argparse
import gc
import os
import statistics
import sys
import tempfile
import time

import numpy as np

import pypostdata
from pypostdata import _pypostdata as m

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import hdf5_writer as w  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import fresh_first  # noqa: E402


def ratios_line(title, ratios):
    print("%-44s median %8.2f   min %8.2f   max %8.2f" % (title, statistics.median(ratios), min(ratios),
                                                          max(ratios)))


def timed(work):
    start = time.perf_counter()
    result = work()
    return result, time.perf_counter() - start


def interleaved_sums(rounds, first, second):
    """Runs first and second alternately; both answer a checksum that must agree.
    Answers the per-round ratios time(first) / time(second)."""
    ratios = []
    for _ in range(rounds):
        a, t_first = timed(first)
        b, t_second = timed(second)
        assert abs(a - b) <= 1e-6 * max(1.0, abs(a)), (a, b)
        ratios.append(t_first / t_second)
    return ratios


# ---------------------------------------------------------------- 1. curve

def bench_curve(folder, rounds):
    n = 1_000_000
    path = os.path.join(folder, "long.csv")
    t = np.arange(n) * 1e-5
    y = np.sin(t * 50.0)
    with open(path, "w") as f:
        f.write("time,value\n")
        np.savetxt(f, np.column_stack([t, y]), delimiter=",", fmt="%.9g")
    curves = pypostdata.open(path)
    curve = max(curves.curves, key=len)
    assert len(curve) == n, len(curve)
    raw = curve._proxy

    def views():
        return curve.x, curve.y

    def loop():
        xs = m.doubleArray_frompointer(raw.fnGetXData())
        ys = m.doubleArray_frompointer(raw.fnGetYData())
        get = m.doubleArray___getitem__
        return (np.fromiter((get(xs, i) for i in range(n)), dtype=np.float64, count=n),
                np.fromiter((get(ys, i) for i in range(n)), dtype=np.float64, count=n))

    ratios, view_ms = [], []
    for _ in range(rounds):
        (vx, vy), t_view = timed(views)
        (lx, ly), t_loop = timed(loop)
        assert np.array_equal(vx, lx) and np.array_equal(vy, ly)
        ratios.append(t_loop / t_view)
        view_ms.append(t_view * 1e3)
    print("curve of %d samples, x and y to numpy after the load:" % n)
    print("  views: median %.4f ms (min %.4f, max %.4f; goal <= 1 ms)" % (
        statistics.median(view_ms), min(view_ms), max(view_ms)))
    ratios_line("  doubleArray loop time / view time", ratios)


# ---------------------------------------------------------------- 2. kn3

def write_kn3(path, nodes, frames):
    with open(path, "w") as f:
        f.write("KIN3,R5.2 bench\nrun\nmodel\n 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 0\n")
        f.write(" %d 1 1\n 1\nMEM3\n 1 1\n 1\n 7 1 2 3\n" % nodes)
        f.write("".join(" %d\n" % (100 + i) for i in range(nodes)))
        base = np.column_stack([np.arange(nodes) % 1000, np.arange(nodes) // 1000, np.zeros(nodes)])
        for k in range(frames):
            f.write(" %.1f\n 1 2 3 4 5 6 7\n" % (5.0 * (k + 1)))
            np.savetxt(f, base + [0, 0, k], fmt=" %.3f")


def bench_kn3(folder, rounds, nodes=100_000, frames=10):
    path = os.path.join(folder, "big.kn3")
    write_kn3(path, nodes, frames)
    anim = pypostdata.open(path, frames="all")
    model = anim.fe_models[0]
    assert model.node_count == nodes and anim.frames_loaded == frames
    raw = model._proxy
    get = m.floatArray___getitem__

    def views():
        return sum(float(model.nodes(f).sum(dtype=np.float64)) for f in range(frames))

    def loop():
        total = 0.0
        for f in range(frames):
            anim._anim().fnLoadFrame(f, -1)
            arr = m.floatArray_frompointer(raw.fnGetVertexPointer(0))
            total += float(np.fromiter((get(arr, i) for i in range(3 * nodes)), dtype=np.float32,
                                       count=3 * nodes).sum(dtype=np.float64))
        return total

    ratios = [1.0 / r for r in interleaved_sums(rounds, views, loop)]
    print("kn3 animation, %d nodes x %d frames, every node coordinate:" % (nodes, frames))
    ratios_line("  floatArray loop time / view time", ratios)


# ---------------------------------------------------------------- 3. HDF5

def write_hdf5(path, nodes, frames):
    """An animation in the program's layout, written with the project's own writer:
    one FE model of `nodes` nodes and per frame its COORDINATES (3 rows, one column
    per node) and nothing else, so both sides read the same datasets."""
    base = np.vstack([np.arange(nodes) % 1000, np.arange(nodes) // 1000, np.zeros(nodes)]).astype(np.float32)
    w.write_node_animation(path, nodes, frames, lambda k: base + np.float32(k), runid="bench")


def hdf5_sides(path, nodes, frames):
    """The three ways of reading every node coordinate of every frame, each from the
    file on: the package's views, h5py, and the flat module's floatArray loop."""
    import h5py

    def views():
        with pypostdata.open(path, frames="all") as anim:
            model = anim.fe_models[0]
            return sum(float(model.nodes(f).sum(dtype=np.float64)) for f in range(anim.frames_loaded))

    def streamed():
        # One walk forward: each frame's memory is reused for the next.
        with pypostdata.open(path, frames="stream") as anim:
            model = anim.fe_models[0]
            return sum(float(model.nodes().sum(dtype=np.float64)) for _ in anim)

    def peer():
        with h5py.File(path, "r") as f:
            return sum(float(f["TIME_%d/SYSTEM_1/FE_MODEL_1/COORDINATES" % (k + 1)][()].sum(dtype=np.float64))
                       for k in range(frames))

    def peer_kept():
        # What the result does: every frame kept in memory of its own until the end.
        with h5py.File(path, "r") as f:
            kept = [f["TIME_%d/SYSTEM_1/FE_MODEL_1/COORDINATES" % (k + 1)][()] for k in range(frames)]
        return sum(float(a.sum(dtype=np.float64)) for a in kept)

    def loop():
        get = m.floatArray___getitem__
        loader = m.new_CFLHdf5Loader()
        try:
            anim = m.CDGenericData_asAnimationData(m.CFLHdf5Loader_fnLoadModel(loader, path))
            m.CDAnimationData_fnUpdateOffset(anim)
            while m.CFLHdf5Loader_fnLoadNextFrame(loader) > 0:
                pass
            # SYSTEM_0 holds the model's own bodies; the generated system comes next.
            system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(anim, 1))
            model = m.CADGeneric_asFeModelColl(m.CADEntityCollection_fnGetEntityData(system, 0))
            total = 0.0
            for k in range(frames):
                m.CDAnimationData_fnLoadFrame(anim, k, -1)
                arr = m.floatArray_frompointer(m.CADFeModelColl_fnGetVertexPointer(model, 0))
                total += float(np.fromiter((get(arr, i) for i in range(3 * nodes)), dtype=np.float32,
                                           count=3 * nodes).sum(dtype=np.float64))
            m.delete_CDGenericData(anim)
        finally:
            m.delete_CFLHdf5Loader(loader)
        return total

    return views, streamed, peer, peer_kept, loop


def bench_hdf5(folder, rounds, nodes=1_000_000, frames=50):
    path = os.path.join(folder, "big.h5")
    write_hdf5(path, nodes, frames)
    with pypostdata.open(path, frames="all") as anim:
        assert anim.fe_models[0].node_count == nodes and anim.frames_loaded == frames
    views, streamed, peer, peer_kept, _ = hdf5_sides(path, nodes, frames)
    sides = {"stream": streamed, "h5py": peer, "all": views, "h5py kept": peer_kept}
    times = {name: [] for name in sides}
    for r in range(rounds):
        gc.collect()
        # The order turns each round, so no side always finds a warmer cache.
        names = list(sides)
        names = names[r % len(names):] + names[:r % len(names)]
        sums = {}
        for name in names:
            sums[name], seconds = timed(sides[name])
            times[name].append(seconds)
        assert max(sums.values()) - min(sums.values()) <= 1e-6 * max(1.0, abs(sums["stream"])), sums
    print("HDF5 animation, %d nodes x %d frames (%.0f MB), every node coordinate from the file on:" %
          (nodes, frames, os.path.getsize(path) / 1e6))
    print("  median: views streamed %.3f s, h5py %.3f s, views of all frames %.3f s, "
          "h5py keeping every frame %.3f s" % tuple(statistics.median(times[name]) for name in sides))
    ratios_line("  streamed views / h5py loop (goal <= 1.1)", [a / b for a, b in zip(times["stream"], times["h5py"])])
    ratios_line("  all-frames views / h5py keeping all", [a / b for a, b in zip(times["all"], times["h5py kept"])])
    os.remove(path)


def bench_hdf5_loop(folder, rounds, nodes=1_000_000, frames=2):
    # The loop makes one call per value (3,000,000 a frame): a file of few frames keeps
    # the run short; both sides read it from the file on.
    path = os.path.join(folder, "loop.h5")
    write_hdf5(path, nodes, frames)
    views, _, _, _, loop = hdf5_sides(path, nodes, frames)
    ratios = [1.0 / r for r in interleaved_sums(rounds, views, loop)]
    print("HDF5 animation, %d nodes x %d frames, every node coordinate from the file on:" % (nodes, frames))
    ratios_line("  floatArray loop time / view time", ratios)
    os.remove(path)


def main():
    sys.argv[:] = fresh_first(sys.argv, ['hdf5', 'iso'])
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--only", choices=("hdf5",))
    parser.add_argument("--nodes", type=int, default=1_000_000)
    parser.add_argument("--frames", type=int, default=50)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        if not args.only:
            bench_curve(folder, args.rounds)
            bench_kn3(folder, max(3, args.rounds // 2))
        bench_hdf5(folder, args.rounds, args.nodes, args.frames)
        bench_hdf5_loop(folder, max(3, args.rounds // 2), args.nodes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
