// The result model as scripts see it.
//
// Not declared here, and so crossing only as opaque pointer objects: CFrame,
// CADPOSITIONS, vexil::CTime::Unit, DoubleArraySmartPtrType, std::vector<char*>
// and std::vector<float>.

namespace postdata {

class CFrame;

// ------------------------------------------------------------------ results

%nodefaultctor CDGenericData;

class CDGenericData {
public:
  virtual ~CDGenericData();

  virtual void fnReload(CDGenericData* pudData);
  virtual CDGenericData* fnMakeCopy();
  virtual void fnDeepCopy(CDGenericData* pudOldData);

  void fnIncrementRefCount();
  void fnDecrementRefCount();
  int fnGetRefCount();
  void fnSetFilePath(const char* pcFilePath);
  const char* fnGetFilePath() const;
  int fnGetDataType() const;
  int fnGetNoOfFrames();
  void fnSetNoOfFrames(int iNoOfFrames);
  void fnSetModificationTime(unsigned int uiModificationTime);
  unsigned int fnGetModificationTime();
  // Written without its namespace: results and loaders register the record
  // under different type names.
  void fnSetCadPos(CADPOSITIONS udPos);
  CADPOSITIONS fnGetCadPos();
};

// ------------------------------------------------------------------ entity tree

%nodefaultctor CADGeneric;

class CADGeneric {
public:
  virtual ~CADGeneric();

  virtual CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                 CFrame& rudReferenceFrame);
  virtual void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                          CFrame& rudReferenceFrame);
  CADGeneric* fnGetParent();
  const char* fnGetID();
  void fnSetID(const char* pcID);
  unsigned int fnGetDataType();
  unsigned int fnGetDataSubType();
  virtual void fnUpdateOffset(unsigned int& uiOffset);
  unsigned int fnGetOffset();
  virtual void fnPrintHierarchy();
};

class CADEntityCollection : public CADGeneric {
public:
  CADEntityCollection(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                      unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                      CFrame& rudReferenceFrame);
  ~CADEntityCollection();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  virtual int fnAddEntityData(CADGeneric* pudEntityData);
  virtual void fnRemoveEntityData(int iIndex);
  virtual CADGeneric* fnGetEntityData(int iIndex);
  virtual CADGeneric* fnGetEntityData(const char* pcID);
  virtual int fnGetNoOfEntities();
  void fnUpdateOffset(unsigned int& uiOffset);
  virtual void fnCreateMap();
  virtual int fnFirstIndexEntityDataType(unsigned int uiDataType);
  void fnPrintHierarchy();
};

class CADEntityData : public CADGeneric {
public:
  CADEntityData(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADEntityData();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  virtual float* fnGetFrameData(int iFrameIndex);
  virtual float* fnGetRefFrameData();
};

class CADGeometryED : public CADEntityData {
public:
  CADGeometryED(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADGeometryED();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  void fnSetDimension(std::vector<float>& rvfDimension);
  float* fnGetDimension();
};

// ------------------------------------------------------------------ min/max records

struct MinMaxInfo_t {
  int frameBegin;
  int frameEnd;
  int ContourX;
  int ContourY;
  int ContourZ;
};

struct MinMaxValueInfo_t {
  float min;
  float max;
};

struct MinMaxCompare_t {
  bool operator()(const MinMaxInfo_t& a, const MinMaxInfo_t& b) const;
};

// ------------------------------------------------------------------ FE collections

class CADFePartColl : public CADEntityCollection {
public:
  CADFePartColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFePartColl();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  int fnAddElementContourString(char* pcElementContour);
  const char* fnGetElementContourString(int iIndex);
  void fnRemoveElementContourString(int iIndex);
  void fnSetElemType(char* pcElemType);
  const char* fnGetElemType();
  int fnGetNoOfElementContourString();
  float* fnGetContourData(int iFrameIndex, int iElementID);
  bool fnAddElementContourFrameData(float* pfContourData);
  virtual void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                                 int iContourIndexZ, float& rMinValue, float& rMaxValue,
                                 int iFrameIndex = -1);
  virtual float fnGetContourValue(int iFrameIndex, int iContourIndex, int iElementIndex);
  int fnGetContourIndex(const char* pcContourString);
  void fnSetNrOfTop(unsigned int nroftop);
  unsigned int fnGetNrOfTop();
  void fnSetNrOfElements(unsigned int nrofelements);
  virtual unsigned int fnGetNrOfElements(int iFrameIndex);
  void fnSetElementId(unsigned int uiElementIndex, unsigned int uiElementId);
  virtual unsigned int fnGetElementId(unsigned int uiElementIndex);
  void fnSetTopology(unsigned int uiElementIndex, unsigned int* puiNodes);
  virtual unsigned int* fnGetTopology(int iFrameIndex, unsigned int uiElementIndex);
  void fnSetFailure(int iFrameIndex, unsigned int nroffailed, unsigned int* listoffailed);
  unsigned int fnGetNrOfFailed(int iFrameIndex);
  unsigned int* fnGetFailed(int iFrameIndex);
  void fnSetElementType(unsigned int uiElementType);
  unsigned int fnGetElementType();
  unsigned int fnGetParentType();
};

class CADFeModelColl : public CADEntityCollection {
public:
  CADFeModelColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                 unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeModelColl();

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame);
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame);
  int fnAddNodeContourString(const std::string& pcNodeContour);
  const char* fnGetNodeContourString(int iIndex);
  void fnRemoveNodeContourString(int iIndex);
  int fnGetNoOfNodeContourString();
  int fnGetNoOfNodes();
  void fnSetNoOfNodes(int iNoOfNodes);
  float* fnGetVertexPointer(int iFrameIndex);
  float* fnGetRFVertexPointer();
  bool fnAddNodeContourFrameData(float* pfContourData);
  void fnGetMinMaxValues(bool bResultant, int iContourIndex, int iContourIndexY,
                         int iContourIndexZ, float& rMinValue, float& rMaxValue,
                         int iFrameIndex = -1);
  float fnGetContourValue(int iFrameIndex, int iContourIndex, int iNodeIndex);
  int fnGetContourIndex(const char* pcContourString);
  unsigned int fnGetNodeId(unsigned int uiNodeIndex);
  void fnSetNodeId(unsigned int uiNodeIndex, unsigned int NodeId);
  void fnUpdateOffset(unsigned int& uiOffset);
  unsigned int* fnGetNodeIdPointer();
};

