// Malformed main and channel files: every reader must end cleanly, with a result or with
// an error number, and never size anything from a count the file does not back.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "unit/curve_readers/iso_channel_fixture.h"

using isotest::ChannelLoader;
using isotest::TempDir;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using Reader = ChannelLoader::Reader;

namespace {

struct ReaderCase {
  const char* label;
  Reader reader;
  const char* mainName;
  std::string main;    // main file; empty: the channel file is read on its own
  std::string channel; // content of channel 1
};

std::string lines(int n, const std::string& text) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += text + "\n";
  }
  return s;
}

const std::string kSlash = "/Customer :Lab\n/Name of the channel :HEAD\n/Unit :g\n"
                           "/Sampling rate :0.001\n/Time of first sample :-0.01\n"
                           "/Number of samples :3\n1.5\n2.5\n-3.25\n";
const std::string kPlain = "Test object :1\nName of the channel :HEAD\nChannel code :X\n"
                           "Sampling interval :0.5\nUnit :N\nTime of first sample :0\n"
                           "Number of samples :3\nErrors occurred :no\n7\n8\n9\n";
const std::string kFixed = "/1\n/2\n/HEAD\n/4\n/5\n/6\n/7\n/8\n/0.25\n/kN\n/Rem x\n/1\n/3\n"
                           "3\n4\n5\n";

// One fixture per reader and per kind of channel file, each complete with three samples.
std::vector<ReaderCase> readerCases() {
  return {
      {"name list", Reader::NameList, "t.iso", "skip\nName of Channel 001\n", kSlash},
      {"instrumentation list", Reader::Instrumentation, "t.chn", "skip\nName of Channel 001\n",
       kPlain},
      {"fixed layout", Reader::FixedLayout, "t.iso", lines(9, "h") + lines(8, "l") + "1\n", kFixed},
      {"iso 4130", Reader::Iso4130, "t.iso", lines(19, "h") + "ISO 4130\n1\nc\n", kSlash},
      {"chn plain", Reader::Chn, "t.001", "", kPlain},
      {"chn slash", Reader::Chn, "t.001", "", kSlash},
      {"chn fixed", Reader::Chn, "t.001", "", kFixed},
      {"dat", Reader::Dat, "t.dat", "#BEGINGLOBALHEADER\n#BEGINCHANNELHEADER\n", kSlash},
  };
}

// Runs one reader and checks the outcome is one of the two clean ones: a result and no
// error, or no result and a reader's error number. Returns the result's curves.
std::vector<CDPlotCurve*> runClean(ChannelLoader& loader, const ReaderCase& c, const TempDir& dir,
                                   const std::string& main, const std::string& channel) {
  const std::string mainPath =
      c.main.empty() ? dir.write(c.mainName, channel) : dir.write(c.mainName, main);
  if (!c.main.empty()) {
    dir.write("t.001", channel);
  }
  CDPlotData* plot = loader.run(c.reader, "desc", mainPath);
  std::vector<CDPlotCurve*> curves;
  if (plot == nullptr) {
    // Every file the fixture names exists, so a refusal is always one of content.
    EXPECT_EQ(loader.fnGetErrorNum(), 1107);
    return curves;
  }
  EXPECT_EQ(loader.fnGetErrorNum(), 0);
  for (size_t g = 0; g < plot->fnPlotGroupSize(); ++g) {
    for (size_t s = 0; s < plot->fnGetPlotGroup(static_cast<int>(g))->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* sig =
          plot->fnGetPlotGroup(static_cast<int>(g))->fnGetPlotSignal(static_cast<int>(s));
      for (size_t k = 0; k < sig->fnPlotCurveSize(); ++k) {
        curves.push_back(sig->fnGetPlotCurve(static_cast<int>(k)));
      }
    }
  }
  return curves;
}

} // namespace

