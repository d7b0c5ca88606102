// CFD adaptive-mesh and gas-flow chamber files written through the C API: the process
// groups of a frame, contours missing in one process, and the chambers' used cells,
// failure lists and contour frames.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/hdf5_fixture.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/cfd/gasflow_coll.h"
#include "result_model/other_collections.h"
#include "unit/loaders/hdf5/hdf5_test_support.h"

namespace {

using hdf5_fixture::Writer;
using postdata::CADEntityCollection;
using postdata::CADFeGasflowColl;
using postdata::CADFePartColl;
using postdata::CADFeRootCell;
using postdata::CDAnimationData;
using postdatareader::CFLHdf5Loader;

class Hdf5CfdTest : public hdf5test::LoaderTest {
protected:
  unsigned long long m_ullChunk = 0;
  unsigned long long m_ullChunkSize = 0;
};

// Five level-0 blocks of CLEVEL 1 in a row along x, 3 in process 1 and 2 in process 2;
// contour "P" is missing in process 2.
std::string writeCfd(const std::string& path) {
  // Writer is destroyed when the function returns, so the caller gets the path of a finished file.
  Writer w(path);
  hid_t model = w.group(w.root(), "MODEL_0");
  w.text(model, "TYPE", "KALVOR_CFD_AMR");
  w.integer(model, "NR_SYSTEM", 1);
  hid_t system = w.group(model, "SYSTEM_1");
  w.text(system, "ID", "S");
  w.integer(system, "NR_FE_MODEL", 1);
  hid_t fe = w.group(system, "FE_MODEL_1");
  w.text(fe, "ID", "Gas");
  w.integer(fe, "NR_CFD_AMR", 1);
  hid_t amr = w.group(fe, "CFD_AMR_1");
  w.integer(amr, "CLEVEL", 1);
  w.integer(amr, "CONTOUR_INFO", 2);
  w.names(amr, "CONTOUR_INFO", {"T", "P"});

  hid_t time = w.group(w.root(), "TIME_1");
  w.real(time, "TIME", 0.5f);
  hid_t frame = w.group(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "CFD_AMR_1");
  std::vector<float> root;
  // The corners of the unit cube, one x, y, z row per corner: the bottom four in turn, then the
  // top four. Corner 1 is (1, 0, 0), so the fourth value of the list is 1.
  for (int c = 0; c < 8; ++c) {
    root.push_back((c == 1 || c == 2 || c == 5 || c == 6) ? 1.0f : 0.0f);
    root.push_back((c == 2 || c == 3 || c == 6 || c == 7) ? 1.0f : 0.0f);
    root.push_back(c >= 4 ? 1.0f : 0.0f);
  }
  w.floats(frame, "ROOT_CELL", 8, 3, root);
  // 0-based index of the first block of each process. Block numbers in the data are b + 1 and run
  // on over both processes, so process 2 holds blocks 4 and 5.
  const int first[2] = {0, 3};
  const int count[2] = {3, 2};
  for (int p = 0; p < 2; ++p) {
    hid_t proc = w.group(frame, "PROC_" + std::to_string(p + 1));
    w.integer(proc, "NR_ACTIVE_BLOCKS", count[p]);
    std::vector<int> data, cells;
    std::vector<float> pos, t, pressure;
    for (int b = first[p]; b < first[p] + count[p]; ++b) {
      data.push_back(b + 1);
      pos.push_back(static_cast<float>(b));
    }
    // Second row of BLOCK_DATA, all zeros. For process 2 the two rows are 4, 5 and 0, 0.
    for (int b = first[p]; b < first[p] + count[p]; ++b)
      data.push_back(0);
    // BLOCK_POSITION rows: x of every block, then y, then z.
    std::vector<float> rows(pos.begin(), pos.begin() + count[p]);
    // Pads the x row with zeros for y and z. For process 2 this gives 3, 4, 0, 0, 0, 0.
    rows.resize(3 * static_cast<size_t>(count[p]), 0.0f);
    for (int b = first[p]; b < first[p] + count[p]; ++b)
      for (int k = 1; k <= 8; ++k) {
        cells.push_back(k);
        // The value names its own origin: cell 8 of block 5 holds 100 * 5 + 8 = 508.
        t.push_back(static_cast<float>(100 * (b + 1) + k));
      }
    // The first row holds the cell number within the block, the second the block number. The loop
    // below must visit blocks and cells in the same order as the one above, or the columns no
    // longer match the values in "T".
    std::vector<int> cellRows(cells);
    for (int b = first[p]; b < first[p] + count[p]; ++b)
      for (int k = 1; k <= 8; ++k)
        cellRows.push_back(b + 1);
    w.ints(proc, "BLOCK_DATA", 2, static_cast<hsize_t>(count[p]), data);
    w.floats(proc, "BLOCK_POSITION", 3, static_cast<hsize_t>(count[p]), rows);
    w.ints(proc, "CELL_BLOCK", 2, cells.size(), cellRows);
    w.floats(proc, "T", 1, t.size(), t);
    if (p == 0)
      w.floats(proc, "P", 1, t.size(), std::vector<float>(t.size(), 7.0f));
  }
  return path;
}

// Process 1 brings 3 blocks with 24 cells and process 2 brings 2 blocks with 16, so anything from
// process 2 has to be shifted by 3 blocks or 24 cells.
TEST_F(Hdf5CfdTest, ProcessGroupsFollowEachOtherAndMissingContoursStayZero) {
  const std::string file = writeCfd((dir / "cfd.h5").string());
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  // The offsets are updated before the first frame is loaded, the order used wherever frames are
  // stepped in these tests.
  animation->fnUpdateOffset();
  ASSERT_EQ(loader.fnLoadNextFrame(), 1);
  auto* fe = collection(collection(animation->fnGetGenericEntity(1))->fnGetEntityData(0));
  ASSERT_NE(fe, nullptr);
  // The single CFD_AMR_1 group becomes two entities, the gas with its blocks and cells and the
  // root cell with its eight corners.
  ASSERT_EQ(fe->fnGetNoOfEntities(), 2);
  auto* gas = dynamic_cast<CADFeGasflowColl*>(fe->fnGetEntityData(0));
  auto* root = dynamic_cast<CADFeRootCell*>(fe->fnGetEntityData(1));
  ASSERT_NE(gas, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(gas->fnGetID(), "CFD AMR");
  EXPECT_STREQ(root->fnGetID(), "CFD RootCell");
  EXPECT_EQ(gas->fnGetCLevel(), 1u);
  EXPECT_EQ(gas->fnGetNoOfElementContourString(), 2);
  EXPECT_EQ(root->fnGetNoOfElementContourString(), 0);
  EXPECT_STREQ(animation->fnGetElementContourString(1), "P");

  EXPECT_EQ(gas->fnGetNrOfActiveBlocks(0), 5u);
  EXPECT_EQ(gas->fnGetNrOfCells(0), 40u);
  // The second process's blocks sit at positions 3 and 4.
  EXPECT_EQ(gas->fnGetBlockData(0, 3)[0], 4);
  EXPECT_EQ(gas->fnGetBlockData(0, 4)[0], 5);
  EXPECT_EQ(gas->fnGetBlockPosition(0, 4)[0], 4.0f);
  // Cell 39 is the last of 40 and belongs to block 5. Index 1 picks the second row of CELL_BLOCK.
  EXPECT_EQ(gas->fnGetCellBlock(0, 39)[1], 5);
  EXPECT_EQ(gas->fnGetCellValue(0, 39, 0), 508.0f);
  // Cell 23 is the last of process 1 and cell 24 the first of process 2, so this pair marks the
  // exact border where "P" ends.
  EXPECT_EQ(gas->fnGetCellValue(0, 23, 1), 7.0f);
  EXPECT_EQ(gas->fnGetCellValue(0, 24, 1), 0.0f); // "P" is missing in process 2
  ASSERT_NE(root->fnGetNodeCoordinates(0), nullptr);
  EXPECT_EQ(root->fnGetNodeCoordinates(0)[3], 1.0f);
  // Five blocks without links: 8 elements and 27 nodes each.
  EXPECT_EQ(gas->fnGetNrOfElements(0), 40u);
  // A block of 2 x 2 x 2 cells has 3 x 3 x 3 = 27 nodes. Neighbouring blocks do not share theirs,
  // so five blocks give 5 * 27 = 135.
  EXPECT_EQ(gas->fnGetNrOfNodes(0), 135u);
}

// The chamber "Main" of bag "Bag" in system "S" of a gas-flow file: 8 nodes, 6 elements.
hid_t chamberGroup(Writer& w) {
  hid_t model = w.group(w.root(), "MODEL_0");
  w.text(model, "TYPE", "KALVOR_GASFLOW");
  hid_t system = w.group(model, "SYSTEM_1");
  w.text(system, "ID", "S");
  hid_t fe = w.group(system, "FE_MODEL_1");
  w.text(fe, "ID", "Bag");
  hid_t chamber = w.group(fe, "AIRBAG_CHAMBER_1");
  w.text(chamber, "ID", "Main");
  w.ints(chamber, "NODE_ID", 1, 8, {11, 12, 13, 14, 15, 16, 17, 18});
  w.ints(chamber, "ELEMENT_ID", 1, 6, {21, 22, 23, 24, 25, 26});
  return chamber;
}

// One chamber of 6 cells; contours "velocity vector", "pressure absolute max" and
// "density". Frame 1: NR_USED 0. Frame 2: NR_USED 2 without USED_ELEMENT. Frame 3: cells
// 3 and 5 in use, no "density" dataset.
std::string writeChamber(const std::string& path) {
  Writer w(path);
  hid_t chamber = chamberGroup(w);
  std::vector<int> topology;
  for (int r = 0; r < 8; ++r)
    for (int e = 0; e < 6; ++e)
      topology.push_back(r + 1);
  w.ints(chamber, "TOPOLOGY", 8, 6, topology);
  w.integer(chamber, "CONTOUR_INFO", 3);
  w.names(chamber, "CONTOUR_INFO", {"velocity vector", "pressure absolute max", "density"});
  for (int n = 1; n <= 3; ++n) {
    hid_t time = w.group(w.root(), "TIME_" + std::to_string(n));
    hid_t c = w.group(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "AIRBAG_CHAMBER_1");
    w.floats(c, "COORDINATES", 3, 8, hdf5_fixture::counting(24, static_cast<float>(n)));
    if (n == 1)
      w.integer(c, "NR_USED", 0);
    if (n == 2)
      w.integer(c, "NR_USED", 2);
    if (n == 3) {
      w.integer(c, "NR_USED", 2);
      w.ints(c, "USED_ELEMENT", 1, 2, {3, 5});
      w.floats(c, "velocity vector", 3, 2, {1, 2, 3, 4, 5, 6});
      w.floats(c, "pressure absolute", 1, 2, {30, 50});
    }
  }
  return path;
}

// Follows one chamber through its three frames, in which the failed list and the number of contour
// frames grow by different rules.
TEST_F(Hdf5CfdTest, ChamberCellsInUseContoursAndFailures) {
  const std::string file = writeChamber((dir / "gasflow.h5").string());
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  EXPECT_EQ(animation->fnGetDataType(), postdata::FILE_DATATYPE_GASFLOW);
  animation->fnUpdateOffset();
  // The system is entity 0 here, whereas the adaptive-mesh file above has it at index 1.
  auto* fe = collection(collection(animation->fnGetGenericEntity(0))->fnGetEntityData(0));
  ASSERT_NE(fe, nullptr);
  auto* chamber = dynamic_cast<postdata::CADFeAirBagColl*>(fe->fnGetEntityData(0));
  ASSERT_NE(chamber, nullptr);
  auto* part = dynamic_cast<CADFePartColl*>(chamber->fnGetEntityData(0));
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->fnGetID(), "Main");
  EXPECT_EQ(chamber->fnGetNoOfNodes(), 8u);
  EXPECT_EQ(part->fnGetNrOfElements(0), 6u);
  EXPECT_EQ(part->fnGetElementType(), 35u);
  EXPECT_EQ(part->fnGetElementId(5), 26u);
  // Node references become 0-based: the last node of the cell is 8 in the file and 7 here.
  EXPECT_EQ(part->fnGetTopology(0, 2)[7], 7u);
  const std::vector<std::string> names = {"velocity vector X", "velocity vector Y",
                                          "velocity vector Z", "pressure absolute max", "density"};
  // The vector contour is split into X, Y and Z, so three names in the file become five.
  ASSERT_EQ(part->fnGetNoOfElementContourString(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(part->fnGetElementContourString(i), names[static_cast<size_t>(i)]);
    EXPECT_EQ(animation->fnGetElementContourString(i), names[static_cast<size_t>(i)]);
  }

  // The return value is the 1-based number of the frame just loaded, while the queries below use
  // 0-based frame indexes.
  ASSERT_EQ(loader.fnLoadNextFrame(), 1);
  ASSERT_EQ(loader.fnLoadNextFrame(), 2);
  ASSERT_EQ(loader.fnLoadNextFrame(), 3);
  // NR_USED 0: every cell failed, no contour frame.
  EXPECT_EQ(part->fnGetNrOfFailed(0), 6u);
  // NR_USED without USED_ELEMENT: every cell failed, a contour frame of zeros.
  EXPECT_EQ(part->fnGetNrOfFailed(1), 6u);
  // Frame 1 added no contour frame, so contour frame 0 belongs to frame 2 and contour frame 1 to
  // frame 3.
  ASSERT_EQ(part->fnGetNoOfContourFrames(), 2);
  EXPECT_EQ(part->fnGetContourValue(0, 3, 2), 0.0f);
  // Cells 3 and 5 in use: 0, 1, 3 and 5 (0-based) failed.
  ASSERT_EQ(part->fnGetNrOfFailed(2), 4u);
  const unsigned int* failed = part->fnGetFailed(2);
  EXPECT_EQ(std::vector<unsigned int>(failed, failed + 4), (std::vector<unsigned int>{0, 1, 3, 5}));
  // The arguments are contour frame, contour and 0-based cell, so cell 3 of the file is index 2
  // and cell 5 is index 4.
  EXPECT_EQ(part->fnGetContourValue(1, 0, 2), 1.0f); // velocity X of cell 3
  EXPECT_EQ(part->fnGetContourValue(1, 1, 4), 4.0f); // velocity Y of cell 5
  EXPECT_EQ(part->fnGetContourValue(1, 2, 4), 6.0f);
  EXPECT_EQ(part->fnGetContourValue(1, 3, 4), 50.0f); // 'pressure absolute max' selects it
  EXPECT_EQ(part->fnGetContourValue(1, 4, 2), 0.0f);  // no "density" dataset: zeros
  EXPECT_EQ(part->fnGetContourValue(1, 3, 0), 0.0f);  // a cell not in use
  // The chamber's coordinates are in the frame.
  animation->fnLoadFrame(2, 0);
  ASSERT_NE(animation->fnGetCurrentFrame().fnGetData(chamber->fnGetOffset()), nullptr);
  // Coordinates are stored as x, y, z per node, so offset + 1 is y of the first node: 3 + 8 = 11
  // in frame 3.
  EXPECT_EQ(*animation->fnGetCurrentFrame().fnGetData(chamber->fnGetOffset() + 1), 11.0f);
}

// A chamber whose "TOPOLOGY" exists but cannot be read (its compressed chunk damaged)
// still gets its contour names and its maps; only the topology is missing.
TEST_F(Hdf5CfdTest, AChamberWhoseTopologyCannotBeReadKeepsItsContourNames) {
  const std::string file = (dir / "topology.h5").string();
  {
    Writer w(file);
    hid_t chamber = chamberGroup(w);
    const hsize_t dims[2] = {8, 6};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 2, dims);
    H5Pset_deflate(create, 6);
    hid_t set =
        H5Dcreate2(chamber, "TOPOLOGY", H5T_NATIVE_INT, space, H5P_DEFAULT, create, H5P_DEFAULT);
    std::vector<int> topology(48, 5);
    H5Dwrite(set, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, topology.data());
    H5Dflush(set);
    hsize_t offset[2] = {0, 0};
    unsigned mask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    ASSERT_GE(H5Dget_chunk_info(set, space, 0, offset, &mask, &address, &size), 0);
    m_ullChunk = address;
    m_ullChunkSize = size;
    H5Dclose(set);
    H5Pclose(create);
    H5Sclose(space);
    w.integer(chamber, "CONTOUR_INFO", 2);
    w.names(chamber, "CONTOUR_INFO", {"velocity vector", "density"});
  }
  {
    // Not deflate data any more: the library fails to read the chunk.
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(m_ullChunk));
    const std::string junk(static_cast<size_t>(m_ullChunkSize), '\xff');
    bytes.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  auto* fe = collection(collection(animation->fnGetGenericEntity(0))->fnGetEntityData(0));
  ASSERT_NE(fe, nullptr);
  auto* chamber = dynamic_cast<postdata::CADFeAirBagColl*>(fe->fnGetEntityData(0));
  ASSERT_NE(chamber, nullptr);
  auto* part = dynamic_cast<CADFePartColl*>(chamber->fnGetEntityData(0));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->fnGetNrOfElements(0), 6u);
  const std::vector<std::string> names = {"velocity vector X", "velocity vector Y",
                                          "velocity vector Z", "density"};
  ASSERT_EQ(part->fnGetNoOfElementContourString(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(part->fnGetElementContourString(i), names[static_cast<size_t>(i)]);
    EXPECT_EQ(animation->fnGetElementContourString(i), names[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(chamber->fnFirstIndexEntityDataType(11), 0); // the chamber's map
  EXPECT_EQ(part->fnGetTopology(0, 0)[0], 0u);           // no topology was read
}

} // namespace
