"""The kn3 loader and its records from Python: a load, frame stepping, a contour
companion, the refusals, and the records' members."""

import pytest

# One body and one FE model of three nodes with a MEM3 part of one element; two frames.
KN3 = """KIN3,R5.2 python test
run
model
 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 0
 3 1 1
 1
MEM3
 1 1
 1
 7 1 2 3
 101
 102
 103
 5.0
 1 2 3 4 5 6 7
 0 0 0
 1 0 0
 0 1 0
 10.0
 11 12 13 14 15 16 17
 0 0 1
 1 0 1
 0 1 1
"""

# Element contours (flag 2) of the membrane: 15 values per element and frame.
FAI = "FEMANI,R5.2\n 2\n" + "".join(
    " %d.0\n" % (5 * f) + " ".join(str(100 * f + k) for k in range(1, 16)) + "\n" for f in (1, 2))

EXPORTS = {
    "CFLKn3Loader": "new_ delete_ fnLoadModel fnLoadNextFrame fnAppendContour",
    "TotalsKn3": "new_ delete_ " + " ".join(
        "%s_get %s_set" % (f, f) for f in
        "iSystem iBody iJoint iCylinder iEllipsoid iPlane3 iPlane4 iKelvin iMaxwell iPoint "
        "iAccelerometer iMarker iCardan iFlex_tor iWeld iFemodel iBelt iMuscle iSensorBody "
        "iSensorBodyRel iSensorSurfaceDist iActuatorBody iActuatorBodyRel iJet".split()),
    "TimhisKn3": "new_ delete_ " + " ".join(
        "%s_get %s_set" % (f, f) for f in "cFilenam cRunid0 cRunid1 cRunid2 pfY iNrcomp iNrsignal iNrsamp".split()),
}


@pytest.fixture
def files(tmp_path):
    (tmp_path / "model.kn3").write_text(KN3)
    (tmp_path / "model.fai").write_text(FAI)
    return tmp_path


def floats(m, pointer, n):
    array = m.floatArray_frompointer(pointer)
    return [m.floatArray___getitem__(array, i) for i in range(n)]


def test_exports(m):
    for cls, ops in EXPORTS.items():
        for op in ops.split() + ["swigregister"]:
            name = op + cls if op in ("new_", "delete_") else cls + "_" + op
            assert callable(getattr(m, name, None)), name
    # Inherited operations are offered under the base class only.
    assert not hasattr(m, "CFLKn3Loader_fnGetErrorNum")
    assert m.CFLKn3Loader_fnLoadModel.__doc__ == (
        "CFLKn3Loader_fnLoadModel(CFLKn3Loader self, char const * pcStrFile) -> CDGenericData")


def test_load_and_step_through_frames(m, files):
    loader = m.new_CFLKn3Loader()
    result = m.CFLKn3Loader_fnLoadModel(loader, str(files / "model.kn3"))
    assert result is not None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == 0
    assert m.CFLFileLoader_fnValidFrame(loader) == 1
    anim = m.CDGenericData_asAnimationData(result)
    assert m.CDGenericData_fnGetNoOfFrames(result) == 2
    assert m.CDAnimationData_isKn3Model(anim)

    m.CDAnimationData_fnUpdateOffset(anim)
    assert m.CDAnimationData_fnGetFrameSize(anim) == 7 + 9
    answers = [m.CFLKn3Loader_fnLoadNextFrame(loader) for _ in range(3)]
    assert answers == [1, -2, -2]
    assert [m.CDAnimationData_fnGetTimeInfo(anim, i) for i in range(2)] == ["0.005000", "0.010000"]

    system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(anim, 0))
    assert m.CADGeneric_fnGetID(system) == "Entities"
    body = m.CADGeneric_asEntityData(m.CADEntityCollection_fnGetEntityData(system, "Body_1"))
    model = m.CADGeneric_asFeModelColl(m.CADEntityCollection_fnGetEntityData(system, "FEModel_1"))
    assert m.CADFeModelColl_fnGetNodeId(model, 2) == 103

    assert m.CDAnimationData_fnLoadFrame(anim, 1, 0)
    assert floats(m, m.CADEntityData_fnGetFrameData(body, 0), 7) == [11, 12, 13, 14, 15, 16, 17]
    assert floats(m, m.CADFeModelColl_fnGetVertexPointer(model, 0), 9) == [0, 0, 1, 1, 0, 1, 0, 1, 1]
    assert floats(m, m.CADEntityData_fnGetRefFrameData(body), 2) == [1, 2]

    m.delete_CFLKn3Loader(loader)
    # The result outlives its loader.
    assert m.CDAnimationData_fnLoadFrame(anim, 0)
    assert floats(m, m.CADEntityData_fnGetFrameData(body, 0), 1) == [1]
    m.delete_CDGenericData(result)


