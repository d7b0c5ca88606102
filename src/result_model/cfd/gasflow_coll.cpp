#include "result_model/cfd/gasflow_coll.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace postdata {

namespace {

constexpr unsigned int kNodesPerElement = 8;

// Replaces records by count zeroed records of width values; a count that cannot be allocated
// leaves the frame without the array and answers false.
template <typename Vector> bool allocate(Vector& records, unsigned int count, size_t width) {
  Vector().swap(records);
  if (count == 0 || width == 0) {
    return true;
  }
  try {
    records.assign(static_cast<size_t>(count) * width, typename Vector::value_type());
  } catch (const std::exception&) {
    Vector().swap(records);
    return false;
  }
  return true;
}

template <typename Vector>
typename Vector::value_type* recordAt(Vector& records, unsigned int count, unsigned int index,
                                      size_t width) {
  if (index >= count || (static_cast<size_t>(index) + 1) * width > records.size()) {
    return nullptr;
  }
  return records.data() + static_cast<size_t>(index) * width;
}

void writeToStandardError(const char* line) { std::fprintf(stderr, "%s\n", line); }

} // namespace

// ---------------------------------------------------------------- CADFeGasflowColl

CADFeGasflowColl::CADFeGasflowColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                                   unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                                   CFrame& rudReferenceFrame)
    : CADFePartColl(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame, rudReferenceFrame),
      m_udSink(writeToStandardError) {
  fnSetNrOfTop(kNodesPerElement);
  fnSetElementType(FE_ELEM_SOLID8);
}

CADFeGasflowColl::~CADFeGasflowColl() = default;

// Carries over only the ID and the types. Frames and CLEVEL follow with fnDeepCopy, and the new
// entity starts with the standard error sink.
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
  auto* old = dynamic_cast<CADFeGasflowColl*>(pudGenericOld);
  if (!old) {
    return;
  }
  CLEVEL = old->CLEVEL;
  m_bConformingMesh = old->m_bConformingMesh;
  // Every stored frame is copied under its own number, so a frame without blocks between
  // two with blocks does not cut the copy short. Generated meshes are made again on request.
  for (auto& entry : old->m_mapFrames) {
    const int frame = entry.first;
    CfdFrameData_t& oldFrame = entry.second;
    fnSetNrOfCells(frame, oldFrame.uiCells);
    fnSetNrOfFaceLinks(frame, oldFrame.uiFaceLinks);
    fnSetNrOfActiveBlocks(frame, oldFrame.uiActiveBlocks);
    CfdFrameData_t& newFrame = m_mapFrames[frame];
    newFrame.vfRootCell = oldFrame.vfRootCell;
    auto copyInto = [](auto& target, const auto& source) {
      const size_t count = std::min(target.size(), source.size());
      std::copy(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(count),
                target.begin());
    };
    copyInto(newFrame.viCellBlocks, oldFrame.viCellBlocks);
    copyInto(newFrame.viFaceLinks, oldFrame.viFaceLinks);
    copyInto(newFrame.viBlockData, oldFrame.viBlockData);
    copyInto(newFrame.vfBlockPos, oldFrame.vfBlockPos);
    copyInto(newFrame.vfCellValues, oldFrame.vfCellValues);
  }
}

CfdFrameData_t* CADFeGasflowColl::fnFrame(int iFrame) {
  // Looks the frame up without inserting, so asking for an unknown frame does not create an empty
  // one. Map entries do not move, so the pointer survives the adding of other frames.
  auto it = m_mapFrames.find(iFrame);
  return it == m_mapFrames.end() ? nullptr : &it->second;
}

void CADFeGasflowColl::fnDiagnostic(const char* pcLine) {
  // Calling an empty std::function would throw, and an empty sink is the way to silence the lines.
  if (m_udSink) {
    m_udSink(pcLine);
  }
}

void CADFeGasflowColl::fnSetRootCell(int iFrame, const float* pfPoints) {
  CfdFrameData_t& data = fnFrameEntry(iFrame);
  if (!pfPoints) {
    data.vfRootCell.clear();
    return;
  }
  data.vfRootCell.assign(pfPoints, pfPoints + 24);
}

void CADFeGasflowColl::fnSetNrOfActiveBlocks(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& data = fnFrameEntry(iFrame);
  const bool allocated =
      allocate(data.viBlockData, uiCount, 2) && allocate(data.vfBlockPos, uiCount, 3);
  if (!allocated) {
    decltype(data.viBlockData)().swap(data.viBlockData);
    decltype(data.vfBlockPos)().swap(data.vfBlockPos);
  }
  data.uiActiveBlocks = allocated ? uiCount : 0;
}

