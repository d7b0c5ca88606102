#!/usr/bin/python3
"""Writes two small HDF5 result files into examples/data/hdf5/ (or the folder given as
the first argument), in the layout of the simulation program's own files:

  sled_anim.h5   an animation: a ground and a sled body in system 0; an occupant
                 system with rigid bodies, a joint, a belt and an FE airbag model
                 (a 5 x 4 node membrane of MEM4 elements, two straps) with node
                 contours (nodal velocities), element contours (Von Mises stress
                 in three layers, thickness) and failed elements; 10 frames at 2 ms
  sled_th.h5     time histories: body accelerations, and contact loads whose
                 master-slave pairs are regrouped into energy data when loaded

The writer is the one the tests use (tests/fixtures/hdf5_writer.py).
"""

import math
import os
import sys

import h5py
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import hdf5_writer as w  # noqa: E402

FRAMES = 10
STEP_S = 0.002
COLUMNS, ROWS = 5, 4
SPACING = 100.0


def plate():
    nodes = np.array([[c * SPACING, r * SPACING, 500.0] for r in range(ROWS) for c in range(COLUMNS)],
                     dtype=np.float32)
    quads = [[r * COLUMNS + c + 1, r * COLUMNS + c + 2, (r + 1) * COLUMNS + c + 2, (r + 1) * COLUMNS + c + 1]
             for r in range(ROWS - 1) for c in range(COLUMNS - 1)]
    return nodes, np.array(quads, dtype=np.int32).T


def write_animation(path):
    nodes, topology = plate()
    elements = topology.shape[1]
    with h5py.File(path, "w") as f:
        m = w.model(f, runids=("sled test", "airbag", "sample"))
        w.set_ints(m, NR_SYSTEM=1, NR_BODY=2)
        w.group(m, "BODY_1", "Ground")
        w.group(m, "BODY_2", "Sled")
        s = w.group(m, "SYSTEM_1", "Occupant", NR_BODY=2, NR_JOINT=1, NR_BELT=1, NR_FE_MODEL=1)
        w.group(s, "BODY_1", "Pelvis")
        w.group(s, "BODY_2", "Torso")
        w.set_texts(w.group(s, "JOINT_1", "Hip"), TYPE="REVO(LUTE)")
        w.floats(w.group(s, "BELT_1", "Lap"), "SEGMENTS", 6, 3)
        fe = w.group(s, "FE_MODEL_1", "Airbag", NR_STRAP=2, NR_NODE=len(nodes), NR_PART=1, CONTOUR_INFO=1)
        fe.create_dataset("NODE_ID", data=np.arange(1, len(nodes) + 1, dtype=np.int32)[None, :])
        fe.create_dataset("CONTOUR_INFO", data=w.names(["nodal velocities"]))
        p = w.group(fe, "PART_1", "Fabric", NR_ELEM=elements, CONTOUR_INFO=2)
        w.set_texts(p, ELMTYP="MEM4")
        p.create_dataset("ELEMENT_ID", data=np.arange(101, 101 + elements, dtype=np.int32)[None, :])
        p.create_dataset("TOPOLOGY", data=topology)
        p.create_dataset("CONTOUR_INFO", data=w.names(["Von Mises stress", "thickness"]))

        for n in range(1, FRAMES + 1):
            t = n * STEP_S
            g = f.create_group("TIME_%d" % n)
            g.attrs["TIME"] = np.float32(t)
            x = 1000.0 * t * 5.0  # the sled moves at 5 m/s
            poses = np.array([[0, 0, 0, 0, 0, 0, 1], [x, 0, 0, 0, 0, 0, 1]], dtype=np.float32).T
            g.create_dataset("BODY_POS_ORI", data=poses)
            gs = g.create_group("SYSTEM_1")
            bodies = np.array([[x, 0, 300, 0, 0, 0, 1], [x, 0, 600, 0, math.sin(t * 50), 0, math.cos(t * 50)]],
                              dtype=np.float32).T
            gs.create_dataset("BODY_POS_ORI", data=bodies)
            gs.create_dataset("JOINT_COOR_SYSTEM", data=np.full((14, 1), x, dtype=np.float32))
            gs.create_group("BELT_1").create_dataset(
                "SEGMENTS", data=np.array([[x + 100 * k, 0, 400, x + 100 * k + 100, 0, 400] for k in range(3)],
                                          dtype=np.float32).T)
            gf = gs.create_group("FE_MODEL_1")
            inflation = min(1.0, t / (STEP_S * FRAMES / 2))
            moved = nodes.copy()
            moved[:, 0] += x
            moved[:, 2] += 200.0 * inflation * np.sin(np.pi * nodes[:, 0] / (SPACING * (COLUMNS - 1)))
            gf.create_dataset("COORDINATES", data=moved.T)
            gf.create_dataset("nodal velocities", data=np.tile(np.array([[5.0], [0.0], [inflation]], np.float32),
                                                              (1, len(nodes))))
            gf.create_dataset("STRAP_POS", data=np.full((6, 2), x, dtype=np.float32))
            gf.create_dataset("STRAP_FAILURE", data=np.array([[4 if n > 7 else 0, 0]], dtype=np.int32))
            gp = gf.create_group("PART_1")
            stress = np.arange(elements, dtype=np.float32) * inflation
            gp.create_dataset("Von Mises stress", data=np.vstack([stress, stress * 1.1, stress * 0.9]))
            gp.create_dataset("thickness", data=np.full((1, elements), 0.4 - 0.1 * inflation, np.float32))
            if n >= 8:
                gp.create_dataset("FAILED_ELEMENT", data=np.array([[1, elements]], dtype=np.int32))


def write_time_history(path):
    with h5py.File(path, "w") as f:
        m = w.model(f, w.TIME_HISTORY, runids=("sled test", "curves", "sample"))
        w.kind_group(m, "Linear accelerations", ["Pelvis", "Torso"], 3, 50,
                     comp_names=["X [m/s2]", "Y [m/s2]", "Z [m/s2]"])
        w.kind_group(m, "contact loads", ["Belt from master (Lap belt) to slave (Pelvis)",
                                          "Friction (Lap belt)", "Seat from slave (Pelvis) to master (Cushion)"],
                     2, 50, comp_names=["Force [N]", "Torque [Nm]"])


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "data", "hdf5")
    os.makedirs(folder, exist_ok=True)
    write_animation(os.path.join(folder, "sled_anim.h5"))
    write_time_history(os.path.join(folder, "sled_th.h5"))


if __name__ == "__main__":
    main()
