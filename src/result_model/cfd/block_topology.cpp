// The elements of one run of cells of a block: one per cell, cells along sides that meet
// finer blocks subdivided, then the run's nodes numbered for the frame.

#include "result_model/cfd/topology_work.h"

#include <cstring>

namespace postdata {
namespace detail {
namespace {

int edgeOf(int f1, int f2) {
  for (int e = 0; e < 12; ++e) {
    if ((kEdges[e].faceB == f1 && kEdges[e].faceA == f2) ||
        (kEdges[e].faceB == f2 && kEdges[e].faceA == f1)) {
      return e;
    }
  }
  return -1;
}

void nodePosition(const CfdGenWork& work, const CfdRun& run, uint32_t ref, float* out) {
  if (ref < work.gridNodes) {
    const uint32_t n1 = work.n1;
    const uint32_t g[3] = {ref % n1, (ref / n1) % n1, ref / (n1 * n1)};
    for (int i = 0; i < 3; ++i) {
      out[i] = run.pos[i] + static_cast<float>(g[i]) * run.cellSizeFloat;
    }
    return;
  }
  const float* stored = work.refined.data() + 3 * static_cast<size_t>(ref - work.gridNodes);
  out[0] = stored[0];
  out[1] = stored[1];
  out[2] = stored[2];
}

uint32_t addRefined(CfdGenWork& work, const float* pos) {
  const size_t index = work.refined.size() / 3;
  if (index + work.gridNodes >= ChunkedRecords<float, 3>::kMaxRecords) {
    throw std::length_error("too many refined nodes");
  }
  work.refined.insert(work.refined.end(), pos, pos + 3);
  return work.gridNodes + static_cast<uint32_t>(index);
}

// Subdivides a hexahedron into its 8 children, creating centre, face centres and edge
// midpoints as new refined nodes in that order.
void refine(CfdGenWork& work, const CfdRun& run, const uint32_t* in, uint32_t children[8][8]) {
  float cornerPos[8][3];
  for (int i = 0; i < 8; ++i) {
    nodePosition(work, run, in[i], cornerPos[i]);
  }
  uint32_t node[27];
  for (int i = 0; i < 8; ++i) {
    node[i] = in[i];
  }
  float sum[3] = {0, 0, 0};
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 3; ++j) {
      sum[j] += cornerPos[i][j];
    }
  }
  for (float& f : sum) {
    f *= 0.125f;
  }
  node[kC] = addRefined(work, sum);
  for (int f = 0; f < 6; ++f) {
    float face[3] = {0, 0, 0};
    for (int c = 0; c < 4; ++c) {
      for (int j = 0; j < 3; ++j) {
        face[j] += cornerPos[kFaceCorners[f][c]][j];
      }
    }
    for (float& v : face) {
      v *= 0.25f;
    }
    node[kF + f] = addRefined(work, face);
  }
  for (int e = 0; e < 12; ++e) {
    float mid[3];
    for (int j = 0; j < 3; ++j) {
      mid[j] = (cornerPos[kEdges[e].corner0][j] + cornerPos[kEdges[e].corner1][j]) * 0.5f;
    }
    node[kE + e] = addRefined(work, mid);
  }
  for (int c = 0; c < 8; ++c) {
    for (int i = 0; i < 8; ++i) {
      children[c][i] = node[kChildren[c][i]];
    }
  }
}

void emit(CfdGenWork& work, const uint32_t* nodes, uint32_t cell) {
  unsigned int* record = work.elements.append();
  std::memcpy(record, nodes, 8 * sizeof(unsigned int));
  record[8] = cell;
}

void emitChildren(CfdGenWork& work, const uint32_t children[8][8], uint32_t cell,
                  unsigned int skipMask) {
  for (int c = 0; c < 8; ++c) {
    if (!(skipMask & (1u << c))) {
      emit(work, children[c], cell);
    }
  }
}

// Refines child c once more and emits its 8 children.
void emitGrandChildren(CfdGenWork& work, const CfdRun& run, const uint32_t children[8][8], int c,
                       uint32_t cell) {
  uint32_t grand[8][8];
  refine(work, run, children[c], grand);
  emitChildren(work, grand, cell, 0);
}

// Half of edge e (0 low, 1 high along it) that holds the run's current cell.
int halfOf(const CfdGenWork& work, const CfdRun& run, int e) {
  return 2 * run.cellIdx[kEdgeAxis[e]] >= work.n ? 1 : 0;
}

// Depth at the middle of edge e when the current cell is the one of its half next to it, else 0.
int midDepthOf(const CfdGenWork& work, const CfdRun& run, int e) {
  const int h = halfOf(work, run, e);
  const uint32_t idx = run.cellIdx[kEdgeAxis[e]];
  const bool next = h ? 2 * idx == work.n : 2 * (idx + 1) == work.n;
  return next ? run.refinement->midDepth[e][h] : 0;
}

// Subdivides once more the child of a subdivided cell at the middle of edge e when the depth
// there asks for it and the child was not subdivided already.
void refineMiddleChild(CfdGenWork& work, const CfdRun& run, const uint32_t children[8][8], int e,
                       int midDepth, uint32_t cell, unsigned int& ruiRefinedMask) {
  if (midDepth < 2) {
    return;
  }
  const int axis = kEdgeAxis[e];
  const int wantedBit = halfOf(work, run, e) ? 0 : 1; // the middle lies inward
  for (int c : {kEdges[e].firstChild, kEdges[e].secondChild}) {
    if (((c >> axis) & 1) == wantedBit && !(ruiRefinedMask & (1u << c))) {
      emitGrandChildren(work, run, children, c, cell);
      ruiRefinedMask |= 1u << c;
    }
  }
}

} // namespace

