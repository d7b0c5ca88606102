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
