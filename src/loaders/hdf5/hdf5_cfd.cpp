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
unsigned int fnAddCount(unsigned int uiTotal, unsigned long long ullMore) {
  const unsigned long long ullSum = static_cast<unsigned long long>(uiTotal) + ullMore;
  return ullSum > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<unsigned int>(ullSum);
}

struct ProcessCounts {
  unsigned int uiBlocks = 0, uiLinks = 0, uiCells = 0;
};

} // namespace

void Hdf5Reader::readCfdAmr(hid_t group, CADEntityCollection& model) {
  postdata::CDAnimationData& result = *m_pudAnimation;
  auto pudGas = std::make_unique<CADFeGasflowColl>(
      &model, "CFD AMR", 11, 76, result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  auto pudRoot = std::make_unique<CADFeRootCell>(
      &model, "CFD RootCell", 11, 77, result.fnGetCurrentFrame(), result.fnGetReferenceFrame());
  const int iCLevel = readIntAttribute(group, "CLEVEL");
  // A negative level has no meaning; it is kept as a level no frame can hold, so the mesh
  // generation refuses it with its message.
  pudGas->fnSetCLevel(static_cast<unsigned int>(iCLevel));
  const int iContours = readIntAttribute(group, "CONTOUR_INFO");
  if (iContours > 0) {
    for (std::string name : readNames(group, "CONTOUR_INFO", static_cast<size_t>(iContours))) {
      pudGas->fnAddElementContourString(&name[0]);
      result.fnAddElementContourString(&name[0]);
    }
  }
  CADFeGasflowColl* pudGasRaw = pudGas.get();
  model.fnAddEntityData(pudGas.release());
  model.fnAddEntityData(pudRoot.release());
  pudGasRaw->fnCreateMap();
}

void Hdf5Reader::readCfdAmrFrameOf(hid_t group, CADGeneric& entity) {
  auto* pudGas = dynamic_cast<CADFeGasflowColl*>(&entity);
  if (pudGas == nullptr || dynamic_cast<CADFeRootCell*>(&entity) != nullptr)
    return;
  // The root cell made for the same group is the child right after the collection.
  CADFeRootCell* pudRoot = nullptr;
  if (auto* pudModel = dynamic_cast<CADEntityCollection*>(entity.fnGetParent())) {
    const int iChildren = pudModel->fnGetNoOfEntities();
    for (int i = 0; i + 1 < iChildren; ++i) {
      if (pudModel->fnGetEntityData(i) == &entity) {
        pudRoot = dynamic_cast<CADFeRootCell*>(pudModel->fnGetEntityData(i + 1));
        break;
      }
    }
  }
  readCfdAmrFrame(group, *pudGas, pudRoot);
}

void Hdf5Reader::readCfdAmrFrame(hid_t group, CADFeGasflowColl& gas, CADFeRootCell* root) {
  const int iFrame = m_iCurrentFrame - 1; // frames are stored under their number - 1
  Matrix matrix;
  if (matrix.open(group, "ROOT_CELL") && matrix.rows() >= 8 && matrix.columns() >= 3) {
    float afPoints[24];
    if (matrix.read(8, 0, 3, H5T_NATIVE_FLOAT, afPoints)) {
      gas.fnSetRootCell(iFrame, afPoints);
      if (root != nullptr) {
        root->fnSetRootCell(iFrame, afPoints);
      }
    } else {
      m_bFrameReadFailed = true;
    }
  }

  // Counting pass over the solver processes.
  std::vector<ProcessCounts> vProcesses;
  unsigned int uiBlocks = 0, uiLinks = 0, uiCells = 0;
  // One solver process reached by several links would count its blocks once per link.
  VisitedObjects udProcesses;
  visitNumbered(group, "PROC", [&](hid_t proc, long long) {
    if (!udProcesses.firstVisit(proc))
      refuseSecondLink(proc);
    ProcessCounts udCounts;
    const int iActive = readIntAttribute(proc, "NR_ACTIVE_BLOCKS");
    if (iActive > 0) {
      udCounts.uiBlocks = static_cast<unsigned int>(
          backedColumns(proc, "BLOCK_DATA", static_cast<size_t>(iActive)));
    }
    udCounts.uiLinks = static_cast<unsigned int>(backedColumns(proc, "FBLOCK", 0x7FFFFFFF));
    udCounts.uiCells = static_cast<unsigned int>(backedColumns(proc, "CELL_BLOCK", 0x7FFFFFFF));
    uiBlocks = fnAddCount(uiBlocks, udCounts.uiBlocks);
    uiLinks = fnAddCount(uiLinks, udCounts.uiLinks);
    uiCells = fnAddCount(uiCells, udCounts.uiCells);
    vProcesses.push_back(udCounts);
  });
  gas.fnSetNrOfFaceLinks(iFrame, uiLinks);
  gas.fnSetNrOfCells(iFrame, uiCells);
  gas.fnSetNrOfActiveBlocks(iFrame, uiBlocks);
  uiLinks = gas.fnGetNrOfFaceLinks(iFrame);
  uiCells = gas.fnGetNrOfCells(iFrame);
  uiBlocks = gas.fnGetNrOfActiveBlocks(iFrame);

  // Reading pass: process k's records follow those of processes 1 to k - 1.
  size_t uiBlockPos = 0, uiLinkPos = 0, uiCellPos = 0;
  const int iContours = gas.fnGetNoOfElementContourString();
  const size_t uiContours = static_cast<size_t>(iContours > 0 ? iContours : 0);
  // Base pointers of the records: the records of a frame lie one after the other, and
  // every column read below is clipped to the totals they were allocated for.
  int* piBlockData = gas.fnGetBlockData(iFrame, 0);
  float* pfBlockPos = gas.fnGetBlockPosition(iFrame, 0);
  int* piLinks = gas.fnGetFaceLink(iFrame, 0);
  int* piCellBlocks = gas.fnGetCellBlock(iFrame, 0);
  float* pfValues = gas.fnGetCellValues(iFrame);
  auto fnReadInts = [&](hid_t proc, const char* pcName, hsize_t rows, size_t uiBase,
                        unsigned int uiTotal, auto fnRecord) {
    Matrix data;
    if (!data.open(proc, pcName) || data.rows() < rows) {
      return hsize_t(0);
    }
    const hsize_t columns =
        std::min<hsize_t>(data.columns(), uiBase < uiTotal ? uiTotal - uiBase : 0);
    if (!data.forEachSlice<int>(rows, columns, H5T_NATIVE_INT,
                                [&](hsize_t first, hsize_t n, const int* block) {
                                  for (hsize_t k = 0; k < n; ++k) {
                                    int* piRecord = fnRecord(uiBase + first + k);
                                    for (hsize_t r = 0; r < rows && piRecord; ++r)
                                      piRecord[r] = block[r * n + k];
                                  }
                                })) {
      m_bFrameReadFailed = true;
    }
    return data.columns();
  };
  visitNumbered(
      group, "PROC", static_cast<long long>(vProcesses.size()), [&](hid_t proc, long long) {
        fnReadInts(proc, "BLOCK_DATA", 2, uiBlockPos, uiBlocks,
                   [&](size_t i) { return piBlockData + 2 * i; });
        Matrix positions;
        hsize_t positionColumns = 0;
        if (positions.open(proc, "BLOCK_POSITION") && positions.rows() >= 3) {
          positionColumns = positions.columns();
          const hsize_t columns =
              std::min<hsize_t>(positionColumns, uiBlockPos < uiBlocks ? uiBlocks - uiBlockPos : 0);
          if (!positions.forEachSlice<float>(
                  3, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
                    for (hsize_t k = 0; k < n; ++k) {
                      float* p = pfBlockPos + 3 * (uiBlockPos + first + k);
                      for (int r = 0; r < 3; ++r)
                        p[r] = block[r * n + k];
                    }
                  }))
            m_bFrameReadFailed = true;
        }
        uiBlockPos += positionColumns;
        uiLinkPos += fnReadInts(proc, "FBLOCK", 5, uiLinkPos, uiLinks,
                                [&](size_t i) { return piLinks + 5 * i; });
        hsize_t cellColumns = fnReadInts(proc, "CELL_BLOCK", 2, uiCellPos, uiCells,
                                         [&](size_t i) { return piCellBlocks + 2 * i; });
        for (int c = 0; c < iContours; ++c) {
          Matrix values;
          if (!pfValues || !values.open(proc, gas.fnGetElementContourString(c)) ||
              values.rows() < 1) {
            continue;
          }
          cellColumns = values.columns();
          const hsize_t columns =
              std::min<hsize_t>(cellColumns, uiCellPos < uiCells ? uiCells - uiCellPos : 0);
          if (!values.forEachSlice<float>(
                  1, columns, H5T_NATIVE_FLOAT, [&](hsize_t first, hsize_t n, const float* block) {
                    float* pfOut = pfValues + (uiCellPos + first) * uiContours + c;
                    for (hsize_t k = 0; k < n; ++k)
                      pfOut[k * uiContours] = block[k];
                  }))
            m_bFrameReadFailed = true;
        }
        uiCellPos += cellColumns;
      });
}

} // namespace hdf5
} // namespace postdatareader
