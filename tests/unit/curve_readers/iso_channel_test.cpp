#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "unit/curve_readers/iso_channel_fixture.h"

using isotest::ChannelLoader;
using isotest::curveCount;
using isotest::TempDir;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using Reader = ChannelLoader::Reader;

namespace {

// Each odd detail is tested by the name list test: the name line ends in tab, CR and LF, the unit
// has a second word that must be dropped, and the remark holds a number after its colon that must
// not start the data. The four values match the count, the last one in exponent form.
const char* const kSlashChannel = "/Customer           :Lab\n"
                                  "/Name of the channel :HEAD ACC X\t\r\n"
                                  "/Unit               :g  extra\n"
                                  "/Sampling rate      :0.001\n"
                                  "/Time of first sample :-0.01\n"
                                  "/Number of samples  :4\n"
                                  "/Remark             :2.5 is not data\n"
                                  "1.5\n2.5\n-3.0\n4e1\n";

// The errors text goes between the count line and the first value. It must be empty or end in a
// line feed; otherwise the 7 would join its line and the block would hold two values for a count
// of 3.
std::string plainChannel(const std::string& name, const std::string& errors) {
  return "Test object number          :1\n"
         "Name of the channel         :" +
         name +
         "\n"
         "Channel code                :11HEAD0000H3ACXP\n"
         "Sampling interval           :0.5\n"
         "Unit                        :m/s**2\n"
         "Time of first sample        :0\n"
         "Number of samples           :3\n" +
         errors + "7\n8\n9\n";
}

// Copies the samples, so the vector stays usable after the plot is gone. The curve must not be
// null; callers assert that first where a curve may be absent.
std::vector<double> xs(CDPlotCurve* c) {
  return {c->fnGetXData(), c->fnGetXData() + c->fnGetSize()};
}
std::vector<double> ys(CDPlotCurve* c) {
  return {c->fnGetYData(), c->fnGetYData() + c->fnGetSize()};
}

// The time axis is summed sample by sample in double from the 32-bit values.
std::vector<double> summedAxis(float first, float step, int n) {
  std::vector<double> x;
  // Adding the step repeatedly, instead of computing first + k * step, reproduces the rounding of
  // the axis under test. The callers compare with exact equality, so the shorter formula could
  // differ in the last bits and fail.
  double t = first;
  for (int k = 0; k < n; ++k, t += static_cast<double>(step)) {
    x.push_back(t);
  }
  return x;
}

// Returns the first curve of the group's first signal, and does not check that it is the only one.
// A missing plot, group or signal gives null, which lets tests use the result to assert that no
// curve was made.
CDPlotCurve* onlyCurve(CDPlotData* plot, int group = 0) {
  if (plot == nullptr || plot->fnGetPlotGroup(group) == nullptr ||
      plot->fnGetPlotGroup(group)->fnGetPlotSignal(0) == nullptr) {
    return nullptr;
  }
  return plot->fnGetPlotGroup(group)->fnGetPlotSignal(0)->fnGetPlotCurve(0);
}

} // namespace

