// Joins the blocks: nodes that neighbouring blocks share become one, and the frame's
// element list and node coordinates are written from the work lists.

#include "result_model/cfd/topology_work.h"

#include <cmath>
#include <cstring>

namespace postdata {
namespace detail {
namespace {

// Root of a node's group of representatives, halving the path on the way.
uint32_t root(std::vector<uint32_t>& rep, uint32_t t) {
  while (rep[t] != t) {
    rep[t] = rep[rep[t]];
    t = rep[t];
  }
  return t;
}

} // namespace
} // namespace detail

using detail::CfdGenWork;

void CADFeGasflowColl::fnMergeBlockInterfaces(CfdGenWork& work) {
  using detail::kNone;
  const CfdFrameData_t& frame = *work.frame;
  const size_t nodeCount = work.nodes.size();
  const size_t elementCount = work.elements.size();
  const uint32_t blockCount = static_cast<uint32_t>(work.blocks.size());
  if (nodeCount == 0 || elementCount == 0) {
    return;
  }
  // Tagging: the nodes of element faces on a block face carry that block (a later tag wins).
  std::vector<uint32_t>& tag = work.tag;
  tag.assign(nodeCount, 0);
  size_t lastCell = kNone;
  int faces[6];
  int faceCount = 0;
  uint32_t blockTag = 0;
  for (size_t i = 0; i < elementCount; ++i) {
    const unsigned int* record = work.elements.at(i);
    if (record[8] != lastCell) {
      lastCell = record[8];
      uint32_t idx[3];
      const uint32_t k = static_cast<uint32_t>(frame.viCellBlocks[2 * lastCell]) - 1;
      faceCount = work.cellFaces(k, idx, faces);
      blockTag = static_cast<uint32_t>(work.activeIndex(frame.viCellBlocks[2 * lastCell + 1])) + 1;
    }
    for (int j = 0; j < faceCount; ++j) {
      for (int c : detail::kFaceCorners[faces[j]]) {
        tag[record[c]] = blockTag;
      }
    }
  }
  // Compact numbers in frame node order, grouped by block. At most every node is tagged:
  // reserving that takes address space, and pages only as they are written, where growing
  // would copy and touch fresh pages at every step (assembly reuses the buffer).
  std::vector<uint32_t>& nodeOf = work.nodeOf;
  nodeOf.clear();
  nodeOf.reserve(nodeCount);
  std::vector<uint32_t> start(static_cast<size_t>(blockCount) + 1, 0);
  for (size_t v = 0; v < nodeCount; ++v) {
    if (tag[v] != 0) {
      nodeOf.push_back(static_cast<uint32_t>(v));
      ++start[tag[v]];
    }
  }
  for (uint32_t a = 0; a < blockCount; ++a) {
    start[a + 1] += start[a];
  }
  const size_t taggedCount = nodeOf.size();
  std::vector<uint32_t> grouped(taggedCount);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t t = 0; t < taggedCount; ++t) {
      const uint32_t a = tag[nodeOf[t]] - 1;
      grouped[fill[a]++] = t;
    }
  }
  std::vector<uint32_t>& rep = work.rep;
  rep.assign(taggedCount, kNone);
  std::vector<uint8_t> marked(blockCount, 0);
  std::vector<uint32_t> neighbours;
  // Each block has 24 neighbour slots; twice that many scans of every tagged node is more
  // than any frame whose links describe real faces needs.
  const uint64_t budget = 48 * static_cast<uint64_t>(taggedCount) + (uint64_t(1) << 20);
  uint64_t scanned = 0;
  for (uint32_t K = 0; K < blockCount; ++K) {
    marked[K] = 1;
    const uint32_t begin = start[K];
    const uint32_t end = start[K + 1];
    using detail::root;
    if (begin == end) {
      continue;
    }
    neighbours.clear();
    for (int f = 0; f < 6; ++f) {
      for (int s = 0; s < 4; ++s) {
        const uint32_t m = work.blocks[K].neighbour[f][s];
        if (m != 0 && !marked[m - 1]) {
          neighbours.push_back(m - 1);
        }
      }
    }
    if (neighbours.empty()) {
      for (uint32_t j = begin; j < end; ++j) {
        const uint32_t t = grouped[j];
        if (rep[t] == kNone) {
          rep[t] = t;
        }
      }
      continue;
    }
    const float* origin = work.blockPos(K);
    const double invSpacing = 4.0 / work.cellSize(K);
    work.latticeTouched.clear();
    for (uint32_t j = begin; j < end; ++j) {
      const uint32_t t = grouped[j];
      if (rep[t] == kNone) {
        rep[t] = t;
      }
      uint64_t point = 0;
      if (work.latticePoint(work.nodes.at(nodeOf[t]), origin, invSpacing, point)) {
        work.lattice.set(point, rep[t] + 1);
        work.latticeTouched.push_back(point);
      }
    }
    for (uint32_t M : neighbours) {
      // Links come from the file: one block named the neighbour of every other one would
      // make this scan quadratic. Valid frames stay far below the budget.
      scanned += start[M + 1] - start[M];
      if (scanned > budget) {
        throw detail::CfdInputError(
            "fnGenTopology: the frame's face links name too many neighbours");
      }
      for (uint32_t j = start[M]; j < start[M + 1]; ++j) {
        const uint32_t u = grouped[j];
        uint64_t point = 0;
        if (!work.latticePoint(work.nodes.at(nodeOf[u]), origin, invSpacing, point)) {
          continue;
        }
        const uint32_t held = work.lattice.get(point);
        if (held == 0) {
          continue;
        }
        const uint32_t r = held - 1;
        // A neighbour subdivided finer than this block's lattice has nodes between its
        // points: only a node at the same position is the same node.
        const float* posU = work.nodes.at(nodeOf[u]);
        const float* posR = work.nodes.at(nodeOf[r]);
        bool same = true;
        for (int i = 0; i < 3; ++i) {
          same = same && std::fabs((static_cast<double>(posU[i]) - posR[i]) * invSpacing) < 0.25;
        }
        if (!same) {
          continue;
        }
        if (rep[u] != kNone && !work.conforming) {
          rep[r] = rep[u];
        } else if (rep[u] != kNone) {
          // Join the two groups at their roots: overwriting r's entry alone cuts off the
          // nodes already joined to r and leaves them as duplicates.
          const uint32_t x = root(rep, r);
          const uint32_t y = root(rep, u);
          if (x != y) {
            rep[x] = y;
          }
        } else {
          rep[u] = r;
        }
      }
    }
    for (uint64_t point : work.latticeTouched) {
      work.lattice.clear(point);
    }
    work.lattice.endUse();
  }
  // The node map: an untagged node stands for itself, a tagged one for its representative
  // (one step), or in the conforming mesh for the root of its group, so that nodes joined
  // over several blocks around one edge or corner become one.
  uint32_t t = 0;
  for (size_t v = 0; v < nodeCount; ++v) {
    if (tag[v] == 0) {
      tag[v] = static_cast<uint32_t>(v);
    } else {
      tag[v] = nodeOf[work.conforming ? detail::root(rep, t) : rep[t]];
      ++t;
    }
  }
  work.merged = true;
}

