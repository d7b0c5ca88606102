#!/usr/bin/python3
"""Writes two small sample files with h5py:

  cfd_two_levels.h5   an adaptive-mesh gas-flow result ("KALVOR_CFD_AMR"): one level-0 block
                      next to eight level-1 blocks (CLEVEL 2), three frames, the cells spread
                      over two solver processes
  gasflow_chambers.h5 a gas-flow result ("KALVOR_GASFLOW") with two airbag chambers of a few
                      8-node cells, two frames

  make_cfd_samples.py [output folder=.] [small]

"small" writes one frame of CLEVEL 1 and one gas-flow frame: the fuzz seeds.
"""

import os
import sys

import h5py
import numpy as np

ROOT_SIZE = 0.2


def text_attr(group, name, value):
    group.attrs.create(name, np.frombuffer(value.encode() + b"\0", dtype=np.int8))


def names_dataset(group, names, width=32):
    """A char dataset of width rows and one column per name."""
    data = np.zeros((width, len(names)), dtype=np.int8)
    for i, name in enumerate(names):
        raw = name.encode()
        data[: len(raw), i] = np.frombuffer(raw, dtype=np.int8)
    group.create_dataset("CONTOUR_INFO", data=data)
    group.attrs.create("CONTOUR_INFO", len(names), dtype=np.int32)


def model_header(f, kind):
    model = f.create_group("MODEL_0")
    text_attr(model, "TYPE", kind)
    text_attr(model, "VERSION", "sample 1.0")
    for i in range(3):
        text_attr(model, "RUNID%d" % i, "sample run %d" % i)
    return model


def blocks_two_levels():
    """(level, x, y, z) of a level-0 block and the eight level-1 blocks of the slot at +x."""
    blocks = [(0, 0, 0, 0)]
    blocks += [(1, 2 + (c & 1), (c >> 1) & 1, (c >> 2) & 1) for c in range(8)]
    return blocks


def face_links(blocks):
    """(A, B, relation, quarter slot, direction), B on the positive side of A."""
    def span(b):
        size = 8 >> b[0]  # in level-3 units
        return [(b[k + 1] * size, b[k + 1] * size + size) for k in range(3)]

    links = []
    for i, a in enumerate(blocks):
        for j, b in enumerate(blocks):
            sa, sb = span(a), span(b)
            for axis in range(3):
                others = [k for k in range(3) if k != axis]
                if sa[axis][1] != sb[axis][0]:
                    continue
                if any(min(sa[k][1], sb[k][1]) <= max(sa[k][0], sb[k][0]) for k in others):
                    continue
                u, v = {0: (1, 2), 1: (0, 2), 2: (0, 1)}[axis]
                if a[0] == b[0]:
                    links.append((i + 1, j + 1, 0, 0, axis + 1))
                elif b[0] == a[0] + 1:
                    q = (b[u + 1] - 2 * a[u + 1]) + 2 * (b[v + 1] - 2 * a[v + 1])
                    links.append((i + 1, j + 1, 2, q + 1, axis + 1))
                else:
                    q = (a[u + 1] - 2 * b[u + 1]) + 2 * (a[v + 1] - 2 * b[v + 1])
                    links.append((i + 1, j + 1, 1, q + 1, axis + 1))
    return links


def cfd_model(f, clevel, contours):
    """MODEL_0 of a CFD file: one system with one FE model holding one CFD_AMR group."""
    model = model_header(f, "KALVOR_CFD_AMR")
    model.attrs.create("NR_SYSTEM", 1, dtype=np.int32)
    system = model.create_group("SYSTEM_1")
    text_attr(system, "ID", "Airbag system")
    system.attrs.create("NR_FE_MODEL", 1, dtype=np.int32)
    fe = system.create_group("FE_MODEL_1")
    text_attr(fe, "ID", "Gas")
    fe.attrs.create("NR_CFD_AMR", 1, dtype=np.int32)
    amr = fe.create_group("CFD_AMR_1")
    amr.attrs.create("CLEVEL", clevel, dtype=np.int32)
    names_dataset(amr, contours)