TEST(IsoChannel, NameListReadsSlashChannelsAndSkipsMissingOnes) {
  TempDir dir;
  // Of the five lines, two name a channel: 001, which has a file, and 002, which has none and is
  // passed over without failing the load. The first line is skipped whatever it says, the fourth
  // lacks the word that gives the extension, and the fifth has "the" inside the key.
  const std::string main = dir.write("test.iso", "Name of the test : skipped first line\n"
                                                 "Name of Channel 001 : HEAD\n"
                                                 "NAME OF CHANNEL 002 : missing file\n"
                                                 "Name of Channel\n"
                                                 "Name of the channel 003 : not a channel line\n");
  dir.write("test.001", kSlashChannel);
  ChannelLoader loader;
  CDPlotData* plot = loader.run(Reader::NameList, "ISO File", main);
  ASSERT_NE(plot, nullptr);
  EXPECT_TRUE(plot->hasTimeUnit());
  EXPECT_EQ(plot->timeUnit(), vexil::CTime::Seconds);
  ASSERT_EQ(plot->fnPlotGroupSize(), 1u);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  EXPECT_STREQ(group->fnGetGroupID(), "ISO File");
  ASSERT_EQ(group->fnPlotSignalSize(), 1u);
  // The name keeps the rest of its line up to the trailing tab, CR and LF.
  EXPECT_STREQ(group->fnGetPlotSignal(0)->fnGetPlotSignalID(), "HEAD ACC X");
  CDPlotCurve* c = onlyCurve(plot);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->fnGetUnits(), "g");
  // The name list reader puts the channel's name into the signal name and leaves a dash as channel
  // name. The fixed layout reader does the reverse, with the name in the channel field and "SIG"
  // as signal.
  EXPECT_STREQ(c->fnGetChannelName(), "-");
  EXPECT_STREQ(c->fnGetSignalName(), "HEAD ACC X");
  EXPECT_STREQ(c->fnGetGroupName(), "ISO File");
  EXPECT_EQ(c->getFilename(), main);
  EXPECT_TRUE(c->fnGetIsValid());
  // The float literals matter: -0.01f widened to double is not the double -0.01, and the
  // comparison is exact.
  EXPECT_EQ(xs(c), summedAxis(-0.01f, 0.001f, 4));
  EXPECT_EQ(ys(c), (std::vector<double>{1.5, 2.5, -3.0, 40.0}));
}

TEST(IsoChannel, InstrumentationListMakesNamesUniqueAndReadsValidity) {
  TempDir dir;
  // Three of the four channels are called HEAD. The suffix counts uses of the same name and not
  // channel numbers, so channel 004 becomes HEAD_03, being the third HEAD, and CHEST in between
  // stays without a suffix.
  const std::string main = dir.write("crash.chn", "Instrumentation standard :X\n"
                                                  "Name of channel 001 :a\n"
                                                  "name of channel 002 :b\n"
                                                  "Name of channel 003 :c\n"
                                                  "Name of channel 004 :d\n");
  // Only this channel should turn out invalid: the answer is matched without regard to case and
  // with text after it. Channel 002 says no, and 003 and 004 have no such line, which counts as
  // valid.
  dir.write("crash.001", plainChannel("HEAD", "Errors occurred : YES it did\n"));
  dir.write("crash.002", plainChannel("HEAD", "Errors occurred : no\n"));
  dir.write("crash.003", plainChannel("CHEST", ""));
  dir.write("crash.004", plainChannel("HEAD", ""));
  ChannelLoader loader;
  CDPlotData* plot = loader.run(Reader::Instrumentation, "CHN File", main);
  ASSERT_NE(plot, nullptr);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 4u);
  const char* ids[] = {"HEAD", "HEAD_02", "CHEST", "HEAD_03"};
  const bool valid[] = {false, true, true, true};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(group->fnGetPlotSignal(i)->fnGetPlotSignalID(), ids[i]);
    CDPlotCurve* c = group->fnGetPlotSignal(i)->fnGetPlotCurve(0);
    // The suffix has to reach the curve's own signal name as well as the signal's ID, or the two
    // would disagree for the repeated names.
    EXPECT_STREQ(c->fnGetSignalName(), ids[i]);
    EXPECT_STREQ(c->fnGetGroupName(), "CHN File");
    EXPECT_STREQ(c->fnGetUnits(), "m/s**2");
    EXPECT_EQ(c->fnGetIsValid(), valid[i]);
    EXPECT_EQ(xs(c), (std::vector<double>{0.0, 0.5, 1.0}));
    EXPECT_EQ(ys(c), (std::vector<double>{7, 8, 9}));
  }
}

