"""The HDF5 loader from Python, against files written with h5py in the same process:
every entity kind and its frame values, counts and the recount, contours and their
name refinement, failures, jets, time histories with the contact regrouping, refused
kinds and bad input."""

import os
import sys

import h5py
import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "fixtures"))
import hdf5_writer as w  # noqa: E402


def floats(m, pointer, n):
    if pointer is None:
        return None
    array = m.floatArray_frompointer(pointer)
    return [m.floatArray___getitem__(array, i) for i in range(n)]


def children(m, collection):
    coll = m.CADGeneric_asEntityCollection(collection)
    return [m.CADEntityCollection_fnGetEntityData(coll, i)
            for i in range(m.CADEntityCollection_fnGetNoOfEntities(coll))]


def kinds(m, entities):
    return [(m.CADGeneric_fnGetID(e), m.CADGeneric_fnGetDataType(e), m.CADGeneric_fnGetDataSubType(e))
            for e in entities]


def load(m, path):
    loader = m.new_CFLHdf5Loader()
    return loader, m.CFLHdf5Loader_fnLoadModel(loader, str(path))


@pytest.fixture
def animation_file(tmp_path):
    path = tmp_path / "sled.h5"
    expected = w.write_animation(path, frames=2)
    return path, expected


def test_model_tree_of_every_entity_kind(m, animation_file):
    path, _ = animation_file
    loader, result = load(m, path)
    assert result is not None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == 0
    anim = m.CDGenericData_asAnimationData(result)
    assert m.CDGenericData_fnGetDataType(result) == 4097
    assert m.CDGenericData_fnGetNoOfFrames(result) == 2
    assert (m.CDAnimationData_fnGetVersionOfModel(anim), m.CDAnimationData_fnGetRunID2OfModel(anim)) == ("V4.2", "run2")
    assert m.CDAnimationData_fnGetNoOfEntities(anim) == 2

    system0, system1 = (m.CDAnimationData_fnGetGenericEntity(anim, i) for i in range(2))
    assert kinds(m, [system0, system1]) == [("SYSTEM_0", 19, 19), ("Occupant", 19, 19)]
    assert kinds(m, children(m, system0)) == [("Ground", 1, 1), ("Sled", 1, 1)]
    assert kinds(m, children(m, system1)) == (
        [("Pelvis", 1, 1), ("Neck", 8, 68), ("Point", 8, 72), ("Spine", 8, 69), ("Kelvin", 8, 70),
         ("Maxwell", 8, 71)] + [("Lap", 8, 67)] * 5 + [("Shoulder", 8, 67)] * 3 +
        [("Acc", 6, 26), ("Hip", 7, 57), ("Head", 5, 25), ("Arm", 5, 22), ("Floor", 5, 24)] +
        [("Biceps", 5, 23)] * 2 + [("Sb", 9, 73), ("Sbr", 9, 74), ("Ssd", 9, 75), ("Mark", 2, 2),
                                    ("Airbag", 10, 10)])
    head = m.CADGeneric_asGeometryED(children(m, system1)[16])
    assert floats(m, m.CADGeometryED_fnGetDimension(head), 4) == [8, 9, 10, 11]
    arm = m.CADGeneric_asGeometryED(children(m, system1)[17])
    assert m.CADGeometryED_fnGetDimension(arm) is None  # fewer than 11 columns

    fe = children(m, system1)[-1]
    model = m.CADGeneric_asFeModelColl(fe)
    assert kinds(m, children(m, fe)) == [("1", 13, 13), ("2", 13, 13), ("Fabric", 11, 11), ("Odd", 11, 11),
                                         ("Weld", 14, 14), ("Chamber", 17, 17), ("Tether", 7, 59)]
    assert m.CADFeModelColl_fnGetNoOfNodes(model) == 4
    assert [m.CADFeModelColl_fnGetNodeId(model, k) for k in range(4)] == [11, 12, 13, 14]
    names = [m.CADFeModelColl_fnGetNodeContourString(model, i)
             for i in range(m.CADFeModelColl_fnGetNoOfNodeContourString(model))]
    assert names == (["nodal velocities " + a for a in "XYZ"] +
                     [p + "contact stresses " + a for p in ("", "Normal ", "Shear ") for a in "XYZ"])
    assert [m.CDAnimationData_fnGetNodeContourString(anim, i) for i in range(12)] == names

    fabric, odd, welds, chamber = (m.CADGeneric_asFePartColl(c) if i < 2 else c
                                   for i, c in enumerate(children(m, fe)[2:6]))
    assert (m.CADFePartColl_fnGetElementType(fabric), m.CADFePartColl_fnGetNrOfTop(fabric),
            m.CADFePartColl_fnGetNrOfElements(fabric, 0)) == (41, 3, 2)
    assert [m.CADFePartColl_fnGetElementId(fabric, e) for e in range(2)] == [101, 102]
    topology = m.CADFePartColl_fnGetTopology(fabric, 0, 1)
    assert [m.sizeArray___getitem__(m.sizeArray_frompointer(topology), i) for i in range(3)] == [1, 2, 3]
    assert [m.CADFePartColl_fnGetElementContourString(fabric, i) for i in range(2)] == ["Von Mises stress", "thickness"]
    assert m.CADFePartColl_fnGetNrOfElements(odd, 0) == 0  # unlisted element type: an empty part
    assert kinds(m, children(m, welds)) == [("Weld", 14, 43)] * 2
    assert m.CADGeneric_fnGetID(m.CADGeneric_fnGetParent(children(m, welds)[0])) == "Airbag"
    inflator, vent = children(m, chamber)
    assert kinds(m, [inflator, vent]) == [("Inflator", 18, 18), ("Vent", 2, 2)]
    assert kinds(m, children(m, inflator)) == [("Round", 12, 34), ("Square", 12, 33)]
    m.delete_CDGenericData(result)


