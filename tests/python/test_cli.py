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
    out = tmp_path / "mesh.vtu"
    result = run_here("export", DATA / name, "--mesh", out, "--frame", last)
    assert result.returncode == 0, result.stderr
    mesh = meshio.read(out)
    assert len(mesh.points) == len(expected_points)
    assert sum(len(c.data) for c in mesh.cells) == elements > 0
    assert np.allclose(mesh.points, expected_points)
    assert set(mesh.point_data) == node_contours
    assert set(mesh.cell_data) == element_contours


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
