"""Exports lose no one's data, and ParaView reads and animates what they write."""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import pypostdata
from conftest import DATA

HERE = os.path.dirname(os.path.abspath(__file__))


def run(*args):
    return subprocess.run([sys.executable, "-m", "pypostdata", *map(str, args)], capture_output=True, text=True,
                          env=dict(os.environ), timeout=120)


# ---------------------------------------------------------------- no file written over

# (command after FILE OUT, the file already there besides OUT, what an export would write)
CLASHES = [
    (["--mesh", "run.xdmf"], "run.h5", "kn3/sled.fai"),               # the XDMF's HDF5 companion
    (["--mesh", "run.xdmf"], "run.xdmf", "kn3/sled.fai"),
    (["--mesh", "run.vtu"], "run.vtu", "kn3/sled.fai"),
    (["--mesh", "run.vtu", "--frame", "all"], "run_0003.vtu", "kn3/sled.fai"),  # one step of the series
    (["--mesh", "run.vtu", "--frame", "all"], "run.pvd", "kn3/sled.fai"),
    (["--csv", "run.csv"], "run.csv", "th/sled.frc"),
]


@pytest.mark.parametrize("options, existing, source", CLASHES, ids=lambda v: v if isinstance(v, str) else None)
def test_an_export_never_writes_over_a_file_it_did_not_write(options, existing, source, tmp_path):
    # A neighbouring simulation result of the same stem.
    neighbour = tmp_path / existing
    shutil.copy(DATA / "hdf5" / "sled_anim.h5", neighbour)
    before = neighbour.read_bytes()
    options = [str(tmp_path / o) if o.startswith("run.") else o for o in options]
    refused = run("export", DATA / source, *options)
    assert refused.returncode == 1 and str(neighbour) in refused.stderr and "--force" in refused.stderr
    assert neighbour.read_bytes() == before
    # Nothing else was written either: the check comes before the work.
    assert sorted(p.name for p in tmp_path.iterdir()) == [existing]
    forced = run("export", DATA / source, *options, "--force")
    assert forced.returncode == 0, forced.stderr
    assert neighbour.read_bytes() != before


@pytest.mark.parametrize("options", [["--csv"], ["--mesh"]])
def test_the_input_file_is_never_written_over(options, tmp_path):
    result = tmp_path / "run.h5"
    shutil.copy(DATA / "hdf5" / "sled_anim.h5", result)
    before = result.read_bytes()
    out = result if options == ["--csv"] else tmp_path / "run.xdmf"  # the companion is run.h5
    for force in ([], ["--force"]):
        refused = run("export", result, *options, out, *force)
        assert refused.returncode == 1 and "overwrite the input" in refused.stderr, refused.stderr
        assert result.read_bytes() == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["run.h5"]


def test_a_file_that_appears_while_writing_is_kept(tmp_path):
    from pypostdata import _files

    target = tmp_path / "out.csv"

    def write(temporary):
        with open(temporary, "w") as f:
            f.write("ours")
        target.write_text("someone else's")  # made meanwhile

    with pytest.raises(pypostdata.ExportError, match="out.csv exists"):
        _files.create(str(target), write)
    assert target.read_text() == "someone else's"
    assert [p.name for p in tmp_path.iterdir()] == ["out.csv"]  # no temporary file left
    _files.create(str(target), lambda temporary: open(temporary, "w").write("ours"), force=True)
    assert target.read_text() == "ours"


def test_a_failed_write_leaves_nothing(tmp_path):
    from pypostdata import _files

    def fail(temporary):
        raise RuntimeError("disk full")

    with pytest.raises(RuntimeError):
        _files.create(str(tmp_path / "out.vtu"), fail)
    assert list(tmp_path.iterdir()) == []


