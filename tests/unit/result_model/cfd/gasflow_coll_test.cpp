#include "result_model/cfd/gasflow_coll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/cfd_frame_builder.h"
#include "io/huge_pages.h"
#include "io/value_arrays.h"

namespace postdata {
namespace {

using testing_cfd::BlockBox;

constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// Supplies one collection and the two CFrame objects it refers to. The frames are declared first
// because members are built in declaration order and udColl takes references to them.
class GasflowColl : public ::testing::Test {
protected:
  CFrame udCur;
  CFrame udRef;
  CADFeGasflowColl udColl{nullptr, "CFD AMR", 11, 76, udCur, udRef};

  // Takes the names by value to get writable strings, since the collection's call is given a
  // pointer to non-const characters. An empty name list adds nothing.
  void fnAddContours(CADFeGasflowColl& rudColl, std::vector<std::string> vstrNames) {
    for (std::string& strName : vstrNames) {
      rudColl.fnAddElementContourString(&strName[0]);
    }
  }

  // Frame f: one block of CLEVEL 1, cell k holding contour c = fnValue(f, k, c).
  template <typename Value> void fnFrame(CADFeGasflowColl& rudColl, int f, Value fnValue) {
    // One unsplit block at CLEVEL 1 has 2 x 2 x 2 = 8 cells, which mesh to 8 elements on 3 x 3 x 3
    // = 27 nodes. The tests below use these counts.
    BlockBox udBox(1, 1, 1, 0);
    udBox.fnStore(rudColl, f, 1, 1.0f, kOrigin,
                  [&](unsigned int k, unsigned int c) { return fnValue(f, k, c); });
  }
};

TEST_F(GasflowColl, ConstructionAndRecordAccess) {
  EXPECT_EQ(udColl.fnGetNrOfTop(), 8u);
  EXPECT_EQ(udColl.fnGetElementType(), 35u);
  EXPECT_EQ(udColl.fnGetElementId(17), 17u);
  // A frame never loaded is empty everywhere.
  EXPECT_EQ(udColl.fnGetNrOfCells(3), 0u);
  EXPECT_EQ(udColl.fnGetNrOfElements(3), 0u);
  EXPECT_EQ(udColl.fnGetNrOfNodes(3), 0u);
  EXPECT_EQ(udColl.fnGetNodeCoordinates(3), nullptr);
  EXPECT_EQ(udColl.fnGetTopology(3, 0), nullptr);
  EXPECT_EQ(udColl.fnGetCellBlock(3, 0), nullptr);
  EXPECT_EQ(udColl.fnGetCellValue(3, 0, 0), 0.0f);

  fnAddContours(udColl, {"T", "P"});
  // Four cells give valid indices 0 to 3, so index 3 is the last record returned and 4 answers
  // null. The blocks and links below follow the same rule.
  udColl.fnSetNrOfCells(1, 4);
  udColl.fnSetNrOfActiveBlocks(1, 2);
  udColl.fnSetNrOfFaceLinks(1, 1);
  EXPECT_NE(udColl.fnGetCellBlock(1, 3), nullptr);
  EXPECT_EQ(udColl.fnGetCellBlock(1, 4), nullptr);
  EXPECT_NE(udColl.fnGetBlockPosition(1, 1), nullptr);
  EXPECT_EQ(udColl.fnGetBlockData(1, 2), nullptr);
  EXPECT_EQ(udColl.fnGetFaceLink(1, 1), nullptr);
  EXPECT_EQ(udColl.fnGetCellBlock(1, 0)[1], 0); // records start zeroed
  EXPECT_TRUE(udColl.fnSetCellValue(1, 3, 1, 7.5f));
  EXPECT_FALSE(udColl.fnSetCellValue(1, 4, 0, 1.0f));
  // With the names T and P the valid contours are 0 and 1, so 2 is refused on writing and reads as
  // 0.0.
  EXPECT_FALSE(udColl.fnSetCellValue(1, 0, 2, 1.0f));
  EXPECT_EQ(udColl.fnGetCellValue(1, 3, 1), 7.5f);
  EXPECT_EQ(udColl.fnGetCellValue(1, 3, 2), 0.0f);
  // A new count releases the old records.
  udColl.fnSetNrOfCells(1, 0);
  EXPECT_EQ(udColl.fnGetCellBlock(1, 0), nullptr);
  EXPECT_EQ(udColl.fnGetCellValue(1, 3, 1), 0.0f);
}

TEST_F(GasflowColl, RecordsOfAFreedFrameServeTheNextAndStartZeroed) {
  if (io::keepReleasedBytes() < (size_t(8) << 20))
    GTEST_SKIP() << "nothing is kept in this build";
  fnAddContours(udColl, {"T", "P"});
  const unsigned int uiCells = 123457; // records of a size no other test uses
  udColl.fnSetNrOfCells(1, uiCells);
  const void* pFirstBlocks = udColl.fnGetCellBlock(1, 0);
  const void* pFirstValues = udColl.fnGetCellValues(1);
  ASSERT_NE(pFirstBlocks, nullptr);
  for (unsigned int k = 0; k < uiCells; ++k) {
    udColl.fnGetCellBlock(1, k)[0] = 9;
    udColl.fnSetCellValue(1, k, 1, 3.5f);
  }
  udColl.fnSetNrOfCells(1, 0);
  // The next frame of that size writes into the same memory (both records are of one
  // size, so either may take either), and reads zeros there.
  CADFeGasflowColl udOther{nullptr, "CFD AMR", 11, 76, udCur, udRef};
  fnAddContours(udOther, {"T", "P"});
  udOther.fnSetNrOfCells(2, uiCells);
  const void* pBlocks = udOther.fnGetCellBlock(2, 0);
  const void* pValues = udOther.fnGetCellValues(2);
  EXPECT_TRUE((pBlocks == pFirstBlocks && pValues == pFirstValues) ||
              (pBlocks == pFirstValues && pValues == pFirstBlocks));
  EXPECT_EQ(udOther.fnGetCellBlock(2, uiCells - 1)[0], 0);
  EXPECT_EQ(udOther.fnGetCellValue(2, uiCells - 1, 1), 0.0f);
}

TEST_F(GasflowColl, NegativeFramesReadFrameZero) {
  fnFrame(udColl, 0, [](int, unsigned int k, unsigned int) { return static_cast<float>(k); });
  // The count query must come first: it generates the mesh that the topology comparison below
  // reads. Without it both sides would be null and the comparison would pass without testing a
  // thing.
  EXPECT_EQ(udColl.fnGetNrOfElements(-2), 8u);
  EXPECT_EQ(udColl.fnGetNrOfNodes(-1), 27u);
  EXPECT_EQ(udColl.fnGetTopology(-3, 5), udColl.fnGetTopology(0, 5));
  EXPECT_EQ(udColl.fnGetNodeCoordinates(-3), udColl.fnGetNodeCoordinates(0));
  EXPECT_EQ(udColl.fnGetTopology(0, 8), nullptr);
}

TEST_F(GasflowColl, TopologyIsOnlyReadAfterACountQuery) {
  fnFrame(udColl, 0, [](int, unsigned int, unsigned int) { return 0.0f; });
  EXPECT_EQ(udColl.fnGetTopology(0, 0), nullptr);
  // Asking for coordinates also triggers generation, which is why the same topology call succeeds
  // on the next line.
  EXPECT_NE(udColl.fnGetNodeCoordinates(0), nullptr);
  EXPECT_NE(udColl.fnGetTopology(0, 0), nullptr);
  // Reading the frame again keeps the mesh already made.
  udColl.fnSetNrOfCells(0, 0);
  EXPECT_EQ(udColl.fnGetNrOfElements(0), 8u);
}

TEST_F(GasflowColl, MinMaxKeysFollowTheFramesRead) {
  fnAddContours(udColl, {"VX", "VY", "VZ"});
  // Contour 0 is 10 f + k - 3 for cells 0 to 7: frame 0 spans -3 to 4, frame 1 spans 7 to 14 and
  // frame 2 spans 17 to 24. Contours 1 and 2 are the constants 4 and 0.
  auto fnValue = [](int f, unsigned int k, unsigned int c) {
    if (c == 0)
      return static_cast<float>(f * 10) + static_cast<float>(k) - 3.0f;
    return c == 1 ? 4.0f : 0.0f;
  };
  fnFrame(udColl, 0, fnValue);
  fnFrame(udColl, 1, fnValue);
  float fMin = 1, fMax = 1;
  // Without a frame argument the range covers the frames read so far, here -3 from frame 0 and 14
  // from frame 1.
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);
  EXPECT_EQ(fMin, -3.0f);
  EXPECT_EQ(fMax, 14.0f);
  // Change a value: the cached answer under key (0, 2) stays.
  udColl.fnSetCellValue(1, 0, 0, 100.0f);
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);
  EXPECT_EQ(fMax, 14.0f);
  // A third frame makes the same call a new key, (0, 3).
  fnFrame(udColl, 2, fnValue);
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);
  EXPECT_EQ(fMin, -3.0f);
  EXPECT_EQ(fMax, 100.0f);
  // A trailing frame number limits the range to that frame, so the 100 written into frame 1 plays
  // no part.
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax, 2);
  EXPECT_EQ(fMin, 17.0f);
  EXPECT_EQ(fMax, 24.0f);
  // Resultant over (x, 4, 0): cell 3 of frame 0 has x = 0, so the minimum is 4.
  udColl.fnGetMinMaxValues(true, 0, 1, 2, fMin, fMax, 0);
  EXPECT_EQ(fMin, 4.0f);
  // The largest |x| in frame 0 is 4, at cell 7, giving sqrt(16 + 16 + 0).
  EXPECT_FLOAT_EQ(fMax, std::sqrt(32.0f));
  // A frame not yet read answers 0.0 and 0.0.
  fMin = fMax = 1;
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax, 3);
  EXPECT_EQ(fMin, 0.0f);
  EXPECT_EQ(fMax, 0.0f);
}

