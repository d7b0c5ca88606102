"""Loads and frame reads run without the interpreter's lock: other Python threads go on
meanwhile, and a thread pool loads several files at once with the values of one thread."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import pypostdata
from conftest import DATA

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures"
sys.path.insert(0, str(FIXTURES))
import hdf5_writer as w  # noqa: E402


def write_big_csv(path, rows=300_000, columns=8):
    """About 36 MB of numbers: long enough a load for a thread to be seen running beside it."""
    block = np.random.default_rng(1).standard_normal((10_000, columns))
    lines = "".join(",".join("%.6e" % v for v in row) + "\n" for row in block)
    with open(path, "w") as f:
        f.write("Time [s]," + ",".join("ch%d [g]" % k for k in range(columns)) + "\n")
        for _ in range(rows // 10_000):
            f.write(lines)
    return path


@pytest.fixture(scope="module")
def big_csv(tmp_path_factory):
    return write_big_csv(tmp_path_factory.mktemp("threads") / "big.csv")


def longest_pause(work, repeat=4):
    """Runs work() repeat times in a thread while this thread runs a Python loop; answers
    the longest pause of the loop (s) and the shortest run of work (s). A call that holds
    the interpreter's lock pauses the loop for as long as it runs."""
    state = {"done": False, "runs": []}

    def target():
        for _ in range(repeat):
            start = time.perf_counter()
            work()
            state["runs"].append(time.perf_counter() - start)
        state["done"] = True

    previous = sys.getswitchinterval()
    sys.setswitchinterval(0.0005)
    try:
        t = threading.Thread(target=target)
        t.start()
        last = time.perf_counter()
        pause = 0.0
        while not state["done"]:
            now = time.perf_counter()
            pause = max(pause, now - last)
            last = now
        t.join()
    finally:
        sys.setswitchinterval(previous)
    return pause, min(state["runs"])


def test_a_load_lets_other_python_threads_run(big_csv):
    loader = pypostdata.CFLGeneralLoader()
    kept = []

    def load():
        data = loader.fnLoadModel(str(big_csv))
        assert data is not None and data.asPlotData().fnPlotGroupSize() == 1
        kept.append(data)

    pause, run = longest_pause(load)
    assert pause < 0.5 * run, "the loop stood still for %.1f ms of a %.1f ms load" % (pause * 1e3, run * 1e3)
    for data in kept:
        pypostdata._pypostdata.delete_CDGenericData(data)


def test_a_frame_read_lets_other_python_threads_run(tmp_path):
    nodes, frames = 1_000_000, 6
    path = tmp_path / "nodes.h5"
    w.write_node_animation(str(path), nodes, frames,
                           lambda k: np.full((3, nodes), k, dtype=np.float32))
    loader = pypostdata.CFLGeneralLoader()
    data = loader.fnLoadModel(str(path))
    data.asAnimationData().fnUpdateOffset()
    answers = []
    pause, run = longest_pause(lambda: answers.append(loader.fnLoadNextFrame()), repeat=frames)
    assert answers[0] == 1 and answers[-1] in (-2, frames)
    assert pause < 0.5 * run, "the loop stood still for %.1f ms of a %.1f ms read" % (pause * 1e3, run * 1e3)
    pypostdata._pypostdata.delete_CFLFileLoader(loader)
    pypostdata._pypostdata.delete_CDGenericData(data)


def digest(result):
    if isinstance(result, pypostdata.Curves):
        return [(c.path, c.units, c.x.tobytes(), c.y.tobytes()) for c in result.curves]
    result.load_frames()
    out = [tuple(result.times)]
    for m in result.fe_models:
        out += [m.nodes(f).tobytes() for f in range(result.frames_loaded)]
    for e in result.walk():
        if e.size:
            out.append(e.values_over_frames().tobytes())
    return out


FILES = ["kn3/sled.kn3", "kn3/sled.fai", "hdf5/sled_anim.h5", "hdf5/sled_th.h5",
         "cfd/cfd_two_levels.h5", "th/sled.frc", "th/contact.energy", "iso/sled.iso",
         "iso/dummy.chn", "csv/sled_run.csv", "diadem/sled.dat", "hdf4/sled_test.hdf"]


def test_a_thread_pool_loads_every_kind_as_one_thread_does():
    def load(name):
        with pypostdata.open(DATA / name) as r:
            return digest(r)

    want = {name: load(name) for name in FILES}
    with ThreadPoolExecutor(8) as pool:
        got = list(pool.map(load, FILES * 6))
    for name, g in zip(FILES * 6, got):
        assert g == want[name], name


POOL_SCRIPT = textwrap.dedent("""
    import hashlib, json, statistics, sys, time
    from concurrent.futures import ThreadPoolExecutor
    import pypostdata

    files = sys.argv[1:]
    block = bytes(range(256)) * (80 << 10)

    def load(path):
        with pypostdata.open(path) as r:
            return len(r.curves)

    def hashing(_):
        # Work that runs without the interpreter's lock for sure: what the cores give now.
        return hashlib.sha256(block).hexdigest()

    def ratio(pool, work, items):
        t0 = time.perf_counter()
        one = [work(i) for i in items]
        t1 = time.perf_counter()
        many = list(pool.map(work, items))
        t2 = time.perf_counter()
        assert one == many
        return (t1 - t0) / (t2 - t1)

    loads, machine = [], []
    with ThreadPoolExecutor(8) as pool:
        for r in range(7):
            pair = [lambda: loads.append(ratio(pool, load, files)),
                    lambda: machine.append(ratio(pool, hashing, range(8)))]
            for f in pair[r % 2:] + pair[:r % 2]:
                f()
    print(json.dumps([statistics.median(loads), statistics.median(machine)]))
""")


def test_a_pool_of_eight_threads_loads_eight_large_files_faster(big_csv, tmp_path):
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("a speed bound says nothing under the address sanitizer")
    cores = len(os.sched_getaffinity(0))
    if cores < 2:
        pytest.skip("one core: threads cannot load side by side")
    files = []
    for k in range(8):
        target = tmp_path / ("big%d.csv" % k)
        shutil.copy(big_csv, target)
        files.append(str(target))
    # One thread per load: the split text read would use the other cores by itself.
    env = dict(os.environ, POSTDATA_TEXT_THREADS="1")
    out = subprocess.run([sys.executable, "-c", POOL_SCRIPT, *files], env=env, capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    speedup, machine = json.loads(out.stdout)
    # Four times on eight free cores; on a busy or smaller machine most of what hashing on
    # the same pool gets at the same time, and never about 1x (loads one at a time).
    bound = max(1.5, min(4.0, 0.6 * machine))
    assert speedup >= bound, "%.2fx with 8 threads on %d cores (hashing %.2fx)" % (speedup, cores, machine)
