// Turns the blocks and cells of one frame into a conforming hexahedral mesh: one element per
// cell, cells next to finer blocks subdivided, every block numbered on its own and the nodes
// that neighbouring blocks share merged afterwards.

#include "result_model/cfd/gasflow_coll.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace postdata {
namespace detail {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Levels beyond this leave nothing of a cell's size in single precision.
constexpr int kMaxLevel = 64;
// n^3 beyond 2^60 cannot be counted; real frames stay far below.
constexpr unsigned int kMaxCLevel = 20;

// Corners of each face, in the order of the face slots of the block graph.
constexpr int kFaceCorners[6][4] = {{0, 1, 5, 4}, {7, 6, 2, 3}, {1, 2, 6, 5},
                                    {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}};
constexpr int kOpposite[6] = {1, 0, 3, 2, 5, 4};

struct EdgeInfo {
  int iCorner0, iCorner1, iFaceB, iFaceA, iFirstChild, iSecondChild;
  // The two quarter slots of face b and of face a that touch the edge. A face's quarters
  // are numbered by halves, first in-plane axis + 2 x second: (x, z) on the y faces,
  // (y, z) on the x faces, (x, y) on the z faces.
  int iQb1, iQb2, iQa1, iQa2;
};

constexpr EdgeInfo kEdges[12] = {
    {0, 1, 0, 5, 0, 1, 0, 1, 0, 1}, {1, 2, 2, 5, 1, 3, 0, 1, 1, 3}, {2, 3, 1, 5, 2, 3, 0, 1, 2, 3},
    {3, 0, 3, 5, 0, 2, 0, 1, 0, 2}, {4, 5, 0, 4, 4, 5, 2, 3, 0, 1}, {5, 6, 2, 4, 5, 7, 2, 3, 1, 3},
    {6, 7, 1, 4, 6, 7, 2, 3, 2, 3}, {7, 4, 3, 4, 4, 6, 2, 3, 0, 2}, {0, 4, 3, 0, 0, 4, 0, 2, 0, 2},
    {1, 5, 0, 2, 1, 5, 1, 3, 0, 2}, {2, 6, 2, 1, 3, 7, 1, 3, 1, 3}, {3, 7, 1, 3, 2, 6, 0, 2, 1, 3}};

// Children of a subdivided hexahedron. 0-7 corners, 8 centre, 9-14 face centres, 15-26 edge
// midpoints.
constexpr int kC = 8;
constexpr int kF = 9;
constexpr int kE = 15;
constexpr int kChildren[8][8] = {{0, kE + 0, kF + 5, kE + 3, kE + 8, kF + 0, kC, kF + 3},
                                 {kE + 0, 1, kE + 1, kF + 5, kF + 0, kE + 9, kF + 2, kC},
                                 {kE + 3, kF + 5, kE + 2, 3, kF + 3, kC, kF + 1, kE + 11},
                                 {kF + 5, kE + 1, 2, kE + 2, kC, kF + 2, kE + 10, kF + 1},
                                 {kE + 8, kF + 0, kC, kF + 3, 4, kE + 4, kF + 4, kE + 7},
                                 {kF + 0, kE + 9, kF + 2, kC, kE + 4, 5, kE + 5, kF + 4},
                                 {kF + 3, kC, kF + 1, kE + 11, kE + 7, kF + 4, kE + 6, 7},
                                 {kC, kF + 2, kE + 10, kF + 1, kF + 4, kE + 5, 6, kE + 6}};

int fnEdgeOf(int f1, int f2) {
  for (int e = 0; e < 12; ++e) {
    if ((kEdges[e].iFaceB == f1 && kEdges[e].iFaceA == f2) ||
        (kEdges[e].iFaceB == f2 && kEdges[e].iFaceA == f1)) {
      return e;
    }
  }
  return -1;
}

// Lattice of points a quarter cell apart over one block. Dense while it stays a small
// multiple of the frame's data, hashed beyond, so a large CLEVEL never allocates
// (4n + 1)^3 entries the input does not back.
class Lattice {
public:
  void fnInit(size_t uiPoints, size_t uiDenseLimit) {
    m_bDense = uiPoints <= uiDenseLimit;
    if (m_bDense) {
      m_vuiDense.assign(uiPoints, 0);
    }
  }
  uint32_t fnGet(uint64_t uiPoint) const {
    if (m_bDense) {
      return m_vuiDense[uiPoint];
    }
    auto it = m_mapSparse.find(uiPoint);
    return it == m_mapSparse.end() ? 0 : it->second;
  }
  void fnSet(uint64_t uiPoint, uint32_t uiValue) {
    if (m_bDense) {
      m_vuiDense[uiPoint] = uiValue;
    } else {
      m_mapSparse[uiPoint] = uiValue;
    }
  }
  void fnClear(uint64_t uiPoint) {
    if (m_bDense) {
      m_vuiDense[uiPoint] = 0;
    }
  }
  // Empties the hashed form at once; the dense form is emptied point by point.
  void fnEndUse() {
    if (!m_bDense) {
      m_mapSparse.clear();
    }
  }

private:
  bool m_bDense = true;
  std::vector<uint32_t> m_vuiDense;
  std::unordered_map<uint64_t, uint32_t> m_mapSparse;
};

} // namespace

// A frame whose data cannot be turned into a mesh in reasonable time or memory.
struct CfdInputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BlockNode {
  uint32_t neighbour[6][4];
  uint8_t split[6];
};

// What lies across each face and edge of a block, and how many times (0 to 2) the cells at
// its corners and next to its edge middles are subdivided towards those points.
struct BlockRefinement {
  int aiFaceRef[6];
  int aiEdgeRef[12][3];
  // The diagonal of each edge per half (low, high along the edge): the region across an
  // edge may be two levels finer along one half only.
  int aiHalfDiag[12][2];
  uint8_t auiCornerDepth[8];
  uint8_t auiMidDepth[12][2]; // of the cell of each half next to the edge's middle
};

struct CfdGenWork {
  CfdFrameData_t* pudFrame = nullptr;
  uint32_t n = 0;
  uint32_t n1 = 0;      // n + 1
  uint64_t uiCells = 0; // n^3
  uint32_t uiGrid = 0;  // (n + 1)^3
  uint32_t uiL1 = 0;    // 4n + 1
  Lattice udLattice;
  std::vector<double> vdLevelSizes;
  // Block number - 1 -> active index + 1 (0: no active block), or a sorted list when the
  // block numbers are too sparse for a table.
  std::vector<uint32_t> vuiDenseMap;
  std::vector<std::pair<int, uint32_t>> vSparseMap;
  std::vector<BlockNode> vudBlocks;
  std::vector<BlockRefinement> vudRefinement; // per active block
  std::vector<uint8_t> vbUsable;              // per active block: level and position fit the mesh
  ChunkedRecords<unsigned int, 9> udElements;
  ChunkedRecords<float, 3> udNodes;

  // Scratch of one run.
  std::vector<float> vfRefined;
  std::vector<uint32_t> vuiGridFrameNo;
  std::vector<uint32_t> vuiTouchedGrid;
  std::vector<uint32_t> vuiRefinedRep;
  std::vector<uint32_t> vuiRefinedFrameNo;
  std::vector<uint64_t> vuiLatticeTouched;

  // Interface merging: tag per frame node (later the node map), frame node per compact
  // number (tagged nodes in frame node order) and representative per compact number.
  std::vector<uint32_t> vuiTag;
  std::vector<uint32_t> vuiNodeOf;
  std::vector<uint32_t> vuiRep;
  bool bMerged = false;

  // Active index of a block number, -1 when the frame has no such usable block.
  int fnActiveIndex(int iBlockNumber) const {
    if (iBlockNumber < 1) {
      return -1;
    }
    if (!vuiDenseMap.empty() || vSparseMap.empty()) {
      const size_t uiPos = static_cast<size_t>(iBlockNumber) - 1;
      return uiPos < vuiDenseMap.size() ? static_cast<int>(vuiDenseMap[uiPos]) - 1 : -1;
    }
    auto it = std::lower_bound(vSparseMap.begin(), vSparseMap.end(),
                               std::make_pair(iBlockNumber, uint32_t(0)));
    return it != vSparseMap.end() && it->first == iBlockNumber ? static_cast<int>(it->second) : -1;
  }