// Gives the run's nodes frame node numbers: refined nodes at one lattice point become one,
// used grid nodes come first in grid order, then the used refined nodes in creation order.
void numberBlock(CfdGenWork& work, const CfdRun& run) {
  const uint32_t gridNodes = work.gridNodes;
  const size_t refinedCount = work.refined.size() / 3;
  work.refinedRep.resize(refinedCount);
  work.refinedFrameNo.assign(refinedCount, kNone);
  const double invSpacing = 4.0 / run.cellSize;
  work.latticeTouched.clear();
  for (size_t k = 0; k < refinedCount; ++k) {
    uint64_t point = 0;
    work.refinedRep[k] = static_cast<uint32_t>(k);
    if (!work.latticePoint(work.refined.data() + 3 * k, run.pos, invSpacing, point)) {
      continue;
    }
    const uint32_t held = work.lattice.get(point);
    if (held == 0) {
      work.lattice.set(point, static_cast<uint32_t>(k) + 1);
      work.latticeTouched.push_back(point);
    } else {
      work.refinedRep[k] = held - 1;
    }
  }
  for (uint64_t point : work.latticeTouched) {
    work.lattice.clear(point);
  }
  work.lattice.endUse();

  // Usage: frame numbers are handed out below; kNone - 1 marks "used, not yet numbered".
  const uint32_t kUsed = kNone - 1;
  const size_t end = work.elements.size();
  work.touchedGrid.clear();
  for (size_t i = run.firstElement; i < end; ++i) {
    const unsigned int* record = work.elements.at(i);
    for (int c = 0; c < 8; ++c) {
      const uint32_t ref = record[c];
      if (ref < gridNodes) {
        if (work.gridFrameNo[ref] == kNone) {
          work.gridFrameNo[ref] = kUsed;
          work.touchedGrid.push_back(ref);
        }
      } else {
        work.refinedFrameNo[work.refinedRep[ref - gridNodes]] = kUsed;
      }
    }
  }
  // Increasing grid number: sort the few touched nodes, or walk the whole grid when most
  // of it is in use.
  auto appendGrid = [&](uint32_t g) {
    float* node = work.nodes.append();
    nodePosition(work, run, g, node);
    work.gridFrameNo[g] = static_cast<uint32_t>(work.nodes.size() - 1);
  };
  if (work.touchedGrid.size() * 8 >= gridNodes) {
    for (uint32_t g = 0; g < gridNodes; ++g) {
      if (work.gridFrameNo[g] == kUsed) {
        appendGrid(g);
      }
    }
  } else {
    std::sort(work.touchedGrid.begin(), work.touchedGrid.end());
    for (uint32_t g : work.touchedGrid) {
      appendGrid(g);
    }
  }
  for (size_t k = 0; k < refinedCount; ++k) {
    if (work.refinedFrameNo[k] == kUsed) {
      float* node = work.nodes.append();
      std::memcpy(node, work.refined.data() + 3 * k, 3 * sizeof(float));
      work.refinedFrameNo[k] = static_cast<uint32_t>(work.nodes.size() - 1);
    }
  }
  for (size_t i = run.firstElement; i < end; ++i) {
    unsigned int* record = work.elements.at(i);
    for (int c = 0; c < 8; ++c) {
      const uint32_t ref = record[c];
      record[c] = ref < gridNodes ? work.gridFrameNo[ref]
                                  : work.refinedFrameNo[work.refinedRep[ref - gridNodes]];
    }
  }
  for (uint32_t g : work.touchedGrid) {
    work.gridFrameNo[g] = kNone;
  }
  work.refined.clear();
}

} // namespace detail

