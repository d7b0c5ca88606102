"""The command line on every bundled sample: info, export, plot and exit codes."""

import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import ANIMATION_FILES, ANIMATIONS, CURVE_FILES, DATA, MESH_FILES, iso_mme, skip_without_converter


def run(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "pypostdata", *map(str, args)], capture_output=True,
                          text=True, cwd=cwd, env=dict(os.environ), timeout=120)


def run_here(*args):
    """The command line in this process (the same code as the installed script, which
    test_exit_codes runs): its exit code, standard output and standard error."""
    import contextlib
    import io

    from pypostdata import cli

    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = cli.main(list(map(str, args)))
        except SystemExit as e:
            code = e.code
    return subprocess.CompletedProcess(args, code, out.getvalue(), err.getvalue())


@pytest.mark.parametrize("name", ANIMATION_FILES + CURVE_FILES)
def test_every_command_on_every_sample(name, tmp_path):
    skip_without_converter(name)
    import matplotlib.image
    import pandas as pd

    info = run_here("info", DATA / name)
    assert info.returncode == 0, info.stderr
    assert info.stdout.startswith("%s: %s" % (DATA / name, "animation" if name in ANIMATIONS else "curves"))

    out = tmp_path / "out.csv"
    export = run_here("export", DATA / name, "--csv", out)
    if name in ANIMATIONS and not ANIMATIONS[name]:
        # Geometry alone has no values over time: said so, and nothing written.
        assert export.returncode == 1 and "no entity values" in export.stderr and "--mesh" in export.stderr
        assert not out.exists()
    else:
        assert export.returncode == 0, export.stderr
        df = pd.read_csv(out, index_col=0)
        assert len(df) > 0 and len(df.columns) > 0
        assert np.isfinite(df.to_numpy(dtype=float)).any()

    mesh = run_here("export", DATA / name, "--mesh", tmp_path / "out.vtu")
    if name in ANIMATIONS:
        assert mesh.returncode == 0, mesh.stderr
    else:
        assert mesh.returncode == 1 and "curves have no mesh" in mesh.stderr

    png = tmp_path / "out.png"
    plot = run_here("plot", DATA / name, "-o", png)
    assert plot.returncode == 0, plot.stderr
    assert np.std(matplotlib.image.imread(png)[..., :3]) > 0.02


@pytest.mark.parametrize("name", MESH_FILES)
def test_mesh_of_every_format_reads_back(name, tmp_path):
    skip_without_converter(name)
    import meshio

    import pypostdata

    with pypostdata.open(DATA / name, frames="all") as a:
        last = a.frames_loaded - 1
        expected_points = np.concatenate([m.nodes(last) for m in a.fe_models])
        elements = sum(p.element_count for m in a.fe_models for p in m.parts)
        node_contours = {n for m in a.fe_models for n in m.node_contours}
        element_contours = {n for m in a.fe_models for p in m.parts for n in p.element_contours}
        failed = np.concatenate([np.isin(np.arange(p.element_count), p.failed(last))
                                 for m in a.fe_models for p in m.parts if p.element_count])
        if any(len(p.failed(f)) for p in a.fe_parts for f in range(a.frames_loaded)):
            element_contours.add("failed")  # the elements failed per frame, flagged
    out = tmp_path / "mesh.vtu"
    result = run_here("export", DATA / name, "--mesh", out, "--frame", last)
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(out)
    assert len(mesh.points) == len(expected_points)
    assert sum(len(c.data) for c in mesh.cells) == elements > 0
    assert np.allclose(mesh.points, expected_points)
    assert set(mesh.point_data) == node_contours
    assert set(mesh.cell_data) == element_contours
    if "failed" in element_contours:
        assert np.concatenate(mesh.cell_data["failed"]).tolist() == failed.astype(float).tolist()


def test_info_of_several_files_and_the_iso_code():
    info = run("info", iso_mme(), DATA / "th" / "sled.frc")
    assert info.returncode == 0
    assert "code 24NECKUP00P2MOZP" in info.stdout and "[Nm]" in info.stdout
    assert "Shoulder belt" in info.stdout


def test_exit_codes(tmp_path):
    assert run().returncode == 2
    assert run("frobnicate").returncode == 2
    assert run("plot", DATA / "th" / "sled.frc").returncode == 2  # -o missing
    missing = run("info", tmp_path / "missing.kn3")
    assert missing.returncode == 1 and "missing.kn3" in missing.stderr
    (tmp_path / "alone.fai").write_text((DATA / "kn3" / "sled.fai").read_text())
    lonely = run("info", tmp_path / "alone.fai")
    assert lonely.returncode == 1 and "1109" in lonely.stderr
    nomesh = run("export", DATA / "th" / "sled.frc", "--mesh", tmp_path / "x.vtu")
    assert nomesh.returncode == 1 and "no mesh" in nomesh.stderr
    nomatch = run("plot", DATA / "th" / "sled.frc", "--curve", "nothing*", "-o", tmp_path / "p.png")
    assert nomatch.returncode == 1