// A channel's ISO code: its file's code line, else the code the list names it by.
TEST(IsoChannel, ChannelCodesFromTheFileOrTheList) {
  TempDir dir;
  // Channel 001 has one code here and another in its file, and the one in the file wins. Channel
  // 002 has a code only here, so this one is used. Channel 003 is listed as "chest", which is not
  // taken for a code, so its curve's code stays empty.
  const std::string main = dir.write("crash.chn", "Instrumentation standard :X\n"
                                                  "Name of channel 001 :22CHST0000H3DSXP\n"
                                                  "Name of channel 002 :11HEAD0000H3ACYP\n"
                                                  "Name of channel 003 :chest\n");
  std::string noCode = plainChannel("CHEST", "");
  // Erases from the start of the code line up to the start of the next one, line feed included, so
  // that no blank or half line is left in the header.
  noCode.erase(noCode.find("Channel code"), noCode.find("Sampling") - noCode.find("Channel code"));
  dir.write("crash.001", plainChannel("HEAD", ""));
  dir.write("crash.002", noCode);
  dir.write("crash.003", noCode);
  ChannelLoader loader;
  CDPlotData* plot = loader.run(Reader::Instrumentation, "CHN File", main);
  ASSERT_NE(plot, nullptr);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 3u);
  const char* codes[] = {"11HEAD0000H3ACXP", "11HEAD0000H3ACYP", ""};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(group->fnGetPlotSignal(i)->fnGetPlotCurve(0)->channelCode(), codes[i]);
  }
}

// What the channel-list readers need to succeed: a channel line in the main file and a
// unit line (or, for instrumentation lists, a channel code line) in a channel file.
TEST(IsoChannel, ChannelListSuccessConditions) {
  struct Case {
    const char* label;
    Reader reader;
    const char* main;
    const char* channel;
    bool ok;
    size_t curves;
  } cases[] = {
      {"no channel line", Reader::NameList, "x\nName of the test 001 : x\n", kSlashChannel, false,
       0},
      {"channel line without a file word", Reader::NameList, "x\nName of Channel\n", "", false, 0},
      {"only the skipped first line", Reader::NameList, "Name of Channel 001\n", kSlashChannel,
       false, 0},
      {"no unit line", Reader::NameList, "x\nName of Channel 001\n", "/Number of samples :1\n5\n",
       false, 0},
      {"unit line without colon", Reader::NameList, "x\nName of Channel 001\n",
       "/Unit g\n/Number of samples :1\n5\n", false, 0},
      {"unit line, incomplete data", Reader::NameList, "x\nName of Channel 001\n",
       "/Unit :g\n/Number of samples :2\n5\n", true, 0},
      {"plain unit only", Reader::Instrumentation, "x\nName of Channel 001\n",
       "Unit :N\nNumber of samples :1\n5\n", true, 1},
      {"plain channel code only", Reader::Instrumentation, "x\nName of Channel 001\n",
       "Channel code :X\nNumber of samples :1\n5\n", true, 1},
      {"slash keys in a plain file", Reader::Instrumentation, "x\nName of Channel 001\n",
       "/Unit :N\n/Number of samples :1\n5\n", false, 0},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.label);
      TempDir dir;
      const std::string main = dir.write("m.chn", c.main);
      dir.write("m.001", c.channel);
      ChannelLoader loader;
      CDPlotData* plot = loader.run(c.reader, "CHN File", main);
      if (c.ok) {
        ASSERT_NE(plot, nullptr);
        EXPECT_EQ(curveCount(plot), c.curves);
      } else {
        EXPECT_EQ(plot, nullptr);
        EXPECT_EQ(loader.fnGetErrorNum(), 1107);
      }
    }();
  }
}

