#include <gtest/gtest.h>

#include <vector>

#include "result_model/energy_data.h"
#include "unit/curve_readers/th_test_support.h"

using postdata::CDEnergyData;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;
using th_test::genericText;

namespace {

// Copies the IDs into strings, so a whole list can be compared at once and is printed in full when
// it differs.
std::vector<std::string> groupIDs(CDPlotData& plot) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < plot.fnPlotGroupSize(); ++i)
    ids.push_back(plot.fnGetPlotGroup(static_cast<int>(i))->fnGetGroupID());
  return ids;
}

std::vector<std::string> signalIDs(CDPlotGroup* group) {
  std::vector<std::string> ids;
  for (size_t i = 0; i < group->fnPlotSignalSize(); ++i)
    ids.push_back(group->fnGetPlotSignal(static_cast<int>(i))->fnGetPlotSignalID());
  return ids;
}

// Channel names (the signal lines the curves came from) of a signal's curves.
std::vector<std::string> channels(CDPlotSignal* signal) {
  std::vector<std::string> names;
  for (size_t i = 0; i < signal->fnPlotCurveSize(); ++i)
    names.push_back(signal->fnGetPlotCurve(static_cast<int>(i))->fnGetChannelName());
  return names;
}

// A link reduced to the four names that identify it, so that expected links can be written down
// without building groups and signals.
struct Link {
  std::string masterGroup, masterSignal, slaveGroup, slaveSignal;
  bool operator==(const Link& o) const {
    return masterGroup == o.masterGroup && masterSignal == o.masterSignal &&
           slaveGroup == o.slaveGroup && slaveSignal == o.slaveSignal;
  }
};

// GoogleTest finds this operator through the namespace of Link, so it has to stay beside the
// struct; without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& os, const Link& l) {
  return os << l.masterGroup << "/" << l.masterSignal << " -> " << l.slaveGroup << "/"
            << l.slaveSignal;
}

// Yields one entry per master and slave pair, in stored order. A master with two slaves gives two
// entries, one without slaves gives none.
std::vector<Link> links(CDEnergyData& energy) {
  std::vector<Link> result;
  for (const postdata::CDEnergyLink& link : energy.links())
    for (const postdata::CDEnergyPair* slave : link.vpudSlaves)
      result.push_back({link.pudMaster->pudGroup->fnGetGroupID(),
                        link.pudMaster->pudSignal->fnGetPlotSignalID(),
                        slave->pudGroup->fnGetGroupID(), slave->pudSignal->fnGetPlotSignalID()});
  return result;
}

} // namespace

