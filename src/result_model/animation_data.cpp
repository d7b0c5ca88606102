#include "result_model/animation_data.h"

#include "result_model/string_list.h"

#include <algorithm>

namespace postdata {

using detail::fnStringAt;

namespace {

// A repeated name changes nothing, so the indexes of names already handed out stay valid. The
// search is linear.
void fnAddUnique(std::vector<std::string>& rvstrList, const std::string& strName) {
  if (std::find(rvstrList.begin(), rvstrList.end(), strName) == rvstrList.end()) {
    rvstrList.push_back(strName);
  }
}

// Replaces the list and, unlike fnAddUnique, keeps repeats. A null becomes an empty string instead
// of being left out, so each string keeps the index it had in the input.
void fnAssign(std::vector<std::string>& rvstrList, const std::vector<char*>& rvpcStrings) {
  rvstrList.clear();
  for (const char* pcString : rvpcStrings) {
    rvstrList.emplace_back(pcString ? pcString : "");
  }
}

} // namespace

CDAnimationData::CDAnimationData(const char* pcFilePath, int iFileType)
    : CDGenericData(pcFilePath) {
  m_iDataType = iFileType;
}

CDAnimationData::~CDAnimationData() {
  fnClearSelection();
  // Entities hold pointers to the two views; they go first.
  m_vpudEntities.clear();
  m_vpudFrames.clear();
}

// The index -1 stands for no selection. It has to be reset together with the view, because
// fnLoadFrame does nothing when the requested index equals the stored one and would leave the view
// empty.
void CDAnimationData::fnClearSelection() {
  m_udCurrentFrame.fnReset();
  m_udReferenceFrame.fnReset();
  m_iCurrentFrameIndex = -1;
  m_iReferenceFrameIndex = -1;
}

// ---------------------------------------------------------------- entities

int CDAnimationData::fnAddGenericEntity(CADGeneric* pudGenericEntity) {
  // Takes ownership of the entity. The return value is the number of entities, not an index: the
  // first one added gives 1. A null adds nothing and returns the unchanged number.
  if (pudGenericEntity) {
    m_vpudEntities.emplace_back(pudGenericEntity);
  }
  return static_cast<int>(m_vpudEntities.size());
}

CADGeneric* CDAnimationData::fnGetGenericEntity(int iIndex) {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= m_vpudEntities.size()) {
    return nullptr;
  }
  return m_vpudEntities[static_cast<size_t>(iIndex)].get();
}

int CDAnimationData::fnGetNoOfEntities() { return static_cast<int>(m_vpudEntities.size()); }

void CDAnimationData::fnRemoveGenericEntity(int iIndex) {
  if (iIndex >= 0 && static_cast<size_t>(iIndex) < m_vpudEntities.size()) {
    // Destroys the entity and moves later ones down by one index. Offsets and frame size stay as
    // they were until fnUpdateOffset runs again.
    m_vpudEntities.erase(m_vpudEntities.begin() + iIndex);
  }
}

bool CDAnimationData::fnGetHasFeElement() {
  for (auto& pudEntity : m_vpudEntities) {
    if (pudEntity->fnGetDataType() != ENTITY_SYSTEM) {
      continue;
    }
    auto* collection = dynamic_cast<CADEntityCollection*>(pudEntity.get());
    if (collection && collection->fnGetHasFeModel()) {
      return true;
    }
  }
  return false;
}

void CDAnimationData::fnPrintHierarchy() {
  for (auto& pudEntity : m_vpudEntities) {
    pudEntity->fnPrintHierarchy();
  }
}

// ---------------------------------------------------------------- frames

void CDAnimationData::fnUpdateOffset() {
  unsigned int offset = 0;
  for (auto& pudEntity : m_vpudEntities) {
    pudEntity->fnUpdateOffset(offset);
  }
  m_uiFrameSize = offset;
}

