#include "result_model/plot_data.h"

#include <algorithm>

#include "io/value_arrays.h"

namespace postdata {

namespace {

// A null source gives zeros rather than reading through a null pointer.
DoubleArraySmartPtrType fnCopyArray(const double* pdSource, unsigned int n) {
  if (n == 0) {
    return DoubleArraySmartPtrType();
  }
  double* copied = io::newValueArray(n);
  if (pdSource) {
    std::copy(pdSource, pdSource + n, copied);
  } else {
    std::fill(copied, copied + n, 0.0);
  }
  return DoubleArraySmartPtrType(copied);
}

// Only the placeholder name "-" is numbered; every other name stays as it is.
std::string fnMakeUniqueName(const std::string& strName, std::map<std::string, int>& rmapCounts) {
  const int count = ++rmapCounts[strName];
  if (strName != "-") {
    return strName;
  }
  return strName + " <" + std::to_string(count) + ">";
}

template <typename T> T* fnChildAt(const std::vector<std::unique_ptr<T>>& rvList, int iIndex) {
  // The sign is tested first, because a negative index cast to size_t would turn into a huge
  // number.
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= rvList.size()) {
    return nullptr;
  }
  return rvList[static_cast<size_t>(iIndex)].get();
}

// Takes ownership of the child and returns its index, or -1 for null. The child must come from new
// and must not sit in another list, or it would be deleted twice.
template <typename T> int fnAppend(std::vector<std::unique_ptr<T>>& rvList, T* pudChild) {
  if (!pudChild) {
    return -1;
  }
  rvList.emplace_back(pudChild);
  return static_cast<int>(rvList.size()) - 1;
}

template <typename T> void fnEraseAt(std::vector<std::unique_ptr<T>>& rvList, int iIndex) {
  if (iIndex >= 0 && static_cast<size_t>(iIndex) < rvList.size()) {
    // Destroys the child and moves the later ones down: after erasing index 1 of 4, the former
    // index 2 is found at 1. Indices and pointers kept by callers have to be renewed accordingly.
    rvList.erase(rvList.begin() + iIndex);
  }
}

} // namespace

// ---------------------------------------------------------------- CDPlotCurve

CDPlotCurve::CDPlotCurve() = default;

CDPlotCurve::CDPlotCurve(const CDPlotCurve& other)
    : m_uiIndex(other.m_uiIndex), m_strChannelName(other.m_strChannelName),
      m_strSignalName(other.m_strSignalName), m_strGroupName(other.m_strGroupName),
      m_strUnits(other.m_strUnits), m_strFilename(other.m_strFilename),
      m_strChannelCode(other.m_strChannelCode), m_bIsValid(other.m_bIsValid),
      m_dScaleX(other.m_dScaleX) {
  // Goes through the raw-pointer overload, so the new curve gets sample arrays of its own. That
  // call also sets m_uiSize, which is why the list above leaves it out.
  fnSetXYData(other.m_pdXData.get(), other.m_pdYData.get(), other.m_uiSize);
}

CDPlotCurve::~CDPlotCurve() = default;

// Both sources must hold at least n values unless null. With n of 0 the curve ends up without
// arrays, whatever the pointers are.
void CDPlotCurve::fnSetXYData(const double* x, const double* y, const unsigned int n) {
  m_uiSize = n;
  m_pdXData = fnCopyArray(x, n);
  m_pdYData = fnCopyArray(y, n);
}

// Takes the arrays as they come, without running them through fnCopyArray. The count is not
// checked against them, so both must hold at least iNoOfSamples values.
void CDPlotCurve::fnSetXYData(DoubleArraySmartPtrType pdXData, DoubleArraySmartPtrType pdYData,
                              unsigned int iNoOfSamples) {
  m_pdXData = pdXData;
  m_pdYData = pdYData;
  m_uiSize = iNoOfSamples;
}

void CDPlotCurve::fnReload(CDPlotCurve* pudPlotCurve) {
  if (!pudPlotCurve || pudPlotCurve == this) {
    return;
  }
  m_uiIndex = pudPlotCurve->m_uiIndex;
  m_strChannelName = pudPlotCurve->m_strChannelName;
  m_strSignalName = pudPlotCurve->m_strSignalName;
  m_strGroupName = pudPlotCurve->m_strGroupName;
  m_strUnits = pudPlotCurve->m_strUnits;
  m_strFilename = pudPlotCurve->m_strFilename;
  m_strChannelCode = pudPlotCurve->m_strChannelCode;
  // Picks the smart-pointer overload, so the samples do not pass through fnCopyArray. The validity
  // flag and the X scale of this curve stay as they were.
  fnSetXYData(pudPlotCurve->m_pdXData, pudPlotCurve->m_pdYData, pudPlotCurve->m_uiSize);
}