TEST_F(GasflowColl, DeepCopyKeepsTheRawDataAndRegeneratesTheMesh) {
  fnAddContours(udColl, {"T"});
  fnFrame(udColl, 0, [](int, unsigned int k, unsigned int) { return static_cast<float>(k); });
  fnFrame(udColl, 1, [](int, unsigned int k, unsigned int) { return 2.0f * k; });
  ASSERT_EQ(udColl.fnGetNrOfElements(0), 8u);
  float fMin = 0, fMax = 0;
  udColl.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);

  std::unique_ptr<CADGeneric> pudCopy(udColl.fnMakeCopy(nullptr, udCur, udRef));
  auto* pudGas = dynamic_cast<CADFeGasflowColl*>(pudCopy.get());
  ASSERT_NE(pudGas, nullptr);
  EXPECT_EQ(dynamic_cast<CADFeRootCell*>(pudCopy.get()), nullptr);
  EXPECT_STREQ(pudGas->fnGetID(), "CFD AMR");
  EXPECT_EQ(pudGas->fnGetDataSubType(), 76u);
  EXPECT_EQ(pudGas->fnGetNrOfCells(0), 0u);
  udColl.setConformingMesh(true);
  pudGas->fnDeepCopy(&udColl, udCur, udRef);
  EXPECT_EQ(pudGas->fnGetCLevel(), 1u);
  EXPECT_TRUE(pudGas->conformingMesh()); // the copy makes the same kind of mesh
  EXPECT_EQ(pudGas->fnGetNrOfCells(1), 8u);
  EXPECT_EQ(pudGas->fnGetCellValue(1, 7, 0), 14.0f);
  EXPECT_EQ(pudGas->fnGetNrOfActiveBlocks(1), 1u);
  EXPECT_EQ(pudGas->fnGetTopology(0, 0), nullptr); // not copied, made again on request
  EXPECT_EQ(pudGas->fnGetNrOfElements(1), 8u);
  EXPECT_EQ(pudGas->fnGetNrOfNodes(0), 27u);
  // The copy's cache starts empty: it answers from its own data.
  pudGas->fnSetCellValue(0, 0, 0, -9.0f);
  pudGas->fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);
  EXPECT_EQ(fMin, -9.0f);
  EXPECT_EQ(fMax, 14.0f);
}

