"""pypostdata.batch: design studies over many result files on Dask, against a plain loop;
a local cluster of worker processes, a scheduler and workers of their own processes (one
killed during the run), the shipped extractors, the outputs and the command line."""

import math
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest

import pypostdata
from pypostdata import batch
from conftest import DATA

distributed = pytest.importorskip("distributed")

HERE = pathlib.Path(__file__).resolve().parent
# Worker processes import the package and this module (for the test's own extractors).
WORKER_PATH = os.pathsep.join([os.environ.get("PYTHONPATH", ""), str(HERE)])

# One result of every kind, with the companions it needs, as a study's run folders hold them.
KINDS = {
    "kn3": ["kn3/sled.kn3", "kn3/sled.fai", "kn3/sled.cntani"],
    "hdf5": ["hdf5/sled_anim.h5", "hdf5/sled_th.h5"],
    "cfd": ["cfd/cfd_two_levels.h5", "cfd/gasflow_chambers.h5"],
    "th": ["th/sled.frc", "th/sled.lac", "th/contact.energy", "th/contact.enggrp"],
    "iso": ["iso/sled.iso", "iso/sled.001", "iso/sled.002", "iso/belt.c01"],
    "csv": ["csv/sled_run.csv", "csv/scope.tsv"],
    "diadem": ["diadem/sled.dat", "diadem/sled.001", "diadem/sled.002", "diadem/sled.003"],
    "hdf4": ["hdf4/sled_test.hdf"],
}
# The files a study loads (companions are read through them).
LOADED = ["kn3/sled.kn3", "kn3/sled.fai", "hdf5/sled_anim.h5", "hdf5/sled_th.h5",
          "cfd/cfd_two_levels.h5", "cfd/gasflow_chambers.h5", "th/sled.frc", "th/sled.lac",
          "th/contact.energy", "iso/sled.iso", "iso/belt.c01", "csv/sled_run.csv",
          "csv/scope.tsv", "diadem/sled.dat", "hdf4/sled_test.hdf"]


def shape(result):
    """An extractor of the test's own: what any result tells about itself."""
    if isinstance(result, pypostdata.Curves):
        return {"kind": "curves", "curves": len(result.curves),
                "samples": int(sum(len(c) for c in result.curves))}
    result.load_frames()
    return {"kind": "animation", "frames": result.frames_loaded,
            "last time": float(result.times[-1]) if result.frames_loaded else math.nan}


def slow_shape(result):
    time.sleep(0.15)
    marker = os.environ.get("POSTDATA_TEST_MARKERS")
    if marker:
        pathlib.Path(marker, "%d-%d" % (os.getpid(), time.monotonic_ns())).touch()
    return shape(result)


def dies_on_poison(result):
    if "poison" in result.path:
        os._exit(3)
    return {"ok": 1}