  const float* fnBlockPos(uint32_t a) const { return pudFrame->vfBlockPos.data() + 3 * a; }
  int fnBlockLevel(uint32_t a) const { return pudFrame->viBlockData[2 * a + 1]; }
  double fnCellSize(uint32_t a) const {
    return vdLevelSizes[static_cast<size_t>(fnBlockLevel(a)) + CLevel()];
  }
  uint32_t CLevel() const { return uiCLevel; }
  uint32_t uiCLevel = 0;

  // Lattice number of a position relative to a block, false when it lies off the lattice.
  // Rounds to the nearest point: a position more than half a spacing outside the block is
  // off the lattice, so a neighbour's nodes a spacing away never fold onto the block's face.
  // dInvSpacing is 1 / spacing: nodes sit within rounding of a lattice point, so the
  // product rounds to the same point as the quotient.
  bool fnLatticePoint(const float* pfPos, const float* pfOrigin, double dInvSpacing,
                      uint64_t& ruiPoint) const {
    uint64_t auiIdx[3];
    for (int i = 0; i < 3; ++i) {
      const double d =
          (static_cast<double>(pfPos[i]) - static_cast<double>(pfOrigin[i])) * dInvSpacing + 0.5;
      if (!(d >= 0.0) || d >= static_cast<double>(uiL1)) {
        return false;
      }
      auiIdx[i] = static_cast<uint64_t>(d);
    }
    ruiPoint = auiIdx[0] + auiIdx[1] * uiL1 + auiIdx[2] * static_cast<uint64_t>(uiL1) * uiL1;
    return true;
  }

  // Cell indices (ix, iy, iz) and the block faces the cell touches, in face order.
  int fnCellFaces(uint32_t k, uint32_t* puiIdx, int* piFaces) const {
    const uint32_t nn = n * n;
    puiIdx[0] = (k % nn) % n;
    puiIdx[1] = (k % nn) / n;
    puiIdx[2] = k / nn;
    int iCount = 0;
    if (puiIdx[1] == 0)
      piFaces[iCount++] = 0;
    if (puiIdx[1] == n - 1)
      piFaces[iCount++] = 1;
    if (puiIdx[0] == n - 1)
      piFaces[iCount++] = 2;
    if (puiIdx[0] == 0)
      piFaces[iCount++] = 3;
    if (puiIdx[2] == n - 1)
      piFaces[iCount++] = 4;
    if (puiIdx[2] == 0)
      piFaces[iCount++] = 5;
    return iCount;
  }
};

struct CfdRun {
  size_t uiStart = 0; // cells [uiStart, uiEnd) of the frame's cell list
  size_t uiEnd = 0;
  uint32_t a = 0;
  float afPos[3] = {0, 0, 0};
  float fCellSize = 0;
  double dCellSize = 0;
  const BlockRefinement* pudRef = nullptr;
  uint32_t auiCellIdx[3] = {0, 0, 0}; // (ix, iy, iz) of the cell being subdivided
  size_t uiFirstElement = 0;
};

namespace {

void fnNodePos(const CfdGenWork& rudWork, const CfdRun& rudRun, uint32_t uiRef, float* pfOut) {
  if (uiRef < rudWork.uiGrid) {
    const uint32_t n1 = rudWork.n1;
    const uint32_t g[3] = {uiRef % n1, (uiRef / n1) % n1, uiRef / (n1 * n1)};
    for (int i = 0; i < 3; ++i) {
      pfOut[i] = rudRun.afPos[i] + static_cast<float>(g[i]) * rudRun.fCellSize;
    }
    return;
  }
  const float* pfStored =
      rudWork.vfRefined.data() + 3 * static_cast<size_t>(uiRef - rudWork.uiGrid);
  pfOut[0] = pfStored[0];
  pfOut[1] = pfStored[1];
  pfOut[2] = pfStored[2];
}

uint32_t fnAddRefined(CfdGenWork& rudWork, const float* pfPos) {
  const size_t uiIndex = rudWork.vfRefined.size() / 3;
  if (uiIndex + rudWork.uiGrid >= ChunkedRecords<float, 3>::kMaxRecords) {
    throw std::length_error("too many refined nodes");
  }
  rudWork.vfRefined.insert(rudWork.vfRefined.end(), pfPos, pfPos + 3);
  return rudWork.uiGrid + static_cast<uint32_t>(uiIndex);
}

// Subdivides a hexahedron into its 8 children, creating centre, face centres and edge
// midpoints as new refined nodes in that order.
void fnRefine(CfdGenWork& rudWork, const CfdRun& rudRun, const uint32_t* puiIn,
              uint32_t auiChildren[8][8]) {
  float afCorner[8][3];
  for (int i = 0; i < 8; ++i) {
    fnNodePos(rudWork, rudRun, puiIn[i], afCorner[i]);
  }
  uint32_t auiNode[27];
  for (int i = 0; i < 8; ++i) {
    auiNode[i] = puiIn[i];
  }
  float afSum[3] = {0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 3; ++j) {
      afSum[j] += afCorner[i][j];
    }
  }
  for (float& f : afSum) {
    f *= 0.125f;
  }
  auiNode[kC] = fnAddRefined(rudWork, afSum);
  for (int f = 0; f < 6; ++f) {
    float afFace[3] = {0, 0, 0};
    for (int c = 0; c < 4; ++c) {
      for (int j = 0; j < 3; ++j) {
        afFace[j] += afCorner[kFaceCorners[f][c]][j];
      }
    }
    for (float& v : afFace) {
      v *= 0.25f;
    }
    auiNode[kF + f] = fnAddRefined(rudWork, afFace);
  }
  for (int e = 0; e < 12; ++e) {
    float afMid[3];
    for (int j = 0; j < 3; ++j) {
      afMid[j] = (afCorner[kEdges[e].iCorner0][j] + afCorner[kEdges[e].iCorner1][j]) * 0.5f;
    }
    auiNode[kE + e] = fnAddRefined(rudWork, afMid);
  }
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 8; ++i) {
      auiChildren[c][i] = auiNode[kChildren[c][i]];
    }
  }
}

// Root of a node's group of representatives, halving the path on the way.
uint32_t fnRoot(std::vector<uint32_t>& rvuiRep, uint32_t t) {
  while (rvuiRep[t] != t) {
    rvuiRep[t] = rvuiRep[rvuiRep[t]];
    t = rvuiRep[t];
  }
  return t;
}

void fnEmit(CfdGenWork& rudWork, const uint32_t* puiNodes, uint32_t uiCell) {
  unsigned int* puiRecord = rudWork.udElements.append();
  std::memcpy(puiRecord, puiNodes, 8 * sizeof(unsigned int));
  puiRecord[8] = uiCell;
}

void fnEmitChildren(CfdGenWork& rudWork, const uint32_t auiChildren[8][8], uint32_t uiCell,
                    unsigned int uiSkipMask) {
  for (int c = 0; c < 8; ++c) {
    if (!(uiSkipMask & (1u << c))) {
      fnEmit(rudWork, auiChildren[c], uiCell);
    }
  }
}

// Refines child c once more and emits its 8 children.
void fnEmitGrandChildren(CfdGenWork& rudWork, const CfdRun& rudRun,
                         const uint32_t auiChildren[8][8], int c, uint32_t uiCell) {
  uint32_t auiGrand[8][8];
  fnRefine(rudWork, rudRun, auiChildren[c], auiGrand);
  fnEmitChildren(rudWork, auiGrand, uiCell, 0);
}

int fnProbe(const CfdGenWork& rudWork, uint32_t uiSlot, int f) {
  const BlockNode& rudQ = rudWork.vudBlocks[uiSlot - 1];
  return rudQ.split[f] ? 2 : (rudQ.neighbour[f][0] != 0 ? 1 : 0);
}

