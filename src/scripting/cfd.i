// The gas-flow entities of adaptive-mesh results: the "CFD AMR" collection, whose mesh is
// generated per frame on the first count query, and the "CFD RootCell".
//
// The record getters answering int pointers (block data, face links, cell blocks) and the
// diagnostic sink are left out: scripts have no int array class, and the sink takes a C++
// function.

namespace postdata {

class CADFeGasflowColl : public CADFePartColl {
public:
  CADFeGasflowColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                   unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                   CFrame& rudReferenceFrame);
  ~CADFeGasflowColl();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                         int iContourIndexZ, float& rMinValue, float& rMaxValue,
                         int iFrameIndex = -1);
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex);
  unsigned int fnGetNrOfElements(int iFrameIndex);
  unsigned int fnGetElementId(unsigned int uiElementIndex);
  unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex);
  virtual float* fnGetNodeCoordinates(int iFrameIndex);
  virtual unsigned int fnGetNrOfNodes(int iFrameIndex);

  void fnSetCLevel(unsigned int uiCLevel);
  unsigned int fnGetCLevel() const;
  void fnSetRootCell(int iFrame, const float* pfPoints);
  void fnSetNrOfActiveBlocks(int iFrame, unsigned int uiCount);
  void fnSetNrOfFaceLinks(int iFrame, unsigned int uiCount);
  void fnSetNrOfCells(int iFrame, unsigned int uiCount);
  unsigned int fnGetNrOfActiveBlocks(int iFrame);
  unsigned int fnGetNrOfFaceLinks(int iFrame);
  unsigned int fnGetNrOfCells(int iFrame);
  float* fnGetBlockPosition(int iFrame, unsigned int uiIndex);
  float fnGetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour);
  bool fnSetCellValue(int iFrame, unsigned int uiCell, unsigned int uiContour, float fValue);
  void fnGenTopology(int iFrame);
  void setConformingMesh(bool bConforming);
  bool conformingMesh() const;
};

class CADFeRootCell : public CADFeGasflowColl {
public:
  CADFeRootCell(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeRootCell();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                         int iContourIndexZ, float& rMinValue, float& rMaxValue,
                         int iFrameIndex = -1);
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex);
  unsigned int fnGetNrOfElements(int iFrameIndex);
  unsigned int fnGetElementId(unsigned int uiElementIndex);
  unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex);
  float* fnGetNodeCoordinates(int iFrameIndex);
  unsigned int fnGetNrOfNodes(int iFrameIndex);
};

// The way from an entity of the tree to the gas-flow interface: the object itself when its
// dynamic type is (or derives from) the class, else None.
%extend CADGeneric {
  postdata::CADFeGasflowColl* asFeGasflowColl() {
    return dynamic_cast<postdata::CADFeGasflowColl*>($self);
  }
  postdata::CADFeRootCell* asFeRootCell() { return dynamic_cast<postdata::CADFeRootCell*>($self); }
}

}  // namespace postdata
