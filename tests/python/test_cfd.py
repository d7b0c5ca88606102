"""The gas-flow entities through the module: a frame built from Python becomes a mesh on
the first count query, and the root cell answers as one hexahedron."""

import pytest

from conftest import Animation, float_array

CFD_GASFLOW = 76
CFD_ROOT_CELL = 77


@pytest.fixture
def frames(m):
    animation = Animation()
    cur = m.CDAnimationData_fnGetCurrentFrame(animation.data)
    ref = m.CDAnimationData_fnGetReferenceFrame(animation.data)
    return animation, cur, ref


def one_block_frame(m, coll, frame):
    """One level-0 block of CLEVEL 1 (8 cells) in a root cell of edge 2 at the origin."""
    corners = [(0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0), (0, 0, 2), (2, 0, 2), (2, 2, 2), (0, 2, 2)]
    points = float_array([v for corner in corners for v in corner])
    m.CADFeGasflowColl_fnSetCLevel(coll, 1)
    m.CADFeGasflowColl_fnSetRootCell(coll, frame, m.floatArray_cast(points))
    m.CADFeGasflowColl_fnSetNrOfCells(coll, frame, 8)
    m.CADFeGasflowColl_fnSetNrOfActiveBlocks(coll, frame, 1)
    return points


def test_gas_flow_collection_through_the_module(m, frames):
    animation, cur, ref = frames
    coll = m.new_CADFeGasflowColl(None, "CFD AMR", 11, CFD_GASFLOW, cur, ref)
    m.CADFePartColl_fnAddElementContourString(coll, "T")
    one_block_frame(m, coll, 0)
    # The block and cell records start zeroed; without block numbers no cell has a block.
    assert m.CADFeGasflowColl_fnGetNrOfElements(coll, 0) == 0
    assert m.CADFeGasflowColl_fnGetNrOfCells(coll, 0) == 8
    assert m.CADFeGasflowColl_fnSetCellValue(coll, 0, 7, 0, 2.5)
    assert m.CADFeGasflowColl_fnGetCellValue(coll, 0, 7, 0) == 2.5
    low = m.floatArray_frompointer(m.CADFeGasflowColl_fnGetBlockPosition(coll, 0, 0))
    assert [low[i] for i in range(3)] == [0.0, 0.0, 0.0]
    lo, hi = m.new_floatArray(1), m.new_floatArray(1)
    m.CADFeGasflowColl_fnGetMinMaxValues(coll, False, 0, 0, 0, m.floatArray_cast(lo), m.floatArray_cast(hi))
    assert (m.floatArray___getitem__(lo, 0), m.floatArray___getitem__(hi, 0)) == (0.0, 2.5)
    # A copy is a gas-flow collection again, reached from the tree through the down-cast.
    copy = m.CADGeneric_fnMakeCopy(coll, None, cur, ref)
    assert m.CADGeneric_asFeGasflowColl(copy) is not None
    assert m.CADGeneric_asFeRootCell(copy) is None
    assert m.CADGeneric_asFeGasflowColl(animation.part) is None
    m.delete_CADGeneric(copy)


def test_root_cell_through_the_module(m, frames):
    _, cur, ref = frames
    root = m.new_CADFeRootCell(None, "CFD RootCell", 11, CFD_ROOT_CELL, cur, ref)
    points = one_block_frame(m, root, 0)
    assert m.CADFeRootCell_fnGetNrOfElements(root, 0) == 1
    assert m.CADFeRootCell_fnGetNrOfNodes(root, 0) == 8
    top = m.sizeArray_frompointer(m.CADFeRootCell_fnGetTopology(root, 0, 0))
    assert [top[i] for i in range(8)] == list(range(8))
    coords = m.floatArray_frompointer(m.CADFeRootCell_fnGetNodeCoordinates(root, 0))
    assert [coords[i] for i in range(24)] == [m.floatArray___getitem__(points, i) for i in range(24)]
    assert m.CADFeRootCell_fnGetNodeCoordinates(root, -1) is None
    assert m.CADGeneric_asFeGasflowColl(root) is not None
    with pytest.raises(OverflowError, match="in method 'CADFeGasflowColl_fnSetCLevel', argument 2 of type 'unsigned int'"):
        m.CADFeGasflowColl_fnSetCLevel(root, -1)


# ---------------------------------------------------------------- package views of the samples

import numpy as np

import pypostdata
from conftest import DATA

CFD_SAMPLE = DATA / "cfd" / "cfd_two_levels.h5"
CHAMBER_SAMPLE = DATA / "cfd" / "gasflow_chambers.h5"


