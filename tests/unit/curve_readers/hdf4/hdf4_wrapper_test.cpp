// HDF4 curve files through the time-history loader and HDF4Wrapper, on files written by
// the SD interface in the test.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_readers/hdf4/hdf4_reading.h"
#include "curve_readers/hdf4/hdf4_wrapper.h"
#include "fixtures/child_process.h"
#include "fixtures/hdf4_writer.h"
#include "io/value_arrays.h"
#include "unit/curve_readers/th_test_support.h"

namespace {

using hdf4_fixture::curve;
using hdf4_fixture::DataSet;
using hdf4_fixture::ramp;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdatareader::HDF4Wrapper;

// Outcome of one load, copied out of the loader so that a test can look at it after the loader is
// gone. A failed load leaves plot null and the other fields tell why.
struct Loaded {
  std::unique_ptr<CDPlotData> plot;
  std::string message;
  std::string reader;
  int error = 0;
};

// Names the folder the reader program is looked for in while it lives.
class ReaderFolder {
public:
  // Whether the variable was set is kept apart from its text, because an unset variable and an
  // empty one must be restored differently. The text is copied before set() runs, since setenv may
  // invalidate the pointer that getenv returned.
  explicit ReaderFolder(const std::string& folder) {
    const char* before = std::getenv(postdatareader::detail::kHdf4ReaderDirVariable);
    m_bHad = before != nullptr;
    m_strBefore = before ? before : "";
    set(folder);
  }
  // Restores the environment when the scope ends, also when an ASSERT returns early, so later
  // loads find the real reader program again.
  ~ReaderFolder() {
    if (m_bHad) {
      setenv(postdatareader::detail::kHdf4ReaderDirVariable, m_strBefore.c_str(), 1);
    } else {
      unsetenv(postdatareader::detail::kHdf4ReaderDirVariable);
    }
  }
  // Can be called repeatedly on one object. The value to restore is the one the constructor saw,
  // not the one from the previous call.
  void set(const std::string& folder) {
    setenv(postdatareader::detail::kHdf4ReaderDirVariable, folder.c_str(), 1);
  }

private:
  bool m_bHad = false;
  std::string m_strBefore;
};

// GoogleTest builds a new fixture object for each test, so each test gets its own dir and file
// names cannot clash between tests.
class Hdf4Test : public ::testing::Test {
protected:
  // Creates the empty file first to get its full path, then has the SD writer fill it. EXPECT is
  // used because ASSERT needs a function returning void, so a failed write is reported but the
  // path still comes back.
  std::string write(const std::vector<DataSet>& sets, const std::string& name = "curves.hdf") {
    const std::string path = dir.write(name, "");
    EXPECT_TRUE(hdf4_fixture::write(path, sets));
    return path;
  }
  // The loader is local and destroyed on return, so each check made on the result also relies on
  // the plot not needing its loader any more.
  static Loaded load(const std::string& path) {
    postdatareader::CFLThLoader loader;
    Loaded out;
    out.plot = th_test::load(loader, path);
    out.message = loader.errorMessage();
    out.reader = loader.readerName();
    out.error = loader.fnGetErrorNum();
    return out;
  }
  // Curves of the result in group, signal, curve order.
  static std::vector<CDPlotCurve*> curves(CDPlotData& plot) {
    // The pointers refer into the plot and own nothing, so the plot has to stay alive while they
    // are used.
    std::vector<CDPlotCurve*> out;
    for (size_t g = 0; g < plot.fnPlotGroupSize(); ++g) {
      auto* group = plot.fnGetPlotGroup(static_cast<int>(g));
      for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
        auto* signal = group->fnGetPlotSignal(static_cast<int>(s));
        for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
          out.push_back(signal->fnGetPlotCurve(static_cast<int>(c)));
        }
      }
    }
    return out;
  }

  th_test::TempDir dir;
};

TEST_F(Hdf4Test, FloatDataSetsBecomeCurvesInDataSetOrderAndOthersAreSkipped) {
  DataSet codes;
  codes.name = "codes";
  codes.type = hdf4_fixture::kInt16;
  codes.dims = {1000};
  codes.values = ramp(1000);
  DataSet doubles = curve("HEAD", "ACW", "g", "10000", ramp(1000));
  doubles.type = hdf4_fixture::kFloat64;
  DataSet matrix; // not a float set, so its rank does not matter
  matrix.type = hdf4_fixture::kInt16;
  matrix.dims = {10, 3};
  const std::string path = write({curve("HEAD", "ACZ", "G", "10000", ramp(1000, 3)), codes,
                                  curve("CHEST", "DSX", "mm", "10000", ramp(1000, 2)), doubles,
                                  matrix, curve("HEAD", "ACX", "G", "10000", ramp(1000, 1))});

  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  EXPECT_EQ(got.plot->timeUnit(), vexil::CTime::Seconds);
  ASSERT_EQ(got.plot->fnPlotGroupSize(), 1u);
  EXPECT_STREQ(got.plot->fnGetPlotGroup(0)->fnGetGroupID(), "HDF4 File");
  // Curves with a channel name gather per sub-location, in order of first appearance.
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 3u);
  const struct {
    const char* signal;
    const char* channel;
    double offset;
  } expected[] = {{"HEAD", "ACZ", 3}, {"HEAD", "ACX", 1}, {"CHEST", "DSX", 2}};
  for (size_t i = 0; i < 3; ++i) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(i);
      CDPlotCurve& c = *all[i];
      EXPECT_STREQ(c.fnGetSignalName(), expected[i].signal);
      EXPECT_STREQ(c.fnGetChannelName(), expected[i].channel);
      EXPECT_STREQ(c.fnGetGroupName(), "HDF4 File");
      EXPECT_EQ(c.getFilename(), path);
      ASSERT_EQ(c.fnGetSize(), 1000u);
      for (unsigned k = 0; k < 1000; ++k) {
        ASSERT_EQ(c.fnGetYData()[k], 0.5 * k + expected[i].offset) << k;
        ASSERT_EQ(c.fnGetXData()[k], k / 10000.0) << k;
      }
    }();
  }
}