unsigned int CDAnimationData::fnAppendFrame(const float* pfData, unsigned int uiSize) {
  // fnSetData keeps an array of the right size, so a spare one is filled in place.
  std::unique_ptr<CFrame> frame = fnTakeSpareFrame();
  bool hasArray = false;
  if (uiSize >= m_uiFrameSize) {
    hasArray = frame->fnSetData(pfData, m_uiFrameSize);
  } else {
    // A frame shorter than the layout (stored before the offsets were fixed) is padded.
    hasArray = frame->fnSetData(nullptr, m_uiFrameSize);
    if (hasArray && pfData) {
      std::copy(pfData, pfData + uiSize, frame->fnGetArray());
    }
  }
  m_vpudFrames.push_back(std::move(frame));
  return hasArray ? m_uiFrameSize : 0;
}

std::unique_ptr<CFrame> CDAnimationData::fnTakeSpareFrame() {
  // A spare from an older layout has the wrong size and is not used. Moving it out empties the
  // member, so one array can't serve two frames.
  if (m_pudSpareFrame && m_pudSpareFrame->fnGetSize() == m_uiFrameSize) {
    return std::move(m_pudSpareFrame);
  }
  return std::make_unique<CFrame>();
}

// Has an effect only while streaming. The list of holds grows on demand and may be shorter than
// the list of frames; a missing entry counts as not held.
void CDAnimationData::fnReleaseUnheldFrames() {
  if (!m_bStreamFrames) {
    return;
  }
  for (size_t i = 0; i < m_vpudFrames.size(); ++i) {
    if (i >= m_vuiFrameHolds.size() || m_vuiFrameHolds[i] == 0) {
      fnReleaseFrame(i);
    }
  }
}

void CDAnimationData::fnReleaseFrame(size_t uiFrame) {
  if (uiFrame >= m_vpudFrames.size() || !m_vpudFrames[uiFrame]) {
    return;
  }
  const int iFrame = static_cast<int>(uiFrame);
  // The current and reference views must not point into a released array.
  if (m_iCurrentFrameIndex == iFrame) {
    m_udCurrentFrame.fnReset();
    m_iCurrentFrameIndex = -1;
  }
  if (m_iReferenceFrameIndex == iFrame) {
    m_udReferenceFrame.fnReset();
    m_iReferenceFrameIndex = -1;
  }
  // One spare is enough for a walk; a second released array goes back to the system.
  if (!m_pudSpareFrame || m_pudSpareFrame->fnGetSize() != m_uiFrameSize) {
    m_pudSpareFrame = std::move(m_vpudFrames[uiFrame]);
  }
  // Does nothing if the frame has just become the spare, otherwise frees it. The empty slot stays,
  // so frame 5 is still frame 5 after frame 4 is released.
  m_vpudFrames[uiFrame].reset();
}

// Holds are counted: a frame held twice needs two calls of fnLetGoFrame. A hold keeps a frame from
// being released but does not bring back one that already was.
void CDAnimationData::fnHoldFrame(int iFrame) {
  if (iFrame < 0 || static_cast<size_t>(iFrame) >= m_vpudFrames.size()) {
    return;
  }
  const size_t i = static_cast<size_t>(iFrame);
  if (m_vuiFrameHolds.size() <= i) {
    m_vuiFrameHolds.resize(i + 1, 0);
  }
  ++m_vuiFrameHolds[i];
}

void CDAnimationData::fnLetGoFrame(int iFrame) {
  const size_t i = static_cast<size_t>(iFrame);
  if (iFrame < 0 || i >= m_vuiFrameHolds.size() || m_vuiFrameHolds[i] == 0) {
    return;
  }
  // The last frame stays even without holds, until the next one is added. With five stored frames,
  // letting go of frame 2 releases it at once, while frame 4 waits for fnReleaseUnheldFrames.
  if (--m_vuiFrameHolds[i] == 0 && m_bStreamFrames && i + 1 < m_vpudFrames.size()) {
    fnReleaseFrame(i);
  }
}

// True only for a slot that exists but is empty; a number that was never stored gives false.
bool CDAnimationData::fnIsFrameReleased(int iFrame) const {
  return iFrame >= 0 && static_cast<size_t>(iFrame) < m_vpudFrames.size() &&
         !m_vpudFrames[static_cast<size_t>(iFrame)];
}