def address(a):
    return a.__array_interface__["data"][0]


def floats(m, pointer, n):
    arr = m.floatArray_frompointer(pointer)
    return [m.floatArray___getitem__(arr, i) for i in range(n)]


def test_generated_mesh_views_equal_the_flat_accessors_in_every_frame(m):
    with pypostdata.open(CFD_SAMPLE) as a:
        gas = a.entity("CFD AMR")
        assert isinstance(gas, pypostdata.GasflowMesh)
        raw = gas._proxy
        names = gas.element_contours
        assert names == ["temperature", "pressure"]
        seen = []
        for f in range(len(a)):
            nodes = gas.nodes(f)  # reads the frame and generates its mesh
            e, n = raw.fnGetNrOfElements(f), raw.fnGetNrOfNodes(f)
            assert e > 0 and (gas.element_count_at(f), gas.node_count_at(f)) == (e, n)
            assert nodes.shape == (n, 3) and nodes.dtype == np.float32 and not nodes.flags.writeable
            assert address(nodes) == int(raw.fnGetNodeCoordinates(f))
            assert nodes.ravel().tolist() == floats(m, raw.fnGetNodeCoordinates(f), 3 * n)
            top = gas.topology_at(f)
            assert top.shape == (e, 8) and top.dtype == np.uint32 and not top.flags.writeable
            sizes = m.sizeArray_frompointer
            assert top.tolist() == [[m.sizeArray___getitem__(sizes(raw.fnGetTopology(f, i)), k) for k in range(8)]
                                    for i in range(e)]
            contour = gas.element_contour(f)
            assert contour.shape == (len(names), e)
            assert contour.tolist() == [[raw.fnGetContourValue(f, c, i) for i in range(e)]
                                        for c in range(len(names))]
            assert np.array_equal(gas.element_contour(f, "pressure"), contour[1])
            cells = raw.fnGetNrOfCells(f)
            values = gas.cell_values(f)
            assert values.shape == (cells, len(names))
            assert values.tolist() == [[raw.fnGetCellValue(f, k, c) for c in range(len(names))]
                                       for k in range(cells)]
            assert gas.element_cells(f).max() < cells
            seen.append(contour)
        # The frames carry their own values, and the selection decides the default frame.
        assert not np.array_equal(seen[0], seen[-1])
        a.select(len(a) - 1)
        assert np.array_equal(gas.element_contour(), seen[-1]) and gas.topology.shape[0] == gas.element_count


def test_cell_values_are_the_library_memory(m):
    with pypostdata.open(CFD_SAMPLE) as a:
        gas = a.entity("CFD AMR")
        values = gas.cell_values(1)
        # A value written through the flat layer shows in the view taken before: no copy.
        assert gas._proxy.fnSetCellValue(1, 3, 0, -42.5)
        assert values[3, 0] == -42.5
        shown = gas.element_contour(1, "temperature")[gas.element_cells(1) == 3]
        assert len(shown) and set(shown) == {-42.5}


def test_root_cell_views(m):
    with pypostdata.open(CFD_SAMPLE) as a:
        root = a.entity("CFD RootCell")
        assert isinstance(root, pypostdata.RootCell)
        raw = root._proxy
        corners = root.nodes(2)
        assert corners.shape == (8, 3) and address(corners) == int(raw.fnGetNodeCoordinates(2))
        assert corners.ravel().tolist() == floats(m, raw.fnGetNodeCoordinates(2), 24)
        assert root.topology_at(2).tolist() == [list(range(8))]
        assert root.counts_per_frame() == [(1, 8)] * len(a)


def test_airbag_chamber_views_equal_the_frame_data(m):
    with pypostdata.open(CHAMBER_SAMPLE, frames="all") as a:
        chambers = [e for e in a.walk() if isinstance(e, pypostdata.AirbagChamber)]
        assert [c.id for c in chambers] == ["Main chamber", "Side chamber"]
        import h5py

        with h5py.File(CHAMBER_SAMPLE, "r") as h5:
            for f in range(a.frames_loaded):
                for k, c in enumerate(chambers, start=1):
                    stored = h5["TIME_%d/SYSTEM_1/FE_MODEL_1/AIRBAG_CHAMBER_%d/COORDINATES" % (f + 1, k)][()]
                    nodes = c.nodes(f)
                    assert nodes.shape == (c.node_count, 3) and not nodes.flags.writeable
                    assert np.array_equal(nodes, stored.T)
                    ids = h5["MODEL_0/SYSTEM_1/FE_MODEL_1/AIRBAG_CHAMBER_%d/NODE_ID" % k][0]
                    assert c.node_ids.tolist() == ids.tolist()
                    assert c.parts[0].topology.max() < c.node_count
        assert not np.array_equal(chambers[0].nodes(0), chambers[0].nodes(1))
        # Cells out of use in a frame are its failed elements, the same list the flat layer gives.
        part = chambers[0].parts[0]
        raw = part._proxy
        n = raw.fnGetNrOfFailed(1)
        sizes = m.sizeArray_frompointer(raw.fnGetFailed(1))
        assert part.failed(1).tolist() == [m.sizeArray___getitem__(sizes, i) for i in range(n)] and n > 0
        assert part.failed(0).tolist() == []