@pytest.mark.parametrize("name,pattern", [("th/sled.frc", None), ("iso/dummy.chn", "Head*"),
                                          ("kn3/sled.kn3", "Body_*")])
def test_plot_writes_a_picture_that_is_not_blank(name, pattern, tmp_path):
    import matplotlib.image

    out = tmp_path / "plot.png"
    args = ["plot", DATA / name, "-o", out] + (["--curve", pattern] if pattern else [])
    result = run(*args)
    assert result.returncode == 0, result.stderr
    pixels = matplotlib.image.imread(out)
    assert pixels.shape[0] > 100 and pixels.shape[1] > 100
    assert np.std(pixels[..., :3]) > 0.05
    # Several distinct line colours besides the black, white and grey of the axes.
    colours = {tuple(p) for p in (pixels[..., :3].reshape(-1, 3) * 255).astype(int)[::7]}
    assert sum(1 for r, g, b in colours if max(r, g, b) - min(r, g, b) > 60) > 2


def test_plot_labels_carry_units(tmp_path):
    from pypostdata import cli

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    saved = []
    original = plt.Figure.savefig

    def keep(fig, *a, **k):
        ax = fig.axes[0]
        saved.append((ax.get_xlabel(), ax.get_ylabel(), [l.get_label() for l in ax.get_lines()]))
        return original(fig, *a, **k)

    plt.Figure.savefig = keep
    try:
        assert cli.main(["plot", str(DATA / "th" / "sled.frc"), "-o", str(tmp_path / "p.png")]) == 0
    finally:
        plt.Figure.savefig = original
    xlabel, ylabel, labels = saved[0]
    assert xlabel == "time [ms]" and ylabel == "[N] / [mm]"
    assert "Lap belt/Force [N]" in labels


def test_mesh_export_reads_back(tmp_path, monkeypatch):
    import meshio

    import pypostdata

    a = pypostdata.open(DATA / "kn3" / "sled.fai", frames="all")
    model = a.fe_models[0]
    nodes = model.node_count
    elements = sum(p.element_count for p in model.parts)
    out = tmp_path / "sled.vtu"
    result = run("export", DATA / "kn3" / "sled.fai", "--mesh", out, "--frame", 4)
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(out)
    assert len(mesh.points) == nodes
    assert sum(len(c.data) for c in mesh.cells) == elements
    assert np.allclose(mesh.points, model.nodes(4))
    assert np.allclose(mesh.point_data[model.node_contours[0]], model.node_contour(4, model.node_contours[0]))
    xdmf = tmp_path / "sled.xdmf"
    assert run("export", DATA / "kn3" / "sled.fai", "--mesh", xdmf).returncode == 0
    assert (tmp_path / "sled.h5").exists()
    monkeypatch.chdir(tmp_path)  # the reader resolves the HDF5 companion from the current folder
    with meshio.xdmf.TimeSeriesReader(xdmf.name) as reader:
        points, cells = reader.read_points_cells()
        assert len(points) == nodes and sum(len(c.data) for c in cells) == elements
        assert reader.num_steps == a.frames_loaded


def test_progress_bar_on_slow_loads():
    import io

    from pypostdata.cli import _Progress

    stream = io.StringIO()
    bar = _Progress(stream, delay=0.0)
    bar(5, 10)
    bar.close()
    assert "loading frames 5/10" in stream.getvalue()
    quiet = io.StringIO()
    bar = _Progress(quiet, delay=60.0)
    bar(5, 10)
    bar.close()
    assert quiet.getvalue() == ""


def test_the_iso_mme_example_runs(tmp_path):
    from conftest import ROOT

    iso_mme()
    out = tmp_path / "iso.png"
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "iso_mme_notebook.py"), str(out)],
                            capture_output=True, text=True, env=dict(os.environ), timeout=120)
    assert result.returncode == 0, result.stderr
    assert "24NECKUP00P2MOZP" in result.stdout and out.stat().st_size > 10000
    absent = subprocess.run([sys.executable, str(ROOT / "examples" / "iso_mme_notebook.py"), str(out)],
                            capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, POSTDATA_SAMPLES_DIR=str(tmp_path / "none")))
    assert absent.returncode == 0 and "not here" in absent.stdout


# ---------------------------------------------------------------- gas-flow meshes

CFD_SAMPLE = DATA / "cfd" / "cfd_two_levels.h5"
CHAMBER_SAMPLE = DATA / "cfd" / "gasflow_chambers.h5"
CFD_GROUP = "TIME_%d/SYSTEM_1/FE_MODEL_1/CFD_AMR_1"