using detail::CfdGenWork;
using detail::CfdRun;

void CADFeGasflowColl::fnGenTopologyEdge(CfdGenWork& work, CfdRun& run, const unsigned int* corners,
                                         const int* faces, unsigned int cell) {
  const int e = detail::edgeOf(faces[0], faces[1]);
  if (e < 0) {
    fnDiagnostic("fnGenTopologyEdge:: Program error 1");
    return;
  }
  const int* edgeRef = run.refinement->edgeRef[e];
  const int h = detail::halfOf(work, run, e);
  const int diag = run.refinement->halfDiag[e][h]; // on this cell's half of the edge
  const int midDepth = detail::midDepthOf(work, run, e);
  if (edgeRef[0] == 0 && edgeRef[1] == 0 && diag == 0 && midDepth == 0) {
    detail::emit(work, corners, cell);
    return;
  }
  uint32_t children[8][8];
  detail::refine(work, run, corners, children);
  unsigned int refinedMask = 0;
  if (diag == 2) {
    for (int c : {detail::kEdges[e].firstChild, detail::kEdges[e].secondChild}) {
      detail::emitGrandChildren(work, run, children, c, cell);
      refinedMask |= 1u << c;
    }
  }
  detail::refineMiddleChild(work, run, children, e, midDepth, cell, refinedMask);
  detail::emitChildren(work, children, cell, refinedMask);
}