// Names are trimmed before curves are gathered, so "  HEAD " and "HEAD" end up in one signal. The
// blank channel stays with its location under the name "-", while the blank location gets a signal
// "-" of its own.
TEST_F(Hdf4Test, BlankNamesBecomeADashAndBlankChannelsShareTheirSignal) {
  const std::string path = write({curve("  HEAD ", "   ", "g", "100", ramp(4)),
                                  curve("HEAD", "\tACX\n", "g", "100", ramp(4)),
                                  curve(" ", "ACY", "g", "100", ramp(4))});
  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  auto* group = got.plot->fnGetPlotGroup(0);
  ASSERT_EQ(group->fnPlotSignalSize(), 2u);
  auto* head = group->fnGetPlotSignal(0);
  EXPECT_STREQ(head->fnGetPlotSignalID(), "HEAD");
  ASSERT_EQ(head->fnPlotCurveSize(), 2u);
  EXPECT_STREQ(head->fnGetPlotCurve(0)->fnGetChannelName(), "-");
  EXPECT_STREQ(head->fnGetPlotCurve(1)->fnGetChannelName(), "ACX");
  EXPECT_STREQ(group->fnGetPlotSignal(1)->fnGetPlotSignalID(), "-");
}

// Text the table does not hold comes back merely in lower case, as "Nm" gives "nm". Nothing is
// trimmed, so " in-lbs" with its leading blank misses the entry that "in-lbs" finds.
TEST(Hdf4Units, LowerCaseThenTheTable) {
  const struct {
    const char* text;
    const char* unit;
  } cases[] = {{"IN-LBS", "inlbf"},
               {"in-lbs", "inlbf"},
               {"G-S", "g"},
               {"Inches", "inch"},
               {"G", "g"},
               {"Nm", "nm"},
               {"", ""},
               {" in-lbs", " in-lbs"},
               {"DEG/SEC", "deg/sec"}};
  for (const auto& c : cases) {
    EXPECT_EQ(HDF4Wrapper::unitFromAttribute(c.text), c.unit) << c.text;
  }
}

TEST_F(Hdf4Test, UnitsThroughTheLoader) {
  const std::string path = write({curve("NECK", "MOY", "IN-LBS", "100", ramp(3)),
                                  curve("CHEST", "DSX", "INCHES", "100", ramp(3)),
                                  curve("HEAD", "ACX", "G", "100", ramp(3))});
  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_STREQ(all[0]->fnGetUnits(), "inlbf");
  EXPECT_STREQ(all[1]->fnGetUnits(), "inch");
  EXPECT_STREQ(all[2]->fnGetUnits(), "g");
}

TEST(Hdf4SampleRate, ReadLikeAStreamOfOneNumber) {
  const struct {
    const char* text;
    double rate;
  } cases[] = {
      {"10000", 10000}, {"  2500", 2500}, {"1e4", 10000}, {"20000 Hz", 20000}, {"0.5", 0.5}};
  for (const auto& c : cases) {
    EXPECT_EQ(HDF4Wrapper::sampleRateFromAttribute(c.text, 1000), c.rate) << c.text;
  }
  // No usable rate (the time axis would be infinities and NaN): 0, the sample numbers.
  for (const char* text : {"0", "-100", "abc", "", "   ", "nan", "inf", "1e999"}) {
    EXPECT_EQ(HDF4Wrapper::sampleRateFromAttribute(text, 1000), 0.0) << text;
  }
  // A rate so small that the last time overflows.
  EXPECT_EQ(HDF4Wrapper::sampleRateFromAttribute("1e-320", 1000), 0.0);
  EXPECT_EQ(HDF4Wrapper::sampleRateFromAttribute("1e-320", 1), 1e-320);
}