@pytest.fixture
def varying_cfd(tmp_path):
    """The CFD sample with the fine blocks' solver process taken out of frame 2, so that
    frame's mesh differs from the others."""
    import shutil

    import h5py

    path = tmp_path / "varying.h5"
    shutil.copy(CFD_SAMPLE, path)
    with h5py.File(path, "r+") as f:
        del f[CFD_GROUP % 2 + "/PROC_2"]
    return path


def library_counts(path):
    import pypostdata

    with pypostdata.open(path, frames="all") as a:
        raw = a.entity("CFD AMR")._proxy
        return [(raw.fnGetNrOfElements(f), raw.fnGetNrOfNodes(f)) for f in range(a.frames_loaded)]


def info_counts(stdout):
    """(elements, nodes) per frame from the "frames 1-3: E elements, N nodes" lines."""
    import re

    counts = []
    for first, last, e, n in re.findall(r"frames? (\d+)(?:-(\d+))?: (\d+) elements, (\d+) nodes", stdout):
        counts += [(int(e), int(n))] * (int(last or first) - int(first) + 1)
    return counts


def test_info_prints_the_generated_counts_of_every_frame(varying_cfd):
    for path in (CFD_SAMPLE, varying_cfd):
        info = run_here("info", path)
        assert info.returncode == 0, info.stderr
        expected = library_counts(path)
        assert info_counts(info.stdout) == expected and all(e > 0 for e, _ in expected)
    assert len(set(library_counts(varying_cfd))) == 2


def test_gas_flow_mesh_export_reads_back_per_frame(varying_cfd, tmp_path, monkeypatch):
    import xml.etree.ElementTree as ET

    import meshio

    import pypostdata

    counts = library_counts(varying_cfd)
    with pypostdata.open(varying_cfd, frames="all") as a:
        gas = a.entity("CFD AMR")
        names = set(gas.element_contours)
        contours = [gas.element_contour(f) for f in range(a.frames_loaded)]
        nodes = [np.array(gas.nodes(f)) for f in range(a.frames_loaded)]
        times = a.times

    def check(mesh, f):
        assert (sum(len(c.data) for c in mesh.cells), len(mesh.points)) == counts[f]
        assert {c.type for c in mesh.cells} == {"hexahedron"}
        assert np.allclose(mesh.points, nodes[f])
        assert set(mesh.cell_data) == names
        assert np.allclose(np.concatenate(mesh.cell_data["temperature"]), contours[f][0])

    one = tmp_path / "one.vtu"
    assert run_here("export", varying_cfd, "--mesh", one, "--frame", 1).returncode == 0
    check(meshio.read(one), 1)

    series = tmp_path / "series.vtu"
    result = run_here("export", varying_cfd, "--mesh", series, "--frame", "all")
    assert result.returncode == 0, result.stderr
    steps = ET.parse(tmp_path / "series.pvd").getroot().findall("Collection/DataSet")
    assert [float(s.get("timestep")) for s in steps] == pytest.approx(list(times))
    for f, step in enumerate(steps):
        check(meshio.read(tmp_path / step.get("file")), f)

    xdmf = tmp_path / "gas.xdmf"
    result = run_here("export", varying_cfd, "--mesh", xdmf)
    assert result.returncode == 0, result.stderr
    monkeypatch.chdir(tmp_path)
    with meshio.xdmf.TimeSeriesReader(xdmf.name) as reader:
        assert reader.num_steps == len(counts)
        for f in range(reader.num_steps):
            # Every step has its own grid: read the step's mesh, then its data.
            reader.mesh_grid = reader.collection[f]
            points, cells = reader.read_points_cells()
            t, _, cell_data = reader.read_data(f)
            assert t == pytest.approx(times[f])
            check(meshio.Mesh(points, cells, cell_data=cell_data), f)


def test_chamber_export_flags_the_cells_out_of_use(tmp_path, monkeypatch):
    import meshio

    import pypostdata

    with pypostdata.open(CHAMBER_SAMPLE, frames="all") as a:
        chambers = [e for e in a.walk() if isinstance(e, pypostdata.AirbagChamber)]
        points = np.concatenate([c.nodes(1) for c in chambers])
        failed = np.concatenate([np.isin(np.arange(p.element_count), p.failed(1))
                                 for c in chambers for p in c.parts])
        names = {n for c in chambers for p in c.parts for n in p.element_contours}
        frames = a.frames_loaded
    out = tmp_path / "chambers.vtu"
    result = run_here("export", CHAMBER_SAMPLE, "--mesh", out, "--frame", 1)
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(out)
    assert np.allclose(mesh.points, points)
    assert set(mesh.cell_data) == names | {"failed"}
    assert np.concatenate(mesh.cell_data["failed"]).tolist() == failed.astype(float).tolist() and failed.any()
    xdmf = tmp_path / "chambers.xdmf"
    assert run_here("export", CHAMBER_SAMPLE, "--mesh", xdmf).returncode == 0
    monkeypatch.chdir(tmp_path)
    with meshio.xdmf.TimeSeriesReader(xdmf.name) as reader:
        mesh_points, _ = reader.read_points_cells()
        assert reader.num_steps == frames and len(mesh_points) == len(points)
        assert np.allclose(reader.read_data(1)[1]["coordinates"], points)


