#include "result_model/cfd/gasflow_coll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/cfd_frame_builder.h"

namespace postdata {
namespace {

using testing_cfd::BlockBox;

// An origin away from zero, different on each axis, exposes swapped axes or a forgotten offset.
// These values and the root size are exact in binary, so halved coordinates can be compared with
// ==.
constexpr float kOrigin[3] = {0.5f, -1.0f, 2.0f};
constexpr float kRootSize = 2.0f;

// The collection here gets one contour and a sink that appends to vstrLines, so a test can assert
// on the exact messages as well as on the mesh.
class GasflowMesh : public ::testing::Test {
protected:
  CFrame udCur;
  CFrame udRef;
  CADFeGasflowColl udColl{nullptr, "CFD AMR", 11, 76, udCur, udRef};
  std::vector<std::string> vstrLines;

  void SetUp() override {
    // The lambda captures this, so the sink may be called only while the fixture lives. The
    // collection is a member of the same fixture and does not outlive it.
    udColl.setDiagnosticSink([this](const char* pcLine) { vstrLines.emplace_back(pcLine); });
    std::string strName = "T";
    udColl.fnAddElementContourString(&strName[0]);
  }

  void fnStore(const BlockBox& rudBox, unsigned int uiCLevel, int iFrame = 0) {
    rudBox.fnStore(udColl, iFrame, uiCLevel, kRootSize, kOrigin,
                   [](unsigned int uiCell, unsigned int) { return static_cast<float>(uiCell); });
  }

  void fnExpectSoundFrame(const BlockBox& rudBox, unsigned int uiCLevel, int aiSlots[3],
                          bool bSidesMatch = true);

