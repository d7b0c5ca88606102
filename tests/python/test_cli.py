"""The command line on every bundled sample: info, export, plot and exit codes."""

import os
import subprocess
import sys

import numpy as np
import pytest

import pypostdata

from conftest import (ANIMATION_FILES, ANIMATIONS, CURVE_FILES, DATA, MESH_FILES, iso_mme, iso_mme_set_with_a_gap,
                      skip_without_converter)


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


# (sample, what info says it is, the error of export --csv or None, that of export --mesh)
EVERY_SAMPLE = (
    [(name, "animation", None if ANIMATIONS[name] else "no entity values", None) for name in ANIMATION_FILES]
    + [(name, "curves", None, "curves have no mesh") for name in CURVE_FILES])


@pytest.mark.parametrize("name, kind, csv_error, mesh_error", EVERY_SAMPLE, ids=[s[0] for s in EVERY_SAMPLE])
def test_every_command_on_every_sample(name, kind, csv_error, mesh_error, tmp_path):
    skip_without_converter(name)
    import matplotlib.image
    import pandas as pd

    info = run_here("info", DATA / name)
    assert info.returncode == 0, info.stderr
    assert info.stdout.startswith("%s: %s" % (DATA / name, kind))

    out = tmp_path / "out.csv"
    export = run_here("export", DATA / name, "--csv", out)
    if csv_error:
        # Said so, and nothing written.
        assert export.returncode == 1 and csv_error in export.stderr and "--mesh" in export.stderr
        assert not out.exists()
    else:
        assert export.returncode == 0, export.stderr
        df = pd.read_csv(out, index_col=0)
        assert len(df) > 0 and len(df.columns) > 0
        assert np.isfinite(df.to_numpy(dtype=float)).any()

    mesh = run_here("export", DATA / name, "--mesh", tmp_path / "out.vtu")
    if mesh_error:
        assert mesh.returncode == 1 and mesh_error in mesh.stderr
    else:
        assert mesh.returncode == 0, mesh.stderr

    png = tmp_path / "out.png"
    plot = run_here("plot", DATA / name, "-o", png)
    assert plot.returncode == 0, plot.stderr
    assert np.std(matplotlib.image.imread(png)[..., :3]) > 0.02


def vector_names(names):
    """The export's array names for contour names: "NAME X/Y/Z" triples become "NAME"."""
    names = set(names)
    stems = {n[:-2] for n in names if n.endswith(" X") and {n[:-2] + " Y", n[:-2] + " Z"} <= names}
    return {n for n in names if n[:-2] not in stems} | stems


@pytest.mark.parametrize("name", MESH_FILES)
def test_mesh_of_every_format_reads_back(name, tmp_path):
    skip_without_converter(name)
    import meshio

    import pypostdata

    with pypostdata.open(DATA / name, frames="all") as a:
        last = a.frames_loaded - 1
        expected_points = np.concatenate([m.nodes(last) for m in a.fe_models])
        node_ids = np.concatenate([m.node_ids for m in a.fe_models])
        elements = sum(p.element_count for m in a.fe_models for p in m.parts)
        element_ids = np.concatenate([p.element_ids for m in a.fe_models for p in m.parts if p.element_count])
        node_contours = vector_names(n for m in a.fe_models for n in m.node_contours)
        element_contours = vector_names(n for m in a.fe_models for p in m.parts for n in p.element_contours)
        failed = np.concatenate([np.isin(np.arange(p.element_count), p.failed(last))
                                 for m in a.fe_models for p in m.parts if p.element_count])
        if any(len(p.failed(f)) for p in a.fe_parts for f in range(a.frames_loaded)):
            element_contours.add("failed")  # the elements failed per frame, flagged
        displacement = expected_points - np.concatenate([m.nodes(0) for m in a.fe_models])
    out = tmp_path / "mesh.vtu"
    result = run_here("export", DATA / name, "--mesh", out, "--frame", last)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("wrote %s: 1 step, %d nodes, %d elements" % (out, len(expected_points),
                                                                                  elements))
    mesh = meshio.read(out)
    assert len(mesh.points) == len(expected_points)
    assert sum(len(c.data) for c in mesh.cells) == elements > 0
    assert np.array_equal(mesh.points, expected_points)
    assert set(mesh.point_data) == node_contours | {"node_id", "displacement"}
    assert set(mesh.cell_data) == element_contours | {"part_id", "element_id"}
    assert mesh.point_data["node_id"].tolist() == node_ids.tolist()
    assert np.allclose(mesh.point_data["displacement"], displacement)
    assert np.concatenate(mesh.cell_data["element_id"]).tolist() == element_ids.tolist()
    if "failed" in element_contours:
        assert np.concatenate(mesh.cell_data["failed"]).tolist() == failed.astype(int).tolist()