// A curve whose rate gives no time axis keeps its values, over its sample numbers; the
// load returns the result, and its message names the attribute of each such curve (the
// reader name and error number stay as they were).
TEST_F(Hdf4Test, UnusableSampleRateKeepsTheCurveOverItsSampleNumbers) {
  for (const char* rate : {"0", "-250", "fast", "nan", "inf", "1e-320"}) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(rate);
      const std::string path =
          write({curve("A", "X", "g", "100", ramp(1000)), curve("A", "Y", "g", rate, ramp(1000, 7)),
                 curve("B", "Z", "mm", rate, ramp(3))});
      Loaded got = load(path);
      ASSERT_NE(got.plot, nullptr) << got.message;
      const std::vector<CDPlotCurve*> all = curves(*got.plot);
      ASSERT_EQ(all.size(), 3u);
      for (unsigned k = 0; k < 1000; ++k) {
        ASSERT_EQ(all[0]->fnGetXData()[k], k / 100.0) << k;
        ASSERT_EQ(all[1]->fnGetXData()[k], double(k)) << k;
        ASSERT_EQ(all[1]->fnGetYData()[k], 0.5 * k + 7) << k;
      }
      EXPECT_EQ(all[2]->fnGetXData()[2], 2.0);
      const std::string quoted = std::string("\"") + rate + "\"";
      EXPECT_EQ(got.message, "The FP_SAMPLE_RATE attribute " + quoted +
                                 " of curve 2 (A Y) gives no time axis of its 1000 samples: the "
                                 "curve goes over its sample numbers.\n"
                                 "The FP_SAMPLE_RATE attribute " +
                                 quoted +
                                 " of curve 3 (B Z) gives no time axis of its 3 samples: the curve "
                                 "goes over its sample numbers.");
      // The note is told as every reader's note beside its result: with the reader's name.
      EXPECT_EQ(got.reader, "HDF4 curve reader");
      EXPECT_EQ(got.error, 0);

      HDF4Wrapper wrapper(path);
      EXPECT_EQ(wrapper.values(false, 2), (std::vector<double>{0, 1, 2}));
      EXPECT_EQ(wrapper.values(false, 2).size(), 3u); // noted once however often asked
      ASSERT_EQ(wrapper.notes().size(), 1u);
      EXPECT_NE(wrapper.notes()[0].find("of curve 3 (B Z)"), std::string::npos);
    }();
  }
}

// The first argument of the wrapper's accessors picks the axis: false for time, true for the
// measured values. The second is the index of the curve.
TEST_F(Hdf4Test, SampleRateGivesTheTimeAxisInSeconds) {
  const std::string path =
      write({curve("A", "X", "g", "10000", ramp(500)), curve("A", "Y", "g", "250", ramp(3))});
  HDF4Wrapper wrapper(path);
  ASSERT_EQ(wrapper.count(), 2u);
  EXPECT_EQ(wrapper.unit(false, 0), "s");
  EXPECT_EQ(wrapper.channelName(false, 1), "Time");
  EXPECT_EQ(wrapper.signalName(false, 1), "Time");
  const std::vector<double>& x = wrapper.values(false, 0);
  ASSERT_EQ(x.size(), 500u);
  EXPECT_EQ(x[0], 0.0);
  EXPECT_EQ(x[1], 1 / 10000.0);
  EXPECT_EQ(x[2], 2 / 10000.0);
  EXPECT_EQ(x[499], 499 / 10000.0);
  // Comparing addresses shows that a second call returns the same vector, so references handed out
  // earlier stay usable.
  EXPECT_EQ(&wrapper.values(false, 0), &x); // filled once
  // At 250 samples per second the three times are 0, 0.004 and 0.008 seconds.
  EXPECT_EQ(wrapper.values(false, 1), (std::vector<double>{0, 1 / 250.0, 2 / 250.0}));
  EXPECT_EQ(wrapper.values(true, 1), (std::vector<double>{0, 0.5, 1}));
}

// Curves of one length and rate share one time axis; another rate gets its own.
// Curves of one length and rate, next to each other or not, each own a copy of their
// time axis (mapped copies where large enough): writing one curve's x leaves the others'.
TEST_F(Hdf4Test, CurvesOfOneRateOwnCopiesOfTheirTimeAxis) {
  for (const size_t samples : {size_t(500), size_t(20000)}) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(samples);
      const size_t mappedBefore = postdata::io::mappedCopies();
      const std::string path = write({curve("A", "X", "g", "10000", ramp(samples)),
                                      curve("A", "Z", "g", "250", ramp(samples)),
                                      curve("A", "Y", "g", "10000", ramp(samples)),
                                      curve("A", "W", "g", "10000", ramp(samples))},
                                     "axes_" + std::to_string(samples) + ".hdf");
      Loaded got = load(path);
      ASSERT_NE(got.plot, nullptr) << got.message;
      const std::vector<CDPlotCurve*> all = curves(*got.plot);
      ASSERT_EQ(all.size(), 4u);
      const size_t last = samples - 1;
      for (const size_t i : {0, 2, 3}) {
        EXPECT_EQ(all[i]->fnGetXData()[last], double(last) / 10000.0) << i;
      }
      EXPECT_EQ(all[1]->fnGetXData()[last], double(last) / 250.0);
      EXPECT_NE(all[0]->fnGetXData(), all[2]->fnGetXData());
      EXPECT_NE(all[2]->fnGetXData(), all[3]->fnGetXData());
      // Large axes are mapped copies: the three curves of 10 kHz map one file.
      const bool mapped = samples * sizeof(double) >= (size_t(64) << 10);
      EXPECT_EQ(postdata::io::isMappedCopy(all[2]->fnGetXData()), mapped);
      EXPECT_EQ(postdata::io::mappedCopies() - mappedBefore, mapped ? 3u : 0u);
      all[2]->fnGetXData()[last] = -1;
      all[2]->fnGetXData()[0] = -2;
      for (const size_t i : {0, 3}) {
        EXPECT_EQ(all[i]->fnGetXData()[last], double(last) / 10000.0) << i;
        EXPECT_EQ(all[i]->fnGetXData()[0], 0.0) << i;
      }
      EXPECT_EQ(all[2]->fnGetXData()[last], -1);
      got.plot.reset();
      EXPECT_EQ(postdata::io::mappedCopies(), mappedBefore);
    }();
  }
}