  // Counts exact matches of a whole line, so a message with extra text would not be counted.
  size_t fnCount(const std::string& strLine) const {
    return static_cast<size_t>(std::count(vstrLines.begin(), vstrLines.end(), strLine));
  }
};

using Point = std::array<float, 3>;

// Gives a cell its own index as value. fnExpectSoundMesh reads it back as an integer, which is
// exact for the small cell counts used here.
float fnCellNumber(unsigned int uiCell, unsigned int) { return static_cast<float>(uiCell); }

Point fnNode(CADFeGasflowColl& rudColl, int iFrame, unsigned int uiNode) {
  // Nodes are stored as consecutive x, y, z triples. There is no null or range check, so the
  // caller must have a generated mesh and a valid node number.
  const float* pf = rudColl.fnGetNodeCoordinates(iFrame) + 3 * static_cast<size_t>(uiNode);
  return {pf[0], pf[1], pf[2]};
}

// Checks the frame's mesh without knowing how it was made: elements are boxes with their
// corners in hexahedron order that tile the blocks (every voxel of the finest spacing is
// covered exactly once) and no face belongs to more than two elements. For the conforming
// mesh also: no two nodes coincide, and every element face on the side of its block, unless
// on the hull of all blocks, is shared by exactly two elements (the blocks meet without
// hanging nodes).
void fnExpectSoundMesh(CADFeGasflowColl& rudColl, int iFrame, int aiBoxSlots[3], float fVoxel,
                       bool bSidesMatch = true, bool bConforming = true) {
  const unsigned int uiElements = rudColl.fnGetNrOfElements(iFrame);
  const unsigned int uiNodes = rudColl.fnGetNrOfNodes(iFrame);
  ASSERT_GT(uiElements, 0u);
  ASSERT_NE(rudColl.fnGetNodeCoordinates(iFrame), nullptr);

  std::vector<Point> vNodes;
  for (unsigned int v = 0; v < uiNodes; ++v) {
    vNodes.push_back(fnNode(rudColl, iFrame, v));
  }
  std::vector<Point> vSorted = vNodes;
  std::sort(vSorted.begin(), vSorted.end());
  if (bConforming) {
    EXPECT_EQ(std::adjacent_find(vSorted.begin(), vSorted.end()) - vSorted.begin(),
              static_cast<std::ptrdiff_t>(vSorted.size()))
        << "two nodes at one position";
  }

  int aiVox[3];
  for (int k = 0; k < 3; ++k)
    aiVox[k] = static_cast<int>(aiBoxSlots[k] * kRootSize / fVoxel + 0.5f);
  std::vector<uint8_t> vuiCover(static_cast<size_t>(aiVox[0]) * aiVox[1] * aiVox[2], 0);
  auto fnVoxel = [&](float f, int k) {
    return static_cast<int>(std::lround((f - kOrigin[k]) / fVoxel));
  };

  std::map<std::array<unsigned int, 4>, int> mapFaces;
  std::vector<std::array<unsigned int, 4>> vBlockSides;
  std::vector<bool> vbUsed(uiNodes, false);
  static const int aiFaces[6][4] = {{0, 1, 5, 4}, {7, 6, 2, 3}, {1, 2, 6, 5},
                                    {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}};
  static const int aiFaceAxis[6] = {1, 1, 0, 0, 2, 2};
  static const int aiFaceHigh[6] = {0, 1, 1, 0, 1, 0};
  double dVolume = 0.0;
  const float fCellAtLevel0 = kRootSize / static_cast<float>(1u << rudColl.fnGetCLevel());
  for (unsigned int e = 0; e < uiElements; ++e) {
    const unsigned int* puiTop = rudColl.fnGetTopology(iFrame, e);
    ASSERT_NE(puiTop, nullptr);
    for (int c = 0; c < 8; ++c) {
      ASSERT_LT(puiTop[c], uiNodes);
      vbUsed[puiTop[c]] = true;
    }
    const Point lo = vNodes[puiTop[0]];
    const Point hi = vNodes[puiTop[6]];
    for (int c = 0; c < 8; ++c) {
      const Point p = vNodes[puiTop[c]];
      const bool bx = (c == 1 || c == 2 || c == 5 || c == 6);
      const bool by = (c == 2 || c == 3 || c == 6 || c == 7);
      const bool bz = c >= 4;
      ASSERT_EQ(p[0], bx ? hi[0] : lo[0]) << "element " << e << " corner " << c;
      ASSERT_EQ(p[1], by ? hi[1] : lo[1]) << "element " << e << " corner " << c;
      ASSERT_EQ(p[2], bz ? hi[2] : lo[2]) << "element " << e << " corner " << c;
    }
    ASSERT_TRUE(hi[0] > lo[0] && hi[1] > lo[1] && hi[2] > lo[2]);
    dVolume += (static_cast<double>(hi[0]) - lo[0]) * (static_cast<double>(hi[1]) - lo[1]) *
               (static_cast<double>(hi[2]) - lo[2]);
    for (int z = fnVoxel(lo[2], 2); z < fnVoxel(hi[2], 2); ++z)
      for (int y = fnVoxel(lo[1], 1); y < fnVoxel(hi[1], 1); ++y)
        for (int x = fnVoxel(lo[0], 0); x < fnVoxel(hi[0], 0); ++x) {
          ASSERT_TRUE(x >= 0 && y >= 0 && z >= 0 && x < aiVox[0] && y < aiVox[1] && z < aiVox[2]);
          ++vuiCover[(static_cast<size_t>(z) * aiVox[1] + y) * aiVox[0] + x];
        }

    // The block of the element's cell, to tell block sides from faces inside the block.
    const unsigned int uiCell =
        static_cast<unsigned int>(rudColl.fnGetContourValue(iFrame, 0, static_cast<int>(e)));
    const int* piCell = rudColl.fnGetCellBlock(iFrame, uiCell);
    const unsigned int a = static_cast<unsigned int>(piCell[1]) - 1;
    const float* pfBlock = rudColl.fnGetBlockPosition(iFrame, a);
    const float fBlockSize = fCellAtLevel0 * static_cast<float>(1u << rudColl.fnGetCLevel()) /
                             static_cast<float>(1u << rudColl.fnGetBlockData(iFrame, a)[1]);
    for (int f = 0; f < 6; ++f) {
      std::array<unsigned int, 4> aKey;
      for (int j = 0; j < 4; ++j)
        aKey[j] = puiTop[aiFaces[f][j]];
      std::sort(aKey.begin(), aKey.end());
      ++mapFaces[aKey];
      const int k = aiFaceAxis[f];
      const float fPlane = aiFaceHigh[f] ? hi[static_cast<size_t>(k)] : lo[static_cast<size_t>(k)];
      const float fSide = pfBlock[k] + (aiFaceHigh[f] ? fBlockSize : 0.0f);
      const float fHull = kOrigin[k] + (aiFaceHigh[f] ? aiBoxSlots[k] * kRootSize : 0.0f);
      if (fPlane == fSide && fPlane != fHull)
        vBlockSides.push_back(aKey);
    }
  }
  EXPECT_EQ(std::count(vbUsed.begin(), vbUsed.end(), false), 0) << "nodes no element uses";
  const double dBoxVolume = static_cast<double>(aiBoxSlots[0]) * aiBoxSlots[1] * aiBoxSlots[2] *
                            kRootSize * kRootSize * kRootSize;
  EXPECT_NEAR(dVolume, dBoxVolume, 1e-9 * dBoxVolume);
  EXPECT_EQ(std::count(vuiCover.begin(), vuiCover.end(), 1),
            static_cast<std::ptrdiff_t>(vuiCover.size()))
      << "voxels covered by no element or by more than one";
  for (const auto& rudFace : mapFaces)
    EXPECT_LE(rudFace.second, 2);
  size_t uiOpenSides = 0;
  for (const auto& aKey : vBlockSides)
    uiOpenSides += mapFaces[aKey] == 2 ? 0 : 1;
  if (bSidesMatch && bConforming) {
    EXPECT_EQ(uiOpenSides, 0u) << "element faces on block sides that only one element has";
  }
}

// The frame of a block box (levels up to 3) in a collection of its own, checked as above
// on a grid fine enough for two subdivisions of the finest cells: the conforming mesh fully,
// the solver's mesh for elements that tile the blocks.
void GasflowMesh::fnExpectSoundFrame(const BlockBox& rudBox, unsigned int uiCLevel, int aiSlots[3],
                                     bool bSidesMatch) {
  for (bool bConforming : {true, false}) {
    SCOPED_TRACE(bConforming ? "conforming mesh" : "solver mesh");
    CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
    udLocal.setDiagnosticSink([this](const char* pcLine) { vstrLines.emplace_back(pcLine); });
    udLocal.setConformingMesh(bConforming);
    std::string strName = "cell";
    udLocal.fnAddElementContourString(&strName[0]);
    rudBox.fnStore(udLocal, 0, uiCLevel, kRootSize, kOrigin, fnCellNumber);
    fnExpectSoundMesh(udLocal, 0, aiSlots, kRootSize / 128, bSidesMatch, bConforming);
  }
}

// A box of level-0 slots split in rounds of (level, x, y, z), balanced after each round.
BlockBox fnSplitBox(const int* piSlots,
                    const std::vector<std::vector<std::array<int, 4>>>& vRounds) {
  BlockBox udBox(piSlots[0], piSlots[1], piSlots[2], 3);
  for (const auto& vRound : vRounds) {
    for (const auto& aSplit : vRound) {
      const int i = udBox.fnBlockAt(aSplit[0], aSplit[1], aSplit[2], aSplit[3]);
      EXPECT_GE(i, 0);
      EXPECT_EQ(udBox.blocks()[static_cast<size_t>(i)].iLevel, aSplit[0]);
      udBox.fnSplit(i);
    }
    udBox.fnBalance();
  }
  return udBox;
}

TEST_F(GasflowMesh, SingleBlockAndSameLevelNeighbours) {
  struct Case {
    int aiSlots[3];
    unsigned int uiElements;
    unsigned int uiNodes;
  };
  // Two blocks side by side have 16 cells and 5 x 3 x 3 = 45 nodes, because the 9 nodes of the
  // common plane are merged: 27 + 27 - 9.
  const Case aCases[] = {
      {{1, 1, 1}, 8, 27}, {{2, 1, 1}, 16, 45}, {{1, 2, 1}, 16, 45}, {{1, 1, 2}, 16, 45}};
  for (const Case& c : aCases) {
    CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
    std::string strName = "cell";
    udLocal.fnAddElementContourString(&strName[0]);
    BlockBox udBox(c.aiSlots[0], c.aiSlots[1], c.aiSlots[2], 0);
    udBox.fnStore(udLocal, 0, 1, kRootSize, kOrigin, fnCellNumber);
    EXPECT_EQ(udLocal.fnGetNrOfElements(0), c.uiElements);
    EXPECT_EQ(udLocal.fnGetNrOfNodes(0), c.uiNodes);
    int aiSlots[3] = {c.aiSlots[0], c.aiSlots[1], c.aiSlots[2]};
    fnExpectSoundMesh(udLocal, 0, aiSlots, kRootSize / 128);
  }
  // The single block's nodes lie on its 3 x 3 x 3 grid, the lowest at the block position.
  BlockBox udOne(1, 1, 1, 0);
  fnStore(udOne, 1);
  ASSERT_EQ(udColl.fnGetNrOfNodes(0), 27u);
  const Point p0 = fnNode(udColl, 0, 0);
  EXPECT_EQ(p0, (Point{kOrigin[0], kOrigin[1], kOrigin[2]}));
  // Node 26 is the opposite corner, one root size of 2 further along the three axes.
  const Point p26 = fnNode(udColl, 0, 26);
  EXPECT_EQ(p26, (Point{kOrigin[0] + 2, kOrigin[1] + 2, kOrigin[2] + 2}));
  EXPECT_TRUE(vstrLines.empty());
}

TEST_F(GasflowMesh, CoarseBlocksNextToFinerOnesGiveASoundMesh) {
  struct Case {
    const char* pcName;
    int aiSlots[3];
    unsigned int uiCLevel;
    std::vector<std::vector<std::array<int, 4>>> vSplits; // rounds of (level, x, y, z)
    // A cell is subdivided at most twice, so a region three levels finer across a corner
    // leaves hanging faces; the frame must still tile without nodes merged wrongly.
    bool bSidesMatch = true;
  };
  const std::vector<Case> vCases = {
      // One block of two split: the coarse block's +x face has four finer neighbours.
      {"face", {2, 1, 1}, 2, {{{0, 1, 0, 0}}}},
      {"face -x", {2, 1, 1}, 2, {{{0, 0, 0, 0}}}},
      // Blocks across an edge one and two levels finer, along the whole edge.
      {"edge", {2, 2, 1}, 2, {{{0, 1, 1, 0}}}},
      {"edge two levels z",
       {2, 2, 1},
       2,
       {{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0}}, {{1, 2, 2, 0}, {1, 2, 2, 1}}}},
      {"edge two levels x",
       {1, 2, 2},
       2,
       {{{0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}}, {{1, 0, 2, 2}, {1, 1, 2, 2}}}},
      {"edge two levels y",
       {2, 1, 2},
       2,
       {{{0, 1, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 1}}, {{1, 2, 0, 2}, {1, 2, 1, 2}}}},
      {"edge two levels low side",
       {2, 2, 1},
       2,
       {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, {{1, 1, 1, 0}, {1, 1, 1, 1}}}},
      // Eight level-1 blocks, one split again: face, edge and corner neighbours finer.
      {"octant", {1, 1, 1}, 2, {{{0, 0, 0, 0}}, {{1, 1, 1, 1}}}},
      {"octant low", {1, 1, 1}, 2, {{{0, 0, 0, 0}}, {{1, 0, 0, 0}}}},
      // A level-1 block whose edge region is two levels finer.
      {"edge two levels",
       {1, 1, 1},
       2,
       {{{0, 0, 0, 0}},
        {{1, 1, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 1}},
        {{2, 2, 2, 0}, {2, 2, 2, 1}}}},
      // A corner region two levels finer than the block at the opposite corner.
      {"corner two levels",
       {1, 1, 1},
       2,
       {{{0, 0, 0, 0}}, {{1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}}, {{2, 2, 2, 2}}}},
      {"CLEVEL 1 mixed", {2, 2, 1}, 1, {{{0, 1, 1, 0}}, {{1, 2, 2, 0}}}},
      {"corner three levels",
       {2, 2, 2},
       2,
       {{{0, 1, 1, 1}}, {{1, 2, 2, 2}}, {{2, 4, 4, 4}}},
       false},
  };
  for (const Case& c : vCases) {
    SCOPED_TRACE(c.pcName);
    const BlockBox udBox = fnSplitBox(c.aiSlots, c.vSplits);
    int aiSlots[3] = {c.aiSlots[0], c.aiSlots[1], c.aiSlots[2]};
    fnExpectSoundFrame(udBox, c.uiCLevel, aiSlots, c.bSidesMatch);
    EXPECT_TRUE(vstrLines.empty());
    vstrLines.clear();
  }
}

// The solver's mesh by default: cells subdivided by what lies across their block's faces and
// edges only, shared nodes merged one representative deep. Its counts, which the solver's
// own output shows, against the conforming mesh of the same frames.
TEST_F(GasflowMesh, DefaultMeshHasTheSolversCounts) {
  struct Counts {
    unsigned int uiElements, uiNodes, uiDoubled; // doubled: nodes at another node's position
  };
  struct Case {
    const char* pcName;
    int aiSlots[3];
    unsigned int uiCLevel;
    std::vector<std::vector<std::array<int, 4>>> vSplits;
    Counts udSolver, udConforming;
  };
  const std::vector<Case> vCases = {
      // Eight level-1 blocks, one split again: the block diagonally opposite the fine octant
      // meets it at one point only and keeps its 8 cells (15 elements in the conforming mesh).
      {"octant", {1, 1, 1}, 1, {{{0, 0, 0, 0}}, {{1, 1, 1, 1}}}, {246, 397, 0}, {253, 404, 0}},
      {"octant CLEVEL 2",
       {1, 1, 1},
       2,
       {{{0, 0, 0, 0}}, {{1, 1, 1, 1}}},
       {1380, 1837, 0},
       {1387, 1844, 0}},
      // Finer blocks across a face and across an edge: both meshes alike.
      {"face", {2, 1, 1}, 2, {{{0, 1, 0, 0}}}, {688, 966, 0}, {688, 966, 0}},
      {"edge", {2, 2, 1}, 2, {{{0, 1, 1, 0}}}, {956, 1314, 0}, {956, 1314, 0}},
      // Around a corner region two levels finer, nodes merged over several blocks keep a
      // second copy: the one-step merge of the solver.
      {"corner two levels",
       {1, 1, 1},
       2,
       {{{0, 0, 0, 0}}, {{1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}}, {{2, 2, 2, 2}}},
       {4390, 5490, 7},
       {4474, 5552, 0}},
      {"corner two levels CLEVEL 1",
       {1, 1, 1},
       1,
       {{{0, 0, 0, 0}}, {{1, 1, 1, 1}, {1, 1, 1, 0}, {1, 1, 0, 1}, {1, 0, 1, 1}}, {{2, 2, 2, 2}}},
       {820, 1192, 7},
       {890, 1254, 0}},
      // Subdivided finer than a neighbour's lattice: nodes a half spacing off its face stay
      // apart from the neighbour's nodes instead of being folded onto them.
      {"corner three levels",
       {2, 2, 2},
       2,
       {{{0, 1, 1, 1}}, {{1, 2, 2, 2}}, {{2, 4, 4, 4}}},
       {9710, 11685, 15},
       {9948, 11893, 0}},
  };
  for (const Case& c : vCases) {
    SCOPED_TRACE(c.pcName);
    const BlockBox udBox = fnSplitBox(c.aiSlots, c.vSplits);
    for (bool bConforming : {false, true}) {
      SCOPED_TRACE(bConforming ? "conforming mesh" : "solver mesh");
      CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
      EXPECT_FALSE(udLocal.conformingMesh());
      udLocal.setConformingMesh(bConforming);
      std::string strName = "cell";
      udLocal.fnAddElementContourString(&strName[0]);
      udBox.fnStore(udLocal, 0, c.uiCLevel, kRootSize, kOrigin, fnCellNumber);
      const Counts& rudWanted = bConforming ? c.udConforming : c.udSolver;
      const unsigned int uiNodes = udLocal.fnGetNrOfNodes(0);
      EXPECT_EQ(udLocal.fnGetNrOfElements(0), rudWanted.uiElements);
      EXPECT_EQ(uiNodes, rudWanted.uiNodes);
      std::vector<Point> vNodes;
      for (unsigned int v = 0; v < uiNodes; ++v)
        vNodes.push_back(fnNode(udLocal, 0, v));
      std::sort(vNodes.begin(), vNodes.end());
      const size_t uiDistinct =
          static_cast<size_t>(std::unique(vNodes.begin(), vNodes.end()) - vNodes.begin());
      EXPECT_EQ(uiNodes - uiDistinct, rudWanted.uiDoubled);
      int aiSlots[3] = {c.aiSlots[0], c.aiSlots[1], c.aiSlots[2]};
      // Elements tile the blocks (sides are checked above).
      fnExpectSoundMesh(udLocal, 0, aiSlots, kRootSize / 128, false, bConforming);
    }
  }

  // Elements per block of the octant frame: the fine blocks and the coarse blocks across a
  // face, an edge and the corner of the fine octant.
  const int aiBox[3] = {1, 1, 1};
  const BlockBox udOctant = fnSplitBox(aiBox, {{{0, 0, 0, 0}}, {{1, 1, 1, 1}}});
  for (bool bConforming : {false, true}) {
    SCOPED_TRACE(bConforming ? "conforming mesh" : "solver mesh");
    CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
    udLocal.setConformingMesh(bConforming);
    std::string strName = "cell";
    udLocal.fnAddElementContourString(&strName[0]);
    udOctant.fnStore(udLocal, 0, 1, kRootSize, kOrigin, fnCellNumber);
    std::map<std::array<int, 4>, unsigned int> mapPerBlock; // (level, x, y, z) -> elements
    for (unsigned int e = 0; e < udLocal.fnGetNrOfElements(0); ++e) {
      const auto uiCell =
          static_cast<unsigned int>(udLocal.fnGetContourValue(0, 0, static_cast<int>(e)));
      const testing_cfd::Block_t& B =
          udOctant.blocks()[static_cast<size_t>(udLocal.fnGetCellBlock(0, uiCell)[1]) - 1];
      ++mapPerBlock[{B.iLevel, B.aiPos[0], B.aiPos[1], B.aiPos[2]}];
    }
    EXPECT_EQ((mapPerBlock[{1, 0, 0, 0}]), bConforming ? 15u : 8u) << "corner block";
    for (const auto& aPos :
         std::vector<std::array<int, 4>>{{1, 0, 1, 1}, {1, 1, 0, 1}, {1, 1, 1, 0}})
      EXPECT_EQ(mapPerBlock[aPos], 36u) << "face neighbour";
    for (const auto& aPos :
         std::vector<std::array<int, 4>>{{1, 0, 0, 1}, {1, 0, 1, 0}, {1, 1, 0, 0}})
      EXPECT_EQ(mapPerBlock[aPos], 22u) << "edge neighbour";
    EXPECT_EQ((mapPerBlock[{2, 3, 3, 3}]), 8u) << "fine block";
  }
}

// Levels between a block and the finest block it touches across a face, an edge or a corner.
int fnLargestJump(const BlockBox& rudBox) {
  // Starts at 0 and takes the maximum, so coarser neighbours, whose difference is negative, do not
  // lower it. A box of equal blocks gives 0.
  int iJump = 0;
  const int iRes = 1 << rudBox.maxLevel();
  for (const testing_cfd::Block_t& B : rudBox.blocks()) {
    // Edge length of the block on the finest grid: with a maximum level of 3, a level 1 block is 8
    // >> 1 = 4 units wide.
    const int s = iRes >> B.iLevel;
    // Walks the block plus a shell one unit thick, which includes edge and corner neighbours. A
    // level 1 block at x = 1 fills units 4 to 7, and the loop runs from 3 to 8.
    for (int z = B.aiPos[2] * s - 1; z <= (B.aiPos[2] + 1) * s; ++z)
      for (int y = B.aiPos[1] * s - 1; y <= (B.aiPos[1] + 1) * s; ++y)
        for (int x = B.aiPos[0] * s - 1; x <= (B.aiPos[0] + 1) * s; ++x) {
          // Positions outside the box have a negative owner and are skipped.
          const int j = rudBox.fnOwner(x, y, z);
          if (j >= 0)
            iJump = std::max(iJump, rudBox.blocks()[static_cast<size_t>(j)].iLevel - B.iLevel);
        }
  }
  return iJump;
}

// Frames split at random and balanced so that face neighbours differ by at most one level:
// the same sound mesh wherever edge and corner neighbours are at most two levels finer.
TEST_F(GasflowMesh, RandomlyRefinedFramesGiveASoundMesh) {
  // The fixed seed makes the frames repeatable. Adding or moving a draw changes the frames after
  // it and may change how many qualify for the strict check at the end.
  std::mt19937 udRandom(11u);
  int iChecked = 0;
  for (int iFrame = 0; iFrame < 30; ++iFrame) {
    SCOPED_TRACE(iFrame);
    int aiSlots[3];
    for (int& i : aiSlots)
      i = 1 + static_cast<int>(udRandom() % 2);
    BlockBox udBox(aiSlots[0], aiSlots[1], aiSlots[2], 3);
    for (int iLevel = 0; iLevel < 3; ++iLevel) {
      // Indices are gathered before splitting so that the loop does not run over a list that
      // fnSplit is changing. The splits that follow rely on the gathered indices still meaning the
      // same blocks.
      std::vector<int> viSplit;
      for (size_t i = 0; i < udBox.blocks().size(); ++i) {
        // About half of the level 0 blocks are split but only 15 percent of the finer ones, which
        // limits the growth of the frame, as a split replaces one block by eight.
        if (udBox.blocks()[i].iLevel == iLevel && udRandom() % 100 < (iLevel == 0 ? 50u : 15u))
          viSplit.push_back(static_cast<int>(i));
      }
      for (int i : viSplit)
        udBox.fnSplit(i);
      udBox.fnBalance();
    }
    const unsigned int uiCLevel = 1 + udRandom() % 2;
    // Balancing limits the jump across faces only, so an edge or corner can still differ by three
    // levels. Such frames get the tiling checks without the matching-sides check.
    const bool bWithinTwoLevels = fnLargestJump(udBox) <= 2;
    fnExpectSoundFrame(udBox, uiCLevel, aiSlots, bWithinTwoLevels);
    iChecked += bWithinTwoLevels ? 1 : 0;
  }
  // Guards the test itself: if too few frames qualified, the strict check would hardly run and the
  // test would pass for little reason.
  EXPECT_GE(iChecked, 20);
  EXPECT_TRUE(vstrLines.empty());
}

TEST_F(GasflowMesh, FaceLinkRelationsAndSlots) {
  // The right slot is split into 8 level 1 blocks and the left one stays whole, 9 blocks in total.
  // At CLEVEL 2 a block has 64 cells, so the expected count is 48 + 128 + 512 = 688 elements.
  BlockBox udBox(2, 1, 1, 1);
  udBox.fnSplit(udBox.fnBlockAt(0, 1, 0, 0));
  udBox.fnBalance();
  fnStore(udBox, 2);
  const unsigned int uiElements = udColl.fnGetNrOfElements(0);
  const unsigned int uiNodes = udColl.fnGetNrOfNodes(0);
  // The coarse block's 16 cells at its +x face become 8 children each.
  EXPECT_EQ(uiElements, 64u - 16u + 16u * 8u + 8u * 64u);

  // A link of unknown relation is reported once and changes nothing.
  const unsigned int uiLinks = udColl.fnGetNrOfFaceLinks(0);
  // Setting a new count starts the link records afresh, so the original links are written back
  // together with the extra one.
  udColl.fnSetNrOfFaceLinks(0, uiLinks + 1);
  const std::vector<testing_cfd::FaceLink_t> vLinks = udBox.fnLinks();
  auto fnWriteLinks = [&](int iExtraRelation) {
    for (unsigned int i = 0; i < uiLinks; ++i) {
      // Record layout: the two block numbers, the relation, the quarter slot and the direction.
      int* p = udColl.fnGetFaceLink(0, i);
      p[0] = vLinks[i].A, p[1] = vLinks[i].B, p[2] = vLinks[i].iRelation;
      p[3] = vLinks[i].iSlot, p[4] = vLinks[i].iDirection;
    }
    int* p = udColl.fnGetFaceLink(0, uiLinks);
    p[0] = 1, p[1] = 2, p[2] = iExtraRelation, p[3] = 1, p[4] = 2;
  };
  fnWriteLinks(3);
  // Called directly because the count queries keep a mesh that was already made and would not
  // notice the changed links.
  udColl.fnGenTopology(0);
  EXPECT_EQ(fnCount("fnGenBlockBlockGraph::error on refine : "), 1u);
  EXPECT_EQ(vstrLines.size(), 1u);
  EXPECT_EQ(udColl.fnGetNrOfElements(0), uiElements);
  EXPECT_EQ(udColl.fnGetNrOfNodes(0), uiNodes);

  // Quarter slot 0 stands for slot 1: the link to the fine block in quarter 1 written with
  // slot 0 gives the same mesh.
  for (unsigned int i = 0; i < uiLinks; ++i) {
    // The loop stops before the extra link, so its unknown relation is not touched here.
    int* p = udColl.fnGetFaceLink(0, i);
    if (p[2] == 2 && p[3] == 1)
      p[3] = 0;
  }
  int* pExtra = udColl.fnGetFaceLink(0, uiLinks);
  // Relation 0 replaces the unknown one, so no second message is due and the total stays at 1 from
  // the first run.
  pExtra[2] = 0, pExtra[4] = 7; // direction without a meaning: ignored
  udColl.fnGenTopology(0);
  EXPECT_EQ(udColl.fnGetNrOfElements(0), uiElements);
  EXPECT_EQ(udColl.fnGetNrOfNodes(0), uiNodes);
  EXPECT_EQ(vstrLines.size(), 1u);
}

TEST_F(GasflowMesh, ClevelZeroWritesOneLinePerCell) {
  BlockBox udBox(2, 1, 1, 0);
  fnStore(udBox, 0);
  EXPECT_EQ(udColl.fnGetNrOfElements(0), 0u);
  // At CLEVEL 0 a block consists of a single cell, so two blocks give two lines and no mesh.
  EXPECT_EQ(fnCount("fnGenBlockTopology::error total"), 2u);
  EXPECT_EQ(vstrLines.size(), 2u);
  EXPECT_EQ(udColl.fnGetNodeCoordinates(0), nullptr);
}

TEST_F(GasflowMesh, ElementsShowTheValuesOfTheirCells) {
  std::string strSecond = "P";
  udColl.fnAddElementContourString(&strSecond[0]);
  BlockBox udBox(2, 1, 1, 1);
  udBox.fnSplit(udBox.fnBlockAt(0, 1, 0, 0));
  udBox.fnBalance();
  udBox.fnStore(udColl, 0, 1, kRootSize, kOrigin, [](unsigned int uiCell, unsigned int c) {
    // Cell 7 holds 7.0 and 7.5, so the second contour checks that both are fetched from the same
    // cell.
    return static_cast<float>(uiCell) + 0.5f * static_cast<float>(c);
  });
  const unsigned int uiElements = udColl.fnGetNrOfElements(0);
  // Nine blocks of 8 cells make 72, and the coarse cells next to the finer blocks are subdivided,
  // so there must be more elements than cells.
  ASSERT_GT(uiElements, 8u * 9u);
  // Every element lies inside the cell whose value it shows.
  const float fCoarseCell = kRootSize / 2;
  for (unsigned int e = 0; e < uiElements; ++e) {
    const float fCell = udColl.fnGetContourValue(0, 0, static_cast<int>(e));
    EXPECT_EQ(udColl.fnGetContourValue(0, 1, static_cast<int>(e)), fCell + 0.5f);
    const unsigned int uiCell = static_cast<unsigned int>(fCell);
    const int* piCell = udColl.fnGetCellBlock(0, uiCell);
    ASSERT_NE(piCell, nullptr);
    const unsigned int a = static_cast<unsigned int>(piCell[1]) - 1;
    const int k = piCell[0] - 1;
    const float* pfBlock = udColl.fnGetBlockPosition(0, a);
    // Cell size in this block: 1 at level 0 and 0.5 at level 1.
    const float fSize = fCoarseCell / static_cast<float>(1 << udColl.fnGetBlockData(0, a)[1]);
    // The cell number within the block runs fastest in x, then y, then z. With k = 5 the indices
    // are (1, 0, 1).
    const int aiIdx[3] = {k % 2, (k / 2) % 2, k / 4};
    const Point lo = fnNode(udColl, 0, udColl.fnGetTopology(0, e)[0]);
    const Point hi = fnNode(udColl, 0, udColl.fnGetTopology(0, e)[6]);
    for (int i = 0; i < 3; ++i) {
      const float fLow = pfBlock[i] + static_cast<float>(aiIdx[i]) * fSize;
      // An element may be smaller than its cell but must not reach beyond it. The bounds are
      // inclusive, as an undivided cell equals its element.
      EXPECT_GE(lo[static_cast<size_t>(i)], fLow);
      EXPECT_LE(hi[static_cast<size_t>(i)], fLow + fSize);
    }
  }
  // One past the last element, and below it an unknown contour, both read as 0.0. A negative frame
  // reads frame 0.
  EXPECT_EQ(udColl.fnGetContourValue(0, 0, static_cast<int>(uiElements)), 0.0f);
  EXPECT_EQ(udColl.fnGetContourValue(0, 2, 0), 0.0f);
  EXPECT_EQ(udColl.fnGetContourValue(-4, 1, 0), udColl.fnGetContourValue(0, 1, 0));
}

TEST_F(GasflowMesh, BadInputGivesNoElementsAndKeepsTheProcess) {
  // A case changes a valid frame of two blocks with 8 cells each and states what remains: 0 with
  // one message when the frame is refused as a whole, or a silent count when just the affected
  // cells are dropped.
  struct Case {
    const char* pcName;
    std::function<void(CADFeGasflowColl&)> fnSpoil;
    bool bMessage;
    unsigned int uiElements; // expected count
  };
  const std::vector<Case> vCases = {
      {"absurd CLEVEL", [](CADFeGasflowColl& c) { c.fnSetCLevel(40); }, true, 0},
      {"CLEVEL beyond the cells", [](CADFeGasflowColl& c) { c.fnSetCLevel(3); }, true, 0},
      {"no root cell", [](CADFeGasflowColl& c) { c.fnSetRootCell(0, nullptr); }, true, 0},
      {"root cell of no size",
       [](CADFeGasflowColl& c) {
         // With 24 zeros the corners coincide, so no cell size can be derived and the frame is
         // refused.
         float af[24] = {};
         c.fnSetRootCell(0, af);
       },
       true, 0},
      {"huge block numbers",
       [](CADFeGasflowColl& c) {
         // Blocks, cells and links are renumbered consistently, so the frame stays valid and keeps
         // its 16 elements. An implementation that sized a table by the largest block number would
         // fail here.
         c.fnGetBlockData(0, 0)[0] = 2147483647;
         c.fnGetBlockData(0, 1)[0] = 2147483000;
         for (unsigned int i = 0; i < c.fnGetNrOfCells(0); ++i) {
           int* p = c.fnGetCellBlock(0, i);
           p[1] = p[1] == 1 ? 2147483647 : 2147483000;
         }
         for (unsigned int i = 0; i < c.fnGetNrOfFaceLinks(0); ++i) {
           int* p = c.fnGetFaceLink(0, i);
           p[0] = 2147483647, p[1] = 2147483000;
         }
       },
       false, 16},
      {"cells of unknown blocks and numbers",
       [](CADFeGasflowColl& c) {
         // Two cells name blocks that do not exist and three have numbers outside 1 to 8. Those
         // five are dropped, leaving 16 - 5 = 11.
         c.fnGetCellBlock(0, 0)[1] = 99;
         c.fnGetCellBlock(0, 1)[1] = -5;
         c.fnGetCellBlock(0, 2)[0] = 9;
         c.fnGetCellBlock(0, 3)[0] = 0;
         c.fnGetCellBlock(0, 4)[0] = -2147483647 - 1;
       },
       false, 11},
      {"links to unknown blocks and slots",
       [](CADFeGasflowColl& c) {
         // Replaces the links with ones that name a missing block, a negative block and a slot out
         // of range. Ignoring them costs no elements, so 16 remain.
         c.fnSetNrOfFaceLinks(0, 3);
         const int aiLinks[3][5] = {{1, 7, 2, 1, 1}, {-1, 2, 0, 1, 1}, {1, 2, 2, 9, 1}};
         for (int i = 0; i < 3; ++i)
           std::copy(aiLinks[i], aiLinks[i] + 5, c.fnGetFaceLink(0, static_cast<unsigned>(i)));
       },
       false, 16},
      {"absurd levels", [](CADFeGasflowColl& c) { c.fnGetBlockData(0, 1)[1] = 1 << 30; }, false, 8},
      {"negative level", [](CADFeGasflowColl& c) { c.fnGetBlockData(0, 1)[1] = -3; }, false, 8},
      {"NaN position", [](CADFeGasflowColl& c) { c.fnGetBlockPosition(0, 0)[1] = std::nanf(""); },
       false, 8},
      {"cell list shorter than the count",
       [](CADFeGasflowColl& c) {
         // Counts raised after the data: the new records hold zeros and name no cell.
         const unsigned int uiCells = c.fnGetNrOfCells(0);
         // The records are saved first because raising the count releases them. They are then
         // copied back in front of 1000 zeroed records.
         std::vector<int> v;
         for (unsigned int i = 0; i < uiCells; ++i)
           v.insert(v.end(), c.fnGetCellBlock(0, i), c.fnGetCellBlock(0, i) + 2);
         c.fnSetNrOfCells(0, uiCells + 1000);
         for (unsigned int i = 0; i < uiCells; ++i)
           std::copy(v.begin() + 2 * i, v.begin() + 2 * i + 2, c.fnGetCellBlock(0, i));
       },
       false, 16},
  };
  for (const Case& c : vCases) {
    SCOPED_TRACE(c.pcName);
    CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
    std::vector<std::string> vstrLocal;
    udLocal.setDiagnosticSink([&](const char* pcLine) { vstrLocal.emplace_back(pcLine); });
    BlockBox udBox(2, 1, 1, 0);
    udBox.fnStore(udLocal, 0, 1, kRootSize, kOrigin,
                  [](unsigned int, unsigned int) { return 0.f; });
    // Runs after the frame is stored and before the first query, so generation sees the spoiled
    // records and not a mesh made earlier.
    c.fnSpoil(udLocal);
    EXPECT_EQ(udLocal.fnGetNrOfElements(0), c.uiElements);
    // A refused frame must be empty in its three answers: no elements, no nodes and no topology.
    if (c.uiElements == 0) {
      EXPECT_EQ(udLocal.fnGetNrOfNodes(0), 0u);
      EXPECT_EQ(udLocal.fnGetTopology(0, 0), nullptr);
    } else {
      for (unsigned int e = 0; e < c.uiElements; ++e) {
        const unsigned int* p = udLocal.fnGetTopology(0, e);
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 8; ++k)
          EXPECT_LT(p[k], udLocal.fnGetNrOfNodes(0));
      }
    }
    // A refused frame is not generated again by the later queries: one message.
    EXPECT_EQ(vstrLocal.size(), c.bMessage ? 1u : 0u);
  }
}

