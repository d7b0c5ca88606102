#pragma once

#include <vector>

#include "result_model/plot_data.h"

namespace postdata {

// A (group, signal) pair of an energy result.
struct CDEnergyPair {
  CDPlotGroup* pudGroup = nullptr;
  CDPlotSignal* pudSignal = nullptr;
};

// One master pair with its slave pairs, in insertion order.
struct CDEnergyLink {
  CDEnergyPair* pudMaster = nullptr;
  std::vector<CDEnergyPair*> vpudSlaves;
};

// Plot result of contact/energy output with master-slave links.
class CDEnergyData : public CDPlotData {
public:
  explicit CDEnergyData(const char* pcFilePath);
  ~CDEnergyData() override;

  void fnReload(CDGenericData* pudData) override;
  CDGenericData* fnMakeCopy() override;
  void fnDeepCopy(CDGenericData* pudOldData) override;

  // Takes ownership of both pairs; masters are keyed by object identity. With a null
  // slave nothing happens and the caller keeps the master.
  void addLink(CDEnergyPair* pudMaster, CDEnergyPair* pudSlave);

  // Host read access: masters in the order they were first linked.
  const std::vector<CDEnergyLink>& links() const { return m_vudLinks; }
  size_t linkCount() const { return m_vudLinks.size(); }

private:
  void fnDeleteLinks();

  std::vector<CDEnergyLink> m_vudLinks;
};

} // namespace postdata