def test_export_mesh_is_a_package_function(tmp_path):
    with pypostdata.open(DATA / "kn3" / "sled.fai") as a:
        summary = pypostdata.export_mesh(a, str(tmp_path / "m.vtu"), frame=-1)
        assert summary.files == [str(tmp_path / "m.vtu")] and summary.steps == 1 and summary.parts == 2
        with pytest.raises(pypostdata.ExportError, match="out of range"):
            pypostdata.export_mesh(a, str(tmp_path / "n.vtu"), frame=20)
        with pytest.raises(pypostdata.ExportError, match="exists"):
            pypostdata.export_mesh(a, tmp_path / "m.vtu")  # any path type
        summary = pypostdata.export_mesh(a, tmp_path / "m.xdmf")
        assert summary.files == [str(tmp_path / "m.h5"), str(tmp_path / "m.xdmf")] and summary.steps == 20


# ---------------------------------------------------------------- ParaView

PVPYTHON = shutil.which("pvpython")
needs_pvpython = pytest.mark.skipif(
    PVPYTHON is None, reason="ParaView's pvpython is not installed (Debian packages paraview and "
                             "python3-paraview, in tools/install-deps)")


def pvpython(*args, xvfb=False):
    command = [PVPYTHON] + ([] if xvfb else ["--force-offscreen-rendering"]) + [str(a) for a in args]
    if xvfb:
        command = [shutil.which("xvfb-run"), "-a"] + command
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=300)


# (sample, OUT, export options): every kind of export, each with the entities it shows.
EXPORTS = [
    ("kn3/sled.fai", "sled.xdmf", []),
    ("kn3/sled.fai", "sled.vtu", ["--frame", "all"]),
    ("hdf5/sled_anim.h5", "anim.xdmf", []),
    ("cfd/gasflow_chambers.h5", "chambers.xdmf", []),
    ("cfd/gasflow_chambers.h5", "kept.vtu", ["--frame", "all", "--drop-failed"]),
    ("cfd/cfd_two_levels.h5", "gas.xdmf", []),
    ("cfd/cfd_two_levels.h5", "gas.vtu", ["--frame", "all"]),
]


@pytest.fixture(scope="module")
def paraview_reads(tmp_path_factory):
    """What ParaView's own readers see in every kind of export, one pvpython run for all."""
    if PVPYTHON is None:
        pytest.skip("ParaView's pvpython is not installed")
    folder = tmp_path_factory.mktemp("paraview")
    opened = []
    for sample, out, options in EXPORTS:
        result = run("export", DATA / sample, "--mesh", folder / out, *options)
        assert result.returncode == 0, result.stderr
        opened.append(str(folder / (out.replace(".vtu", ".pvd") if "all" in options else out)))
    report = folder / "report.json"
    read = pvpython(os.path.join(HERE, "paraview", "read_steps.py"), report, *opened)
    assert read.returncode == 0, read.stderr[-3000:]
    with open(report) as f:
        steps = json.load(f)
    return {(sample, out): steps[path] for (sample, out, _), path in zip(EXPORTS, opened)}


def expected_frames(sample):
    """Per frame, from the package's objects: the points in export order (every FE model's
    nodes, each followed by the generated meshes of its gas flows), the elements, and the
    failed flag of each element (None where nothing fails)."""
    with pypostdata.open(DATA / sample, frames="all") as a:
        frames = []
        fails = any(len(p.failed(f)) for p in a.fe_parts for f in range(a.frames_loaded))
        for f in range(a.frames_loaded):
            points, elements, failed = [], 0, []
            for m in a.fe_models:
                points.append(np.array(m.nodes(f)))
                for p in m.parts:
                    if isinstance(p, pypostdata.GasflowMesh) and not isinstance(p, pypostdata.RootCell):
                        points.append(np.array(p.nodes(f)))
                        elements += p.element_count_at(f)
                        failed.append(np.zeros(p.element_count_at(f), dtype=int))
                    elif not isinstance(p, pypostdata.GasflowMesh) and p.element_count:
                        elements += p.element_count
                        failed.append(np.isin(np.arange(p.element_count), p.failed(f)).astype(int))
            frames.append((np.concatenate(points), elements, np.concatenate(failed) if fails else None))
        return frames, a.times


