"""numpy views of the library's memory: same values as the floatArray loops,
read-only, no copy, and the owner kept alive by the view alone."""

import gc

import numpy as np
import pytest

import pypostdata
from pypostdata import _pypostdata as m
from conftest import DATA


def address(a):
    return a.__array_interface__["data"][0]


@pytest.fixture
def anim():
    with pypostdata.open(DATA / "kn3" / "sled.fai", frames="all") as a:
        yield a


def loop(pointer, n, array=m.floatArray_frompointer, get=m.floatArray___getitem__):
    arr = array(pointer)
    return [get(arr, i) for i in range(n)]


def test_entity_values_equal_the_loop_in_every_frame(anim):
    body = anim.entity("Body_1")
    raw = body._proxy.asEntityData()
    assert body.size == 7
    for f in range(anim.frames_loaded):
        anim.select(f)
        view = body.values
        assert view.tolist() == pytest.approx(loop(raw.fnGetFrameData(0), 7))
        assert address(view) == int(raw.fnGetFrameData(0))
        assert np.array_equal(body.values_at(f), view)


def test_fe_views_equal_the_loops(anim):
    model = anim.fe_models[0]
    raw = model._proxy
    n = raw.fnGetNoOfNodes()
    anim.select(3)
    nodes = model.nodes()
    assert nodes.shape == (n, 3) and nodes.dtype == np.float32
    assert nodes.ravel().tolist() == pytest.approx(loop(raw.fnGetVertexPointer(0), 3 * n))
    assert address(nodes) == int(raw.fnGetVertexPointer(0))
    # A frame other than the selected one, and the selection is left as it was.
    assert not np.array_equal(model.nodes(0), nodes)
    assert anim.current == 3 and address(model.nodes()) == address(nodes)
    contours = model.node_contour(2)
    assert contours.shape == (len(model.node_contours), n)
    assert [contours[c, i] for c in range(3) for i in range(n)] == pytest.approx(
        [raw.fnGetContourValue(2, c, i) for c in range(3) for i in range(n)])

    part = model.parts[0]
    top = part.topology
    e, k = part.element_count, part.nodes_per_element
    assert top.shape == (e, k) and top.dtype == np.uint32
    rows = [loop(part._proxy.fnGetTopology(0, i), k, m.sizeArray_frompointer, m.sizeArray___getitem__)
            for i in range(e)]
    assert top.tolist() == rows
    elem = part.element_contour(1)
    c = len(part.element_contours)
    assert elem.shape == (c, e)
    assert elem.ravel().tolist() == pytest.approx(
        [part._proxy.fnGetContourValue(1, ci, ei) for ci in range(c) for ei in range(e)])


def test_curve_views_equal_the_loop_and_are_not_copies():
    curves = pypostdata.open(DATA / "th" / "sled.frc")
    c = curves.curves[0]
    raw = c._proxy
    n = raw.fnGetSize()
    assert c.x.tolist() == loop(raw.fnGetXData(), n, m.doubleArray_frompointer, m.doubleArray___getitem__)
    assert c.y.tolist() == loop(raw.fnGetYData(), n, m.doubleArray_frompointer, m.doubleArray___getitem__)
    assert address(c.x) == int(raw.fnGetXData()) and address(c.y) == int(raw.fnGetYData())
    assert not np.shares_memory(c.x, c.y)


def test_views_are_read_only(anim):
    views = [anim.entity("Body_1").values, anim.fe_models[0].nodes(), anim.fe_models[0].parts[0].topology,
             anim.fe_models[0].node_contour(0), pypostdata.open(DATA / "th" / "sled.frc").curves[0].y]
    for v in views:
        assert not v.flags.writeable
        with pytest.raises(ValueError):
            v[0] = 1


def test_a_view_keeps_its_result_alive():
    a = pypostdata.open(DATA / "kn3" / "sled.fai", frames="all")
    nodes = a.fe_models[0].nodes(5)
    expected = nodes.copy()
    y = pypostdata.open(DATA / "th" / "sled.frc").curves[1].y
    y_expected = y.copy()
    a.close()  # released, but the view still holds the memory
    del a
    gc.collect()
    # Allocations that would reuse freed memory.
    others = [pypostdata.open(DATA / "kn3" / "sled.fai", frames="all") for _ in range(3)]
    assert np.array_equal(nodes, expected)
    assert np.array_equal(y, y_expected)
    del others


def test_closed_results_refuse_use(anim):
    body = anim.entity("Body_1")
    anim.close()
    with pytest.raises(ValueError, match="closed"):
        body.values
    with pytest.raises(ValueError, match="closed"):
        anim.entities


def test_gas_flow_views_keep_their_result_alive():
    import weakref

    a = pypostdata.open(DATA / "cfd" / "cfd_two_levels.h5")
    gas = a.entity("CFD AMR")
    views = [gas.nodes(2), gas.cell_values(2), a.entity("CFD RootCell").nodes(2)]
    expected = [v.copy() for v in views]
    assert all(len(v) for v in views)
    chambers = pypostdata.open(DATA / "cfd" / "gasflow_chambers.h5")
    chamber = chambers.entity("Main chamber")
    views.append(chamber.nodes(1))
    expected.append(views[-1].copy())
    owners = [weakref.ref(a._native), weakref.ref(chambers._native)]
    a.close()
    chambers.close()
    del a, gas, chambers, chamber
    gc.collect()
    assert all(o() is not None for o in owners)
    others = [pypostdata.open(DATA / "cfd" / "cfd_two_levels.h5", frames="all") for _ in range(3)]
    for o in others:
        o.entity("CFD AMR").nodes(2)
    for v, e in zip(views, expected):
        assert np.array_equal(v, e)
    # The last view let go releases the result.
    del views, v, others
    gc.collect()
    assert all(o() is None for o in owners)
