#include "result_model/fe_collections.h"

#include "result_model/string_list.h"

#include <cstring>
#include <tuple>

#include "result_model/contour_min_max.h"

namespace postdata {

using detail::fnStringAt;

namespace {

// An index out of range leaves the list untouched; otherwise later names move down by one.
void fnEraseAt(std::vector<std::string>& rvstrList, int iIndex) {
  if (iIndex >= 0 && static_cast<size_t>(iIndex) < rvstrList.size()) {
    rvstrList.erase(rvstrList.begin() + iIndex);
  }
}

// The match is exact, including case, and the first of several equal names is returned. The
// position found is also the number of that contour's block in a frame.
int fnIndexOf(const std::vector<std::string>& rvstrList, const char* pcName) {
  if (!pcName) {
    return -1;
  }
  for (size_t i = 0; i < rvstrList.size(); ++i) {
    if (rvstrList[i] == pcName) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

float fnContourValueAt(const std::vector<ContourFrameType>& rvvfFrames, size_t uiCount,
                       int iFrameIndex, int iContourIndex, int iItemIndex) {
  if (iFrameIndex < 0 || static_cast<size_t>(iFrameIndex) >= rvvfFrames.size() ||
      iContourIndex < 0 || iItemIndex < 0 || static_cast<size_t>(iItemIndex) >= uiCount) {
    return 0.0f;
  }
  const ContourFrameType& rvfFrame = rvvfFrames[static_cast<size_t>(iFrameIndex)];
  const size_t pos = static_cast<size_t>(iContourIndex) * uiCount + static_cast<size_t>(iItemIndex);
  return pos < rvfFrame.size() ? rvfFrame[pos] : 0.0f;
}

} // namespace

// Compares the five fields in turn, which gives the strict order a sorted container needs. Two
// keys are equivalent only when all five fields agree.
bool MinMaxCompare_t::operator()(const MinMaxInfo_t& a, const MinMaxInfo_t& b) const {
  return std::tie(a.ContourX, a.ContourY, a.ContourZ, a.frameBegin, a.frameEnd) <
         std::tie(b.ContourX, b.ContourY, b.ContourZ, b.frameBegin, b.frameEnd);
}

// ---------------------------------------------------------------- CADFePartColl

CADFePartColl::CADFePartColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADEntityCollection(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                          rudReferenceFrame),
      m_uiParentType(pudParent ? pudParent->fnGetDataType() : 0) {}

CADFePartColl::~CADFePartColl() = default;

// The constructor takes the parent type from the new parent, or 0 without one; a following
// fnDeepCopy replaces it with the source's value.
CADGeneric* CADFePartColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  return new CADFePartColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

void CADFePartColl::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                               CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  auto* old = dynamic_cast<CADFePartColl*>(pudGenericOld);
  if (!old) {
    CADEntityCollection::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
    return;
  }
  m_vpfContourFrames.clear();
  m_puiElementIds.clear();
  m_puiTopology.clear();
  m_mapFailures.clear();
  m_mapMinMax.clear();
  m_vstrElementContours = old->m_vstrElementContours;
  m_strElemType = old->m_strElemType;
  m_uiElementType = old->m_uiElementType;
  m_uiParentType = old->m_uiParentType;
  CADEntityCollection::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
  m_uiNrOfTop = old->m_uiNrOfTop;
  m_uiNrOfElements = old->m_uiNrOfElements;
  m_puiElementIds = old->m_puiElementIds;
  m_puiTopology = old->m_puiTopology;
  m_mapFailures = old->m_mapFailures;
  // Each frame is copied whole, as stored, so a frame never reads beyond the old array.
  m_vpfContourFrames = old->m_vpfContourFrames;
}

void CADFePartColl::fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                      int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                      int iFrameIndex) {
  detail::fnCachedContourMinMax(m_mapMinMax, m_vpfContourFrames, fnGetNrOfElements(iFrameIndex),
                                bResultant, iContourIndex, iContourIndexY, iContourIndexZ,
                                rMinValue, rMaxValue, iFrameIndex);
}

float CADFePartColl::fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex) {
  return fnContourValueAt(m_vpfContourFrames, fnGetNrOfElements(iFrameIndex), iFrameIndex,
                          iContourIndex, iElementIndex);
}

// The count is the same for all frames, which is why the index is ignored.
unsigned int CADFePartColl::fnGetNrOfElements(int /*iFrameIndex*/) { return m_uiNrOfElements; }

