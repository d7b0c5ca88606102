"""open(path, frames="stream"): one walk forward over the frames, releasing the frames
no view holds and reusing their memory."""

import gc
import os
import subprocess
import sys

import numpy as np
import pytest

import pypostdata
from conftest import DATA

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
sys.path.insert(0, FIXTURES)
import hdf5_writer as w  # noqa: E402


def write_animation(path, nodes, frames):
    # Node coordinates that differ in every frame and every node.
    base = np.arange(3 * nodes, dtype=np.float32).reshape(3, nodes)
    w.write_node_animation(path, nodes, frames, lambda k: base + np.float32(1000 * k))


@pytest.fixture
def h5(tmp_path):
    path = str(tmp_path / "anim.h5")
    write_animation(path, 503, 6)  # not a multiple of 4 nodes
    return path


# (file, whether its node rows are compared with the file's own datasets)
STREAMED = [("h5", True), ("kn3/sled.fai", False)]


@pytest.mark.parametrize("name, rows_in_file", STREAMED)
def test_streamed_values_equal_those_of_keeping_every_frame(h5, name, rows_in_file):
    path = {"h5": h5}.get(name) or str(DATA / name)
    with pypostdata.open(path, frames="all") as kept:
        expected = [[m.nodes(i).copy() for m in kept.fe_models] for i in range(kept.frames_loaded)]
        leaves = [e.id for e in kept.walk() if e.size and not isinstance(e, pypostdata.FeModel)]
        values = [[kept.entity(e).values_at(i).copy() for e in leaves] for i in range(kept.frames_loaded)]
        times = kept.times
    with pypostdata.open(path, frames="stream") as anim:
        seen = 0
        for frame in anim:
            assert frame.index == seen and anim.current == seen
            for m, e in zip(anim.fe_models, expected[seen]):
                np.testing.assert_array_equal(m.nodes(), e)
            for e, v in zip(leaves, values[seen]):
                np.testing.assert_array_equal(anim.entity(e).values, v)
            seen += 1
        assert seen == len(expected) > 1
        np.testing.assert_array_equal(anim.times, times)
    if rows_in_file:
        # The rows x, y, z of the file, node by node.
        import h5py

        with h5py.File(path, "r") as f:
            for i, e in enumerate(expected):
                np.testing.assert_array_equal(e[0], f["TIME_%d/SYSTEM_1/FE_MODEL_1/COORDINATES" % (i + 1)][()].T)


def test_a_held_view_keeps_its_frame_and_values(h5):
    anim = pypostdata.open(h5, frames="stream")
    model = anim.fe_models[0]
    first = model.nodes(0)
    column = first[:, 1]  # a view of the view holds the frame too
    expected = first.copy()
    dropped = model.nodes(1)
    del dropped
    for frame in anim:
        model.nodes().sum()
    assert anim.frames_loaded == 6
    np.testing.assert_array_equal(first, expected)
    np.testing.assert_array_equal(column, expected[:, 1])
    # The held frame can still be selected, the released ones cannot.
    np.testing.assert_array_equal(model.nodes(0), expected)
    with pytest.raises(IndexError, match="released"):
        model.nodes(1)
    with pytest.raises(IndexError, match="released"):
        anim.select(2)
    anim.close()
    del anim, model
    gc.collect()
    np.testing.assert_array_equal(column, expected[:, 1])  # the result lives on for it
    del first
    gc.collect()
    np.testing.assert_array_equal(column, expected[:, 1])


def test_a_frame_is_released_once_its_last_view_goes(h5):
    with pypostdata.open(h5, frames="stream") as anim:
        model = anim.fe_models[0]
        kept = model.nodes(0)
        anim.frame(3)
        np.testing.assert_array_equal(model.nodes(0), kept)
        del kept
        gc.collect()
        with pytest.raises(IndexError, match="released"):
            model.nodes(0)
        # The newest frame stays; a new walk starts there and reads on.
        np.testing.assert_array_equal(model.nodes(), model.nodes(3))
        assert [f.index for f in anim] == [3, 4, 5]


@pytest.mark.parametrize("frames", ["stream", "all"])
def test_what_a_frame_does_not_give_is_zero_not_an_earlier_frame(h5, frames):
    import h5py

    # Frame 3 without coordinates, frame 4 with fewer nodes, frame 5 with two rows.
    with h5py.File(h5, "r+") as f:
        given = [f["TIME_%d/SYSTEM_1/FE_MODEL_1/COORDINATES" % (k + 1)][()] for k in range(6)]
        for k, part in ((2, None), (3, given[3][:, :100]), (4, given[4][:2])):
            group = f["TIME_%d/SYSTEM_1/FE_MODEL_1" % (k + 1)]
            del group["COORDINATES"]
            if part is not None:
                group.create_dataset("COORDINATES", data=part)
    expected = [g.T.copy() for g in given]
    expected[2][:] = 0
    expected[3][100:] = 0
    expected[4][:, 2] = 0
    with pypostdata.open(h5, frames=frames) as anim:
        model = anim.fe_models[0]
        for frame in anim:
            np.testing.assert_array_equal(model.nodes(), expected[frame.index])