def test_info_of_several_files_and_the_iso_code():
    info = run("info", iso_mme(), DATA / "th" / "sled.frc")
    assert info.returncode == 0
    assert "code 24NECKUP00P2MOZP" in info.stdout and "[Nm]" in info.stdout
    assert "Shoulder belt" in info.stdout
    # The list names 79 channel files of which one is there: said once, in the listing.
    missing = str(iso_mme().parent / "test.079")
    assert "  report of the channel-file reader: Channel files skipped" in info.stdout and missing in info.stdout
    assert missing not in info.stderr


def test_missing_and_invalid_channels_are_shown(tmp_path):
    path = iso_mme_set_with_a_gap(tmp_path)
    report = "Channel files skipped because they could not be read: %s" % (tmp_path / "run.003")
    info = run_here("info", path)
    assert info.returncode == 0 and info.stderr == ""
    lines = info.stdout.splitlines()
    assert [l.split(":")[0].strip() for l in lines if "samples" in l] == ["Head X [g] code 11HEAD0000H3ACXP",
                                                                          "Chest X (invalid) [g] code 11CHST0000H3ACXP"]
    assert lines[-1] == "  report of the channel-file reader: " + report
    # The other commands say the report on standard error, as one line of their own.
    said = "pypostdata: warning: %s: %s (reader channel-file reader)\n" % (path, report)
    export = run_here("export", path, "--csv", tmp_path / "out.csv")
    assert export.returncode == 0 and export.stderr == said
    criteria = run_here("criteria", path)
    assert criteria.stderr.startswith(said) and "LoadWarning" not in criteria.stderr


def test_exit_codes(tmp_path):
    assert run().returncode == 2
    assert run("frobnicate").returncode == 2
    assert run("plot", DATA / "th" / "sled.frc").returncode == 2  # -o missing
    nothing = run("export", DATA / "th" / "sled.frc")  # neither --csv nor --mesh
    assert nothing.returncode == 2 and "usage:" in nothing.stderr and "--csv OUT or --mesh OUT" in nothing.stderr
    missing = run("info", tmp_path / "missing.kn3")
    assert missing.returncode == 1 and "missing.kn3" in missing.stderr
    folder = run("info", tmp_path)
    assert folder.returncode == 1 and "Is a folder" in folder.stderr and "1105" not in folder.stderr
    (tmp_path / "alone.fai").write_text((DATA / "kn3" / "sled.fai").read_text())
    lonely = run("info", tmp_path / "alone.fai")
    assert lonely.returncode == 1 and "1109" in lonely.stderr
    nomesh = run("export", DATA / "th" / "sled.frc", "--mesh", tmp_path / "x.vtu")
    assert nomesh.returncode == 1 and "no mesh" in nomesh.stderr
    nomatch = run("plot", DATA / "th" / "sled.frc", "--curve", "nothing*", "-o", tmp_path / "p.png")
    assert nomatch.returncode == 1
    assert run("--version").returncode == 0


def test_info_reports_every_file_then_fails(tmp_path):
    good, bad = DATA / "th" / "sled.frc", tmp_path / "missing.kn3"
    result = run("info", good, bad, tmp_path, DATA / "iso" / "sled.iso")
    assert result.returncode == 1
    # Both good files are reported, after the bad ones as well.
    assert "%s: curves" % good in result.stdout and "%s: curves" % (DATA / "iso" / "sled.iso") in result.stdout
    assert "missing.kn3" in result.stderr and "Is a folder" in result.stderr
    assert "2 of 4 files did not load" in result.stderr
    assert run("info", good, DATA / "iso" / "sled.iso").returncode == 0


def test_csv_values_are_the_shortest_text_of_their_precision(tmp_path):
    import csv

    import pypostdata

    # HDF4 curves hold 32-bit floats (widened by the library); the time history's are doubles.
    for name, narrow in (("hdf4/sled_test.hdf", True), ("th/sled.frc", False)):
        out = tmp_path / (name.replace("/", "_") + ".csv")
        assert run_here("export", DATA / name, "--csv", out).returncode == 0
        with open(out) as f:
            rows = list(csv.reader(f))
        with pypostdata.open(DATA / name) as c:
            curves = c.curves
            for k, curve in enumerate(curves):
                texts = [row[k + 1] for row in rows[1:] if row[k + 1] != ""]  # NaN where another axis
                assert len(texts) == len(curve)
                assert np.array_equal(curve.y.astype(np.float32).astype(np.float64), curve.y) == narrow
                for text, value in zip(texts, curve.y):
                    # Reads back to the stored number at its precision, in no more characters
                    # than the shortest text of that precision.
                    shortest = str(np.float32(value)) if narrow else repr(float(value))
                    assert (np.float32(text) if narrow else float(text)) == value
                    assert len(text) <= len(shortest), (text, shortest)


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


