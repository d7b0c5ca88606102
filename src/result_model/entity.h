#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "result_model/generic_data.h"

namespace postdata {

// Entity data types (first kind code).
enum EntityDataType : unsigned int {
  ENTITY_BODY = 1,
  ENTITY_MARKER = 2,
  ENTITY_SURFACE = 5,
  ENTITY_ACCELEROMETER = 6,
  ENTITY_JOINT = 7,
  ENTITY_RESTRAINT = 8,
  ENTITY_SENSOR = 9,
  ENTITY_FE_MODEL = 10,
  ENTITY_FE_PART = 11,
  ENTITY_JET = 12,
  ENTITY_STRAP = 13,
  ENTITY_WELD = 14,
  ENTITY_AIRBAG = 17,
  ENTITY_INFLATOR = 18,
  ENTITY_SYSTEM = 19,
};

// Entity sub-types (second kind code).
enum EntitySubType : unsigned int {
  SUBTYPE_BODY = 1,
  SUBTYPE_MARKER = 2,
  SUBTYPE_FE_MODEL = 10,
  SUBTYPE_FE_PART = 11,
  SUBTYPE_STRAP = 13,
  SUBTYPE_WELD_COLL = 14,
  SUBTYPE_AIRBAG = 17,
  SUBTYPE_INFLATOR = 18,
  SUBTYPE_SYSTEM = 19,
  SUBTYPE_CYLINDER = 22,
  SUBTYPE_MUSCLE = 23,
  SUBTYPE_PLANE = 24,
  SUBTYPE_ELLIPSOID = 25,
  SUBTYPE_ACCELEROMETER = 26,
  SUBTYPE_JET_RECT = 33,
  SUBTYPE_JET_CIRC = 34,
  SUBTYPE_WELD_KIND2 = 43,
  SUBTYPE_WELD_KIND3 = 44,
  SUBTYPE_JOINT_FIRST = 45, // BRAC(KET)
  SUBTYPE_JOINT_LAST = 66,  // UNIV_TRAN
  SUBTYPE_BELT = 67,
  SUBTYPE_CARDAN = 68,
  SUBTYPE_FLEX_TOR = 69,
  SUBTYPE_KELVIN = 70,
  SUBTYPE_MAXWELL = 71,
  SUBTYPE_POINT = 72,
  SUBTYPE_SENSOR_BODY = 73,
  SUBTYPE_SENSOR_BODY_REL = 74,
  SUBTYPE_SENSOR_SURFACE_DIST = 75,
  SUBTYPE_CFD_GASFLOW = 76,
  SUBTYPE_CFD_ROOT_CELL = 77,
};

// Floats per frame of an entity of the given kind (0 for unlisted combinations).
// The FE model and the airbag chamber use their own per-node rule instead.
unsigned int fnFloatsPerFrame(unsigned int uiDataType, unsigned int uiDataSubType);

// Joint sub-type for a joint-type keyword, compared without regard to case and with its
// parentheses ("REVO(LUTE)", "FREE_EULER"); 0 when the keyword is unknown.
unsigned int fnJointSubTypeFromKeyword(const std::string& strKeyword);

// Base of every node of the animation entity tree.
class CADGeneric {
public:
  CADGeneric(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
             unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  virtual ~CADGeneric() = 0;

  virtual CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                                 CFrame& rudReferenceFrame) = 0;
  virtual void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                          CFrame& rudReferenceFrame);
  virtual void fnUpdateOffset(unsigned int& uiOffset);
  virtual void fnPrintHierarchy();

  CADGeneric* fnGetParent() { return m_pudParent; }
  const char* fnGetID() { return m_strID.c_str(); }
  void fnSetID(const char* pcID) { m_strID = pcID ? pcID : ""; }
  unsigned int fnGetDataType() { return m_uiDataType; }
  unsigned int fnGetDataSubType() { return m_uiDataSubType; }
  unsigned int fnGetOffset() { return m_uiOffset; }
  // The frames the entity's values lie in (its animation's current and reference frame).
  CFrame& currentFrame() const { return *m_pudCurrentFrame; }
  CFrame& referenceFrame() const { return *m_pudReferenceFrame; }

protected:
  unsigned int m_uiDataType;
  unsigned int m_uiDataSubType;
  CADGeneric* m_pudParent;
  std::string m_strID;
  unsigned int m_uiOffset = 0;
  CFrame* m_pudCurrentFrame;
  CFrame* m_pudReferenceFrame;
};

// Leaf entity with per-frame values.
class CADEntityData : public CADGeneric {
public:
  CADEntityData(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADEntityData() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;

  // First float of the entity in the current frame; the index is not used.
  virtual float* fnGetFrameData(int iFrameIndex);
  virtual float* fnGetRefFrameData();

  unsigned int fnGetFrameDataSize() const { return m_uiFrameDataSize; }

protected:
  unsigned int m_uiFrameDataSize;
};

// Leaf entity with a geometric dimension list (surfaces, muscles, jets).
class CADGeometryED : public CADEntityData {
public:
  CADGeometryED(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADGeometryED() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;

  void fnSetDimension(std::vector<float>& rvfDimension);
  float* fnGetDimension();
  unsigned int fnGetNoOfDimensions() const {
    return static_cast<unsigned int>(m_vfDimension.size());
  }

protected:
  std::vector<float> m_vfDimension;
};

// Entity with owned children.
class CADEntityCollection : public CADGeneric {
public:
  CADEntityCollection(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                      unsigned int uiDataSubType, CFrame& rudCurrentFrame,
                      CFrame& rudReferenceFrame);
  ~CADEntityCollection() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;
  void fnUpdateOffset(unsigned int& uiOffset) override;
  void fnPrintHierarchy() override;

  virtual int fnAddEntityData(CADGeneric* pudEntityData);
  virtual void fnRemoveEntityData(int iIndex);
  virtual CADGeneric* fnGetEntityData(const char* pcID);
  virtual CADGeneric* fnGetEntityData(int iIndex);
  virtual int fnGetNoOfEntities();
  virtual void fnCreateMap();
  virtual int fnFirstIndexEntityDataType(unsigned int uiDataType);

  bool fnGetHasFeModel() const { return m_bHasFeModel; }

protected:
  std::vector<std::unique_ptr<CADGeneric>> m_vpudChildren;
  std::map<unsigned int, int> m_mapFirstIndex;
  bool m_bHasFeModel = false;
};

} // namespace postdata