// Frames of two levels with random records overwritten by random values: whatever the
// generation makes of them, every element names nodes that exist.
TEST_F(GasflowMesh, MutatedFramesNeverNameMissingNodes) {
  std::mt19937 udRandom(20261221u);
  // Mixes small valid numbers, values just past the cell count, and both ends of the int range,
  // where adding or subtracting 1 would overflow.
  const int aiSpecial[] = {0, 1, 2, 3, 4, 5, -1, 7, 8, 64, 65, 2147483647, -2147483647 - 1};
  // One draw in three comes from the special list, the others are 0 to 11. Many changes thus stay
  // plausible and get deeper into the generation than plain extremes would.
  auto fnInt = [&]() {
    const unsigned int uiPick = udRandom() % 3;
    return uiPick == 0 ? aiSpecial[udRandom() % (sizeof aiSpecial / sizeof aiSpecial[0])]
                       : static_cast<int>(udRandom() % 12);
  };
  for (int iRound = 0; iRound < 150; ++iRound) {
    SCOPED_TRACE(iRound);
    CADFeGasflowColl udLocal(nullptr, "CFD AMR", 11, 76, udCur, udRef);
    // An empty sink drops the messages, which spoiled frames may produce in any number.
    udLocal.setDiagnosticSink(CfdDiagnosticSink());
    BlockBox udBox(2, 1, 1, 1);
    udBox.fnSplit(udBox.fnBlockAt(0, 1, 0, 0));
    udBox.fnBalance();
    udBox.fnStore(udLocal, 0, 1 + udRandom() % 2, kRootSize, kOrigin,
                  [](unsigned int, unsigned int) { return 0.f; });
    // Read before the changes and used as bounds for them, so the test itself writes only to
    // records that exist. The two-slot box has blocks, links and cells, so no remainder is taken
    // by zero.
    const unsigned int uiBlocks = udLocal.fnGetNrOfActiveBlocks(0);
    const unsigned int uiLinks = udLocal.fnGetNrOfFaceLinks(0);
    const unsigned int uiCells = udLocal.fnGetNrOfCells(0);
    // Applies 1 to 8 changes, which may hit the same record more than once.
    for (int k = 1 + static_cast<int>(udRandom() % 8); k > 0; --k) {
      switch (udRandom() % 5) {
      case 0:
        udLocal.fnGetBlockData(0, udRandom() % uiBlocks)[udRandom() % 2] = fnInt();
        break;
      case 1:
        udLocal.fnGetFaceLink(0, udRandom() % uiLinks)[udRandom() % 5] = fnInt();
        break;
      case 2:
        udLocal.fnGetCellBlock(0, udRandom() % uiCells)[udRandom() % 2] = fnInt();
        break;
      case 3:
        // The factor 0.37 moves a block off the regular grid, so its nodes no longer coincide with
        // those of its neighbours.
        udLocal.fnGetBlockPosition(0, udRandom() % uiBlocks)[udRandom() % 3] =
            static_cast<float>(fnInt()) * 0.37f;
        break;
      default:
        // Negative draws become very large unsigned levels through the cast.
        udLocal.fnSetCLevel(static_cast<unsigned int>(fnInt()));
        break;
      }
    }
    // No particular count is expected: a round may end with zero elements, and then the loop has
    // nothing to check.
    const unsigned int uiElements = udLocal.fnGetNrOfElements(0);
    const unsigned int uiNodes = udLocal.fnGetNrOfNodes(0);
    for (unsigned int e = 0; e < uiElements; ++e) {
      const unsigned int* p = udLocal.fnGetTopology(0, e);
      ASSERT_NE(p, nullptr);
      for (int c = 0; c < 8; ++c)
        ASSERT_LT(p[c], uiNodes);
      // The entry after the eight corners is the index of the cell an element came from, and it
      // has to stay in range as well because values are looked up through it.
      ASSERT_LT(p[8], uiCells);
    }
  }
}

