#include "result_model/cfd/gasflow_coll.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace postdata {

namespace {

constexpr unsigned int kNodesPerElement = 8;

// Replaces rv by uiCount zeroed records of uiWidth values; a count that cannot be allocated
// leaves the frame without the array and answers false.
template <typename T> bool fnAllocate(std::vector<T>& rv, unsigned int uiCount, size_t uiWidth) {
  std::vector<T>().swap(rv);
  if (uiCount == 0 || uiWidth == 0) {
    return true;
  }
  try {
    rv.assign(static_cast<size_t>(uiCount) * uiWidth, T());
  } catch (const std::exception&) {
    std::vector<T>().swap(rv);
    return false;
  }
  return true;
}

template <typename T>
T* fnRecord(std::vector<T>& rv, unsigned int uiCount, unsigned int uiIndex, size_t uiWidth) {
  if (uiIndex >= uiCount || (static_cast<size_t>(uiIndex) + 1) * uiWidth > rv.size()) {
    return nullptr;
  }
  return rv.data() + static_cast<size_t>(uiIndex) * uiWidth;
}

void fnWriteToStandardError(const char* pcLine) { std::fprintf(stderr, "%s\n", pcLine); }

} // namespace

// ---------------------------------------------------------------- CADFeGasflowColl

CADFeGasflowColl::CADFeGasflowColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                                   unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                                   CFrame& rudReferenceFrame)
    : CADFePartColl(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame, rudReferenceFrame),
      m_udSink(fnWriteToStandardError) {
  fnSetNrOfTop(kNodesPerElement);
  fnSetElementType(FE_ELEM_SOLID8);
}

CADFeGasflowColl::~CADFeGasflowColl() = default;

CADGeneric* CADFeGasflowColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                         CFrame& rudReferenceFrame) {
  return new CADFeGasflowColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                              rudCurrentFrame, rudReferenceFrame);
}

void CADFeGasflowColl::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                                  CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  m_mapFrames.clear();
  m_mapMinMax.clear();
  CADFePartColl::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
  auto* pudOld = dynamic_cast<CADFeGasflowColl*>(pudGenericOld);
  if (!pudOld) {
    return;
  }
  CLEVEL = pudOld->CLEVEL;
  m_bConformingMesh = pudOld->m_bConformingMesh;
  // Every stored frame is copied under its own number, so a frame without blocks between
  // two with blocks does not cut the copy short. Generated meshes are made again on request.
  for (auto& rudEntry : pudOld->m_mapFrames) {
    const int iFrame = rudEntry.first;
    CfdFrameData_t& rudOld = rudEntry.second;
    fnSetNrOfCells(iFrame, rudOld.uiCells);
    fnSetNrOfFaceLinks(iFrame, rudOld.uiFaceLinks);
    fnSetNrOfActiveBlocks(iFrame, rudOld.uiActiveBlocks);
    CfdFrameData_t& rudNew = m_mapFrames[iFrame];
    rudNew.vfRootCell = rudOld.vfRootCell;
    auto fnCopyInto = [](auto& rvTarget, const auto& rvSource) {
      const size_t uiCount = std::min(rvTarget.size(), rvSource.size());
      std::copy(rvSource.begin(), rvSource.begin() + static_cast<std::ptrdiff_t>(uiCount),
                rvTarget.begin());
    };
    fnCopyInto(rudNew.viCellBlocks, rudOld.viCellBlocks);
    fnCopyInto(rudNew.viFaceLinks, rudOld.viFaceLinks);
    fnCopyInto(rudNew.viBlockData, rudOld.viBlockData);
    fnCopyInto(rudNew.vfBlockPos, rudOld.vfBlockPos);
    fnCopyInto(rudNew.vfCellValues, rudOld.vfCellValues);
  }
}

CfdFrameData_t* CADFeGasflowColl::fnFrame(int iFrame) {
  auto it = m_mapFrames.find(iFrame);
  return it == m_mapFrames.end() ? nullptr : &it->second;
}

void CADFeGasflowColl::fnDiagnostic(const char* pcLine) {
  if (m_udSink) {
    m_udSink(pcLine);
  }
}

void CADFeGasflowColl::fnSetRootCell(int iFrame, const float* pfPoints) {
  CfdFrameData_t& rudFrame = fnFrameEntry(iFrame);
  if (!pfPoints) {
    rudFrame.vfRootCell.clear();
    return;
  }
  rudFrame.vfRootCell.assign(pfPoints, pfPoints + 24);
}

