// Missing samples marked NOVALUE in channel files, and the message of a channel list
// that skips some of its files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "unit/curve_readers/iso_channel_fixture.h"

namespace {

using postdata::CDPlotCurve;
using postdata::CDPlotData;

// The header promises four samples, so data has to carry exactly four values or marks for the
// channel to be complete. The rate of 0.001 and the first time of 0 fix the times that the tests
// compare with.
std::string slashChannel(const std::string& name, const std::string& data) {
  return "/Customer           :Lab\n"
         "/Name of the channel :" +
         name +
         "\n"
         "/Unit               :g\n"
         "/Sampling rate      :0.001\n"
         "/Time of first sample :0\n"
         "/Number of samples  :4\n" +
         data;
}

// The list is written as run.iso, and channel 001 is then looked for in run.001 beside it. The
// names a, b and c differ on purpose from those in the channel files, so a check for HEAD shows
// that the name came from the channel file.
const char* const kMain = "Name of the test : list\n"
                          "Name of Channel 001 : a\n"
                          "Name of Channel 002 : b\n"
                          "Name of Channel 003 : c\n";

// Holds the plot by ownership and the texts as copies, so that all three outlive the loader, which
// is local to load().
struct Loaded {
  std::unique_ptr<CDPlotData> plot;
  std::string reader;
  std::string message;
};

Loaded load(const std::string& path) {
  postdatareader::CFLThLoader loader;
  Loaded out;
  // A result that is not plot data ends up as null here, which is why the tests assert on plot
  // before they use it.
  out.plot.reset(dynamic_cast<CDPlotData*>(loader.fnLoadModel(path.c_str())));
  out.reader = loader.readerName();
  out.message = loader.errorMessage();
  return out;
}

// The two pointers are taken as a range, so the vector copies all samples of the curve.
std::vector<double> ys(CDPlotCurve* c) {
  return {c->fnGetYData(), c->fnGetYData() + c->fnGetSize()};
}

TEST(IsoNoValue, MarkedSamplesAreNaNAndTheChannelIsKept) {
  isotest::TempDir dir;
  const std::string main = dir.write("run.iso", kMain);
  dir.write("run.001", slashChannel("HEAD", "1.5\n2.5\n-3.0\n4e1\n"));
  // A value and a mark share a line here, so the four samples stand on three lines and have to be
  // told apart by white space, not by line.
  dir.write("run.002", slashChannel("CHEST", "1.5 NOVALUE\n-3.0\n4e1\n"));
  // A mark may open the block and stand in any case.
  dir.write("run.003", slashChannel("PELVIS", "NOVALUE\n7\n8\nnovalue\n"));

  Loaded got = load(main);
  ASSERT_NE(got.plot, nullptr);
  // The message stays empty because a mark is a valid sample; a file that failed to read would be
  // named here.
  EXPECT_EQ(got.message, "");
  auto* group = got.plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 3u);
  const std::vector<std::vector<double>> expected = {
      {1.5, 2.5, -3.0, 40.0}, {1.5, NAN, -3.0, 40.0}, {NAN, 7, 8, NAN}};
  const char* names[] = {"HEAD", "CHEST", "PELVIS"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto* signal = group->fnGetPlotSignal(static_cast<int>(i));
    EXPECT_STREQ(signal->fnGetPlotSignalID(), names[i]);
    CDPlotCurve* c = signal->fnGetPlotCurve(0);
    ASSERT_EQ(c->fnGetSize(), 4u);
    const std::vector<double> y = ys(c);
    for (size_t k = 0; k < 4; ++k) {
      // NaN is unequal even to itself, so EXPECT_EQ could not confirm a mark.
      if (std::isnan(expected[i][k])) {
        EXPECT_TRUE(std::isnan(y[k])) << k;
      } else {
        EXPECT_EQ(y[k], expected[i][k]) << k;
      }
    }
    // The fourth sample lies three steps after time 0. The step is the float nearest to 0.001
    // widened to double, so the exact comparison would fail against 3 * 0.001 in double.
    EXPECT_EQ(c->fnGetXData()[3], 3 * static_cast<double>(0.001f));
  }
}