// The data block: where it starts, what ends it and when it yields a curve.
TEST(IsoChannel, DataBlockRules) {
  struct Case {
    const char* label;
    const char* body;
    std::vector<double> y; // empty: no curve
  } cases[] = {
      {"count 5, four numbers", "/Number of samples :5\n1\n2\n3\n4\n", {}},
      {"count 0", "/Number of samples :0\n1\n2\n", {}},
      {"negative count", "/Number of samples :-3\n1\n2\n", {}},
      {"count unreadable", "/Number of samples :many\n1\n2\n", {}},
      {"numbers before the count are no data", "7\n/Number of samples :2\n1\n2\n", {1, 2}},
      {"line breaks do not matter", "/Number of samples :4\n1 2\n\n 3\t4 5\n", {1, 2, 3, 4}},
      {"a word ends the block", "/Number of samples :3\n1\n2\nend\n3\n", {}},
      {"only the first block", "/Number of samples :2\n1\n2\n/Number of samples :1\n9\n", {1, 2}},
      {"keys ignore case", "/NUMBER OF SAMPLES :2\n-1e-1\n+2\n", {-0.1f, 2}},
      {"values are 32-bit floats", "/Number of samples :1\n0.1\n", {0.1f}},
      {"last value without line end", "/Number of samples :2\n1\n2", {1, 2}},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.label);
      TempDir dir;
      const std::string main = dir.write("t.iso", "x\nName of Channel 001\n");
      dir.write("t.001", std::string("/Unit :V\n/Sampling rate :1\n") + c.body);
      ChannelLoader loader;
      CDPlotData* plot = loader.run(Reader::NameList, "ISO File", main);
      ASSERT_NE(plot, nullptr);
      CDPlotCurve* curve = onlyCurve(plot);
      if (c.y.empty()) {
        EXPECT_EQ(curve, nullptr);
      } else {
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(ys(curve), c.y);
      }
    }();
  }
}

namespace {

// A fixed-layout channel file: every value line starts with one character to skip.
std::string fixedChannel(const std::string& name, const std::string& count,
                         const std::string& eol = "\n") {
  return "/head 1" + eol + "/head 2" + eol + "/" + name + eol + "/4" + eol + "/5" + eol + "/6" +
         eol + "/7" + eol + "/8" + eol + "/2.5E-1" + eol + "/kN more" + eol + "/Rem one" + eol +
         "/rem two" + eol + "/1.0" + eol + "/" + count + eol + "3" + eol + "4" + eol;
}

std::string fixedMain(int remLines, const std::string& count) {
  std::string s;
  for (int i = 1; i <= 9; ++i) {
    s += "header " + std::to_string(i) + "\n";
  }
  for (int i = 0; i < remLines; ++i) {
    s += "Rem comment\n";
  }
  // Starts at 2 because the last Rem line is itself number 1 of the eight lines that precede the
  // count.
  for (int i = 2; i <= 8; ++i) {
    s += "line " + std::to_string(i) + "\n";
  }
  return s + count + "\n";
}

} // namespace

TEST(IsoChannel, FixedLayoutMakesOneGroupPerChannel) {
  TempDir dir;
  // With Rem lines the count follows the 8th line counted from the last of them; without,
  // it follows 8 lines.
  for (int rem : {0, 3}) {
    SCOPED_TRACE(rem);
    const std::string main = dir.write("f.iso", rem == 0 ? "h\nh\nh\nh\nh\nh\nh\nh\nh\n"
                                                           "1\n2\n3\n4\n5\n6\n7\n8\n4\n"
                                                         : fixedMain(rem, "4"));
    dir.write("f.001", fixedChannel("PELVIS Y", "2"));
    // Channel 2 is missing, channel 3 has CR LF line ends and channel 4 one value fewer
    // than its count.
    dir.write("f.003", fixedChannel("NECK FX", "2", "\r\n"));
    dir.write("f.004", fixedChannel("FEMUR", "3"));
    ChannelLoader loader;
    CDPlotData* plot = loader.run(Reader::FixedLayout, "ISO File", main);
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->timeUnit(), vexil::CTime::Seconds);
    ASSERT_EQ(plot->fnPlotGroupSize(), 4u);
    // Channels 2 and 4 give no curve but still get a group, so a group's index stays the channel
    // number minus one.
    const size_t signals[] = {1, 0, 1, 0};
    for (int g = 0; g < 4; ++g) {
      EXPECT_STREQ(plot->fnGetPlotGroup(g)->fnGetGroupID(), "ISO File");
      EXPECT_EQ(plot->fnGetPlotGroup(g)->fnPlotSignalSize(), signals[g]);
    }
    ASSERT_EQ(curveCount(plot), 2u);
    EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotSignalID(), "SIG");
    CDPlotCurve* c = onlyCurve(plot, 0);
    EXPECT_STREQ(c->fnGetChannelName(), "PELVIS Y");
    EXPECT_STREQ(c->fnGetSignalName(), "SIG");
    EXPECT_STREQ(c->fnGetGroupName(), "ISO File");
    EXPECT_STREQ(c->fnGetUnits(), "kN");
    // The step 2.5E-1 and first time 1.0 give 1.0 and 1.25, values that are exact in binary, so no
    // summed axis is needed for the comparison.
    EXPECT_EQ(xs(c), (std::vector<double>{1.0, 1.25}));
    EXPECT_EQ(ys(c), (std::vector<double>{3, 4}));
    // Only the line end leaves the name.
    EXPECT_STREQ(onlyCurve(plot, 2)->fnGetChannelName(), "NECK FX");
  }
}

