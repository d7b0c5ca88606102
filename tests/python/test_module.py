"""What the extension module exports, its documentation strings, argument
conversions, error messages and overload dispatch."""

import gc
import shutil
import subprocess

import pytest


# Exported functions per class (class-name prefix omitted).
EXPORTS = {
    "CFLFileLoader": "delete_ fnLoadModel fnLoadNextFrame fnSetErrorNum fnGetErrorNum setReaderName "
    "readerName setErrorMessage clearErrorMessage errorMessage fnValidFrame fnGetDataFile fnSetPos",
    "CDGenericData": "delete_ fnReload fnMakeCopy fnDeepCopy fnIncrementRefCount fnDecrementRefCount "
    "fnGetRefCount fnSetFilePath fnGetFilePath fnGetDataType fnGetNoOfFrames fnSetNoOfFrames "
    "fnSetModificationTime fnGetModificationTime fnSetCadPos fnGetCadPos asAnimationData asPlotData",
    "CDAnimationData": "new_ delete_ fnReload fnMakeCopy fnDeepCopy fnGetVersionOfModel "
    "fnGetRunID0OfModel fnGetRunID1OfModel fnGetRunID2OfModel fnGetTimeInfo fnRemoveGenericEntity "
    "fnGetGenericEntity fnGetNoOfEntities fnGetNodeContourString fnGetElementContourString "
    "fnGetHasFeElement fnGetCurrentFrame fnGetReferenceFrame fnSetVersionOfModel fnSetRunID0OfModel "
    "fnSetRunID1OfModel fnSetRunID2OfModel fnAddTimeInfo fnAddNodeContourString "
    "fnAddElementContourString fnSetNodeContourStrings fnSetElementContourStrings fnAddGenericEntity "
    "fnAddFrameData fnUpdateOffset fnGetFrameSize fnLoadFrame fnPrintHierarchy setKn3Model isKn3Model",
    "CADGeneric": "delete_ fnMakeCopy fnDeepCopy fnGetParent fnGetID fnSetID fnGetDataType "
    "fnGetDataSubType fnUpdateOffset fnGetOffset fnPrintHierarchy asGeometryED asEntityData "
    "asEntityCollection asFePartColl asFeModelColl",
    "CADEntityCollection": "new_ delete_ fnMakeCopy fnDeepCopy fnAddEntityData fnRemoveEntityData "
    "fnGetEntityData fnGetNoOfEntities fnUpdateOffset fnCreateMap fnFirstIndexEntityDataType "
    "fnPrintHierarchy",
    "CADEntityData": "new_ delete_ fnMakeCopy fnDeepCopy fnGetFrameData fnGetRefFrameData",
    "CADGeometryED": "new_ delete_ fnMakeCopy fnDeepCopy fnSetDimension fnGetDimension",
    "MinMaxInfo_t": "new_ delete_ frameBegin_set frameBegin_get frameEnd_set frameEnd_get "
    "ContourX_set ContourX_get ContourY_set ContourY_get ContourZ_set ContourZ_get",
    "MinMaxValueInfo_t": "new_ delete_ min_set min_get max_set max_get",
    "MinMaxCompare_t": "new_ delete_ __call__",
    "CADFePartColl": "new_ delete_ fnMakeCopy fnDeepCopy fnAddElementContourString "
    "fnGetElementContourString fnRemoveElementContourString fnSetElemType fnGetElemType "
    "fnGetNoOfElementContourString fnGetContourData fnAddElementContourFrameData fnGetMinMaxValues "
    "fnGetContourValue fnGetContourIndex fnSetNrOfTop fnGetNrOfTop fnSetNrOfElements "
    "fnGetNrOfElements fnSetElementId fnGetElementId fnSetTopology fnGetTopology fnSetFailure "
    "fnGetNrOfFailed fnGetFailed fnSetElementType fnGetElementType fnGetParentType",
    "CADFeModelColl": "new_ delete_ fnMakeCopy fnDeepCopy fnAddNodeContourString "
    "fnGetNodeContourString fnRemoveNodeContourString fnGetNoOfNodeContourString fnGetNoOfNodes "
    "fnSetNoOfNodes fnGetVertexPointer fnGetRFVertexPointer fnAddNodeContourFrameData "
    "fnGetMinMaxValues fnGetContourValue fnGetContourIndex fnGetNodeId fnSetNodeId fnUpdateOffset "
    "fnGetNodeIdPointer",
    "CDPlotSignal": "new_ delete_ fnReload fnDeepCopy fnSetPlotSignalID fnGetPlotSignalID "
    "fnAddPlotCurve fnGetPlotCurve fnPlotCurveSize",
    "CDPlotGroup": "new_ delete_ fnReload fnDeepCopy fnHasGroupID fnGetGroupID fnSetGroupID "
    "fnAddPlotSignal fnGetPlotSignal fnGetIndex fnRemovePlotSignal fnRemoveAllPlotSignal "
    "fnPlotSignalSize",
    "CDPlotData": "new_ delete_ fnReload fnMakeCopy fnDeepCopy fnAddPlotGroup fnGetPlotGroup "
    "fnRemovePlotGroup fnRemoveAllPlotGroup fnPlotGroupSize timeUnit setTimeUnit hasTimeUnit "
    "createUniqueNames",
    "CDPlotCurve": "new_ delete_ fnReload fnDeepCopy fnGetSize fnSetXYData fnGetXData fnGetYData "
    "fnSetChannelName fnGetChannelName fnSetSignalName fnGetSignalName fnSetGroupName "
    "fnGetGroupName fnSetUnits fnGetUnits fnSetIsValid fnGetIsValid setFilename getFilename "
    "setScaleX getScaleX setIndex getIndex",
    "floatArray": "new_ delete_ __getitem__ __setitem__ cast frompointer",
    "doubleArray": "new_ delete_ __getitem__ __setitem__ cast frompointer",
    "sizeArray": "new_ delete_ __getitem__ __setitem__ cast frompointer",
    "SwigPyIterator": "delete_ value incr decr distance equal copy next __next__ previous advance "
    "__eq__ __ne__ __iadd__ __isub__ __add__ __sub__",
}


