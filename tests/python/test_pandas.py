"""DataFrames of curve groups and of entity values over frames."""

import numpy as np
import pandas as pd
import pytest

import pypostdata
from conftest import DATA, iso_mme


def test_a_group_becomes_a_frame_over_its_time_axis():
    c = pypostdata.open(DATA / "th" / "sled.frc")
    group = c.groups[0]
    df = group.to_pandas()
    assert df.index.name == "time [ms]"
    assert list(df.columns) == ["Shoulder belt/Force", "Shoulder belt/Elongation",
                                "Lap belt/Force", "Lap belt/Elongation"]
    assert df.attrs["units"]["Lap belt/Force"] == "N"
    first = group.curves[0]
    assert np.array_equal(df.index.values, first.x)
    assert np.array_equal(df.iloc[:, 0].values, first.y)


def test_curves_on_different_axes_align_on_the_union():
    a = pypostdata.open(DATA / "iso" / "sled.iso").curves[0]
    b = pypostdata.open(DATA / "csv" / "sled_run.csv").curves[0]
    assert not np.array_equal(a.x, b.x)
    df = pypostdata._results._frame([a, b], "s")
    assert np.array_equal(df.index.values, np.union1d(a.x, b.x))
    for column, curve in zip(df.columns, (a, b)):
        kept = df[column].dropna()
        assert np.array_equal(kept.index.values, curve.x)
        assert np.array_equal(kept.values, curve.y)


def test_iso_mme_channels_to_a_frame():
    c = pypostdata.open(iso_mme())
    df = c.to_pandas()
    assert df.shape == (6000, 1)
    assert df.attrs["units"] == {"Neck Upper Moment Z, IDN P1.5": "Nm"}
    s = c.curves[0].to_pandas()
    assert s.attrs["code"] == "24NECKUP00P2MOZP" and s.max() == pytest.approx(2.171756, rel=1e-5)


def test_entity_values_over_frames():
    a = pypostdata.open(DATA / "kn3" / "sled.kn3")
    body = a.entity("Body_1")
    df = body.to_pandas()  # reads the frames
    assert df.shape == (20, 7) and a.frames_loaded == 20
    whole = a.to_pandas("Body_*")
    assert whole.shape == (20, 21)
    assert whole.index.name == "time [s]"
    for f in (0, 7, 19):
        assert whole.loc[:, "Body_1[0]":"Body_1[6]"].iloc[f].tolist() == pytest.approx(
            body.values_at(f).tolist())