// Refinement of one block's faces and edges (what lies across each of them).
void fnBlockRefinement(const CfdGenWork& rudWork, uint32_t uiBlock, BlockRefinement& rudRef) {
  const BlockNode& N = rudWork.vudBlocks[uiBlock];
  auto fnBlock = [&](uint32_t uiSlot) -> const BlockNode& { return rudWork.vudBlocks[uiSlot - 1]; };
  for (int f = 0; f < 6; ++f) {
    int v = 2;
    if (N.split[f]) {
      v = 1;
    } else if (N.neighbour[f][0] != 0) {
      v = fnBlock(N.neighbour[f][0]).split[kOpposite[f]] ? 3 : 2;
    }
    rudRef.aiFaceRef[f] = v;
  }
  for (int e = 0; e < 12; ++e) {
    const EdgeInfo& E = kEdges[e];
    const int b = E.iFaceB;
    const int a = E.iFaceA;
    const int vb = rudRef.aiFaceRef[b];
    const int va = rudRef.aiFaceRef[a];
    const uint32_t Nb = N.neighbour[b][0];
    const uint32_t Na = N.neighbour[a][0];
    int* piOut = rudRef.aiEdgeRef[e];
    int d = 0;
    if (vb >= 2 && va >= 2) {
      piOut[0] = 0, piOut[1] = 0;
      if (Nb) {
        d = (fnBlock(Nb).split[a] && vb == 2) ? 1 : 0;
      } else if (Na) {
        d = (fnBlock(Na).split[b] && va == 2) ? 1 : 0;
      }
    } else if (vb == 1 && va >= 2) {
      piOut[0] = 1, piOut[1] = 0;
      if (Na) {
        d = (fnBlock(Na).split[b] && va == 2) ? 1 : 0;
      } else {
        if (N.neighbour[b][E.iQb1]) {
          d = fnProbe(rudWork, N.neighbour[b][E.iQb1], a);
        }
        if (d == 0 && N.neighbour[b][E.iQb2]) {
          d = fnProbe(rudWork, N.neighbour[b][E.iQb2], a);
        }
      }
    } else if (vb >= 2 && va == 1) {
      piOut[0] = 0, piOut[1] = 1;
      if (Nb) {
        d = (fnBlock(Nb).split[a] && vb == 2) ? 1 : 0;
      } else {
        if (N.neighbour[a][E.iQa1]) {
          d = fnProbe(rudWork, N.neighbour[a][E.iQa1], b);
        }
        if (d == 0 && N.neighbour[a][E.iQa2]) {
          d = fnProbe(rudWork, N.neighbour[a][E.iQa2], b);
        }
      }
    } else {
      piOut[0] = 1, piOut[1] = 1;
      if (N.neighbour[b][E.iQb1]) {
        d = fnProbe(rudWork, N.neighbour[b][E.iQb1], a);
      }
      if (d == 0 && N.neighbour[b][E.iQb2]) {
        d = fnProbe(rudWork, N.neighbour[b][E.iQb2], a);
      }
      if (N.neighbour[a][E.iQa1]) {
        d = fnProbe(rudWork, N.neighbour[a][E.iQa1], b);
      }
      if (d == 0 && N.neighbour[a][E.iQa2]) {
        d = fnProbe(rudWork, N.neighbour[a][E.iQa2], b);
      }
    }
    piOut[2] = d;
    // Per half, the quarter of that half answers; without one the whole edge's value holds.
    for (int h = 0; h < 2; ++h) {
      const uint32_t uiQb = N.neighbour[b][h ? E.iQb2 : E.iQb1];
      const uint32_t uiQa = N.neighbour[a][h ? E.iQa2 : E.iQa1];
      int iHalf = d;
      if (vb == 1 && va >= 2 && !Na) {
        iHalf = uiQb ? fnProbe(rudWork, uiQb, a) : d;
      } else if (vb >= 2 && va == 1 && !Nb) {
        iHalf = uiQa ? fnProbe(rudWork, uiQa, b) : d;
      } else if (vb == 1 && va == 1) {
        iHalf = uiQa ? fnProbe(rudWork, uiQa, b) : (uiQb ? fnProbe(rudWork, uiQb, a) : d);
      }
      rudRef.aiHalfDiag[e][h] = iHalf;
    }
  }
}

// Axis of each edge (0 x, 1 y, 2 z) and whether a hexahedron corner lies high on an axis.
constexpr int kEdgeAxis[12] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2};
bool fnCornerHigh(int c, int iAxis) {
  return iAxis == 0 ? (c == 1 || c == 2 || c == 5 || c == 6)
                    : (iAxis == 1 ? (c == 2 || c == 3 || c == 6 || c == 7) : c >= 4);
}

// Block face at hexahedron corner c along an axis (0 x, 1 y, 2 z).
int fnCornerFace(int c, int iAxis) {
  static const int aiFace[3][2] = {{3, 2}, {0, 1}, {5, 4}};
  return aiFace[iAxis][fnCornerHigh(c, iAxis) ? 1 : 0];
}
// Quarter slot of face f that holds corner c (halves of the face's in-plane axes).
int fnCornerQuarter(int c, int f) {
  const bool bX = fnCornerHigh(c, 0);
  const bool bY = fnCornerHigh(c, 1);
  const bool bZ = fnCornerHigh(c, 2);
  if (f <= 1)
    return (bX ? 1 : 0) + (bZ ? 2 : 0);
  if (f <= 3)
    return (bY ? 1 : 0) + (bZ ? 2 : 0);
  return (bX ? 1 : 0) + (bY ? 2 : 0);
}

void fnCornerPos(const CfdGenWork& rudWork, uint32_t a, int c, double* pdOut) {
  const float* pfPos = rudWork.fnBlockPos(a);
  const double dSize = rudWork.fnCellSize(a) * rudWork.n;
  for (int i = 0; i < 3; ++i) {
    pdOut[i] = static_cast<double>(pfPos[i]) + (fnCornerHigh(c, i) ? dSize : 0.0);
  }
}

// Depth block m gives its cell at the point pdX of its surface: the corner depth when the
// point is one of its corners, the middle depth of the half on side piSide when it is the
// middle of one of its edges, -1 when it is neither.
int fnDepthAt(const CfdGenWork& rudWork, uint32_t m, const double* pdX, const int* piSide,
              double dTolerance) {
  const float* pfPos = rudWork.fnBlockPos(m);
  const double dHalf = rudWork.fnCellSize(m) * rudWork.n * 0.5;
  bool abHigh[3];
  int iMiddle = -1;
  for (int i = 0; i < 3; ++i) {
    const double u = (pdX[i] - static_cast<double>(pfPos[i])) / dHalf;
    if (!(u > -0.5 && u < 2.5)) {
      return -1;
    }
    const int r = static_cast<int>(std::lround(u));
    if (std::fabs(u - r) * dHalf > dTolerance) {
      return -1;
    }
    if (r == 1) {
      if (iMiddle >= 0) {
        return -1;
      }
      iMiddle = i;
    }
    abHigh[i] = r == 2;
  }
  const BlockRefinement& R = rudWork.vudRefinement[m];
  for (int c = 0; c < 8 && iMiddle < 0; ++c) {
    if (fnCornerHigh(c, 0) == abHigh[0] && fnCornerHigh(c, 1) == abHigh[1] &&
        fnCornerHigh(c, 2) == abHigh[2]) {
      return R.auiCornerDepth[c];
    }
  }
  for (int e = 0; e < 12; ++e) {
    if (kEdgeAxis[e] != iMiddle) {
      continue;
    }
    bool bOn = true;
    for (int j = 0; j < 3; ++j) {
      bOn = bOn && (j == iMiddle || fnCornerHigh(kEdges[e].iCorner0, j) == abHigh[j]);
    }
    if (bOn) {
      return R.auiMidDepth[e][piSide[iMiddle] > 0 ? 1 : 0];
    }
  }
  return -1;
}