void CADFeGasflowColl::fnSetNrOfActiveBlocks(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& rudFrame = fnFrameEntry(iFrame);
  const bool bDone =
      fnAllocate(rudFrame.viBlockData, uiCount, 2) && fnAllocate(rudFrame.vfBlockPos, uiCount, 3);
  if (!bDone) {
    std::vector<int>().swap(rudFrame.viBlockData);
    std::vector<float>().swap(rudFrame.vfBlockPos);
  }
  rudFrame.uiActiveBlocks = bDone ? uiCount : 0;
}

void CADFeGasflowColl::fnSetNrOfFaceLinks(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& rudFrame = fnFrameEntry(iFrame);
  rudFrame.uiFaceLinks = fnAllocate(rudFrame.viFaceLinks, uiCount, 5) ? uiCount : 0;
}

void CADFeGasflowColl::fnSetNrOfCells(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& rudFrame = fnFrameEntry(iFrame);
  const bool bDone = fnAllocate(rudFrame.viCellBlocks, uiCount, 2) &&
                     fnAllocate(rudFrame.vfCellValues, uiCount, m_vstrElementContours.size());
  if (!bDone) {
    std::vector<int>().swap(rudFrame.viCellBlocks);
    std::vector<float>().swap(rudFrame.vfCellValues);
  }
  rudFrame.uiCells = bDone ? uiCount : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfActiveBlocks(int iFrame) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? pudFrame->uiActiveBlocks : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfFaceLinks(int iFrame) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? pudFrame->uiFaceLinks : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfCells(int iFrame) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? pudFrame->uiCells : 0;
}

int* CADFeGasflowColl::fnGetBlockData(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? fnRecord(pudFrame->viBlockData, pudFrame->uiActiveBlocks, uiIndex, 2) : nullptr;
}

float* CADFeGasflowColl::fnGetBlockPosition(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? fnRecord(pudFrame->vfBlockPos, pudFrame->uiActiveBlocks, uiIndex, 3) : nullptr;
}

int* CADFeGasflowColl::fnGetFaceLink(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? fnRecord(pudFrame->viFaceLinks, pudFrame->uiFaceLinks, uiIndex, 5) : nullptr;
}

int* CADFeGasflowColl::fnGetCellBlock(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame ? fnRecord(pudFrame->viCellBlocks, pudFrame->uiCells, uiIndex, 2) : nullptr;
}

float CADFeGasflowColl::fnGetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  const size_t uiContours = m_vstrElementContours.size();
  if (!pudFrame || uiCell >= pudFrame->uiCells || uiContour >= uiContours) {
    return 0.0f;
  }
  const size_t uiPos = static_cast<size_t>(uiCell) * uiContours + uiContour;
  return uiPos < pudFrame->vfCellValues.size() ? pudFrame->vfCellValues[uiPos] : 0.0f;
}

float* CADFeGasflowColl::fnGetCellValues(int iFrame) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  return pudFrame && !pudFrame->vfCellValues.empty() ? pudFrame->vfCellValues.data() : nullptr;
}

bool CADFeGasflowColl::fnSetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour,
                                      float fValue) {
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  const size_t uiContours = m_vstrElementContours.size();
  if (!pudFrame || uiCell >= pudFrame->uiCells || uiContour >= uiContours) {
    return false;
  }
  const size_t uiPos = static_cast<size_t>(uiCell) * uiContours + uiContour;
  if (uiPos >= pudFrame->vfCellValues.size()) {
    return false;
  }
  pudFrame->vfCellValues[uiPos] = fValue;
  return true;
}

void CADFeGasflowColl::fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                         int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                         int iFrameIndex) {
  rMinValue = 0.0f;
  rMaxValue = 0.0f;
  int iFrames = 0;
  for (auto& rudEntry : m_mapFrames) {
    if (!rudEntry.second.vfCellValues.empty()) {
      ++iFrames;
    }
  }
  // Frames below -1 have no meaning; they answer 0.0 like frames not yet read.
  if (iFrameIndex >= iFrames || iFrameIndex < -1) {
    return;
  }
  const int iFirst = iFrameIndex == -1 ? 0 : iFrameIndex;
  const int iEnd = iFrameIndex == -1 ? iFrames : iFrameIndex + 1;
  MinMaxInfo_t udKey;
  udKey.frameBegin = iFirst;
  udKey.frameEnd = iEnd;
  udKey.ContourX = iContourIndex;
  udKey.ContourY = bResultant ? iContourIndexY : -1;
  udKey.ContourZ = bResultant ? iContourIndexZ : -1;
  auto it = m_mapMinMax.find(udKey);
  if (it != m_mapMinMax.end()) {
    rMinValue = it->second.min;
    rMaxValue = it->second.max;
    return;
  }
  // Negative contour numbers name no stored contour and read as 0.0.
  auto fnValue = [&](int iFrame, unsigned int uiCell) {
    auto fnAt = [&](int iContour) {
      return iContour < 0 ? 0.0f
                          : fnGetCellValue(iFrame, uiCell, static_cast<unsigned int>(iContour));
    };
    const float x = fnAt(iContourIndex);
    if (!bResultant) {
      return x;
    }
    const float y = fnAt(iContourIndexY);
    const float z = fnAt(iContourIndexZ);
    const float fSum = x * x + y * y + z * z;
    return static_cast<float>(std::sqrt(fSum));
  };
  float fMin = fnValue(iFirst, 0);
  float fMax = fMin;
  for (int j = iFirst; j < iEnd; ++j) {
    const unsigned int uiCells = fnGetNrOfCells(j);
    for (unsigned int k = 0; k < uiCells; ++k) {
      const float v = fnValue(j, k);
      if (v < fMin) {
        fMin = v;
      }
      if (v > fMax) {
        fMax = v;
      }
    }
  }
  m_mapMinMax[udKey] = MinMaxValueInfo_t{fMin, fMax};
  rMinValue = fMin;
  rMaxValue = fMax;
}