// The input must hold at least m_uiFrameSize values, as no length is passed. Null is accepted only
// when the frame size is 0.
unsigned int CDAnimationData::fnAddFrameData(const float* pfFrameData) {
  if (!pfFrameData && m_uiFrameSize != 0) {
    return 0;
  }
  // Must come before the append: the new frame has no hold yet and would be released itself. It
  // also lets the new frame reuse the array just given up.
  fnReleaseUnheldFrames();
  return fnAppendFrame(pfFrameData, m_uiFrameSize);
}

// The caller fills the returned array, which the frame owns. While streaming, the next added frame
// releases it unless fnHoldFrame was called for it.
float* CDAnimationData::fnAddFrameStorage() {
  // The padding path of fnAppendFrame: the same allocation, filled with zeros.
  fnReleaseUnheldFrames();
  fnAppendFrame(nullptr, 0);
  return m_vpudFrames.back()->fnGetArray();
}

float* CDAnimationData::fnAddFrameStorageUnfilled() {
  fnReleaseUnheldFrames();
  std::unique_ptr<CFrame> frame = fnTakeSpareFrame();
  frame->fnSetSize(m_uiFrameSize);
  m_vpudFrames.push_back(std::move(frame));
  return m_vpudFrames.back()->fnGetArray();
}

bool CDAnimationData::fnLoadFrame(int iCurrentFrameIndex, int iReferenceFrameIndex) {
  bool result = true;
  const size_t stored = m_vpudFrames.size();
  if (iCurrentFrameIndex != m_iCurrentFrameIndex) {
    if (static_cast<unsigned int>(iCurrentFrameIndex) < stored &&
        m_vpudFrames[static_cast<size_t>(iCurrentFrameIndex)]) {
      CFrame& frameData = *m_vpudFrames[static_cast<size_t>(iCurrentFrameIndex)];
      m_udCurrentFrame.fnSetView(frameData.fnGetArray(), frameData.fnGetSize());
      m_iCurrentFrameIndex = iCurrentFrameIndex;
    } else {
      result = false;
    }
  }
  if (iReferenceFrameIndex != -1 && iReferenceFrameIndex != m_iReferenceFrameIndex) {
    if (static_cast<unsigned int>(iReferenceFrameIndex) < stored &&
        m_vpudFrames[static_cast<size_t>(iReferenceFrameIndex)]) {
      CFrame& frameData = *m_vpudFrames[static_cast<size_t>(iReferenceFrameIndex)];
      m_udReferenceFrame.fnSetView(frameData.fnGetArray(), frameData.fnGetSize());
      m_iReferenceFrameIndex = iReferenceFrameIndex;
    } else {
      result = false;
    }
  }
  return result;
}

// ---------------------------------------------------------------- time information

void CDAnimationData::fnAddTimeInfo(char* pcTimeInfo, int iFrameNo) {
  const char* text = pcTimeInfo ? pcTimeInfo : "";
  // Compared as unsigned: a negative frame number appends, like any number past the end.
  if (static_cast<unsigned int>(iFrameNo) < m_vstrTimeInfo.size()) {
    m_vstrTimeInfo[static_cast<size_t>(iFrameNo)] = text;
  } else {
    m_vstrTimeInfo.emplace_back(text);
  }
}

std::string CDAnimationData::fnGetTimeInfo(int iFrameNo) {
  const char* text = fnStringAt(m_vstrTimeInfo, iFrameNo);
  return text ? std::string(text) : std::string();
}

// ---------------------------------------------------------------- contour names

void CDAnimationData::fnAddNodeContourString(const std::string& pcString) {
  fnAddUnique(m_vstrNodeContours, pcString);
}

void CDAnimationData::fnAddElementContourString(char* pcString) {
  // The text is copied into the list, so a caller may pass a temporary buffer, as fnReadFeModels
  // does.
  if (pcString) {
    fnAddUnique(m_vstrElementContours, pcString);
  }
}

void CDAnimationData::fnSetNodeContourStrings(std::vector<char*>& rvpcContourStrings) {
  fnAssign(m_vstrNodeContours, rvpcContourStrings);
}

void CDAnimationData::fnSetElementContourStrings(std::vector<char*>& rvpcContourStrings) {
  fnAssign(m_vstrElementContours, rvpcContourStrings);
}

