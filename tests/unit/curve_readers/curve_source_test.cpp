/*
 * Tests the path from a table of named channels to plot data. An in-memory channel source is
 * wrapped so that the time channel becomes the x side of the remaining channels. The creator then
 * turns those curves into one plot group, with signals formed from the signal names. Most creator
 * tests go through one helper that runs both steps and owns the result. The failure test calls the
 * creator directly, because it must look at the target pointer after the exception.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve_readers/curve_source.h"

using namespace postdatareader;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;

namespace {

struct Channel {
  std::string signal;
  std::string channel;
  std::string unit;
  std::vector<double> values;
};

// Channel source held in memory, with the time channel's index given by the test. Lookups use
// at(), so an index past the table throws std::out_of_range instead of reading stray memory.
// values() returns a reference into the table, valid only while this object lives.
class TableChannels : public ChannelWrapper {
public:
  TableChannels(std::vector<Channel> channels, unsigned time)
      : m_channels(std::move(channels)), m_time(time) {}
  unsigned count() const override { return static_cast<unsigned>(m_channels.size()); }
  std::string channelName(unsigned i) const override { return m_channels.at(i).channel; }
  std::string signalName(unsigned i) const override { return m_channels.at(i).signal; }
  std::string unit(unsigned i) const override { return m_channels.at(i).unit; }
  const std::vector<double>& values(unsigned i) const override { return m_channels.at(i).values; }
  unsigned timeChannel() const override {
    if (m_throwOnTime) {
      throw std::runtime_error("no time");
    }
    return m_time;
  }
  // Public so that a test can switch the failure on after the same source has already been wrapped
  // successfully.
  bool m_throwOnTime = false;

private:
  std::vector<Channel> m_channels;
  unsigned m_time;
};

// The pointer pair is also valid for an empty curve: null plus a size of 0 gives an empty vector.
std::vector<double> xOf(CDPlotCurve* c) {
  return std::vector<double>(c->fnGetXData(), c->fnGetXData() + c->fnGetSize());
}
std::vector<double> yOf(CDPlotCurve* c) {
  return std::vector<double>(c->fnGetYData(), c->fnGetYData() + c->fnGetSize());
}

// Runs wrapper and creator over the channels. A non-null start is extended and passes into the
// ownership of the returned pointer, so the caller must not delete it as well.
std::unique_ptr<CDPlotData> build(ChannelWrapper& channels, CDPlotData* start = nullptr) {
  ChannelToCurveWrapper curves(channels);
  PlotDataCreator creator(curves, "dir/file.csv", "CSV File");
  CDPlotData* target = start;
  creator.create(target);
  // Read target only after create, which takes it by reference and replaces a null start with the
  // new object.
  return std::unique_ptr<CDPlotData>(target);
}

} // namespace

// With time at index 2, curves 0, 1 and 2 are channels 0, 1 and 3, so curve 2 has the values 7 and
// 8. The flag true selects the curve's own channel, false the time channel, which is the same for
// each curve index.
TEST(ChannelToCurveWrapper, SkipsTheTimeChannel) {
  TableChannels src({{"A", "", "", {1, 2}},
                     {"B", "", "", {3, 4}},
                     {"Time", "", "s", {0, 1}},
                     {"D", "", "", {7, 8}}},
                    2);
  ChannelToCurveWrapper w(src);
  ASSERT_EQ(w.count(), 3u);
  const char* names[] = {"A", "B", "D"};
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(w.signalName(true, i), names[i]);
    EXPECT_EQ(w.signalName(false, i), "Time");
    EXPECT_EQ(w.values(false, i), (std::vector<double>{0, 1}));
    EXPECT_EQ(w.sampleCount(i), 2u);
  }
  EXPECT_EQ(w.values(true, 2), (std::vector<double>{7, 8}));
  EXPECT_EQ(w.unit(false, 0), "s");

  // An empty table yields zero curves even though the time index 0 names no channel; the count
  // must not wrap below zero.
  TableChannels none({}, 0);
  EXPECT_EQ(ChannelToCurveWrapper(none).count(), 0u);

  src.m_throwOnTime = true;
  // The braces matter: with parentheses the statement would declare a new variable named src
  // instead of wrapping the existing one.
  EXPECT_THROW(ChannelToCurveWrapper{src}, std::runtime_error);
}

TEST(PlotDataCreator, GroupsCurvesBySignalName) {
  TableChannels src({{"Time", "", "ms", {0, 1, 2}},
                     {"Head", "X", "g", {1, 2, 3}},
                     {"Chest", "X", "g", {4, 5, 6}},
                     {"Head", "Y", "m", {7, 8, 9}},
                     {"Head", "", "N", {0, 0, 0}},
                     {"Head", "Z", "", {1, 1, 1}}},
                    0);
  auto data = build(src);
  ASSERT_EQ(data->fnPlotGroupSize(), 1u);
  CDPlotGroup* g = data->fnGetPlotGroup(0);
  EXPECT_STREQ(g->fnGetGroupID(), "CSV File");
  ASSERT_EQ(g->fnPlotSignalSize(), 3u);

  // Head gathers X, Y and Z; the curve without a channel name gets a Head of its own.
  struct Expect {
    int signal;
    const char* signalId;
    const char* channel;
    const char* unit;
    std::vector<double> y;
  };
  // Rows of one signal stand in curve order, because the loop takes that signal's next curve for
  // each row. Z is listed after the unnamed channel in the source, yet still joins the first Head.
  const Expect expected[] = {{0, "Head", "X", "g", {1, 2, 3}},
                             {0, "Head", "Y", "m", {7, 8, 9}},
                             {0, "Head", "Z", "", {1, 1, 1}},
                             {1, "Chest", "X", "g", {4, 5, 6}},
                             {2, "Head", "-", "N", {0, 0, 0}}};
  // Next curve index per signal. After the loop it holds 3, 1 and 1, which then serve as the
  // expected curve counts.
  int inSignal[3] = {0, 0, 0};
  for (const Expect& e : expected) {
    CDPlotSignal* s = g->fnGetPlotSignal(e.signal);
    EXPECT_STREQ(s->fnGetPlotSignalID(), e.signalId);
    CDPlotCurve* c = s->fnGetPlotCurve(inSignal[e.signal]++);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->fnGetChannelName(), e.channel);
    EXPECT_STREQ(c->fnGetUnits(), e.unit);
    EXPECT_STREQ(c->fnGetSignalName(), e.signalId);
    EXPECT_STREQ(c->fnGetGroupName(), "CSV File");
    EXPECT_EQ(c->getFilename(), "dir/file.csv");
    EXPECT_EQ(xOf(c), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(yOf(c), e.y);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g->fnGetPlotSignal(i)->fnPlotCurveSize(), static_cast<size_t>(inSignal[i]));
  }
  EXPECT_TRUE(data->hasTimeUnit());
  EXPECT_EQ(data->timeUnit(), vexil::CTime::Milliseconds);
}

// Both curves share the signal name "-" and have no channel name, yet they are not merged; the
// missing channel name is reported as "-".
TEST(PlotDataCreator, CurvesWithoutChannelNamesEachGetASignal) {
  TableChannels src({{"t", "", "", {0}}, {"-", "", "", {1}}, {"-", "", "", {2}}}, 0);
  auto data = build(src);
  CDPlotGroup* g = data->fnGetPlotGroup(0);
  ASSERT_EQ(g->fnPlotSignalSize(), 2u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(g->fnGetPlotSignal(i)->fnPlotCurveSize(), 1u);
    EXPECT_STREQ(g->fnGetPlotSignal(i)->fnGetPlotCurve(0)->fnGetChannelName(), "-");
  }
}

// Unit texts match exactly: "SEC" and "s " leave the time unit unset, so neither case nor trailing
// space is forgiven. For unset rows the value column is not compared.
TEST(PlotDataCreator, TimeUnitTexts) {
  struct Case {
    const char* unit;
    bool set;
    vexil::CTime::Unit value;
  };
  const Case cases[] = {
      {"s", true, vexil::CTime::Seconds},       {"sec", true, vexil::CTime::Seconds},
      {"ms", true, vexil::CTime::Milliseconds}, {"SEC", false, vexil::CTime::Seconds},
      {"s ", false, vexil::CTime::Seconds},     {"", false, vexil::CTime::Seconds}};
  for (const Case& c : cases) {
    TableChannels src({{"Time", "", c.unit, {0}}, {"A", "", "", {1}}}, 0);
    auto data = build(src);
    EXPECT_EQ(data->hasTimeUnit(), c.set) << '"' << c.unit << '"';
    if (c.set) {
      EXPECT_EQ(data->timeUnit(), c.value) << c.unit;
    }
  }
}

TEST(PlotDataCreator, AddsAGroupToAnExistingResult) {
  auto* existing = new CDPlotData("old.csv");
  existing->fnAddPlotGroup(new CDPlotGroup());
  TableChannels src({{"Time", "", "", {0}}, {"A", "", "", {1}}}, 0);
  auto data = build(src, existing);
  EXPECT_EQ(data.get(), existing);
  EXPECT_EQ(data->fnPlotGroupSize(), 2u);
}

TEST(PlotDataCreator, FailureDeletesTheResultAndClearsTarget) {
  // The only channel is the time channel, so no curve remains.
  TableChannels one({{"Time", "", "", {0}}}, 0);
  ChannelToCurveWrapper curves(one);
  PlotDataCreator creator(curves, "f", "g");
  CDPlotData* target = new CDPlotData("f"); // deleted by the failing create
  try {
    creator.create(target);
    FAIL() << "no exception";
  } catch (const PlotDataCreatorException& e) {
    EXPECT_STREQ(e.what(), "No curve data found.");
  }
  EXPECT_EQ(target, nullptr);

  // An exception of the source passes through unchanged.
  struct Throwing : TableChannels {
    using TableChannels::TableChannels;
    std::string unit(unsigned i) const override {
      // Index 2 is channel B, the second curve; the time channel and A still give their units.
      if (i == 2) {
        throw std::runtime_error("unit of 2");
      }
      return TableChannels::unit(i);
    }
  } throwing({{"Time", "", "", {0}}, {"A", "", "", {1}}, {"B", "", "", {2}}}, 0);
  ChannelToCurveWrapper curves2(throwing);
  PlotDataCreator creator2(curves2, "f", "g");
  // Starting from null covers the case where the caller has no object of its own; the target must
  // be null afterwards too.
  target = nullptr;
  EXPECT_THROW(creator2.create(target), std::runtime_error);
  EXPECT_EQ(target, nullptr);
}

// A curve is as long as the shorter of its time and value sequences: four times and two values
// give A two points. B has no values, so its curve still exists, with size 0 and null data
// pointers.
TEST(PlotDataCreator, ShortValueSequencesShortenTheCurve) {
  TableChannels src({{"Time", "", "", {0, 1, 2, 3}}, {"A", "", "", {5, 6}}, {"B", "", "", {}}}, 0);
  auto data = build(src);
  CDPlotGroup* g = data->fnGetPlotGroup(0);
  CDPlotCurve* a = g->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  EXPECT_EQ(xOf(a), (std::vector<double>{0, 1}));
  EXPECT_EQ(yOf(a), (std::vector<double>{5, 6}));
  CDPlotCurve* b = g->fnGetPlotSignal(1)->fnGetPlotCurve(0);
  EXPECT_EQ(b->fnGetSize(), 0u);
  EXPECT_EQ(b->fnGetXData(), nullptr);
  EXPECT_EQ(b->fnGetYData(), nullptr);
}