TEST(IsoChannel, FixedLayoutErrors) {
  TempDir dir;
  struct Case {
    const char* label;
    std::string main;
    bool openFile;
    // 1105 stands for a file that is not open, 1107 for content that cannot be read. The last case
    // has a valid main file on disk and still expects 1105, since this reader does not open the
    // path itself.
    int error;
  } cases[] = {
      {"count 0", fixedMain(1, "0"), true, 1107},
      {"negative count", fixedMain(1, "-2"), true, 1107},
      {"no count", fixedMain(1, "x"), true, 1107},
      {"file ends early", "h\nh\nh\n", true, 1107},
      {"no open file", fixedMain(1, "1"), false, 1105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string main = dir.write("e.iso", c.main);
    ChannelLoader loader;
    EXPECT_EQ(loader.run(Reader::FixedLayout, "ISO File", main, c.openFile), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), c.error);
  }
}

// Past three-digit extensions a channel count is followed only while channel files exist.
TEST(IsoChannel, FixedLayoutCountBeyondItsFiles) {
  TempDir dir;
  dir.write("f.001", fixedChannel("A", "2"));
  dir.write("f.1000", fixedChannel("B", "2"));
  struct Case {
    const char* count;
    size_t groups;
    size_t curves;
  } cases[] = {{"2147483647", 1000, 2}, {"1003", 1000, 2}, {"999", 999, 1}};
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.count);
      const std::string main = dir.write("f.iso", fixedMain(1, c.count));
      ChannelLoader loader;
      CDPlotData* plot = loader.run(Reader::FixedLayout, "ISO File", main);
      ASSERT_NE(plot, nullptr);
      EXPECT_EQ(plot->fnPlotGroupSize(), c.groups);
      EXPECT_EQ(curveCount(plot), c.curves);
    }();
  }
}

namespace {

std::string iso4130Main(const std::string& header, const std::string& count, int lines) {
  std::string s;
  for (int i = 1; i <= 19; ++i) {
    s += "free text " + std::to_string(i) + "\n";
  }
  s += header + "\n" + count + "\n";
  for (int i = 0; i < lines; ++i) {
    s += "channel " + std::to_string(i + 1) + "\n";
  }
  return s;
}

// The value under "Sampling Rate" is used as the time step: 0.5 with a first sample at 1 gives the
// times 1.0 and 1.5.
const char* const kCustomerChannel = "/Customer :Lab\n/Name of the channel :CHEST\n/Unit :mm\n"
                                     "/Sampling Rate :0.5\n/Time of first sample :1\n"
                                     "/Number of samples :2\n5\n6\n";

} // namespace