def plotted(monkeypatch, *args):
    """(title, [(x label, y label, [line labels], legend outside, [colours], [line styles])] per
    axis) of a plot command."""
    from pypostdata import cli

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    saved = []
    original = plt.Figure.savefig

    def keep(fig, *a, **k):
        fig.canvas.draw()
        axes = []
        for ax in fig.axes:
            legend = ax.get_legend()
            outside = legend is not None and legend.get_window_extent().x0 >= ax.get_window_extent().x1
            axes.append((ax.get_xlabel(), ax.get_ylabel(), [l.get_label() for l in ax.get_lines()], outside,
                         [l.get_color() for l in ax.get_lines()], [l.get_linestyle() for l in ax.get_lines()]))
        saved.append((fig.axes[0].get_title(), axes))
        return original(fig, *a, **k)

    monkeypatch.setattr(plt.Figure, "savefig", keep)
    assert cli.main([str(a) for a in args]) == 0
    return saved[0]


def test_plot_draws_one_axis_per_unit_with_the_legend_outside(monkeypatch, tmp_path):
    _, axes = plotted(monkeypatch, "plot", DATA / "th" / "sled.frc", "-o", tmp_path / "p.png")
    assert [a[1] for a in axes] == ["[N]", "[mm]"]
    assert axes[-1][0] == "time [ms]"
    assert "Belt and restraint forces/Lap belt/Force" in axes[0][2]
    assert all(a[2] and a[3] for a in axes)  # every axis has lines, its legend right of it


def test_plot_puts_several_files_into_one_figure(monkeypatch, tmp_path):
    title, axes = plotted(monkeypatch, "plot", DATA / "hdf5" / "sled_th.h5", DATA / "iso" / "dummy.chn",
                          "--curve", "*", "-o", tmp_path / "p.png")
    labels = [label for a in axes for label in a[2]]
    assert "sled_th.h5" in title and "dummy.chn" in title
    assert any(l.startswith("sled_th.h5: ") for l in labels) and any(l.startswith("dummy.chn: ") for l in labels)
    # The ISO channel code is in the label; the time axes of s and ms files meet in s.
    assert any("(" in l and l.endswith(")") for l in labels if l.startswith("dummy.chn"))
    assert axes[-1][0] == "time [s]"
    colours = [tuple(c) if not isinstance(c, str) else c for a in axes for c in a[4]]
    styles = len(colours)
    assert styles == len(labels) and len(set(colours)) >= min(styles, 20)


def test_plot_draws_invalid_channels_dashed(monkeypatch, tmp_path):
    _, axes = plotted(monkeypatch, "plot", iso_mme_set_with_a_gap(tmp_path), "-o", tmp_path / "p.png")
    ((_, _, labels, _, _, styles),) = axes
    assert labels == ["CHN File/Head X/Head X (11HEAD0000H3ACXP)",
                      "CHN File/Chest X/Chest X (11CHST0000H3ACXP) (invalid)"]
    assert styles == ["-", "--"]


def test_plot_dashes_no_valid_line(monkeypatch, tmp_path):
    # 45 channels: after 20 colours the next line style, never the dash of invalid channels.
    from conftest import iso_mme_channel, iso_mme_set

    path = iso_mme_set(tmp_path, [iso_mme_channel("11CH%012dX" % k, "C%d" % k) for k in range(45)])
    _, axes = plotted(monkeypatch, "plot", path, "--max", "45", "-o", tmp_path / "p.png")
    styles = axes[0][5]
    assert len(styles) == 45 and "--" not in styles and styles[0] == "-" and len(set(styles)) == 3


