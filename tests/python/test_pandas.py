"""DataFrames of curve groups and of entity values over frames, and the curve lookup
that takes their column keys back."""

import time

import numpy as np
import pytest

import pypostdata
from conftest import DATA, iso_mme


def test_a_group_becomes_a_frame_over_its_time_axis():
    c = pypostdata.open(DATA / "th" / "sled.frc")
    group = c.groups[0]
    df = group.to_pandas()
    assert df.index.name == "time [ms]"
    assert df.columns.names == ["signal", "curve", "code"]
    # The names without the blank the file pads them with.
    assert list(df.columns) == [("Shoulder belt", "Force", ""), ("Shoulder belt", "Elongation", ""),
                                ("Lap belt", "Force", ""), ("Lap belt", "Elongation", "")]
    assert df.attrs["units"][("Lap belt", "Force", "")] == "N" and df.attrs["time_unit"] == "ms"
    assert list(df["Lap belt"].columns.get_level_values("curve")) == ["Force", "Elongation"]
    for key, curve in zip(df.columns, group.curves):
        assert np.array_equal(df.index.values, curve.x)
        assert np.array_equal(df[key].values, curve.y)
    whole = c.to_pandas()
    assert whole.columns.names == ["group", "signal", "curve", "code"]
    assert whole.columns[0] == ("Belt and restraint forces", "Shoulder belt", "Force", "")


def test_curves_on_different_axes_align_on_the_union():
    from pypostdata import _pandas

    a = pypostdata.open(DATA / "iso" / "sled.iso").curves[0]
    b = pypostdata.open(DATA / "csv" / "sled_run.csv").curves[0]
    assert not np.array_equal(a.x, b.x)
    df = _pandas.curve_frame([a, b], [("a", "a", ""), ("b", "b", "")], "s", False)
    assert np.array_equal(df.index.values, np.union1d(a.x, b.x))
    for column, curve in zip(df.columns, (a, b)):
        kept = df[column].dropna()
        assert np.array_equal(kept.index.values, curve.x)
        assert np.array_equal(kept.values, curve.y)


def test_iso_mme_channels_to_a_frame():
    c = pypostdata.open(iso_mme())
    df = c.to_pandas()
    assert df.shape == (6000, 1)
    key = df.columns[0]
    assert key[-2:] == ("Neck Upper Moment Z, IDN P1.5", "24NECKUP00P2MOZP")
    assert df.attrs["units"] == {key: "Nm"}
    assert c.curve(key).code == "24NECKUP00P2MOZP"
    s = c.curves[0].to_pandas()
    assert s.attrs["code"] == "24NECKUP00P2MOZP" and s.max() == pytest.approx(2.171756, rel=1e-5)


def test_entity_values_over_frames():
    a = pypostdata.open(DATA / "kn3" / "sled.kn3")
    body = a.entity("Body_1")
    df = body.to_pandas()  # reads the frames
    assert df.shape == (20, 7) and a.frames_loaded == 20
    assert list(df.columns) == [("Entities/Body_1", c) for c in ("x", "y", "z", "q0", "q1", "q2", "q3")]
    assert df.attrs["units"][("Entities/Body_1", "x")] == "mm"
    assert df.attrs["units"][("Entities/Body_1", "q0")] == "-"
    whole = a.to_pandas("Body_*")
    assert whole.shape == (20, 21)
    assert whole.index.name == "time [s]" and whole.columns.names == ["entity", "component"]
    for f in (0, 7, 19):
        assert whole["Entities/Body_1"].iloc[f].tolist() == body.values_at(f).tolist()


def test_entities_of_equal_name_each_keep_their_columns():
    a = pypostdata.open(DATA / "hdf5" / "sled_anim.h5")
    belts = a.find("Lap")
    assert len(belts) == 3 and len({b.path for b in belts}) == 3
    df = a.to_pandas("Lap")
    assert df.shape[1] == 3 * 6
    assert list(dict.fromkeys(df.columns.get_level_values("entity"))) == [b.path for b in belts]
    for belt in belts:
        # A path from the frame gives its entity back.
        assert a.entity(belt.path)._proxy.this == belt._proxy.this
        assert df[belt.path].to_numpy().tolist() == belt.values_over_frames().tolist()
    assert belts[0].components == ["x1", "y1", "z1", "x2", "y2", "z2"]


def test_entity_layouts_name_every_value():
    a = pypostdata.open(DATA / "hdf5" / "sled_anim.h5")
    for e in a.walk():
        assert len(e.components) == len(e.units) == e.size
    assert a.entity("Hip").components[:3] == ["x1", "y1", "z1"] and len(a.entity("Hip").components) == 14
    assert a.entity("Pelvis").units == [""] * 3 + ["-"] * 4  # the HDF5 file gives no length unit


@pytest.mark.parametrize("name, expected", [
    ("Force", "Force "),                   # the file's trailing blank ignored
    ("Force ", "Force "),
    ("Lap belt/Force", "Force "),          # signal/curve
    ("Belt and restraint forces/Lap belt/Elongation", "Elongation "),
    (("Lap belt", "Force", ""), "Force "),  # a column key of Group.to_pandas
    (("Lap belt", "Elongation"), "Elongation "),
])
def test_curve_lookup(name, expected):
    c = pypostdata.open(DATA / "th" / "sled.frc")
    lookup = c.groups[0] if isinstance(name, tuple) else c
    assert lookup.curve(name).name == expected


def test_an_unknown_curve_names_the_close_ones():
    c = pypostdata.open(DATA / "th" / "sled.frc")
    with pytest.raises(KeyError) as info:
        c.curve("Forse")
    assert "'Force'" in str(info.value)
    with pytest.raises(KeyError) as info:
        c.curve("nothing like it")
    assert "close names" not in str(info.value)


@pytest.mark.parametrize("name", ["th/sled.frc", "hdf5/sled_th.h5", "iso/dummy.chn", "csv/sled_run.csv"])
def test_every_column_key_gives_its_curve_back(name):
    c = pypostdata.open(DATA / name)
    df = c.to_pandas()
    assert len(set(df.columns)) == len(df.columns) == len(c.curves)  # equal names kept apart
    for key, curve in zip(df.columns, c.curves):
        assert c.curve(key)._proxy.this == curve._proxy.this


def test_naming_is_linear_in_the_number_of_curves(tmp_path):
    n = 40006
    path = tmp_path / "wide.csv"
    with open(path, "w") as f:
        f.write("time," + ",".join("Ax" if k % 2 else "Ay" for k in range(n)) + "\n")
        for r in range(5):
            f.write("%g," % (r * 0.001) + ",".join(str((r + k) % 7) for k in range(n)) + "\n")
    c = pypostdata.open(path)
    start = time.perf_counter()
    df = c.to_pandas()
    took = time.perf_counter() - start
    assert df.shape == (5, n) and df.columns.is_unique
    assert took < 8.0, "to_pandas of %d curves took %.1f s" % (n, took)
