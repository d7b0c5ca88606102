// CFD adaptive-mesh groups of HDF5 files: the model part ("CFD_AMR" groups of an FE model:
// the gas-flow collection and root cell pair, its CLEVEL and cell contour names) and the
// frame part (root cell points, then blocks, face links and cells of every solver process).
//
// Counts come from the file: a process's active-block count is taken only as far as its
// BLOCK_DATA dataset backs it, and every total is bounded before the collection allocates
// from it; records beyond the totals are never written.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "loaders/hdf5/hdf5_reader.h"
#include "result_model/animation_data.h"
#include "result_model/cfd/gasflow_coll.h"

namespace postdatareader {
namespace hdf5 {

using postdata::CADEntityCollection;
using postdata::CADFeGasflowColl;
using postdata::CADFeRootCell;
using postdata::CADGeneric;

namespace {

// Sums stay within what the collection's 32-bit counts can hold.
unsigned int addCount(unsigned int total, unsigned long long more) {
  const unsigned long long sum = static_cast<unsigned long long>(total) + more;
  return sum > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<unsigned int>(sum);
}

struct ProcessCounts {
  unsigned int blocks = 0, links = 0, cells = 0;
};

} // namespace

void Hdf5Reader::readCfdAmr(hid_t group, CADEntityCollection& model) {
  postdata::CDAnimationData& result = *m_pudAnimation;
  auto gas = std::make_unique<CADFeGasflowColl>(
      &model, "CFD AMR", 11, 76, result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  auto root = std::make_unique<CADFeRootCell>(
      &model, "CFD RootCell", 11, 77, result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  const int level = readIntAttribute(group, "CLEVEL");
  // A negative level has no meaning; it is kept as a level no frame can hold, so the mesh
  // generation refuses it with its message.
  gas->fnSetCLevel(static_cast<unsigned int>(level));
  const int contourCount = readIntAttribute(group, "CONTOUR_INFO");
  if (contourCount > 0) {
    for (std::string name : readNames(group, "CONTOUR_INFO", static_cast<size_t>(contourCount))) {
      gas->fnAddElementContourString(&name[0]);
      result.fnAddElementContourString(&name[0]);
    }
  }
  CADFeGasflowColl* collection = gas.get();
  model.fnAddEntityData(gas.release());
  model.fnAddEntityData(root.release());
  collection->fnCreateMap();
}

void Hdf5Reader::readCfdAmrFrameOf(hid_t group, CADGeneric& entity) {
  auto* gas = dynamic_cast<CADFeGasflowColl*>(&entity);
  if (gas == nullptr || dynamic_cast<CADFeRootCell*>(&entity) != nullptr)
    return;
  // The root cell made for the same group is the child right after the collection.
  CADFeRootCell* root = nullptr;
  if (auto* parent = dynamic_cast<CADEntityCollection*>(entity.fnGetParent())) {
    const int children = parent->fnGetNoOfEntities();
    for (int i = 0; i + 1 < children; ++i) {
      if (parent->fnGetEntityData(i) == &entity) {
        root = dynamic_cast<CADFeRootCell*>(parent->fnGetEntityData(i + 1));
        break;
      }
    }
  }
  readCfdAmrFrame(group, *gas, root);
}

void Hdf5Reader::readCfdAmrFrame(hid_t group, CADFeGasflowColl& gas, CADFeRootCell* root) {
  const int frame = m_iCurrentFrame - 1; // frames are stored under their number - 1
  Matrix matrix;
  if (matrix.open(group, "ROOT_CELL") && matrix.rows() >= 8 && matrix.columns() >= 3) {
    float rootPoints[24];
    if (matrix.read(8, 0, 3, H5T_NATIVE_FLOAT, rootPoints)) {
      gas.fnSetRootCell(frame, rootPoints);
      if (root != nullptr) {
        root->fnSetRootCell(frame, rootPoints);
      }
    } else {
      m_bFrameReadFailed = true;
    }
  }

  // Counting pass over the solver processes.
  std::vector<ProcessCounts> processCounts;
  unsigned int blocks = 0, links = 0, cells = 0;
  // One solver process reached by several links would count its blocks once per link.
  VisitedObjects visitedProcesses;
  visitNumbered(group, "PROC", [&](hid_t proc, long long) {
    if (!visitedProcesses.firstVisit(proc))
      refuseSecondLink(proc);
    ProcessCounts counts;
    const int activeBlocks = readIntAttribute(proc, "NR_ACTIVE_BLOCKS");
    if (activeBlocks > 0) {
      counts.blocks = static_cast<unsigned int>(
          backedColumns(proc, "BLOCK_DATA", static_cast<size_t>(activeBlocks)));
    }
    counts.links = static_cast<unsigned int>(backedColumns(proc, "FBLOCK", 0x7FFFFFFF));
    counts.cells = static_cast<unsigned int>(backedColumns(proc, "CELL_BLOCK", 0x7FFFFFFF));
    blocks = addCount(blocks, counts.blocks);
    links = addCount(links, counts.links);
    cells = addCount(cells, counts.cells);
    processCounts.push_back(counts);
  });
  gas.fnSetNrOfFaceLinks(frame, links);
  gas.fnSetNrOfCells(frame, cells);
  gas.fnSetNrOfActiveBlocks(frame, blocks);
  links = gas.fnGetNrOfFaceLinks(frame);
  cells = gas.fnGetNrOfCells(frame);
  blocks = gas.fnGetNrOfActiveBlocks(frame);

  // Reading pass: process k's records follow those of processes 1 to k - 1.
  size_t blockOffset = 0, linkOffset = 0, cellOffset = 0;
  const int contourCount = gas.fnGetNoOfElementContourString();
  const size_t valuesPerCell = static_cast<size_t>(contourCount > 0 ? contourCount : 0);
  // Base pointers of the records: the records of a frame lie one after the other, and
  // every column read below is clipped to the totals they were allocated for.
  int* blockData = gas.fnGetBlockData(frame, 0);
  float* blockPositions = gas.fnGetBlockPosition(frame, 0);
  int* faceLinks = gas.fnGetFaceLink(frame, 0);
  int* cellBlocks = gas.fnGetCellBlock(frame, 0);
  float* cellValues = gas.fnGetCellValues(frame);
  auto readInts = [&](hid_t proc, const char* name, hsize_t rows, size_t base, unsigned int total,
                      auto recordAt) {
    Matrix data;
    if (!data.open(proc, name) || data.rows() < rows) {
      return hsize_t(0);
    }
    const hsize_t columns = std::min<hsize_t>(data.columns(), base < total ? total - base : 0);
    if (!data.forEachSlice<int>(rows, columns, H5T_NATIVE_INT,
                                [&](hsize_t first, hsize_t n, const int* block) {
                                  for (hsize_t k = 0; k < n; ++k) {
                                    int* record = recordAt(base + first + k);
                                    for (hsize_t r = 0; r < rows && record; ++r)
                                      record[r] = block[r * n + k];
                                  }
                                })) {
      m_bFrameReadFailed = true;
    }
    return data.columns();
  };
  visitNumbered(
      group, "PROC", static_cast<long long>(processCounts.size()), [&](hid_t proc, long long) {
        readInts(proc, "BLOCK_DATA", 2, blockOffset, blocks,
                 [&](size_t i) { return blockData + 2 * i; });
        Matrix positions;
        hsize_t positionColumns = 0;
        if (positions.open(proc, "BLOCK_POSITION") && positions.rows() >= 3) {
          positionColumns = positions.columns();
          const hsize_t columns =
              std::min<hsize_t>(positionColumns, blockOffset < blocks ? blocks - blockOffset : 0);
          if (!positions.forEachSlice<float>(
                  3, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
                    for (hsize_t k = 0; k < n; ++k) {
                      float* p = blockPositions + 3 * (blockOffset + first + k);
                      for (int r = 0; r < 3; ++r)
                        p[r] = block[r * n + k];
                    }
                  }))
            m_bFrameReadFailed = true;
        }
        blockOffset += positionColumns;
        linkOffset += readInts(proc, "FBLOCK", 5, linkOffset, links,
                               [&](size_t i) { return faceLinks + 5 * i; });
        hsize_t cellColumns = readInts(proc, "CELL_BLOCK", 2, cellOffset, cells,
                                       [&](size_t i) { return cellBlocks + 2 * i; });
        for (int c = 0; c < contourCount; ++c) {
          Matrix values;
          if (!cellValues || !values.open(proc, gas.fnGetElementContourString(c)) ||
              values.rows() < 1) {
            continue;
          }
          cellColumns = values.columns();
          const hsize_t columns =
              std::min<hsize_t>(cellColumns, cellOffset < cells ? cells - cellOffset : 0);
          if (!values.forEachSlice<float>(
                  1, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
                    float* out = cellValues + (cellOffset + first) * valuesPerCell + c;
                    for (hsize_t k = 0; k < n; ++k)
                      out[k * valuesPerCell] = block[k];
                  }))
            m_bFrameReadFailed = true;
        }
        cellOffset += cellColumns;
      });
}

} // namespace hdf5
} // namespace postdatareader