void CDPlotCurve::fnDeepCopy(CDPlotCurve* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  m_uiIndex = pudOldData->m_uiIndex;
  m_strChannelName = pudOldData->m_strChannelName;
  m_strSignalName = pudOldData->m_strSignalName;
  m_strGroupName = pudOldData->m_strGroupName;
  m_strUnits = pudOldData->m_strUnits;
  m_strFilename = pudOldData->m_strFilename;
  m_strChannelCode = pudOldData->m_strChannelCode;
  m_uiSize = pudOldData->m_uiSize;
  m_bIsValid = pudOldData->m_bIsValid;
  m_pdXData = pudOldData->m_pdXData;
  m_pdYData = pudOldData->m_pdYData;
}

// ---------------------------------------------------------------- CDPlotSignal

CDPlotSignal::~CDPlotSignal() = default;

void CDPlotSignal::fnReload(CDPlotSignal* pudPlotSignal) {
  if (!pudPlotSignal || pudPlotSignal == this) {
    return;
  }
  m_strID = pudPlotSignal->m_strID;
  const size_t number = std::min(m_vpudCurves.size(), pudPlotSignal->m_vpudCurves.size());
  for (size_t i = 0; i < number; ++i) {
    m_vpudCurves[i]->fnReload(pudPlotSignal->m_vpudCurves[i].get());
  }
}

void CDPlotSignal::fnDeepCopy(CDPlotSignal* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  m_strID = pudOldData->m_strID;
  for (auto& pudOldCurve : pudOldData->m_vpudCurves) {
    auto curve = std::make_unique<CDPlotCurve>();
    curve->fnDeepCopy(pudOldCurve.get());
    m_vpudCurves.push_back(std::move(curve));
  }
}

void CDPlotSignal::fnSetPlotSignalID(const char* pcPlotSignalString) {
  m_strID = pcPlotSignalString ? pcPlotSignalString : "";
}

int CDPlotSignal::fnAddPlotCurve(CDPlotCurve* pudPlotCurve) {
  return fnAppend(m_vpudCurves, pudPlotCurve);
}

CDPlotCurve* CDPlotSignal::fnGetPlotCurve(int iIndex) { return fnChildAt(m_vpudCurves, iIndex); }