void CADFeGasflowColl::fnSetNrOfFaceLinks(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& data = fnFrameEntry(iFrame);
  data.uiFaceLinks = allocate(data.viFaceLinks, uiCount, 5) ? uiCount : 0;
}

void CADFeGasflowColl::fnSetNrOfCells(int iFrame, unsigned int uiCount) {
  CfdFrameData_t& data = fnFrameEntry(iFrame);
  const bool allocated = allocate(data.viCellBlocks, uiCount, 2) &&
                         allocate(data.vfCellValues, uiCount, m_vstrElementContours.size());
  if (!allocated) {
    decltype(data.viCellBlocks)().swap(data.viCellBlocks);
    decltype(data.vfCellValues)().swap(data.vfCellValues);
  }
  data.uiCells = allocated ? uiCount : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfActiveBlocks(int iFrame) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? data->uiActiveBlocks : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfFaceLinks(int iFrame) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? data->uiFaceLinks : 0;
}

unsigned int CADFeGasflowColl::fnGetNrOfCells(int iFrame) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? data->uiCells : 0;
}

int* CADFeGasflowColl::fnGetBlockData(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? recordAt(data->viBlockData, data->uiActiveBlocks, uiIndex, 2) : nullptr;
}

float* CADFeGasflowColl::fnGetBlockPosition(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? recordAt(data->vfBlockPos, data->uiActiveBlocks, uiIndex, 3) : nullptr;
}

int* CADFeGasflowColl::fnGetFaceLink(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? recordAt(data->viFaceLinks, data->uiFaceLinks, uiIndex, 5) : nullptr;
}

int* CADFeGasflowColl::fnGetCellBlock(int iFrame, unsigned int uiIndex) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data ? recordAt(data->viCellBlocks, data->uiCells, uiIndex, 2) : nullptr;
}

float CADFeGasflowColl::fnGetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour) {
  CfdFrameData_t* data = fnFrame(iFrame);
  const size_t contours = m_vstrElementContours.size();
  if (!data || uiCell >= data->uiCells || uiContour >= contours) {
    return 0.0f;
  }
  const size_t position = static_cast<size_t>(uiCell) * contours + uiContour;
  return position < data->vfCellValues.size() ? data->vfCellValues[position] : 0.0f;
}

float* CADFeGasflowColl::fnGetCellValues(int iFrame) {
  CfdFrameData_t* data = fnFrame(iFrame);
  return data && !data->vfCellValues.empty() ? data->vfCellValues.data() : nullptr;
}

bool CADFeGasflowColl::fnSetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour,
                                      float fValue) {
  CfdFrameData_t* data = fnFrame(iFrame);
  const size_t contours = m_vstrElementContours.size();
  if (!data || uiCell >= data->uiCells || uiContour >= contours) {
    return false;
  }
  const size_t position = static_cast<size_t>(uiCell) * contours + uiContour;
  if (position >= data->vfCellValues.size()) {
    return false;
  }
  data->vfCellValues[position] = fValue;
  return true;
}

void CADFeGasflowColl::fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                         int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                         int iFrameIndex) {
  rMinValue = 0.0f;
  rMaxValue = 0.0f;
  int frames = 0;
  for (auto& entry : m_mapFrames) {
    if (!entry.second.vfCellValues.empty()) {
      ++frames;
    }
  }
  // Frames below -1 have no meaning; they answer 0.0 like frames not yet read.
  if (iFrameIndex >= frames || iFrameIndex < -1) {
    return;
  }
  const int first = iFrameIndex == -1 ? 0 : iFrameIndex;
  const int end = iFrameIndex == -1 ? frames : iFrameIndex + 1;
  MinMaxInfo_t key;
  key.frameBegin = first;
  key.frameEnd = end;
  key.ContourX = iContourIndex;
  key.ContourY = bResultant ? iContourIndexY : -1;
  key.ContourZ = bResultant ? iContourIndexZ : -1;
  auto it = m_mapMinMax.find(key);
  if (it != m_mapMinMax.end()) {
    rMinValue = it->second.min;
    rMaxValue = it->second.max;
    return;
  }
  // Negative contour numbers name no stored contour and read as 0.0.
  auto valueAt = [&](int frame, unsigned int cell) {
    auto contourAt = [&](int contour) {
      return contour < 0 ? 0.0f : fnGetCellValue(frame, cell, static_cast<unsigned int>(contour));
    };
    const float x = contourAt(iContourIndex);
    if (!bResultant) {
      return x;
    }
    const float y = contourAt(iContourIndexY);
    const float z = contourAt(iContourIndexZ);
    const float sum = x * x + y * y + z * z;
    return static_cast<float>(std::sqrt(sum));
  };
  float lowest = valueAt(first, 0);
  float highest = lowest;
  for (int j = first; j < end; ++j) {
    const unsigned int cells = fnGetNrOfCells(j);
    for (unsigned int k = 0; k < cells; ++k) {
      const float v = valueAt(j, k);
      if (v < lowest) {
        lowest = v;
      }
      if (v > highest) {
        highest = v;
      }
    }
  }
  m_mapMinMax[key] = MinMaxValueInfo_t{lowest, highest};
  rMinValue = lowest;
  rMaxValue = highest;
}

