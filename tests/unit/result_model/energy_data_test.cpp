/*
 * Checks how energy data keeps links between a master pair and its slave pairs, where a pair is
 * one group plus one signal of that group. The data is filled first, because the pairs point
 * straight at the groups and signals it holds. The tests then add links, copy or reload the data,
 * and follow the pointers to see which objects the links refer to.
 */
#include "result_model/energy_data.h"

#include <gtest/gtest.h>

namespace postdata {
namespace {

// Two groups ("M", "S") of two signals each.
void fnFill(CDEnergyData& rudData) {
  for (const char* pcGroup : {"M", "S"}) {
    auto* pudGroup = new CDPlotGroup();
    pudGroup->fnSetGroupID(pcGroup);
    for (const char* pcSignal : {"a", "b"}) {
      auto* pudSignal = new CDPlotSignal();
      pudSignal->fnSetPlotSignalID(pcSignal);
      pudGroup->fnAddPlotSignal(pudSignal);
    }
    rudData.fnAddPlotGroup(pudGroup);
  }
}

// The pair points into rudData, so both indexes must name objects already added there.
CDEnergyPair* fnPair(CDEnergyData& rudData, int iGroup, int iSignal) {
  CDPlotGroup* pudGroup = rudData.fnGetPlotGroup(iGroup);
  return new CDEnergyPair{pudGroup, pudGroup->fnGetPlotSignal(iSignal)};
}

TEST(EnergyData, AddLinkKeysMastersByIdentity) {
  CDEnergyData udData("e.dat");
  EXPECT_EQ(udData.fnGetDataType(), FILE_DATATYPE_ENERGY);
  fnFill(udData);
  CDEnergyPair* pudMaster = fnPair(udData, 0, 0);
  // A master without a slave makes no link, yet the same pair object still serves as a master
  // below.
  udData.addLink(pudMaster, nullptr);
  EXPECT_EQ(udData.linkCount(), 0u);

  CDEnergyPair* pudSlave = fnPair(udData, 1, 1);
  udData.addLink(pudMaster, pudSlave);
  udData.addLink(pudMaster, pudSlave);
  ASSERT_EQ(udData.linkCount(), 1u);
  ASSERT_EQ(udData.links()[0].vpudSlaves.size(), 1u);
  EXPECT_EQ(udData.links()[0].vpudSlaves[0], pudSlave);

  // An equal but distinct master pair is a link of its own; masters keep insertion order.
  CDEnergyPair* pudSecondMaster = fnPair(udData, 0, 0);
  udData.addLink(pudSecondMaster, fnPair(udData, 1, 0));
  ASSERT_EQ(udData.linkCount(), 2u);
  EXPECT_EQ(udData.links()[1].pudMaster, pudSecondMaster);
  // A pair object held twice is freed once (checked under the sanitizers).
  udData.addLink(pudSlave, pudSlave);
}

TEST(EnergyData, DeepCopyTranslatesLinksByPosition) {
  CDEnergyData udSource("e.dat");
  fnFill(udSource);
  udSource.addLink(fnPair(udSource, 0, 1), fnPair(udSource, 1, 0));
  udSource.addLink(udSource.links()[0].pudMaster, fnPair(udSource, 1, 1));
  // This link's slave signal is removed before copying, so it cannot be translated.
  udSource.addLink(fnPair(udSource, 0, 0), fnPair(udSource, 1, 1));
  // Signal 1 of group 1 was the second slave of the first link and the only slave of the other.
  // The copy therefore ends up with one link holding one slave, and the link left without slaves
  // is dropped.
  udSource.fnGetPlotGroup(1)->fnRemovePlotSignal(1);

  std::unique_ptr<CDGenericData> pudCopyBase(udSource.fnMakeCopy());
  auto* pudCopy = dynamic_cast<CDEnergyData*>(pudCopyBase.get());
  ASSERT_NE(pudCopy, nullptr);
  pudCopy->fnDeepCopy(&udSource);

  ASSERT_EQ(pudCopy->linkCount(), 1u);
  const CDEnergyLink& rudLink = pudCopy->links()[0];
  EXPECT_EQ(rudLink.pudMaster->pudGroup, pudCopy->fnGetPlotGroup(0));
  EXPECT_EQ(rudLink.pudMaster->pudSignal, pudCopy->fnGetPlotGroup(0)->fnGetPlotSignal(1));
  ASSERT_EQ(rudLink.vpudSlaves.size(), 1u);
  EXPECT_EQ(rudLink.vpudSlaves[0]->pudGroup, pudCopy->fnGetPlotGroup(1));
  EXPECT_EQ(rudLink.vpudSlaves[0]->pudSignal, pudCopy->fnGetPlotGroup(1)->fnGetPlotSignal(0));
}

TEST(EnergyData, ReloadKeepsTheLinks) {
  CDEnergyData udTarget("e.dat");
  fnFill(udTarget);
  udTarget.addLink(fnPair(udTarget, 0, 0), fnPair(udTarget, 1, 0));
  CDEnergyData udFresh("e.dat");
  fnFill(udFresh);
  udFresh.fnGetPlotGroup(0)->fnSetGroupID("Renamed");
  // udFresh has no links, so the one found afterwards is the target's own. It survives although
  // group 0 changed its ID from M to Renamed.
  udTarget.fnReload(&udFresh);
  EXPECT_STREQ(udTarget.fnGetPlotGroup(0)->fnGetGroupID(), "Renamed");
  ASSERT_EQ(udTarget.linkCount(), 1u);
  EXPECT_EQ(udTarget.links()[0].pudMaster->pudGroup, udTarget.fnGetPlotGroup(0));
}

} // namespace
} // namespace postdata
