// Turns the blocks and cells of one frame into a hexahedral mesh: one element per cell, cells
// next to finer blocks subdivided, every block numbered on its own and the nodes that
// neighbouring blocks share merged afterwards.

#include "result_model/cfd/topology_work.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace postdata {

using detail::CfdGenWork;
using detail::CfdRun;

namespace {

// Why a frame cannot be generated, or an empty text when it can.
std::string prepare(CfdGenWork& work, uint32_t cLevel, size_t cellCount) {
  CfdFrameData_t& frame = *work.frame;
  char text[256];
  if (cLevel > detail::kMaxCLevel || (uint64_t(1) << (3 * cLevel)) > cellCount) {
    std::snprintf(text, sizeof text,
                  "fnGenTopology: CLEVEL %u asks for blocks of more cells than the frame's %zu",
                  cLevel, cellCount);
    return text;
  }
  if (frame.vfRootCell.size() != 24) {
    return "fnGenTopology: the frame has no root cell";
  }
  const float* p = frame.vfRootCell.data();
  const double dx = static_cast<double>(p[3]) - p[0];
  const double dy = static_cast<double>(p[4]) - p[1];
  const double dz = static_cast<double>(p[5]) - p[2];
  const double rootSize = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(rootSize > 0.0) || !std::isfinite(rootSize)) {
    return "fnGenTopology: the frame's root cell has no size";
  }
  const uint32_t n = static_cast<uint32_t>(std::pow(2.0, cLevel) + 0.5);
  work.cLevel = cLevel;
  work.n = n;
  work.n1 = n + 1;
  work.cellsPerBlock = static_cast<uint64_t>(n) * n * n;
  work.gridNodes = work.n1 * work.n1 * work.n1;
  work.latticeSide = 4 * n + 1;

  // Blocks whose level or position the mesh cannot use are left out of the map, so their
  // cells and links are skipped.
  const size_t blockCount = std::min({static_cast<size_t>(frame.uiActiveBlocks),
                                      frame.viBlockData.size() / 2, frame.vfBlockPos.size() / 3});
  int highest = 0;
  int maxNumber = 0;
  std::vector<uint8_t>& usable = work.usable;
  usable.assign(blockCount, 0);
  for (size_t a = 0; a < blockCount; ++a) {
    const int number = frame.viBlockData[2 * a];
    const int level = frame.viBlockData[2 * a + 1];
    const float* pos = frame.vfBlockPos.data() + 3 * a;
    if (number < 1 || level < 0 || level > detail::kMaxLevel || !std::isfinite(pos[0]) ||
        !std::isfinite(pos[1]) || !std::isfinite(pos[2])) {
      continue;
    }
    usable[a] = 1;
    highest = std::max(highest, level);
    maxNumber = std::max(maxNumber, number);
  }
  // A table per block number while the numbers are dense, a sorted list otherwise, so a
  // huge block number never sizes an allocation.
  if (static_cast<size_t>(maxNumber) <= 4 * blockCount + 1024) {
    work.denseMap.assign(static_cast<size_t>(maxNumber), 0);
    for (size_t a = 0; a < blockCount; ++a) {
      if (usable[a]) {
        work.denseMap[static_cast<size_t>(frame.viBlockData[2 * a]) - 1] =
            static_cast<uint32_t>(a) + 1;
      }
    }
  } else {
    for (size_t a = 0; a < blockCount; ++a) {
      if (usable[a]) {
        work.sparseMap.emplace_back(frame.viBlockData[2 * a], static_cast<uint32_t>(a));
      }
    }
    std::sort(work.sparseMap.begin(), work.sparseMap.end());
    // The last block listed under a number is the one the number names.
    size_t kept = 0;
    for (size_t i = 0; i < work.sparseMap.size(); ++i) {
      if (i + 1 < work.sparseMap.size() && work.sparseMap[i + 1].first == work.sparseMap[i].first) {
        continue;
      }
      work.sparseMap[kept++] = work.sparseMap[i];
    }
    work.sparseMap.resize(kept);
  }
  work.levelSizes.resize(static_cast<size_t>(highest) + cLevel + 1);
  work.levelSizes[0] = rootSize;
  for (size_t i = 1; i < work.levelSizes.size(); ++i) {
    work.levelSizes[i] = work.levelSizes[i - 1] * 0.5;
  }
  detail::BlockNode empty;
  std::memset(&empty, 0, sizeof empty);
  work.blocks.assign(blockCount, empty);

  const uint64_t latticeSide = work.latticeSide;
  work.lattice.init(latticeSide * latticeSide * latticeSide,
                    std::max<size_t>(size_t(1) << 16, 8 * cellCount));
  work.gridFrameNo.assign(work.gridNodes, detail::kNone);
  return std::string();
}

} // namespace

void CADFeGasflowColl::fnGenTopology(int iFrame) {
  CfdFrameData_t* frame = fnFrame(iFrame);
  if (!frame) {
    return;
  }
  frame->udElements.clear();
  std::vector<float>().swap(frame->vfNodeCoordinates);
  frame->uiGenNodes = 0;
  frame->uiGenElements = 0;
  frame->bGenFailed = false;
  const size_t cellCount =
      std::min(static_cast<size_t>(frame->uiCells), frame->viCellBlocks.size() / 2);
  if (cellCount == 0) {
    return;
  }
  std::string failure;
  try {
    CfdGenWork work;
    work.frame = frame;
    work.conforming = m_bConformingMesh;
    failure = prepare(work, CLEVEL, cellCount);
    if (failure.empty()) {
      fnGenBlockBlockGraph(work);
      detail::allRefinements(work);
      auto processRun = [&](size_t begin, size_t end, int blockNumber) {
        const int a = work.activeIndex(blockNumber);
        if (begin == end || a < 0) {
          return; // cells of a block the frame does not hold are skipped
        }
        CfdRun run;
        run.begin = begin;
        run.end = end;
        run.a = static_cast<uint32_t>(a);
        std::memcpy(run.pos, work.blockPos(run.a), sizeof run.pos);
        run.cellSize = work.cellSize(run.a);
        run.cellSizeFloat = static_cast<float>(run.cellSize);
        run.refinement = &work.refinements[run.a];
        run.firstElement = work.elements.size();
        fnGenBlockTopology(work, run);
        detail::numberBlock(work, run);
      };
      int current = 1;
      size_t begin = 0;
      for (size_t i = 0; i < cellCount; ++i) {
        const int block = frame->viCellBlocks[2 * i + 1];
        if (block != current) {
          processRun(begin, i, current);
          begin = i;
          current = block;
        }
      }
      processRun(begin, cellCount, current);
      fnMergeBlockInterfaces(work);
      fnAssembleMesh(work);
    }
  } catch (const std::bad_alloc&) {
    failure = "fnGenTopology: not enough memory for the frame's mesh";
  } catch (const detail::CfdInputError& e) {
    failure = e.what();
  } catch (const std::exception&) {
    failure = "fnGenTopology: the frame's mesh has too many nodes or elements";
  }
  if (!failure.empty()) {
    frame->udElements.clear();
    std::vector<float>().swap(frame->vfNodeCoordinates);
    frame->uiGenNodes = 0;
    frame->uiGenElements = 0;
    frame->bGenFailed = true;
    char text[320];
    std::snprintf(text, sizeof text, "%s (frame %d)", failure.c_str(), iFrame);
    fnDiagnostic(text);
  }
}

} // namespace postdata
