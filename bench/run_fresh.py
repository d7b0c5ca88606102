#!/usr/bin/python3
"""The speed a user feels: every load in a fresh process, beside the warm second load.

Usage: /usr/bin/python3 bench/run_fresh.py [BUILD_DIR] [--rounds R] [--cores LIST]
           [--only NAME,...] [--small] [--pause S] [--ab KEY=VALUE]

Generates the inputs of the loads below once (in a temporary folder, removed afterwards).
Then, for every core setting of --cores (comma separated; 0: unpinned, k: pinned to CPUs
0..k-1 with taskset; default 0), round by round (default 7), each row runs both of its
sides, each as a fresh process, one after the other, the first of them turning with the
round (farm-bench style pairs). A side's process times its first load (the fresh figure:
fresh pages, nothing kept, as the command line or a script that opens one file) and a
second one in the same process after freeing the first (the warm figure, as the other
drivers measure). Rows marked "whole process" take the fresh figure as the wall time of
the whole process (interpreter start, imports and load) of a command such as
`pypostdata info`. Prints per row the medians of both sides and the median (min–max) of
the per-round ratios, fresh and warm side by side, and the peak memory a text load adds
against the bytes of its result.

Rows (NAME):
  ascii1    generic ASCII 213 MB on 1 thread (POSTDATA_TEXT_THREADS=1) against the bare
            from_chars loop over its bytes in memory: speed ours/bare (goal >= 1.0)
  asciiT    generic ASCII with the default threads against its own 1-thread load:
            speed-up (goal >= 3 on 4 cores, never below 1 on one core)
  csvT      CSV 238 MB, the same
  hdf5      HDF5 animation 1e6 nodes x 50 frames: `pypostdata info` against h5py reading
            every dataset (whole process; warm: the second load in one script), time
            ratio (goal <= 0.7)
  hdf4      HDF4 200 x 1e5 curves: `pypostdata info` against pyhdf (whole process),
            time ratio (goal <= 1.0)
  diadem    DIAdem binary, 1 GB: the C++ load against numpy.fromfile views, time ratio
            (goal <= 1.2)
  iso       ISO channel, 1e6 samples: pypostdata.open in Python against the same load
            from C++ (the general loader, as pypostdata.open), time ratio (goal 1.0)
  cfd       CFD adaptive-mesh frames (about 1,000,000 cells, 3 frames): run_cfd_frames.py's
            two sides, ours (fnLoadModel and every frame) against h5py, time ratio
            (goal <= 1.2)
Rows of other small files the same way as iso, pypostdata.open in Python against the same
load from C++ (time ratio, goal 1.0), run only when named in --only:
  csvPy     CSV, 100,000 rows x 10 columns (12 MB)
  asciiPy   generic ASCII, 20 signals x 3 components x 10,000 steps (7 MB)
  hdf5Py    HDF5 animation, 100,000 nodes x 10 frames, frames="all" (C++: the general
            loader, model and every frame)
  diademPy  DIAdem text block channels, 20,000 rows (5 MB)
--small divides the input sizes by about 10 (a quick check of the driver). --pause S
sleeps S seconds before every process: memory another process freed lies idle first, as
between two commands of a user (on a virtual machine that hands idle memory back to its
host, a fresh huge page then costs far more; see README.md). --ab KEY=VALUE instead times
each row's first side with KEY=VALUE in its environment against the same without it
(time ratio), for instance POSTDATA_HUGE_PAGES=1.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# Python sides: each times its work `loads` times in-process and prints load_K=seconds.
PEER_H5PY = r"""
import sys, time
import h5py, numpy as np
def read(path):
    kept = []
    with h5py.File(path, "r") as f:
        fe = f["MODEL_0/SYSTEM_1/FE_MODEL_1"]
        kept.append(fe["NODE_ID"][()])
        for p in range(10):
            part = fe["PART_%d" % (p + 1)]
            kept.append(part["ELEMENT_ID"][()])
            kept.append(np.ascontiguousarray(part["TOPOLOGY"][()].T))
        n = 1
        while "TIME_%d" % n in f:
            tf = f["TIME_%d/SYSTEM_1/FE_MODEL_1" % n]
            kept.append(np.ascontiguousarray(tf["COORDINATES"][()].T))
            kept.append(tf["nodal velocities"][()])
            n += 1
    return kept
for k in range(int(sys.argv[2])):
    t = time.perf_counter(); kept = read(sys.argv[1]); t = time.perf_counter() - t
    del kept
    print("load_%d=%.6f" % (k + 1, t))
"""

OURS_PY = r"""
import sys, time
import pypostdata
for k in range(int(sys.argv[2])):
    t = time.perf_counter()
    r = pypostdata.open(sys.argv[1], frames="all")
    t = time.perf_counter() - t
    r.close()
    del r
    print("load_%d=%.6f" % (k + 1, t))