def exported_name(cls, op):
    return op + cls if op in ("new_", "delete_") else cls + "_" + op


def test_every_listed_function_and_registration_is_exported(m):
    missing = [
        exported_name(cls, op)
        for cls, ops in EXPORTS.items()
        for op in ops.split() + ["swigregister"]
        if not callable(getattr(m, exported_name(cls, op), None))
    ]
    assert missing == []
    assert callable(m.SWIG_PyInstanceMethod_New)


def test_the_shared_library_exports_only_the_entry_point(m):
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run([nm, "-D", "--defined-only", m.__file__], capture_output=True,
                             text=True, check=True).stdout
    # Sanitizer builds add their own "__"-prefixed bookkeeping symbols.
    names = [line.split()[-1] for line in listing.splitlines()]
    assert [n for n in names if not n.startswith("__")] == ["PyInit__pypostdata"]


def test_inherited_operations_only_under_the_declaring_class(m):
    for name in ("CDAnimationData_fnGetRefCount", "CDPlotData_fnGetFilePath", "CADEntityData_fnGetID",
                 "CADFePartColl_fnGetNoOfEntities", "CADGeometryED_fnGetFrameData"):
        assert not hasattr(m, name), name


def test_no_constants_and_no_constructor_for_abstract_bases(m):
    values = [n for n in dir(m) if not n.startswith("__") and not callable(getattr(m, n))]
    assert values == []
    for name in ("new_CDGenericData", "new_CADGeneric", "new_CFLFileLoader", "new_SwigPyIterator"):
        assert not hasattr(m, name), name


# ---------------------------------------------------------------- documentation strings

@pytest.mark.parametrize("name, doc", [
    ("CDGenericData_fnGetRefCount", "CDGenericData_fnGetRefCount(CDGenericData self) -> int"),
    ("CDPlotData_fnAddPlotGroup", "CDPlotData_fnAddPlotGroup(CDPlotData self, CDPlotGroup pudPlotGroup) -> int"),
    ("CADGeneric_asFePartColl", "CADGeneric_asFePartColl(CADGeneric self) -> CADFePartColl"),
    ("CDAnimationData_fnLoadFrame", "fnLoadFrame(int iCurrentFrameIndex, int iReferenceFrameIndex = -1) -> bool"),
    ("CDPlotData_fnGetPlotGroup",
     "fnGetPlotGroup(int iIndex) -> CDPlotGroup\nfnGetPlotGroup(std::string const & name) -> CDPlotGroup"),
    ("new_CDPlotData", "CDPlotData()\nCDPlotData(char const * pcFilePath)"),
    ("new_CDAnimationData", "CDAnimationData(char const * pcFilePath, int iFileType = FILE_DATATYPE_ANIMATION)"),
    ("SwigPyIterator_incr", "incr(size_t n = 1) -> SwigPyIterator"),
    ("SwigPyIterator___sub__", "__sub__(ptrdiff_t n) -> SwigPyIterator\n__sub__(SwigPyIterator x) -> ptrdiff_t"),
], ids=lambda v: None if " " in v or "\n" in v else v)
def test_documentation_strings(m, name, doc):
    assert getattr(m, name).__doc__ == doc