def test_gas_flow_exit_codes(tmp_path):
    import shutil

    import h5py

    bad = tmp_path / "absurd_level.h5"
    shutil.copy(CFD_SAMPLE, bad)
    with h5py.File(bad, "r+") as f:
        f["MODEL_0/SYSTEM_1/FE_MODEL_1/CFD_AMR_1"].attrs["CLEVEL"] = np.int32(9)
    info = run("info", bad)
    assert info.returncode == 0 and "frames 1-3: 0 elements, 0 nodes" in info.stdout
    # The reason goes to standard error, once per frame.
    assert info.stderr.count("CLEVEL 9") == 3 and "CLEVEL" not in info.stdout
    empty = run("export", bad, "--mesh", tmp_path / "x.vtu")
    assert empty.returncode == 1 and "frame 0 has no elements" in empty.stderr
    assert not (tmp_path / "x.vtu").exists()
    frameless = tmp_path / "frameless.h5"
    shutil.copy(CFD_SAMPLE, frameless)
    with h5py.File(frameless, "r+") as f:
        for name in [n for n in f if n.startswith("TIME_")]:
            del f[name]
    info = run_here("info", frameless)
    assert info.returncode == 0 and "CFD AMR" in info.stdout and not info_counts(info.stdout)
    nothing = run_here("export", frameless, "--mesh", tmp_path / "z.xdmf")
    assert nothing.returncode == 1 and "no frame" in nothing.stderr
    # A frame whose mesh cannot be generated is left out of a VTU series, with a word why.
    gap = tmp_path / "gap.h5"
    shutil.copy(CFD_SAMPLE, gap)
    with h5py.File(gap, "r+") as f:
        del f[CFD_GROUP % 2 + "/ROOT_CELL"]
    series = run_here("export", gap, "--mesh", tmp_path / "gap.vtu", "--frame", "all")
    assert series.returncode == 0 and "frame 1 has no elements" in series.stderr
    assert sorted(p.name for p in tmp_path.glob("gap_*.vtu")) == ["gap_0000.vtu", "gap_0002.vtu"]
    # The XDMF's arrays go to OUT.h5: never over the input file.
    before = bad.read_bytes()
    clash = run_here("export", bad, "--mesh", tmp_path / "absurd_level.xdmf")
    assert clash.returncode == 1 and "overwrite the input" in clash.stderr and bad.read_bytes() == before
    past = run("export", CFD_SAMPLE, "--mesh", tmp_path / "y.vtu", "--frame", 7)
    assert past.returncode == 1 and "out of range" in past.stderr
    assert run("export", CFD_SAMPLE, "--mesh", tmp_path / "y.vtu", "--frame", "last").returncode == 2


@pytest.mark.parametrize("path", [CFD_SAMPLE, CHAMBER_SAMPLE])
def test_every_command_on_the_gas_flow_samples(path, tmp_path):
    import matplotlib.image
    import meshio

    assert run_here("info", path).returncode == 0
    csv = run_here("export", path, "--csv", tmp_path / "out.csv")
    assert csv.returncode == 1 and "no entity values" in csv.stderr and "--mesh" in csv.stderr
    mesh = run_here("export", path, "--mesh", tmp_path / "out.vtu")
    assert mesh.returncode == 0, mesh.stderr
    assert sum(len(c.data) for c in meshio.read(tmp_path / "out.vtu").cells) > 0
    png = tmp_path / "out.png"
    plot = run_here("plot", path, "-o", png)
    assert plot.returncode == 0, plot.stderr
    # The mesh is drawn: coloured line pixels, not an empty box.
    pixels = matplotlib.image.imread(png)[..., :3].reshape(-1, 3)
    assert (np.ptp(pixels, axis=1) > 0.3).sum() > 500


def test_mesh_export_writes_the_conforming_mesh_when_asked(tmp_path):
    import meshio

    from test_cfd import octant_blocks, samples

    path = tmp_path / "octant.h5"
    samples().write_cfd(str(path), frames=1, clevel=1, blocks=octant_blocks())
    for flags, counts in (((), (246, 397)), (("--conforming",), (253, 404))):
        out = tmp_path / ("mesh%d.vtu" % len(flags))
        result = run_here("export", path, "--mesh", out, *flags)
        assert result.returncode == 0, result.stderr
        mesh = meshio.read(out)
        assert (sum(len(c.data) for c in mesh.cells), len(mesh.points)) == counts
