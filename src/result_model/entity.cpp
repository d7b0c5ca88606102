#include "result_model/entity.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace postdata {

namespace {

constexpr const char* kSeparator = "***************************************";

struct JointKeyword {
  const char* keyword;
  unsigned int subType;
};

// The sub-types run without a gap from SUBTYPE_JOINT_FIRST (45) to SUBTYPE_JOINT_LAST (66), so a
// new entry has to keep in step with that enum.
constexpr JointKeyword kJointKeywords[] = {
    {"BRAC(KET)", 45},   {"CYLI(NDRICAL)", 46},   {"FREE", 47},        {"FREE_BRYANT", 48},
    {"FREE_EULER", 49},  {"FREE_ROT_DISP", 50},   {"USER01", 51},      {"USER02", 52},
    {"USER03", 53},      {"USER04", 54},          {"USER05", 55},      {"PLAN(AR)", 56},
    {"REVO(LUTE)", 57},  {"REVO_TRAN", 58},       {"SPHE(RICAL)", 59}, {"SPHE_BRYANT", 60},
    {"SPHE_EULER", 61},  {"TRAN(SLATIONAL)", 62}, {"TRAN_REVO", 63},   {"TRAN_UNIV", 64},
    {"UNIV(ERSAL)", 65}, {"UNIV_TRAN", 66},
};

} // namespace

// The result is how far the offset counter moves past an entity, so changing one number shifts
// every entity laid out after it. Types without a case, such as ENTITY_SYSTEM, take no room in the
// frame.
unsigned int fnFloatsPerFrame(unsigned int uiDataType, unsigned int uiDataSubType) {
  switch (uiDataType) {
  case 1:
  case 2:
  case 6:
    return 7;
  case 5:
    // Among the surfaces a plane needs 9 floats, while cylinder, muscle and ellipsoid need 7.
    if (uiDataSubType == 24) {
      return 9;
    }
    return (uiDataSubType == 22 || uiDataSubType == 23 || uiDataSubType == 25) ? 7 : 0;
  case 7:
    return 14;
  case 8:
    // Belt, Kelvin and Maxwell restraints take 6 floats; Cardan, flexion-torsion and point
    // restraints take 10.
    if (uiDataSubType == 67 || uiDataSubType == 70 || uiDataSubType == 71) {
      return 6;
    }
    return (uiDataSubType == 68 || uiDataSubType == 69 || uiDataSubType == 72) ? 10 : 0;
  case 9:
  case 13:
    return 6;
  case 12:
    return 10;
  case 14:
    if (uiDataSubType == 43) {
      return 6;
    }
    return uiDataSubType == 44 ? 9 : 0;
  default:
    return 0;
  }
}

