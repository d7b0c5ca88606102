#!/usr/bin/python3
"""CFD frame reading: CFLHdf5Loader.fnLoadNextFrame against h5py reading the same datasets.

Usage: PYTHONPATH=<build>/python /usr/bin/python3 bench/run_cfd_frames.py [slots] [frames] [rounds]

A generated "KALVOR_CFD_AMR" file: a box of slots^3 level-0 blocks (default 10, CLEVEL 3,
512 cells each, about 1,000,000 cells), one in 8 slots split into level-1 blocks, the
blocks spread over 4 solver processes, two cell contours, `frames` frames (default 3).
Ours: fnLoadModel, fnUpdateOffset and every fnLoadNextFrame (the mesh is not generated).
Peer: h5py reading, per frame, every dataset the loader reads (ROOT_CELL, and per process
BLOCK_DATA, BLOCK_POSITION, FBLOCK, CELL_BLOCK and the contours) into numpy arrays.
Goal: ours/h5py <= 1.2. The two sides alternate round by round (the side that starts
alternates too); the per-round ratios are printed as min / median / max.

--fresh (first) prints run_fresh.py's figures for this work: every load in a fresh
process per side, round by round (--fresh-rounds N, default 7), the warm second load
beside it; the figures below are those of loads in one long-lived process.
"""

import gc
import os
import statistics
import sys
import tempfile
import time

import h5py
import numpy as np

from pypostdata import _pypostdata as m

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import make_cfd_samples as samples  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_util import fresh_first  # noqa: E402

CLEVEL = 3
PROCS = 4
CONTOURS = ["temperature", "pressure"]


def blocks(slots):
    out = []
    for z in range(slots):
        for y in range(slots):
            for x in range(slots):
                if (x + 2 * y + 3 * z) % 8 == 0:
                    out += [(1, 2 * x + (c & 1), 2 * y + ((c >> 1) & 1), 2 * z + (c >> 2)) for c in range(8)]
                else:
                    out.append((0, x, y, z))
    return out


def write(path, slots, frames):
    cells_per_block = (1 << CLEVEL) ** 3
    all_blocks = blocks(slots)
    with h5py.File(path, "w") as f:
        samples.cfd_model(f, CLEVEL, CONTOURS)
        rng = np.random.default_rng(3)
        parts = np.array_split(np.arange(len(all_blocks)), PROCS)
        for n in range(1, frames + 1):
            g = f.create_group("TIME_%d/SYSTEM_1/FE_MODEL_1/CFD_AMR_1" % n)
            f["TIME_%d" % n].attrs.create("TIME", np.float32(n))
            g.create_dataset("ROOT_CELL", data=np.zeros((8, 3), dtype=np.float32))
            for p, members in enumerate(parts, start=1):
                proc = g.create_group("PROC_%d" % p)
                proc.attrs.create("NR_ACTIVE_BLOCKS", len(members), dtype=np.int32)
                levels = np.array([all_blocks[i][0] for i in members], dtype=np.int32)
                proc.create_dataset("BLOCK_DATA", data=np.vstack([members + 1, levels]).astype(np.int32))
                proc.create_dataset("BLOCK_POSITION", data=rng.random((3, len(members)), dtype=np.float32))
                proc.create_dataset("FBLOCK", data=np.ones((5, 3 * len(members)), dtype=np.int32))
                count = len(members) * cells_per_block
                cell = np.tile(np.arange(1, cells_per_block + 1, dtype=np.int32), len(members))
                block = np.repeat(members + 1, cells_per_block).astype(np.int32)
                proc.create_dataset("CELL_BLOCK", data=np.vstack([cell, block]))
                for name in CONTOURS:
                    proc.create_dataset(name, data=rng.random((1, count), dtype=np.float32))
    return len(all_blocks) * cells_per_block


def ours(path):
    loader = m.new_CFLHdf5Loader()
    data = m.CFLFileLoader_fnLoadModel(loader, path)
    anim = m.CDGenericData_asAnimationData(data)
    m.CDAnimationData_fnUpdateOffset(anim)
    frames = 0
    while m.CFLFileLoader_fnLoadNextFrame(loader) > 0:
        frames += 1
    m.delete_CFLHdf5Loader(loader)
    m.delete_CDGenericData(data)
    return frames


def peer(path):
    kept = []
    with h5py.File(path, "r") as f:
        n = 1
        while "TIME_%d" % n in f:
            g = f["TIME_%d/SYSTEM_1/FE_MODEL_1/CFD_AMR_1" % n]
            kept.append(g["ROOT_CELL"][()])
            p = 1
            while "PROC_%d" % p in g:
                proc = g["PROC_%d" % p]
                for name in ["BLOCK_DATA", "BLOCK_POSITION", "FBLOCK", "CELL_BLOCK"] + CONTOURS:
                    kept.append(proc[name][()])
                p += 1
            n += 1
    return n - 1


def main():
    sys.argv[:] = fresh_first(sys.argv, ['cfd'])
    slots = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "cfd.h5")
        cells = write(path, slots, frames)
        size = os.path.getsize(path) / 1e6
        print("file: %d cells per frame, %d frames, %.1f MB" % (cells, frames, size))
        ratios, t_ours, t_peer = [], [], []
        for r in range(rounds):
            order = (ours, peer) if r % 2 == 0 else (peer, ours)
            times = {}
            for side in order:
                gc.collect()
                start = time.perf_counter()
                got = side(path)
                times[side] = time.perf_counter() - start
                assert got == frames, (side.__name__, got)
            t_ours.append(times[ours])
            t_peer.append(times[peer])
            ratios.append(times[ours] / times[peer])
        print("ours  (fnLoadModel + frames) median %.3f s  %.0f MB/s" % (statistics.median(t_ours), size / statistics.median(t_ours)))
        print("h5py  (same datasets)        median %.3f s  %.0f MB/s" % (statistics.median(t_peer), size / statistics.median(t_peer)))
        print("ours/h5py per round: min %.2f median %.2f max %.2f  (goal <= 1.2)"
              % (min(ratios), statistics.median(ratios), max(ratios)))


if __name__ == "__main__":
    main()