def write_cfd(path, frames=3, clevel=2, blocks=None):
    """blocks: (level, x, y, z) per block, levels up to 3 (default: blocks_two_levels())."""
    per_axis = 1 << clevel
    blocks = blocks or blocks_two_levels()
    links = face_links(blocks)
    contours = ["temperature", "pressure"]
    with h5py.File(path, "w") as f:
        cfd_model(f, clevel, contours)
        root = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0],
                         [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], dtype=np.float32) * ROOT_SIZE
        # Process 1 holds the coarse block, process 2 the fine ones.
        procs = [[0], list(range(1, len(blocks)))]
        for n in range(1, frames + 1):
            t = f.create_group("TIME_%d" % n)
            t.attrs.create("TIME", np.float32(0.001 * n))
            g = t.create_group("SYSTEM_1/FE_MODEL_1/CFD_AMR_1")
            g.create_dataset("ROOT_CELL", data=root)
            for p, members in enumerate(procs, start=1):
                proc = g.create_group("PROC_%d" % p)
                proc.attrs.create("NR_ACTIVE_BLOCKS", len(members), dtype=np.int32)
                data = np.array([[i + 1 for i in members], [blocks[i][0] for i in members]], dtype=np.int32)
                proc.create_dataset("BLOCK_DATA", data=data)
                pos = np.array([[blocks[i][k + 1] * ROOT_SIZE / (1 << blocks[i][0]) for i in members]
                                for k in range(3)], dtype=np.float32)
                proc.create_dataset("BLOCK_POSITION", data=pos)
                mine = [l for l in links if l[0] - 1 in members]
                if mine:
                    proc.create_dataset("FBLOCK", data=np.array(mine, dtype=np.int32).T)
                cells = np.array([[k + 1 for i in members for k in range(per_axis ** 3)],
                                  [i + 1 for i in members for k in range(per_axis ** 3)]], dtype=np.int32)
                proc.create_dataset("CELL_BLOCK", data=cells)
                count = cells.shape[1]
                base = 300.0 + 10.0 * n
                proc.create_dataset("temperature",
                                    data=(base + np.arange(count, dtype=np.float32))[None, :])
                proc.create_dataset("pressure",
                                    data=np.full((1, count), 1.0e5 + n, dtype=np.float32))


def chamber_cells(nx, ny, nz, origin):
    """Nodes and 8-node cells of an nx x ny x nz box of unit cells."""
    nodes = [(origin[0] + x, origin[1] + y, origin[2] + z)
             for z in range(nz + 1) for y in range(ny + 1) for x in range(nx + 1)]

    def node(x, y, z):
        return 1 + x + y * (nx + 1) + z * (nx + 1) * (ny + 1)

    cells = []
    for z in range(nz):
        for y in range(ny):
            for x in range(nx):
                cells.append([node(x, y, z), node(x + 1, y, z), node(x + 1, y + 1, z), node(x, y + 1, z),
                              node(x, y, z + 1), node(x + 1, y, z + 1), node(x + 1, y + 1, z + 1),
                              node(x, y + 1, z + 1)])
    return np.array(nodes, dtype=np.float32), np.array(cells, dtype=np.int32)


def write_gasflow(path, frames=2):
    chambers = [("Main chamber", (3, 2, 1), (0, 0, 0)), ("Side chamber", (2, 1, 1), (4, 0, 0))]
    contours = ["velocity vector", "pressure absolute", "temperature absolute", "density"]
    with h5py.File(path, "w") as f:
        model = model_header(f, "KALVOR_GASFLOW")
        fe = model.create_group("SYSTEM_1/FE_MODEL_1")
        text_attr(model["SYSTEM_1"], "ID", "Airbag system")
        text_attr(fe, "ID", "Airbag")
        geometry = []
        for k, (name, dims, origin) in enumerate(chambers, start=1):
            nodes, cells = chamber_cells(*dims, origin)
            geometry.append((nodes, cells))
            c = fe.create_group("AIRBAG_CHAMBER_%d" % k)
            text_attr(c, "ID", name)
            c.create_dataset("NODE_ID", data=(1000 * k + np.arange(len(nodes), dtype=np.int32))[None, :])
            c.create_dataset("ELEMENT_ID", data=(100 * k + np.arange(len(cells), dtype=np.int32))[None, :])
            c.create_dataset("TOPOLOGY", data=(cells + 0).T)
            names_dataset(c, contours)
        for n in range(1, frames + 1):
            t = f.create_group("TIME_%d" % n)
            t.attrs.create("TIME", np.float32(0.01 * n))
            for k, (nodes, cells) in enumerate(geometry, start=1):
                c = t.create_group("SYSTEM_1/FE_MODEL_1/AIRBAG_CHAMBER_%d" % k)
                c.create_dataset("COORDINATES", data=(nodes * (1 + 0.01 * n)).T.astype(np.float32))
                used = np.arange(1, len(cells) + 1, dtype=np.int32)[: len(cells) - (n - 1)]
                c.attrs.create("NR_USED", len(used), dtype=np.int32)
                c.create_dataset("USED_ELEMENT", data=used[None, :])
                m = len(used)
                c.create_dataset("velocity vector", data=np.vstack([
                    np.full(m, 1.0 * n), np.full(m, 2.0 * n), np.full(m, 3.0 * n)]).astype(np.float32))
                c.create_dataset("pressure absolute", data=(1.0e5 + used.astype(np.float32))[None, :])
                c.create_dataset("temperature absolute", data=np.full((1, m), 290.0 + n, dtype=np.float32))
                # "density" is missing: its values read as zeros.


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    small = len(sys.argv) > 2 and sys.argv[2] == "small"
    os.makedirs(out, exist_ok=True)
    if small:
        write_cfd(os.path.join(out, "cfd_two_levels.h5"), frames=1, clevel=1)
        write_gasflow(os.path.join(out, "gasflow_chambers.h5"), frames=1)
    else:
        write_cfd(os.path.join(out, "cfd_two_levels.h5"))
        write_gasflow(os.path.join(out, "gasflow_chambers.h5"))


if __name__ == "__main__":
    main()