// Every way a file fails, through the loader: no result, the message only (reader name
// and error number untouched), and no other reader tried after it.
TEST_F(Hdf4Test, EveryFailureThroughTheLoader) {
  struct Case {
    const char* name;
    std::vector<DataSet> sets;
    std::string text;
    bool cut = false;
  };
  DataSet codes;
  codes.type = hdf4_fixture::kInt16;
  codes.dims = {4};
  codes.values = ramp(4);
  DataSet matrix = curve("A", "X", "g", "100", ramp(30));
  matrix.dims = {10, 3};
  DataSet noLocation = curve("A", "X", "g", "100", ramp(4));
  noLocation.textAttributes.erase(noLocation.textAttributes.begin() + 1);
  DataSet floatName = curve("A", "X", "g", "100", ramp(4));
  floatName.textAttributes.erase(floatName.textAttributes.begin());
  floatName.floatAttributes = {{"CHANNEL_NAME", 1.5f}};
  DataSet noUnit = curve("A", "X", "g", "100", ramp(4));
  noUnit.textAttributes.erase(noUnit.textAttributes.begin() + 2);
  DataSet noRate = curve("A", "X", "g", "100", ramp(4));
  noRate.textAttributes.pop_back();
  DataSet unwritten = curve("A", "X", "g", "100", {});
  unwritten.dims = {50000000}; // 200 MB announced by a file of a few kB
  DataSet external = curve("A", "X", "g", "100", ramp(4));
  external.externalFile = dir.write("values.bin", "");

  std::vector<Case> cases;
  cases.push_back({"only_ints", {codes}, "No Data Channels found."});
  cases.push_back({"rank2",
                   {curve("A", "Y", "g", "100", ramp(4)), matrix},
                   "More than one rank detected: data set 1 \"A_X\" has 2 dimensions (10 x 3)."});
  cases.push_back({"no_location", {noLocation}, "Cannot find SUB_LOCATION_NAME attribute"});
  cases.push_back(
      {"float_name", {floatName}, "Invalid datatype when reading CHANNEL_NAME attribute"});
  cases.push_back({"no_unit", {noUnit}, "Cannot find ENGINEERING_UNITS attribute"});
  cases.push_back({"no_rate", {noRate}, "Cannot find FP_SAMPLE_RATE attribute"});
  cases.push_back(
      {"cut", {curve("A", "X", "g", "100", ramp(1000))}, "Cannot read data points.", true});
  cases.push_back({"unwritten",
                   {unwritten},
                   "Data set 0 announces 50000000 values, more than the file holds."});
  cases.push_back({"external",
                   {external},
                   "Data set 0 keeps its values in an external file, which is not read."});

  for (Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.name);
      const std::string path = write(c.sets, std::string(c.name) + ".hdf");
      if (c.cut) {
        ASSERT_TRUE(hdf4_fixture::cutFirstDataElement(path));
      }
      Loaded got = load(path);
      EXPECT_EQ(got.plot, nullptr);
      EXPECT_EQ(got.message, "Error loading file " + path + " : " + c.text);
      // A failed load always names its reader and has an error number.
      EXPECT_EQ(got.reader, "HDF4 curve reader");
      EXPECT_EQ(got.error, postdatareader::FL_ERR_WRONG_FORMAT);
    }();
  }
}