// A file cut anywhere gives either no curve or the full curve; a cut inside the last number
// may only change that number.
TEST(IsoBadInput, TruncationAtEveryPrefix) {
  for (const ReaderCase& c : readerCases()) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.label);
      TempDir dir;
      ChannelLoader full;
      std::vector<CDPlotCurve*> expected = runClean(full, c, dir, c.main, c.channel);
      ASSERT_EQ(expected.size(), 1u);
      const std::vector<double> y(expected[0]->fnGetYData(), expected[0]->fnGetYData() + 3);
      // Cut the main file, then the channel file.
      for (int part = 0; part < 2; ++part) {
        const std::string& text = part == 0 ? c.main : c.channel;
        for (size_t n = 0; n < text.size(); ++n) {
          SCOPED_TRACE(testing::Message() << (part == 0 ? "main" : "channel") << " cut at " << n);
          ChannelLoader loader;
          std::vector<CDPlotCurve*> curves =
              part == 0 ? runClean(loader, c, dir, text.substr(0, n), c.channel)
                        : runClean(loader, c, dir, c.main, text.substr(0, n));
          ASSERT_LE(curves.size(), 1u);
          if (!curves.empty()) {
            ASSERT_EQ(curves[0]->fnGetSize(), 3u);
            EXPECT_EQ(curves[0]->fnGetYData()[0], y[0]);
            EXPECT_EQ(curves[0]->fnGetYData()[1], y[1]);
          }
        }
      }
    }();
  }
}

// Garbage of several kinds as main file and as channel file of every reader.
TEST(IsoBadInput, GarbageEndsCleanly) {
  std::mt19937 random(7);
  std::string binary(size_t{64} * 1024, '\0');
  for (char& ch : binary) {
    ch = static_cast<char>(random());
  }
  const std::string longLine(size_t{10} * 1024 * 1024, 'x');
  const std::string longNumber =
      "/Unit :V\nUnit :V\n/Number of samples :2\nNumber of samples :2\n" +
      std::string(size_t{10} * 1024 * 1024, '7') + "\n1\n";
  std::string withNul = kSlash + kPlain;
  for (size_t i = 3; i < withNul.size(); i += 7) {
    withNul[i] = '\0';
  }
  const std::string counts[] = {"0", "-1", "2147483648", "-2147483648", "99999999999999999999"};
  std::vector<std::string> inputs = {binary,
                                     longLine,
                                     longLine + "\n" + kSlash,
                                     longNumber,
                                     withNul,
                                     std::string(1, '/'),
                                     std::string(4096, '\n')};
  for (const std::string& n : counts) {
    inputs.push_back("/Unit :V\nUnit :V\n/Number of samples :" + n + "\nNumber of samples :" + n +
                     "\n1\n2\n");
    inputs.push_back(lines(9, "h") + lines(8, "l") + n + "\n");
    inputs.push_back(lines(19, "h") + "ISO 4130\n" + n + "\nc\n");
  }
  for (const ReaderCase& c : readerCases()) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(i);
      ChannelLoader asMain;
      runClean(asMain, c, dir, inputs[i], c.channel);
      ChannelLoader asChannel;
      std::vector<CDPlotCurve*> curves = runClean(asChannel, c, dir, c.main, inputs[i]);
      for (CDPlotCurve* curve : curves) {
        EXPECT_GT(curve->fnGetSize(), 0u);
      }
    }
  }
}

namespace {

// Exits with 0 when every case ends without a curve under an address-space limit of
// 512 MiB above the current size.
void runUnderMemoryLimit(const std::vector<ReaderCase>& cases) {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  const rlim_t limit = pages * 4096ULL + (512ULL << 20);
  rlimit rl{limit, limit};
  setrlimit(RLIMIT_AS, &rl);
  int bad = 0;
  for (const ReaderCase& c : cases) {
    TempDir dir;
    ChannelLoader loader;
    bad += runClean(loader, c, dir, c.main, c.channel).empty() ? 0 : 1;
  }
  std::exit(bad == 0 && !testing::Test::HasFailure() ? 0 : 1);
}

} // namespace

// A sample or channel count of 2^31-1 in a small file must not be believed: the readers
// run under an address-space limit far below what the counts would ask for.
TEST(IsoBadInput, HugeCountsAllocateNothingFromTheCount) {
  const std::string huge = "2147483647";
  std::vector<ReaderCase> cases = readerCases();
  for (ReaderCase& c : cases) {
    for (std::string* text : {&c.main, &c.channel}) {
      for (const char* key : {"of samples :3", "/3\n3\n"}) {
        size_t at = text->find(key);
        if (at != std::string::npos) {
          text->replace(at + (key[0] == '/' ? 1 : 12), 1, huge);
        }
      }
    }
  }
  cases.push_back({"fixed layout channel count", Reader::FixedLayout, "t.iso",
                   lines(9, "h") + lines(8, "l") + huge + "\n", ""});
  EXPECT_EXIT(runUnderMemoryLimit(cases), testing::ExitedWithCode(0), "");
}
