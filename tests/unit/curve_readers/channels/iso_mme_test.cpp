// ISO-MME channel sets as other tools write them: channel files on their own, explicit
// reference (time) channels, lists whose channel files are partly missing, channels marked
// invalid.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "loaders/curves/th_loader.h"
#include "loaders/general/general_loader.h"
#include "result_model/plot_data.h"

namespace {

using postdata::CDPlotCurve;
using postdata::CDPlotData;

// A channel file in the plain-key layout, its first line the key given.
struct ChannelText {
  std::string firstLine = "Data format edition number  :1.6";
  std::string code = "11HEAD0000H3ACXP";
  std::string name = "Head acceleration X";
  std::string unit = "g";
  std::string interval = "0.5";
  std::string reference = "implicit";
  std::string referenceName = "NOVALUE";
  std::string extra;
  std::vector<std::string> values = {"1", "2", "3"};

  std::string text() const {
    std::string t = firstLine + "\n";
    t += "Channel code                :" + code + "\n";
    t += "Name of the channel         :" + name + "\n";
    t += "Reference channel           :" + reference + "\n";
    t += "Reference channel name      :" + referenceName + "\n";
    t += "Sampling interval           :" + interval + "\n";
    t += "Unit                        :" + unit + "\n";
    t += "Time of first sample        :0\n";
    t += "Number of samples           :" + std::to_string(values.size()) + "\n";
    t += extra;
    t += "Data status                 :ok\n";
    for (const std::string& v : values)
      t += v + "\n";
    return t;
  }
};

// An explicit channel naming the time channel TIME, and that time channel.
ChannelText explicitChannel(const std::string& referenceName = "11TIME0000000000") {
  ChannelText ch;
  ch.interval = "NOVALUE";
  ch.reference = "explicit";
  ch.referenceName = referenceName;
  return ch;
}
ChannelText timeChannel(std::vector<std::string> values = {"0", "0.25", "1"}) {
  ChannelText ch;
  ch.code = "11TIME0000000000";
  ch.name = "Time";
  ch.unit = "s";
  ch.interval = "NOVALUE";
  ch.values = std::move(values);
  return ch;
}

std::string instrumentationList(int channels) {
  std::string t = "Instrumentation standard    :SAEJ211\n";
  t += "Number of channels          :" + std::to_string(channels) + "\n";
  for (int i = 1; i <= channels; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Name of channel %03d         :CODE%03d\n", i, i);
    t += line;
  }
  return t;
}

struct Loaded {
  std::unique_ptr<CDPlotData> plot;
  int error = 0;
  std::string reader;
  std::string message;
};

template <class Loader> Loaded load(const std::string& path) {
  Loader loader;
  Loaded out;
  postdata::CDGenericData* data = loader.fnLoadModel(path.c_str());
  out.plot.reset(dynamic_cast<CDPlotData*>(data));
  if (data && !out.plot)
    delete data;
  out.error = loader.fnGetErrorNum();
  out.reader = loader.readerName();
  out.message = loader.errorMessage();
  return out;
}

std::vector<CDPlotCurve*> curves(CDPlotData* plot) {
  std::vector<CDPlotCurve*> all;
  for (size_t g = 0; plot && g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c)
        all.push_back(signal->fnGetPlotCurve(static_cast<int>(c)));
    }
  }
  return all;
}

std::vector<double> xs(const CDPlotCurve* c) {
  return std::vector<double>(c->fnGetXData(), c->fnGetXData() + c->fnGetSize());
}
std::vector<double> ys(const CDPlotCurve* c) {
  return std::vector<double>(c->fnGetYData(), c->fnGetYData() + c->fnGetSize());
}

} // namespace