// Raises *puiDepth of block a's cell at point pdX (the cell lies on side piSide of it) to what
// the face neighbours across the faces piFaces give their cells there; piSlots are the
// quarter slots that hold the point on split faces. True when it changed.
bool fnMatchNeighbours(const CfdGenWork& rudWork, uint32_t a, const double* pdX, const int* piSide,
                       const int* piFaces, const int* piSlots, int iFaces, uint8_t* puiDepth) {
  const BlockNode& N = rudWork.vudBlocks[a];
  const int iLevel = rudWork.fnBlockLevel(a);
  bool bChanged = false;
  for (int k = 0; k < iFaces && *puiDepth < 2; ++k) {
    const int f = piFaces[k];
    const uint32_t uiSlot = N.neighbour[f][N.split[f] ? piSlots[k] : 0];
    if (uiSlot == 0) {
      continue;
    }
    const uint32_t m = uiSlot - 1;
    const double dTolerance = 0.25 * std::min(rudWork.fnCellSize(a), rudWork.fnCellSize(m));
    const int iDepth = fnDepthAt(rudWork, m, pdX, piSide, dTolerance);
    if (iDepth < 0) {
      continue;
    }
    const int iWanted = rudWork.fnBlockLevel(m) + iDepth - iLevel;
    if (iWanted > *puiDepth) {
      *puiDepth = static_cast<uint8_t>(std::min(iWanted, 2));
      bChanged = true;
    }
  }
  return bChanged;
}

// Face and edge refinement of every block, then the depths at block corners and edge
// middles. The face and edge rules never look across a block corner, and decide per edge
// what may differ along it, so a cell at a corner or at an edge middle also takes the depth
// the face neighbours give their cell at that point: otherwise the blocks meet with hanging
// faces there. Depths only grow and are capped, so the passes end.
void fnAllRefinements(CfdGenWork& rudWork) {
  const uint32_t uiBlocks = static_cast<uint32_t>(rudWork.vudBlocks.size());
  rudWork.vudRefinement.resize(uiBlocks);
  // The depth the edge rules give: refined when the edge asks for anything, the child at
  // the point once more when the region across is two levels finer.
  auto fnEdgeDepth = [](const BlockRefinement& R, int e, int h) {
    const int* piRef = R.aiEdgeRef[e];
    const int iDiag = R.aiHalfDiag[e][h];
    return (piRef[0] != 0 || piRef[1] != 0 || iDiag != 0) ? (iDiag == 2 ? 2 : 1) : 0;
  };
  for (uint32_t a = 0; a < uiBlocks; ++a) {
    BlockRefinement& R = rudWork.vudRefinement[a];
    std::memset(&R, 0, sizeof R);
    if (!rudWork.vbUsable[a]) {
      continue; // no run, no link reaches it
    }
    fnBlockRefinement(rudWork, a, R);
    for (int c = 0; c < 8; ++c) {
      int iDepth = 0;
      for (int e = 0; e < 12; ++e) {
        if (kEdges[e].iCorner0 == c || kEdges[e].iCorner1 == c) {
          iDepth = std::max(iDepth, fnEdgeDepth(R, e, fnCornerHigh(c, kEdgeAxis[e]) ? 1 : 0));
        }
      }
      R.auiCornerDepth[c] = static_cast<uint8_t>(iDepth);
    }
    for (int e = 0; e < 12; ++e) {
      for (int h = 0; h < 2; ++h) {
        R.auiMidDepth[e][h] = static_cast<uint8_t>(fnEdgeDepth(R, e, h));
      }
    }
  }
  bool bChanged = true;
  for (int iPass = 0; bChanged && iPass < 16; ++iPass) {
    bChanged = false;
    for (uint32_t a = 0; a < uiBlocks; ++a) {
      if (!rudWork.vbUsable[a]) {
        continue;
      }
      BlockRefinement& R = rudWork.vudRefinement[a];
      double adCorner[8][3];
      for (int c = 0; c < 8; ++c) {
        fnCornerPos(rudWork, a, c, adCorner[c]);
      }
      for (int c = 0; c < 8; ++c) {
        int aiSide[3], aiFaces[3], aiSlots[3];
        for (int i = 0; i < 3; ++i) {
          aiSide[i] = fnCornerHigh(c, i) ? -1 : 1;
          aiFaces[i] = fnCornerFace(c, i);
          aiSlots[i] = fnCornerQuarter(c, aiFaces[i]);
        }
        bChanged |= fnMatchNeighbours(rudWork, a, adCorner[c], aiSide, aiFaces, aiSlots, 3,
                                      &R.auiCornerDepth[c]);
      }
      for (int e = 0; e < 12; ++e) {
        const EdgeInfo& E = kEdges[e];
        const int iAxis = kEdgeAxis[e];
        double adMid[3];
        int aiSide[3];
        for (int i = 0; i < 3; ++i) {
          adMid[i] = 0.5 * (adCorner[E.iCorner0][i] + adCorner[E.iCorner1][i]);
          aiSide[i] = fnCornerHigh(E.iCorner0, i) ? -1 : 1;
        }
        for (int h = 0; h < 2; ++h) {
          aiSide[iAxis] = h ? 1 : -1;
          const int aiFaces[2] = {E.iFaceB, E.iFaceA};
          const int aiSlots[2] = {h ? E.iQb2 : E.iQb1, h ? E.iQa2 : E.iQa1};
          bChanged |= fnMatchNeighbours(rudWork, a, adMid, aiSide, aiFaces, aiSlots, 2,
                                        &R.auiMidDepth[e][h]);
        }
      }
      // With two cells a side, the cell at a corner also holds the middles of its edges:
      // when one of them subdivides it, it is subdivided for all of them.
      if (rudWork.n == 2) {
        for (int c = 0; c < 8; ++c) {
          bool bRefined = R.auiCornerDepth[c] > 0;
          for (int e = 0; e < 12; ++e) {
            if (kEdges[e].iCorner0 == c || kEdges[e].iCorner1 == c) {
              bRefined = bRefined || R.auiMidDepth[e][fnCornerHigh(c, kEdgeAxis[e]) ? 1 : 0] > 0;
            }
          }
          if (!bRefined) {
            continue;
          }
          auto fnAtLeastOne = [&](uint8_t& ruiDepth) {
            if (ruiDepth == 0) {
              ruiDepth = 1;
              bChanged = true;
            }
          };
          fnAtLeastOne(R.auiCornerDepth[c]);
          for (int e = 0; e < 12; ++e) {
            if (kEdges[e].iCorner0 == c || kEdges[e].iCorner1 == c) {
              fnAtLeastOne(R.auiMidDepth[e][fnCornerHigh(c, kEdgeAxis[e]) ? 1 : 0]);
            }
          }
        }
      }
    }
  }
}

// Half of edge e (0 low, 1 high along it) that holds the run's current cell.
int fnHalfOf(const CfdGenWork& rudWork, const CfdRun& rudRun, int e) {
  return 2 * rudRun.auiCellIdx[kEdgeAxis[e]] >= rudWork.n ? 1 : 0;
}

// Depth at the middle of edge e when the current cell is the one of its half next to it, else 0.
int fnMidDepthOf(const CfdGenWork& rudWork, const CfdRun& rudRun, int e) {
  const int h = fnHalfOf(rudWork, rudRun, e);
  const uint32_t uiIdx = rudRun.auiCellIdx[kEdgeAxis[e]];
  const bool bNext = h ? 2 * uiIdx == rudWork.n : 2 * (uiIdx + 1) == rudWork.n;
  return bNext ? rudRun.pudRef->auiMidDepth[e][h] : 0;
}

// Subdivides once more the child of a subdivided cell at the middle of edge e when the depth
// there asks for it and the child was not subdivided already.
void fnRefineMiddleChild(CfdGenWork& rudWork, const CfdRun& rudRun,
                         const uint32_t auiChildren[8][8], int e, int iMidDepth, uint32_t uiCell,
                         unsigned int& ruiRefinedMask) {
  if (iMidDepth < 2) {
    return;
  }
  const int iAxis = kEdgeAxis[e];
  const int iWantedBit = fnHalfOf(rudWork, rudRun, e) ? 0 : 1; // the middle lies inward
  for (int c : {kEdges[e].iFirstChild, kEdges[e].iSecondChild}) {
    if (((c >> iAxis) & 1) == iWantedBit && !(ruiRefinedMask & (1u << c))) {
      fnEmitGrandChildren(rudWork, rudRun, auiChildren, c, uiCell);
      ruiRefinedMask |= 1u << c;
    }
  }
}

