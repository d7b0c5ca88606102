#!/usr/bin/python3
"""HDF5 loading: CFLHdf5Loader against h5py reading the same datasets, in one process.

Usage: PYTHONPATH=<build>/python /usr/bin/python3 bench/run_hdf5.py <build>/bench/bench_hdf5
           [nodes] [frames] [rounds] [curves] [samples]

1. Animation: a generated file with one FE model of `nodes` nodes (default 1,000,000)
   in 10 SHELL4 parts, 3 node contours ("nodal velocities") and `frames` frames
   (default 50). Ours: fnLoadModel, fnUpdateOffset and every fnLoadNextFrame. Peer: h5py
   reading every dataset the loader reads (node and element identifiers, topology, and
   per frame the coordinates and the contours) whole, transposing the per-node ones to
   one row per node with numpy, and keeping them all as the result keeps its frames.
   Goal: ours/h5py <= 1.0. Then bench_hdf5 loads the file alone and reports its peak
   memory against the frames and contours the result stores (goal <= 1.1).
2. Time history: a generated file of `curves` curves (default 2,000: 500 signals of 4
   components) of `samples` samples (default 10,000). Ours: fnLoadModel. Peer: h5py
   reading every dataset (abscissa, component names, every Y_VALUES). Goal <= 1.2.

The two sides alternate round by round (the side that starts alternates too); the
ratios of the rounds are printed as min / median / max.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import gc
import os
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import hdf5_writer as w  # noqa: E402

from pypostdata import _pypostdata as m  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import fresh_first  # noqa: E402

PARTS = 10


def write_animation(path, nodes, frames):
    per_part = nodes // PARTS
    with h5py.File(path, "w") as f:
        model = w.model(f)
        w.set_ints(model, NR_SYSTEM=1)
        s = w.group(model, "SYSTEM_1", "S", NR_FE_MODEL=1)
        fe = w.group(s, "FE_MODEL_1", "Model", NR_NODE=nodes, NR_PART=PARTS, CONTOUR_INFO=1)
        fe.create_dataset("NODE_ID", data=np.arange(1, nodes + 1, dtype=np.int32)[None, :])
        fe.create_dataset("CONTOUR_INFO", data=w.names(["nodal velocities"]))
        for p in range(PARTS):
            g = w.group(fe, "PART_%d" % (p + 1), "Part %d" % p, NR_ELEM=per_part)
            w.set_texts(g, ELMTYP="SHELL4")
            g.create_dataset("ELEMENT_ID", data=np.arange(per_part, dtype=np.int32)[None, :] + p * per_part)
            first = p * per_part + 1
            corners = np.arange(first, first + per_part, dtype=np.int32)
            g.create_dataset("TOPOLOGY", data=np.vstack([corners, corners, corners, corners]))
        coordinates = np.random.default_rng(1).random((3, nodes), dtype=np.float32)
        for n in range(1, frames + 1):
            t = f.create_group("TIME_%d" % n)
            t.attrs["TIME"] = np.float32(0.001 * n)
            tf = t.create_group("SYSTEM_1").create_group("FE_MODEL_1")
            tf.create_dataset("COORDINATES", data=coordinates + n)
            tf.create_dataset("nodal velocities", data=coordinates - n)


def ours_animation(path):
    loader = m.new_CFLHdf5Loader()
    result = m.CFLHdf5Loader_fnLoadModel(loader, path)
    anim = m.CDGenericData_asAnimationData(result)
    m.CDAnimationData_fnUpdateOffset(anim)
    frames = 0
    while m.CFLHdf5Loader_fnLoadNextFrame(loader) > 0:
        frames += 1
    m.delete_CFLHdf5Loader(loader)
    return result, frames


def h5py_animation(path):
    kept = []
    with h5py.File(path, "r") as f:
        fe = f["MODEL_0/SYSTEM_1/FE_MODEL_1"]
        kept.append(fe["NODE_ID"][()])
        for p in range(PARTS):
            part = fe["PART_%d" % (p + 1)]
            kept.append(part["ELEMENT_ID"][()])
            kept.append(np.ascontiguousarray(part["TOPOLOGY"][()].T))
        n = 1
        while "TIME_%d" % n in f:
            tf = f["TIME_%d/SYSTEM_1/FE_MODEL_1" % n]
            kept.append(np.ascontiguousarray(tf["COORDINATES"][()].T))
            kept.append(tf["nodal velocities"][()])
            n += 1
    return kept, n - 1


def write_time_history(path, curves, samples):
    components = 4
    signals = curves // components
    with h5py.File(path, "w") as f:
        model = w.model(f, w.TIME_HISTORY)
        g = model.create_group("Linear accelerations")
        g.attrs["NR_COMP"] = np.int32(components)
        w.set_texts(g, X_TYPE="TIME")
        g.create_dataset("X_VALUES", data=np.arange(samples, dtype=np.float32) * 1e-4)
        g.create_dataset("COMP", data=w.names(["X [g]", "Y [g]", "Z [g]", "R [g]"], 256))
        values = np.random.default_rng(2).random((components, samples), dtype=np.float32)
        for i in range(signals):
            s = g.create_group("SIGNAL_%d" % i)
            w.set_texts(s, ID="Body %d" % i)
            s.create_dataset("Y_VALUES", data=values + i)


def ours_time_history(path):
    loader = m.new_CFLHdf5Loader()
    result = m.CFLHdf5Loader_fnLoadModel(loader, path)
    m.delete_CFLHdf5Loader(loader)
    return result


def h5py_time_history(path):
    kept = []
    with h5py.File(path, "r") as f:
        for kind in f["MODEL_0"].values():
            kept.append(kind["X_VALUES"][()])
            kept.append(kind["COMP"][()])
            for name, signal in kind.items():
                if name.startswith("SIGNAL_"):
                    kept.append(signal["Y_VALUES"][()])
    return kept


def interleave(rounds, ours, peer, release):
    ratios, t_ours, t_peer = [], [], []
    for r in range(rounds):
        times = {}
        for side in ((ours, peer) if r % 2 == 0 else (peer, ours)):
            gc.collect()
            start = time.perf_counter()
            kept = side()
            times[side] = time.perf_counter() - start
            release(side, kept)
        t_ours.append(times[ours])
        t_peer.append(times[peer])
        ratios.append(times[ours] / times[peer])
    return t_ours, t_peer, ratios


def report(title, t_ours, t_peer, ratios, goal):
    print(title)
    print("  postdata  median %.3f s (min %.3f, max %.3f)" % (statistics.median(t_ours), min(t_ours), max(t_ours)))
    print("  h5py      median %.3f s (min %.3f, max %.3f)" % (statistics.median(t_peer), min(t_peer), max(t_peer)))
    print("  ours/h5py ratio: median %.3f, min %.3f, max %.3f  (goal <= %.1f)" %
          (statistics.median(ratios), min(ratios), max(ratios), goal))


def main():
    sys.argv[:] = fresh_first(sys.argv, ['hdf5'])
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    nodes = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    frames = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    curves = int(sys.argv[5]) if len(sys.argv) > 5 else 2000
    samples = int(sys.argv[6]) if len(sys.argv) > 6 else 10000

    with tempfile.TemporaryDirectory(prefix="bench_hdf5_") as folder:
        anim = os.path.join(folder, "anim.h5")
        write_animation(anim, nodes, frames)
        size_mb = os.path.getsize(anim) / 1e6

        def ours():
            result, count = ours_animation(anim)
            assert count == frames, count
            return result

        def peer():
            kept, count = h5py_animation(anim)
            assert count == frames, count
            return kept

        def release(side, kept):
            if side is ours:
                m.delete_CDGenericData(kept)

        t_ours, t_peer, ratios = interleave(rounds, ours, peer, release)
        report("animation: %d nodes, %d parts, 3 node contours, %d frames, %.0f MB" %
               (nodes, PARTS, frames, size_mb), t_ours, t_peer, ratios, 1.0)
        out = subprocess.run([program, "peak", anim], check=True, capture_output=True, text=True).stdout
        print("  " + out.strip())
        os.remove(anim)

        th = os.path.join(folder, "th.h5")
        write_time_history(th, curves, samples)

        def release_th(side, kept):
            if side is ours_th:
                m.delete_CDGenericData(kept)

        def ours_th():
            return ours_time_history(th)

        def peer_th():
            return h5py_time_history(th)

        t_ours, t_peer, ratios = interleave(rounds, ours_th, peer_th, release_th)
        report("time history: %d curves x %d samples, %.0f MB" % (curves, samples, os.path.getsize(th) / 1e6),
               t_ours, t_peer, ratios, 1.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
