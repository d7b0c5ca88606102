"""The general loader from Python: the loader scripts normally use, for every kind of file."""

from pathlib import Path

import pytest

DATA = Path(__file__).resolve().parents[2] / "examples" / "data"


@pytest.fixture
def loader(m):
    loader = m.new_CFLGeneralLoader()
    yield loader
    m.delete_CFLGeneralLoader(loader)


def test_exports(m):
    for name in ("new_CFLGeneralLoader", "delete_CFLGeneralLoader", "CFLGeneralLoader_fnLoadModel",
                 "CFLGeneralLoader_fnLoadNextFrame", "CFLGeneralLoader_swigregister"):
        assert callable(getattr(m, name, None)), name
    # Inherited operations are offered under the base class only.
    assert not hasattr(m, "CFLGeneralLoader_fnGetErrorNum")
    assert m.CFLGeneralLoader_fnLoadModel.__doc__ == (
        "CFLGeneralLoader_fnLoadModel(CFLGeneralLoader self, char const * pcStrFile) -> CDGenericData")
    assert m.CFLGeneralLoader_fnLoadNextFrame.__doc__ == (
        "CFLGeneralLoader_fnLoadNextFrame(CFLGeneralLoader self) -> int")


def test_kn3_animation_with_its_frames(m, loader):
    result = m.CFLGeneralLoader_fnLoadModel(loader, str(DATA / "kn3" / "sled.fai"))
    anim = m.CDGenericData_asAnimationData(result)
    assert anim is not None
    assert m.CDGenericData_fnGetDataType(anim) == 4097
    assert m.CFLFileLoader_fnGetDataFile(loader) is not None
    m.CDAnimationData_fnUpdateOffset(anim)
    answers = [m.CFLGeneralLoader_fnLoadNextFrame(loader) for _ in range(21)]
    assert answers == list(range(1, 20)) + [-2, -2]
    assert m.CDGenericData_fnGetNoOfFrames(anim) == 20
    assert m.CDAnimationData_fnLoadFrame(anim, 19, 0)
    system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(anim, 0))
    assert m.CADGeneric_fnGetID(system) == "Entities"
    m.delete_CDGenericData(anim)


def test_curve_file(m, loader):
    result = m.CFLGeneralLoader_fnLoadModel(loader, str(DATA / "th" / "sled.lac"))
    plot = m.CDGenericData_asPlotData(result)
    assert plot is not None
    assert m.CDGenericData_fnGetDataType(plot) == 24577
    group = m.CDPlotData_fnGetPlotGroup(plot, 0)
    assert m.CDPlotGroup_fnGetGroupID(group) == "Linear accelerations"
    assert m.CDPlotGroup_fnPlotSignalSize(group) == 3
    assert m.CFLGeneralLoader_fnLoadNextFrame(loader) == -1  # curves have no frames
    m.delete_CDGenericData(plot)


def test_iges_geometry(m, loader):
    result = m.CFLGeneralLoader_fnLoadModel(loader, str(DATA / "iges" / "bracket.igs"))
    assert result is not None, m.CFLFileLoader_errorMessage(loader)
    anim = m.CDGenericData_asAnimationData(result)
    assert m.CDGenericData_fnGetFilePath(anim) == str(DATA / "iges" / "bracket.igs")
    system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(anim, 0))
    model = m.CADGeneric_asFeModelColl(m.CADEntityCollection_fnGetEntityData(system, "FEModel_1"))
    assert m.CADFeModelColl_fnGetNoOfNodes(model) > 0
    m.delete_CDGenericData(anim)


@pytest.mark.parametrize("name, content, error, reader", [
    ("lonely.fai", "FEMANI,R5.2\n 1\n", 1109, ""),
    ("lonely.cntani", "FEMANI,R5.2\n 1\n", 1108, ""),
    ("words.csv", "a,b\nx,y\n", 1105, "CSV reader"),
    ("junk.igs", "not IGES\n", 1113, "CadImporterTest"),
])
def test_failures(m, loader, tmp_path, name, content, error, reader):
    (tmp_path / name).write_text(content)
    assert m.CFLGeneralLoader_fnLoadModel(loader, str(tmp_path / name)) is None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == error
    assert m.CFLFileLoader_readerName(loader) == reader
    assert (m.CFLFileLoader_errorMessage(loader) != "") == (reader != "")
    assert m.CFLGeneralLoader_fnLoadNextFrame(loader) == -1


def test_hdf5_animation_reaches_the_hdf5_loader(m, loader, tmp_path):
    if not hasattr(m, "new_CFLHdf5Loader"):
        pytest.skip("the HDF5 loader is not part of this build; once it is, the general "
                    "loader tries it first and this test applies")
    h5py = pytest.importorskip("h5py")
    import numpy
    path = tmp_path / "model.h5"
    with h5py.File(path, "w") as f:
        model = f.create_group("MODEL_0")
        model.attrs["TYPE"] = numpy.array(b"KALVOR_ANIMATION\0", dtype="S17")
        f.create_group("TIME_1").attrs["TIME"] = numpy.float32(0.0)
    result = m.CFLGeneralLoader_fnLoadModel(loader, str(path))
    assert result is not None, m.CFLFileLoader_fnGetErrorNum(loader)
    anim = m.CDGenericData_asAnimationData(result)
    assert m.CDGenericData_fnGetNoOfFrames(anim) == 1
    assert m.CADGeneric_fnGetID(m.CDAnimationData_fnGetGenericEntity(anim, 0)) == "SYSTEM_0"
    m.delete_CDGenericData(anim)


def test_converter_folder_from_the_environment(m, loader, tmp_path, monkeypatch):
    # A folder without the converter: the import fails and says where it looked.
    monkeypatch.setenv("POSTDATA_CONVERTER_DIR", str(tmp_path))
    assert m.CFLGeneralLoader_fnLoadModel(loader, str(DATA / "iges" / "bracket.igs")) is None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == 1113
    assert m.CFLFileLoader_readerName(loader) == "CadImporterTest"
    assert str(tmp_path / "CadImporterTest") in m.CFLFileLoader_errorMessage(loader)


@pytest.mark.parametrize("make", ["CFLGeneralLoader", "CFLHdf5Loader"])
def test_paths_of_every_type(m, tmp_path, make):
    import os
    import shutil

    import pypostdata

    loader = getattr(pypostdata, make)()
    odd = os.path.join(os.fsencode(tmp_path), b"sled-\xff.h5")  # not UTF-8
    shutil.copy(DATA / "hdf5" / "sled_anim.h5", odd)
    for path in (str(DATA / "hdf5" / "sled_anim.h5"), DATA / "hdf5" / "sled_anim.h5",
                 os.fsencode(DATA / "hdf5" / "sled_anim.h5"), odd):
        result = loader.fnLoadModel(path)
        assert result is not None, path
        assert result.fnGetDataType() == 4097
        m.delete_CDGenericData(result)
    with pytest.raises(TypeError):
        loader.fnLoadModel(42)