def test_contour_companion(m, files):
    loader = m.new_CFLKn3Loader()
    path = str(files / "model.fai")
    assert m.CFLKn3Loader_fnAppendContour(loader, path) == 1
    anim = m.CDGenericData_asAnimationData(m.CFLKn3Loader_fnLoadModel(loader, path))
    assert m.CDGenericData_fnGetFilePath(anim) == path
    assert not m.CDAnimationData_isKn3Model(anim)
    m.CDAnimationData_fnUpdateOffset(anim)
    assert [m.CFLKn3Loader_fnLoadNextFrame(loader) for _ in range(2)] == [1, -2]

    system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(anim, 0))
    model = m.CADGeneric_asEntityCollection(m.CADEntityCollection_fnGetEntityData(system, "FEModel_1"))
    part = m.CADGeneric_asFePartColl(m.CADEntityCollection_fnGetEntityData(model, 0))
    assert m.CADFePartColl_fnGetNoOfElementContourString(part) == 10
    assert m.CADFePartColl_fnGetElementContourString(part, 5) == "pressure absolute"
    assert m.CDAnimationData_fnGetElementContourString(anim, 9) == "angle between the 2 threads"
    # Values 1 to 5 and 11 to 15 of the 15 per element.
    assert [m.CADFePartColl_fnGetContourValue(part, 1, c, 0) for c in (0, 4, 5, 9)] == [201, 205, 211, 215]
    m.delete_CDGenericData(anim)
    m.delete_CFLKn3Loader(loader)


@pytest.mark.parametrize("name, content, load, error", [
    ("missing.kn3", None, "missing.kn3", 1105),
    ("lone.fai", "FEMANI,R5.2\n", "lone.fai", 1109),
    ("lone.cntani", "FEMANI,R5.2\n", "lone.cntani", 1108),
    ("text.kn3", "not an animation\n", "text.kn3", 1107),
])
def test_refusals(m, tmp_path, name, content, load, error):
    if content is not None:
        (tmp_path / name).write_text(content)
    loader = m.new_CFLKn3Loader()
    assert m.CFLKn3Loader_fnLoadModel(loader, str(tmp_path / load)) is None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == error
    assert m.CFLKn3Loader_fnLoadNextFrame(loader) == -1
    assert m.CFLFileLoader_fnGetDataFile(loader) is None


def test_records(m):
    totals = m.new_TotalsKn3()
    assert m.TotalsKn3_iJet_get(totals) == 0
    m.TotalsKn3_iFlex_tor_set(totals, 12)
    assert m.TotalsKn3_iFlex_tor_get(totals) == 12
    m.delete_TotalsKn3(totals)

    record = m.new_TimhisKn3()
    assert m.TimhisKn3_cRunid2_get(record) == ""
    assert m.TimhisKn3_pfY_get(record) is None
    m.TimhisKn3_cFilenam_set(record, "x" * 1024)
    m.TimhisKn3_cFilenam_set(record, "abc")
    assert m.TimhisKn3_cFilenam_get(record) == "abc"
    with pytest.raises(TypeError) as error:
        m.TimhisKn3_cFilenam_set(record, "x" * 1025)
    assert str(error.value) == "in method 'TimhisKn3_cFilenam_set', argument 2 of type 'char [1024]'"
    assert m.TimhisKn3_cFilenam_get(record) == "abc"
    m.TimhisKn3_iNrsamp_set(record, 7)
    assert m.TimhisKn3_iNrsamp_get(record) == 7
    m.delete_TimhisKn3(record)