CDPlotCurve* CDPlotSignal::fnGetPlotCurve(const std::string& name) {
  for (auto& curve : m_vpudCurves) {
    if (name == curve->fnGetChannelName()) {
      return curve.get();
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- CDPlotGroup

CDPlotGroup::~CDPlotGroup() = default;

void CDPlotGroup::fnReload(CDPlotGroup* pudPlotGroup) {
  if (!pudPlotGroup || pudPlotGroup == this) {
    return;
  }
  m_strID = pudPlotGroup->m_strID;
  const size_t number = std::min(m_vpudSignals.size(), pudPlotGroup->m_vpudSignals.size());
  for (size_t i = 0; i < number; ++i) {
    m_vpudSignals[i]->fnReload(pudPlotGroup->m_vpudSignals[i].get());
  }
}

void CDPlotGroup::fnDeepCopy(CDPlotGroup* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  m_strID = pudOldData->m_strID;
  for (auto& pudOldSignal : pudOldData->m_vpudSignals) {
    auto pudSignal = std::make_unique<CDPlotSignal>();
    // The copy is filled before it joins the list, so if copying throws, the unique_ptr frees it
    // and no half-filled signal is left behind.
    pudSignal->fnDeepCopy(pudOldSignal.get());
    m_vpudSignals.push_back(std::move(pudSignal));
  }
}

void CDPlotGroup::fnSetGroupID(const char* pcGroupID) { m_strID = pcGroupID ? pcGroupID : ""; }

int CDPlotGroup::fnAddPlotSignal(CDPlotSignal* pudPlotSignal) {
  return fnAppend(m_vpudSignals, pudPlotSignal);
}

CDPlotSignal* CDPlotGroup::fnGetPlotSignal(int iIndex) { return fnChildAt(m_vpudSignals, iIndex); }

CDPlotSignal* CDPlotGroup::fnGetPlotSignal(const std::string& name) {
  for (auto& pudSignal : m_vpudSignals) {
    if (name == pudSignal->fnGetPlotSignalID()) {
      return pudSignal.get();
    }
  }
  return nullptr;
}

int CDPlotGroup::fnGetIndex(CDPlotSignal* pudSignal) {
  for (size_t i = 0; i < m_vpudSignals.size(); ++i) {
    // Compares addresses, not names, so a different signal with an equal ID is not found. Null
    // gives -1, just like an unknown signal.
    if (m_vpudSignals[i].get() == pudSignal && pudSignal) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CDPlotGroup::fnRemovePlotSignal(int iIndex) { fnEraseAt(m_vpudSignals, iIndex); }

void CDPlotGroup::fnRemoveAllPlotSignal() { m_vpudSignals.clear(); }

// ---------------------------------------------------------------- CDPlotData

CDPlotData::CDPlotData() { m_iDataType = FILE_DATATYPE_PLOT; }

CDPlotData::CDPlotData(const char* pcFilePath) : CDGenericData(pcFilePath) {
  m_iDataType = FILE_DATATYPE_PLOT;
}

CDPlotData::~CDPlotData() = default;

void CDPlotData::fnReload(CDGenericData* pudData) {
  if (!pudData || pudData == this) {
    return;
  }
  // A result of another class has nothing a plot result can take over.
  auto* source = dynamic_cast<CDPlotData*>(pudData);
  if (!source) {
    return;
  }
  const size_t number = std::min(m_vpudGroups.size(), source->m_vpudGroups.size());
  for (size_t i = 0; i < number; ++i) {
    m_vpudGroups[i]->fnReload(source->m_vpudGroups[i].get());
  }
  CDGenericData::fnReload(pudData);
}

// Carries over only the file path; the groups follow when fnDeepCopy is called on the new object.
// The caller owns the result.
CDGenericData* CDPlotData::fnMakeCopy() { return new CDPlotData(m_strFilePath.c_str()); }

void CDPlotData::fnDeepCopy(CDGenericData* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  auto* old = dynamic_cast<CDPlotData*>(pudOldData);
  if (!old) {
    return;
  }
  for (auto& pudOldGroup : old->m_vpudGroups) {
    auto group = std::make_unique<CDPlotGroup>();
    group->fnDeepCopy(pudOldGroup.get());
    m_vpudGroups.push_back(std::move(group));
  }
  if (old->m_bHasTimeUnit) {
    setTimeUnit(old->m_eTimeUnit);
  }
  CDGenericData::fnDeepCopy(pudOldData);
}

int CDPlotData::fnAddPlotGroup(CDPlotGroup* pudPlotGroup) {
  return fnAppend(m_vpudGroups, pudPlotGroup);
}

CDPlotGroup* CDPlotData::fnGetPlotGroup(int iIndex) { return fnChildAt(m_vpudGroups, iIndex); }

CDPlotGroup* CDPlotData::fnGetPlotGroup(const std::string& name) {
  for (auto& group : m_vpudGroups) {
    if (name == group->fnGetGroupID()) {
      return group.get();
    }
  }
  return nullptr;
}

void CDPlotData::fnRemovePlotGroup(int iIndex) { fnEraseAt(m_vpudGroups, iIndex); }

void CDPlotData::fnRemoveAllPlotGroup() { m_vpudGroups.clear(); }

void CDPlotData::createUniqueNames() {
  for (auto& group : m_vpudGroups) {
    std::map<std::string, int> mapSignalNames;
    const size_t signals = group->fnPlotSignalSize();
    for (size_t s = 0; s < signals; ++s) {
      CDPlotSignal* pudSignal = group->fnGetPlotSignal(static_cast<int>(s));
      std::string signalID = pudSignal->fnGetPlotSignalID();
      if (signals != 1) {
        signalID = fnMakeUniqueName(signalID, mapSignalNames);
      }
      pudSignal->fnSetPlotSignalID(signalID.c_str());

      std::map<std::string, int> mapCurveNames;
      const size_t curves = pudSignal->fnPlotCurveSize();
      for (size_t c = 0; c < curves; ++c) {
        CDPlotCurve* curve = pudSignal->fnGetPlotCurve(static_cast<int>(c));
        std::string channel = curve->fnGetChannelName();
        if (curves != 1) {
          channel = fnMakeUniqueName(channel, mapCurveNames);
        }
        curve->fnSetChannelName(channel.c_str());
        curve->fnSetSignalName(signalID.c_str());
      }
    }
  }
}

} // namespace postdata
