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
3. every node coordinate of every frame of a generated 1,000,000-node, 50-frame HDF5
   animation through the views against h5py (goal: at most 1.1x h5py end to end);
   skipped with a message while the module has no CFLHdf5Loader.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

import numpy as np

import pypostdata
from pypostdata import _pypostdata as m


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
    import h5py

    with h5py.File(path, "w") as f:
        model = f.create_group("MODEL_0")
        for name, value in (("TYPE", "KALVOR_ANIMATION"), ("VERSION", "bench"), ("RUNID0", "run"),
                            ("RUNID1", ""), ("RUNID2", "")):
            model.attrs[name] = np.bytes_(value)
        model.attrs["NR_SYSTEM"] = np.int32(1)
        system = model.create_group("SYSTEM_1")
        system.attrs["ID"] = np.bytes_("system")
        system.attrs["NR_FE_MODEL"] = np.int32(1)
        fe = system.create_group("FE_MODEL_1")
        fe.attrs["ID"] = np.bytes_("model")
        fe.attrs["NR_NODE"] = np.int32(nodes)
        fe.create_dataset("NODE_ID", data=np.arange(1, nodes + 1, dtype=np.int32).reshape(1, nodes))
        base = np.vstack([np.arange(nodes) % 1000, np.arange(nodes) // 1000, np.zeros(nodes)]).astype(np.float32)
        for k in range(frames):
            t = f.create_group("TIME_%d" % (k + 1))
            t.attrs["TIME"] = np.float32(0.001 * k)
            t.create_group("SYSTEM_1").create_group("FE_MODEL_1").create_dataset(
                "COORDINATES", data=base + np.float32(k))


def bench_hdf5(folder, rounds, nodes=1_000_000, frames=50):
    if not hasattr(pypostdata, "CFLHdf5Loader"):
        print("HDF5 animation: skipped, this build of the module has no CFLHdf5Loader")
        return
    import h5py

    path = os.path.join(folder, "big.h5")
    write_hdf5(path, nodes, frames)

    def ours():
        with pypostdata.open(path, frames="all") as anim:
            model = anim.fe_models[0]
            return sum(float(model.nodes(f).sum(dtype=np.float64)) for f in range(anim.frames_loaded))

    def peer():
        with h5py.File(path, "r") as f:
            return sum(float(f["TIME_%d/SYSTEM_1/FE_MODEL_1/COORDINATES" % (k + 1)][()].sum(dtype=np.float64))
                       for k in range(frames))

    try:
        with pypostdata.open(path, frames="all") as anim:
            ok = anim.fe_models and anim.fe_models[0].node_count == nodes and anim.frames_loaded == frames
    except pypostdata.LoadError as error:
        ok, why = False, str(error)
    else:
        why = "the model read differs from the generated file"
    if not ok:
        print("HDF5 animation: skipped, %s" % why)
        return
    ratios = interleaved_sums(rounds, ours, peer)
    print("HDF5 animation, %d nodes x %d frames, every node coordinate end to end:" % (nodes, frames))
    ratios_line("  views time / h5py time (goal <= 1.1)", ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        bench_curve(folder, args.rounds)
        bench_kn3(folder, max(3, args.rounds // 2))
        bench_hdf5(folder, args.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
