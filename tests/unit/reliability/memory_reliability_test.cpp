// Peak memory of a load against the size of its input. Each load runs in a child
// process, whose peak resident size is reset before the load and read after it, so the
// figure is the load's own. Files that once took gigabytes are among the rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/child_process.h"
#include "fixtures/kn3_files.h"
#include "fixtures/scratch_folder.h"
#include "loaders/curves/th_loader.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace {

namespace fs = std::filesystem;

using postdata_test::Measure;
using postdata_test::measureLoad;

class MemoryReliability : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(m_folder.ok()); }
  std::string write(const std::string& name, const std::string& text) const {
    return m_folder.write(name, text);
  }
  postdata_test::ScratchFolder m_folder{"postdata_memory"};
  const fs::path& m_dir = m_folder.dir();
};

// Generic time-history layout: title, second line, counts, signal and component lines,
// then rows of a time and signals * components values.
std::string timeHistory(const std::vector<std::string>& signals, int components, int rows) {
  std::ostringstream s;
  s << "title\nsecond\n" << signals.size() << " " << components << "\n";
  for (const std::string& signal : signals)
    s << signal << "\n";
  for (int c = 0; c < components; ++c)
    s << "C" << c << "\n";
  for (int r = 0; r < rows; ++r) {
    s << r;
    for (size_t k = 0; k < signals.size() * components; ++k)
      s << " " << (k + r) % 10;
    s << "\n";
  }
  return s.str();
}

// 100 signal lines that each name all of 100 objects (o0x ... o99x) and own one of
// them: every object's group would copy every line's curves.
std::vector<std::string> crowdedLines(const std::string& head) {
  std::string all;
  for (int i = 0; i < 100; ++i)
    all += " o" + std::to_string(i) + "x";
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i)
    lines.push_back(head + all + " (o" + std::to_string(i) + "x)");
  return lines;
}

std::string crowdedEnergyOutput() { return timeHistory(crowdedLines("E master slave"), 20, 1); }

// A pair line makes an energy-group file of any extension.
std::string crowdedEnergyGroups() {
  std::vector<std::string> lines = crowdedLines("E");
  lines.insert(lines.begin(), "E master [o0x] slave [o1x] from to");
  return timeHistory(lines, 20, 1);
}

TEST_F(MemoryReliability, PeakStaysASmallMultipleOfTheInput) {
  if (postdata_test::underAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine hide the load's own figure";

  // A channel file of 20,000 samples named 6,000 times by its list.
  std::string channel = "/Unit :g\n/Sampling rate :0.001\n/Number of samples :20000\n";
  for (int i = 0; i < 20000; ++i)
    channel += std::to_string(i % 97) + ".5\n";
  std::string list = "Name of the test : first line\n";
  for (int i = 0; i < 6000; ++i)
    list += "Name of Channel 001\n";
  write("list.001", channel);

  std::string csv = "time,a,b,c\n";
  for (int i = 0; i < 60000; ++i)
    csv += std::to_string(i) + ",1.5,2.5," + std::to_string(i % 13) + "\n";

  struct Row {
    const char* what;
    const char* name;
    std::string text;
    bool kn3;
    const char* outcome;
    bool namesChannel = false; // the channel file it names counts as input too
  };
  const Row rows[] = {
      {"energy output whose lines name every object", "crowded.energy", crowdedEnergyOutput(),
       false, "refused"},
      {"energy groups found by content", "crowded.xyz", crowdedEnergyGroups(), false, "refused"},
      {"channel list naming one file many times", "list.iso", list, false, "loaded", true},
      {"plain CSV", "plain.csv", csv, false, "loaded"},
      {"generic time history", "run.lac", timeHistory({"s1", "s2", "s3"}, 3, 20000), false,
       "loaded"},
      {"kn3 animation, all frames", "model.kn3", kn3test::fullModel(400), true, "loaded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = write(row.name, row.text);
    long long inputBytes = static_cast<long long>(row.text.size());
    if (row.namesChannel)
      inputBytes += static_cast<long long>(channel.size());
    const Measure measure = measureLoad([&](const std::function<void()>& report) {
      if (row.kn3) {
        postdatareader::CFLKn3Loader loader;
        std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
        auto* anim = dynamic_cast<postdata::CDAnimationData*>(result.get());
        if (!anim)
          return false;
        anim->fnUpdateOffset();
        while (loader.fnLoadNextFrame() > 0) {
        }
        report();
        return true;
      }
      postdatareader::CFLThLoader loader;
      std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
      report();
      return result != nullptr;
    });
    ASSERT_GE(measure.peak, 0) << measure.outcome;
    EXPECT_EQ(measure.outcome, row.outcome);
    // Beyond the result it returns, a load needs the reader's buffers and what it parses:
    // a few dozen bytes per byte of text at most, plus the fixed block buffers.
    const long long bound = 32 * inputBytes + 2 * measure.result + (16 << 20);
    EXPECT_LE(measure.peak, bound) << "input " << inputBytes << " result " << measure.result;
    std::printf("[ memory ] %-46s input %8lld B  result %10lld B  peak %10lld B\n", row.what,
                inputBytes, measure.result, measure.peak);
  }
}

} // namespace
