"""The C++ demo program of the build: every bundled sample loads through the general loader."""

import pathlib
import subprocess

import pytest

import pypostdata
from conftest import ANIMATION_FILES, CURVE_FILES, DATA, ROOT

# The package of a build tree lies in <build>/python; the program in <build>/examples.
DEMO = pathlib.Path(pypostdata.__file__).resolve().parents[2] / "examples" / "postdata_demo"


def demo(*args):
    if not DEMO.exists():
        pytest.skip("the demo program is not built here (%s)" % DEMO)
    return subprocess.run([str(DEMO), *map(str, args)], capture_output=True, text=True, cwd=ROOT,
                          timeout=300)


def test_every_sample_of_the_folder_loads():
    result = demo("examples/data")
    assert result.returncode == 0, result.stderr
    sections = {}
    for block in result.stdout.split("==== ")[1:]:
        head, _, body = block.partition("\n")
        sections[head] = body
    on_disk = {"examples/data/" + str(p.relative_to(DATA)) for p in DATA.rglob("*") if p.is_file()}
    assert set(sections) == on_disk
    expected = [(name, "animation result") for name in ANIMATION_FILES] + [(name, "plot result") for name in CURVE_FILES]
    for name, kind in expected:
        body = sections["examples/data/" + name]
        assert "not loaded" not in body, (name, body)
        assert kind in body, (name, body[:200])
    # Channel data files are shown with the list that reads them.
    assert sections["examples/data/iso/dummy.001"].startswith("channel data of the list dummy.chn")


def test_results_built_in_memory():
    result = demo("--in-memory")
    assert result.returncode == 0, result.stderr
    assert "plot result" in result.stdout and "animation" in result.stdout