void CADFeGasflowColl::fnGenTopologyPoint(CfdGenWork& work, CfdRun& run,
                                          const unsigned int* corners, const int* faces,
                                          unsigned int cell) {
  const int edges[3] = {detail::edgeOf(faces[0], faces[1]), detail::edgeOf(faces[0], faces[2]),
                        detail::edgeOf(faces[1], faces[2])};
  static const char* const missing[3] = {"fnGenTopologyPoint:: Program error 1",
                                         "fnGenTopologyPoint:: Program error 2",
                                         "fnGenTopologyPoint:: Program error 3"};
  // The diagonal of an edge on the half of it that holds this cell.
  auto diagOf = [&](int e) { return run.refinement->halfDiag[e][detail::halfOf(work, run, e)]; };
  bool anySet = false;
  for (int i = 0; i < 3; ++i) {
    if (edges[i] < 0) {
      fnDiagnostic(missing[i]);
      return;
    }
    const int* edgeRef = run.refinement->edgeRef[edges[i]];
    anySet = anySet || edgeRef[0] != 0 || edgeRef[1] != 0 || diagOf(edges[i]) != 0;
  }
  int corner = -1;
  for (int c = 0; c < 8 && corner < 0; ++c) {
    bool shared = true;
    for (int e : edges) {
      shared = shared && (detail::kEdges[e].corner0 == c || detail::kEdges[e].corner1 == c);
    }
    corner = shared ? c : -1;
  }
  // The corner depth covers what the three edges ask for and what lies across the corner.
  const int depth = corner < 0 ? 0 : run.refinement->cornerDepth[corner];
  int midDepths[3];
  for (int i = 0; i < 3; ++i) {
    midDepths[i] = detail::midDepthOf(work, run, edges[i]);
    anySet = anySet || midDepths[i] != 0;
  }
  if (!anySet && depth == 0) {
    detail::emit(work, corners, cell);
    return;
  }
  uint32_t children[8][8];
  detail::refine(work, run, corners, children);
  if (corner < 0) {
    fnDiagnostic("fnGenTopologyPoint:: program error 8");
  }
  unsigned int refinedMask = 0;
  for (int e : edges) {
    if (diagOf(e) != 2) {
      continue;
    }
    for (int c : {detail::kEdges[e].firstChild, detail::kEdges[e].secondChild}) {
      if (!(refinedMask & (1u << c))) {
        detail::emitGrandChildren(work, run, children, c, cell);
        refinedMask |= 1u << c;
      }
    }
  }
  static const int cornerChild[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  if (depth >= 2 && !(refinedMask & (1u << cornerChild[corner]))) {
    detail::emitGrandChildren(work, run, children, cornerChild[corner], cell);
    refinedMask |= 1u << cornerChild[corner];
  }
  for (int i = 0; i < 3; ++i) {
    detail::refineMiddleChild(work, run, children, edges[i], midDepths[i], cell, refinedMask);
  }
  detail::emitChildren(work, children, cell, refinedMask);
}

void CADFeGasflowColl::fnGenBlockTopology(CfdGenWork& work, CfdRun& run) {
  const CfdFrameData_t& frame = *work.frame;
  const uint32_t n1 = work.n1;
  for (size_t i = run.begin; i < run.end; ++i) {
    const int cellNumber = frame.viCellBlocks[2 * i];
    if (cellNumber < 1 || static_cast<uint64_t>(cellNumber) > work.cellsPerBlock) {
      continue; // not a cell of an n x n x n block
    }
    const uint32_t k = static_cast<uint32_t>(cellNumber) - 1;
    uint32_t idx[3];
    int faces[6];
    const int faceCount = work.cellFaces(k, idx, faces);
    std::memcpy(run.cellIdx, idx, sizeof idx);
    const uint32_t d = idx[0] + idx[1] * n1 + idx[2] * n1 * n1;
    const uint32_t layer = n1 * n1;
    const unsigned int corners[8] = {d,         d + 1,         d + n1 + 1,         d + n1,
                                     d + layer, d + 1 + layer, d + n1 + 1 + layer, d + n1 + layer};
    const unsigned int cell = static_cast<unsigned int>(i);
    switch (faceCount) {
    case 0:
      detail::emit(work, corners, cell);
      break;
    case 1:
      if (run.refinement->faceRef[faces[0]] == 1) {
        uint32_t children[8][8];
        detail::refine(work, run, corners, children);
        detail::emitChildren(work, children, cell, 0);
      } else {
        detail::emit(work, corners, cell);
      }
      break;
    case 2:
      fnGenTopologyEdge(work, run, corners, faces, cell);
      break;
    case 3:
      fnGenTopologyPoint(work, run, corners, faces, cell);
      break;
    default:
      fnDiagnostic("fnGenBlockTopology::error total");
      break;
    }
  }
}

} // namespace postdata