// Data sets of one name: a data set, and the scale of a dimension named like another data
// set (a coordinate variable, here of integers, so no curve). A listing of the data sets
// by name shows one set per name, all one-dimensional, and hides a 2 x 3 float set: the
// file is refused for that set, and the message names it by its index.
TEST_F(Hdf4Test, DataSetsSharingANameAreToldApartByIndex) {
  DataSet first; // one dimension, named like the next data set, with a scale
  first.name = "Variable 1";
  first.dims = {5};
  first.values = ramp(5);
  first.dimensionName = "Variable 2";
  first.dimensionScale = {101, 102, 103, 104, 105};
  DataSet second;
  second.name = "Variable 2";
  second.dims = {2, 3};
  second.values = ramp(6);
  const std::string hidden = write({first, second}, "samename.hdf");
  Loaded got = load(hidden);
  EXPECT_EQ(got.plot, nullptr);
  EXPECT_EQ(got.message, "Error loading file " + hidden +
                             " : More than one rank detected: data set 2 \"Variable 2\" has 2 "
                             "dimensions (2 x 3).");

  // Two one-dimensional curves of one name, and a dimension scale of that name too:
  // the curves are read, the integer scale is no curve.
  DataSet a = curve("HEAD", "ACX", "g", "1000", ramp(5));
  a.name = "HEAD";
  a.dimensionName = "HEAD";
  a.dimensionScale = {1, 2, 3, 4, 5};
  DataSet b = curve("HEAD", "ACY", "g", "1000", ramp(5, 1));
  b.name = "HEAD";
  got = load(write({a, b}, "twins.hdf"));
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_STREQ(all[0]->fnGetChannelName(), "ACX");
  EXPECT_STREQ(all[1]->fnGetChannelName(), "ACY");
  EXPECT_EQ(all[1]->fnGetYData()[4], 3.0);
  EXPECT_EQ(got.message, "");
}

// The file name ends in .hdf but the content is text or nothing, so the load has to be refused on
// the content.
TEST_F(Hdf4Test, WhatIsNoHdfFileIsNotHandedToTheLibrary) {
  // Numbers that the CSV fallback would read: a failed HDF4 load ends the load.
  const std::string text = dir.write("numbers.hdf", "1,2\n3,4\n");
  Loaded got = load(text);
  EXPECT_EQ(got.plot, nullptr);
  EXPECT_EQ(got.message, "Error loading file " + text + " : Failed to open file");
  const std::string empty = dir.write("empty.hdf", "");
  EXPECT_EQ(load(empty).message, "Error loading file " + empty + " : Failed to open file");

  // Neither a directory nor a FIFO is opened (the FIFO would block a reader).
  const std::string folder = dir.write("x", "") + ".hdf";
  std::filesystem::create_directory(folder);
  got = load(folder);
  EXPECT_EQ(got.plot, nullptr);
  // A directory has another error number than a file with unusable content, which gives
  // FL_ERR_WRONG_FORMAT.
  EXPECT_EQ(got.error, postdatareader::FL_ERR_CANNOT_LOAD);
  const std::string fifo = dir.write("y", "") + ".hdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  try {
    // Opening a FIFO for reading normally waits until someone opens it for writing. Nobody does
    // here, so a missing file type check would hang the test rather than fail it.
    HDF4Wrapper wrapper(fifo);
    ADD_FAILURE() << "a FIFO was opened";
  } catch (const postdatareader::HDF4Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to open file");
  }
}

// The library reads beyond its buffers on such damage; the file never reaches it.
TEST_F(Hdf4Test, DamagedStructureIsRefusedBeforeTheLibraryReadsIt) {
  const struct {
    const char* name;
    uint16_t tag;
    int32_t offset;
    int32_t length;
  } cases[] = {
      {"data past the end", hdf4_fixture::kTagScientificData, 1 << 30, -1},
      {"data longer than the file", hdf4_fixture::kTagScientificData, -1, 1 << 30},
      {"vdata header cut short", hdf4_fixture::kTagVdataHeader, -1, 5},
      {"vdata header past the end", hdf4_fixture::kTagVdataHeader, 1 << 30, -1},
  };
  for (const auto& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.name);
      const std::string path = write({curve("A", "X", "g", "100", ramp(10))});
      ASSERT_TRUE(hdf4_fixture::patchDescriptor(path, c.tag, c.offset, c.length));
      Loaded got = load(path);
      EXPECT_EQ(got.plot, nullptr);
      EXPECT_EQ(got.message, "Error loading file " + path + " : Failed to open file");
    }();
  }
}

// The library keeps a file it failed to open registered under its path; a good file
// written to the same path later still loads.
TEST_F(Hdf4Test, AFileTheLibraryFailedOnDoesNotBlockItsPath) {
  const std::string seeds = std::string(POSTDATA_SOURCE_DIR) + "/fuzz/corpus/hdf4/";
  const std::string path = dir.write("reused.hdf", "");
  for (int round = 0; round < 3; ++round) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(round);
      std::filesystem::copy_file(seeds + "stale_registration", path,
                                 std::filesystem::copy_options::overwrite_existing);
      EXPECT_EQ(load(path).message, "Error loading file " + path + " : Failed to open file");
      std::filesystem::copy_file(seeds + "sample", path,
                                 std::filesystem::copy_options::overwrite_existing);
      Loaded got = load(path);
      ASSERT_NE(got.plot, nullptr) << got.message;
      EXPECT_EQ(curves(*got.plot).size(), 5u);
    }();
  }
}