// Three signals with two components need six values per row, stored signal by signal: in "0 1 2 3
// 4 5 6" the time is 0, the master has 1 and 2, the slave 3 and 4, "Total" 5 and 6.
TEST(ThEnergyOutput, RegroupsMastersAndSlavesWithLinks) {
  th_test::TempDir dir;
  const std::string path = dir.write(
      "run.energy", genericText("3 2", "E master (A)\nE slave (B)\nTotal\nEkin (J)\nEpot\n",
                                "0 1 2 3 4 5 6\n1 11 12 13 14 15 16\n"));
  postdatareader::CFLThLoader loader;
  auto plot = th_test::load(loader, path);
  // The cast distinguishes the linked result from a plain history. The pointer only borrows the
  // object that plot holds, so plot has to outlive it.
  auto* energy = dynamic_cast<CDEnergyData*>(plot.get());
  ASSERT_NE(energy, nullptr);
  EXPECT_EQ(energy->fnGetDataType(), 24578);
  // Linked data from an ".energy" file carries no time unit, in contrast to the group file in the
  // next test.
  EXPECT_FALSE(energy->hasTimeUnit());
  // "Total" names no party, so a dash takes the place of the name and the line counts as a slave.
  EXPECT_EQ(groupIDs(*energy), (std::vector<std::string>{"Master_A:", "Slave_B:", "Slave_-:"}));

  CDPlotGroup* master = energy->fnGetPlotGroup(0);
  ASSERT_EQ(signalIDs(master), std::vector<std::string>{"Master_1"});
  CDPlotSignal* masterSignal = master->fnGetPlotSignal(0);
  // One signal line becomes two curves, one per component, and both keep the line as their channel
  // name.
  ASSERT_EQ(channels(masterSignal), (std::vector<std::string>{"E master (A)", "E master (A)"}));
  CDPlotCurve* curve = masterSignal->fnGetPlotCurve(1);
  EXPECT_STREQ(curve->fnGetSignalName(), "Master_1");
  EXPECT_STREQ(curve->fnGetGroupName(), "Master_A:");
  // The second component, "Epot", has no unit in parentheses and gets a dash; "Ekin (J)" gives J
  // to the first.
  EXPECT_STREQ(curve->fnGetUnits(), "-");
  EXPECT_STREQ(masterSignal->fnGetPlotCurve(0)->fnGetUnits(), "J");
  EXPECT_EQ(curve->getFilename(), path);
  ASSERT_EQ(curve->fnGetSize(), 2u);
  EXPECT_EQ(curve->fnGetXData()[1], 1.0);
  // The second row is "1 11 12 ...", so the second component of the first signal is 12.
  EXPECT_EQ(curve->fnGetYData()[1], 12.0);

  CDPlotGroup* slave = energy->fnGetPlotGroup(1);
  ASSERT_EQ(signalIDs(slave), std::vector<std::string>{"A_TO_B:"});
  CDPlotSignal* connecting = slave->fnGetPlotSignal(0);
  EXPECT_EQ(channels(connecting), (std::vector<std::string>{"E slave (B)", "E slave (B)"}));
  EXPECT_STREQ(connecting->fnGetPlotCurve(0)->fnGetGroupName(), "Slave_B:");
  EXPECT_STREQ(connecting->fnGetPlotCurve(0)->fnGetSignalName(), "A_TO_B:");
  // The slave's values start after the two of the master, which makes the first one in row 0 a 3.
  EXPECT_EQ(connecting->fnGetPlotCurve(0)->fnGetYData()[0], 3.0);

  // The group made for "Total" exists but holds no signal, and accordingly has no link either.
  EXPECT_EQ(energy->fnGetPlotGroup(2)->fnPlotSignalSize(), 0u);
  EXPECT_EQ(links(*energy), (std::vector<Link>{{"Master_A:", "Master_1", "Slave_B:", "A_TO_B:"}}));
}

TEST(ThEnergyGroupFile, PairLinesIndependentGroupsAndDirections) {
  th_test::TempDir dir;
  // Any extension that reaches the content test.
  const std::string path = dir.write(
      "run.grp", genericText("4 1",
                             "C1 from master (A) to slave (B)\nKinetic [D]\nForce (B) slave\n"
                             "P master (A) slave (C) from to\nE (J)\n",
                             "0 1 2 3 4\n"));
  postdatareader::CFLThLoader loader;
  auto plot = th_test::load(loader, path);
  auto* energy = dynamic_cast<CDEnergyData*>(plot.get());
  ASSERT_NE(energy, nullptr);
  ASSERT_TRUE(energy->hasTimeUnit());
  EXPECT_EQ(energy->timeUnit(), vexil::CTime::Milliseconds);
  // Groups appear in the order in which the lines first call for them. A pair line, naming master
  // and slave together, adds a Master and a Slave group whose names keep the parentheses; a line
  // with one party adds an Independent group without them. The second pair line adds only
  // Slave_(C), as its master is already there.
  EXPECT_EQ(groupIDs(*energy),
            (std::vector<std::string>{
                "Master_(A):", "Slave_(B):", "Independent_D:", "Independent_B:", "Slave_(C):"}));

  // The master signal holds the non-pair lines naming the master: none here.
  CDPlotGroup* master = energy->fnGetPlotGroup(0);
  ASSERT_EQ(signalIDs(master), std::vector<std::string>{"Master_1"});
  // Both lines that name (A) are pair lines, so the signal is empty. It still has to exist,
  // because the links point to it.
  EXPECT_EQ(master->fnGetPlotSignal(0)->fnPlotCurveSize(), 0u);

  CDPlotGroup* slaveB = energy->fnGetPlotGroup(1);
  // Lines naming only this slave go to "Slave_1", the pair line to the connecting signal, whose
  // name is built from the direction "from master to slave".
  ASSERT_EQ(signalIDs(slaveB), (std::vector<std::string>{"Slave_1", "(A)_TO_(B):"}));
  EXPECT_EQ(channels(slaveB->fnGetPlotSignal(0)), std::vector<std::string>{"Force (B) slave"});
  EXPECT_EQ(channels(slaveB->fnGetPlotSignal(1)),
            std::vector<std::string>{"C1 from master (A) to slave (B)"});

  CDPlotGroup* independentD = energy->fnGetPlotGroup(2);
  // Square brackets name a party just as parentheses do.
  ASSERT_EQ(signalIDs(independentD), std::vector<std::string>{"IndSignal"});
  EXPECT_EQ(channels(independentD->fnGetPlotSignal(0)), std::vector<std::string>{"Kinetic [D]"});
  // Independent groups take pair lines too.
  EXPECT_EQ(channels(energy->fnGetPlotGroup(3)->fnGetPlotSignal(0)),
            (std::vector<std::string>{"C1 from master (A) to slave (B)", "Force (B) slave"}));

  // Keywords in an order without a direction give a connecting signal without a name.
  CDPlotGroup* slaveC = energy->fnGetPlotGroup(4);
  // No "Slave_1" appears here, since no line names (C) alone.
  ASSERT_EQ(signalIDs(slaveC), std::vector<std::string>{""});
  EXPECT_EQ(channels(slaveC->fnGetPlotSignal(0)),
            std::vector<std::string>{"P master (A) slave (C) from to"});

  // A connecting signal without a name is linked all the same; both slaves hang on the one master
  // signal.
  EXPECT_EQ(links(*energy),
            (std::vector<Link>{{"Master_(A):", "Master_1", "Slave_(B):", "(A)_TO_(B):"},
                               {"Master_(A):", "Master_1", "Slave_(C):", ""}}));
}

