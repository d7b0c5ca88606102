"""pip install . in a venv: the package, the library and the helper programs installed,
the pypostdata command, and the version of the CMake project everywhere."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

import pypostdata
from conftest import DATA, ROOT, skip_without_converter

BUILD = pathlib.Path(pypostdata.__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A venv that sees Debian's packages, with the package pip-installed offline from a
    copy of the sources; the binaries come from this build tree (built already), so the
    test takes seconds. A user's pip install builds them in build-pip/cmake."""
    if not (BUILD / "CMakeCache.txt").exists():
        pytest.skip("the package is not imported from a CMake build tree (%s)" % BUILD)
    if subprocess.run([sys.executable, "-c", "import venv, ensurepip"], capture_output=True).returncode:
        pytest.skip("the interpreter has no venv/ensurepip (Debian package python3-venv)")
    work = tmp_path_factory.mktemp("install")
    source = work / "source"
    source.mkdir()
    for name in ("setup.py", "pyproject.toml", "CMakeLists.txt", "README.md"):
        shutil.copy(ROOT / name, source / name)
    shutil.copytree(ROOT / "python", source / "python")
    env_dir = work / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)], check=True)
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_PRELOAD")}
    result = subprocess.run([str(env_dir / "bin" / "pip"), "install", "--no-build-isolation", "--no-index",
                             "--no-cache-dir", str(source)], capture_output=True, text=True, timeout=600,
                            env=dict(env, POSTDATA_CMAKE_BUILD_DIR=str(BUILD)), cwd=work)
    assert result.returncode == 0, result.stdout[-3000:] + result.stderr[-3000:]
    return env_dir, env, work


def in_venv(venv, *args):
    env_dir, env, work = venv
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, env=env, cwd=work, timeout=120)


def test_the_command_runs_from_the_venv(venv):
    env_dir = venv[0]
    version = in_venv(venv, env_dir / "bin" / "pypostdata", "--version")
    assert version.returncode == 0 and version.stdout == "pypostdata %s\n" % pypostdata.__version__
    info = in_venv(venv, env_dir / "bin" / "pypostdata", "info", DATA / "th" / "sled.frc")
    assert info.returncode == 0 and info.stdout.startswith("%s: curves" % (DATA / "th" / "sled.frc"))


def test_the_package_is_the_venvs_with_its_metadata(venv):
    env_dir = venv[0]
    script = ("import importlib.metadata, pypostdata; "
              "print(pypostdata.__file__); print(importlib.metadata.version('pypostdata')); "
              "print(pypostdata._pypostdata.__file__)")
    result = in_venv(venv, env_dir / "bin" / "python", "-c", script)
    assert result.returncode == 0, result.stderr
    package, version, module = result.stdout.split()
    assert package.startswith(str(env_dir)) and version == pypostdata.__version__
    # The module takes the library from the venv's lib/, not from the build tree.
    linked = subprocess.run(["ldd", module], capture_output=True, text=True).stdout
    assert re.search(r"libpostdata\.so\.\d+ => %s" % re.escape(str(env_dir / "lib")), linked), linked


@pytest.mark.parametrize("name", ["hdf4/sled_test.hdf", "iges/bracket.igs"])
def test_the_helper_programs_come_with_it(venv, name):
    # The HDF4 reader and the IGES converter are found beside the library, in the venv's bin/.
    skip_without_converter(name)
    env_dir = venv[0]
    assert (env_dir / "bin" / "postdata_hdf4_reader").exists()
    result = in_venv(venv, env_dir / "bin" / "pypostdata", "info", DATA / name)
    assert result.returncode == 0, result.stderr