void CADFeGasflowColl::fnAssembleMesh(CfdGenWork& work) {
  using detail::kNone;
  CfdFrameData_t& frame = *work.frame;
  const size_t nodeCount = work.nodes.size();
  const size_t elementCount = work.elements.size();
  // Node map: itself, or for a tagged node the node of its representative (made by merging).
  std::vector<uint32_t>& nodeMap = work.tag;
  if (!work.merged) {
    nodeMap.resize(nodeCount);
    for (size_t v = 0; v < nodeCount; ++v) {
      nodeMap[v] = static_cast<uint32_t>(v);
    }
  }
  std::vector<uint32_t>().swap(work.rep);
  // Output numbers of the used nodes, in frame node order, in the pages of the compact
  // list (no longer needed) rather than fresh ones.
  std::vector<uint32_t> out = std::move(work.nodeOf);
  out.assign(nodeCount, kNone);
  for (size_t i = 0; i < elementCount; ++i) {
    const unsigned int* record = work.elements.at(i);
    for (int c = 0; c < 8; ++c) {
      out[nodeMap[record[c]]] = 0;
    }
  }
  uint32_t used = 0;
  for (size_t v = 0; v < nodeCount; ++v) {
    if (out[v] == 0) {
      out[v] = used++;
    }
  }
  frame.vfNodeCoordinates.assign(3 * static_cast<size_t>(used), 0.0f);
  for (size_t v = 0; v < nodeCount; ++v) {
    if (out[v] != kNone) {
      std::memcpy(frame.vfNodeCoordinates.data() + 3 * static_cast<size_t>(out[v]),
                  work.nodes.at(v), 3 * sizeof(float));
    }
  }
  work.nodes.clear();
  for (size_t i = 0; i < elementCount; ++i) {
    unsigned int* record = work.elements.at(i);
    for (int c = 0; c < 8; ++c) {
      record[c] = out[nodeMap[record[c]]];
    }
  }
  frame.udElements = std::move(work.elements);
  frame.uiGenNodes = used;
  frame.uiGenElements = static_cast<unsigned int>(elementCount);
}

} // namespace postdata
