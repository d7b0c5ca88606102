"""Ownership, down-casts, array classes and small results built and read
through the module."""

import gc

import pytest

import pypostdata
from conftest import Animation, float_array


# ---------------------------------------------------------------- ownership

def test_new_objects_own_and_results_borrow(m, plot):
    group = m.new_CDPlotGroup()
    assert group.own()
    # Handing a child to its container disowns it; disowning first is still accepted.
    m.CDPlotData_fnAddPlotGroup(plot, group)
    assert not group.own()
    signal = m.new_CDPlotSignal()
    signal.disown()
    m.CDPlotGroup_fnAddPlotSignal(group, signal)
    assert not signal.own()
    # Children, parents, copies and casts are borrowed.
    assert not m.CDPlotData_fnGetPlotGroup(plot, 1).thisown
    assert not m.CDGenericData_asPlotData(plot).thisown
    copy = m.CDGenericData_fnMakeCopy(plot)
    assert not copy.thisown
    m.delete_CDGenericData(copy)


def test_delete_clears_the_flag(m):
    for obj in (m.new_CDPlotCurve(), pypostdata.CDPlotCurve()):
        m.delete_CDPlotCurve(obj)
        owner = obj if hasattr(obj, "own") else obj.this
        assert not owner.own()


def test_returned_values_are_owned_copies_freed_quietly(m, plot, capfd):
    pos = m.CDGenericData_fnGetCadPos(plot)
    unit = m.CDPlotData_timeUnit(plot)
    assert pos.own() and unit.own()
    assert "CADPOSITIONS" in repr(pos) and "vexil::CTime::Unit" in repr(unit)
    other = m.new_CDPlotData()
    m.CDGenericData_fnSetCadPos(other, pos)
    assert not m.CDPlotData_hasTimeUnit(other)
    m.CDPlotData_setTimeUnit(other, unit)
    assert m.CDPlotData_hasTimeUnit(other)
    del pos, unit
    gc.collect()
    assert capfd.readouterr().out == ""


def test_min_max_records(m):
    keys = []
    for contour_x, frame_begin in [(1, 5), (2, 0)]:
        key = m.new_MinMaxInfo_t()
        m.MinMaxInfo_t_ContourX_set(key, contour_x)
        m.MinMaxInfo_t_frameBegin_set(key, frame_begin)
        keys.append(key)
    assert m.MinMaxInfo_t_ContourX_get(keys[1]) == 2 and m.MinMaxInfo_t_ContourZ_get(keys[1]) == 0
    less = m.new_MinMaxCompare_t()
    assert m.MinMaxCompare_t___call__(less, keys[0], keys[1])
    assert not m.MinMaxCompare_t___call__(less, keys[1], keys[0])
    with pytest.raises(ValueError, match="invalid null reference in method 'MinMaxCompare_t___call__', argument 3"):
        m.MinMaxCompare_t___call__(less, keys[0], None)
    value = pypostdata.MinMaxValueInfo_t()
    value.min, value.max = -1.5, 2.5
    assert (m.MinMaxValueInfo_t_min_get(value), value.max) == (-1.5, 2.5)


# ---------------------------------------------------------------- down-casts

def test_casts_answer_none_for_another_type(m, animation, plot):
    data = animation.data
    assert m.CDGenericData_asPlotData(data) is None
    assert m.CDGenericData_asAnimationData(plot) is None
    anim = m.CDGenericData_asAnimationData(data)
    assert isinstance(anim, pypostdata.CDAnimationData)
    assert m.CDAnimationData_fnGetFrameSize(anim) == Animation.FRAME_SIZE

    body, model, part = animation.body, animation.fe_model, animation.part
    cases = [
        ("asFePartColl", body, False), ("asFePartColl", part, True), ("asFePartColl", model, False),
        ("asFeModelColl", model, True), ("asEntityCollection", part, True),
        ("asEntityCollection", body, False), ("asEntityData", body, True),
        ("asGeometryED", body, False), ("asEntityData", part, False),
    ]
    for cast, entity, matches in cases:
        assert (getattr(m, "CADGeneric_" + cast)(entity) is not None) is matches, (cast, entity)
    fe_part = m.CADGeneric_asFePartColl(m.CADEntityCollection_fnGetEntityData(model, 0))
    m.CADFePartColl_fnSetNrOfTop(fe_part, 4)
    assert m.CADFePartColl_fnGetNrOfTop(fe_part) == 4


def test_geometry_entity_casts_to_its_bases(m, animation):
    cur = m.CDAnimationData_fnGetCurrentFrame(animation.data)
    ref = m.CDAnimationData_fnGetReferenceFrame(animation.data)
    surface = m.new_CADGeometryED(None, "Ellipsoid", 5, 25, cur, ref)
    assert m.CADGeneric_asGeometryED(surface) is not None
    assert m.CADGeneric_asEntityData(surface) is not None
    assert m.CADGeneric_fnGetDataSubType(surface) == 25


# ---------------------------------------------------------------- arrays