def test_every_exported_function_is_documented(m):
    undocumented = [
        n for n in dir(m)
        if callable(getattr(m, n)) and not n.startswith(("__", "SWIG_"))
        and not n.endswith(("_swigregister", "_swiginit")) and not getattr(m, n).__doc__
    ]
    assert undocumented == []


# ---------------------------------------------------------------- conversions and errors

def raises(exc, call, *args):
    with pytest.raises(exc) as info:
        call(*args)
    return str(info.value)


class Objects:
    def __init__(self, m, plot, animation):
        self.plot = plot
        self.curve = m.new_CDPlotCurve()
        cur = m.CDAnimationData_fnGetCurrentFrame(animation.data)
        ref = m.CDAnimationData_fnGetReferenceFrame(animation.data)
        self.part = m.new_CADFePartColl(None, "P", 11, 11, cur, ref)
        self.floats = m.new_floatArray(1)
        self.cadpos = m.CDGenericData_fnGetCadPos(plot)


@pytest.mark.parametrize("function, args, exc, message", [
    ("CDPlotData_fnAddPlotGroup", lambda o: (o.plot, "group"), TypeError,
     "in method 'CDPlotData_fnAddPlotGroup', argument 2 of type 'postdata::CDPlotGroup *'"),
    ("CDPlotData_fnAddPlotGroup", lambda o: (o.plot, o.curve), TypeError,
     "in method 'CDPlotData_fnAddPlotGroup', argument 2 of type 'postdata::CDPlotGroup *'"),
    ("CDGenericData_fnSetNoOfFrames", lambda o: (o.plot, 1.5), TypeError,
     "in method 'CDGenericData_fnSetNoOfFrames', argument 2 of type 'int'"),
    ("CDGenericData_fnSetNoOfFrames", lambda o: (o.plot, 2 ** 31), OverflowError,
     "in method 'CDGenericData_fnSetNoOfFrames', argument 2 of type 'int'"),
    ("CDGenericData_fnSetFilePath", lambda o: (o.plot, 3), TypeError,
     "in method 'CDGenericData_fnSetFilePath', argument 2 of type 'char const *'"),
    ("CADFePartColl_fnSetNrOfTop", lambda o: (o.part, -1), OverflowError,
     "in method 'CADFePartColl_fnSetNrOfTop', argument 2 of type 'unsigned int'"),
    ("CDGenericData_fnSetModificationTime", lambda o: (o.plot, 2 ** 32), OverflowError,
     "in method 'CDGenericData_fnSetModificationTime', argument 2 of type 'unsigned int'"),
    ("floatArray___setitem__", lambda o: (o.floats, 0, 3.5e38), OverflowError,
     "in method 'floatArray___setitem__', argument 3 of type 'float'"),
    ("floatArray___setitem__", lambda o: (o.floats, 0, float("-inf")), OverflowError,
     "in method 'floatArray___setitem__', argument 3 of type 'float'"),
    ("CDGenericData_fnSetCadPos", lambda o: (o.plot, None), ValueError,
     "invalid null reference in method 'CDGenericData_fnSetCadPos', argument 2 of type 'CADPOSITIONS'"),
    ("CDPlotCurve_setFilename", lambda o: (o.curve, None), ValueError,
     "invalid null reference in method 'CDPlotCurve_setFilename', argument 2 of type 'std::string const &'"),
    # The positions record of results and that of loaders are distinct types.
    ("CFLFileLoader_fnSetPos", lambda o: (None, o.cadpos), TypeError,
     "in method 'CFLFileLoader_fnSetPos', argument 2 of type 'postdata::CADPOSITIONS'"),
    # A missing object would be used through a null pointer.
    ("CDGenericData_fnGetRefCount", lambda o: (None,), ValueError,
     "invalid null reference in method 'CDGenericData_fnGetRefCount', argument 1 of type 'postdata::CDGenericData *'"),
    ("CDGenericData_fnSetNoOfFrames", lambda o: (o.plot,), TypeError,
     "CDGenericData_fnSetNoOfFrames() takes exactly 2 arguments (1 given)"),
    ("CDGenericData_fnSetNoOfFrames", lambda o: (o.plot, 1, 2), TypeError,
     "CDGenericData_fnSetNoOfFrames() takes exactly 2 arguments (3 given)"),
    ("CDGenericData_fnGetRefCount", lambda o: (o.plot, 1), TypeError,
     "pypostdata._pypostdata.CDGenericData_fnGetRefCount() takes exactly one argument (2 given)"),
], ids=lambda v: v if isinstance(v, str) and " " not in v else None)
def test_conversion_errors(m, plot, animation, function, args, exc, message):
    assert raises(exc, getattr(m, function), *args(Objects(m, plot, animation))) == message