unsigned int fnJointSubTypeFromKeyword(const std::string& strKeyword) {
  for (const JointKeyword& udEntry : kJointKeywords) {
    if (strcasecmp(strKeyword.c_str(), udEntry.keyword) == 0) {
      return udEntry.subType;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- CADGeneric

CADGeneric::CADGeneric(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                       unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                       CFrame& rudReferenceFrame)
    : m_uiDataType(uiDataType), m_uiDataSubType(uiDataSubType), m_pudParent(pudParent),
      m_strID(pcID ? pcID : ""), m_pudCurrentFrame(&rudCurrentFrame),
      m_pudReferenceFrame(&rudReferenceFrame) {}

// The destructor is pure virtual, yet it still needs this body because the destructors of derived
// classes call it.
CADGeneric::~CADGeneric() = default;

// Copies the ID, both kind codes and the offset. The parent and the two frame pointers stay as the
// constructor set them, so a copy remains in its own tree and reads its own frames.
void CADGeneric::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& /*rudCurrentFrame*/,
                            CFrame& /*rudReferenceFrame*/) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  m_strID = pudGenericOld->m_strID;
  m_uiDataType = pudGenericOld->m_uiDataType;
  m_uiDataSubType = pudGenericOld->m_uiDataSubType;
  m_uiOffset = pudGenericOld->m_uiOffset;
}

// Stores the counter first and advances it afterwards. A body at offset 0 moves the counter to 7;
// a joint placed next gets offset 7 and moves it to 21.
void CADGeneric::fnUpdateOffset(unsigned int& uiOffset) {
  m_uiOffset = uiOffset;
  uiOffset += fnFloatsPerFrame(m_uiDataType, m_uiDataSubType);
}

void CADGeneric::fnPrintHierarchy() {
  std::printf("GenericEntity - Type %d Offset %u \n", static_cast<int>(m_uiDataType), m_uiOffset);
}

// ---------------------------------------------------------------- CADEntityData

CADEntityData::CADEntityData(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADGeneric(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame, rudReferenceFrame),
      m_uiFrameDataSize(fnFloatsPerFrame(uiDataType, uiDataSubType)) {}

CADEntityData::~CADEntityData() = default;

// The new node has offset 0 until fnDeepCopy or fnUpdateOffset sets it.
CADGeneric* CADEntityData::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  return new CADEntityData(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

float* CADEntityData::fnGetFrameData(int /*iFrameIndex*/) {
  return m_pudCurrentFrame->fnGetData(m_uiOffset);
}

// One offset serves both frames, so they must share the same layout.
float* CADEntityData::fnGetRefFrameData() { return m_pudReferenceFrame->fnGetData(m_uiOffset); }

// ---------------------------------------------------------------- CADGeometryED

CADGeometryED::CADGeometryED(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                             unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                             CFrame& rudReferenceFrame)
    : CADEntityData(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame,
                    rudReferenceFrame) {}

CADGeometryED::~CADGeometryED() = default;

CADGeneric* CADGeometryED::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                      CFrame& rudReferenceFrame) {
  return new CADGeometryED(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                           rudCurrentFrame, rudReferenceFrame);
}

void CADGeometryED::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                               CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  if (auto* old = dynamic_cast<CADGeometryED*>(pudGenericOld)) {
    m_vfDimension = old->m_vfDimension;
  }
  CADEntityData::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
}

void CADGeometryED::fnSetDimension(std::vector<float>& rvfDimension) {
  m_vfDimension = rvfDimension;
}

// The pointer refers to the member's own storage, so a later fnSetDimension or fnDeepCopy can
// invalidate it.
float* CADGeometryED::fnGetDimension() {
  return m_vfDimension.empty() ? nullptr : m_vfDimension.data();
}

// ---------------------------------------------------------------- CADEntityCollection

CADEntityCollection::CADEntityCollection(CADGeneric* pudParent, const char* pcID,
                                         unsigned int uiDataType, unsigned int uiDataSubType,
                                         CFrame& rudCurrentFrame, CFrame& rudReferenceFrame)
    : CADGeneric(pudParent, pcID, uiDataType, uiDataSubType, rudCurrentFrame, rudReferenceFrame) {}

CADEntityCollection::~CADEntityCollection() = default;

// Creates an empty collection; the children are cloned later by fnDeepCopy.
CADGeneric* CADEntityCollection::fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                            CFrame& rudReferenceFrame) {
  return new CADEntityCollection(pudParent, m_strID.c_str(), m_uiDataType, m_uiDataSubType,
                                 rudCurrentFrame, rudReferenceFrame);
}