def test_frames_land_on_their_entities(m, animation_file):
    path, expected = animation_file
    loader, result = load(m, path)
    anim = m.CDGenericData_asAnimationData(result)
    m.CDAnimationData_fnUpdateOffset(anim)
    assert [m.CFLHdf5Loader_fnLoadNextFrame(loader) for _ in range(4)] == [1, 2, -1, -1]
    assert m.CFLFileLoader_fnValidFrame(loader) == 1
    assert [m.CDAnimationData_fnGetTimeInfo(anim, i) for i in (0, 1)] == ["0.000500", "0.001000"]
    system0, system1 = (m.CDAnimationData_fnGetGenericEntity(anim, i) for i in range(2))
    sys1 = children(m, system1)
    fe = sys1[-1]
    model = m.CADGeneric_asFeModelColl(fe)
    fe_children = children(m, fe)
    chamber = fe_children[5]
    inflator, vent = children(m, chamber)
    round_jet, square_jet = (m.CADGeneric_asGeometryED(j) for j in children(m, inflator))

    for n in (1, 2):
        ex = expected[n]
        assert m.CDAnimationData_fnLoadFrame(anim, n - 1)

        def values(entity, count):
            return floats(m, m.CADEntityData_fnGetFrameData(m.CADGeneric_asEntityData(entity), 0), count)

        ground, sled = children(m, system0)
        assert values(ground, 7) == list(ex["Ground"]) and values(sled, 7) == list(ex["Sled"])
        rigid = [("BODY_POS_ORI", 0, 7), ("CARDAN_POS_ORI", 1, 10), ("POINT_POS_ORI", 2, 10),
                 ("FLEX_TOR_POS_ORI", 3, 10), ("KELVIN_POS", 4, 6), ("MAXWELL_POS", 5, 6),
                 ("ACCELEROMETER_POS_ORI", 14, 7), ("JOINT_COOR_SYSTEM", 15, 14),
                 ("ELLIPSOID_POS_ORI", 16, 7), ("CYLINDER_POS_ORI", 17, 7), ("PLANE_VECTOR", 18, 9),
                 ("SENSOR.BODY_POS_VECTOR", 21, 6), ("SENSOR.BODY_REL_POS", 22, 6),
                 ("SENSOR.SURFACE_DIST_POS_VECTOR", 23, 6), ("MARKER_POS_ORI", 24, 7)]
        for name, index, count in rigid:
            assert values(sys1[index], count) == list(ex[name][0]), name
        belts = [values(e, 6) for e in sys1[6:14]]
        assert belts == [list(c) for c in ex["BELT_1"]] + [list(c) for c in ex["BELT_2"]]
        assert [values(e, 7) for e in sys1[19:21]] == [list(c) for c in ex["MUSCLE_1"]]

        coordinates = floats(m, m.CADFeModelColl_fnGetVertexPointer(model, 0), 12)
        assert coordinates == list(ex["COORDINATES"].ravel())
        contour = [[m.CADFeModelColl_fnGetContourValue(model, n - 1, c, k) for k in range(4)] for c in range(12)]
        assert contour == ex["nodal velocities"].tolist() + ex["contact stresses"].tolist()
        assert [values(s, 6) for s in fe_children[:2]] == [list(c) for c in ex["STRAP_POS"]]
        assert values(fe_children[6], 14) == list(ex["FE_JOINT"][0])
        welds = children(m, fe_children[4])
        assert [values(e, 6) for e in welds] == [list(c) for c in ex["POSITION"]]
        assert values(vent, 7) == list(ex["Vent"])
        assert values(round_jet, 10) == list(ex["Round"]) + [0, 0, 0]
        assert values(square_jet, 10) == list(ex["Square"]) + [n, 2 * n, 3 * n]

        fabric = m.CADGeneric_asFePartColl(fe_children[2])
        element = [[m.CADFePartColl_fnGetContourValue(fabric, n - 1, c, e) for e in range(2)] for c in range(4)]
        assert element == ex["Von Mises stress"].tolist() + ex["thickness"].tolist()
        assert m.CADFePartColl_fnGetNrOfFailed(fabric, n - 1) == 1
        assert m.sizeArray___getitem__(m.sizeArray_frompointer(m.CADFePartColl_fnGetFailed(fabric, n - 1)), 0) == 1

    # Jet dimensions are those of the last frame read.
    assert floats(m, m.CADGeometryED_fnGetDimension(round_jet), 1) == [5.0]
    assert floats(m, m.CADGeometryED_fnGetDimension(square_jet), 2) == [8, 10]

    # Element contour names are refined at frame 1, for the part and for the result.
    fabric = m.CADGeneric_asFePartColl(fe_children[2])
    refined = ["Von Mises stress mid", "Von Mises stress inner", "Von Mises stress outer", "thickness"]
    assert [m.CADFePartColl_fnGetElementContourString(fabric, i)
            for i in range(m.CADFePartColl_fnGetNoOfElementContourString(fabric))] == refined
    assert [m.CDAnimationData_fnGetElementContourString(anim, i) for i in range(4)] == refined
    m.delete_CDGenericData(result)