unsigned int CADFePartColl::fnGetElementId(unsigned int uiElementIndex) {
  // Both limits are needed: fnSetNrOfElements(0) leaves the ID array at its old size, so the size
  // alone would still let old IDs through. The result 0 also stands for an ID that was not set
  // yet.
  if (uiElementIndex >= m_uiNrOfElements || uiElementIndex >= m_puiElementIds.size()) {
    return 0;
  }
  return m_puiElementIds[uiElementIndex];
}

unsigned int* CADFePartColl::fnGetTopology(int /*iFrameIndex*/, unsigned int uiElementIndex) {
  return fnTopologyRow(uiElementIndex);
}

unsigned int* CADFePartColl::fnTopologyRow(unsigned int uiElementIndex) {
  if (m_uiNrOfTop == 0 || uiElementIndex >= m_uiNrOfElements) {
    return nullptr;
  }
  // The array keeps the shape it was created with when the counts change later on.
  const size_t start = static_cast<size_t>(uiElementIndex) * m_uiNrOfTop;
  if (start + m_uiNrOfTop > m_puiTopology.size()) {
    return nullptr;
  }
  return m_puiTopology.data() + start;
}

// This and fnSetNrOfTop may be called in either order; whichever supplies the second nonzero value
// creates the topology array.
void CADFePartColl::fnSetNrOfElements(unsigned int nrofelements) {
  m_uiNrOfElements = nrofelements;
  if (nrofelements != 0) {
    // Each call with a nonzero count resets all element IDs to 0, so set the count before the IDs.
    m_puiElementIds.assign(nrofelements, 0);
  }
  // An array that already exists is left alone, so node numbers stored earlier survive a repeated
  // call.
  if (m_uiNrOfTop != 0 && nrofelements != 0 && m_puiTopology.empty()) {
    m_puiTopology.assign(static_cast<size_t>(m_uiNrOfTop) * nrofelements, 0);
  }
}

void CADFePartColl::fnSetNrOfTop(unsigned int nroftop) {
  m_uiNrOfTop = nroftop;
  if (nroftop != 0 && m_uiNrOfElements != 0 && m_puiTopology.empty()) {
    m_puiTopology.assign(static_cast<size_t>(nroftop) * m_uiNrOfElements, 0);
  }
}

void CADFePartColl::fnSetElementId(unsigned int uiElementIndex, unsigned int uiElementId) {
  if (uiElementIndex < m_uiNrOfElements && uiElementIndex < m_puiElementIds.size()) {
    m_puiElementIds[uiElementIndex] = uiElementId;
  }
}

// Turns node numbers counted from 1 into indexes counted from 0. The caller must supply one number
// per node of the element. Collapsed elements are rearranged as well: the solid 1,2,3,4,4,4,4,4 is
// stored as 0,1,2,0,3,3,3,3.
void CADFePartColl::fnSetTopology(unsigned int uiElementIndex, unsigned int* puiNodes) {
  unsigned int* puiRow = fnTopologyRow(uiElementIndex);
  if (!puiRow || !puiNodes) {
    return;
  }
  const unsigned int* q = puiNodes;
  for (unsigned int i = 0; i < m_uiNrOfTop; ++i) {
    puiRow[i] = q[i] - 1;
  }
  if (m_uiNrOfTop == 4) {
    // A quadrilateral collapsed to a triangle keeps its repeated corner in the last two slots.
    unsigned int auiOrder[4] = {0, 1, 2, 3};
    // Each case rotates the corners, which keeps their direction around the element. Nodes 5,5,6,7
    // become 6,7,5,5 and are stored as 5,6,4,4. When the last two corners are already equal, no
    // case applies and the order stays.
    if (q[0] == q[1]) {
      auiOrder[0] = 2, auiOrder[1] = 3, auiOrder[2] = 0, auiOrder[3] = 1;
    } else if (q[1] == q[2]) {
      auiOrder[0] = 3, auiOrder[1] = 0, auiOrder[2] = 1, auiOrder[3] = 2;
    } else if (q[3] == q[0]) {
      auiOrder[0] = 1, auiOrder[1] = 2, auiOrder[2] = 3, auiOrder[3] = 0;
    }
    // Reads from the caller's numbers rather than the row, because the row is being overwritten
    // during the loop.
    for (unsigned int i = 0; i < 4; ++i) {
      puiRow[i] = q[auiOrder[i]] - 1;
    }
  } else if (m_uiNrOfTop == 8 && q[3] == q[4] && q[4] == q[5] && q[5] == q[6] && q[6] == q[7]) {
    // A solid collapsed to a tetrahedron closes its base face on the first corner.
    puiRow[3] = q[0] - 1;
  }
}

