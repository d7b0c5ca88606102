#pragma once

#include <map>
#include <string>
#include <vector>

#include "result_model/entity.h"
#include "result_model/large_array.h"

namespace postdata {

// Element type codes: the characters '#' to '*'.
enum FeElementType : unsigned int {
  FE_ELEM_SOLID8 = 35, // '#'
  FE_ELEM_TRUSS2 = 36, // '$'
  FE_ELEM_BEAM2 = 37,  // '%'
  FE_ELEM_MASS1 = 38,  // '&'
  FE_ELEM_QUAD4 = 39,  // '\''
  FE_ELEM_SOLID4 = 40, // '('
  FE_ELEM_TRIA3 = 41,  // ')'
  FE_ELEM_SHELL6 = 42, // '*'
};

// Key of a min/max query.
struct MinMaxInfo_t {
  int frameBegin;
  int frameEnd;
  int ContourX;
  int ContourY;
  int ContourZ;
};

// Answer of a min/max query.
struct MinMaxValueInfo_t {
  float min;
  float max;
};

// Orders keys on ContourX, ContourY, ContourZ, frameBegin, frameEnd.
struct MinMaxCompare_t {
  bool operator()(const MinMaxInfo_t& a, const MinMaxInfo_t& b) const;
};

using MinMaxCache = std::map<MinMaxInfo_t, MinMaxValueInfo_t, MinMaxCompare_t>;

// One FE part: elements, topology, element contours per frame and failure lists.
class CADFePartColl : public CADEntityCollection {
public:
  CADFePartColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFePartColl() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;

  virtual void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                 int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                 int iFrameIndex = -1);
  virtual float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex);
  virtual unsigned int fnGetNrOfElements(int iFrameIndex);
  virtual unsigned int fnGetElementId(unsigned int uiElementIndex);
  virtual unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex);

  void fnSetNrOfElements(unsigned int nrofelements);
  void fnSetNrOfTop(unsigned int nroftop);
  unsigned int fnGetNrOfTop() { return m_uiNrOfTop; }
  void fnSetElementId(unsigned int uiElementIndex, unsigned int uiElementId);
  void fnSetTopology(unsigned int uiElementIndex, unsigned int* puiNodes);
  void fnSetElemType(char* pcElemType) { m_strElemType = pcElemType ? pcElemType : ""; }
  const char* fnGetElemType() { return m_strElemType.c_str(); }
  void fnSetElementType(unsigned int uiElementType) { m_uiElementType = uiElementType; }
  unsigned int fnGetElementType() { return m_uiElementType; }
  unsigned int fnGetParentType() { return m_uiParentType; }

  int fnAddElementContourString(char* pcElementContour);
  const char* fnGetElementContourString(int iIndex);
  void fnRemoveElementContourString(int iIndex);
  int fnGetNoOfElementContourString();
  int fnGetContourIndex(const char* pcContourString);
  bool fnAddElementContourFrameData(float* pfContourData);
  // Appends a contour frame of the first frame's element count and answers its values,
  // unset, for the caller to write every one (null when it has none).
  float* fnAddElementContourFrameStorage();
  float* fnGetContourData(int iFrameIndex, int iElementID);

  void fnSetFailure(int iFrameIndex, unsigned int nroffailed, unsigned int* listoffailed);
  unsigned int fnGetNrOfFailed(int iFrameIndex);
  unsigned int* fnGetFailed(int iFrameIndex);

  // The part's own topology array, NrOfTop entries per element.
  const std::vector<unsigned int>& topologyArray() const { return m_puiTopology; }

  // Number of element contour frames appended so far.
  int fnGetNoOfContourFrames() const { return static_cast<int>(m_vpfContourFrames.size()); }
  // One stored contour frame, contour-major (contour * elements + element); null out of range.
  const float* contourFrameData(int iFrameIndex) const {
    return iFrameIndex < 0 || static_cast<size_t>(iFrameIndex) >= m_vpfContourFrames.size()
               ? nullptr
               : m_vpfContourFrames[static_cast<size_t>(iFrameIndex)].data();
  }

protected:
  // Row of one element in this part's own topology array (not the per-frame override).
  unsigned int* fnTopologyRow(unsigned int uiElementIndex);

  MinMaxCache m_mapMinMax;
  std::vector<std::string> m_vstrElementContours;
  std::string m_strElemType;
  // Each contour frame keeps its own length, so later changes of the counts or names
  // can never make a read run past it.
  std::vector<ContourFrameType> m_vpfContourFrames;
  std::vector<unsigned int> m_puiElementIds;
  std::vector<unsigned int> m_puiTopology;
  // Per frame: the count followed by that many element indices.
  std::map<int, std::vector<unsigned int>> m_mapFailures;
  unsigned int m_uiNrOfTop = 0;
  unsigned int m_uiNrOfElements = 0;
  unsigned int m_uiElementType = 0;
  unsigned int m_uiParentType = 0;
};

// One FE model: nodes (coordinates live in the animation frames) and node contours.
class CADFeModelColl : public CADEntityCollection {
public:
  CADFeModelColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                 unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeModelColl() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;
  void fnUpdateOffset(unsigned int& uiOffset) override;

  void fnSetNoOfNodes(int iNoOfNodes);
  int fnGetNoOfNodes() { return static_cast<int>(m_uiNoOfNodes); }
  void fnSetNodeId(unsigned int uiNodeIndex, unsigned int NodeId);
  unsigned int fnGetNodeId(unsigned int uiNodeIndex);
  unsigned int* fnGetNodeIdPointer() {
    return m_puiNodeIds.empty() ? nullptr : m_puiNodeIds.data();
  }
  float* fnGetVertexPointer(int iFrameIndex);
  float* fnGetRFVertexPointer();

  int fnAddNodeContourString(const std::string& pcNodeContour);
  const char* fnGetNodeContourString(int iIndex);
  void fnRemoveNodeContourString(int iIndex);
  int fnGetNoOfNodeContourString();
  int fnGetContourIndex(const char* pcContourString);
  bool fnAddNodeContourFrameData(float* pfContourData);
  // Appends a contour frame and answers its values, unset, for the caller to write every
  // one (null when it has none).
  float* fnAddNodeContourFrameStorage();
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iNodeIndex);
  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY, int iContourIndexZ,
                         float& rMinValue, float& rMaxValue, int iFrameIndex = -1);

  int fnGetNoOfContourFrames() const { return static_cast<int>(m_vpfContourFrames.size()); }
  // One stored contour frame, contour-major (contour * nodes + node); null out of range.
  const float* contourFrameData(int iFrameIndex) const {
    return iFrameIndex < 0 || static_cast<size_t>(iFrameIndex) >= m_vpfContourFrames.size()
               ? nullptr
               : m_vpfContourFrames[static_cast<size_t>(iFrameIndex)].data();
  }

protected:
  std::vector<std::string> m_vstrNodeContours;
  std::vector<ContourFrameType> m_vpfContourFrames;
  unsigned int m_uiNoOfNodes = 0;
  std::vector<unsigned int> m_puiNodeIds;
  MinMaxCache m_mapMinMax;
};

} // namespace postdata