// Gives the run's nodes frame node numbers: refined nodes at one lattice point become one,
// used grid nodes come first in grid order, then the used refined nodes in creation order.
void fnNumberBlock(CfdGenWork& rudWork, const CfdRun& rudRun) {
  const uint32_t uiGrid = rudWork.uiGrid;
  const size_t uiRefined = rudWork.vfRefined.size() / 3;
  rudWork.vuiRefinedRep.resize(uiRefined);
  rudWork.vuiRefinedFrameNo.assign(uiRefined, kNone);
  const double dInvSpacing = 4.0 / rudRun.dCellSize;
  rudWork.vuiLatticeTouched.clear();
  for (size_t k = 0; k < uiRefined; ++k) {
    uint64_t uiPoint = 0;
    rudWork.vuiRefinedRep[k] = static_cast<uint32_t>(k);
    if (!rudWork.fnLatticePoint(rudWork.vfRefined.data() + 3 * k, rudRun.afPos, dInvSpacing,
                                uiPoint)) {
      continue;
    }
    const uint32_t uiHeld = rudWork.udLattice.fnGet(uiPoint);
    if (uiHeld == 0) {
      rudWork.udLattice.fnSet(uiPoint, static_cast<uint32_t>(k) + 1);
      rudWork.vuiLatticeTouched.push_back(uiPoint);
    } else {
      rudWork.vuiRefinedRep[k] = uiHeld - 1;
    }
  }
  for (uint64_t uiPoint : rudWork.vuiLatticeTouched) {
    rudWork.udLattice.fnClear(uiPoint);
  }
  rudWork.udLattice.fnEndUse();

  // Usage: frame numbers are handed out below; kNone - 1 marks "used, not yet numbered".
  const uint32_t kUsed = kNone - 1;
  const size_t uiEnd = rudWork.udElements.size();
  rudWork.vuiTouchedGrid.clear();
  for (size_t i = rudRun.uiFirstElement; i < uiEnd; ++i) {
    const unsigned int* puiRecord = rudWork.udElements.at(i);
    for (int c = 0; c < 8; ++c) {
      const uint32_t uiRef = puiRecord[c];
      if (uiRef < uiGrid) {
        if (rudWork.vuiGridFrameNo[uiRef] == kNone) {
          rudWork.vuiGridFrameNo[uiRef] = kUsed;
          rudWork.vuiTouchedGrid.push_back(uiRef);
        }
      } else {
        rudWork.vuiRefinedFrameNo[rudWork.vuiRefinedRep[uiRef - uiGrid]] = kUsed;
      }
    }
  }
  // Increasing grid number: sort the few touched nodes, or walk the whole grid when most
  // of it is in use.
  auto fnAppendGrid = [&](uint32_t g) {
    float* pfNode = rudWork.udNodes.append();
    fnNodePos(rudWork, rudRun, g, pfNode);
    rudWork.vuiGridFrameNo[g] = static_cast<uint32_t>(rudWork.udNodes.size() - 1);
  };
  if (rudWork.vuiTouchedGrid.size() * 8 >= uiGrid) {
    for (uint32_t g = 0; g < uiGrid; ++g) {
      if (rudWork.vuiGridFrameNo[g] == kUsed) {
        fnAppendGrid(g);
      }
    }
  } else {
    std::sort(rudWork.vuiTouchedGrid.begin(), rudWork.vuiTouchedGrid.end());
    for (uint32_t g : rudWork.vuiTouchedGrid) {
      fnAppendGrid(g);
    }
  }
  for (size_t k = 0; k < uiRefined; ++k) {
    if (rudWork.vuiRefinedFrameNo[k] == kUsed) {
      float* pfNode = rudWork.udNodes.append();
      std::memcpy(pfNode, rudWork.vfRefined.data() + 3 * k, 3 * sizeof(float));
      rudWork.vuiRefinedFrameNo[k] = static_cast<uint32_t>(rudWork.udNodes.size() - 1);
    }
  }
  for (size_t i = rudRun.uiFirstElement; i < uiEnd; ++i) {
    unsigned int* puiRecord = rudWork.udElements.at(i);
    for (int c = 0; c < 8; ++c) {
      const uint32_t uiRef = puiRecord[c];
      puiRecord[c] = uiRef < uiGrid
                         ? rudWork.vuiGridFrameNo[uiRef]
                         : rudWork.vuiRefinedFrameNo[rudWork.vuiRefinedRep[uiRef - uiGrid]];
    }
  }
  for (uint32_t g : rudWork.vuiTouchedGrid) {
    rudWork.vuiGridFrameNo[g] = kNone;
  }
  rudWork.vfRefined.clear();
}

} // namespace
} // namespace detail

using detail::CfdGenWork;
using detail::CfdRun;

void CADFeGasflowColl::fnGenBlockBlockGraph(CfdGenWork& rudWork) {
  CfdFrameData_t& rudFrame = *rudWork.pudFrame;
  const size_t uiLinks = std::min<size_t>(rudFrame.uiFaceLinks, rudFrame.viFaceLinks.size() / 5);
  for (size_t i = 0; i < uiLinks; ++i) {
    const int* piLink = rudFrame.viFaceLinks.data() + 5 * i;
    const int iRelation = piLink[2];
    if (iRelation < 0 || iRelation > 2) {
      fnDiagnostic("fnGenBlockBlockGraph::error on refine : ");
      continue;
    }
    const int a = rudWork.fnActiveIndex(piLink[0]);
    const int b = rudWork.fnActiveIndex(piLink[1]);
    const int q = piLink[3] > 1 ? piLink[3] - 1 : 0; // max(s - 1, 0) without overflow
    int fA = 0;
    int fB = 0;
    switch (piLink[4]) {
    case 1:
      fA = 2, fB = 3;
      break;
    case 2:
      fA = 1, fB = 0;
      break;
    case 3:
      fA = 4, fB = 5;
      break;
    default:
      continue; // no such direction: the link names no face
    }
    if (a < 0 || b < 0 || q > 3) {
      continue; // a block the frame does not hold, or a quarter beyond the four of a face
    }
    detail::BlockNode& A = rudWork.vudBlocks[static_cast<size_t>(a)];
    detail::BlockNode& B = rudWork.vudBlocks[static_cast<size_t>(b)];
    const uint32_t uiA = static_cast<uint32_t>(a) + 1;
    const uint32_t uiB = static_cast<uint32_t>(b) + 1;
    if (iRelation == 0) {
      A.neighbour[fA][0] = uiB, B.neighbour[fB][0] = uiA, A.split[fA] = 0, B.split[fB] = 0;
    } else if (iRelation == 1) {
      A.neighbour[fA][0] = uiB, B.neighbour[fB][q] = uiA, A.split[fA] = 0, B.split[fB] = 1;
    } else {
      A.neighbour[fA][q] = uiB, B.neighbour[fB][0] = uiA, A.split[fA] = 1, B.split[fB] = 0;
    }
  }
}

void CADFeGasflowColl::fnGenTopologyEdge(CfdGenWork& rudWork, CfdRun& rudRun,
                                         const unsigned int* puiCorners, const int* piFaces,
                                         unsigned int uiCell) {
  const int e = detail::fnEdgeOf(piFaces[0], piFaces[1]);
  if (e < 0) {
    fnDiagnostic("fnGenTopologyEdge:: Program error 1");
    return;
  }
  const int* piRef = rudRun.pudRef->aiEdgeRef[e];
  const int h = detail::fnHalfOf(rudWork, rudRun, e);
  const int iDiag = rudRun.pudRef->aiHalfDiag[e][h]; // on this cell's half of the edge
  const int iMidDepth = detail::fnMidDepthOf(rudWork, rudRun, e);
  if (piRef[0] == 0 && piRef[1] == 0 && iDiag == 0 && iMidDepth == 0) {
    detail::fnEmit(rudWork, puiCorners, uiCell);
    return;
  }
  uint32_t auiChildren[8][8];
  detail::fnRefine(rudWork, rudRun, puiCorners, auiChildren);
  unsigned int uiRefinedMask = 0;
  if (iDiag == 2) {
    for (int c : {detail::kEdges[e].iFirstChild, detail::kEdges[e].iSecondChild}) {
      detail::fnEmitGrandChildren(rudWork, rudRun, auiChildren, c, uiCell);
      uiRefinedMask |= 1u << c;
    }
  }
  detail::fnRefineMiddleChild(rudWork, rudRun, auiChildren, e, iMidDepth, uiCell, uiRefinedMask);
  detail::fnEmitChildren(rudWork, auiChildren, uiCell, uiRefinedMask);
}