TEST(ThEnergyFiles, WithoutLinksTheFileIsAPlainTimeHistory) {
  struct Case {
    const char* pcName;
    std::string content;
    const char* pcGroup;
  } cases[] = {
      // Slaves before every master refer to the empty master name.
      {"a.energy", genericText("2 1", "E slave (B)\nE master (A)\nC\n", "0 1 2\n"),
       "Energy output"},
      {"b.energy", genericText("2 1", "Total\nKinetic\nC\n", "0 1 2\n"), "Energy output"},
      // Without a pair line an "enggrp" file goes to the generic reader directly.
      {"c.enggrp", genericText("2 1", "Total\nE master (A)\nC\n", "0 1 2\n"),
       "Group Energy Output"},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      th_test::TempDir dir;
      postdatareader::CFLThLoader loader;
      auto plot = th_test::load(loader, dir.write(c.pcName, c.content));
      ASSERT_NE(plot, nullptr) << c.pcName;
      EXPECT_EQ(plot->fnGetDataType(), 24577) << c.pcName;
      ASSERT_TRUE(plot->hasTimeUnit());
      EXPECT_EQ(plot->timeUnit(), vexil::CTime::Milliseconds) << c.pcName;
      EXPECT_EQ(groupIDs(*plot), std::vector<std::string>{c.pcGroup}) << c.pcName;
      EXPECT_EQ(signalIDs(plot->fnGetPlotGroup(0)).size(), 2u) << c.pcName;
    }();
  }
}

// Three ways to spoil the content: no signals at all, an infinity word, and text where a number
// belongs. EXPECT is used so that one wrong outcome does not hide the remaining cases.
TEST(ThEnergyFiles, BadContentIsWrongFormat) {
  const std::string bad[] = {
      genericText("0 0", "", "0 1\n"),
      genericText("1 1", "E master (A)\nC\n", "0 Inf\n"), // no infinity words here
      genericText("1 1", "E master (A)\nC\n", "0 abc\n"),
  };
  for (const std::string& content : bad) {
    th_test::TempDir dir;
    // A new loader per content makes sure that the error number comes from this load.
    postdatareader::CFLThLoader loader;
    // The CSV fallback cannot read these either.
    auto plot = th_test::load(loader, dir.write("bad.energy", content + "text\n"));
    EXPECT_EQ(plot, nullptr) << content;
    EXPECT_EQ(loader.fnGetErrorNum(), 1107) << content;
  }
}
