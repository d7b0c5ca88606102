"""A script that deletes its result and goes on asking the loader for frames: the loader
answers -1 and None instead of writing into freed memory. The script runs in a process
of its own, so that heap corruption shows as its crash rather than this run's."""

import os
import subprocess
import sys
import textwrap

import pytest

from test_kn3 import KN3

SCRIPT = textwrap.dedent("""
    import sys
    from pypostdata import _pypostdata as m

    loader = m.new_CFLKn3Loader()
    result = m.CFLKn3Loader_fnLoadModel(loader, sys.argv[1])
    anim = m.CDGenericData_asAnimationData(result)
    m.CDAnimationData_fnUpdateOffset(anim)
    first = m.CFLKn3Loader_fnLoadNextFrame(loader)
    m.delete_CDGenericData(result)
    answers = [m.CFLKn3Loader_fnLoadNextFrame(loader) for _ in range(3)]
    print(first, answers, m.CFLFileLoader_fnGetDataFile(loader))
    # A second file loads as usual with the same loader.
    again = m.CFLKn3Loader_fnLoadModel(loader, sys.argv[1])
    print(m.CFLFileLoader_fnGetDataFile(loader) is not None)
    m.delete_CDGenericData(again)
    m.delete_CFLKn3Loader(loader)
""")


def test_frames_after_the_result_was_deleted(tmp_path):
    model = tmp_path / "model.kn3"
    # Many frames, so that a write into freed memory would land in reused blocks.
    frames = "".join(" %d.0\n 1 2 3 4 5 6 7\n 0 0 0\n 1 0 0\n 0 1 0\n" % (5 * f)
                     for f in range(3, 40))
    model.write_text(KN3 + frames)
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(model)], capture_output=True,
                          text=True, timeout=60, env=dict(os.environ, MALLOC_CHECK_="3"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["1 [-1, -1, -1] None", "True"]


# A frame that fails is a failed load, not the end of the frames: open(frames="all")
# raises LoadError instead of answering with the frames read before it. Both ways a
# frame fails: a dataset the loader refuses, and memory running out part-way (in a
# process of its own, under an address-space limit a little above what it holds).
FRAMES_SCRIPT = textwrap.dedent("""
    import resource
    import sys
    import pypostdata

    with open("/proc/self/status") as status:
        size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
    room = size + (96 << 20)
    resource.setrlimit(resource.RLIMIT_AS, (room, room))
    try:
        pypostdata.open(sys.argv[1], frames="all")
        print("loaded")
    except pypostdata.LoadError as error:
        print(error.errno, error.reader, error.message)
""")


def _frames_file(path, nodes, frames, virtual_frame=False):
    import h5py
    import numpy as np
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
    import hdf5_writer as w

    with h5py.File(path, "w") as f:
        m = w.model(f)
        w.set_ints(m, NR_SYSTEM=1, NR_BODY=1)
        w.group(m, "BODY_1", "B")
        s = w.group(m, "SYSTEM_1", "S", NR_FE_MODEL=1)
        fe = w.group(s, "FE_MODEL_1", "F", NR_NODE=nodes)
        # Compressed identifiers: many nodes from a small file.
        fe.create_dataset("NODE_ID", data=np.ones((1, nodes), np.int32),
                          chunks=(1, min(nodes, 65536)),
                          compression="gzip", compression_opts=9)
        for n in range(1, frames + 1):
            t = f.create_group("TIME_%d" % n)
            if virtual_frame and n == 2:
                layout = h5py.VirtualLayout(shape=(7, 1), dtype=np.float32)
                layout[0:1, 0:1] = h5py.VirtualSource(path + ".src", "v", shape=(1, 1))
                t.create_virtual_dataset("BODY_POS_ORI", layout)
            else:
                w.floats(t, "BODY_POS_ORI", 7, 1, start=n)


def test_a_frame_that_fails_fails_the_load(tmp_path):
    import pypostdata

    refused = str(tmp_path / "virtual.h5")
    _frames_file(refused, 4, 3, virtual_frame=True)
    with pytest.raises(pypostdata.LoadError) as raised:
        pypostdata.open(refused, frames="all")
    assert raised.value.reader == "HDF5 reader"
    assert raised.value.message == (
        'The dataset "/TIME_2/BODY_POS_ORI" is a virtual dataset, whose values come from '
        "other datasets or files; it is not read.")
    # Read on demand, the frame before it is there and the failing one raises.
    anim = pypostdata.open(refused)
    assert anim.frame(0).number == 1
    with pytest.raises(pypostdata.LoadError):
        anim.frame(1)

    # 12 MB per frame: the limit is reached after a few of the 40 frames.
    big = str(tmp_path / "big.h5")
    _frames_file(big, 1000000, 40)
    assert os.path.getsize(big) < 1 << 20
    done = subprocess.run([sys.executable, "-c", FRAMES_SCRIPT, big], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "1105 HDF5 reader Not enough memory to read the file."