void CADFeGasflowColl::fnGenTopologyPoint(CfdGenWork& rudWork, CfdRun& rudRun,
                                          const unsigned int* puiCorners, const int* piFaces,
                                          unsigned int uiCell) {
  const int aiEdges[3] = {detail::fnEdgeOf(piFaces[0], piFaces[1]),
                          detail::fnEdgeOf(piFaces[0], piFaces[2]),
                          detail::fnEdgeOf(piFaces[1], piFaces[2])};
  static const char* const apcMissing[3] = {"fnGenTopologyPoint:: Program error 1",
                                            "fnGenTopologyPoint:: Program error 2",
                                            "fnGenTopologyPoint:: Program error 3"};
  // The diagonal of an edge on the half of it that holds this cell.
  auto fnDiag = [&](int e) {
    return rudRun.pudRef->aiHalfDiag[e][detail::fnHalfOf(rudWork, rudRun, e)];
  };
  bool bAnySet = false;
  for (int i = 0; i < 3; ++i) {
    if (aiEdges[i] < 0) {
      fnDiagnostic(apcMissing[i]);
      return;
    }
    const int* piRef = rudRun.pudRef->aiEdgeRef[aiEdges[i]];
    bAnySet = bAnySet || piRef[0] != 0 || piRef[1] != 0 || fnDiag(aiEdges[i]) != 0;
  }
  int iCorner = -1;
  for (int c = 0; c < 8 && iCorner < 0; ++c) {
    bool bShared = true;
    for (int e : aiEdges) {
      bShared = bShared && (detail::kEdges[e].iCorner0 == c || detail::kEdges[e].iCorner1 == c);
    }
    iCorner = bShared ? c : -1;
  }
  // The corner depth covers what the three edges ask for and what lies across the corner.
  const int iDepth = iCorner < 0 ? 0 : rudRun.pudRef->auiCornerDepth[iCorner];
  int aiMidDepth[3];
  for (int i = 0; i < 3; ++i) {
    aiMidDepth[i] = detail::fnMidDepthOf(rudWork, rudRun, aiEdges[i]);
    bAnySet = bAnySet || aiMidDepth[i] != 0;
  }
  if (!bAnySet && iDepth == 0) {
    detail::fnEmit(rudWork, puiCorners, uiCell);
    return;
  }
  uint32_t auiChildren[8][8];
  detail::fnRefine(rudWork, rudRun, puiCorners, auiChildren);
  if (iCorner < 0) {
    fnDiagnostic("fnGenTopologyPoint:: program error 8");
  }
  unsigned int uiRefinedMask = 0;
  for (int e : aiEdges) {
    if (fnDiag(e) != 2) {
      continue;
    }
    for (int c : {detail::kEdges[e].iFirstChild, detail::kEdges[e].iSecondChild}) {
      if (!(uiRefinedMask & (1u << c))) {
        detail::fnEmitGrandChildren(rudWork, rudRun, auiChildren, c, uiCell);
        uiRefinedMask |= 1u << c;
      }
    }
  }
  static const int aiCornerChild[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  if (iDepth >= 2 && !(uiRefinedMask & (1u << aiCornerChild[iCorner]))) {
    detail::fnEmitGrandChildren(rudWork, rudRun, auiChildren, aiCornerChild[iCorner], uiCell);
    uiRefinedMask |= 1u << aiCornerChild[iCorner];
  }
  for (int i = 0; i < 3; ++i) {
    detail::fnRefineMiddleChild(rudWork, rudRun, auiChildren, aiEdges[i], aiMidDepth[i], uiCell,
                                uiRefinedMask);
  }
  detail::fnEmitChildren(rudWork, auiChildren, uiCell, uiRefinedMask);
}

void CADFeGasflowColl::fnGenBlockTopology(CfdGenWork& rudWork, CfdRun& rudRun) {
  const CfdFrameData_t& rudFrame = *rudWork.pudFrame;
  const uint32_t n1 = rudWork.n1;
  for (size_t i = rudRun.uiStart; i < rudRun.uiEnd; ++i) {
    const int iCellNumber = rudFrame.viCellBlocks[2 * i];
    if (iCellNumber < 1 || static_cast<uint64_t>(iCellNumber) > rudWork.uiCells) {
      continue; // not a cell of an n x n x n block
    }
    const uint32_t k = static_cast<uint32_t>(iCellNumber) - 1;
    uint32_t auiIdx[3];
    int aiFaces[6];
    const int iFaces = rudWork.fnCellFaces(k, auiIdx, aiFaces);
    std::memcpy(rudRun.auiCellIdx, auiIdx, sizeof auiIdx);
    const uint32_t d = auiIdx[0] + auiIdx[1] * n1 + auiIdx[2] * n1 * n1;
    const uint32_t uiLayer = n1 * n1;
    const unsigned int auiCorners[8] = {
        d,           d + 1,           d + n1 + 1,           d + n1,
        d + uiLayer, d + 1 + uiLayer, d + n1 + 1 + uiLayer, d + n1 + uiLayer};
    const unsigned int uiCell = static_cast<unsigned int>(i);
    switch (iFaces) {
    case 0:
      detail::fnEmit(rudWork, auiCorners, uiCell);
      break;
    case 1:
      if (rudRun.pudRef->aiFaceRef[aiFaces[0]] == 1) {
        uint32_t auiChildren[8][8];
        detail::fnRefine(rudWork, rudRun, auiCorners, auiChildren);
        detail::fnEmitChildren(rudWork, auiChildren, uiCell, 0);
      } else {
        detail::fnEmit(rudWork, auiCorners, uiCell);
      }
      break;
    case 2:
      fnGenTopologyEdge(rudWork, rudRun, auiCorners, aiFaces, uiCell);
      break;
    case 3:
      fnGenTopologyPoint(rudWork, rudRun, auiCorners, aiFaces, uiCell);
      break;
    default:
      fnDiagnostic("fnGenBlockTopology::error total");
      break;
    }
  }
}

void CADFeGasflowColl::fnMergeBlockInterfaces(CfdGenWork& rudWork) {
  using detail::kNone;
  const CfdFrameData_t& rudFrame = *rudWork.pudFrame;
  const size_t uiNodes = rudWork.udNodes.size();
  const size_t uiElements = rudWork.udElements.size();
  const uint32_t uiBlocks = static_cast<uint32_t>(rudWork.vudBlocks.size());
  if (uiNodes == 0 || uiElements == 0) {
    return;
  }
  // Tagging: the nodes of element faces on a block face carry that block (a later tag wins).
  std::vector<uint32_t>& rvuiTag = rudWork.vuiTag;
  rvuiTag.assign(uiNodes, 0);
  size_t uiLastCell = kNone;
  int aiFaces[6];
  int iFaces = 0;
  uint32_t uiTag = 0;
  for (size_t i = 0; i < uiElements; ++i) {
    const unsigned int* puiRecord = rudWork.udElements.at(i);
    if (puiRecord[8] != uiLastCell) {
      uiLastCell = puiRecord[8];
      uint32_t auiIdx[3];
      const uint32_t k = static_cast<uint32_t>(rudFrame.viCellBlocks[2 * uiLastCell]) - 1;
      iFaces = rudWork.fnCellFaces(k, auiIdx, aiFaces);
      uiTag =
          static_cast<uint32_t>(rudWork.fnActiveIndex(rudFrame.viCellBlocks[2 * uiLastCell + 1])) +
          1;
    }
    for (int j = 0; j < iFaces; ++j) {
      for (int c : detail::kFaceCorners[aiFaces[j]]) {
        rvuiTag[puiRecord[c]] = uiTag;
      }
    }
  }
  // Compact numbers in frame node order, grouped by block. At most every node is tagged:
  // reserving that takes address space, and pages only as they are written, where growing
  // would copy and touch fresh pages at every step (assembly reuses the buffer).
  std::vector<uint32_t>& vuiNodeOf = rudWork.vuiNodeOf;
  vuiNodeOf.clear();
  vuiNodeOf.reserve(uiNodes);
  std::vector<uint32_t> vuiStart(static_cast<size_t>(uiBlocks) + 1, 0);
  for (size_t v = 0; v < uiNodes; ++v) {
    if (rvuiTag[v] != 0) {
      vuiNodeOf.push_back(static_cast<uint32_t>(v));
      ++vuiStart[rvuiTag[v]];
    }
  }
  for (uint32_t a = 0; a < uiBlocks; ++a) {
    vuiStart[a + 1] += vuiStart[a];
  }
  const size_t uiTagged = vuiNodeOf.size();
  std::vector<uint32_t> vuiGrouped(uiTagged);
  {
    std::vector<uint32_t> vuiFill(vuiStart.begin(), vuiStart.end() - 1);
    for (uint32_t t = 0; t < uiTagged; ++t) {
      const uint32_t a = rvuiTag[vuiNodeOf[t]] - 1;
      vuiGrouped[vuiFill[a]++] = t;
    }
  }
  std::vector<uint32_t>& rvuiRep = rudWork.vuiRep;
  rvuiRep.assign(uiTagged, kNone);
  std::vector<uint8_t> vbMarked(uiBlocks, 0);
  std::vector<uint32_t> vuiNeighbours;
  // Each block has 24 neighbour slots; twice that many scans of every tagged node is more
  // than any frame whose links describe real faces needs.
  const uint64_t uiBudget = 48 * static_cast<uint64_t>(uiTagged) + (uint64_t(1) << 20);
  uint64_t uiScanned = 0;
  for (uint32_t K = 0; K < uiBlocks; ++K) {
    vbMarked[K] = 1;
    const uint32_t uiBegin = vuiStart[K];
    const uint32_t uiEnd = vuiStart[K + 1];
    using detail::fnRoot;
    if (uiBegin == uiEnd) {
      continue;
    }
    vuiNeighbours.clear();
    for (int f = 0; f < 6; ++f) {
      for (int s = 0; s < 4; ++s) {
        const uint32_t m = rudWork.vudBlocks[K].neighbour[f][s];
        if (m != 0 && !vbMarked[m - 1]) {
          vuiNeighbours.push_back(m - 1);
        }
      }
    }
    if (vuiNeighbours.empty()) {
      for (uint32_t j = uiBegin; j < uiEnd; ++j) {
        const uint32_t t = vuiGrouped[j];
        if (rvuiRep[t] == kNone) {
          rvuiRep[t] = t;
        }
      }
      continue;
    }
    const float* pfOrigin = rudWork.fnBlockPos(K);
    const double dInvSpacing = 4.0 / rudWork.fnCellSize(K);
    rudWork.vuiLatticeTouched.clear();
    for (uint32_t j = uiBegin; j < uiEnd; ++j) {
      const uint32_t t = vuiGrouped[j];
      if (rvuiRep[t] == kNone) {
        rvuiRep[t] = t;
      }
      uint64_t uiPoint = 0;
      if (rudWork.fnLatticePoint(rudWork.udNodes.at(vuiNodeOf[t]), pfOrigin, dInvSpacing,
                                 uiPoint)) {
        rudWork.udLattice.fnSet(uiPoint, rvuiRep[t] + 1);
        rudWork.vuiLatticeTouched.push_back(uiPoint);
      }
    }
    for (uint32_t M : vuiNeighbours) {
      // Links come from the file: one block named the neighbour of every other one would
      // make this scan quadratic. Valid frames stay far below the budget.
      uiScanned += vuiStart[M + 1] - vuiStart[M];
      if (uiScanned > uiBudget) {
        throw detail::CfdInputError(
            "fnGenTopology: the frame's face links name too many neighbours");
      }
      for (uint32_t j = vuiStart[M]; j < vuiStart[M + 1]; ++j) {
        const uint32_t u = vuiGrouped[j];
        uint64_t uiPoint = 0;
        if (!rudWork.fnLatticePoint(rudWork.udNodes.at(vuiNodeOf[u]), pfOrigin, dInvSpacing,
                                    uiPoint)) {
          continue;
        }
        const uint32_t uiHeld = rudWork.udLattice.fnGet(uiPoint);
        if (uiHeld == 0) {
          continue;
        }
        const uint32_t r = uiHeld - 1;
        // A neighbour subdivided finer than this block's lattice has nodes between its
        // points: only a node at the same position is the same node.
        const float* pfU = rudWork.udNodes.at(vuiNodeOf[u]);
        const float* pfR = rudWork.udNodes.at(vuiNodeOf[r]);
        bool bSame = true;
        for (int i = 0; i < 3; ++i) {
          bSame = bSame && std::fabs((static_cast<double>(pfU[i]) - pfR[i]) * dInvSpacing) < 0.25;
        }
        if (!bSame) {
          continue;
        }
        if (rvuiRep[u] != kNone) {
          // Join the two groups at their roots: overwriting r's entry alone would cut off
          // the nodes already joined to r and leave them as duplicates.
          const uint32_t x = fnRoot(rvuiRep, r);
          const uint32_t y = fnRoot(rvuiRep, u);
          if (x != y) {
            rvuiRep[x] = y;
          }
        } else {
          rvuiRep[u] = r;
        }
      }
    }
    for (uint64_t uiPoint : rudWork.vuiLatticeTouched) {
      rudWork.udLattice.fnClear(uiPoint);
    }
    rudWork.udLattice.fnEndUse();
  }
  // The node map: an untagged node stands for itself, a tagged one for the root of its
  // group, so that nodes joined over several blocks around one edge or corner become one.
  uint32_t t = 0;
  for (size_t v = 0; v < uiNodes; ++v) {
    if (rvuiTag[v] == 0) {
      rvuiTag[v] = static_cast<uint32_t>(v);
    } else {
      rvuiTag[v] = vuiNodeOf[detail::fnRoot(rvuiRep, t++)];
    }
  }
  rudWork.bMerged = true;
}

void CADFeGasflowColl::fnAssembleMesh(CfdGenWork& rudWork) {
  using detail::kNone;
  CfdFrameData_t& rudFrame = *rudWork.pudFrame;
  const size_t uiNodes = rudWork.udNodes.size();
  const size_t uiElements = rudWork.udElements.size();
  // Node map: itself, or for a tagged node the node of its representative (made by merging).
  std::vector<uint32_t>& rvuiMap = rudWork.vuiTag;
  if (!rudWork.bMerged) {
    rvuiMap.resize(uiNodes);
    for (size_t v = 0; v < uiNodes; ++v) {
      rvuiMap[v] = static_cast<uint32_t>(v);
    }
  }
  std::vector<uint32_t>().swap(rudWork.vuiRep);
  // Output numbers of the used nodes, in frame node order, in the pages of the compact
  // list (no longer needed) rather than fresh ones.
  std::vector<uint32_t> vuiOut = std::move(rudWork.vuiNodeOf);
  vuiOut.assign(uiNodes, kNone);
  for (size_t i = 0; i < uiElements; ++i) {
    const unsigned int* puiRecord = rudWork.udElements.at(i);
    for (int c = 0; c < 8; ++c) {
      vuiOut[rvuiMap[puiRecord[c]]] = 0;
    }
  }
  uint32_t uiUsed = 0;
  for (size_t v = 0; v < uiNodes; ++v) {
    if (vuiOut[v] == 0) {
      vuiOut[v] = uiUsed++;
    }
  }
  rudFrame.vfNodeCoordinates.assign(3 * static_cast<size_t>(uiUsed), 0.0f);
  for (size_t v = 0; v < uiNodes; ++v) {
    if (vuiOut[v] != kNone) {
      std::memcpy(rudFrame.vfNodeCoordinates.data() + 3 * static_cast<size_t>(vuiOut[v]),
                  rudWork.udNodes.at(v), 3 * sizeof(float));
    }
  }
  rudWork.udNodes.clear();
  for (size_t i = 0; i < uiElements; ++i) {
    unsigned int* puiRecord = rudWork.udElements.at(i);
    for (int c = 0; c < 8; ++c) {
      puiRecord[c] = vuiOut[rvuiMap[puiRecord[c]]];
    }
  }
  rudFrame.udElements = std::move(rudWork.udElements);
  rudFrame.uiGenNodes = uiUsed;
  rudFrame.uiGenElements = static_cast<unsigned int>(uiElements);
}

namespace {

// Why a frame cannot be generated, or an empty text when it can.
std::string fnPrepare(CfdGenWork& rudWork, uint32_t uiCLevel, size_t uiCells) {
  CfdFrameData_t& rudFrame = *rudWork.pudFrame;
  char acText[256];
  if (uiCLevel > detail::kMaxCLevel || (uint64_t(1) << (3 * uiCLevel)) > uiCells) {
    std::snprintf(acText, sizeof acText,
                  "fnGenTopology: CLEVEL %u asks for blocks of more cells than the frame's %zu",
                  uiCLevel, uiCells);
    return acText;
  }
  if (rudFrame.vfRootCell.size() != 24) {
    return "fnGenTopology: the frame has no root cell";
  }
  const float* p = rudFrame.vfRootCell.data();
  const double dx = static_cast<double>(p[3]) - p[0];
  const double dy = static_cast<double>(p[4]) - p[1];
  const double dz = static_cast<double>(p[5]) - p[2];
  const double dRootSize = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(dRootSize > 0.0) || !std::isfinite(dRootSize)) {
    return "fnGenTopology: the frame's root cell has no size";
  }
  const uint32_t n = static_cast<uint32_t>(std::pow(2.0, uiCLevel) + 0.5);
  rudWork.uiCLevel = uiCLevel;
  rudWork.n = n;
  rudWork.n1 = n + 1;
  rudWork.uiCells = static_cast<uint64_t>(n) * n * n;
  rudWork.uiGrid = rudWork.n1 * rudWork.n1 * rudWork.n1;
  rudWork.uiL1 = 4 * n + 1;

  // Blocks whose level or position the mesh cannot use are left out of the map, so their
  // cells and links are skipped.
  const size_t uiBlocks =
      std::min({static_cast<size_t>(rudFrame.uiActiveBlocks), rudFrame.viBlockData.size() / 2,
                rudFrame.vfBlockPos.size() / 3});
  int iHighest = 0;
  int iMaxNumber = 0;
  std::vector<uint8_t>& vbUsable = rudWork.vbUsable;
  vbUsable.assign(uiBlocks, 0);
  for (size_t a = 0; a < uiBlocks; ++a) {
    const int iNumber = rudFrame.viBlockData[2 * a];
    const int iLevel = rudFrame.viBlockData[2 * a + 1];
    const float* pfPos = rudFrame.vfBlockPos.data() + 3 * a;
    if (iNumber < 1 || iLevel < 0 || iLevel > detail::kMaxLevel || !std::isfinite(pfPos[0]) ||
        !std::isfinite(pfPos[1]) || !std::isfinite(pfPos[2])) {
      continue;
    }
    vbUsable[a] = 1;
    iHighest = std::max(iHighest, iLevel);
    iMaxNumber = std::max(iMaxNumber, iNumber);
  }
  // A table per block number while the numbers are dense, a sorted list otherwise, so a
  // huge block number never sizes an allocation.
  if (static_cast<size_t>(iMaxNumber) <= 4 * uiBlocks + 1024) {
    rudWork.vuiDenseMap.assign(static_cast<size_t>(iMaxNumber), 0);
    for (size_t a = 0; a < uiBlocks; ++a) {
      if (vbUsable[a]) {
        rudWork.vuiDenseMap[static_cast<size_t>(rudFrame.viBlockData[2 * a]) - 1] =
            static_cast<uint32_t>(a) + 1;
      }
    }
  } else {
    for (size_t a = 0; a < uiBlocks; ++a) {
      if (vbUsable[a]) {
        rudWork.vSparseMap.emplace_back(rudFrame.viBlockData[2 * a], static_cast<uint32_t>(a));
      }
    }
    std::sort(rudWork.vSparseMap.begin(), rudWork.vSparseMap.end());
    // The last block listed under a number is the one the number names.
    size_t uiKept = 0;
    for (size_t i = 0; i < rudWork.vSparseMap.size(); ++i) {
      if (i + 1 < rudWork.vSparseMap.size() &&
          rudWork.vSparseMap[i + 1].first == rudWork.vSparseMap[i].first) {
        continue;
      }
      rudWork.vSparseMap[uiKept++] = rudWork.vSparseMap[i];
    }
    rudWork.vSparseMap.resize(uiKept);
  }
  rudWork.vdLevelSizes.resize(static_cast<size_t>(iHighest) + uiCLevel + 1);
  rudWork.vdLevelSizes[0] = dRootSize;
  for (size_t i = 1; i < rudWork.vdLevelSizes.size(); ++i) {
    rudWork.vdLevelSizes[i] = rudWork.vdLevelSizes[i - 1] * 0.5;
  }
  detail::BlockNode udEmpty;
  std::memset(&udEmpty, 0, sizeof udEmpty);
  rudWork.vudBlocks.assign(uiBlocks, udEmpty);

  const uint64_t uiL1 = rudWork.uiL1;
  rudWork.udLattice.fnInit(uiL1 * uiL1 * uiL1, std::max<size_t>(size_t(1) << 16, 8 * uiCells));
  rudWork.vuiGridFrameNo.assign(rudWork.uiGrid, detail::kNone);
  return std::string();
}

} // namespace

