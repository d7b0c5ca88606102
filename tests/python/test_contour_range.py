"""Contour ranges from the package objects: the result model's minimum and maximum, and
the node, element or cell and the frame where each first occurs."""

import numpy as np
import pytest

import pypostdata
from conftest import DATA

FORCES = ("nodal internal forces X", "nodal internal forces Y", "nodal internal forces Z")


def fe_model(a):
    return a.fe_models[0]


def fe_part(a):
    return a.fe_models[0].parts[0]


def gas(a):
    return a.entity("CFD AMR")


def chamber_part(a):
    return [e for e in a.walk() if isinstance(e, pypostdata.AirbagChamber)][0].parts[0]


def values_and_ids(entity, frame, name):
    """The contour's values of a frame, and the ID of each (the index for gas-flow cells)."""
    if isinstance(entity, pypostdata.GasflowMesh):
        values = entity.cell_values(frame)[:, entity.element_contours.index(name)]
        return values, np.arange(len(values))
    if isinstance(entity, pypostdata.FeModel):
        return entity.node_contour(frame, name), entity.node_ids
    return entity.element_contour(frame, name), entity.element_ids


# (sample, entity, contour, frames)
CASES = [
    ("kn3/sled.fai", fe_model, FORCES[0], None),
    ("kn3/sled.fai", fe_model, FORCES[0], 3),
    ("kn3/sled.fai", fe_model, FORCES[1], -1),
    ("kn3/sled.fai", fe_model, FORCES[2], [2, 5, 9]),
    ("kn3/sled.fai", fe_part, "Von Mises stress mid", None),
    ("hdf5/sled_anim.h5", fe_model, "nodal velocities Z", None),
    ("hdf5/sled_anim.h5", fe_part, "Von Mises stress outer", 4),
    ("cfd/cfd_two_levels.h5", gas, "temperature", None),
    ("cfd/cfd_two_levels.h5", gas, "temperature", 1),
    ("cfd/gasflow_chambers.h5", chamber_part, "pressure absolute", None),
]


@pytest.mark.parametrize("sample, entity, name, frames", CASES)
def test_contour_range_and_where_it_peaks(sample, entity, name, frames):
    with pypostdata.open(DATA / sample) as a:
        e = entity(a)
        r = e.contour_range(name, frames)
        if frames is None:
            wanted = list(range(a.frames_loaded))
        elif isinstance(frames, int):
            wanted = [frames % a.frames_loaded]
        else:
            wanted = frames
        rows = [values_and_ids(e, f, name) for f in wanted]
        everything = np.concatenate([v for v, _ in rows])
        assert (r.min, r.max) == (everything.min(), everything.max()) and r.min < r.max
        assert r.name == name
        for value, where, frame in ((r.min, r.min_id, r.min_frame), (r.max, r.max_id, r.max_frame)):
            # The first place, in frame order, that holds the value.
            first = next((f, ids[np.flatnonzero(v == np.float32(value))[0]])
                         for f, (v, ids) in zip(wanted, rows) if (v == np.float32(value)).any())
            assert (frame, where) == first


def test_the_range_is_the_result_models():
    with pypostdata.open(DATA / "kn3" / "sled.fai", frames="all") as a:
        model = a.fe_models[0]
        lo, hi = pypostdata.floatArray(1), pypostdata.floatArray(1)
        model._proxy.fnGetMinMaxValues(False, model.node_contours.index(FORCES[0]), -1, -1, lo.cast(), hi.cast())
        r = model.contour_range(FORCES[0])
        assert (r.min, r.max) == (lo[0], hi[0])


def test_the_range_of_a_resultant():
    with pypostdata.open(DATA / "kn3" / "sled.fai", frames="all") as a:
        model = a.fe_models[0]
        r = model.contour_range(FORCES)
        lengths = [np.sqrt(sum(model.node_contour(f, n).astype(np.float64) ** 2 for n in FORCES))
                   for f in range(a.frames_loaded)]
        assert r.max == pytest.approx(max(v.max() for v in lengths), rel=1e-6)
        k = list(model.node_ids).index(r.max_id)
        assert lengths[r.max_frame][k] == pytest.approx(r.max, rel=1e-6)
        assert r.name == FORCES


@pytest.mark.parametrize("name, frames, error, text", [
    ("nodal forces X", None, KeyError, "close names: 'nodal internal forces X'"),
    (FORCES[0], 20, IndexError, "out of range"),
    (FORCES[:2], None, ValueError, "three contour names"),
])
def test_bad_requests_say_why(name, frames, error, text):
    with pypostdata.open(DATA / "kn3" / "sled.fai") as a:
        with pytest.raises(error, match=text):
            a.fe_models[0].contour_range(name, frames)


def test_a_model_without_contour_values_says_so():
    with pypostdata.open(DATA / "kn3" / "sled.kn3") as a:  # no contour companion
        model = a.fe_models[0]
        assert not model.node_contours
        with pytest.raises(KeyError):
            model.contour_range("anything")