void CADEntityCollection::fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                                     CFrame& rudReferenceFrame) {
  if (!pudGenericOld || pudGenericOld == this) {
    return;
  }
  auto* old = dynamic_cast<CADEntityCollection*>(pudGenericOld);
  m_mapFirstIndex.clear();
  if (old) {
    m_bHasFeModel = old->m_bHasFeModel;
    const size_t oldCount = old->m_vpudChildren.size();
    for (size_t i = 0; i < oldCount; ++i) {
      CADGeneric* oldChild = old->m_vpudChildren[i].get();
      if (i < m_vpudChildren.size()) {
        m_vpudChildren[i]->fnDeepCopy(oldChild, rudCurrentFrame, rudReferenceFrame);
        continue;
      }
      std::unique_ptr<CADGeneric> fresh(
          oldChild->fnMakeCopy(this, rudCurrentFrame, rudReferenceFrame));
      if (fresh) {
        fresh->fnDeepCopy(oldChild, rudCurrentFrame, rudReferenceFrame);
        m_vpudChildren.push_back(std::move(fresh));
      }
    }
  }
  CADGeneric::fnDeepCopy(pudGenericOld, rudCurrentFrame, rudReferenceFrame);
  fnCreateMap();
}

// Parent first, then the children in list order, all advancing the same counter by reference. The
// order of children therefore decides the frame layout.
void CADEntityCollection::fnUpdateOffset(unsigned int& uiOffset) {
  CADGeneric::fnUpdateOffset(uiOffset);
  for (auto& pudChild : m_vpudChildren) {
    pudChild->fnUpdateOffset(uiOffset);
  }
}

void CADEntityCollection::fnPrintHierarchy() {
  std::printf("Entity Collection - Type %d Offset %u \n", static_cast<int>(m_uiDataType),
              m_uiOffset);
  std::printf("%s", kSeparator);
  for (auto& pudChild : m_vpudChildren) {
    // An FE model is printed as a single word, without descending into its parts.
    if (pudChild->fnGetDataType() == ENTITY_FE_MODEL) {
      std::printf("FE-Model");
    } else {
      pudChild->fnPrintHierarchy();
    }
  }
  std::printf("%s", kSeparator);
}

// Takes ownership of the pointer. It returns the new number of children, not an index, so the
// first one added gives 1; null gives -1.
int CADEntityCollection::fnAddEntityData(CADGeneric* pudEntityData) {
  if (!pudEntityData) {
    return -1;
  }
  if (pudEntityData->fnGetDataType() == ENTITY_FE_MODEL) {
    m_bHasFeModel = true;
  }
  m_vpudChildren.emplace_back(pudEntityData);
  return static_cast<int>(m_vpudChildren.size());
}

// Erasing destroys the child and moves later children down by one index. An index out of range is
// ignored.
void CADEntityCollection::fnRemoveEntityData(int iIndex) {
  if (iIndex >= 0 && static_cast<size_t>(iIndex) < m_vpudChildren.size()) {
    m_vpudChildren.erase(m_vpudChildren.begin() + iIndex);
  }
}

// Searches direct children only, with regard to case. When IDs repeat, the first child wins.
CADGeneric* CADEntityCollection::fnGetEntityData(const char* pcID) {
  if (!pcID) {
    return nullptr;
  }
  for (auto& pudChild : m_vpudChildren) {
    if (std::strcmp(pudChild->fnGetID(), pcID) == 0) {
      return pudChild.get();
    }
  }
  return nullptr;
}

CADGeneric* CADEntityCollection::fnGetEntityData(int iIndex) {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_vpudChildren.size()) {
    return nullptr;
  }
  return m_vpudChildren[static_cast<size_t>(iIndex)].get();
}

int CADEntityCollection::fnGetNoOfEntities() { return static_cast<int>(m_vpudChildren.size()); }

// Call this after the list of children changes, since adding and removing do not. emplace keeps an
// existing key, so children of types 1, 7, 7 give 1 at index 0 and 7 at index 1.
void CADEntityCollection::fnCreateMap() {
  m_mapFirstIndex.clear();
  for (size_t i = 0; i < m_vpudChildren.size(); ++i) {
    m_mapFirstIndex.emplace(m_vpudChildren[i]->fnGetDataType(), static_cast<int>(i));
  }
}

int CADEntityCollection::fnFirstIndexEntityDataType(unsigned int uiDataType) {
  auto it = m_mapFirstIndex.find(uiDataType);
  return it == m_mapFirstIndex.end() ? -1 : it->second;
}

} // namespace postdata
