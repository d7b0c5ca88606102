#include "result_model/energy_data.h"

#include <algorithm>
#include <set>

namespace postdata {

namespace {

// Group and signal of the copy at the positions that the pair has in the source.
bool fnTranslatePair(CDPlotData& rudSource, CDPlotData& rudCopy, const CDEnergyPair* pudPair,
                     CDPlotGroup*& rpudGroup, CDPlotSignal*& rpudSignal) {
  if (!pudPair || !pudPair->pudGroup) {
    return false;
  }
  for (size_t g = 0; g < rudSource.fnPlotGroupSize(); ++g) {
    if (rudSource.fnGetPlotGroup(static_cast<int>(g)) != pudPair->pudGroup) {
      continue;
    }
    const int signal = pudPair->pudGroup->fnGetIndex(pudPair->pudSignal);
    rpudGroup = rudCopy.fnGetPlotGroup(static_cast<int>(g));
    rpudSignal = rpudGroup ? rpudGroup->fnGetPlotSignal(signal) : nullptr;
    return rpudGroup && rpudSignal;
  }
  return false;
}

} // namespace

CDEnergyData::CDEnergyData(const char* pcFilePath) : CDPlotData(pcFilePath) {
  m_iDataType = FILE_DATATYPE_ENERGY;
}

CDEnergyData::~CDEnergyData() { fnDeleteLinks(); }

void CDEnergyData::fnDeleteLinks() {
  // A pair object may sit in the table more than once (as master and slave, or under two
  // masters); each is freed exactly once.
  std::set<CDEnergyPair*> setPairs;
  for (CDEnergyLink& rudLink : m_vudLinks) {
    setPairs.insert(rudLink.pudMaster);
    setPairs.insert(rudLink.vpudSlaves.begin(), rudLink.vpudSlaves.end());
  }
  // The set may hold a null master, which delete ignores.
  for (CDEnergyPair* pudPair : setPairs) {
    delete pudPair;
  }
  // Emptying the table keeps a later call from freeing the same pairs again.
  m_vudLinks.clear();
}

void CDEnergyData::addLink(CDEnergyPair* pudMaster, CDEnergyPair* pudSlave) {
  if (!pudSlave) {
    return;
  }
  // Masters are compared by pointer, not by content, so two equal pair objects get separate
  // entries.
  auto it =
      std::find_if(m_vudLinks.begin(), m_vudLinks.end(), [pudMaster](const CDEnergyLink& rudLink) {
        return rudLink.pudMaster == pudMaster;
      });
  if (it == m_vudLinks.end()) {
    m_vudLinks.push_back(CDEnergyLink{pudMaster, {}});
    // push_back may reallocate and invalidate the iterator, so it is taken again.
    it = m_vudLinks.end() - 1;
  } else {
    auto& rvpudSlaves = it->vpudSlaves;
    // Re-adding a slave moves it to the end: A, B, C plus A becomes B, C, A.
    rvpudSlaves.erase(std::remove(rvpudSlaves.begin(), rvpudSlaves.end(), pudSlave),
                      rvpudSlaves.end());
  }
  it->vpudSlaves.push_back(pudSlave);
}

void CDEnergyData::fnReload(CDGenericData* pudData) { CDPlotData::fnReload(pudData); }

CDGenericData* CDEnergyData::fnMakeCopy() { return new CDEnergyData(m_strFilePath.c_str()); }

void CDEnergyData::fnDeepCopy(CDGenericData* pudOldData) {
  if (!pudOldData || pudOldData == this) {
    return;
  }
  CDPlotData::fnDeepCopy(pudOldData);
  auto* old = dynamic_cast<CDEnergyData*>(pudOldData);
  if (!old) {
    return;
  }
  for (const CDEnergyLink& rudLink : old->m_vudLinks) {
    CDPlotGroup* masterGroup = nullptr;
    CDPlotSignal* masterSignal = nullptr;
    if (!fnTranslatePair(*old, *this, rudLink.pudMaster, masterGroup, masterSignal)) {
      continue;
    }
    // Made on the first translated slave, so a master left without slaves is dropped.
    CDEnergyPair* newMaster = nullptr;
    for (const CDEnergyPair* pudSlave : rudLink.vpudSlaves) {
      CDPlotGroup* slaveGroup = nullptr;
      CDPlotSignal* slaveSignal = nullptr;
      if (!fnTranslatePair(*old, *this, pudSlave, slaveGroup, slaveSignal)) {
        continue;
      }
      if (!newMaster) {
        newMaster = new CDEnergyPair{masterGroup, masterSignal};
      }
      addLink(newMaster, new CDEnergyPair{slaveGroup, slaveSignal});
    }
  }
}

} // namespace postdata