// ------------------------------------------------------------------ animation data

class CDAnimationData : public CDGenericData {
public:
  CDAnimationData(const char* pcFilePath, int iFileType = FILE_DATATYPE_ANIMATION);
  ~CDAnimationData();

  void fnReload(CDGenericData* pudData);
  CDGenericData* fnMakeCopy();
  void fnDeepCopy(CDGenericData* pudOldData);

  const char* fnGetVersionOfModel();
  const char* fnGetRunID0OfModel();
  const char* fnGetRunID1OfModel();
  const char* fnGetRunID2OfModel();
  std::string fnGetTimeInfo(int iFrameNo);
  void fnRemoveGenericEntity(int iIndex);
  CADGeneric* fnGetGenericEntity(int iIndex);
  int fnGetNoOfEntities();
  const char* fnGetNodeContourString(int iIndex);
  const char* fnGetElementContourString(int iIndex);
  bool fnGetHasFeElement();
  CFrame& fnGetCurrentFrame();
  CFrame& fnGetReferenceFrame();
  void fnSetVersionOfModel(char* pcVersion);
  void fnSetRunID0OfModel(char* pcRunID0);
  void fnSetRunID1OfModel(char* pcRunID1);
  void fnSetRunID2OfModel(char* pcRunID2);
  void fnAddTimeInfo(char* pcTimeInfo, int iFrameNo);
  void fnAddNodeContourString(const std::string& pcString);
  void fnAddElementContourString(char* pcString);
  void fnSetNodeContourStrings(std::vector<char*>& rvpcContourStrings);
  void fnSetElementContourStrings(std::vector<char*>& rvpcContourStrings);
  int fnAddGenericEntity(CADGeneric* pudGenericEntity);
  unsigned int fnAddFrameData(const float* pfFrameData);
  void fnUpdateOffset();
  unsigned int fnGetFrameSize();
  bool fnLoadFrame(int iCurrentFrameIndex, int iReferenceFrameIndex = -1);
  void fnPrintHierarchy();
  void setKn3Model(bool kn3Model);
  bool isKn3Model();
};

// ------------------------------------------------------------------ plot data

class CDPlotCurve {
public:
  CDPlotCurve();
  CDPlotCurve(const CDPlotCurve& other);
  virtual ~CDPlotCurve();