def test_accepted_values(m, plot):
    curve = m.new_CDPlotCurve()
    for value, truth in [([], False), ([0], True), ("", False), ("x", True), (None, False), (2, True)]:
        m.CDPlotCurve_fnSetIsValid(curve, value)
        assert m.CDPlotCurve_fnGetIsValid(curve) is truth
    # Unsigned results above the int range stay exact.
    m.CDGenericData_fnSetModificationTime(plot, 2 ** 32 - 1)
    assert m.CDGenericData_fnGetModificationTime(plot) == 2 ** 32 - 1
    # Integers pass as floats and doubles; None as a text is null, stored as empty.
    m.CDPlotCurve_setScaleX(curve, 3)
    assert m.CDPlotCurve_getScaleX(curve) == 3.0
    m.CDPlotCurve_fnSetChannelName(curve, None)
    assert m.CDPlotCurve_fnGetChannelName(curve) == ""
    m.CDPlotCurve_fnSetUnits(curve, "m/s\u00b2")
    assert m.CDPlotCurve_fnGetUnits(curve) == "m/s\u00b2"
    # A derived object passes where its base class is expected.
    assert m.CDGenericData_fnGetDataType(plot) == 24577


# ---------------------------------------------------------------- overloads

def test_overload_failure_lists_the_candidates(m, animation):
    assert raises(NotImplementedError, m.CDAnimationData_fnLoadFrame, animation.data) == (
        "Wrong number of arguments for overloaded function 'CDAnimationData_fnLoadFrame'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    fnLoadFrame(postdata::CDAnimationData *,int,int)\n"
        "    fnLoadFrame(postdata::CDAnimationData *,int)\n")
    # A wrong type, too many arguments and constructors fail the same way.
    assert raises(NotImplementedError, m.CDAnimationData_fnLoadFrame, animation.data, "1").startswith(
        "Wrong number of arguments for overloaded function 'CDAnimationData_fnLoadFrame'.")
    assert raises(NotImplementedError, m.new_CDPlotData, "a", "b") == (
        "Wrong number of arguments for overloaded function 'new_CDPlotData'.\n"
        "  Possible C/C++ prototypes are:\n"
        "    CDPlotData()\n"
        "    CDPlotData(char const *)\n")
    assert "    fnGetPlotGroup(postdata::CDPlotData *,std::string const &)\n" in raises(
        NotImplementedError, m.CDPlotData_fnGetPlotGroup, m.new_CDPlotData(), 1.0)
    assert "    fnSetXYData(postdata::CDPlotCurve *,DoubleArraySmartPtrType,DoubleArraySmartPtrType,unsigned int)\n" \
        in raises(NotImplementedError, m.CDPlotCurve_fnSetXYData, m.new_CDPlotCurve(), None)


@pytest.mark.parametrize("args", [(2,), (2, -1)])
def test_default_argument_is_the_shorter_candidate(m, animation, args):
    data, body = animation.data, animation.body
    assert m.CDAnimationData_fnLoadFrame(data, 1, 0)
    assert m.CDAnimationData_fnLoadFrame(data, *args)
    assert m.floatArray_frompointer(m.CADEntityData_fnGetFrameData(body, 0))[0] == 200.0
    # The reference frame stays where it was.
    assert m.floatArray_frompointer(m.CADEntityData_fnGetRefFrameData(body))[0] == 0.0


