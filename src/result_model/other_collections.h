/*
 * Declares specialised nodes of the entity tree: collections for systems, welds, inflators and
 * airbags, and a leaf with failure flags. Each class overrides fnMakeCopy so that a copy made
 * through a base pointer keeps its class, and those with fields of their own also override
 * fnDeepCopy to carry them over. A new field in one of these classes therefore has to be added to
 * its fnDeepCopy as well.
 */
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "result_model/entity.h"

namespace postdata {

// Entity counts attached to a system collection.
struct SystemCounts {
  int iBodies = 0;
  int iJoints = 0;
  int iEllipsoids = 0;
  int iCylinders = 0;
  int iPlanes = 0;
  int iMuscles = 0;
  int iCardanRestraints = 0;
  int iPointRestraints = 0;
  int iFlexTorRestraints = 0;
  int iKelvinRestraints = 0;
  int iMaxwellRestraints = 0;
  int iBelts = 0;
  int iBodySensors = 0;
  int iRelBodySensors = 0;
  int iSurfaceDistSensors = 0;
  int iAccelerometers = 0;
  int iMarkers = 0;
  int iReserved1 = 0;
  int iReserved2 = 0;
  // An ordinary field that the struct does not compute, so whoever fills the record has to set it
  // too.
  int iTotal = 0;
};

// Top-level container of a model.
class CADSystemColl : public CADEntityCollection {
public:
  CADSystemColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADSystemColl() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;

  // Takes ownership of the record (a former record is freed).
  void fnSetSystemCounts(SystemCounts* pudCounts);
  // Null until a record is set. The pointer stays owned by the collection and dangles once another
  // record is set or a deep copy replaces it.
  SystemCounts* fnGetSystemCounts() { return m_pudCounts.get(); }

private:
  std::unique_ptr<SystemCounts> m_pudCounts;
};

// Adds no state to the base collection; it differs by its class, which dynamic_cast can tell apart
// and fnMakeCopy preserves.
class CADFeWeldColl : public CADEntityCollection {
public:
  using CADEntityCollection::CADEntityCollection;
  ~CADFeWeldColl() override;
  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
};

class CADFeInflatorColl : public CADEntityCollection {
public:
  using CADEntityCollection::CADEntityCollection;
  ~CADFeInflatorColl() override;
  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
};

// Airbag chamber: owns nodes like an FE model (3 floats per node per frame).
class CADFeAirBagColl : public CADEntityCollection {
public:
  CADFeAirBagColl(CADGeneric* pudParent, const char* pcID, unsigned int uiDataType,
                  unsigned int uiDataSubType, CFrame& rudCurrentFrame, CFrame& rudReferenceFrame);
  ~CADFeAirBagColl() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;
  // Reserves three floats per node before passing the counter on to the children.
  void fnUpdateOffset(unsigned int& uiOffset) override;

  void fnSetNoOfNodes(unsigned int uiNoOfNodes);
  unsigned int fnGetNoOfNodes() const { return m_uiNoOfNodes; }
  void fnSetNodeId(unsigned int uiNodeIndex, unsigned int uiNodeId);
  // The pointer is good only until fnSetNoOfNodes or fnDeepCopy changes the vector.
  unsigned int* fnGetNodeIdPointer() {
    return m_puiNodeIds.empty() ? nullptr : m_puiNodeIds.data();
  }

private:
  // Kept equal to the length of m_puiNodeIds; change both together.
  unsigned int m_uiNoOfNodes = 0;
  std::vector<unsigned int> m_puiNodeIds;
};

// Failed flag per frame index.
class CFailureStatus {
public:
  virtual ~CFailureStatus() = default;
  // A missing key means that nothing was recorded for the frame, which differs from a stored
  // false.
  std::map<int, bool> m_mapFailed;
};

// Leaf that records per frame whether it has failed (straps, welds).
class CADFailureED : public CADEntityData {
public:
  using CADEntityData::CADEntityData;
  ~CADFailureED() override;

  CADGeneric* fnMakeCopy(CADGeneric* pudParent, CFrame& rudCurrentFrame,
                         CFrame& rudReferenceFrame) override;
  void fnDeepCopy(CADGeneric* pudGenericOld, CFrame& rudCurrentFrame,
                  CFrame& rudReferenceFrame) override;

  void fnSetFailureStatus(int iFrameIndex, bool bFailed);
  // Host read access: the flag of a frame; frames without a flag count as not failed.
  bool fnGetFailureStatus(int iFrameIndex) const;
  bool fnHasFailureStatus(int iFrameIndex) const;
  // Refers to the live record, so later flags show through it, and it must not outlive this leaf.
  const CFailureStatus& fnGetFailureStatusRecord() const { return m_udFailureStatus; }

private:
  CFailureStatus m_udFailureStatus;
};

} // namespace postdata