TEST_F(GasflowMesh, LinksNamingOneNeighbourForEveryBlockAreRefused) {
  // 2000 one-cell blocks all linked to one full block: merging would scan that block's
  // nodes once per small block.
  const unsigned int uiSmall = 2000;
  // At CLEVEL 4 a full block has 16 x 16 x 16 = 4096 cells. The small blocks own one cell each.
  const unsigned int uiCells = 4096 + uiSmall;
  udColl.fnSetCLevel(4);
  // The second corner lies 16 along x from the first, which makes a level 0 cell 1 wide. The other
  // corners stay at zero.
  float afRoot[24] = {0, 0, 0, 16, 0, 0};
  udColl.fnSetRootCell(0, afRoot);
  udColl.fnSetNrOfFaceLinks(0, uiSmall);
  udColl.fnSetNrOfCells(0, uiCells);
  udColl.fnSetNrOfActiveBlocks(0, uiSmall + 1);
  for (unsigned int a = 0; a <= uiSmall; ++a) {
    // The level in the second entry is left at its initial zero, so the blocks share one size.
    udColl.fnGetBlockData(0, a)[0] = static_cast<int>(a) + 1;
    udColl.fnGetBlockPosition(0, a)[0] = a == uiSmall ? 0.0f : -16.0f;
  }
  for (unsigned int i = 0; i < uiCells; ++i) {
    int* p = udColl.fnGetCellBlock(0, i);
    // The first 2000 records are cell 1 of blocks 1 to 2000. The rest are cells 1 to 4096 of block
    // 2001: record 2000 is cell 1 and record 6095 is cell 4096.
    p[0] = i < uiSmall ? 1 : static_cast<int>(i - uiSmall) + 1;
    p[1] = i < uiSmall ? static_cast<int>(i) + 1 : static_cast<int>(uiSmall) + 1;
  }
  for (unsigned int i = 0; i < uiSmall; ++i) {
    int* p = udColl.fnGetFaceLink(0, i);
    // The links share neighbour 2001, relation 0, slot 1 and direction 1. A face can border a few
    // blocks at most, so a list like this cannot come from a real arrangement.
    p[0] = static_cast<int>(i) + 1, p[1] = static_cast<int>(uiSmall) + 1, p[2] = 0, p[3] = 1,
    p[4] = 1;
  }
  EXPECT_EQ(udColl.fnGetNrOfElements(0), 0u);
  // One message and no elements: the frame is refused as a whole instead of being merged in part.
  ASSERT_EQ(vstrLines.size(), 1u);
  EXPECT_EQ(vstrLines[0],
            "fnGenTopology: the frame's face links name too many neighbours (frame 0)");
}

TEST_F(GasflowMesh, DiagnosticsCanBeSilenced) {
  udColl.setDiagnosticSink(CfdDiagnosticSink());
  BlockBox udBox(1, 1, 1, 0);
  // CLEVEL 0 is used because it is known to produce a line, so silence here is due to the empty
  // sink and not to a lack of messages.
  fnStore(udBox, 0);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(udColl.fnGetNrOfElements(0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The default sink writes to standard error, never to standard output.
  CADFeGasflowColl udDefault(nullptr, "CFD AMR", 11, 76, udCur, udRef);
  udBox.fnStore(udDefault, 0, 0, kRootSize, kOrigin,
                [](unsigned int, unsigned int) { return 0.f; });
  // Capture begins after the frame is stored, so the text compared below comes from the count
  // query alone. One block with one cell gives a single line, ended by a newline.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(udDefault.fnGetNrOfElements(0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "fnGenBlockTopology::error total\n");
}

} // namespace
} // namespace postdata