def test_array_classes(m):
    doubles = m.new_doubleArray(3)
    assert [m.doubleArray___getitem__(doubles, i) for i in range(3)] == [0.0, 0.0, 0.0]
    m.doubleArray___setitem__(doubles, 2, 1e300)
    view = m.doubleArray_frompointer(m.doubleArray_cast(doubles))
    assert not view.thisown and view[2] == 1e300
    sizes = pypostdata.sizeArray(2)
    sizes[1] = 2 ** 32 - 1
    assert sizes[1] == 2 ** 32 - 1
    with pytest.raises(OverflowError):
        sizes[0] = -1
    with pytest.raises(OverflowError):
        m.new_floatArray(-1)
    with pytest.raises(MemoryError):
        m.new_doubleArray(2 ** 62)


def test_plain_pointers_cross_as_arrays(m, animation):
    model, part = animation.fe_model, animation.part
    assert m.CDAnimationData_fnLoadFrame(animation.data, 1, 0)
    vertices = m.floatArray_frompointer(m.CADFeModelColl_fnGetVertexPointer(model, 1))
    assert [vertices[i] for i in range(6)] == [107.0 + i for i in range(6)]
    assert m.floatArray_frompointer(m.CADFeModelColl_fnGetRFVertexPointer(model))[0] == 7.0

    # Result slots and in/out counters are array elements.
    low, high = pypostdata.floatArray(1), pypostdata.floatArray(1)
    m.CADFeModelColl_fnGetMinMaxValues(model, False, 0, 0, 0, m.floatArray_cast(low), m.floatArray_cast(high))
    assert (low[0], high[0]) == (-2.0, 2.0)
    m.CADFeModelColl_fnGetMinMaxValues(model, False, 0, 0, 0, low.cast(), high.cast(), 1)
    assert (low[0], high[0]) == (-1.0, 1.0)
    offset = m.new_sizeArray(1)
    m.sizeArray___setitem__(offset, 0, 5)
    m.CADGeneric_fnUpdateOffset(animation.body, m.sizeArray_cast(offset))
    assert m.CADGeneric_fnGetOffset(animation.body) == 5
    assert m.sizeArray___getitem__(offset, 0) == 12

    topology = pypostdata.sizeArray(4)
    for i in range(4):
        topology[i] = 10 + i
    m.CADFePartColl_fnSetNrOfTop(part, 4)
    m.CADFePartColl_fnSetNrOfElements(part, 1)
    m.CADFePartColl_fnSetTopology(part, 0, topology.cast())
    stored = m.sizeArray_frompointer(m.CADFePartColl_fnGetTopology(part, 0, 0))
    # Node numbers go in 1-based and are kept 0-based.
    assert [stored[i] for i in range(4)] == [9, 10, 11, 12]


def test_frame_data_without_a_current_frame_is_none(m):
    animation = Animation()
    assert m.CADEntityData_fnGetFrameData(animation.body, 0) is None
    assert m.CADFeModelColl_fnGetVertexPointer(animation.fe_model, 0) is None


# ---------------------------------------------------------------- walking results

def test_walk_an_animation(m, animation, capfd):
    data = m.CDGenericData_asAnimationData(animation.data)
    assert m.CDAnimationData_fnGetNoOfEntities(data) == 1
    system = m.CADGeneric_asEntityCollection(m.CDAnimationData_fnGetGenericEntity(data, 0))
    ids, positions = [], []
    for frame in range(Animation.FRAMES):
        assert m.CDAnimationData_fnLoadFrame(data, frame)
        for i in range(m.CADEntityCollection_fnGetNoOfEntities(system)):
            entity = m.CADEntityCollection_fnGetEntityData(system, i)
            assert m.CADGeneric_fnGetParent(entity).this == system.this
            leaf = m.CADGeneric_asEntityData(entity)
            if leaf is not None:
                ids.append(m.CADGeneric_fnGetID(entity))
                values = m.floatArray_frompointer(m.CADEntityData_fnGetFrameData(leaf, frame))
                positions.append([values[j] for j in range(7)])
    assert ids == ["Body1"] * 3
    assert positions == [[f * 100.0 + j for j in range(7)] for f in range(3)]
    assert m.CDAnimationData_fnGetTimeInfo(data, 2) == "0.002000"
    assert m.CADFeModelColl_fnGetContourValue(animation.fe_model, 2, 0, 1) == -2.0
    m.CDAnimationData_fnPrintHierarchy(data)
    assert "Entity Collection" in capfd.readouterr().out


def test_walk_a_plot_with_proxies(m, plot):
    curve = pypostdata.CDPlotCurve()
    xs, ys = pypostdata.doubleArray(3), pypostdata.doubleArray(3)
    for i in range(3):
        xs[i], ys[i] = i * 0.5, i * i
    curve.fnSetXYData(xs.cast(), ys, 3)
    ys[0] = 99.0  # the curve holds its own copy
    curve.fnSetChannelName("C2")
    curve.thisown = False
    data = m.CDGenericData_asPlotData(plot)
    signal = data.fnGetPlotGroup("G").fnGetPlotSignal("S")
    signal.fnAddPlotCurve(curve)
    names = [signal.fnGetPlotCurve(i).fnGetChannelName() for i in range(signal.fnPlotCurveSize())]
    assert names == ["C", "C2"]
    stored = signal.fnGetPlotCurve("C2")
    y = m.doubleArray_frompointer(stored.fnGetYData())
    assert [y[i] for i in range(stored.fnGetSize())] == [0.0, 1.0, 4.0]
