#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "result_model/energy_data.h"
#include "unit/curve_readers/th_test_support.h"

using th_test::genericText;

namespace {

// Loads through fnLoadModel and checks what any answer must satisfy: no exception, a
// result is a well-formed plot, no result comes with an error number.
void expectCleanAnswer(const std::string& name, const std::string& content,
                       const std::string& label) {
  th_test::TempDir dir;
  // A new loader for each input keeps the error number of an earlier load from passing for this
  // one's.
  postdatareader::CFLThLoader loader;
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<postdata::CDPlotData> plot;
  // A failed ASSERT leaves only this helper, so the calling loop still goes on to its next input;
  // the label tells which one failed.
  ASSERT_NO_THROW(plot = th_test::load(loader, dir.write(name, content))) << label;
  // The time includes writing the file, since dir.write runs after the clock was started.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << label;
  if (!plot) {
    EXPECT_EQ(loader.fnGetErrorNum(), 1107) << label;
    return;
  }
  for (size_t g = 0; g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
        // An empty curve may have null arrays; only a curve that claims samples must have both.
        if (curve->fnGetSize() > 0) {
          ASSERT_NE(curve->fnGetXData(), nullptr) << label;
          ASSERT_NE(curve->fnGetYData(), nullptr) << label;
        }
      }
    }
  }
}

// With 2 signals and 2 components a step takes 1 + 2 * 2 = 5 numbers, so the data holds two steps.
// Exponents and infinity words are included so that cuts also fall inside them.
const std::string kGeneric = genericText("2 2", "Head [g]\nChest\nAx (m/s2)\nAy\n",
                                         "0.0 1 2 3 4\n0.5 -1.5e1 Inf -inf 4e-3\n");
const std::string kEnergy =
    genericText("3 1", "E master (A)\nE slave (B)\nTotal\nE (J)\n", "0 1 2 3\n1 4 5 6\n");
const std::string kGroup =
    genericText("2 1", "C1 from master (A) to slave (B)\nKinetic [D]\nE\n", "0 1 2\n1 3 4\n");

} // namespace

// The length n runs from 0 up to and including the full size, so the empty file and the whole
// fixture are tested too.
TEST(ThBadInput, EveryPrefixOfTheFixturesEndsCleanly) {
  struct Fixture {
    const char* pcName;
    const std::string& rContent;
  } fixtures[] = {{"f.aac", kGeneric}, {"f.energy", kEnergy}, {"f.grp", kGroup}};
  for (const Fixture& f : fixtures)
    for (size_t n = 0; n <= f.rContent.size(); ++n)
      expectCleanAnswer(f.pcName, f.rContent.substr(0, n),
                        std::string(f.pcName) + " cut at " + std::to_string(n));
}

TEST(ThBadInput, PrefixesOfTheGenericFixtureAreRefusedOrConsistent) {
  // Straight through the generic reader: a cut in the header or names is refused or gives
  // empty curves; a cut in the data keeps the rows, the last one completed with zeros.
  for (size_t n = 0; n <= kGeneric.size(); ++n) {
    th_test::GenericRead read = th_test::readGeneric(kGeneric.substr(0, n));
    const auto& plot = read.plot;
    if (!plot) {
      EXPECT_EQ(read.error, 1107) << n;
      continue;
    }
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
    ASSERT_EQ(group->fnPlotSignalSize(), 2u) << n;
    const unsigned steps = group->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetSize();
    EXPECT_LE(steps, 2u) << n;
    for (int s = 0; s < 2; ++s)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(group->fnGetPlotSignal(s)->fnGetPlotCurve(c)->fnGetSize(), steps) << n;
  }
}

TEST(ThBadInput, HostileCountsAndBytes) {
  std::mt19937 random(7);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage)
    c = static_cast<char>(random());
  std::string withNul = kGeneric;
  withNul[withNul.find("Chest") + 2] = '\0';
  withNul[withNul.find("-1.5e1") + 1] = '\0';

  const std::string bigName(10 * 1024 * 1024, 'n');
  std::string bigRow;
  unsigned rowSteps = 0;
  for (; bigRow.size() < 10 * 1024 * 1024; ++rowSteps)
    bigRow += std::to_string(rowSteps) + " 1.5 ";

  // Energy lines naming 20000 objects, and lines that each contain every shorter name.
  std::string manyNames, manyPairs, nestedNames;
  for (int i = 0; i < 20000; ++i) {
    manyNames += "E master (N" + std::to_string(i) + ")\n";
    manyPairs += "from master (M" + std::to_string(i) + ") to slave (S" + std::to_string(i) + ")\n";
  }
  for (int i = 1; i <= 600; ++i)
    nestedNames += "E master (" + std::string(size_t(i), 'a') + ")\n";

  struct Case {
    const char* pcLabel;
    const char* pcName;
    std::string content;
  } cases[] = {
      {"zero counts", "c.aac", genericText("0 0", "", "0 1\n")},
      {"2^31 signals", "c.aac", genericText("2147483648 1", "S\nC\n", "0 1\n")},
      {"largest int", "c.energy", genericText("2147483647 2147483647", "S\nC\n", "0 1\n")},
      {"negative", "c.aac", genericText("-3 2", "S\nC\n", "0 1\n")},
      {"product overflows", "c.grp", genericText("65536 65537", "S\nC\n", "0 1\n")},
      {"garbage", "g.aac", garbage},
      {"garbage energy", "g.energy", garbage},
      {"garbage group", "g.enggrp", garbage},
      {"NUL bytes", "n.aac", withNul},
      {"10 MB name line", "l.aac", genericText("1 1", bigName + "\nC\n", "0 1\n")},
      {"10 MB data row", "r.aac", genericText("1 1", "S\nC\n", bigRow + "\n")},
      {"10 MB energy row", "r.energy", genericText("1 1", "E master (A)\nC\n", bigRow)},
      {"many objects", "m.energy", genericText("20000 1", manyNames + "C\n", "0\n")},
      {"many pairs", "m.grp", genericText("20000 1", manyPairs + "C\n", "0\n")},
      {"nested names", "m.energy", genericText("600 1", nestedNames + "C\n", "0\n")},
  };
  for (const Case& c : cases)
    expectCleanAnswer(c.pcName, c.content, c.pcLabel);

  // The generic reader itself refuses counts the file cannot back.
  for (const char* counts : {"2147483648 1", "2147483647 2147483647", "-3 2", "65536 65537"}) {
    th_test::GenericRead read = th_test::readGeneric(genericText(counts, "S\nC\n", "0 1\n"));
    EXPECT_EQ(read.plot, nullptr) << counts;
    EXPECT_EQ(read.error, 1107) << counts;
  }
  // Names contained in each other that often are not energy output.
  {
    th_test::TempDir dir;
    postdatareader::CFLThLoader nested;
    EXPECT_EQ(th_test::load(
                  nested, dir.write("n.energy", genericText("600 1", nestedNames + "C\n", "0\n"))),
              nullptr);
    EXPECT_EQ(nested.fnGetErrorNum(), 1107);
  }
  // The 10 MB row is read whole, one time step per pair of numbers.
  auto plot = th_test::readGeneric(genericText("1 1", "S\nC\n", bigRow + "\n")).plot;
  ASSERT_NE(plot, nullptr);
  postdata::CDPlotCurve* curve = plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  ASSERT_EQ(curve->fnGetSize(), rowSteps);
  EXPECT_EQ(curve->fnGetXData()[rowSteps - 1], rowSteps - 1.0);
  EXPECT_EQ(curve->fnGetYData()[rowSteps - 1], 1.5);
}