// A file on which the library aborts (a double free of its own) ends
// the child that reads it, not the caller.
TEST(Hdf4Reading, TheLibraryCrashingEndsOnlyTheChild) {
  const std::string path =
      std::string(POSTDATA_SOURCE_DIR) + "/fuzz/corpus/hdf4/double_free_in_library";
  try {
    // The constructor does all the reading and throws on failure, so reaching the next line
    // already means the test has failed.
    postdatareader::detail::Hdf4Reading reading(path, std::filesystem::file_size(path));
    ADD_FAILURE() << "the damaged file was read";
  } catch (const postdatareader::HDF4Exception& e) {
    EXPECT_STREQ(e.what(), "Failed to open file: the HDF4 library fails on its content.");
  }
  const std::string sample = std::string(POSTDATA_SOURCE_DIR) + "/fuzz/corpus/hdf4/sample";
  // A second reading in the same process shows that the crash left the caller able to start a new
  // child.
  postdatareader::detail::Hdf4Reading reading(sample, std::filesystem::file_size(sample));
  ASSERT_EQ(reading.curves.size(), 5u);
  // At this level the unit is still the attribute's own text. The loader's result would show it as
  // "inlbf".
  EXPECT_EQ(reading.curves[3].unit.text, "IN-LBS");
  EXPECT_TRUE(reading.curves[3].data.ok);
}

// Curves longer than what the reader hands over at once come in pieces; a short curve
// between them keeps its place.
TEST_F(Hdf4Test, LongCurvesArriveWholeBetweenShortOnes) {
  const size_t kLong = 300001; // three pieces and one value
  const std::string path =
      write({curve("A", "X", "g", "1000", ramp(kLong, 1)), curve("A", "Z", "g", "1000", ramp(7, 2)),
             curve("A", "W", "g", "1000", ramp(kLong, 3))});
  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 3u);
  const size_t sizes[] = {kLong, 7, kLong};
  const double offsets[] = {1, 2, 3};
  for (size_t i = 0; i < 3; ++i) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(i);
      ASSERT_EQ(all[i]->fnGetSize(), sizes[i]);
      for (size_t k = 0; k < sizes[i]; ++k) {
        ASSERT_EQ(all[i]->fnGetYData()[k], 0.5 * double(k) + offsets[i]) << k;
      }
    }();
  }
}

// A load right after another one freed its result writes into the arrays that result
// held: every value is the new file's, none is left from before.
TEST_F(Hdf4Test, ALoadIntoTheArraysOfTheLastOneHoldsOnlyItsOwnValues) {
  const size_t kSamples = 200000;
  postdata::io::setValueArrayKeeping(size_t(64) << 20, 60000);
  const std::string first = write({curve("A", "X", "g", "1000", ramp(kSamples, 5)),
                                   curve("A", "Y", "g", "1000", ramp(kSamples, 6))},
                                  "first.hdf");
  const std::string second = write({curve("A", "X", "g", "1000", ramp(kSamples - 1000, 1)),
                                    curve("A", "Y", "g", "1000", ramp(kSamples - 1000, 2))},
                                   "second.hdf");
  load(first).plot.reset();
  const size_t kept = postdata::io::keptValueBytes();
  EXPECT_GE(kept, 2 * kSamples * sizeof(double));
  Loaded got = load(second);
  EXPECT_LT(postdata::io::keptValueBytes(), kept); // the new load took them
  postdata::io::setValueArrayKeeping(postdata::io::kDefaultKeep, 10000);
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // A failed check ends this row only.
    [&] {
      ASSERT_EQ(all[i]->fnGetSize(), kSamples - 1000);
      for (size_t k = 0; k < kSamples - 1000; ++k) {
        ASSERT_EQ(all[i]->fnGetYData()[k], 0.5 * double(k) + double(i + 1)) << i << " " << k;
        ASSERT_EQ(all[i]->fnGetXData()[k], double(k) / 1000.0) << i << " " << k;
      }
    }();
  }
}

// The reader program is found in the folder the environment names; where it is missing
// the load says so and nothing is read.
TEST_F(Hdf4Test, AMissingReaderProgramIsNamed) {
  const std::string path = write({curve("A", "X", "g", "1000", ramp(10))});
  const std::string empty = dir.file("no_reader");
  std::filesystem::create_directory(empty);
  Loaded got;
  {
    // The inner scope limits the changed folder to this one load. The load at the end of the test
    // needs the previous setting.
    const ReaderFolder missing(empty);
    got = load(path);
  }
  EXPECT_EQ(got.plot, nullptr);
  EXPECT_EQ(got.message, "Error loading file " + path +
                             " : Failed to open file: no HDF4 reader program " + empty +
                             "/postdata_hdf4_reader: No such file or directory");
  ASSERT_NE(load(path).plot, nullptr);
}

