// Work state of one mesh generation, shared by its steps: the tables of the hexahedron,
// the refinement lattice, the block graph and the lists being built.
#pragma once

#include "result_model/cfd/gasflow_coll.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace postdata {
namespace detail {

inline constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Levels beyond this leave nothing of a cell's size in single precision.
inline constexpr int kMaxLevel = 64;
// n^3 beyond 2^60 cannot be counted; real frames stay far below.
inline constexpr unsigned int kMaxCLevel = 20;

// Corners of each face, in the order of the face slots of the block graph.
inline constexpr int kFaceCorners[6][4] = {{0, 1, 5, 4}, {7, 6, 2, 3}, {1, 2, 6, 5},
                                           {4, 7, 3, 0}, {4, 5, 6, 7}, {3, 2, 1, 0}};
inline constexpr int kOpposite[6] = {1, 0, 3, 2, 5, 4};

struct EdgeInfo {
  int corner0, corner1, faceB, faceA, firstChild, secondChild;
  // The two quarter slots of face b and of face a that touch the edge. A face's quarters
  // are numbered by halves, first in-plane axis + 2 x second: (x, z) on the y faces,
  // (y, z) on the x faces, (x, y) on the z faces.
  int qb1, qb2, qa1, qa2;
};

inline constexpr EdgeInfo kEdges[12] = {
    {0, 1, 0, 5, 0, 1, 0, 1, 0, 1}, {1, 2, 2, 5, 1, 3, 0, 1, 1, 3}, {2, 3, 1, 5, 2, 3, 0, 1, 2, 3},
    {3, 0, 3, 5, 0, 2, 0, 1, 0, 2}, {4, 5, 0, 4, 4, 5, 2, 3, 0, 1}, {5, 6, 2, 4, 5, 7, 2, 3, 1, 3},
    {6, 7, 1, 4, 6, 7, 2, 3, 2, 3}, {7, 4, 3, 4, 4, 6, 2, 3, 0, 2}, {0, 4, 3, 0, 0, 4, 0, 2, 0, 2},
    {1, 5, 0, 2, 1, 5, 1, 3, 0, 2}, {2, 6, 2, 1, 3, 7, 1, 3, 1, 3}, {3, 7, 1, 3, 2, 6, 0, 2, 1, 3}};

// Children of a subdivided hexahedron. 0-7 corners, 8 centre, 9-14 face centres, 15-26 edge
// midpoints.
inline constexpr int kC = 8;
inline constexpr int kF = 9;
inline constexpr int kE = 15;
inline constexpr int kChildren[8][8] = {{0, kE + 0, kF + 5, kE + 3, kE + 8, kF + 0, kC, kF + 3},
                                        {kE + 0, 1, kE + 1, kF + 5, kF + 0, kE + 9, kF + 2, kC},
                                        {kE + 3, kF + 5, kE + 2, 3, kF + 3, kC, kF + 1, kE + 11},
                                        {kF + 5, kE + 1, 2, kE + 2, kC, kF + 2, kE + 10, kF + 1},
                                        {kE + 8, kF + 0, kC, kF + 3, 4, kE + 4, kF + 4, kE + 7},
                                        {kF + 0, kE + 9, kF + 2, kC, kE + 4, 5, kE + 5, kF + 4},
                                        {kF + 3, kC, kF + 1, kE + 11, kE + 7, kF + 4, kE + 6, 7},
                                        {kC, kF + 2, kE + 10, kF + 1, kF + 4, kE + 5, 6, kE + 6}};

// Axis of each edge (0 x, 1 y, 2 z).
inline constexpr int kEdgeAxis[12] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2};

// Lattice of points a quarter cell apart over one block. Dense while it stays a small
// multiple of the frame's data, hashed beyond, so a large CLEVEL never allocates
// (4n + 1)^3 entries the input does not back.
class Lattice {
public:
  void init(size_t points, size_t denseLimit) {
    dense = points <= denseLimit;
    if (dense) {
      table.assign(points, 0);
    }
  }
  uint32_t get(uint64_t point) const {
    if (dense) {
      return table[point];
    }
    auto it = sparse.find(point);
    return it == sparse.end() ? 0 : it->second;
  }
  void set(uint64_t point, uint32_t value) {
    if (dense) {
      table[point] = value;
    } else {
      sparse[point] = value;
    }
  }
  void clear(uint64_t point) {
    if (dense) {
      table[point] = 0;
    }
  }
  // Empties the hashed form at once; the dense form is emptied point by point.
  void endUse() {
    if (!dense) {
      sparse.clear();
    }
  }

private:
  bool dense = true;
  std::vector<uint32_t> table;
  std::unordered_map<uint64_t, uint32_t> sparse;
};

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
  int faceRef[6];
  int edgeRef[12][3];
  // The diagonal of each edge per half (low, high along the edge): the region across an
  // edge may be two levels finer along one half only.
  int halfDiag[12][2];
  uint8_t cornerDepth[8];
  uint8_t midDepth[12][2]; // of the cell of each half next to the edge's middle
};