@pytest.mark.parametrize("type_text", ["KALVOR_ANIMATION ", "kalvor_animation", "KALVOR", "", None])
def test_unknown_kinds_are_refused_without_message(m, tmp_path, type_text):
    path = tmp_path / "kind.h5"
    with h5py.File(path, "w") as f:
        g = f.create_group("MODEL_0")
        if type_text is not None:
            g.attrs["TYPE"] = w.text(type_text)
    loader, result = load(m, path)
    assert result is None
    assert m.CFLFileLoader_fnGetErrorNum(loader) == 1107
    assert (m.CFLFileLoader_readerName(loader), m.CFLFileLoader_errorMessage(loader)) == ("", "")
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == -1


def test_text_attributes_in_string_forms(m, tmp_path):
    path = tmp_path / "strings.h5"
    with h5py.File(path, "w") as f:
        g = f.create_group("MODEL_0")
        g.attrs["TYPE"] = "KALVOR_ANIMATION"  # variable-length string
        g.attrs["VERSION"] = np.bytes_("V9")  # fixed-length string
    loader, result = load(m, path)
    assert result is not None
    assert m.CDAnimationData_fnGetVersionOfModel(m.CDGenericData_asAnimationData(result)) == "V9"
    m.delete_CDGenericData(result)


def test_not_hdf5_and_not_regular_files(m, tmp_path):
    (tmp_path / "plain.txt").write_text("KIN3,R5.2\n")
    for path in (tmp_path / "plain.txt", tmp_path / "missing.h5", tmp_path, "/dev/null"):
        loader, result = load(m, path)
        assert result is None
        assert m.CFLFileLoader_fnGetErrorNum(loader) == 1105
        assert m.CFLFileLoader_errorMessage(loader) == ""
        assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == -1
    fifo = tmp_path / "fifo.h5"
    os.mkfifo(fifo)
    loader, result = load(m, fifo)  # would block forever if it were opened for reading
    assert result is None and m.CFLFileLoader_fnGetErrorNum(loader) == 1105


