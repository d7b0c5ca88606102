/*
 * Holds loaded curves as a tree of owners: plot data owns groups, a group owns signals and a
 * signal owns curves, each level in a vector of unique_ptr. A caller makes a child with new and
 * gives it to the parent's add method, so the tree is usually built from the curve upwards. The
 * sample arrays at the leaves are reference counted instead, so a curve and outside holders can
 * share one array.
 */
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "result_model/generic_data.h"
#include "result_model/smart_ptr.h"
#include "result_model/time_unit.h"

namespace postdata {

// One curve: x and y values shared by reference count, names and unit.
class CDPlotCurve {
public:
  CDPlotCurve();
  CDPlotCurve(const CDPlotCurve& other);
  // Copy construction is allowed but assignment is not, so an existing curve has to be refilled
  // through its methods.
  CDPlotCurve& operator=(const CDPlotCurve&) = delete;
  virtual ~CDPlotCurve();

  void fnSetXYData(const double* x, const double* y, const unsigned int n);
  // One sample count serves both arrays, so x and y must each hold at least iNoOfSamples values.
  void fnSetXYData(DoubleArraySmartPtrType pdXData, DoubleArraySmartPtrType pdYData,
                   unsigned int iNoOfSamples);
  // Gives a bare pointer that does not raise the count, so it must not outlive the last holder of
  // the array. The method is const, yet a write through the result changes the samples for whoever
  // shares them.
  double* fnGetXData() const { return m_pdXData.get(); }
  double* fnGetYData() const { return m_pdYData.get(); }
  unsigned int fnGetSize() const { return m_uiSize; }
  // The shared arrays themselves (for readers and copies).
  DoubleArraySmartPtrType fnGetXDataPtr() const { return m_pdXData; }
  // Returned by value, so the caller's copy counts too: a curve that alone holds its array shows
  // useCount() 2 through the result.
  DoubleArraySmartPtrType fnGetYDataPtr() const { return m_pdYData; }

  // Null becomes an empty name, because a std::string must not be assigned from a null pointer.
  void fnSetChannelName(const char* pcName) { m_strChannelName = pcName ? pcName : ""; }
  void fnSetSignalName(const char* pcName) { m_strSignalName = pcName ? pcName : ""; }
  void fnSetGroupName(const char* pcName) { m_strGroupName = pcName ? pcName : ""; }
  void fnSetUnits(const char* pcUnits) { m_strUnits = pcUnits ? pcUnits : ""; }
  // The pointer goes stale once the name is set again or the curve is destroyed.
  const char* fnGetChannelName() const { return m_strChannelName.c_str(); }
  const char* fnGetSignalName() const { return m_strSignalName.c_str(); }
  const char* fnGetGroupName() const { return m_strGroupName.c_str(); }
  const char* fnGetUnits() { return m_strUnits.c_str(); }
  void setFilename(const std::string& strFilename) { m_strFilename = strFilename; }
  std::string getFilename() const { return m_strFilename; }
  void fnSetIsValid(bool bIsValid) { m_bIsValid = bIsValid; }
  bool fnGetIsValid() const { return m_bIsValid; }
  // Stores the factor and leaves the x array as it is.
  void setScaleX(double factor) { m_dScaleX = factor; }
  double getScaleX() { return m_dScaleX; }
  void setIndex(unsigned int p_index) { m_uiIndex = p_index; }
  unsigned int getIndex() const { return m_uiIndex; }

  void fnReload(CDPlotCurve* pudPlotCurve);
  void fnDeepCopy(CDPlotCurve* pudOldData);

private:
  unsigned int m_uiIndex = 0;
  std::string m_strChannelName;
  std::string m_strSignalName;
  std::string m_strGroupName;
  std::string m_strUnits;
  std::string m_strFilename;
  DoubleArraySmartPtrType m_pdXData;
  DoubleArraySmartPtrType m_pdYData;
  // Kept here because the counted pointers do not know the length of their arrays.
  unsigned int m_uiSize = 0;
  bool m_bIsValid = true;
  double m_dScaleX = 1.0;
};

// A named list of curves.
class CDPlotSignal {
public:
  CDPlotSignal() = default;
  CDPlotSignal(const CDPlotSignal&) = delete;
  CDPlotSignal& operator=(const CDPlotSignal&) = delete;
  ~CDPlotSignal();

