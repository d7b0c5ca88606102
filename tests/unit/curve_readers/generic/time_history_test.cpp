// The generic ASCII time-history reader: the number reads of its data section, the
// layout of signals and components, and what it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "unit/curve_readers/th_test_support.h"

using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;
using th_test::genericText;

TEST(ThReadNumber, TokensOfTheDataSection) {
  const double inf = std::numeric_limits<double>::infinity();
  constexpr double kFail = -12345.0; // marks a failed read in the expectations
  struct Case {
    const char* pcText;
    std::vector<double> values;
  } cases[] = {
      {"1.5 -2 +3 .5 5. 1e3 2E-2", {1.5, -2, 3, 0.5, 5, 1000, 0.02}},
      {"Inf -inf INF -INF", {inf, -inf, inf, -inf}},
      {"Infinity", {inf, kFail}}, // four characters make the word
      {"1.5-2.5", {1.5, -2.5}},   // a sign starts the next number
      {"abc", {kFail}},
      {"nan", {kFail}}, // decimal notation only
      {"0x10", {0, kFail}},
      {"+-1", {kFail}},
      {"1e400 -1e400 1e-400", {inf, -inf, 0}},
      {"  \n\t 7\r\n", {7}},
  };
  for (const Case& c : cases) {
    th_test::MemoryFile input(c.pcText);
    std::vector<double> got;
    for (size_t i = 0; i < c.values.size(); ++i) {
      double value = 0;
      got.push_back(postdatareader::generic::readNumber(input.file(), value) ? value : kFail);
      if (got.back() == kFail)
        break;
    }
    EXPECT_EQ(got, c.values) << c.pcText;
    // At the end of the input the read succeeds and leaves the value alone.
    if (got.back() != kFail) {
      double value = 42;
      EXPECT_TRUE(postdatareader::generic::readNumber(input.file(), value)) << c.pcText;
      EXPECT_EQ(value, 42) << c.pcText;
      EXPECT_TRUE(input.file().eof()) << c.pcText;
    }
  }
}

TEST(ThGenericFormat, SignalsComponentsAndValueOrder) {
  // Line breaks inside the data section do not matter.
  auto plot = th_test::readGeneric(genericText("3 2 trailing text",
                                               "Head\n  Chest  \nPelvis [g]\nAx (m/s2)\nAy\n",
                                               "0.0 1 2 3\n4 5 6\n1.0 7 8 9 10 11 12\n"),
                                   "Angular accelerations")
                  .plot;
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->fnGetDataType(), 24577);
  ASSERT_TRUE(plot->hasTimeUnit());
  EXPECT_EQ(plot->timeUnit(), vexil::CTime::Milliseconds);
  ASSERT_EQ(plot->fnPlotGroupSize(), 1u);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  EXPECT_STREQ(group->fnGetGroupID(), "Angular accelerations");
  ASSERT_EQ(group->fnPlotSignalSize(), 3u);
  const char* signalIDs[] = {"Head", "  Chest", "Pelvis [g]"};
  const char* units[3][2] = {{"m/s2", "-"}, {"m/s2", "-"}, {"m/s2", "g"}};
  for (int s = 0; s < 3; ++s) {
    CDPlotSignal* signal = group->fnGetPlotSignal(s);
    EXPECT_STREQ(signal->fnGetPlotSignalID(), signalIDs[s]);
    ASSERT_EQ(signal->fnPlotCurveSize(), 2u);
    for (int c = 0; c < 2; ++c) {
      CDPlotCurve* curve = signal->fnGetPlotCurve(c);
      ASSERT_EQ(curve->fnGetSize(), 2u);
      EXPECT_EQ(curve->fnGetXData()[0], 0.0);
      EXPECT_EQ(curve->fnGetXData()[1], 1.0);
      EXPECT_EQ(curve->fnGetYData()[0], 1 + s * 2 + c);
      EXPECT_EQ(curve->fnGetYData()[1], 7 + s * 2 + c);
      EXPECT_STREQ(curve->fnGetUnits(), units[s][c]);
      EXPECT_STREQ(curve->fnGetChannelName(), c == 0 ? "Ax " : "Ay");
      EXPECT_STREQ(curve->fnGetSignalName(), signalIDs[s]);
      EXPECT_STREQ(curve->fnGetGroupName(), "Angular accelerations");
      EXPECT_EQ(curve->getFilename(), "memory.aac");
    }
  }
}