# ---------------------------------------------------------------- time histories

def plot_tree(m, result):
    """{group ID: {signal ID: [(channel, signal name, units, group name, x, y), ...]}}"""
    plot = m.CDGenericData_asPlotData(result)
    tree = {}
    for g in range(m.CDPlotData_fnPlotGroupSize(plot)):
        group = m.CDPlotData_fnGetPlotGroup(plot, g)
        signals = tree.setdefault(m.CDPlotGroup_fnGetGroupID(group), {})
        for s in range(m.CDPlotGroup_fnPlotSignalSize(group)):
            signal = m.CDPlotGroup_fnGetPlotSignal(group, s)
            curves = []
            for c in range(m.CDPlotSignal_fnPlotCurveSize(signal)):
                curve = m.CDPlotSignal_fnGetPlotCurve(signal, c)
                n = m.CDPlotCurve_fnGetSize(curve)
                xs = m.doubleArray_frompointer(m.CDPlotCurve_fnGetXData(curve))
                ys = m.doubleArray_frompointer(m.CDPlotCurve_fnGetYData(curve))
                curves.append((m.CDPlotCurve_fnGetChannelName(curve), m.CDPlotCurve_fnGetSignalName(curve),
                               m.CDPlotCurve_fnGetUnits(curve), m.CDPlotCurve_fnGetGroupName(curve),
                               [m.doubleArray___getitem__(xs, k) for k in range(n)],
                               [m.doubleArray___getitem__(ys, k) for k in range(n)]))
            signals[m.CDPlotSignal_fnGetPlotSignalID(signal)] = curves
    return tree


def write_th(path, kinds):
    with h5py.File(path, "w") as f:
        model = w.model(f, w.TIME_HISTORY)
        for args in kinds:
            w.kind_group(model, *args[:4], **(args[4] if len(args) > 4 else {}))


def test_time_history_kind_without_pairs(m, tmp_path):
    path = tmp_path / "injury.h5"
    write_th(path, [("Injury", ["Head", "Chest"], 3, 2, {"comp_names": ["(HIC) [-]", "Force X [N]", "a  #b"]}),
                    ("Angular velocities", ["Pelvis"], 1, 2, {"x_type": "TIM"})])
    loader, result = load(m, path)
    assert result is not None and m.CFLFileLoader_fnGetErrorNum(loader) == 0
    assert m.CDGenericData_fnGetDataType(result) == 24577
    plot = m.CDGenericData_asPlotData(result)
    assert m.CDPlotData_hasTimeUnit(plot) and m.CDPlotData_timeUnit(plot) is not None
    tree = plot_tree(m, result)
    assert list(tree) == ["Angular velocities", "Injury"]  # the order of the kind table
    assert list(tree["Injury"]) == ["Head", "Chest"]
    head = tree["Injury"]["Head"]
    assert [c[:4] for c in head] == [("HIC-", "Head", "-", "Injury"), ("Force X N", "Head", "-", "Injury"),
                                     ("a b", "Head", "-", "Injury")]
    assert head[0][4] == [1.0, 2.0]  # "TIME" abscissa in milliseconds
    assert head[1][5] == [100.0, 101.0] and tree["Injury"]["Chest"][2][5] == [1200.0, 1201.0]
    assert tree["Angular velocities"]["Pelvis"][0][4] == pytest.approx([0.001, 0.002])
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == -1
    m.delete_CDGenericData(result)


