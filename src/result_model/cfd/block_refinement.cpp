// What the faces, edges and corners of every block meet: the block graph built from the
// face links, and from it how often the cells along each block side are subdivided.

#include "result_model/cfd/topology_work.h"

#include <cmath>
#include <cstring>

namespace postdata {
namespace detail {
namespace {

int probe(const CfdGenWork& work, uint32_t slot, int f) {
  const BlockNode& q = work.blocks[slot - 1];
  return q.split[f] ? 2 : (q.neighbour[f][0] != 0 ? 1 : 0);
}

// Per edge, the quarter slots (qb1, qb2 on face b, qa1, qa2 on face a) whose blocks the
// solver asks for the diagonal.
constexpr int kSolverQuarters[12][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3},
                                        {2, 3, 0, 1}, {2, 3, 0, 1}, {2, 3, 0, 1}, {2, 3, 0, 1},
                                        {0, 2, 0, 2}, {1, 3, 0, 2}, {0, 2, 1, 3}, {1, 3, 1, 3}};

// Refinement of one block's faces and edges (what lies across each of them).
void blockRefinement(const CfdGenWork& work, uint32_t block, BlockRefinement& ref) {
  const BlockNode& N = work.blocks[block];
  auto blockAt = [&](uint32_t slot) -> const BlockNode& { return work.blocks[slot - 1]; };
  for (int f = 0; f < 6; ++f) {
    int v = 2;
    if (N.split[f]) {
      v = 1;
    } else if (N.neighbour[f][0] != 0) {
      v = blockAt(N.neighbour[f][0]).split[kOpposite[f]] ? 3 : 2;
    }
    ref.faceRef[f] = v;
  }
  for (int e = 0; e < 12; ++e) {
    const EdgeInfo& E = kEdges[e];
    const int b = E.faceB;
    const int a = E.faceA;
    const int vb = ref.faceRef[b];
    const int va = ref.faceRef[a];
    const uint32_t Nb = N.neighbour[b][0];
    const uint32_t Na = N.neighbour[a][0];
    // The quarters of the split faces whose blocks decide the diagonal: the solver's table,
    // or in the conforming mesh the quarters that touch the edge.
    const int touching[4] = {E.qb1, E.qb2, E.qa1, E.qa2};
    const int* quarters = work.conforming ? touching : kSolverQuarters[e];
    const int qb1 = quarters[0], qb2 = quarters[1], qa1 = quarters[2], qa2 = quarters[3];
    int* out = ref.edgeRef[e];
    int d = 0;
    if (vb >= 2 && va >= 2) {
      out[0] = 0, out[1] = 0;
      if (Nb) {
        d = (blockAt(Nb).split[a] && vb == 2) ? 1 : 0;
      } else if (Na) {
        d = (blockAt(Na).split[b] && va == 2) ? 1 : 0;
      }
    } else if (vb == 1 && va >= 2) {
      out[0] = 1, out[1] = 0;
      if (Na) {
        d = (blockAt(Na).split[b] && va == 2) ? 1 : 0;
      } else {
        if (N.neighbour[b][qb1]) {
          d = probe(work, N.neighbour[b][qb1], a);
        }
        if (d == 0 && N.neighbour[b][qb2]) {
          d = probe(work, N.neighbour[b][qb2], a);
        }
      }
    } else if (vb >= 2 && va == 1) {
      out[0] = 0, out[1] = 1;
      if (Nb) {
        d = (blockAt(Nb).split[a] && vb == 2) ? 1 : 0;
      } else {
        if (N.neighbour[a][qa1]) {
          d = probe(work, N.neighbour[a][qa1], b);
        }
        if (d == 0 && N.neighbour[a][qa2]) {
          d = probe(work, N.neighbour[a][qa2], b);
        }
      }
    } else {
      out[0] = 1, out[1] = 1;
      if (N.neighbour[b][qb1]) {
        d = probe(work, N.neighbour[b][qb1], a);
      }
      if (d == 0 && N.neighbour[b][qb2]) {
        d = probe(work, N.neighbour[b][qb2], a);
      }
      if (N.neighbour[a][qa1]) {
        d = probe(work, N.neighbour[a][qa1], b);
      }
      if (d == 0 && N.neighbour[a][qa2]) {
        d = probe(work, N.neighbour[a][qa2], b);
      }
    }
    out[2] = d;
    // Per half, the quarter of that half answers; without one the whole edge's value holds.
    for (int h = 0; h < 2; ++h) {
      const uint32_t quarterB = N.neighbour[b][h ? E.qb2 : E.qb1];
      const uint32_t quarterA = N.neighbour[a][h ? E.qa2 : E.qa1];
      int half = d;
      if (vb == 1 && va >= 2 && !Na) {
        half = quarterB ? probe(work, quarterB, a) : d;
      } else if (vb >= 2 && va == 1 && !Nb) {
        half = quarterA ? probe(work, quarterA, b) : d;
      } else if (vb == 1 && va == 1) {
        half = quarterA ? probe(work, quarterA, b) : (quarterB ? probe(work, quarterB, a) : d);
      }
      ref.halfDiag[e][h] = half;
    }
  }
}

// Whether hexahedron corner c lies high on an axis (0 x, 1 y, 2 z).
bool cornerHigh(int c, int axis) {
  return axis == 0 ? (c == 1 || c == 2 || c == 5 || c == 6)
                   : (axis == 1 ? (c == 2 || c == 3 || c == 6 || c == 7) : c >= 4);
}

// Block face at hexahedron corner c along an axis (0 x, 1 y, 2 z).
int cornerFace(int c, int axis) {
  static const int faceOf[3][2] = {{3, 2}, {0, 1}, {5, 4}};
  return faceOf[axis][cornerHigh(c, axis) ? 1 : 0];
}
// Quarter slot of face f that holds corner c (halves of the face's in-plane axes).
int cornerQuarter(int c, int f) {
  const bool x = cornerHigh(c, 0);
  const bool y = cornerHigh(c, 1);
  const bool z = cornerHigh(c, 2);
  if (f <= 1)
    return (x ? 1 : 0) + (z ? 2 : 0);
  if (f <= 3)
    return (y ? 1 : 0) + (z ? 2 : 0);
  return (x ? 1 : 0) + (y ? 2 : 0);
}

void cornerPosition(const CfdGenWork& work, uint32_t a, int c, double* out) {
  const float* pos = work.blockPos(a);
  const double size = work.cellSize(a) * work.n;
  for (int i = 0; i < 3; ++i) {
    out[i] = static_cast<double>(pos[i]) + (cornerHigh(c, i) ? size : 0.0);
  }
}

// Depth block m gives its cell at a point of its surface: the corner depth when the point is
// one of its corners, the middle depth of the half on the given side when it is the middle
// of one of its edges, -1 when it is neither.
int depthAt(const CfdGenWork& work, uint32_t m, const double* point, const int* side,
            double tolerance) {
  const float* pos = work.blockPos(m);
  const double half = work.cellSize(m) * work.n * 0.5;
  bool high[3];
  int middle = -1;
  for (int i = 0; i < 3; ++i) {
    const double u = (point[i] - static_cast<double>(pos[i])) / half;
    if (!(u > -0.5 && u < 2.5)) {
      return -1;
    }
    const int r = static_cast<int>(std::lround(u));
    if (std::fabs(u - r) * half > tolerance) {
      return -1;
    }
    if (r == 1) {
      if (middle >= 0) {
        return -1;
      }
      middle = i;
    }
    high[i] = r == 2;
  }
  const BlockRefinement& R = work.refinements[m];
  for (int c = 0; c < 8 && middle < 0; ++c) {
    if (cornerHigh(c, 0) == high[0] && cornerHigh(c, 1) == high[1] && cornerHigh(c, 2) == high[2]) {
      return R.cornerDepth[c];
    }
  }
  for (int e = 0; e < 12; ++e) {
    if (kEdgeAxis[e] != middle) {
      continue;
    }
    bool onEdge = true;
    for (int j = 0; j < 3; ++j) {
      onEdge = onEdge && (j == middle || cornerHigh(kEdges[e].corner0, j) == high[j]);
    }
    if (onEdge) {
      return R.midDepth[e][side[middle] > 0 ? 1 : 0];
    }
  }
  return -1;
}

// Raises *cellDepth of block a's cell at a point (the cell lies on the given side of it) to
// what the face neighbours across the given faces give their cells there; slots are the
// quarter slots that hold the point on split faces. True when it changed.
bool matchNeighbours(const CfdGenWork& work, uint32_t a, const double* point, const int* side,
                     const int* faces, const int* slots, int faceCount, uint8_t* cellDepth) {
  const BlockNode& N = work.blocks[a];
  const int level = work.blockLevel(a);
  bool changed = false;
  for (int k = 0; k < faceCount && *cellDepth < 2; ++k) {
    const int f = faces[k];
    const uint32_t slot = N.neighbour[f][N.split[f] ? slots[k] : 0];
    if (slot == 0) {
      continue;
    }
    const uint32_t m = slot - 1;
    const double tolerance = 0.25 * std::min(work.cellSize(a), work.cellSize(m));
    const int depth = depthAt(work, m, point, side, tolerance);
    if (depth < 0) {
      continue;
    }
    const int wanted = work.blockLevel(m) + depth - level;
    if (wanted > *cellDepth) {
      *cellDepth = static_cast<uint8_t>(std::min(wanted, 2));
      changed = true;
    }
  }
  return changed;
}

} // namespace

// Face and edge refinement of every block; for the conforming mesh also the depths at block
// corners and edge middles. The face and edge rules never look across a block corner, and
// decide per edge what may differ along it, so in the conforming mesh a cell at a corner or
// at an edge middle also takes the depth the face neighbours give their cell at that point:
// otherwise the blocks meet with hanging faces there. Depths only grow and are capped, so
// the passes end.
void allRefinements(CfdGenWork& work) {
  const uint32_t blockCount = static_cast<uint32_t>(work.blocks.size());
  work.refinements.resize(blockCount);
  // The depth the edge rules give: refined when the edge asks for anything, the child at
  // the point once more when the region across is two levels finer.
  auto edgeDepth = [](const BlockRefinement& R, int e, int h) {
    const int* edgeRef = R.edgeRef[e];
    const int diag = R.halfDiag[e][h];
    return (edgeRef[0] != 0 || edgeRef[1] != 0 || diag != 0) ? (diag == 2 ? 2 : 1) : 0;
  };
  for (uint32_t a = 0; a < blockCount; ++a) {
    BlockRefinement& R = work.refinements[a];
    std::memset(&R, 0, sizeof R);
    if (!work.usable[a]) {
      continue; // no run, no link reaches it
    }
    blockRefinement(work, a, R);
    if (!work.conforming) {
      // The block rules alone: one diagonal per edge, nothing looked up across corners.
      for (int e = 0; e < 12; ++e) {
        R.halfDiag[e][0] = R.halfDiag[e][1] = R.edgeRef[e][2];
      }
      continue;
    }
    for (int c = 0; c < 8; ++c) {
      int depth = 0;
      for (int e = 0; e < 12; ++e) {
        if (kEdges[e].corner0 == c || kEdges[e].corner1 == c) {
          depth = std::max(depth, edgeDepth(R, e, cornerHigh(c, kEdgeAxis[e]) ? 1 : 0));
        }
      }
      R.cornerDepth[c] = static_cast<uint8_t>(depth);
    }
    for (int e = 0; e < 12; ++e) {
      for (int h = 0; h < 2; ++h) {
        R.midDepth[e][h] = static_cast<uint8_t>(edgeDepth(R, e, h));
      }
    }
  }
  if (!work.conforming) {
    return;
  }
  bool changed = true;
  for (int pass = 0; changed && pass < 16; ++pass) {
    changed = false;
    for (uint32_t a = 0; a < blockCount; ++a) {
      if (!work.usable[a]) {
        continue;
      }
      BlockRefinement& R = work.refinements[a];
      double cornerPos[8][3];
      for (int c = 0; c < 8; ++c) {
        cornerPosition(work, a, c, cornerPos[c]);
      }
      for (int c = 0; c < 8; ++c) {
        int side[3], faces[3], slots[3];
        for (int i = 0; i < 3; ++i) {
          side[i] = cornerHigh(c, i) ? -1 : 1;
          faces[i] = cornerFace(c, i);
          slots[i] = cornerQuarter(c, faces[i]);
        }
        changed |= matchNeighbours(work, a, cornerPos[c], side, faces, slots, 3, &R.cornerDepth[c]);
      }
      for (int e = 0; e < 12; ++e) {
        const EdgeInfo& E = kEdges[e];
        const int axis = kEdgeAxis[e];
        double mid[3];
        int side[3];
        for (int i = 0; i < 3; ++i) {
          mid[i] = 0.5 * (cornerPos[E.corner0][i] + cornerPos[E.corner1][i]);
          side[i] = cornerHigh(E.corner0, i) ? -1 : 1;
        }
        for (int h = 0; h < 2; ++h) {
          side[axis] = h ? 1 : -1;
          const int faces[2] = {E.faceB, E.faceA};
          const int slots[2] = {h ? E.qb2 : E.qb1, h ? E.qa2 : E.qa1};
          changed |= matchNeighbours(work, a, mid, side, faces, slots, 2, &R.midDepth[e][h]);
        }
      }
      // With two cells a side, the cell at a corner also holds the middles of its edges:
      // when one of them subdivides it, it is subdivided for all of them.
      if (work.n == 2) {
        for (int c = 0; c < 8; ++c) {
          bool refinedHere = R.cornerDepth[c] > 0;
          for (int e = 0; e < 12; ++e) {
            if (kEdges[e].corner0 == c || kEdges[e].corner1 == c) {
              refinedHere = refinedHere || R.midDepth[e][cornerHigh(c, kEdgeAxis[e]) ? 1 : 0] > 0;
            }
          }
          if (!refinedHere) {
            continue;
          }
          auto atLeastOne = [&](uint8_t& depth) {
            if (depth == 0) {
              depth = 1;
              changed = true;
            }
          };
          atLeastOne(R.cornerDepth[c]);
          for (int e = 0; e < 12; ++e) {
            if (kEdges[e].corner0 == c || kEdges[e].corner1 == c) {
              atLeastOne(R.midDepth[e][cornerHigh(c, kEdgeAxis[e]) ? 1 : 0]);
            }
          }
        }
      }
    }
  }
}

} // namespace detail