// A reader that ends before handing everything back, is killed or hands back nonsense
// fails the load with the library's failure, and the caller goes on.
TEST_F(Hdf4Test, AReaderThatFailsMidwayFailsTheLoad) {
  const std::string path = write({curve("A", "X", "g", "1000", ramp(10))});
  const std::string content = "the HDF4 library fails on its content";
  const struct {
    const char* name;
    const char* script;
    std::string reason;
  } cases[] = {
      {"ends at once", "exit 0", content + "."},
      {"ends with a failure", "exit 1", content + "."},
      {"hands back nonsense", "printf 'not the reader' >&3", content + "."},
      // A signal from outside says nothing of the file; a crash of its own does.
      {"killed after its first mark", "printf '1B4H' >&3; kill -9 $$",
       "the HDF4 reader program was stopped by signal 9 (Killed)."},
      {"hung up", "kill -HUP $$", "the HDF4 reader program was stopped by signal 1 (Hangup)."},
      {"crashes", "kill -SEGV $$", content + "."},
  };
  {
    ReaderFolder fake(dir.file("reader"));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string folder = dir.file(std::string("reader_") + std::to_string(&c - cases));
      std::filesystem::create_directory(folder);
      const std::string program = folder + "/postdata_hdf4_reader";
      std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
      std::filesystem::permissions(program, std::filesystem::perms::owner_all);
      fake.set(folder);
      Loaded got = load(path);
      EXPECT_EQ(got.plot, nullptr);
      EXPECT_EQ(got.message, "Error loading file " + path + " : Failed to open file: " + c.reason);
    }
  }
  ASSERT_NE(load(path).plot, nullptr);
}

// A reader that names floats in the file is trusted no further than the file reaches:
// floats beyond its end fail the load, and a file cut short after the reader looked at it
// fails the curve as the library's read would.
TEST_F(Hdf4Test, FloatsNamedInTheFileAreReadOnlyWithinIt) {
  // The reader's records for one curve of 10 samples whose floats lie at the offset.
  auto records = [](const char* offset) {
    const std::string ok = "\\001\\000\\000\\000";
    const std::string none = "\\000\\000\\000\\000";
    auto text = [&](const std::string& value) {
      return ok + "\\00" + std::to_string(value.size()) + "\\000\\000\\000" + value;
    };
    return "printf '1B4H" + ok + none + ok + "\\012\\000\\000\\000" + text("A") + text("X") +
           text("g") + text("1000") + ok + none + "FB4H" + offset + "EB4H' >&3";
  };
  const struct {
    const char* name;
    std::string script;
    std::string reason;
  } cases[] = {
      {"beyond the end", records("\\000\\000\\000\\001\\000\\000\\000\\000"),
       "Failed to open file: the HDF4 library fails on its content."},
      {"cut short", "truncate -s 8 \"$1\"\n" + records("\\000\\000\\000\\000\\000\\000\\000\\000"),
       "Cannot read data points."},
      {"whole", records("\\000\\000\\000\\000\\000\\000\\000\\000"), ""},
  };
  ReaderFolder fake(dir.file("reader"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write({curve("A", "X", "g", "1000", ramp(10))},
                                   "named_" + std::to_string(&c - cases) + ".hdf");
    const std::string folder = dir.file("named_reader_" + std::to_string(&c - cases));
    std::filesystem::create_directory(folder);
    const std::string program = folder + "/postdata_hdf4_reader";
    std::ofstream(program) << "#!/bin/sh\n" << c.script << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    fake.set(folder);
    std::ifstream raw(path, std::ios::binary);
    char head[40] = {};
    raw.read(head, sizeof head);
    Loaded got = load(path);
    if (c.reason.empty()) {
      // The file's first 40 bytes as big-endian floats: what the reader pointed at.
      ASSERT_NE(got.plot, nullptr) << got.message;
      const std::vector<CDPlotCurve*> all = curves(*got.plot);
      ASSERT_EQ(all.size(), 1u);
      for (size_t k = 0; k < 10; ++k) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(head + 4 * k);
        const uint32_t bits =
            uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        float value;
        std::memcpy(&value, &bits, sizeof value);
        const double widened = value;
        EXPECT_EQ(std::memcmp(&all[0]->fnGetYData()[k], &widened, sizeof widened), 0) << k;
      }
    } else {
      EXPECT_EQ(got.plot, nullptr);
      EXPECT_EQ(got.message, "Error loading file " + path + " : " + c.reason);
    }
  }
}

// Loads that succeed, fail in the library or crash it leave no descriptor, shared
// memory or thread behind, and the result outlives the loader.
TEST_F(Hdf4Test, LoadsLeaveNothingOpenBehind) {
  auto count = [](const char* folder) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder);
         it != std::filesystem::directory_iterator(); ++it) {
      ++n;
    }
    return n;
  };
  auto ringMappings = [] {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) {
      n += line.find("postdata_hdf4") != std::string::npos;
    }
    return n;
  };
  const std::string seeds = std::string(POSTDATA_SOURCE_DIR) + "/fuzz/corpus/hdf4/";
  const std::string good = write({curve("A", "X", "g", "1000", ramp(200000))});
  load(good); // threads and libraries the first load brings stay for later ones
  const size_t descriptors = count("/proc/self/fd");
  const size_t threads = count("/proc/self/task");
  std::unique_ptr<CDPlotData> kept;
  for (const std::string& path :
       {good, seeds + "double_free_in_library", seeds + "segv_in_library", seeds + "rank2"}) {
    SCOPED_TRACE(path);
    Loaded got = load(path);
    if (path == good) {
      EXPECT_NE(got.plot, nullptr) << got.message;
      kept = std::move(got.plot);
    } else {
      EXPECT_EQ(got.plot, nullptr);
    }
    EXPECT_EQ(count("/proc/self/fd"), descriptors);
    EXPECT_EQ(count("/proc/self/task"), threads);
    EXPECT_EQ(ringMappings(), 0u);
  }
  ASSERT_NE(kept, nullptr);
  const std::vector<CDPlotCurve*> all = curves(*kept);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]->fnGetYData()[199999], 0.5 * 199999);
}