def test_contact_pairs_are_regrouped_into_energy_data(m, tmp_path):
    path = tmp_path / "contact.h5"
    write_th(path, [("contact loads", ["C1 from master (A) to slave (B)", "Kinetic (A)"], 2, 3)])
    loader, result = load(m, path)
    assert m.CDGenericData_fnGetDataType(result) == 24578
    tree = plot_tree(m, result)
    assert list(tree) == ["Master_(A):", "Slave_(B):"]
    master = tree["Master_(A):"]["Master"]
    assert [c[:4] for c in master] == [("Kinetic (A)", "Master", "-", "Master_(A):")] * 2
    assert master[1][5] == [1100.0, 1101.0, 1102.0]
    assert list(tree["Slave_(B):"]) == ["(A)_TO_(B):"]
    connecting = tree["Slave_(B):"]["(A)_TO_(B):"]
    assert [c[:2] for c in connecting] == [("C1 from master (A) to slave (B)", "(A)_TO_(B):")] * 2
    assert connecting[0][5] == [0.0, 1.0, 2.0]
    m.delete_CDGenericData(result)


def test_a_later_kind_with_pairs_replaces_the_energy_data(m, tmp_path):
    path = tmp_path / "two.h5"
    write_th(path, [("contact loads", ["C1 from master (A) to slave (B)"], 1, 2),
                    ("Energy output", ["E from slave [Y] to master [X]", "Spring"], 1, 2),
                    ("Injury", ["Head"], 1, 2), ("Gas flow output", ["Vent"], 1, 2)])
    loader, result = load(m, path)
    tree = plot_tree(m, result)
    # Kinds are read in table order: contact loads, Injury, Energy output, Gas flow output.
    # The energy output's regrouping replaces everything before it ("from" direction:
    # slave [Y], master [X]); the later kind joins the new result.
    assert list(tree) == ["Master_[X]:", "Slave_[Y]:", "Independent_-:", "Gas flow output"]
    assert list(tree["Slave_[Y]:"]) == ["[X]_TO_[Y]:"]
    # "Spring" has no brackets: its name is "-", which no signal ID contains.
    assert tree["Independent_-:"]["IndSignal"] == []
    assert tree["Gas flow output"]["Vent"][0][0] == "comp 0 N"
    m.delete_CDGenericData(result)


def test_missing_values_give_fewer_curves_not_shifted_ones(m, tmp_path):
    path = tmp_path / "gaps.h5"
    with h5py.File(path, "w") as f:
        model = w.model(f, w.TIME_HISTORY)
        g = w.kind_group(model, "Injury", ["A", "B", "C"], 2, 4)
        del g["SIGNAL_1"]["Y_VALUES"]
        g["SIGNAL_5"] = g["SIGNAL_2"]  # renumbered: SIGNAL_2 is missing, SIGNAL_5 follows
        del g["SIGNAL_2"]
        s = model.create_group("Linear velocities")
        s.attrs["NR_COMP"] = np.int32(1000000)  # announces far more than it holds
        s.create_dataset("X_VALUES", data=np.zeros(2, np.float32))
        s.create_dataset("COMP", data=w.names(["v"], 256))
        s.create_group("SIGNAL_0").create_dataset("Y_VALUES", data=np.ones((1, 5), np.float32))
    loader, result = load(m, path)
    tree = plot_tree(m, result)
    assert [len(tree["Injury"][s]) for s in ("A", "B", "C")] == [2, 0, 2]
    assert tree["Injury"]["C"][1][5] == [2100.0, 2101.0, 2102.0, 2103.0]
    assert [c[5] for c in tree["Linear velocities"][""]] == [[1.0, 1.0]]
    m.delete_CDGenericData(result)


def test_h5py_keeps_working_before_during_and_after_a_loader(m, animation_file, tmp_path):
    path, _ = animation_file
    with h5py.File(path, "r") as f:
        before = f["TIME_1/BODY_POS_ORI"][()]
    loader, result = load(m, path)
    with h5py.File(path, "r") as f:  # the loader holds the same file open
        during = f["TIME_1/BODY_POS_ORI"][()]
    other = tmp_path / "other.h5"
    with h5py.File(other, "w") as f:
        f["x"] = np.arange(3)
    m.CDAnimationData_fnUpdateOffset(m.CDGenericData_asAnimationData(result))
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == 1
    second, second_result = load(m, path)  # a second loader with the same file open
    m.delete_CFLHdf5Loader(second)
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == 2  # still reads after the other closed
    m.delete_CFLHdf5Loader(loader)
    with h5py.File(path, "r") as f:
        after = f["TIME_1/BODY_POS_ORI"][()]
    with h5py.File(other, "r") as f:
        assert list(f["x"][()]) == [0, 1, 2]
    assert (before == during).all() and (before == after).all()
    m.delete_CDGenericData(result)
    m.delete_CDGenericData(second_result)