@needs_pvpython
@pytest.mark.parametrize("sample, out, options", EXPORTS, ids=[e[1] for e in EXPORTS])
def test_paraview_animates_every_export(paraview_reads, sample, out, options):
    steps = paraview_reads[(sample, out)]
    expected, times = expected_frames(sample)
    drop = "--drop-failed" in options
    assert len(steps) == len(expected)
    assert [s["time"] for s in steps] == pytest.approx(list(times))
    for k, (seen, (points, elements, failed)) in enumerate(zip(steps, expected)):
        # The points of step k are frame k's coordinates.
        assert np.array_equal(np.array(seen["points"], dtype=np.float32).reshape(-1, 3), points), k
        assert seen["point_data"]["node_id"][0] == 1
        if sample.startswith("cfd/cfd"):
            assert "displacement" not in seen["point_data"]  # a generated mesh does not move
        else:
            assert seen["point_data"]["displacement"][0] == 3
            moved = np.array(seen["point_data"]["displacement"][1]) - (points - expected[0][0])
            assert np.allclose(moved, 0.0, atol=1e-4)
        for name in ("part_id", "element_id"):
            assert seen["cell_data"][name][0] == 1
        if drop:
            assert "failed" not in seen["cell_data"] and seen["cells"] == elements - failed.sum()
        elif failed is not None:
            assert seen["cells"] == elements
            assert [v[0] for v in seen["cell_data"]["failed"][1]] == failed.tolist()
        else:
            assert seen["cells"] == elements and "failed" not in seen["cell_data"]
    if not sample.startswith("cfd/cfd"):
        assert not np.array_equal(expected[0][0], expected[-1][0])  # the meshes move


@needs_pvpython
def test_paraview_sees_vectors_as_three_components(paraview_reads):
    anim = paraview_reads[("hdf5/sled_anim.h5", "anim.xdmf")][-1]
    assert anim["point_data"]["nodal velocities"][0] == 3  # the file's velocities
    assert "nodal velocities X" not in anim["point_data"]
    with pypostdata.open(DATA / "hdf5" / "sled_anim.h5", frames="all") as a:
        model = a.fe_models[0]
        velocities = np.stack([model.node_contour(-1, "nodal velocities " + axis) for axis in "XYZ"], axis=1)
    assert np.array_equal(np.array(anim["point_data"]["nodal velocities"][1], dtype=np.float32), velocities)
    chambers = paraview_reads[("cfd/gasflow_chambers.h5", "chambers.xdmf")][-1]
    assert chambers["cell_data"]["velocity vector"][0] == 3 and "failed" in chambers["cell_data"]
    kept = paraview_reads[("cfd/gasflow_chambers.h5", "kept.vtu")]
    assert all("failed" not in s["cell_data"] for s in kept)


@needs_pvpython
@pytest.mark.skipif(shutil.which("xvfb-run") is None, reason="xvfb-run is not installed (Debian package xvfb)")
def test_paraview_renders_a_step(tmp_path):
    import matplotlib.image

    out = tmp_path / "sled.xdmf"
    assert run("export", DATA / "kn3" / "sled.fai", "--mesh", out).returncode == 0
    png = tmp_path / "step10.png"
    result = pvpython(os.path.join(HERE, "paraview", "render_step.py"), out, 10, "Von Mises stress mid", png,
                      xvfb=True)
    assert result.returncode == 0, result.stderr[-3000:]
    pixels = matplotlib.image.imread(png)[..., :3].reshape(-1, 3)
    # The coloured shell fills a good part of the picture, in several colours of the map.
    coloured = pixels[np.ptp(pixels, axis=1) > 0.25]
    assert len(coloured) > 0.05 * len(pixels)
    assert len({tuple(p) for p in (coloured * 8).astype(int)}) > 5
    keep = os.environ.get("POSTDATA_KEEP_RENDER")
    if keep:
        shutil.copy(png, keep)
