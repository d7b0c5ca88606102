#include "result_model/generic_data.h"

#include <algorithm>

#include "result_model/large_array.h"

namespace postdata {

CFrame::~CFrame() {
  if (m_bOwner) {
    fnReleaseLargeArray(m_pfData);
  }
}

bool CFrame::fnSetData(const float* pfSource, unsigned int uiCount) {
  float* target = m_pfData;
  if (uiCount != m_uiSize) {
    // The new array is filled before the old one goes, so the source may lie inside it.
    target = uiCount ? static_cast<float*>(fnAllocateLargeArray(uiCount * sizeof(float))) : nullptr;
  }
  if (target) {
    if (pfSource) {
      std::copy(pfSource, pfSource + uiCount, target);
    } else {
      std::fill(target, target + uiCount, 0.0f);
    }
  }
  if (target != m_pfData) {
    // A view given another size gets an array of its own instead of freeing the shared one;
    // with the same size it writes through to the frame it shares.
    fnOwn(target, uiCount);
  }
  return m_pfData != nullptr;
}

bool CFrame::fnSetSize(unsigned int uiCount) {
  if (uiCount != m_uiSize) {
    // The allocation runs before fnOwn releases anything, so if it throws, the frame keeps its old
    // array and size.
    fnOwn(uiCount ? static_cast<float*>(fnAllocateLargeArray(uiCount * sizeof(float))) : nullptr,
          uiCount);
  }
  return m_pfData != nullptr;
}

void CFrame::fnOwn(float* pfData, unsigned int uiSize) noexcept {
  if (m_bOwner) {
    fnReleaseLargeArray(m_pfData);
  }
  m_pfData = pfData;
  m_uiSize = uiSize;
  m_bOwner = true;
}

void CFrame::fnSetView(float* pfData, unsigned int uiSize) {
  if (m_bOwner) {
    fnReleaseLargeArray(m_pfData);
  }
  m_pfData = pfData;
  m_uiSize = uiSize;
  m_bOwner = false;
}

float* CFrame::fnGetData(unsigned int uiIndex) {
  return uiIndex < m_uiSize ? m_pfData + uiIndex : nullptr;
}

void CFrame::fnReset() {
  m_pfData = nullptr;
  m_uiSize = 0;
  m_bOwner = true;
}

CDGenericData::CDGenericData() = default;

CDGenericData::CDGenericData(const char* pcFilePath)
    : m_strFilePath(pcFilePath ? pcFilePath : "") {}

CDGenericData::~CDGenericData() = default;

void CDGenericData::fnReload(CDGenericData* pudData) {
  if (!pudData || pudData == this) {
    return;
  }
  // The reference count and the CAD placement stay those of this object.
  m_strFilePath = pudData->m_strFilePath;
  m_iDataType = pudData->m_iDataType;
  m_iNoOfFrames = pudData->m_iNoOfFrames;
  m_uiModificationTime = pudData->m_uiModificationTime;
}

// The base class cannot be copied this way, so callers must expect null unless a derived class
// overrides it.
CDGenericData* CDGenericData::fnMakeCopy() { return nullptr; }

void CDGenericData::fnDeepCopy(CDGenericData* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  m_iRefCount = pudOldData->m_iRefCount;
  m_strFilePath = pudOldData->m_strFilePath;
  m_iDataType = pudOldData->m_iDataType;
  m_iNoOfFrames = pudOldData->m_iNoOfFrames;
  m_uiModificationTime = pudOldData->m_uiModificationTime;
}

void CDGenericData::fnSetFilePath(const char* pcFilePath) {
  m_strFilePath = pcFilePath ? pcFilePath : "";
}

} // namespace postdata
