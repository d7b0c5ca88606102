"""The package's surface: what a star import brings, the numbers it reads from the
library, one version everywhere, and a module layout without import circles."""

import ast
import os
import pathlib
import re
import subprocess
import sys

import pytest

import pypostdata
from conftest import ROOT


def test_a_star_import_keeps_the_builtin_open():
    scope = {}
    exec("from pypostdata import *", scope)
    assert "open" not in scope and "view_entity_floats" not in scope
    assert set(scope) - {"__builtins__"} == set(pypostdata.__all__)
    assert all(hasattr(pypostdata, name) for name in pypostdata.__all__)
    assert pypostdata.open is not open


def test_names_loaded_on_first_use_are_the_package_s_and_curves_need_no_animation_layer():
    """The animation, entity, gas-flow and mesh names come on first use: in a fresh process
    that opens curves (as `pypostdata info` on a curve file) that layer stays unloaded, and
    every public name and the star import still give the same objects."""
    code = "\n".join([
        "import sys, pypostdata",
        "from pypostdata import cli",
        "c = pypostdata.open(sys.argv[1]); c.close()",
        "layer = [m for m in sys.modules if m.split('.')[-1] in"
        " ('_animation', '_entities', '_gasflow', '_mesh', '_tree', 'tempfile')]",
        "assert not layer, layer",
        "from pypostdata._animation import Animation, Frame",
        "from pypostdata._entities import ContourRange, Entity, FeModel, FePart",
        "from pypostdata._gasflow import AirbagChamber, GasflowMesh, RootCell",
        "from pypostdata._mesh import ExportError, export_mesh",
        "for v in (Animation, Frame, ContourRange, Entity, FeModel, FePart, AirbagChamber, GasflowMesh,"
        " RootCell, ExportError, export_mesh):",
        "    assert getattr(pypostdata, v.__name__) is v, v",
        "scope = {}",
        "exec('from pypostdata import *', scope)",
        "assert scope['Animation'] is Animation and scope['export_mesh'] is export_mesh",
        "assert {'Animation', 'export_mesh', 'Curves'} <= set(dir(pypostdata))",
        "try:",
        "    pypostdata.no_such_name",
        "except AttributeError as e:",
        "    assert 'no_such_name' in str(e)",
        "else:",
        "    raise AssertionError('no AttributeError')",
    ])
    sample = ROOT / "examples" / "data" / "hdf4" / "sled_test.hdf"
    done = subprocess.run([sys.executable, "-c", code, str(sample)], capture_output=True, text=True,
                          env=dict(os.environ), timeout=120)
    assert done.returncode == 0, done.stderr


def test_the_helpers_for_the_package_are_not_public(m):
    helpers = [n for n in dir(m) if "view_" in n or n.startswith("package_") or n.startswith("_package_")]
    assert helpers and all(n.startswith("_") for n in helpers)
    proxies = pypostdata._proxies
    assert not [n for n in dir(proxies) if n.startswith("view_")]


def test_every_proxy_class_is_listed():
    generated = {n for n in dir(pypostdata._proxies)
                 if isinstance(getattr(pypostdata._proxies, n), type) and not n.startswith("_")}
    assert generated == set(pypostdata.PROXY_CLASSES)


def cpp_constants(prefix):
    """{name: value} of the "constexpr int <prefix>..." definitions anywhere in src/."""
    found = {}
    for header in (ROOT / "src").rglob("*.h"):
        for name, value in re.findall(r"constexpr int (%s\w+) = (0x[0-9A-Fa-f]+|\d+);" % prefix, header.read_text()):
            found[name] = int(value, 0)
    return found


def test_error_numbers_and_data_types_are_the_librarys():
    errors = {"FL_" + k: v for k, v in pypostdata._pypostdata._package_error_numbers().items()}
    assert errors == cpp_constants("FL_ERR_")
    assert pypostdata._pypostdata._package_data_types() == cpp_constants("FILE_DATATYPE_")
    for name, value in list(errors.items()):
        assert getattr(pypostdata, name[3:]) == value
    assert pypostdata.FILE_DATATYPE_PLOT == cpp_constants("FILE_DATATYPE_")["FILE_DATATYPE_PLOT"]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(postdata VERSION ([0-9.]+)", text).group(1)


def test_one_version_everywhere():
    version = project_version()
    assert pypostdata.__version__ == version == pypostdata._pypostdata._package_version()
    result = subprocess.run([sys.executable, "-m", "pypostdata", "--version"], capture_output=True, text=True,
                            env=dict(os.environ), timeout=60)
    assert result.returncode == 0 and result.stdout == "pypostdata %s\n" % version


def package_imports():
    """{module: set of package modules it imports} over the package's own files."""
    folder = pathlib.Path(pypostdata.__file__).parent
    graph = {}
    for path in folder.glob("*.py"):
        module = path.stem
        graph[module] = set()
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                if node.module:
                    graph[module].add(node.module.split(".")[0])
                else:
                    graph[module].update(alias.name for alias in node.names)
    return graph


def test_no_module_of_the_package_imports_one_that_imports_it_back():
    graph = package_imports()
    assert "_results" not in graph and "_gasflow" in graph

    def reaches(start, goal, seen=()):
        return any(n == goal or (n not in seen and reaches(n, goal, seen + (n,))) for n in graph.get(start, ()))

    circles = sorted(m for m in graph if m != "__init__" and reaches(m, m))
    assert circles == []


@pytest.mark.parametrize("error, code", [(KeyError("x"), None), (IndexError("x"), None), (ValueError("x"), None),
                                         (pypostdata.LoadError("f", 1105), 1),
                                         (pypostdata.ExportError("x"), 1), (FileNotFoundError(2, "x"), 1)])
def test_the_bad_input_exit_covers_the_packages_errors_only(error, code, monkeypatch):
    from pypostdata import cli

    def fail(args, out):
        raise error

    monkeypatch.setattr(cli, "SUBCOMMANDS", [(n, t, a, fail) for n, t, a, _ in cli.SUBCOMMANDS])
    if code is None:
        # A fault of the program: its traceback, not a message about the input.
        with pytest.raises(type(error)):
            cli.main(["info", "x"])
    else:
        assert cli.main(["info", "x"]) == code


def test_mesh_export_is_the_packages():
    source = (pathlib.Path(pypostdata.__file__).parent / "cli.py").read_text()
    assert "import meshio" not in source and "._p()" not in source