def read_xdmf(path):
    """[(time, points, {cell name: values}, {point name: values}, cell count)] per step of an
    XDMF export, read with h5py from the paths the XDMF names."""
    import xml.etree.ElementTree as ET

    import h5py

    steps = []
    folder = os.path.dirname(path)

    def data(item):
        name, dataset = item.text.strip().split(":")
        with h5py.File(os.path.join(folder, name), "r") as f:
            return f[dataset][()]

    for grid in ET.parse(path).getroot().iter("Grid"):
        if grid.get("GridType") != "Uniform":
            continue
        points = data(grid.find("Geometry/DataItem"))
        arrays = {"Node": {}, "Cell": {}}
        for attribute in grid.findall("Attribute"):
            arrays[attribute.get("Center")][attribute.get("Name")] = data(attribute.find("DataItem"))
        cells = int(grid.find("Topology").get("NumberOfElements"))
        steps.append((float(grid.find("Time").get("Value")), points, arrays["Cell"], arrays["Node"], cells))
    return steps


def test_mesh_export_reads_back(tmp_path):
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
    assert np.array_equal(mesh.points, model.nodes(4))
    forces = ["nodal internal forces " + axis for axis in "XYZ"]
    expected = np.stack([model.node_contour(4, name) for name in forces], axis=1)
    assert np.array_equal(mesh.point_data["nodal internal forces"], expected)  # one 3-component array
    xdmf = tmp_path / "sled.xdmf"
    result = run("export", DATA / "kn3" / "sled.fai", "--mesh", xdmf)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "wrote %s, %s: 20 steps, %d nodes, %d elements in 2 parts; arrays node_id, " \
        "displacement, part_id, element_id and 32 contours\n" % (tmp_path / "sled.h5", xdmf, nodes, elements)
    steps = read_xdmf(xdmf)
    assert len(steps) == a.frames_loaded
    for f, (time, points, cell_data, point_data, cells) in enumerate(steps):
        # Each step has its own geometry: the deformed mesh of its frame.
        assert time == pytest.approx(a.frame(f).time)
        assert np.array_equal(points, model.nodes(f)) and cells == elements
        assert np.array_equal(point_data["displacement"], model.nodes(f) - model.nodes(0))
        assert np.array_equal(point_data["nodal internal forces"],
                              np.stack([model.node_contour(f, n) for n in forces], axis=1))
        assert point_data["node_id"].tolist() == model.node_ids.tolist()
        assert cell_data["part_id"].tolist() == [1] * model.parts[0].element_count + [2] * model.parts[1].element_count
    assert not np.array_equal(steps[0][1], steps[-1][1])  # the model moves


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


def test_gas_flow_mesh_export_reads_back_per_frame(varying_cfd, tmp_path):
    import xml.etree.ElementTree as ET

    import meshio

    import pypostdata

    counts = library_counts(varying_cfd)
    with pypostdata.open(varying_cfd, frames="all") as a:
        gas = a.entity("CFD AMR")
        names = set(gas.element_contours) | {"part_id", "element_id"}
        contours = [gas.element_contour(f) for f in range(a.frames_loaded)]
        nodes = [np.array(gas.nodes(f)) for f in range(a.frames_loaded)]
        times = a.times

    def check(points, cells, cell_data, f):
        assert (cells, len(points)) == counts[f]
        assert np.array_equal(points, nodes[f])
        assert set(cell_data) == names
        assert np.array_equal(cell_data["temperature"], contours[f][0])
        assert set(cell_data["element_id"].tolist()) == {-1}  # generated elements have no IDs

    def flat(mesh):
        assert {c.type for c in mesh.cells} == {"hexahedron"}
        return {k: np.concatenate(v) for k, v in mesh.cell_data.items()}

    one = tmp_path / "one.vtu"
    assert run_here("export", varying_cfd, "--mesh", one, "--frame", 1).returncode == 0
    mesh = meshio.read(one)
    check(mesh.points, sum(len(c.data) for c in mesh.cells), flat(mesh), 1)

    series = tmp_path / "series.vtu"
    result = run_here("export", varying_cfd, "--mesh", series, "--frame", "all")
    assert result.returncode == 0, result.stderr
    steps = ET.parse(tmp_path / "series.pvd").getroot().findall("Collection/DataSet")
    assert [float(s.get("timestep")) for s in steps] == pytest.approx(list(times))
    for f, step in enumerate(steps):
        mesh = meshio.read(tmp_path / step.get("file"))
        check(mesh.points, sum(len(c.data) for c in mesh.cells), flat(mesh), f)

    xdmf = tmp_path / "gas.xdmf"
    result = run_here("export", varying_cfd, "--mesh", xdmf)
    assert result.returncode == 0, result.stderr
    steps = read_xdmf(xdmf)
    assert len(steps) == len(counts)
    for f, (t, points, cell_data, _, cells) in enumerate(steps):
        # Every step has its own grid.
        assert t == pytest.approx(times[f])
        check(points, cells, cell_data, f)