  void fnReload(CDPlotCurve* pudPlotCurve);
  void fnDeepCopy(CDPlotCurve* pudOldData);
  unsigned int fnGetSize() const;
  void fnSetXYData(const double* x, const double* y, const unsigned int n);
  void fnSetXYData(DoubleArraySmartPtrType pdXData, DoubleArraySmartPtrType pdYData,
                   unsigned int iNoOfSamples);
  double* fnGetXData() const;
  double* fnGetYData() const;
  void fnSetChannelName(const char* pcName);
  const char* fnGetChannelName() const;
  void fnSetSignalName(const char* pcName);
  const char* fnGetSignalName() const;
  void fnSetGroupName(const char* pcName);
  const char* fnGetGroupName() const;
  void fnSetUnits(const char* pcUnits);
  const char* fnGetUnits();
  void fnSetIsValid(bool bIsValid);
  bool fnGetIsValid() const;
  void setFilename(const std::string& strFilename);
  std::string getFilename() const;
  void setScaleX(double factor);
  double getScaleX();
  void setIndex(unsigned int p_index);
  unsigned int getIndex() const;
  void setChannelCode(const std::string& code);
  std::string channelCode() const;
};

class CDPlotSignal {
public:
  CDPlotSignal();
  ~CDPlotSignal();

  void fnReload(CDPlotSignal* pudPlotSignal);
  void fnDeepCopy(CDPlotSignal* pudOldData);
  void fnSetPlotSignalID(const char* pcPlotSignalString);
  const char* fnGetPlotSignalID();
  %apply SWIGTYPE *ADOPTED { CDPlotCurve* pudPlotCurve };
  int fnAddPlotCurve(CDPlotCurve* pudPlotCurve);
  %clear CDPlotCurve* pudPlotCurve;
  CDPlotCurve* fnGetPlotCurve(int iIndex);
  CDPlotCurve* fnGetPlotCurve(const std::string& name);
  size_t fnPlotCurveSize();
};

class CDPlotGroup {
public:
  CDPlotGroup();
  ~CDPlotGroup();

  void fnReload(CDPlotGroup* pudPlotGroup);
  void fnDeepCopy(CDPlotGroup* pudOldData);
  bool fnHasGroupID();
  const char* fnGetGroupID();
  void fnSetGroupID(const char* pcGroupID);
  %apply SWIGTYPE *ADOPTED { CDPlotSignal* pudPlotSignal };
  int fnAddPlotSignal(CDPlotSignal* pudPlotSignal);
  %clear CDPlotSignal* pudPlotSignal;
  CDPlotSignal* fnGetPlotSignal(int iIndex);
  CDPlotSignal* fnGetPlotSignal(const std::string& name);
  int fnGetIndex(CDPlotSignal* pudSignal);
  void fnRemovePlotSignal(int iIndex);
  void fnRemoveAllPlotSignal();
  size_t fnPlotSignalSize();
};

class CDPlotData : public CDGenericData {
public:
  CDPlotData();
  CDPlotData(const char* pcFilePath);
  ~CDPlotData();

  void fnReload(CDGenericData* pudData);
  CDGenericData* fnMakeCopy();
  void fnDeepCopy(CDGenericData* pudOldData);
  %apply SWIGTYPE *ADOPTED { CDPlotGroup* pudPlotGroup };
  int fnAddPlotGroup(CDPlotGroup* pudPlotGroup);
  %clear CDPlotGroup* pudPlotGroup;
  CDPlotGroup* fnGetPlotGroup(int iIndex);
  CDPlotGroup* fnGetPlotGroup(const std::string& name);
  void fnRemovePlotGroup(int iIndex);
  void fnRemoveAllPlotGroup();
  size_t fnPlotGroupSize();
  vexil::CTime::Unit timeUnit();
  void setTimeUnit(vexil::CTime::Unit unit);
  bool hasTimeUnit();
  void createUniqueNames();
};

// ------------------------------------------------------------------ down-casts
// The object itself as the derived type when its dynamic type is (or derives
// from) that type, else None.

%extend CDGenericData {
  postdata::CDAnimationData* asAnimationData() { return dynamic_cast<postdata::CDAnimationData*>($self); }
  postdata::CDPlotData* asPlotData() { return dynamic_cast<postdata::CDPlotData*>($self); }
}

%extend CADGeneric {
  postdata::CADGeometryED* asGeometryED() { return dynamic_cast<postdata::CADGeometryED*>($self); }
  postdata::CADEntityData* asEntityData() { return dynamic_cast<postdata::CADEntityData*>($self); }
  postdata::CADEntityCollection* asEntityCollection() {
    return dynamic_cast<postdata::CADEntityCollection*>($self);
  }
  postdata::CADFePartColl* asFePartColl() { return dynamic_cast<postdata::CADFePartColl*>($self); }
  postdata::CADFeModelColl* asFeModelColl() { return dynamic_cast<postdata::CADFeModelColl*>($self); }
}

}  // namespace postdata