def test_bundled_samples_load(m):
    folder = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "data", "hdf5")
    loader, result = load(m, os.path.join(folder, "sled_anim.h5"))
    anim = m.CDGenericData_asAnimationData(result)
    m.CDAnimationData_fnUpdateOffset(anim)
    assert [m.CFLHdf5Loader_fnLoadNextFrame(loader) for _ in range(11)] == list(range(1, 11)) + [-1]
    loader, result = load(m, os.path.join(folder, "sled_th.h5"))
    assert m.CDGenericData_fnGetDataType(result) == 24578
    assert list(plot_tree(m, result))[-1] == "Linear accelerations"


def test_exports(m):
    for op in ("new_", "delete_", "fnLoadModel", "fnLoadNextFrame", "swigregister"):
        name = op + "CFLHdf5Loader" if op.endswith("_") else "CFLHdf5Loader_" + op
        assert callable(getattr(m, name, None)), name
    assert not hasattr(m, "CFLHdf5Loader_fnGetErrorNum")  # inherited: under the base class
    assert m.CFLHdf5Loader_fnLoadModel.__doc__ == (
        "CFLHdf5Loader_fnLoadModel(CFLHdf5Loader self, char const * pcStrFile) -> CDGenericData")
    assert m.CFLHdf5Loader_fnLoadNextFrame.__doc__ == "CFLHdf5Loader_fnLoadNextFrame(CFLHdf5Loader self) -> int"


@pytest.mark.parametrize("kind, data_type, systems", [("KALVOR_GASFLOW", 4098, ["Bag"]),
                                                      ("KALVOR_CFD_AMR", 4097, ["SYSTEM_0"])])
def test_gas_flow_and_cfd_kinds(m, tmp_path, kind, data_type, systems):
    path = tmp_path / "gas.h5"
    with h5py.File(path, "w") as f:
        model = w.model(f, kind)
        w.group(model, "SYSTEM_1", "Bag")  # NR_SYSTEM is absent: only gas-flow files read it
        for n in (1, 2):
            f.create_group("TIME_%d" % n).attrs["TIME"] = np.float32(n)
    loader, result = load(m, path)
    assert m.CDGenericData_fnGetDataType(result) == data_type
    anim = m.CDGenericData_asAnimationData(result)
    assert [m.CADGeneric_fnGetID(m.CDAnimationData_fnGetGenericEntity(anim, i))
            for i in range(m.CDAnimationData_fnGetNoOfEntities(anim))] == systems
    m.CDAnimationData_fnUpdateOffset(anim)
    assert [m.CFLHdf5Loader_fnLoadNextFrame(loader) for _ in range(3)] == [1, 2, -1]
    assert m.CDAnimationData_fnGetTimeInfo(anim, 1) == "2.000000"
    m.delete_CDGenericData(result)


def test_a_second_load_on_the_same_loader(m, animation_file, tmp_path):
    path, _ = animation_file
    th = tmp_path / "th.h5"
    write_th(th, [("Injury", ["Head"], 1, 2)])
    loader, first = load(m, path)
    m.CDAnimationData_fnUpdateOffset(m.CDGenericData_asAnimationData(first))
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == 1
    second = m.CFLHdf5Loader_fnLoadModel(loader, str(th))
    assert m.CDGenericData_fnGetDataType(second) == 24577
    assert m.CFLHdf5Loader_fnLoadNextFrame(loader) == -1  # the animation's file is closed
    assert m.CDGenericData_fnGetNoOfFrames(first) == 2  # and its result is the caller's
    assert m.CFLHdf5Loader_fnLoadModel(loader, str(tmp_path / "none.h5")) is None
    assert m.CFLFileLoader_fnGetDataFile(loader) is None
    m.delete_CDGenericData(first)
    m.delete_CDGenericData(second)