def test_chamber_export_flags_the_cells_out_of_use(tmp_path):
    import meshio

    import pypostdata

    with pypostdata.open(CHAMBER_SAMPLE, frames="all") as a:
        chambers = [e for e in a.walk() if isinstance(e, pypostdata.AirbagChamber)]
        points = [np.concatenate([c.nodes(f) for c in chambers]) for f in range(a.frames_loaded)]
        failed = np.concatenate([np.isin(np.arange(p.element_count), p.failed(1))
                                 for c in chambers for p in c.parts])
        names = vector_names(n for c in chambers for p in c.parts for n in p.element_contours)
        velocity = np.concatenate([np.stack([p.element_contour(1, "velocity vector " + axis) for axis in "XYZ"],
                                            axis=1) for c in chambers for p in c.parts])
        frames = a.frames_loaded
    out = tmp_path / "chambers.vtu"
    result = run_here("export", CHAMBER_SAMPLE, "--mesh", out, "--frame", 1)
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(out)
    assert np.array_equal(mesh.points, points[1])
    assert set(mesh.cell_data) == names | {"failed", "part_id", "element_id"} and "velocity vector" in names
    cell_data = {k: np.concatenate(v) for k, v in mesh.cell_data.items()}
    assert cell_data["failed"].tolist() == failed.astype(int).tolist() and failed.any()
    assert np.array_equal(cell_data["velocity vector"], velocity)
    # Dropped instead of flagged: the cells in use alone, their values kept.
    dropped = tmp_path / "dropped.vtu"
    result = run_here("export", CHAMBER_SAMPLE, "--mesh", dropped, "--frame", 1, "--drop-failed")
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(dropped)
    kept = {k: np.concatenate(v) for k, v in mesh.cell_data.items()}
    assert "failed" not in kept and len(kept["part_id"]) == (~failed).sum()
    assert np.array_equal(kept["velocity vector"], velocity[~failed])
    xdmf = tmp_path / "chambers.xdmf"
    assert run_here("export", CHAMBER_SAMPLE, "--mesh", xdmf).returncode == 0
    steps = read_xdmf(xdmf)
    assert len(steps) == frames
    for f, step in enumerate(steps):
        assert np.array_equal(step[1], points[f])
        assert np.array_equal(step[3]["displacement"], points[f] - points[0])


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
    assert series.returncode == 0 and "frame 1 has no elements" in series.stderr, series.stderr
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


def test_info_ranges_are_numpys_min_and_max(tmp_path):
    """The ranges info prints, taken in one pass in the library, read as numpy's min and
    max of y print: NaN anywhere, 0 and -0 as extremes in either order, infinities, one
    value, and curves long enough to be scanned on several threads."""
    from pyhdf.SD import SD, SDC

    rng = np.random.default_rng(5)
    long = rng.uniform(-3, 3, 400000)
    cases = [
        [1.0, np.nan, 2.0], [np.nan] + [1.0] * 40, [1.0] * 40 + [np.nan], [2.0] * 17 + [np.nan] + [3.0] * 20,
        [0.0, -0.0, 1.0], [-0.0, 0.0, 1.0], [1.0] * 37 + [-0.0] + [1.0] * 5 + [0.0] + [1.0] * 30,
        [-1.0, -0.0, 0.0], [np.inf, -np.inf, 0.5], [7.25], [-2.5] * 33,
        np.concatenate([long, [-4.0]]), np.concatenate([[5.0], long]), long,
    ]
    path = tmp_path / "ranges.hdf"
    sd = SD(str(path), SDC.WRITE | SDC.CREATE)
    for i, values in enumerate(cases):
        sds = sd.create("c%02d" % i, SDC.FLOAT32, (len(values),))
        sds[:] = np.asarray(values, dtype=np.float32)
        for key, text in (("CHANNEL_NAME", "C%02d" % i), ("SUB_LOCATION_NAME", "A"),
                          ("ENGINEERING_UNITS", "g"), ("FP_SAMPLE_RATE", "100")):
            setattr(sds, key, text)
        sds.endaccess()
    sd.end()
    info = run_here("info", path)
    assert info.returncode == 0, info.stderr
    with pypostdata.open(path) as c:
        wanted = ["%g to %g" % (curve.y.min(), curve.y.max()) for curve in c.curves]
    got = [line.rsplit(", ", 1)[1] for line in info.stdout.splitlines() if "samples" in line]
    assert got == wanted