  void fnReload(CDPlotSignal* pudPlotSignal);
  void fnDeepCopy(CDPlotSignal* pudOldData);
  void fnSetPlotSignalID(const char* pcPlotSignalString);
  const char* fnGetPlotSignalID() { return m_strID.c_str(); }
  // Takes ownership; a null curve is not appended and gives -1.
  int fnAddPlotCurve(CDPlotCurve* pudPlotCurve);
  CDPlotCurve* fnGetPlotCurve(int iIndex);
  CDPlotCurve* fnGetPlotCurve(const std::string& name);
  size_t fnPlotCurveSize() { return m_vpudCurves.size(); }

private:
  std::string m_strID;
  std::vector<std::unique_ptr<CDPlotCurve>> m_vpudCurves;
};

// A named list of signals.
class CDPlotGroup {
public:
  CDPlotGroup() = default;
  CDPlotGroup(const CDPlotGroup&) = delete;
  CDPlotGroup& operator=(const CDPlotGroup&) = delete;
  ~CDPlotGroup();

  void fnReload(CDPlotGroup* pudPlotGroup);
  void fnDeepCopy(CDPlotGroup* pudOldData);
  // An empty ID counts as having none.
  bool fnHasGroupID() { return !m_strID.empty(); }
  const char* fnGetGroupID() { return m_strID.c_str(); }
  void fnSetGroupID(const char* pcGroupID);
  // Takes ownership; a null signal is not appended and gives -1.
  int fnAddPlotSignal(CDPlotSignal* pudPlotSignal);
  CDPlotSignal* fnGetPlotSignal(int iIndex);
  CDPlotSignal* fnGetPlotSignal(const std::string& name);
  int fnGetIndex(CDPlotSignal* pudSignal);
  void fnRemovePlotSignal(int iIndex);
  void fnRemoveAllPlotSignal();
  size_t fnPlotSignalSize() { return m_vpudSignals.size(); }

private:
  std::string m_strID;
  std::vector<std::unique_ptr<CDPlotSignal>> m_vpudSignals;
};

// Result of a curve file: groups of signals of curves.
class CDPlotData : public CDGenericData {
public:
  CDPlotData();
  explicit CDPlotData(const char* pcFilePath);
  ~CDPlotData() override;

  void fnReload(CDGenericData* pudData) override;
  CDGenericData* fnMakeCopy() override;
  void fnDeepCopy(CDGenericData* pudOldData) override;

  // Takes ownership; a null group is not appended and gives -1.
  int fnAddPlotGroup(CDPlotGroup* pudPlotGroup);
  CDPlotGroup* fnGetPlotGroup(int iIndex);
  CDPlotGroup* fnGetPlotGroup(const std::string& name);
  void fnRemovePlotGroup(int iIndex);
  void fnRemoveAllPlotGroup();
  size_t fnPlotGroupSize() { return m_vpudGroups.size(); }

  vexil::CTime::Unit timeUnit() { return m_eTimeUnit; }
  // Sets the flag along with the unit: a file that states seconds and one that states nothing both
  // hold Seconds, and the flag alone tells them apart.
  void setTimeUnit(vexil::CTime::Unit unit) {
    m_eTimeUnit = unit;
    m_bHasTimeUnit = true;
  }
  bool hasTimeUnit() { return m_bHasTimeUnit; }

  void createUniqueNames();

protected:
  std::vector<std::unique_ptr<CDPlotGroup>> m_vpudGroups;
  bool m_bHasTimeUnit = false;
  vexil::CTime::Unit m_eTimeUnit = vexil::CTime::Seconds;
};

} // namespace postdata