TEST(IsoChannel, Iso4130CopiesEveryChannelIntoOneGroup) {
  TempDir dir;
  const std::string main = dir.write("run.iso", iso4130Main("ISO 4130 main file", "2", 2));
  dir.write("run.001", kCustomerChannel);
  dir.write("run.002", plainChannel("HEAD", ""));
  ChannelLoader loader;
  CDPlotData* plot = loader.run(Reader::Iso4130, "ISO File", main);
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->timeUnit(), vexil::CTime::Seconds);
  ASSERT_EQ(plot->fnPlotGroupSize(), 1u);
  CDPlotGroup* group = plot->fnGetPlotGroup(0);
  EXPECT_STREQ(group->fnGetGroupID(), "ISO File");
  ASSERT_EQ(group->fnPlotSignalSize(), 2u);
  EXPECT_STREQ(group->fnGetPlotSignal(0)->fnGetPlotSignalID(), "CHEST");
  EXPECT_STREQ(group->fnGetPlotSignal(1)->fnGetPlotSignalID(), "HEAD");
  CDPlotCurve* c = group->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  EXPECT_STREQ(c->fnGetSignalName(), "-");
  EXPECT_STREQ(c->fnGetChannelName(), "-");
  EXPECT_STREQ(c->fnGetGroupName(), "CHN File");
  EXPECT_STREQ(c->fnGetUnits(), "mm");
  EXPECT_EQ(c->getFilename(), dir.file("run.001"));
  EXPECT_EQ(xs(c), (std::vector<double>{1.0, 1.5}));
}

TEST(IsoChannel, Iso4130Errors) {
  TempDir dir;
  struct Case {
    const char* label;
    std::string name;
    std::string main;
    bool secondChannel;
    int error;
  } cases[] = {
      {"header is not ISO 4130", "a.iso", iso4130Main("ISO 4131", "1", 1), true, 1107},
      {"file ends in the header", "a.iso", "1\n2\n3\n", true, 1107},
      {"fewer channel lines than the count", "a.iso", iso4130Main("ISO 4130", "3", 2), true, 1107},
      {"count not a number", "a.iso", iso4130Main("ISO 4130", "two", 2), true, 1107},
      {"a channel file is missing", "a.iso", iso4130Main("ISO 4130", "2", 2), false, 1107},
      {"path without a dot", "noext", iso4130Main("ISO 4130", "1", 1), true, 1107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string main = dir.write(c.name, c.main);
    dir.write("a.001", kCustomerChannel);
    if (c.secondChannel) {
      dir.write("a.002", kCustomerChannel);
    } else {
      dir.remove("a.002");
    }
    ChannelLoader loader;
    EXPECT_EQ(loader.run(Reader::Iso4130, "ISO File", main), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), c.error);
  }
  ChannelLoader loader;
  EXPECT_EQ(loader.run(Reader::Iso4130, "ISO File", dir.file("absent.iso")), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
}

TEST(IsoChannel, ChnFileVariants) {
  struct Case {
    const char* label;
    std::string content;
    int error; // 0: one curve
    const char* name;
    const char* unit;
    std::vector<double> x;
  } cases[] = {
      {"plain keys",
       "\n  \n" + plainChannel("HEAD\t", "Errors occurred :Yes\n"),
       0,
       "HEAD",
       "m/s**2",
       {0, 0.5, 1}},
      {"slash keys", kCustomerChannel, 0, "CHEST", "mm", {1, 1.5}},
      {"fixed layout", fixedChannel("FEMUR\t", "2", "\r\n"), 0, "FEMUR", "kN", {1, 1.25}},
      {"fixed layout without a time step",
       "/1\n/2\n/N\n/4\n/5\n/6\n/7\n/8\n/x\n/kN\n/0\n/1\n3\n",
       1107,
       "",
       "",
       {}},
      {"incomplete data", "Test\nNumber of samples :3\n1\n2\n", 1107, "", "", {}},
      // A first key of the channel header reads the plain keys (ISO-MME files on their own).
      {"channel header key first", "Channel code :X\nNumber of samples :1\n1\n", 0, "", "", {0}},
      {"other first word", "Comment :X\nNumber of samples :1\n1\n", 1107, "", "", {}},
      {"empty", "", 1107, "", "", {}},
      {"only blank lines", "\n \t\n", 1107, "", "", {}},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.label);
      TempDir dir;
      const std::string path = dir.write("one.dat1", c.content);
      ChannelLoader loader;
      CDPlotData* plot = loader.run(Reader::Chn, "", path);
      if (c.error != 0) {
        EXPECT_EQ(plot, nullptr);
        EXPECT_EQ(loader.fnGetErrorNum(), c.error);
        return;
      }
      ASSERT_NE(plot, nullptr);
      ASSERT_EQ(plot->fnPlotGroupSize(), 1u);
      EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetGroupID(), "CHN File");
      EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotSignalID(), c.name);
      CDPlotCurve* curve = onlyCurve(plot);
      EXPECT_STREQ(curve->fnGetChannelName(), "-");
      EXPECT_STREQ(curve->fnGetSignalName(), c.name);
      EXPECT_STREQ(curve->fnGetGroupName(), "CHN File");
      EXPECT_STREQ(curve->fnGetUnits(), c.unit);
      EXPECT_EQ(curve->fnGetIsValid(), std::string(c.label) != "plain keys");
      EXPECT_EQ(xs(curve), c.x);
    }();
  }
  // Without an open file the reader opens the path itself.
  TempDir dir;
  ChannelLoader loader;
  EXPECT_NE(loader.run(Reader::Chn, "", dir.write("x.chn", kCustomerChannel), false), nullptr);
  EXPECT_EQ(loader.run(Reader::Chn, "", dir.file("absent.chn"), false), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
}