// A long channel in the usual "%.6E" form with marks at the start, the end and on both
// sides of the points where the reader takes its next piece of samples: every value is
// the float of its text, every mark a NaN, and a count beyond the samples present skips
// the channel.
TEST(IsoNoValue, MarksAnywhereInALongChannel) {
  constexpr size_t n = 30000;
  // Besides both ends, the marks surround multiples of 4096: 4095 to 4097, 8190 to 8192, and
  // 12288, which is 3 * 4096.
  const std::vector<size_t> marks = {0, 1, 4095, 4096, 4097, 8190, 8191, 8192, 12288, n - 2, n - 1};
  std::string data;
  std::vector<double> expected;
  for (size_t k = 0; k < n; ++k) {
    if (std::find(marks.begin(), marks.end(), k) != marks.end()) {
      // Odd indices give upper case and even ones lower case, so the neighbours 4095, 4096 and
      // 4097 also switch case from one mark to the next.
      data += k % 2 ? "NOVALUE\n" : "novalue\n";
      expected.push_back(NAN);
      continue;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.6E\n", 50.0 * std::sin(0.01 * static_cast<double>(k)));
    data += text;
    // The expected value comes from the printed text, not from the sine, because printing with six
    // decimals has already rounded it. The line feed ends the conversion.
    expected.push_back(std::strtof(text, nullptr));
  }
  // Both files share the same samples and differ only in the declared count, so that count alone
  // decides whether the channel is kept.
  auto channel = [&](const std::string& count) {
    return "/Name of the channel :LONG\n/Unit :g\n/Sampling rate :0.001\n"
           "/Time of first sample :0\n/Number of samples :" +
           count + "\n" + data;
  };
  isotest::TempDir dir;
  const std::string main = dir.write("run.iso", "Name of the test : list\n"
                                                "Name of Channel 001 : a\n"
                                                "Name of Channel 002 : b\n");
  dir.write("run.001", channel(std::to_string(n)));
  // Declares 30001 samples where 30000 are present.
  dir.write("run.002", channel(std::to_string(n + 1)));

  Loaded got = load(main);
  ASSERT_NE(got.plot, nullptr);
  EXPECT_EQ(got.message,
            "Channel files skipped because they could not be read: " + dir.file("run.002"));
  auto* group = got.plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 1u);
  CDPlotCurve* c = group->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  ASSERT_EQ(c->fnGetSize(), n);
  const std::vector<double> y = ys(c);
  // ASSERT stops at the first wrong sample, where EXPECT could report up to 30000 of them.
  for (size_t k = 0; k < n; ++k) {
    if (std::isnan(expected[k])) {
      ASSERT_TRUE(std::isnan(y[k])) << k;
    } else {
      ASSERT_EQ(y[k], expected[k]) << k;
    }
  }
}

TEST(IsoNoValue, ASkippedChannelFileIsNamedInTheMessage) {
  isotest::TempDir dir;
  const std::string main = dir.write("run.iso", kMain);
  // NOVALUEX only begins like a mark, so it is neither a mark nor a number, and the three good
  // values around it do not save the channel.
  dir.write("run.001", slashChannel("HEAD", "1.5\n2.5\nNOVALUEX\n4e1\n"));
  dir.write("run.002", slashChannel("CHEST", "1 2 3 4\n"));
  // run.003 is missing.

  Loaded got = load(main);
  ASSERT_NE(got.plot, nullptr);
  // A skipped file leaves no empty signal behind, so CHEST, second in the list, is found at index
  // 0.
  ASSERT_EQ(got.plot->fnGetPlotGroup(0)->fnPlotSignalSize(), 1u);
  EXPECT_STREQ(got.plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotSignalID(), "CHEST");
  EXPECT_EQ(got.reader, "channel-file reader");
  // The skipped files appear in list order, joined by a comma, and the absent run.003 is reported
  // in the same way as the unreadable run.001.
  EXPECT_EQ(got.message, "Channel files skipped because they could not be read: " +
                             dir.file("run.001") + ", " + dir.file("run.003"));
}

} // namespace
