#pragma once

#include <memory>
#include <string>
#include <vector>

#include "result_model/entity.h"
#include "result_model/generic_data.h"

namespace postdata {

// Result of an animation file: entity tree, stored frames and the frame selection.
class CDAnimationData : public CDGenericData {
public:
  explicit CDAnimationData(const char* pcFilePath, int iFileType = FILE_DATATYPE_ANIMATION);
  ~CDAnimationData() override;

  void fnReload(CDGenericData* pudData) override;
  CDGenericData* fnMakeCopy() override;
  void fnDeepCopy(CDGenericData* pudOldData) override;

  // Entities
  int fnAddGenericEntity(CADGeneric* pudGenericEntity);
  CADGeneric* fnGetGenericEntity(int iIndex);
  int fnGetNoOfEntities();
  void fnRemoveGenericEntity(int iIndex);
  bool fnGetHasFeElement();
  void fnPrintHierarchy();

  // Frames
  void fnUpdateOffset();
  unsigned int fnGetFrameSize() { return m_uiFrameSize; }
  unsigned int fnAddFrameData(const float* pfFrameData);
  // Appends a stored frame of fnGetFrameSize() zeros, as fnAddFrameData of an all-zero
  // array would, and returns its array so a loader fills the frame in place instead of
  // copying a staging buffer; null when the frame holds no array (size 0). Throws
  // std::bad_alloc like fnAddFrameData; the array lives as long as the stored frame.
  float* fnAddFrameStorage();
  // The same without the zeros: the array holds whatever its memory held (fresh, or a
  // released frame's when streaming), and the loader writes every one of its floats.
  float* fnAddFrameStorageUnfilled();
  bool fnLoadFrame(int iCurrentFrameIndex, int iReferenceFrameIndex = -1);
  CFrame& fnGetCurrentFrame() { return m_udCurrentFrame; }
  CFrame& fnGetReferenceFrame() { return m_udReferenceFrame; }
  // Number of frames appended so far (independent of fnGetNoOfFrames).
  int fnGetNoOfStoredFrames() const { return static_cast<int>(m_vpudFrames.size()); }
  int fnGetCurrentFrameIndex() const { return m_iCurrentFrameIndex; }
  int fnGetReferenceFrameIndex() const { return m_iReferenceFrameIndex; }

  // Streaming, for readers that walk the frames once (off by default: every frame is kept).
  // On, appending a frame first releases every earlier stored frame nobody holds, and the
  // new frame reuses a released array, so a long walk touches the same warm memory instead
  // of fresh pages. A released frame no longer loads (fnLoadFrame answers false).
  void fnSetStreamFrames(bool bStream) { m_bStreamFrames = bStream; }
  bool fnGetStreamFrames() const { return m_bStreamFrames; }
  // A holder (a view of the frame's array) keeps frame i stored and unchanged until it
  // lets go; streaming releases a frame that is not the newest once its last holder lets go.
  void fnHoldFrame(int iFrame);
  void fnLetGoFrame(int iFrame);
  bool fnIsFrameReleased(int iFrame) const;

  // Time information
  void fnAddTimeInfo(char* pcTimeInfo, int iFrameNo);
  std::string fnGetTimeInfo(int iFrameNo);

  // Contour names
  void fnAddNodeContourString(const std::string& pcString);
  void fnAddElementContourString(char* pcString);
  void fnSetNodeContourStrings(std::vector<char*>& rvpcContourStrings);
  void fnSetElementContourStrings(std::vector<char*>& rvpcContourStrings);
  const char* fnGetNodeContourString(int iIndex);
  const char* fnGetElementContourString(int iIndex);

  // Identification
  void fnSetVersionOfModel(char* pcVersion) { m_strVersion = pcVersion ? pcVersion : ""; }
  void fnSetRunID0OfModel(char* pcRunID0) { m_strRunID0 = pcRunID0 ? pcRunID0 : ""; }
  void fnSetRunID1OfModel(char* pcRunID1) { m_strRunID1 = pcRunID1 ? pcRunID1 : ""; }
  void fnSetRunID2OfModel(char* pcRunID2) { m_strRunID2 = pcRunID2 ? pcRunID2 : ""; }
  const char* fnGetVersionOfModel() { return m_strVersion.c_str(); }
  const char* fnGetRunID0OfModel() { return m_strRunID0.c_str(); }
  const char* fnGetRunID1OfModel() { return m_strRunID1.c_str(); }
  const char* fnGetRunID2OfModel() { return m_strRunID2.c_str(); }
  void setKn3Model(bool kn3Model) { m_bKn3Model = kn3Model; }
  bool isKn3Model() { return m_bKn3Model; }

private:
  // Appends a stored frame of frame-size floats taken from an array of uiSize floats.
  unsigned int fnAppendFrame(const float* pfData, unsigned int uiSize);
  void fnClearSelection();
  void fnCopyFrames(const CDAnimationData& rudOther);
  // Streaming: releases every stored frame nobody holds, before the next one is appended.
  void fnReleaseUnheldFrames();
  void fnReleaseFrame(size_t uiFrame);
  // The spare array when it has the frame size, else a new frame without an array.
  std::unique_ptr<CFrame> fnTakeSpareFrame();

  unsigned int m_uiFrameSize = 0;
  bool m_bKn3Model = false;
  CFrame m_udCurrentFrame;
  int m_iCurrentFrameIndex = -1;
  int m_iReferenceFrameIndex = -1;
  CFrame m_udReferenceFrame;
  // A released frame's slot is null.
  std::vector<std::unique_ptr<CFrame>> m_vpudFrames;
  bool m_bStreamFrames = false;
  // Holders per stored frame (shorter than m_vpudFrames where nobody held the later frames).
  std::vector<unsigned int> m_vuiFrameHolds;
  // The array of the last released frame, reused by the next appended frame of its size.
  std::unique_ptr<CFrame> m_pudSpareFrame;
  std::vector<std::string> m_vstrTimeInfo;
  std::vector<std::unique_ptr<CADGeneric>> m_vpudEntities;
  std::string m_strVersion;
  std::string m_strRunID0;
  std::string m_strRunID1;
  std::string m_strRunID2;
  std::vector<std::string> m_vstrNodeContours;
  std::vector<std::string> m_vstrElementContours;
};

} // namespace postdata
