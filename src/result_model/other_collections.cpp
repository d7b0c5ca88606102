/*
 * Implements the collections for systems, welds, inflators and airbags, and the leaf that records
 * failures per frame. Copying takes two steps: fnMakeCopy creates an object of the same class with
 * the same ID and types but none of the class's own data, and fnDeepCopy then brings that data
 * over along with what the base class copies. The frames passed in are those the copy works on,
 * not those of the source.
 */
#include "result_model/other_collections.h"

namespace postdata {

// ---------------------------------------------------------------- CADSystemColl

CADSystemColl::CADSystemColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADEntityCollection(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                          rudReferenceFrame) {}

CADSystemColl::~CADSystemColl() = default;

CADGeneric* CADSystemColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  return new CADSystemColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

void CADSystemColl::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                               CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  // The cast guards only the counts; the base copy below runs for a source of any class. A source
  // without counts clears the record held here, and one with counts is cloned, because each
  // collection frees its own record.
  if (auto* pudOld = dynamic_cast<CADSystemColl*>(pudGenericOld)) {
    m_pudCounts.reset(pudOld->m_pudCounts ? new SystemCounts(*pudOld->m_pudCounts) : nullptr);
  }
  CADEntityCollection::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
}

void CADSystemColl::fnSetSystemCounts(SystemCounts* pudCounts) {
  // Handing over the record already held must not free it.
  if (pudCounts != m_pudCounts.get()) {
    m_pudCounts.reset(pudCounts);
  }
}

// ---------------------------------------------------------------- weld and inflator

CADFeWeldColl::~CADFeWeldColl() = default;

CADGeneric* CADFeWeldColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  // No fnDeepCopy override goes with this class, as it adds no fields to those of the base.
  return new CADFeWeldColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

CADFeInflatorColl::~CADFeInflatorColl() = default;

CADGeneric* CADFeInflatorColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                          CFrame& rudReferenceFrame) {
  return new CADFeInflatorColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                               rudCurrentFrame, rudReferenceFrame);
}

// ---------------------------------------------------------------- CADFeAirBagColl

CADFeAirBagColl::CADFeAirBagColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                                 unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                                 CFrame& rudReferenceFrame)
    : CADEntityCollection(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                          rudReferenceFrame) {}

CADFeAirBagColl::~CADFeAirBagColl() = default;

CADGeneric* CADFeAirBagColl::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                        CFrame& rudReferenceFrame) {
  return new CADFeAirBagColl(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                             rudCurrentFrame, rudReferenceFrame);
}

void CADFeAirBagColl::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                                 CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  CADEntityCollection::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
  if (auto* pudOld = dynamic_cast<CADFeAirBagColl*>(pudGenericOld)) {
    // Count and IDs are taken together, because fnSetNodeId checks an index against the count
    // alone before it writes to the vector.
    m_uiNoOfNodes = pudOld->m_uiNoOfNodes;
    m_puiNodeIds = pudOld->m_puiNodeIds;
  }
}

// Hands out consecutive ranges of floats, parent before children. With uiOffset 30 and 4 nodes,
// this collection starts at 30, its first child at 42, and each later child where the previous one
// left the counter. The counter is passed by reference so that the caller's next sibling continues
// behind this whole subtree. A changed node count shifts everything that follows, so the offsets
// must then be assigned again from the top.
void CADFeAirBagColl::fnUpdateOffset(unsigned int& uiOffset) {
  m_uiOffset = uiOffset;
  uiOffset += 3 * m_uiNoOfNodes;
  for (auto& pudChild : m_vpudChildren) {
    pudChild->fnUpdateOffset(uiOffset);
  }
}

void CADFeAirBagColl::fnSetNoOfNodes(unsigned int uiNoOfNodes) {
  m_uiNoOfNodes = uiNoOfNodes;
  // Clears every ID, even when the count stays the same, so the count must be set before the IDs.
  m_puiNodeIds.assign(uiNoOfNodes, 0);
}

void CADFeAirBagColl::fnSetNodeId(unsigned int uiNodeIndex, unsigned int uiNodeId) {
  // An index outside the count is ignored without notice.
  if (uiNodeIndex < m_uiNoOfNodes) {
    m_puiNodeIds[uiNodeIndex] = uiNodeId;
  }
}

// ---------------------------------------------------------------- CADFailureED

CADFailureED::~CADFailureED() = default;

CADGeneric* CADFailureED::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                     CFrame& rudReferenceFrame) {
  return new CADFailureED(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                          rudCurrentFrame, rudReferenceFrame);
}

void CADFailureED::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                              CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  if (auto* pudOld = dynamic_cast<CADFailureED*>(pudGenericOld)) {
    m_udFailureStatus.m_mapFailed = pudOld->m_udFailureStatus.m_mapFailed;
  }
  CADEntityData::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
}

void CADFailureED::fnSetFailureStatus(int iFrameIndex, bool bFailed) {
  // A second call for the same frame overwrites the first flag.
  m_udFailureStatus.m_mapFailed[iFrameIndex] = bFailed;
}

bool CADFailureED::fnGetFailureStatus(int iFrameIndex) const {
  // Uses find because operator[] would insert a flag for each frame asked about, and
  // fnHasFailureStatus would then report it as recorded.
  auto it = m_udFailureStatus.m_mapFailed.find(iFrameIndex);
  return it != m_udFailureStatus.m_mapFailed.end() && it->second;
}

bool CADFailureED::fnHasFailureStatus(int iFrameIndex) const {
  // Tells a recorded "not failed" from no record. After fnSetFailureStatus(3, false), frame 3
  // gives true here and frame 4 gives false, while fnGetFailureStatus gives false for both.
  return m_udFailureStatus.m_mapFailed.count(iFrameIndex) != 0;
}

} // namespace postdata