def test_indexes_reach_the_whole_allocation_a_pointer_lies_in(m, animation):
    data, body, model, part = animation.data, animation.body, animation.fe_model, animation.part
    assert m.CDAnimationData_fnLoadFrame(data, 1, 0)
    size = 13  # the body's 7 floats, then the FE model's two nodes
    # From the body's values on, the whole frame: the FE model's coordinates follow them.
    frame = m.floatArray_frompointer(m.CADEntityData_fnGetFrameData(body, 1))
    assert [frame[i] for i in range(size)] == [100.0 + i for i in range(size)]
    reference = m.floatArray_frompointer(m.CADEntityData_fnGetRefFrameData(body))
    assert [reference[i] for i in range(size)] == [float(i) for i in range(size)]
    vertices = m.floatArray_frompointer(m.CADFeModelColl_fnGetVertexPointer(model, 1))
    frame[8] = -8.0
    assert vertices[1] == -8.0
    # Past the frame's end is past the allocation, from whichever entity it is reached.
    for array, index in ((frame, size), (reference, size), (vertices, size - 7), (frame, 10**9)):
        with pytest.raises(IndexError):
            array[index]
        with pytest.raises(IndexError):
            array[index] = 1.0
    # A topology row reaches the rows after it, up to the end of the part's topology array.
    m.CADFePartColl_fnSetNrOfTop(part, 2)
    m.CADFePartColl_fnSetNrOfElements(part, 3)
    nodes = m.new_sizeArray(2)
    for e in range(3):
        m.sizeArray___setitem__(nodes, 0, e + 1)
        m.sizeArray___setitem__(nodes, 1, e + 2)
        m.CADFePartColl_fnSetTopology(part, e, m.sizeArray_cast(nodes))
    first = m.sizeArray_frompointer(m.CADFePartColl_fnGetTopology(part, 0, 0))
    assert [first[i] for i in range(6)] == [0, 1, 1, 2, 2, 3]
    last = m.sizeArray_frompointer(m.CADFePartColl_fnGetTopology(part, 0, 2))
    assert [last[i] for i in range(2)] == [2, 3]
    for array, index in ((first, 6), (last, 2)):
        with pytest.raises(IndexError):
            array[index]


def test_integer_selects_by_index_and_text_by_name(m, animation, plot):
    system = animation.system
    assert m.CADGeneric_fnGetID(m.CADEntityCollection_fnGetEntityData(system, 1)) == "Model1"
    assert m.CADGeneric_fnGetID(m.CADEntityCollection_fnGetEntityData(system, "Body1")) == "Body1"
    assert m.CADEntityCollection_fnGetEntityData(system, "1") is None

    group = m.CDPlotData_fnGetPlotGroup(plot, 0)
    assert m.CDPlotData_fnGetPlotGroup(plot, "G").this == group.this
    assert m.CDPlotGroup_fnGetPlotSignal(group, "") is None
    signal = m.CDPlotGroup_fnGetPlotSignal(group, 0)
    assert m.CDPlotSignal_fnGetPlotSignalID(signal) == "S"
    assert m.CDPlotCurve_fnGetChannelName(m.CDPlotSignal_fnGetPlotCurve(signal, 0)) == "C"


def test_constructor_overloads(m):
    assert m.CDGenericData_fnGetDataType(m.new_CDAnimationData("a")) == 4097
    assert m.CDGenericData_fnGetDataType(m.new_CDAnimationData("a", 4098)) == 4098
    assert m.CDGenericData_fnGetFilePath(m.new_CDPlotData()) == ""
    assert m.CDGenericData_fnGetFilePath(m.new_CDPlotData("p.csv")) == "p.csv"
    curve = m.new_CDPlotCurve()
    m.CDPlotCurve_fnSetSignalName(curve, "accel")
    assert m.CDPlotCurve_fnGetSignalName(m.new_CDPlotCurve(curve)) == "accel"
    # None is no candidate for the reference of the copy constructor.
    with pytest.raises(NotImplementedError):
        m.new_CDPlotCurve(None)