TEST(ThGenericFormat, NameLinesKeepTabsAndLeadingBlanksAndEndAtCarriageReturn) {
  auto plot = th_test::readGeneric(genericText("2 1", " A \t \r\nB\rjunk\nC  \n", "0 1 2\n")).plot;
  ASSERT_NE(plot, nullptr);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  EXPECT_STREQ(group->fnGetPlotSignal(0)->fnGetPlotSignalID(), " A \t");
  EXPECT_STREQ(group->fnGetPlotSignal(1)->fnGetPlotSignalID(), "B");
  EXPECT_STREQ(group->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetChannelName(), "C");
}

TEST(ThGenericFormat, EndOfDataCases) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* pcRows;
    std::vector<double> times;
    std::vector<double> y; // curve of signal 1
  } cases[] = {
      // A last row cut short is completed with zeros.
      {"0 1 2\n1 3", {0, 1}, {2, 0}},
      {"0 1 2\n1", {0}, {2}}, // a time value at the very end starts
                              // no row
      {"0 1 2\n1\n", {0, 1}, {2, 0}},
      {"0 Inf -inf\n", {0}, {-inf}},
      {"", {}, {}},
      {"0 1 2 xy", {0}, {2}}, // a short word that runs into the end ends the data
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      auto plot = th_test::readGeneric(genericText("2 1", "S0\nS1\nC\n", c.pcRows)).plot;
      ASSERT_NE(plot, nullptr) << c.pcRows;
      CDPlotCurve* curve = plot->fnGetPlotGroup(0)->fnGetPlotSignal(1)->fnGetPlotCurve(0);
      std::vector<double> x(curve->fnGetXData(), curve->fnGetXData() + curve->fnGetSize());
      std::vector<double> y(curve->fnGetYData(), curve->fnGetYData() + curve->fnGetSize());
      EXPECT_EQ(x, c.times) << c.pcRows;
      EXPECT_EQ(y, c.y) << c.pcRows;
    }();
  }
}

TEST(ThGenericFormat, RejectedContentGivesWrongFormat) {
  const char* cases[] = {
      "0 1 abc\n", // a word in the data
      "0 1 2\nabc\n",
      "0 1 nan\n",
  };
  for (const char* rows : cases) {
    th_test::GenericRead read = th_test::readGeneric(genericText("2 1", "S0\nS1\nC\n", rows));
    EXPECT_EQ(read.plot, nullptr) << rows;
    EXPECT_EQ(read.error, 1107) << rows;
  }
  const char* headers[] = {"0 0",           "x",          "-1 2", "2 -1", "2147483647 1",
                           "99999999999 1", "65536 65536"};
  for (const char* counts : headers) {
    th_test::GenericRead read = th_test::readGeneric(genericText(counts, "S0\nS1\nC\n", "0 1 2\n"));
    EXPECT_EQ(read.plot, nullptr) << counts;
    EXPECT_EQ(read.error, 1107) << counts;
  }
}

TEST(ThGenericFormat, EveryCurveOwnsItsTimeValues) {
  // Long enough for the time values to be handed out as mapped copies.
  constexpr int kSteps = 12000;
  std::string data;
  for (int k = 0; k < kSteps; ++k)
    data += std::to_string(k) + "e-4 " + std::to_string(k) + " -" + std::to_string(k) + "\n";
  auto plot = th_test::readGeneric(genericText("2 1", "A\nB\nX\n", data), "Accelerations").plot;
  ASSERT_NE(plot, nullptr);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 2u);
  CDPlotCurve* first = group->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  CDPlotCurve* second = group->fnGetPlotSignal(1)->fnGetPlotCurve(0);
  ASSERT_EQ(first->fnGetSize(), unsigned(kSteps));
  ASSERT_EQ(second->fnGetSize(), unsigned(kSteps));
  EXPECT_NE(first->fnGetXData(), second->fnGetXData());
  EXPECT_EQ(first->fnGetXData()[kSteps - 1], (kSteps - 1) * 1e-4);
  EXPECT_EQ(second->fnGetYData()[kSteps - 1], -(kSteps - 1));
  // A script that shifts one curve's time axis shifts no other.
  for (int k = 0; k < kSteps; ++k)
    first->fnGetXData()[k] += 1.0;
  EXPECT_EQ(second->fnGetXData()[0], 0.0);
  EXPECT_EQ(second->fnGetXData()[kSteps - 1], (kSteps - 1) * 1e-4);
  EXPECT_EQ(first->fnGetXData()[kSteps - 1], (kSteps - 1) * 1e-4 + 1.0);
}