const char* CDAnimationData::fnGetNodeContourString(int iIndex) {
  return fnStringAt(m_vstrNodeContours, iIndex);
}

const char* CDAnimationData::fnGetElementContourString(int iIndex) {
  return fnStringAt(m_vstrElementContours, iIndex);
}

// ---------------------------------------------------------------- copies

CDGenericData* CDAnimationData::fnMakeCopy() {
  // The new object has just the path and type; fnDeepCopy has to follow to fill it. The caller
  // owns it.
  return new CDAnimationData(m_strFilePath.c_str(), FILE_DATATYPE_ANIMATION);
}

void CDAnimationData::fnDeepCopy(CDGenericData* pudOldData) {
  // A result of another class has nothing an animation can take over.
  auto* old = dynamic_cast<CDAnimationData*>(pudOldData);
  if (!old || old == this) {
    return;
  }
  m_uiFrameSize = old->m_uiFrameSize;
  fnCopyFrames(*old);
  m_vstrTimeInfo.insert(m_vstrTimeInfo.end(), old->m_vstrTimeInfo.begin(),
                        old->m_vstrTimeInfo.end());
  for (auto& pudEntity : old->m_vpudEntities) {
    std::unique_ptr<CADGeneric> fresh(
        pudEntity->fnMakeCopy(nullptr, m_udCurrentFrame, m_udReferenceFrame));
    if (fresh) {
      fresh->fnDeepCopy(pudEntity.get(), m_udCurrentFrame, m_udReferenceFrame);
      m_vpudEntities.push_back(std::move(fresh));
    }
  }
  m_strVersion = old->m_strVersion;
  m_strRunID0 = old->m_strRunID0;
  m_strRunID1 = old->m_strRunID1;
  m_strRunID2 = old->m_strRunID2;
  m_vstrNodeContours.insert(m_vstrNodeContours.end(), old->m_vstrNodeContours.begin(),
                            old->m_vstrNodeContours.end());
  m_vstrElementContours.insert(m_vstrElementContours.end(), old->m_vstrElementContours.begin(),
                               old->m_vstrElementContours.end());
  CDGenericData::fnDeepCopy(pudOldData);
}

void CDAnimationData::fnCopyFrames(const CDAnimationData& rudOther) {
  // Only frames that were actually appended can be copied; a released one stays released.
  const size_t frames = std::min(static_cast<size_t>(std::max(rudOther.m_iNoOfFrames, 0)),
                                 rudOther.m_vpudFrames.size());
  for (size_t i = 0; i < frames; ++i) {
    const CFrame* frame = rudOther.m_vpudFrames[i].get();
    if (frame) {
      fnAppendFrame(frame->fnGetArray(), frame->fnGetSize());
    } else {
      m_vpudFrames.emplace_back();
    }
  }
}

void CDAnimationData::fnReload(CDGenericData* pudData) {
  auto* other = dynamic_cast<CDAnimationData*>(pudData);
  if (!other || other == this) {
    return;
  }
  m_strVersion = other->m_strVersion;
  m_strRunID0 = other->m_strRunID0;
  m_strRunID1 = other->m_strRunID1;
  m_strRunID2 = other->m_strRunID2;
  m_vstrTimeInfo = other->m_vstrTimeInfo;
  m_vstrNodeContours = other->m_vstrNodeContours;
  m_vstrElementContours = other->m_vstrElementContours;

  // The views must let go of the old arrays before those are freed.
  fnClearSelection();
  m_uiFrameSize = other->m_uiFrameSize;
  m_vpudFrames.clear();
  m_vuiFrameHolds.clear();
  fnCopyFrames(*other);
  // Entities are refreshed pairwise; extra entities on either side are left alone.
  const size_t entities = std::min(m_vpudEntities.size(), other->m_vpudEntities.size());
  for (size_t i = 0; i < entities; ++i) {
    m_vpudEntities[i]->fnDeepCopy(other->m_vpudEntities[i].get(), m_udCurrentFrame,
                                  m_udReferenceFrame);
  }
  CDGenericData::fnReload(pudData);
}

} // namespace postdata