float CADFeGasflowColl::fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex) {
  const int frame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* data = fnFrame(frame);
  if (!data || iElementIndex < 0 || iContourIndex < 0 ||
      static_cast<unsigned int>(iElementIndex) >= data->uiGenElements ||
      static_cast<size_t>(iElementIndex) >= data->udElements.size()) {
    return 0.0f;
  }
  const unsigned int cell = data->udElements.at(static_cast<size_t>(iElementIndex))[8];
  return fnGetCellValue(frame, cell, static_cast<unsigned int>(iContourIndex));
}

unsigned int CADFeGasflowColl::fnGetNrOfElements(int iFrameIndex) {
  const int frame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* data = fnFrame(frame);
  if (data && data->uiGenElements == 0 && !data->bGenFailed) {
    fnGenTopology(frame);
  }
  return data ? data->uiGenElements : 0;
}

unsigned int CADFeGasflowColl::fnGetElementId(unsigned int uiElementIndex) {
  return uiElementIndex;
}

unsigned int* CADFeGasflowColl::fnGetTopology(int iFrameIndex, unsigned int uiElementIndex) {
  CfdFrameData_t* data = fnFrame(iFrameIndex < 0 ? 0 : iFrameIndex);
  if (!data || uiElementIndex >= data->uiGenElements || uiElementIndex >= data->udElements.size()) {
    return nullptr;
  }
  return data->udElements.at(uiElementIndex);
}

float* CADFeGasflowColl::fnGetNodeCoordinates(int iFrameIndex) {
  const int frame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* data = fnFrame(frame);
  if (!data) {
    return nullptr;
  }
  if (data->uiGenNodes == 0 && !data->bGenFailed) {
    fnGenTopology(frame);
  }
  return data->vfNodeCoordinates.empty() ? nullptr : data->vfNodeCoordinates.data();
}

unsigned int CADFeGasflowColl::fnGetNrOfNodes(int iFrameIndex) {
  const int frame = iFrameIndex < 0 ? 0 : iFrameIndex;
  CfdFrameData_t* data = fnFrame(frame);
  if (data && data->uiGenNodes == 0 && !data->bGenFailed) {
    fnGenTopology(frame);
  }
  return data ? data->uiGenNodes : 0;
}

// ---------------------------------------------------------------- CADFeRootCell

CADFeRootCell::CADFeRootCell(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADFeGasflowColl(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                       rudReferenceFrame) {}

CADFeRootCell::~CADFeRootCell() = default;

// Needed so that a copy stays a root cell; the inherited version would create the block entity
// instead.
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

// Fixed answer for any frame, which also keeps the root cell from starting a mesh generation.
unsigned int CADFeRootCell::fnGetNrOfElements(int) { return 1; }

unsigned int CADFeRootCell::fnGetElementId(unsigned int) { return 1; }

// Hands out the same member array whatever the arguments, so it lives as long as the entity.
unsigned int* CADFeRootCell::fnGetTopology(int, unsigned int) { return m_auiRootTopology; }

float* CADFeRootCell::fnGetNodeCoordinates(int iFrameIndex) {
  if (iFrameIndex < 0) {
    return nullptr;
  }
  CfdFrameData_t* data = fnFrame(iFrameIndex);
  return data && data->vfRootCell.size() == 24 ? data->vfRootCell.data() : nullptr;
}

// Reports 8 even for a frame without a root cell, so callers must check the coordinates for null
// before reading them.
unsigned int CADFeRootCell::fnGetNrOfNodes(int) { return 8; }

} // namespace postdata