"""

PEER_PYHDF = r"""
import sys, time
from pyhdf.SD import SD, SDC
def read(path):
    sd = SD(path, SDC.READ)
    arrays = []
    for i in range(len(sd.datasets())):
        sds = sd.select(i)
        arrays.append(sds.get())
        sds.endaccess()
    sd.end()
    return arrays
for k in range(int(sys.argv[2])):
    t = time.perf_counter(); kept = read(sys.argv[1]); t = time.perf_counter() - t
    del kept
    print("load_%d=%.6f" % (k + 1, t))
"""

PEER_FROMFILE = r"""
import os, sys, time
import numpy as np
def read(folder):
    real = np.fromfile(os.path.join(folder, "block.r64"), dtype="<f8").reshape(-1, 100)
    counts = np.fromfile(os.path.join(folder, "block.i16"), dtype="<i2").reshape(-1, 100)
    return [real[:, c] for c in range(100)] + [counts[:, c] for c in range(100)]
for k in range(int(sys.argv[2])):
    t = time.perf_counter(); kept = read(sys.argv[1]); t = time.perf_counter() - t
    del kept
    print("load_%d=%.6f" % (k + 1, t))
"""


# A function of a driver in this folder, timed as the other Python sides.
DRIVER_SIDE = r"""
import sys, time
sys.path.insert(0, sys.argv[3])
import importlib
work = getattr(importlib.import_module(sys.argv[4]), sys.argv[5])
for k in range(int(sys.argv[2])):
    t = time.perf_counter(); kept = work(sys.argv[1]); t = time.perf_counter() - t
    del kept
    print("load_%d=%.6f" % (k + 1, t))