void CADFeGasflowColl::fnGenTopology(int iFrame) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  if (!pudFrame) {
    return;
  }
  pudFrame->udElements.clear();
  std::vector<float>().swap(pudFrame->vfNodeCoordinates);
  pudFrame->uiGenNodes = 0;
  pudFrame->uiGenElements = 0;
  pudFrame->bGenFailed = false;
  const size_t uiCells =
      std::min(static_cast<size_t>(pudFrame->uiCells), pudFrame->viCellBlocks.size() / 2);
  if (uiCells == 0) {
    return;
  }
  std::string strFailure;
  try {
    CfdGenWork udWork;
    udWork.pudFrame = pudFrame;
    strFailure = fnPrepare(udWork, CLEVEL, uiCells);
    if (strFailure.empty()) {
      fnGenBlockBlockGraph(udWork);
      detail::fnAllRefinements(udWork);
      auto fnRun = [&](size_t uiStart, size_t uiEnd, int iBlockNumber) {
        const int a = udWork.fnActiveIndex(iBlockNumber);
        if (uiStart == uiEnd || a < 0) {
          return; // cells of a block the frame does not hold are skipped
        }
        CfdRun udRun;
        udRun.uiStart = uiStart;
        udRun.uiEnd = uiEnd;
        udRun.a = static_cast<uint32_t>(a);
        std::memcpy(udRun.afPos, udWork.fnBlockPos(udRun.a), sizeof udRun.afPos);
        udRun.dCellSize = udWork.fnCellSize(udRun.a);
        udRun.fCellSize = static_cast<float>(udRun.dCellSize);
        udRun.pudRef = &udWork.vudRefinement[udRun.a];
        udRun.uiFirstElement = udWork.udElements.size();
        fnGenBlockTopology(udWork, udRun);
        detail::fnNumberBlock(udWork, udRun);
      };
      int iCurrent = 1;
      size_t uiStart = 0;
      for (size_t i = 0; i < uiCells; ++i) {
        const int iBlock = pudFrame->viCellBlocks[2 * i + 1];
        if (iBlock != iCurrent) {
          fnRun(uiStart, i, iCurrent);
          uiStart = i;
          iCurrent = iBlock;
        }
      }
      fnRun(uiStart, uiCells, iCurrent);
      fnMergeBlockInterfaces(udWork);
      fnAssembleMesh(udWork);
    }
  } catch (const std::bad_alloc&) {
    strFailure = "fnGenTopology: not enough memory for the frame's mesh";
  } catch (const detail::CfdInputError& e) {
    strFailure = e.what();
  } catch (const std::exception&) {
    strFailure = "fnGenTopology: the frame's mesh has too many nodes or elements";
  }
  if (!strFailure.empty()) {
    pudFrame->udElements.clear();
    std::vector<float>().swap(pudFrame->vfNodeCoordinates);
    pudFrame->uiGenNodes = 0;
    pudFrame->uiGenElements = 0;
    pudFrame->bGenFailed = true;
    char acText[320];
    std::snprintf(acText, sizeof acText, "%s (frame %d)", strFailure.c_str(), iFrame);
    fnDiagnostic(acText);
  }
}

} // namespace postdata