// A channel file on its own whose first line is any key of the channel header reads with
// the plain keys; a first line that is no header key still matches no layout.
TEST(IsoMme, ChannelFileOnItsOwnReadsWhateverHeaderKeyComesFirst) {
  struct Case {
    const char* firstLine;
    bool read;
  } cases[] = {
      {"Data format edition number  :1.6", true},
      {"Channel code                :11HEAD0000H3ACXP", true},
      {"Laboratory channel code     :L1", true},
      {"laboratory   CHANNEL code:L1", true}, // keys ignore case and blank runs
      {"Test object number          :1", true},
      {"Remarks                     :none", false},
      {"Channel                     :x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstLine);
    fixtures::TempDir dir;
    ChannelText ch;
    ch.firstLine = c.firstLine;
    const Loaded got = load<postdatareader::CFLThLoader>(dir.write("run.001", ch.text()));
    const std::vector<CDPlotCurve*> all = curves(got.plot.get());
    if (!c.read) {
      EXPECT_EQ(got.plot, nullptr);
      EXPECT_EQ(got.error, 1107);
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(got.error, 0);
    EXPECT_STREQ(all[0]->fnGetUnits(), "g");
    EXPECT_EQ(all[0]->channelCode(), "11HEAD0000H3ACXP");
    EXPECT_EQ(xs(all[0]), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(ys(all[0]), (std::vector<double>{1, 2, 3}));
  }
}

// An explicit channel takes its time axis from the values of the channel its header names:
// from the same list (also listed after it), or from a channel file beside it; a time
// channel itself is kept over its sample numbers.
TEST(IsoMme, ExplicitChannelsTakeTheirTimeAxisFromTheReference) {
  fixtures::TempDir dir;
  dir.write("list.001", explicitChannel().text());
  dir.write("list.002", timeChannel().text());
  const Loaded list =
      load<postdatareader::CFLThLoader>(dir.write("list.chn", instrumentationList(2)));
  std::vector<CDPlotCurve*> all = curves(list.plot.get());
  ASSERT_EQ(all.size(), 2u) << list.message;
  EXPECT_EQ(xs(all[0]), (std::vector<double>{0, 0.25, 1}));
  EXPECT_EQ(ys(all[0]), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(xs(all[1]), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(ys(all[1]), (std::vector<double>{0, 0.25, 1}));
  EXPECT_EQ(list.message, "");

  // The same explicit channel loaded alone finds the time channel beside it.
  const Loaded alone = load<postdatareader::CFLThLoader>(dir.file("list.001"));
  all = curves(alone.plot.get());
  ASSERT_EQ(all.size(), 1u) << alone.message;
  EXPECT_EQ(xs(all[0]), (std::vector<double>{0, 0.25, 1}));
}

// A reference that cannot be had fails that channel, with a message naming its code; the
// list keeps its other channels.
TEST(IsoMme, AMissingOrMismatchedReferenceFailsItsChannelByName) {
  struct Case {
    const char* label;
    ChannelText time;
    std::string reference;
    const char* reason; // after "Reference channel <code> of <file> "
  } cases[] = {
      {"not there", timeChannel(), "11NOSUCHCHANNEL0", "is not found."},
      {"other length", timeChannel({"0", "1"}), "11TIME0000000000", "has 2 values, the channel 3."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fixtures::TempDir dir;
    const std::string first = dir.write("set.001", explicitChannel(c.reference).text());
    dir.write("set.002", c.time.text());
    const std::string expected =
        "Reference channel " + c.reference + " of " + first + " " + c.reason;

    const Loaded list =
        load<postdatareader::CFLThLoader>(dir.write("set.chn", instrumentationList(2)));
    const std::vector<CDPlotCurve*> all = curves(list.plot.get());
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(list.reader, "channel-file reader");
    EXPECT_EQ(list.message, expected);

    const Loaded alone = load<postdatareader::CFLThLoader>(first);
    EXPECT_EQ(alone.plot, nullptr);
    EXPECT_EQ(alone.error, 1107);
    EXPECT_EQ(alone.reader, "channel-file reader");
    EXPECT_EQ(alone.message, expected);
  }
}

// Through the general loader: a list whose channel files are partly missing answers the
// curves it has, with a reader name and a message naming what is missing; a channel the
// file marks invalid keeps its flag.
TEST(IsoMme, MissingAndInvalidChannelsAreReportedBesideTheResult) {
  fixtures::TempDir dir;
  ChannelText bad;
  bad.extra = "Errors occurred             :yes\n";
  dir.write("run.002", bad.text());
  const Loaded got =
      load<postdatareader::CFLGeneralLoader>(dir.write("run.chn", instrumentationList(3)));
  const std::vector<CDPlotCurve*> all = curves(got.plot.get());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0]->fnGetIsValid());
  EXPECT_EQ(got.reader, "channel-file reader");
  EXPECT_EQ(got.message, "Channel files skipped because they could not be read: " +
                             dir.file("run.001") + ", " + dir.file("run.003"));
}

// The real set of the samples folder: a list of 79 channels of which one file is present.
TEST(IsoMme, RealListWithOneChannelFile) {
  const std::filesystem::path folder = std::filesystem::path(POSTDATA_SAMPLES_DIR) / "iso-mme";
  if (!std::filesystem::exists(folder / "test.CHN"))
    GTEST_SKIP() << "no sample folder";
  const Loaded list = load<postdatareader::CFLGeneralLoader>((folder / "test.CHN").string());
  const std::vector<CDPlotCurve*> all = curves(list.plot.get());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(list.reader, "channel-file reader");
  EXPECT_NE(list.message.find((folder / "test.079").string()), std::string::npos);
  EXPECT_EQ(list.message.find((folder / "test.001").string()), std::string::npos);

  const Loaded alone = load<postdatareader::CFLGeneralLoader>((folder / "test.001").string());
  const std::vector<CDPlotCurve*> one = curves(alone.plot.get());
  ASSERT_EQ(one.size(), 1u) << alone.message;
  EXPECT_EQ(one[0]->fnGetSize(), 6000u);
  EXPECT_STREQ(one[0]->fnGetUnits(), "Nm");
  EXPECT_NEAR(one[0]->fnGetXData()[0], -0.1, 1e-6);
  EXPECT_NEAR(one[0]->fnGetXData()[1] - one[0]->fnGetXData()[0], 0.0001, 1e-6);
}