def test_topology_of_a_mesh_over_several_record_chunks(m, tmp_path):
    import sys

    from conftest import ROOT

    sys.path.insert(0, str(ROOT / "examples"))
    import make_cfd_samples

    path = tmp_path / "clevel3.h5"
    make_cfd_samples.write_cfd(str(path), frames=1, clevel=3)
    with pypostdata.open(path) as a:
        gas = a.entity("CFD AMR")
        raw = gas._proxy
        top, cells = gas.topology_at(0), gas.element_cells(0)
        e = raw.fnGetNrOfElements(0)
        assert e > 2 * m._view_cfd_chunk_records() and top.shape == (e, 8)
        sizes = m.sizeArray_frompointer
        for i in (0, 1023, 1024, 2047, 2048, e - 1):
            assert top[i].tolist() == [m.sizeArray___getitem__(sizes(raw.fnGetTopology(0, i)), k) for k in range(8)]
        # A row reaches the records after it within its chunk: the cell, then the next element.
        row = sizes(raw.fnGetTopology(0, 1022))
        assert row[8] == cells[1022] and [row[9 + k] for k in range(8)] == top[1023].tolist()
        with pytest.raises(IndexError):
            row[18]
        assert top.max() == raw.fnGetNrOfNodes(0) - 1
        values = gas.element_contour(0, "temperature")
        assert values.tolist() == [raw.fnGetContourValue(0, 0, i) for i in range(e)]
        assert cells.max() < raw.fnGetNrOfCells(0)



# ---------------------------------------------------------------- solver mesh and conforming mesh

def samples():
    import sys

    from conftest import ROOT

    sys.path.insert(0, str(ROOT / "examples"))
    import make_cfd_samples

    return make_cfd_samples


def octant_blocks():
    """Seven level-1 blocks and the eight level-2 blocks of the eighth octant (at +x +y +z)."""
    blocks = [(1, c & 1, (c >> 1) & 1, (c >> 2) & 1) for c in range(7)]
    return blocks + [(2, 2 + (c & 1), 2 + ((c >> 1) & 1), 2 + ((c >> 2) & 1)) for c in range(8)]


@pytest.fixture
def octant_file(tmp_path):
    path = tmp_path / "octant.h5"
    samples().write_cfd(str(path), frames=1, clevel=1, blocks=octant_blocks())
    return path


def mesh_of(path, **options):
    with pypostdata.open(path, **options) as a:
        gas = a.entity("CFD AMR")
        return np.array(gas.nodes(0)), np.array(gas.topology_at(0)), gas._p().conformingMesh()


def test_the_solver_mesh_is_the_default_and_the_conforming_mesh_an_option(octant_file):
    nodes, top, conforming = mesh_of(octant_file)
    # The block diagonally opposite the fine octant keeps its 8 cells: 246 elements, not 253.
    assert (len(top), len(nodes), conforming) == (246, 397, False)
    nodes, top, conforming = mesh_of(octant_file, conforming_mesh=True)
    assert (len(top), len(nodes), conforming) == (253, 404, True)
    # Conforming: every node once, every element a box with its corners in hexahedron order,
    # the boxes filling the root cell.
    assert len(np.unique(nodes, axis=0)) == len(nodes)
    corners = nodes[top]
    lo, hi = corners[:, 0], corners[:, 6]
    high = np.array([[c in (1, 2, 5, 6), c in (2, 3, 6, 7), c >= 4] for c in range(8)])
    box = np.where(high[None], hi[:, None], lo[:, None])
    assert np.allclose(corners, box, rtol=0, atol=1e-6) and (hi > lo).all()
    assert np.prod(hi - lo, axis=1).sum() == pytest.approx(samples().ROOT_SIZE ** 3, rel=1e-6)