"""


def driver_side(module, function, path, env):
    return {"cmd": [PYTHON, "-c", DRIVER_SIDE, path, "2", HERE, module, function],
            "env": dict(env)}


def python_side(code, path, env=None, whole=None):
    side = {"cmd": [PYTHON, "-c", code, path, "2"], "env": dict(env or {})}
    if whole:
        side["whole"] = whole
    return side


class Row:
    def __init__(self, name, title, a, b, ratio, goal, a_label, b_label):
        self.name, self.title, self.a, self.b = name, title, a, b
        self.ratio, self.goal, self.a_label, self.b_label = ratio, goal, a_label, b_label
        self.times = {"a": {"fresh": [], "warm": []}, "b": {"fresh": [], "warm": []}}
        self.extra = {}


def run_side(side, pin, pause):
    """Runs one side's process (and, for a whole-process side, its command first);
    answers {fresh, warm} seconds and the key=value pairs printed."""
    env = dict(os.environ)
    env.update(side["env"])
    prefix = ["taskset", "-c", "0-%d" % (pin - 1)] if pin else []
    result = {}
    if pause:
        time.sleep(pause)
    if "whole" in side:
        start = time.perf_counter()
        subprocess.run(prefix + side["whole"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        result["fresh"] = time.perf_counter() - start
    out = subprocess.run(prefix + side["cmd"], env=env, check=True, capture_output=True,
                         text=True).stdout
    fields = dict(item.split("=", 1) for item in out.split() if "=" in item)
    result.setdefault("fresh", float(fields["load_1"]))
    result["warm"] = float(fields["load_2"])
    result["fields"] = fields
    return result


def make_inputs(folder, build, small, only):
    bench = os.path.join(build, "bench")
    inputs = {}
    scale = 10 if small else 1
    if only & {"ascii1", "asciiT"}:
        path = os.path.join(folder, "run.lac")
        signals, components = 100, 6
        subprocess.run([os.path.join(bench, "bench_th_ascii"), "generate", path, str(signals),
                        str(components), str(30000 // scale)], check=True)
        with open(path, "rb") as f:
            head = f.read(1 << 20)
        offset = 0
        for _ in range(3 + signals + components):
            offset = head.index(b"\n", offset) + 1
        inputs["ascii"] = (path, offset)
    if "csvT" in only:
        path = os.path.join(folder, "run.csv")
        subprocess.run([os.path.join(bench, "bench_csv"), "generate", path,
                        str(2000000 // scale), "10"], check=True)
        inputs["csv"] = path
    if "hdf5" in only:
        sys.path[:0] = [HERE, os.path.join(build, "python")]
        import run_hdf5
        path = os.path.join(folder, "anim.h5")
        run_hdf5.write_animation(path, 1000000 // scale, 50)
        inputs["hdf5"] = path
    if "hdf4" in only:
        sys.path.insert(0, HERE)
        import run_hdf4
        path = os.path.join(folder, "curves.hdf")
        run_hdf4.write(path, 200, 100000 // scale)
        inputs["hdf4"] = path
    if "diadem" in only:
        sub = os.path.join(folder, "diadem")
        os.mkdir(sub)
        subprocess.run([os.path.join(bench, "bench_diadem"), "binary", sub,
                        str(1000000 // scale)], check=True)
        inputs["diadem"] = sub
    if "cfd" in only:
        sys.path[:0] = [HERE, os.path.join(build, "python")]
        import run_cfd_frames
        path = os.path.join(folder, "cfd.h5")
        run_cfd_frames.write(path, 10 if not small else 5, 3)
        inputs["cfd"] = path
    if "iso" in only:
        sys.path.insert(0, HERE)
        import run_iso
        inputs["iso"] = run_iso.write_files(folder, 1000000)[0]
    if "csvPy" in only:
        path = os.path.join(folder, "small.csv")
        subprocess.run([os.path.join(bench, "bench_csv"), "generate", path,
                        str(100000 // scale), "10"], check=True, stdout=subprocess.DEVNULL)
        inputs["csvPy"] = path
    if "asciiPy" in only:
        path = os.path.join(folder, "small.lac")
        subprocess.run([os.path.join(bench, "bench_th_ascii"), "generate", path, "20", "3",
                        str(10000 // scale)], check=True, stdout=subprocess.DEVNULL)
        inputs["asciiPy"] = path
    if "hdf5Py" in only:
        sys.path[:0] = [HERE, os.path.join(build, "python")]
        import run_hdf5
        path = os.path.join(folder, "small.h5")
        run_hdf5.write_animation(path, 100000 // scale, 10)
        inputs["hdf5Py"] = path
    if "diademPy" in only:
        sub = os.path.join(folder, "diadem_text")
        os.mkdir(sub)
        subprocess.run([os.path.join(bench, "bench_diadem"), "ascii", sub, str(20000 // scale)],
                       check=True, stdout=subprocess.DEVNULL)
        inputs["diademPy"] = os.path.join(sub, "ascii.dat")
    return inputs


def make_rows(build, inputs):
    load = os.path.join(build, "bench", "bench_fresh_load")
    pyenv = {"PYTHONPATH": os.path.join(build, "python")}
    one = {"POSTDATA_TEXT_THREADS": "1"}
    rows = []
    if "ascii" in inputs:
        path, offset = inputs["ascii"]
        rows.append(Row("ascii1", "generic ASCII, 1 thread, vs bare from_chars loop",
                        {"cmd": [load, "curves", path], "env": one},
                        {"cmd": [load, "bare", path, str(offset)], "env": {}},
                        "speed", ">= 1.0", "ours", "bare loop"))
        rows.append(Row("asciiT", "generic ASCII, default threads, vs own 1 thread",
                        {"cmd": [load, "curves", path], "env": {}},
                        {"cmd": [load, "curves", path], "env": one},
                        "speed", ">= 3 (4 cores)", "threads", "1 thread"))
    if "csv" in inputs:
        path = inputs["csv"]
        rows.append(Row("csvT", "CSV, default threads, vs own 1 thread",
                        {"cmd": [load, "curves", path], "env": {}},
                        {"cmd": [load, "curves", path], "env": one},
                        "speed", ">= 3 (4 cores)", "threads", "1 thread"))
    if "hdf5" in inputs:
        path = inputs["hdf5"]
        rows.append(Row("hdf5", "HDF5 1e6 nodes x 50 frames, pypostdata info vs h5py",
                        python_side(OURS_PY, path, pyenv,
                                    [PYTHON, "-m", "pypostdata", "info", path]),
                        python_side(PEER_H5PY, path, {},
                                    [PYTHON, "-c", PEER_H5PY, path, "1"]),
                        "time", "<= 0.7", "pypostdata", "h5py"))
    if "hdf4" in inputs:
        path = inputs["hdf4"]
        rows.append(Row("hdf4", "HDF4 200 x 1e5, pypostdata info vs pyhdf",
                        python_side(OURS_PY, path, pyenv,
                                    [PYTHON, "-m", "pypostdata", "info", path]),
                        python_side(PEER_PYHDF, path, {},
                                    [PYTHON, "-c", PEER_PYHDF, path, "1"]),
                        "time", "<= 1.0", "pypostdata", "pyhdf"))
    if "diadem" in inputs:
        folder = inputs["diadem"]
        rows.append(Row("diadem", "DIAdem binary 1 GB vs numpy.fromfile views",
                        {"cmd": [load, "curves", os.path.join(folder, "binary.dat")], "env": {}},
                        python_side(PEER_FROMFILE, folder),
                        "time", "<= 1.2", "ours", "numpy"))
    if "iso" in inputs:
        path = inputs["iso"]
        rows.append(Row("iso", "ISO channel 1e6, in Python vs from C++",
                        python_side(OURS_PY, path, pyenv),
                        {"cmd": [load, "general", path], "env": {}},
                        "time", "1.0", "Python", "C++"))
    for name, title, mode in (("csvPy", "CSV 12 MB", "general"),
                              ("asciiPy", "generic ASCII 7 MB", "general"),
                              ("hdf5Py", "HDF5 1e5 nodes x 10 frames", "general-animation"),
                              ("diademPy", "DIAdem text 5 MB", "general")):
        if name in inputs:
            rows.append(Row(name, "%s, in Python vs from C++" % title,
                            python_side(OURS_PY, inputs[name], pyenv),
                            {"cmd": [load, mode, inputs[name]], "env": {}},
                            "time", "1.0", "Python", "C++"))
    if "cfd" in inputs:
        path = inputs["cfd"]
        rows.append(Row("cfd", "CFD frames 1e6 cells x 3 vs h5py",
                        driver_side("run_cfd_frames", "ours", path, pyenv),
                        driver_side("run_cfd_frames", "peer", path, pyenv),
                        "time", "<= 1.2", "ours", "h5py"))
    return rows


def ab_row(row, setting):
    """The row's own side against itself with setting (KEY=VALUE) in its environment."""
    key, value = setting.split("=", 1)
    changed = dict(row.a, env=dict(row.a["env"], **{key: value}))
    plain = dict(row.a, env=dict(row.a["env"]))
    plain["env"].pop(key, None)
    return Row(row.name, "%s: %s %s vs without" % (row.title, row.a_label, setting), changed,
               plain, "time", "-", setting, "without")