TEST_F(GasflowColl, RootCellIsOneHexahedron) {
  CADFeRootCell udRoot(nullptr, "CFD RootCell", 11, 77, udCur, udRef);
  // Eight corners of three coordinates with the value i / 2, so entry 23 is 11.5 and entry 7 is
  // 3.5.
  float afPoints[24];
  for (int i = 0; i < 24; ++i)
    afPoints[i] = static_cast<float>(i) * 0.5f;
  udRoot.fnSetRootCell(1, afPoints);
  EXPECT_EQ(udRoot.fnGetNrOfElements(1), 1u);
  // The element count does not depend on the frame, although corner points were set for frame 1
  // alone. A caller must still check the coordinates for null, as frame 0 below shows.
  EXPECT_EQ(udRoot.fnGetNrOfElements(5), 1u);
  EXPECT_EQ(udRoot.fnGetElementId(0), 1u);
  EXPECT_EQ(udRoot.fnGetNrOfNodes(0), 8u);
  const unsigned int* puiTop = udRoot.fnGetTopology(0, 0);
  for (unsigned int i = 0; i < 8; ++i)
    EXPECT_EQ(puiTop[i], i);
  ASSERT_NE(udRoot.fnGetNodeCoordinates(1), nullptr);
  EXPECT_EQ(udRoot.fnGetNodeCoordinates(1)[23], 11.5f);
  EXPECT_EQ(udRoot.fnGetNodeCoordinates(0), nullptr);
  EXPECT_EQ(udRoot.fnGetNodeCoordinates(-1), nullptr);
  // A root cell carries no contour values, so both the value and the range read as zero.
  EXPECT_EQ(udRoot.fnGetContourValue(1, 0, 0), 0.0f);
  float fMin = 1, fMax = 1;
  udRoot.fnGetMinMaxValues(false, 0, 0, 0, fMin, fMax);
  EXPECT_EQ(fMin, 0.0f);
  EXPECT_EQ(fMax, 0.0f);

  std::unique_ptr<CADGeneric> pudCopy(udRoot.fnMakeCopy(nullptr, udCur, udRef));
  auto* pudRootCopy = dynamic_cast<CADFeRootCell*>(pudCopy.get());
  ASSERT_NE(pudRootCopy, nullptr);
  pudRootCopy->fnDeepCopy(&udRoot, udCur, udRef);
  ASSERT_NE(pudRootCopy->fnGetNodeCoordinates(1), nullptr);
  EXPECT_EQ(pudRootCopy->fnGetNodeCoordinates(1)[7], 3.5f);
}

} // namespace
} // namespace postdata