@pytest.fixture(scope="module")
def study(tmp_path_factory):
    """run folders of every kind, a corrupt result and a path that does not exist."""
    root = tmp_path_factory.mktemp("study")
    paths = []
    for i, name in enumerate(LOADED):
        folder = root / ("run%02d" % i)
        folder.mkdir()
        kind = name.split("/")[0]
        for companion in KINDS[kind]:
            shutil.copy(DATA / companion, folder / pathlib.Path(companion).name)
        paths.append(str(folder / pathlib.Path(name).name))
    corrupt = root / "run98" / "result.h5"
    corrupt.parent.mkdir()
    data = (DATA / "hdf5" / "sled_anim.h5").read_bytes()
    corrupt.write_bytes(data[:8] + bytes(len(data) // 3))  # the signature, then nothing readable
    paths.append(str(corrupt))
    paths.append(str(root / "run99" / "result.h5"))  # missing
    return paths


def plain_loop(paths, extractors):
    """The rows a script loop of its own makes."""
    rows = []
    for p in paths:
        row = {"path": p}
        with pypostdata.open(p) as r:
            for f in extractors:
                row.update(f(r))
        row["error"] = None
        rows.append(row)
    return rows


def assert_row_equal(got, want):
    assert set(got) == set(want), (got["path"], set(got) ^ set(want))
    for key, value in want.items():
        g = got[key]
        if isinstance(value, float) and math.isnan(value):
            assert isinstance(g, float) and math.isnan(g), (got["path"], key, g)
        else:
            assert g == value, (got["path"], key, g, value)


def test_local_cluster_rows_equal_a_plain_loop_and_bad_files_carry_errors(study):
    extractors = [batch.peaks("*"), shape, batch.contour_range("Fabric", "thickness")]
    good = study[:-2]
    start = time.monotonic()
    df = batch.run(study, [batch.peaks("*"), shape], workers=3, progress=False)
    assert time.monotonic() - start < 60  # the run ends by itself
    assert list(df["path"]) == study
    want = plain_loop(good, [batch.peaks("*"), shape])
    for i, w in enumerate(want):
        got = {k: v for k, v in df.iloc[i].to_dict().items() if k in w}
        assert_row_equal(got, w)
        # Columns of other files are empty in this row.
        others = [k for k in df.columns if k not in w]
        assert df.iloc[i][others].isna().all(), (w["path"], df.iloc[i][others].dropna())
    corrupt, missing = df.iloc[-2], df.iloc[-1]
    assert corrupt["error"].startswith("error 1107") or corrupt["error"].startswith("error 1105")
    assert missing["error"] == "error 1105: no such file"
    assert df.iloc[:-2]["error"].isna().all()
    assert df.attrs["wall_time"] > 0
    # An extractor that does not apply to a file is that file's error, the others go on.
    df = batch.run(good, extractors, workers=2, progress=False)
    fabric = df[df["path"].str.endswith("sled_anim.h5")].iloc[0]
    assert fabric["error"] is None and fabric["Fabric.thickness max"] > fabric["Fabric.thickness min"]
    # Curve results have no contours: nothing from that extractor, no error; animations
    # without the part carry the error.
    failed = df[df["error"].notna()]
    assert all(isinstance(pypostdata.open(p), pypostdata.Animation) for p in failed["path"])
    assert failed["error"].str.startswith("extractor contour_range('Fabric', 'thickness'): KeyError").all()
    assert len(failed) == sum(1 for p in good if isinstance(pypostdata.open(p), pypostdata.Animation)) - 1


@pytest.fixture(scope="module")
def client():
    with batch.local_cluster(2) as c:
        yield c


def test_paths_globs_and_an_existing_client(study, client):
    folder = pathlib.Path(study[0]).parents[1]
    df = batch.run(str(folder / "run0*" / "*.kn3"), shape, client=client, progress=False)
    assert list(df["path"]) == sorted(str(p) for p in folder.glob("run0*/*.kn3"))
    assert (df["frames"] == 20).all()
    assert client.status == "running"  # a caller's client stays open
    # The workers keep the C library's adaptive allocation (a trim threshold set by the
    # nanny would give every frame fresh pages).
    assert set(client.run(lambda: os.environ.get("MALLOC_TRIM_THRESHOLD_")).values()) == {None}
    with pytest.raises(ValueError, match="no file matches"):
        batch.run(str(folder / "nothing*" / "*.h5"), shape, client=client)
    # A path given twice is two rows.
    df = batch.run([study[0], study[0]], shape, client=client, progress=False)
    assert len(df) == 2 and df["error"].isna().all()


def test_a_file_that_kills_its_worker_twice_is_reported_and_the_run_goes_on(tmp_path):
    paths = []
    for name in ("a.csv", "poison.csv", "b.csv"):
        shutil.copy(DATA / "csv" / "sled_run.csv", tmp_path / name)
        paths.append(str(tmp_path / name))
    start = time.monotonic()
    df = batch.run(paths, dies_on_poison, workers=2, progress=False)
    assert time.monotonic() - start < 90
    assert list(df["ok"].iloc[[0, 2]]) == [1, 1]
    assert "KilledWorker" in df.iloc[1]["error"]


def test_progress_bar_counts_files(study, client, capsys):
    batch.run(study[:3], shape, client=client, progress=True)
    err = capsys.readouterr().err
    assert "files 3/3" in err and "0 failed" in err


def _start(args, env):
    return subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)


def _stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def _dask_command(name):
    """Debian installs dask-scheduler and dask-worker; the module form works everywhere."""
    found = shutil.which(name, path="/usr/bin:" + os.environ.get("PATH", ""))
    if found:
        return [found]
    return [sys.executable, "-m", "distributed.cli." + name.replace("-", "_")]


def test_scheduler_and_two_workers_of_their_own_one_killed_during_the_run(study, tmp_path):
    env = dict(os.environ, PYTHONPATH=WORKER_PATH, POSTDATA_TEST_MARKERS=str(tmp_path / "markers"))
    (tmp_path / "markers").mkdir()
    scheduler_file = tmp_path / "scheduler.json"
    scheduler = _start(_dask_command("dask-scheduler") + [
        "--host", "127.0.0.1", "--port", "0", "--dashboard-address", ":0",
        "--scheduler-file", str(scheduler_file)], env)
    workers = []
    try:
        deadline = time.monotonic() + 30
        while not scheduler_file.exists():
            assert scheduler.poll() is None, scheduler.stderr.read().decode()
            assert time.monotonic() < deadline, "the scheduler did not start"
            time.sleep(0.05)
        for _ in range(2):
            # No nanny: a killed worker stays dead.
            workers.append(_start(_dask_command("dask-worker") + [
                "--scheduler-file", str(scheduler_file), "--nthreads", "1", "--no-nanny",
                "--host", "127.0.0.1", "--dashboard-address", ":0"], env))
        import json

        address = json.loads(scheduler_file.read_text())["address"]
        with distributed.Client(address, timeout=30) as c:
            c.wait_for_workers(2, timeout=30)
        good = study[:-2] * 2
        result = {}
        runner = threading.Thread(target=lambda: result.update(
            df=batch.run(good, slow_shape, scheduler=address, progress=False)))
        runner.start()
        deadline = time.monotonic() + 60
        while len(list((tmp_path / "markers").iterdir())) < 4:
            assert time.monotonic() < deadline and runner.is_alive()
            time.sleep(0.02)
        workers[0].send_signal(signal.SIGKILL)
        workers[0].wait()
        runner.join(120)
        assert not runner.is_alive()
        df = result["df"]
        assert list(df["path"]) == good
        assert df["error"].isna().all(), df[df["error"].notna()][["path", "error"]]
        want = plain_loop(good, [shape])
        for i, w in enumerate(want):
            assert_row_equal({k: v for k, v in df.iloc[i].to_dict().items() if k in w}, w)
    finally:
        for w in workers:
            _stop(w)
        _stop(scheduler)


def test_peaks_of_matching_curves_with_their_times(tmp_path):
    path = tmp_path / "run.csv"
    t = np.arange(10) * 0.001
    y = np.array([0, 3, 9, 2, -5, -7, -1, 1, 0, 0])
    with open(path, "w") as f:
        f.write("Study run\nsimulation output\n2024-03-01\nunits in brackets\n"
                "Time [s],Head acc [g],Chest [mm],Other [N]\n")
        for k in range(10):
            f.write("%g,%g,%g,%g\n" % (t[k], y[k], -y[k], 1.0))
    with pypostdata.open(path) as r:
        head = r.find("Head*")[0].name
        row = batch.peaks("Head*")(r)
        assert row == {head + " max": 9.0, head + " t_max": pytest.approx(0.002),
                       head + " min": -7.0, head + " t_min": pytest.approx(0.005)}
        assert set(batch.peaks("*")(r)) == {"%s %s" % (c.name, k) for c in r.curves
                                            for k in ("max", "t_max", "min", "t_min")}
        assert len(r.curves) == 3
        assert batch.peaks("Nothing*")(r) == {}
    with pypostdata.open(DATA / "kn3" / "sled.kn3") as a:
        assert batch.peaks("*")(a) == {}


def test_contour_range_finds_where_and_when_over_all_frames():
    with pypostdata.open(DATA / "hdf5" / "sled_anim.h5", frames="all") as a:
        part = a.entity("Fabric")
        values = np.array([part.element_contour(f, "Von Mises stress mid") for f in range(a.frames_loaded)])
        f_max, e_max = np.unravel_index(np.nanargmax(values), values.shape)
        f_min, e_min = np.unravel_index(np.nanargmin(values), values.shape)
        row = batch.contour_range("Fabric", "Von Mises stress mid")(a)
        key = "Fabric.Von Mises stress mid"
        assert row[key + " max"] == values.max() and row[key + " min"] == values.min()
        assert row[key + " max id"] == part.element_ids[e_max]
        assert row[key + " min id"] == part.element_ids[e_min]
        assert row[key + " max time"] == pytest.approx(a.times[f_max])
        assert row[key + " min time"] == pytest.approx(a.times[f_min])
        model = a.entity("Airbag")
        row = batch.contour_range("Airbag", "nodal velocities Z")(a)
        nodes = np.array([model.node_contour(f, "nodal velocities Z") for f in range(a.frames_loaded)])
        assert row["Airbag.nodal velocities Z max"] == nodes.max()
        with pytest.raises(KeyError, match="nope"):
            batch.contour_range("Fabric", "nope")(a)
        with pytest.raises(KeyError):
            batch.contour_range("NoSuchPart", "thickness")(a)


def test_outputs_csv_hdf5_and_plot(study, client, tmp_path):
    df = batch.run(study, [shape], client=client, progress=False)
    csv = batch.to_csv(df, tmp_path / "study.csv")
    back = pd.read_csv(csv)
    assert list(back["path"]) == study and back["error"].notna().sum() == 2
    h5 = batch.to_hdf(df, tmp_path / "study.h5")
    back = pd.read_hdf(h5, "study")
    assert list(back["path"]) == study
    assert (back["error"] == "").sum() == len(study) - 2
    np.testing.assert_array_equal(back["frames"].to_numpy(), df["frames"].to_numpy())
    fig = batch.plot(df, x="frames", y="last time", path=tmp_path / "study.png")
    assert (tmp_path / "study.png").stat().st_size > 0
    texts = "\n".join(t.get_text() for t in fig.texts)
    assert texts.startswith("failed:\n") and texts.count("\nresult.h5: error 1105") == 2
    assert fig.axes[0].get_title() == "%d variants, 2 failed" % (len(study) - 2)
    with pytest.raises(KeyError):
        batch.plot(df, x="frames", y="nope")


def test_extractor_answers_that_are_not_dicts_are_the_files_error(study):
    row = batch.extract_file(study[0], lambda r: [1, 2])
    assert row["error"] == "extractor <lambda>: TypeError: answered list, not a dict"
    with pytest.raises(TypeError):
        batch.run(study, [shape, "not callable"])


def run_cli(*args, cwd=None, script=None):
    env = dict(os.environ, PYTHONPATH=WORKER_PATH)
    command = [str(script)] if script else [sys.executable, "-m", "pypostdata"]
    return subprocess.run(command + ["batch", *args], env=env, cwd=cwd,
                          capture_output=True, text=True, timeout=120)


def test_command_line_writes_the_table_and_exits_1_when_a_file_failed(study, tmp_path):
    folder = pathlib.Path(study[0]).parents[1]
    out = tmp_path / "study.csv"
    p = run_cli(str(folder / "run*" / "*.csv"), str(folder / "run*" / "result.h5"), "--peaks", "*",
                "-o", str(out), "--workers", "2")
    assert p.returncode == 1, p.stderr
    assert "files 3, failed 1, wall time" in p.stderr
    assert "run98/result.h5: error 110" in p.stderr
    df = pd.read_csv(out)
    assert len(df) == 3 and df["error"].notna().sum() == 1
    p = run_cli(str(folder / "run*" / "*.csv"), "--peaks", "*", "--workers", "1")
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith("path,")
    assert "files 2, failed 0" in p.stderr
    # The command as installed: its worker processes start from the script again.
    script = pathlib.Path(pypostdata.__file__).resolve().parents[1] / "bin" / "pypostdata"
    if script.exists():
        p = run_cli(str(folder / "run*" / "*.csv"), "--peaks", "*", "--workers", "2", script=script)
        assert p.returncode == 0 and "files 2, failed 0" in p.stderr, p.stderr[-2000:]
    p = run_cli(str(folder / "run*" / "*.csv"))
    assert p.returncode == 2 and "nothing to extract" in p.stderr
    p = run_cli(str(folder / "run*" / "*.csv"), "--rate-against", study[0])
    assert p.returncode == 2 and "needs at least one --map" in p.stderr
    p = run_cli(str(folder / "run*" / "*.csv"), "--rate-against", str(folder / "none.chn"), "--map", "A=B")
    assert p.returncode == 1 and "none.chn: no such file" in p.stderr
    p = run_cli(str(folder / "nothing*" / "*.csv"), "--peaks", "*")
    assert p.returncode == 1 and "no file matches" in p.stderr


# ---------------------------------------------------------------- criteria and rating

def write_mme(folder, stem, channels, step=1e-4):
    """An ISO channel list with one channel file per (code, name, unit, values)."""
    folder = pathlib.Path(folder)
    lines = ["Instrumentation standard    :test", "Number of channels          :%d" % len(channels)]
    for k, (code, name, unit, values) in enumerate(channels, 1):
        lines.append("Name of channel %03d         :%s" % (k, name))
        with open(folder / ("%s.%03d" % (stem, k)), "w") as f:
            f.write("Test object number          :1\n"
                    "Name of the channel         :%s\n" % name +
                    ("Channel code                :%s\n" % code if code else "") +
                    "Sampling interval           :%g\n" % step +
                    "Unit                        :%s\n" % unit +
                    "Time of first sample        :0\n"
                    "Number of samples           :%d\n" % len(values) +
                    "".join("%.9E\n" % v for v in values))
    path = folder / ("%s.chn" % stem)
    path.write_text("\n".join(lines) + "\n")
    return path


def test_criteria_by_iso_code_on_filtered_curves(tmp_path):
    a = pytest.importorskip("pypostdata.analysis")
    n = 2000
    t = np.arange(n) * 1e-4
    pulse = np.where((t > 0.02) & (t < 0.06), 80 * np.sin(np.pi * (t - 0.02) / 0.04), 0.0)
    pulse += 15 * np.sin(2 * np.pi * 2500 * t)  # ringing that CFC 1000 takes out
    deflection = 40 * np.sin(np.pi * np.clip(t - 0.02, 0, 0.05) / 0.05)  # mm
    channels = [("11HEAD0000H3ACXP", "Head X", "g", pulse * 0.6),
                ("11HEAD0000H3ACYP", "Head Y", "g", pulse * 0.0),
                ("11HEAD0000H3ACZP", "Head Z", "g", pulse * 0.8),
                ("11CHST0000H3DSXP", "Chest D", "mm", deflection)]
    path = write_mme(tmp_path, "test", channels)
    with pypostdata.open(path) as r:
        row = batch.criteria(dummy="H3-50M")(r)
        # The time axis as the file gives it (the channel reader forms it in float).
        t = np.array(r.curves[0].x, dtype=np.float64)
    ar = a.cfc(pulse, t[1] - t[0], 1000)
    assert row["HIC15"] == pytest.approx(a.hic(t, np.abs(ar), window=0.015).value, rel=1e-6)
    assert row["HIC36"] >= row["HIC15"]
    assert row["head a3ms [g]"] == pytest.approx(a.a3ms(t, np.abs(ar)), rel=1e-6)
    d = a.cfc(deflection / 1000.0, t[1] - t[0], 180)
    assert row["chest deflection [mm]"] == pytest.approx(np.max(np.abs(d)) * 1000, rel=1e-7)
    assert row["VC [m/s]"] == pytest.approx(a.vc(t, np.abs(d), dummy="H3-50M")[0], rel=1e-7)
    assert "Nij" not in row and not any(k.startswith("tibia") for k in row)
    # Recorded with CFC 1000 (code ending in A): not filtered again.
    recorded = write_mme(tmp_path, "recorded", [(c[:15] + "A", n, u, v) for c, n, u, v in channels[:3]])
    with pypostdata.open(recorded) as r:
        as_recorded = batch.criteria()(r)
    assert as_recorded["HIC15"] == pytest.approx(a.hic(t, np.abs(pulse), window=0.015).value, rel=1e-6)
    assert as_recorded["head a3ms [g]"] == pytest.approx(a.a3ms(t, np.abs(pulse)), rel=1e-6)
    # The filter takes the ringing out of the 3 ms level.
    assert as_recorded["head a3ms [g]"] > row["head a3ms [g]"] + 5
    # A result's own names, mapped onto the codes.
    own = write_mme(tmp_path, "own", [("", "HEAD_AX", "g", pulse * 0.6), ("", "HEAD_AY", "g", pulse * 0.0),
                                      ("", "HEAD_AZ", "g", pulse * 0.8)])
    with pypostdata.open(own) as r:
        mapped = batch.criteria(map={"11HEAD0000H3ACXP": "HEAD_AX", "11HEAD0000H3ACYP": "HEAD_AY",
                                     "11HEAD0000H3ACZP": "HEAD_AZ"})(r)
    assert mapped["HIC15"] == pytest.approx(row["HIC15"], rel=1e-9)


def test_rating_against_one_test_read_once_per_worker(tmp_path, client):
    a = pytest.importorskip("pypostdata.analysis")
    n = 1500
    t = np.arange(n) * 1e-4
    test_y = 50 * np.sin(2 * np.pi * 8 * t) * np.exp(-20 * t)
    test = write_mme(tmp_path, "test", [("11HEAD0000H3ACXP", "Head X", "g", test_y)])
    paths = []
    for k, scale in enumerate((1.0, 1.1, 0.5)):
        folder = tmp_path / ("run%d" % k)
        folder.mkdir()
        paths.append(str(write_mme(folder, "sim", [("", "HEAD_AX", "g", scale * test_y)])))
    extract = batch.rating(reference=test, map={"HEAD_AX": "11HEAD0000H3ACXP"})
    df = batch.run(paths, extract, client=client, progress=False)
    assert df["error"].isna().all(), df["error"]
    with pypostdata.open(test) as ref:
        for i, p in enumerate(paths):
            with pypostdata.open(p) as sim:
                want = a.iso18571(ref.curve("11HEAD0000H3ACXP"), sim.curve("HEAD_AX"))
            assert df.iloc[i]["HEAD_AX rating"] == pytest.approx(want.overall, rel=1e-12)
            assert df.iloc[i]["HEAD_AX grade"] == want.grade
    assert df.iloc[0]["HEAD_AX rating"] == pytest.approx(1.0)
    # In one process the reference is read once and kept.
    with pypostdata.open(paths[1]) as sim:
        extract(sim)
        kept = batch._REFERENCES[str(test.resolve())][1]
        extract(sim)
        assert batch._REFERENCES[str(test.resolve())][1] is kept
    assert df.iloc[2]["HEAD_AX rating"] < df.iloc[1]["HEAD_AX rating"] < 1.0