// The library loops for ever on this file; a loader that is killed meanwhile takes its
// reader with it instead of leaving it spinning.
TEST(Hdf4Reading, AHangingReaderEndsWithItsLoader) {
  const std::string path =
      std::string(POSTDATA_SOURCE_DIR) + "/fuzz/library_faults/hdf4/hang_in_library.hdf";
  // The arguments in cmdline are separated by zero bytes, so the first two reads give the program
  // and its first argument. Matching the path too keeps readers started for other files out of the
  // count.
  auto readers = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream in(entry.path() / "cmdline");
      std::string line;
      std::getline(in, line, '\0');
      std::string argument;
      std::getline(in, argument, '\0');
      n += line.find("postdata_hdf4_reader") != std::string::npos && argument == path;
    }
    return n;
  };
  postdata_test::ChildLimits limits;
  // The time limit is what ends the loader here, since the reading never returns on its own.
  limits.dSeconds = 1.5;
  const postdata_test::ChildResult loader = postdata_test::runInChild(
      [&] {
        postdatareader::detail::Hdf4Reading reading(path, std::filesystem::file_size(path));
        return std::string("read");
      },
      limits);
  // Confirms that the loader was still waiting when it was killed. Had it returned early, finding
  // no reader afterwards would prove nothing.
  EXPECT_TRUE(loader.bTimedOut);
  size_t left = readers();
  // The reader may need a moment to end after its loader, so it is given up to 50 * 20 ms = 1
  // second before the final check.
  for (int i = 0; i < 50 && left != 0; ++i) {
    usleep(20000);
    left = readers();
  }
  EXPECT_EQ(left, 0u);
}

TEST_F(Hdf4Test, CompressedValuesAreReadBeyondTheFileSize) {
  // 400 kB of values in a file of a few kB: within what compression can give.
  DataSet packed = curve("A", "X", "g", "1000", std::vector<double>(100000, 0.25));
  // Compression makes the announced size exceed the file size legitimately, so the check that
  // refuses 50000000 unwritten values has to allow for it.
  packed.deflate = true;
  const std::string path = write({packed});
  // Guards the premise: at less than one byte per value, the 4-byte floats cannot be stored
  // uncompressed.
  ASSERT_LT(std::filesystem::file_size(path), 100000u);
  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_EQ(all[0]->fnGetSize(), 100000u);
  EXPECT_EQ(all[0]->fnGetYData()[99999], 0.25);
  EXPECT_EQ(all[0]->fnGetXData()[99999], 99.999);
}

// Values in chunks are read by the library, also a single chunk that holds exactly the
// data set's floats; plain blocks beside them by the loader: every value arrives.
TEST_F(Hdf4Test, ChunkedValuesBesidePlainOnesArriveWhole) {
  DataSet chunked = curve("A", "X", "g", "1000", ramp(10000, 1));
  chunked.chunk = 1000;
  DataSet oneChunk = curve("A", "Y", "g", "1000", ramp(10000, 2));
  oneChunk.chunk = 10000;
  const std::string path = write({chunked, curve("A", "Z", "g", "1000", ramp(10000, 3)), oneChunk});
  Loaded got = load(path);
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 3u);
  const double offsets[] = {1, 3, 2}; // file order
  for (size_t i = 0; i < 3; ++i) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(i);
      ASSERT_EQ(all[i]->fnGetSize(), 10000u);
      for (size_t k = 0; k < 10000; ++k) {
        ASSERT_EQ(all[i]->fnGetYData()[k], 0.5 * double(k) + offsets[i]) << k;
      }
    }();
  }
}

TEST_F(Hdf4Test, TheCommittedSampleLoads) {
  Loaded got = load(std::string(POSTDATA_SOURCE_DIR) + "/examples/data/hdf4/sled_test.hdf");
  ASSERT_NE(got.plot, nullptr) << got.message;
  const std::vector<CDPlotCurve*> all = curves(*got.plot);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_STREQ(all[3]->fnGetUnits(), "inlbf");
  EXPECT_STREQ(all[4]->fnGetUnits(), "inch");
  // The second sample shows the rate directly: 1 / 5000 = 0.0002 s.
  EXPECT_EQ(all[4]->fnGetXData()[1], 1 / 5000.0);
}

} // namespace
