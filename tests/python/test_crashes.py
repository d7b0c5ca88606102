"""Each use that used to crash the interpreter, as a script in its own process:
it ends normally, with a Python exception where the use is wrong."""

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import DATA

PRELUDE = """
import gc, pathlib, pypostdata
from pypostdata import _pypostdata as m
DATA = pathlib.Path(%r)
def expect(exc, fn, *args):
    try:
        fn(*args)
    except exc as e:
        print("raised", type(e).__name__, e)
    else:
        raise SystemExit("no %%s from %%s" %% (exc.__name__, fn))
""" % str(DATA)

SCRIPTS = {
    "entity used after its result was closed": """
        a = pypostdata.open(DATA / "kn3" / "sled.kn3", frames="all")
        body = a.entity("Body_1")
        a.close(); del a; gc.collect()
        expect(ValueError, lambda: body.values)
    """,
    "result deleted twice": """
        r = pypostdata.CFLKn3Loader().fnLoadModel(str(DATA / "kn3" / "sled.kn3"))
        anim = r.asAnimationData()
        m.delete_CDGenericData(r)
        expect(ValueError, m.delete_CDGenericData, r)
        expect(ValueError, m.delete_CDAnimationData, anim)
        expect(ValueError, anim.fnGetNoOfEntities)
    """,
    "group added without disown, then dropped": """
        plot = pypostdata.CDPlotData("x")
        g = pypostdata.CDPlotGroup()
        g.fnSetGroupID("G")
        plot.fnAddPlotGroup(g)
        del g; gc.collect()
        assert plot.fnGetPlotGroup(0).fnGetGroupID() == "G"
        del plot; gc.collect()
    """,
    "index far beyond a library array": """
        a = pypostdata.open(DATA / "kn3" / "sled.kn3", frames="all")
        a.select(0)
        body = a.entity("Body_1")._proxy.asEntityData()
        arr = pypostdata.floatArray.frompointer(body.fnGetFrameData(0))
        frame_size = a.raw.asAnimationData().fnGetFrameSize()
        arr[frame_size - body.fnGetOffset() - 1]
        expect(IndexError, lambda: arr[10**9])
        expect(IndexError, lambda: arr[frame_size - body.fnGetOffset()])
        own = pypostdata.floatArray(3)
        expect(IndexError, lambda: own[3])
        expect(IndexError, own.__setitem__, 10**9, 1.0)
        curves = pypostdata.open(DATA / "th" / "sled.frc")
        x = curves.curves[0]._proxy.fnGetXData()
        expect(IndexError, lambda: pypostdata.doubleArray.frompointer(x)[150])
    """,
    "loader deleted twice or used after delete": """
        loader = pypostdata.CFLKn3Loader()
        m.delete_CFLKn3Loader(loader)
        expect(ValueError, m.delete_CFLKn3Loader, loader)
        expect(ValueError, loader.fnLoadModel, str(DATA / "kn3" / "sled.kn3"))
        expect(ValueError, loader.fnLoadNextFrame)
        del loader; gc.collect()
    """,
    "same object added twice, one signal to two groups": """
        plot = pypostdata.CDPlotData("x")
        g = pypostdata.CDPlotGroup()
        plot.fnAddPlotGroup(g)
        expect(ValueError, plot.fnAddPlotGroup, g)
        s = pypostdata.CDPlotSignal()
        g.fnAddPlotSignal(s)
        g2 = pypostdata.CDPlotGroup()
        expect(ValueError, g2.fnAddPlotSignal, s)
        expect(ValueError, g2.fnAddPlotSignal, plot.fnGetPlotGroup(0).fnGetPlotSignal(0))
        c = pypostdata.CDPlotCurve()
        s.fnAddPlotCurve(c)
        expect(ValueError, s.fnAddPlotCurve, c)
        expect(ValueError, m.delete_CDPlotCurve, c)
        anim = pypostdata.CDAnimationData("a")
        cur, ref = anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame()
        system = pypostdata.CADEntityCollection(None, "S", 19, 19, cur, ref)
        anim.fnAddGenericEntity(system)
        expect(ValueError, anim.fnAddGenericEntity, system)
        expect(ValueError, system.fnAddEntityData, system)
        body = pypostdata.CADEntityData(system, "B", 1, 1, cur, ref)
        system.fnAddEntityData(body)
        expect(ValueError, system.fnAddEntityData, body)
        del plot, g, g2, s, c, anim, system, body; gc.collect()
    """,
    "input arrays shorter than what is read": """
        x = pypostdata.doubleArray(2)
        curve = pypostdata.CDPlotCurve()
        expect(ValueError, curve.fnSetXYData, x.cast(), x.cast(), 10**7)
        curve.fnSetXYData(x.cast(), x.cast(), 2)
        anim = pypostdata.CDAnimationData("a")
        cur, ref = anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame()
        system = pypostdata.CADEntityCollection(None, "S", 19, 19, cur, ref)
        fe = pypostdata.CADFeModelColl(system, "M", 10, 10, cur, ref)
        fe.fnSetNoOfNodes(100)
        fe.fnAddNodeContourString("STRESS")
        system.fnAddEntityData(fe)
        anim.fnAddGenericEntity(system)
        anim.fnUpdateOffset()
        short = pypostdata.floatArray(3)
        expect(ValueError, anim.fnAddFrameData, short.cast())
        expect(ValueError, fe.fnAddNodeContourFrameData, short.cast())
        frame, contours = pypostdata.floatArray(300), pypostdata.floatArray(100)
        assert anim.fnAddFrameData(frame.cast())
        assert fe.fnAddNodeContourFrameData(contours.cast())
        # An array dropped before the call that reads it.
        expect(ValueError, anim.fnAddFrameData, pypostdata.floatArray(300).cast())
        expect(ValueError, curve.fnSetXYData, pypostdata.doubleArray(2).cast(), x.cast(), 2)
    """,
    "thisown set on a loaded result, then deleted": """
        loader = pypostdata.CFLKn3Loader()
        # Each deletion used to release a module reference it had never taken; after a
        # few the runtime's type table was gone.
        for i in range(50):
            r = loader.fnLoadModel(str(DATA / "kn3" / "sled.kn3"))
            assert type(r).__name__ == "CDGenericData", type(r)
            r.thisown = True
            del r; gc.collect()
        a = pypostdata.CDAnimationData("x")
        assert type(a.asAnimationData()).__name__ == "CDAnimationData"
    """,
    "paths of every type, also not UTF-8": """
        import os, shutil, tempfile
        loader = pypostdata.CFLThLoader()
        for path in (str(DATA / "th" / "sled.frc"), DATA / "th" / "sled.frc", os.fsencode(DATA / "th" / "sled.frc")):
            assert loader.fnLoadModel(path) is not None
        folder = tempfile.mkdtemp()
        odd = os.path.join(os.fsencode(folder), b"\\xe9t\\xe9.frc")
        shutil.copy(DATA / "th" / "sled.frc", odd)
        assert loader.fnLoadModel(odd) is not None
        assert loader.fnLoadModel(os.fsdecode(odd)) is not None
        expect(TypeError, loader.fnLoadModel, 42)
        shutil.rmtree(folder)
    """,
    "disown as the README shows it": """
        plot = pypostdata.CDPlotData("x")
        g = pypostdata.CDPlotGroup()
        g.disown()
        plot.fnAddPlotGroup(g)
        assert not g.thisown
    """,

    "general and HDF5 loaders whose result was deleted": """
        # The general loader delivers the frames of the loader it chose (here the HDF5
        # one); neither may append them to a result the script has deleted.
        for make, name in ((pypostdata.CFLGeneralLoader, "hdf5/sled_anim.h5"),
                           (pypostdata.CFLGeneralLoader, "kn3/sled.fai"),
                           (pypostdata.CFLHdf5Loader, "hdf5/sled_anim.h5")):
            loader = make()
            r = loader.fnLoadModel(DATA / name)
            r.asAnimationData().fnUpdateOffset()
            assert loader.fnLoadNextFrame() > 0
            m.delete_CDGenericData(r)
            # The loader knows its result is gone: no frame is read into it.
            assert loader.fnLoadNextFrame() == -1
            assert loader.fnLoadNextFrame() == -1
            assert loader.fnGetDataFile() is None
            # A new load makes the loader usable again.
            r = loader.fnLoadModel(DATA / name)
            r.asAnimationData().fnUpdateOffset()
            assert loader.fnLoadNextFrame() > 0
            m.delete_CDGenericData(r)
            del loader; gc.collect()
    """,
    "flat entity used after its result was deleted": """
        loader = pypostdata.CFLKn3Loader()
        r = loader.fnLoadModel(str(DATA / "kn3" / "sled.fai")).asAnimationData()
        system = r.fnGetGenericEntity(0).asEntityCollection()
        body = system.fnGetEntityData("Body_1").asEntityData()
        model = system.fnGetEntityData("FEModel_1").asFeModelColl()
        part = model.fnGetEntityData(0)
        m.delete_CDGenericData(r)
        for use in (body.fnGetID, model.fnGetNoOfNodes, part.fnGetID, system.fnGetNoOfEntities):
            expect(ValueError, use)
        # The loader knows its result is gone: no frame is read into it.
        assert loader.fnLoadNextFrame() == -1
        assert loader.fnGetDataFile() is None
        plot = pypostdata.CDPlotData("p")
        g = pypostdata.CDPlotGroup()
        plot.fnAddPlotGroup(g)
        s = pypostdata.CDPlotSignal()
        g.fnAddPlotSignal(s)
        m.delete_CDPlotData(plot)
        expect(ValueError, g.fnGetGroupID)
        expect(ValueError, s.fnPlotCurveSize)
    """,
}