using detail::CfdGenWork;

void CADFeGasflowColl::fnGenBlockBlockGraph(CfdGenWork& work) {
  CfdFrameData_t& frame = *work.frame;
  const size_t linkCount = std::min<size_t>(frame.uiFaceLinks, frame.viFaceLinks.size() / 5);
  for (size_t i = 0; i < linkCount; ++i) {
    const int* link = frame.viFaceLinks.data() + 5 * i;
    const int relation = link[2];
    if (relation < 0 || relation > 2) {
      fnDiagnostic("fnGenBlockBlockGraph::error on refine : ");
      continue;
    }
    const int a = work.activeIndex(link[0]);
    const int b = work.activeIndex(link[1]);
    const int q = link[3] > 1 ? link[3] - 1 : 0; // max(s - 1, 0) without overflow
    int fA = 0;
    int fB = 0;
    switch (link[4]) {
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
    detail::BlockNode& A = work.blocks[static_cast<size_t>(a)];
    detail::BlockNode& B = work.blocks[static_cast<size_t>(b)];
    const uint32_t slotA = static_cast<uint32_t>(a) + 1;
    const uint32_t slotB = static_cast<uint32_t>(b) + 1;
    if (relation == 0) {
      A.neighbour[fA][0] = slotB, B.neighbour[fB][0] = slotA, A.split[fA] = 0, B.split[fB] = 0;
    } else if (relation == 1) {
      A.neighbour[fA][0] = slotB, B.neighbour[fB][q] = slotA, A.split[fA] = 0, B.split[fB] = 1;
    } else {
      A.neighbour[fA][q] = slotB, B.neighbour[fB][0] = slotA, A.split[fA] = 1, B.split[fB] = 0;
    }
  }
}

} // namespace postdata