TEST(IsoChannel, DatChannelFiles) {
  TempDir dir;
  // Three lines count as channel headers: the third, the fifth and the sixth. Case, leading blanks
  // and text after the marker do not matter, but the fourth line has a word before it and is
  // ignored.
  const std::string main = dir.write("m.dat", "some header\n"
                                              "#beginglobalheader\n"
                                              "#BEGINCHANNELHEADER\n"
                                              "x #BEGINCHANNELHEADER\n"
                                              "  #BeginChannelHeader more\n"
                                              "#BEGINCHANNELHEADER\n");
  dir.write("m.001", kSlashChannel);
  // Holds one value for a count of 2, so channel 3 yields no curve. Channel 2 has no file at all,
  // and both still get their numbered group.
  dir.write("m.003", "/Unit :V\n/Number of samples :2\n1\n");
  ChannelLoader loader;
  CDPlotData* plot = loader.run(Reader::Dat, "DAT File", main);
  ASSERT_NE(plot, nullptr);
  EXPECT_FALSE(plot->hasTimeUnit());
  ASSERT_EQ(plot->fnPlotGroupSize(), 3u);
  const char* ids[] = {"DAT File_1", "DAT File_2", "DAT File_3"};
  for (int g = 0; g < 3; ++g) {
    EXPECT_STREQ(plot->fnGetPlotGroup(g)->fnGetGroupID(), ids[g]);
  }
  EXPECT_EQ(curveCount(plot), 1u);
  EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotSignalID(), "SIG_001:");
  CDPlotCurve* c = onlyCurve(plot);
  EXPECT_STREQ(c->fnGetChannelName(), "HEAD ACC X");
  EXPECT_STREQ(c->fnGetSignalName(), "SIG_001:");
  EXPECT_STREQ(c->fnGetGroupName(), "DAT File_1");
  EXPECT_EQ(c->getFilename(), main);

  // This run replaces the plot the loader holds, so plot and c must not be used from here on. The
  // main file has a channel header but no global header before it, which is enough to fail.
  EXPECT_EQ(loader.run(Reader::Dat, "DAT File", dir.write("n.dat", "#BEGINCHANNELHEADER\n")),
            nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1107);
}