LARGE = 300_001  # frames of several read slices; not a multiple of 4


def large_animation(path, storage):
    """Two frames of LARGE nodes, with NaN and -0 among them, COORDINATES stored as
    `storage` says; answers the (3, n) rows of each frame."""
    base = np.random.default_rng(7).standard_normal((3, LARGE)).astype(np.float32)
    base[:, 5] = [np.nan, -0.0, np.inf]
    given = [base, base * np.float32(2) + np.float32(1)]
    w.write_node_animation(path, LARGE, 2, lambda k: given[k],
                           **({"userblock_size": 512} if storage == "userblock" else {}))
    if storage in ("chunked", "big-endian", "wider"):
        import h5py

        with h5py.File(path, "r+") as f:
            for k in range(2):
                group = f["TIME_%d/SYSTEM_1/FE_MODEL_1" % (k + 1)]
                del group["COORDINATES"]
                if storage == "chunked":
                    group.create_dataset("COORDINATES", data=given[k], chunks=(3, 50_000), compression="gzip")
                elif storage == "big-endian":
                    group.create_dataset("COORDINATES", data=given[k].astype(">f4"))
                else:
                    # Columns beyond the nodes are not theirs.
                    extra = np.full((3, 1001), 9.0, np.float32)
                    group.create_dataset("COORDINATES", data=np.hstack([given[k], extra]))
    return given


def bits(values):
    return np.ascontiguousarray(values).view(np.uint32)


@pytest.mark.parametrize("frames", ["stream", "all"])
@pytest.mark.parametrize("storage", ["contiguous", "userblock", "chunked", "big-endian", "wider"])
def test_large_frames_keep_every_bit_however_the_file_stores_them(tmp_path, storage, frames):
    path = str(tmp_path / "large.h5")
    given = large_animation(path, storage)
    with pypostdata.open(path, frames=frames) as anim:
        model = anim.fe_models[0]
        for frame in anim:
            np.testing.assert_array_equal(bits(model.nodes()), bits(given[frame.index].T))


@pytest.mark.parametrize("frames", ["stream", "all"])
def test_a_frame_written_past_the_cache_keeps_every_bit(tmp_path, frames):
    # Streamed frames from 524,288 nodes on are written past the cache, from a 16-byte
    # boundary on; frames read all at once are not.
    n = (1 << 19) + 3
    path = str(tmp_path / "huge.h5")
    rows = np.random.default_rng(11).standard_normal((3, n)).astype(np.float32)
    rows[:, 1] = [np.nan, -0.0, -np.inf]
    w.write_node_animation(path, n, 1, lambda k: rows)
    with pypostdata.open(path, frames=frames) as anim:
        model = anim.fe_models[0]
        for _ in anim:
            np.testing.assert_array_equal(bits(model.nodes()), bits(rows.T))


def test_a_large_frame_that_fails_to_read_gives_zeros_from_the_failed_slice_on(tmp_path):
    import h5py

    path = str(tmp_path / "large.h5")
    given = large_animation(path, "chunked")
    with h5py.File(path, "r") as f:
        # The fourth chunk of the second frame: columns 150,000 to 199,999.
        chunk = f["TIME_2/SYSTEM_1/FE_MODEL_1/COORDINATES"].id.get_chunk_info(3)
    with open(path, "r+b") as f:
        f.seek(chunk.byte_offset)
        f.write(b"\xff" * chunk.size)
    with pypostdata.open(path, frames="stream") as anim:
        model = anim.fe_models[0]
        frames = [model.nodes().copy() for _ in anim]
    np.testing.assert_array_equal(bits(frames[0]), bits(given[0].T))
    nodes = frames[1]
    # What came before the failed slice may stand; nothing after it does.
    assert not nodes[150_000:].any()
    assert np.array_equal(nodes[:150_000], given[1].T[:150_000]) or not nodes.any()


def test_frames_must_name_a_mode(h5):
    with pytest.raises(ValueError, match="stream"):
        pypostdata.open(h5, frames="once")


MEMORY = """
import sys, numpy as np, pypostdata
from test_stream import write_animation

def rss_mib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0

path, mode = sys.argv[1], sys.argv[2]
write_animation(path, 250_000, 50)  # 3 MB a frame
before = rss_mib()
peak = before
with pypostdata.open(path, frames=mode) as anim:
    model = anim.fe_models[0]
    for frame in anim:
        model.nodes().sum()
        peak = max(peak, rss_mib())
print(peak - before)
"""


def test_streaming_memory_stays_far_below_keeping_every_frame(tmp_path):
    growth = {}
    for mode in ("stream", "lazy"):
        result = subprocess.run([sys.executable, "-c", MEMORY, str(tmp_path / ("%s.h5" % mode)), mode],
                                capture_output=True, text=True, timeout=600,
                                env=dict(os.environ, PYTHONPATH=os.pathsep.join(
                                    [os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")])))
        assert result.returncode == 0, result.stderr
        growth[mode] = float(result.stdout)
    # Keeping the 50 frames holds 150 MB; the stream about two frames.
    assert growth["lazy"] > 120, growth
    assert growth["stream"] < 30, growth