// Returns the number of names after the call, so null simply reports the current count.
int CADFePartColl::fnAddElementContourString(char* pcElementContour) {
  if (pcElementContour) {
    m_vstrElementContours.emplace_back(pcElementContour);
  }
  return static_cast<int>(m_vstrElementContours.size());
}

const char* CADFePartColl::fnGetElementContourString(int iIndex) {
  return fnStringAt(m_vstrElementContours, iIndex);
}

void CADFePartColl::fnRemoveElementContourString(int iIndex) {
  fnEraseAt(m_vstrElementContours, iIndex);
}

int CADFePartColl::fnGetNoOfElementContourString() {
  return static_cast<int>(m_vstrElementContours.size());
}

int CADFePartColl::fnGetContourIndex(const char* pcContourString) {
  return fnIndexOf(m_vstrElementContours, pcContourString);
}

bool CADFePartColl::fnAddElementContourFrameData(float* pfContourData) {
  if (!pfContourData) {
    return false;
  }
  const size_t length = static_cast<size_t>(fnGetNrOfElements(0)) * m_vstrElementContours.size();
  m_vpfContourFrames.emplace_back(pfContourData, pfContourData + length);
  return true;
}

float* CADFePartColl::fnAddElementContourFrameStorage() {
  m_vpfContourFrames.emplace_back(static_cast<size_t>(fnGetNrOfElements(0)) *
                                  m_vstrElementContours.size());
  return m_vpfContourFrames.back().empty() ? nullptr : m_vpfContourFrames.back().data();
}

float* CADFePartColl::fnGetContourData(int /*iFrameIndex*/, int /*iElementID*/) { return nullptr; }

// Stores the count in slot 0 and the failed elements behind it, so 8, 9 and 12 become 3,8,9,12. A
// second call for the same frame replaces the first list.
void CADFePartColl::fnSetFailure(int iFrameIndex, unsigned int nroffailed,
                                 unsigned int* listoffailed) {
  std::vector<unsigned int>& rvuiList = m_mapFailures[iFrameIndex];
  if (nroffailed == 0 || !listoffailed) {
    // Even a frame without failures gets one entry, which lets the getters read slot 0 without
    // testing for an empty list.
    rvuiList.assign(1, 0);
    return;
  }
  rvuiList.resize(static_cast<size_t>(nroffailed) + 1);
  rvuiList[0] = nroffailed;
  std::memcpy(rvuiList.data() + 1, listoffailed, sizeof(unsigned int) * nroffailed);
}

// A frame with no record counts as having no failures.
unsigned int CADFePartColl::fnGetNrOfFailed(int iFrameIndex) {
  auto it = m_mapFailures.find(iFrameIndex);
  return it == m_mapFailures.end() ? 0 : it->second[0];
}

// The pointer skips the count in slot 0; take the length from fnGetNrOfFailed. It stays usable
// only until that frame's list is set again or the part is refilled by fnDeepCopy.
unsigned int* CADFePartColl::fnGetFailed(int iFrameIndex) {
  auto it = m_mapFailures.find(iFrameIndex);
  if (it == m_mapFailures.end() || it->second[0] == 0) {
    return nullptr;
  }
  return it->second.data() + 1;
}

// ---------------------------------------------------------------- CADFeModelColl

CADFeModelColl::CADFeModelColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                               unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                               CFrame& rudReferenceFrame)
    : CADEntityCollection(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                          rudReferenceFrame) {}

CADFeModelColl::~CADFeModelColl() = default;

CADGeneric* CADFeModelColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                       CFrame& rudReferenceFrame) {
  return new CADFeModelColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                            rudCurrentFrame, rudReferenceFrame);
}

void CADFeModelColl::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                                CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  if (auto* old = dynamic_cast<CADFeModelColl*>(pudGenericOld)) {
    m_vpfContourFrames.clear();
    m_puiNodeIds.clear();
    m_mapMinMax.clear();
    m_vstrNodeContours = old->m_vstrNodeContours;
    m_uiNoOfNodes = old->m_uiNoOfNodes;
    m_puiNodeIds = old->m_puiNodeIds;
    m_vpfContourFrames = old->m_vpfContourFrames;
  }
  CADEntityCollection::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
}

