#pragma once

#include <memory>
#include <string>

#include "result_model/life_token.h"

namespace postdata {

// Data-type codes of a result (CDGenericData::fnGetDataType).
constexpr int FILE_DATATYPE_ANIMATION = 0x1001;
constexpr int FILE_DATATYPE_GASFLOW = 0x1002;
constexpr int FILE_DATATYPE_PLOT = 0x6001;
constexpr int FILE_DATATYPE_ENERGY = 0x6002;

// Placement of imported CAD geometry: translations, rotations, one scale for all axes.
struct CADPOSITIONS {
  double dTransX = 0.0;
  double dTransY = 0.0;
  double dTransZ = 0.0;
  double dRotX = 0.0;
  double dRotY = 0.0;
  double dRotZ = 0.0;
  double dScale = 0.001;
};

// One frame's float array (fnAllocateLargeArray memory). A stored frame owns its array; the current
// and reference frames of an animation are views that share a stored frame's array.
class CFrame {
public:
  CFrame() = default;
  ~CFrame();
  CFrame(const CFrame&) = delete;
  CFrame& operator=(const CFrame&) = delete;

  // Copies n floats from pfSource (zeros for a null source), reallocating only when
  // n differs from the size. Returns false when the frame holds no array afterwards.
  bool fnSetData(const float* pfSource, unsigned int uiCount);
  // fnSetData without the copy or the zeros: an array of that size is kept as it is, a new
  // one holds whatever its memory held. False when the frame holds no array afterwards.
  bool fnSetSize(unsigned int uiCount);
  // Element i, or null when i is not below the size.
  float* fnGetData(unsigned int uiIndex);
  // Forgets array and size without releasing the array (for views).
  void fnReset();

  // View support: share another frame's array without owning it.
  void fnSetView(float* pfData, unsigned int uiSize);
  float* fnGetArray() const { return m_pfData; }
  unsigned int fnGetSize() const { return m_uiSize; }

private:
  // Takes pfData as its own array, releasing the one it owned.
  void fnOwn(float* pfData, unsigned int uiSize) noexcept;

  float* m_pfData = nullptr;
  unsigned int m_uiSize = 0;
  // A view never releases the array it shares, even when destroyed without fnReset.
  bool m_bOwner = true;
};

// Base of every loaded result.
class CDGenericData {
public:
  CDGenericData();
  explicit CDGenericData(const char* pcFilePath);
  virtual ~CDGenericData();

  virtual void fnReload(CDGenericData* pudData);
  virtual CDGenericData* fnMakeCopy();
  virtual void fnDeepCopy(CDGenericData* pudOldData);

  void fnIncrementRefCount() { ++m_iRefCount; }
  void fnDecrementRefCount() { --m_iRefCount; }
  int fnGetRefCount() { return m_iRefCount; }

  void fnSetFilePath(const char* pcFilePath);
  const char* fnGetFilePath() const { return m_strFilePath.c_str(); }
  int fnGetDataType() const { return m_iDataType; }
  int fnGetNoOfFrames() { return m_iNoOfFrames; }
  void fnSetNoOfFrames(int iNoOfFrames) { m_iNoOfFrames = iNoOfFrames; }
  void fnSetModificationTime(unsigned int uiModificationTime) {
    m_uiModificationTime = uiModificationTime;
  }
  unsigned int fnGetModificationTime() { return m_uiModificationTime; }
  void fnSetCadPos(CADPOSITIONS udPos) { m_udPositions = udPos; }
  CADPOSITIONS fnGetCadPos() { return m_udPositions; }

  // Expires when this result is destroyed. The caller owns a result and may delete it
  // while its loader still holds the pointer (frames are appended later); the loader
  // watches this to learn that the result is gone (CFLFileLoader::resultAlive).
  std::weak_ptr<const void> lifeToken() const { return m_udLife.watch(); }

protected:
  std::string m_strFilePath;
  int m_iRefCount = 1;
  int m_iDataType = 0;
  int m_iNoOfFrames = 0;
  unsigned int m_uiModificationTime = 0;
  CADPOSITIONS m_udPositions;

private:
  CLifeToken m_udLife; // never copied: each result has its own
};

} // namespace postdata