// A channel list written by another tool, through the public entry point.
TEST(IsoChannel, RealInstrumentationListLoads) {
  const std::filesystem::path samples = std::filesystem::path(POSTDATA_SAMPLES_DIR) / "iso-mme";
  if (!std::filesystem::exists(samples / "test.CHN")) {
    GTEST_SKIP() << "sample files absent";
  }
  TempDir dir;
  // Both files go into one folder under the same stem, because the channel file is looked up
  // beside the list.
  std::filesystem::copy_file(samples / "test.CHN", dir.file("test.CHN"));
  std::filesystem::copy_file(samples / "test.001", dir.file("test.001"));
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(dir.file("test.CHN").c_str()));
  // The cast gives null both for a failed load and for a result of another type, so the assertion
  // after it covers the two. The plot is still owned by result.
  auto* plot = dynamic_cast<CDPlotData*>(result.get());
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(curveCount(plot), 1u);
  EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetGroupID(), "CHN File");
  EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotSignalID(),
               "Neck Upper Moment Z, IDN P1.5");
  CDPlotCurve* c = onlyCurve(plot);
  ASSERT_EQ(c->fnGetSize(), 6000u);
  EXPECT_STREQ(c->fnGetUnits(), "Nm");
  EXPECT_EQ(c->channelCode(), "24NECKUP00P2MOZP");
  EXPECT_TRUE(c->fnGetIsValid());
  EXPECT_EQ(c->fnGetXData()[0], static_cast<double>(-0.1f));
  EXPECT_NEAR(c->fnGetXData()[1] - c->fnGetXData()[0], 0.0001, 1e-9);
  // The last sample lies 5999 steps after the first, at about 0.4999. The step is a 32-bit value,
  // so its small error adds up over the sum and needs a wider tolerance than the single step
  // above.
  EXPECT_NEAR(c->fnGetXData()[5999], -0.1 + 5999 * 0.0001, 1e-6);
  EXPECT_EQ(c->fnGetYData()[0], static_cast<double>(-6.774550E-4f));
  EXPECT_EQ(c->fnGetYData()[5999], static_cast<double>(2.216970E-1f));
}

// Each channel-file kind through the public entry point, which picks the reader by
// extension and first word and hands it the open file.
TEST(IsoChannel, LoadModelReachesEachReader) {
  const std::string slash = kSlashChannel;
  const std::string fixedMain9 = "h\nh\nh\nh\nh\nh\nh\nh\nh\nRem\n2\n3\n4\n5\n6\n7\n8\n1\n";
  struct Case {
    const char* label;
    const char* name;
    std::string content;
    std::string channel;
    const char* group;
  } cases[] = {
      {"name list", "t.iso", "name x\nName of Channel 001\n", slash, "ISO File"},
      {"fixed layout", "t.ISO", fixedMain9, fixedChannel("A", "2"), "ISO File"},
      {"iso 4130", "t.iso", iso4130Main("ISO 4130", "1", 1), kCustomerChannel, "ISO File"},
      {"instrumentation list", "t.chn", "instrumentation\nName of Channel 001\n",
       plainChannel("B", ""), "CHN File"},
      {"chn name list", "t.Chn", "x\nName of Channel 001\n", slash, "CHN File"},
      {"dat", "t.dat", "#BEGINGLOBALHEADER\n#BEGINCHANNELHEADER\n", slash, "DAT File_1"},
      {"single channel", "t.002", kCustomerChannel, "", "CHN File"},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.label);
      TempDir dir;
      const std::string path = dir.write(c.name, c.content);
      dir.write("t.001", c.channel);
      postdatareader::CFLThLoader loader;
      std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
      auto* plot = dynamic_cast<CDPlotData*>(result.get());
      ASSERT_NE(plot, nullptr);
      EXPECT_EQ(loader.fnGetErrorNum(), 0);
      EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetGroupID(), c.group);
      EXPECT_EQ(curveCount(plot), 1u);
    }();
  }
}

// An ISO file that is neither a name list, nor a fixed layout, nor an ISO 4130 file is
// left to the CSV fallback, which keeps the error number of the last ISO attempt.
TEST(IsoChannel, UnreadableIsoFileFallsBackToCsv) {
  TempDir dir;
  std::string text = "time,force\n";
  for (int i = 0; i < 30; ++i) {
    // Line 18 reads as a channel count of 0.
    text += "0." + std::to_string(10 + i) + "," + std::to_string(2 * i) + "\n";
  }
  const std::string path = dir.write("table.iso", text);
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  // The error number is set although a plot is returned, so after a fallback a caller has to look
  // at the result and not at the number alone.
  EXPECT_EQ(loader.fnGetErrorNum(), 1107);
  auto* plot = dynamic_cast<CDPlotData*>(result.get());
  ASSERT_NE(plot, nullptr);
  EXPECT_STRNE(plot->fnGetPlotGroup(0)->fnGetGroupID(), "ISO File");
}