// Does not use the base version, because the room needed depends on the node count: three floats
// per node. A model of 100 nodes at offset 14 puts its first child at 314. Set the node count
// before the offset pass.
void CADFeModelColl::fnUpdateOffset(unsigned int& uiOffset) {
  m_uiOffset = uiOffset;
  uiOffset += 3 * m_uiNoOfNodes;
  for (auto& pudChild : m_vpudChildren) {
    pudChild->fnUpdateOffset(uiOffset);
  }
}

void CADFeModelColl::fnSetNoOfNodes(int iNoOfNodes) {
  // A negative count cannot come from a valid model; it leaves the model without nodes.
  m_uiNoOfNodes = iNoOfNodes > 0 ? static_cast<unsigned int>(iNoOfNodes) : 0;
  // Keeps the ID array exactly as long as the node count, so the ID methods need to check only the
  // count. Earlier IDs are reset to 0.
  m_puiNodeIds.assign(m_uiNoOfNodes, 0);
}

void CADFeModelColl::fnSetNodeId(unsigned int uiNodeIndex, unsigned int NodeId) {
  if (uiNodeIndex < m_uiNoOfNodes) {
    m_puiNodeIds[uiNodeIndex] = NodeId;
  }
}

// The result 0 means either an index out of range or an ID that has not been set.
unsigned int CADFeModelColl::fnGetNodeId(unsigned int uiNodeIndex) {
  return uiNodeIndex < m_uiNoOfNodes ? m_puiNodeIds[uiNodeIndex] : 0;
}

// Points at three floats per node inside the current frame, not at a copy, and needs the offset
// pass to have run.
float* CADFeModelColl::fnGetVertexPointer(int /*iFrameIndex*/) {
  return m_uiNoOfNodes ? m_pudCurrentFrame->fnGetData(m_uiOffset) : nullptr;
}

float* CADFeModelColl::fnGetRFVertexPointer() {
  return m_uiNoOfNodes ? m_pudReferenceFrame->fnGetData(m_uiOffset) : nullptr;
}

// An empty name is skipped, and the return value is the number of names. Repeated names are
// accepted, but fnGetContourIndex finds only the first.
int CADFeModelColl::fnAddNodeContourString(const std::string& pcNodeContour) {
  if (!pcNodeContour.empty()) {
    m_vstrNodeContours.push_back(pcNodeContour);
  }
  return static_cast<int>(m_vstrNodeContours.size());
}

const char* CADFeModelColl::fnGetNodeContourString(int iIndex) {
  return fnStringAt(m_vstrNodeContours, iIndex);
}

void CADFeModelColl::fnRemoveNodeContourString(int iIndex) {
  fnEraseAt(m_vstrNodeContours, iIndex);
}

int CADFeModelColl::fnGetNoOfNodeContourString() {
  return static_cast<int>(m_vstrNodeContours.size());
}

int CADFeModelColl::fnGetContourIndex(const char* pcContourString) {
  return fnIndexOf(m_vstrNodeContours, pcContourString);
}

bool CADFeModelColl::fnAddNodeContourFrameData(float* pfContourData) {
  if (!pfContourData) {
    return false;
  }
  const size_t length = static_cast<size_t>(m_uiNoOfNodes) * m_vstrNodeContours.size();
  m_vpfContourFrames.emplace_back(pfContourData, pfContourData + length);
  return true;
}

float* CADFeModelColl::fnAddNodeContourFrameStorage() {
  m_vpfContourFrames.emplace_back(static_cast<size_t>(m_uiNoOfNodes) * m_vstrNodeContours.size());
  return m_vpfContourFrames.back().empty() ? nullptr : m_vpfContourFrames.back().data();
}

float CADFeModelColl::fnGetContourValue(int iFrameIndex, int iContourIndex, int iNodeIndex) {
  return fnContourValueAt(m_vpfContourFrames, m_uiNoOfNodes, iFrameIndex, iContourIndex,
                          iNodeIndex);
}

// The node count tells the helper how long each contour's block is within a frame.
void CADFeModelColl::fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                       int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                       int iFrameIndex) {
  detail::fnCachedContourMinMax(m_mapMinMax, m_vpfContourFrames, m_uiNoOfNodes, bResultant,
                                iContourIndex, iContourIndexY, iContourIndexZ, rMinValue, rMaxValue,
                                iFrameIndex);
}

} // namespace postdata