def run_script(body, prelude=PRELUDE):
    script = prelude + textwrap.dedent(body)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ), timeout=120)


@pytest.mark.parametrize("name", sorted(SCRIPTS))
def test_script_ends_normally(name):
    result = run_script(SCRIPTS[name])
    assert result.returncode == 0, result.stdout + result.stderr
    assert "memory leak" not in result.stdout + result.stderr


def test_the_flat_module_alone_frees_what_it_owns():
    import importlib.util

    import pypostdata._pypostdata as ext

    prelude = """
import gc, importlib.util, sys
found = importlib.util.spec_from_file_location("_pypostdata", %r)
m = importlib.util.module_from_spec(found)
found.loader.exec_module(m)
assert "pypostdata.pypostdata" not in sys.modules
""" % ext.__file__
    result = run_script("""
        for i in range(100):
            a = m.new_floatArray(1000)
            m.floatArray___setitem__(a, 999, 1.5)
            c = m.new_CDPlotCurve()
            x = m.new_doubleArray(4)
            m.CDPlotCurve_fnSetXYData(c, m.doubleArray_cast(x), m.doubleArray_cast(x), 4)
            l = m.new_CFLThLoader()
            del a, c, l, x
        gc.collect()
        print("done")
    """, prelude)
    assert result.returncode == 0, result.stderr
    assert "done" in result.stdout and "memory leak" not in result.stdout + result.stderr