struct CfdGenWork {
  CfdFrameData_t* frame = nullptr;
  uint32_t n = 0;
  uint32_t n1 = 0;            // n + 1
  uint64_t cellsPerBlock = 0; // n^3
  uint32_t gridNodes = 0;     // (n + 1)^3
  uint32_t latticeSide = 0;   // 4n + 1
  Lattice lattice;
  std::vector<double> levelSizes;
  // Block number - 1 -> active index + 1 (0: no active block), or a sorted list when the
  // block numbers are too sparse for a table.
  std::vector<uint32_t> denseMap;
  std::vector<std::pair<int, uint32_t>> sparseMap;
  std::vector<BlockNode> blocks;
  std::vector<BlockRefinement> refinements; // per active block
  std::vector<uint8_t> usable;              // per active block: level and position fit the mesh
  ChunkedRecords<unsigned int, 9> elements;
  ChunkedRecords<float, 3> nodes;

  // Scratch of one run.
  std::vector<float> refined;
  std::vector<uint32_t> gridFrameNo;
  std::vector<uint32_t> touchedGrid;
  std::vector<uint32_t> refinedRep;
  std::vector<uint32_t> refinedFrameNo;
  std::vector<uint64_t> latticeTouched;

  // Interface merging: tag per frame node (later the node map), frame node per compact
  // number (tagged nodes in frame node order) and representative per compact number.
  std::vector<uint32_t> tag;
  std::vector<uint32_t> nodeOf;
  std::vector<uint32_t> rep;
  bool merged = false;
  // Corners and edge middles looked up across blocks, merged nodes joined at their roots.
  bool conforming = false;

  // Active index of a block number, -1 when the frame has no such usable block.
  int activeIndex(int blockNumber) const {
    if (blockNumber < 1) {
      return -1;
    }
    if (!denseMap.empty() || sparseMap.empty()) {
      const size_t index = static_cast<size_t>(blockNumber) - 1;
      return index < denseMap.size() ? static_cast<int>(denseMap[index]) - 1 : -1;
    }
    auto it = std::lower_bound(sparseMap.begin(), sparseMap.end(),
                               std::make_pair(blockNumber, uint32_t(0)));
    return it != sparseMap.end() && it->first == blockNumber ? static_cast<int>(it->second) : -1;
  }

  const float* blockPos(uint32_t a) const { return frame->vfBlockPos.data() + 3 * a; }
  int blockLevel(uint32_t a) const { return frame->viBlockData[2 * a + 1]; }
  double cellSize(uint32_t a) const {
    return levelSizes[static_cast<size_t>(blockLevel(a)) + cLevel];
  }
  uint32_t cLevel = 0;

  // Lattice number of a position relative to a block, false when it lies off the lattice.
  // Rounds to the nearest point: a position more than half a spacing outside the block is
  // off the lattice, so a neighbour's nodes a spacing away never fold onto the block's face.
  // invSpacing is 1 / spacing: nodes sit within rounding of a lattice point, so the
  // product rounds to the same point as the quotient.
  bool latticePoint(const float* pos, const float* origin, double invSpacing,
                    uint64_t& point) const {
    uint64_t idx[3];
    for (int i = 0; i < 3; ++i) {
      const double d =
          (static_cast<double>(pos[i]) - static_cast<double>(origin[i])) * invSpacing + 0.5;
      if (!(d >= 0.0) || d >= static_cast<double>(latticeSide)) {
        return false;
      }
      idx[i] = static_cast<uint64_t>(d);
    }
    point =
        idx[0] + idx[1] * latticeSide + idx[2] * static_cast<uint64_t>(latticeSide) * latticeSide;
    return true;
  }

  // Cell indices (ix, iy, iz) and the block faces the cell touches, in face order.
  int cellFaces(uint32_t k, uint32_t* idx, int* faces) const {
    const uint32_t nn = n * n;
    idx[0] = (k % nn) % n;
    idx[1] = (k % nn) / n;
    idx[2] = k / nn;
    int count = 0;
    if (idx[1] == 0)
      faces[count++] = 0;
    if (idx[1] == n - 1)
      faces[count++] = 1;
    if (idx[0] == n - 1)
      faces[count++] = 2;
    if (idx[0] == 0)
      faces[count++] = 3;
    if (idx[2] == n - 1)
      faces[count++] = 4;
    if (idx[2] == 0)
      faces[count++] = 5;
    return count;
  }
};

struct CfdRun {
  size_t begin = 0; // cells [begin, end) of the frame's cell list
  size_t end = 0;
  uint32_t a = 0;
  float pos[3] = {0, 0, 0};
  float cellSizeFloat = 0;
  double cellSize = 0;
  const BlockRefinement* refinement = nullptr;
  uint32_t cellIdx[3] = {0, 0, 0}; // (ix, iy, iz) of the cell being subdivided
  size_t firstElement = 0;
};

// Face and edge refinement of every block of the frame (block_refinement.cpp).
void allRefinements(CfdGenWork& work);
// Frame node numbers for the nodes of one run of cells (block_topology.cpp).
void numberBlock(CfdGenWork& work, const CfdRun& run);

} // namespace detail
} // namespace postdata