float CADFeGasflowColl::fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex) {
  const int iFrame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  if (!pudFrame || iElementIndex < 0 || iContourIndex < 0 ||
      static_cast<unsigned int>(iElementIndex) >= pudFrame->uiGenElements ||
      static_cast<size_t>(iElementIndex) >= pudFrame->udElements.size()) {
    return 0.0f;
  }
  const unsigned int uiCell = pudFrame->udElements.at(static_cast<size_t>(iElementIndex))[8];
  return fnGetCellValue(iFrame, uiCell, static_cast<unsigned int>(iContourIndex));
}

unsigned int CADFeGasflowColl::fnGetNrOfElements(int iFrameIndex) {
  const int iFrame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  if (pudFrame && pudFrame->uiGenElements == 0 && !pudFrame->bGenFailed) {
    fnGenTopology(iFrame);
  }
  return pudFrame ? pudFrame->uiGenElements : 0;
}

unsigned int CADFeGasflowColl::fnGetElementId(unsigned int uiElementIndex) {
  return uiElementIndex;
}

unsigned int* CADFeGasflowColl::fnGetTopology(int iFrameIndex, unsigned int uiElementIndex) {
  CfdFrameData_t* pudFrame = fnFrame(iFrameIndex < 0 ? 0 : iFrameIndex);
  if (!pudFrame || uiElementIndex >= pudFrame->uiGenElements ||
      uiElementIndex >= pudFrame->udElements.size()) {
    return nullptr;
  }
  return pudFrame->udElements.at(uiElementIndex);
}

float* CADFeGasflowColl::fnGetNodeCoordinates(int iFrameIndex) {
  const int iFrame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  if (!pudFrame) {
    return nullptr;
  }
  if (pudFrame->uiGenNodes == 0 && !pudFrame->bGenFailed) {
    fnGenTopology(iFrame);
  }
  return pudFrame->vfNodeCoordinates.empty() ? nullptr : pudFrame->vfNodeCoordinates.data();
}

unsigned int CADFeGasflowColl::fnGetNrOfNodes(int iFrameIndex) {
  const int iFrame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* pudFrame = fnFrame(iFrame);
  if (pudFrame && pudFrame->uiGenNodes == 0 && !pudFrame->bGenFailed) {
    fnGenTopology(iFrame);
  }
  return pudFrame ? pudFrame->uiGenNodes : 0;
}

// ---------------------------------------------------------------- CADFeRootCell

CADFeRootCell::CADFeRootCell(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADFeGasflowColl(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                       rudReferenceFrame) {}

CADFeRootCell::~CADFeRootCell() = default;

CADGeneric* CADFeRootCell::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  return new CADFeRootCell(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

void CADFeRootCell::fnGetMinMaxValues(bool, int, int, int, float& rMinValue, float& rMaxValue,
                                      int) {
  rMinValue = 0.0f;
  rMaxValue = 0.0f;
}

float CADFeRootCell::fnGetContourValue(int, int, int) { return 0.0f; }

unsigned int CADFeRootCell::fnGetNrOfElements(int) { return 1; }

unsigned int CADFeRootCell::fnGetElementId(unsigned int) { return 1; }

unsigned int* CADFeRootCell::fnGetTopology(int, unsigned int) { return m_auiRootTopology; }

float* CADFeRootCell::fnGetNodeCoordinates(int iFrameIndex) {
  if (iFrameIndex < 0) {
    return nullptr;
  }
  CfdFrameData_t* pudFrame = fnFrame(iFrameIndex);
  return pudFrame && pudFrame->vfRootCell.size() == 24 ? pudFrame->vfRootCell.data() : nullptr;
}

unsigned int CADFeRootCell::fnGetNrOfNodes(int) { return 8; }

} // namespace postdata