def ratio_of(row, kind):
    a, b = row.times["a"][kind], row.times["b"][kind]
    return [(y / x if row.ratio == "speed" else x / y) for x, y in zip(a, b)]


def seconds(value):
    """Seconds with three significant digits at least (a load of a few ms keeps its tenths)."""
    return "%.3f" % value if value >= 0.1 else "%.4f" % value


def spread(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_rows(rows, rounds, pin, pause):
    for r in range(rounds):
        for row in rows:
            sides = [("a", row.a), ("b", row.b)]
            if r % 2:
                sides.reverse()
            for key, side in sides:
                got = run_side(side, pin, pause)
                row.times[key]["fresh"].append(got["fresh"])
                row.times[key]["warm"].append(got["warm"])
                fields = got["fields"]
                if "peak_kb" in fields and "result_kb" in fields:
                    row.extra.setdefault(key, []).append(
                        float(fields["peak_kb"]) / float(fields["result_kb"]))


def report(rows, rounds, pin, pause, before, after):
    where = "pinned to %d core%s (taskset -c 0-%d)" % (pin, "" if pin == 1 else "s", pin - 1) \
        if pin else "unpinned"
    if pause:
        where += ", %g s idle before every process" % pause
    print("\n%s, %d rounds, load average %s before, %s after" % (where, rounds, before, after))
    print("| work | sides | fresh: A / B s | fresh ratio | warm: A / B s | warm ratio | goal |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        med = {k: {kind: statistics.median(row.times[k][kind]) for kind in ("fresh", "warm")}
               for k in ("a", "b")}
        print("| %s | %s / %s | %s / %s | %s | %s / %s | %s | %s %s |" % (
            row.title, row.a_label, row.b_label, seconds(med["a"]["fresh"]),
            seconds(med["b"]["fresh"]), spread(ratio_of(row, "fresh")), seconds(med["a"]["warm"]),
            seconds(med["b"]["warm"]),
            spread(ratio_of(row, "warm")), row.ratio, row.goal))
    for row in rows:
        for key, label in (("a", row.a_label), ("b", row.b_label)):
            if key in row.extra:
                print("  peak memory of the first load / result bytes, %s, %s: %s" %
                      (row.name, label, spread(row.extra[key])))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cores", default="0")
    parser.add_argument("--only", default="ascii1,asciiT,csvT,hdf5,hdf4,diadem,iso,cfd")
    parser.add_argument("--small", action="store_true")
    parser.add_argument("--pause", type=float, default=0.0)
    parser.add_argument("--ab", metavar="KEY=VALUE")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    only = set(args.only.split(","))
    with tempfile.TemporaryDirectory(prefix="bench_fresh_") as folder:
        inputs = make_inputs(folder, build, args.small, only)
        for pin in [int(c) for c in args.cores.split(",")]:
            rows = [row for row in make_rows(build, inputs) if row.name in only]
            if args.ab:
                rows = [ab_row(row, args.ab) for row in rows]
            before = load_average()
            run_rows(rows, args.rounds, pin, args.pause)
            report(rows, args.rounds, pin, args.pause, before, load_average())
    print("\ncommand: %s" % " ".join([PYTHON] + sys.argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
