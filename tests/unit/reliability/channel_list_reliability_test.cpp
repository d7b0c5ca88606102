// Channel lists: a name that would reach outside the list's folder is refused with a
// message, and a channel file named many times is read once, its curves sharing arrays.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fixtures/scratch_folder.h"
#include "loaders/curves/th_loader.h"
#include "result_model/plot_data.h"

namespace {

namespace fs = std::filesystem;

// Both tests lean on this content: three samples ending in 3.5, with an x step of 0.001.
const char* const kChannel = "/Name of the channel :HEAD\n/Unit :g\n/Sampling rate :0.001\n"
                             "/Number of samples :3\n1.5\n2.5\n3.5\n";

class ChannelListReliability : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.ok());
    // list.d must exist on disk: the names starting with "d/" are joined to the prefix "list.",
    // and a path through a missing folder would fail to open for that reason alone.
    fs::create_directories(m_dir / "top" / "list.d");
  }
  std::string write(const std::string& name, const std::string& text) const {
    return m_folder.write(name, text);
  }
  postdata_test::ScratchFolder m_folder{"postdata_list"};
  // Declared after m_folder because members are initialized in declaration order and this
  // reference points into it.
  const fs::path& m_dir = m_folder.dir();
};

// Sums the curves over all signals of all groups. A null plot counts as 0, so a load that returned
// nothing and one that returned an empty plot look alike to the caller.
size_t curveCount(postdata::CDPlotData* plot) {
  size_t n = 0;
  for (size_t g = 0; plot && g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s)
      n += group->fnGetPlotSignal(static_cast<int>(s))->fnPlotCurveSize();
  }
  return n;
}

TEST_F(ChannelListReliability, NamesThatLeaveTheFolderAreRefused) {
  write("secret.001", kChannel);           // outside the list's folder
  write("top/list.d/inner.001", kChannel); // in a folder below it
  write("top/list.001", kChannel);         // the list's own channel
  write("top/list...", kChannel);          // a name of dots
  struct Row {
    const char* what;
    const char* name;
    bool refused;
  };
  // The name is appended to "list.", so "d/../../secret.001" becomes top/list.d/../../secret.001,
  // which climbs to secret.001 above top, and ".." becomes the existing file "list...". With real
  // files behind these names, zero curves cannot be blamed on a missing file.
  const Row rows[] = {
      {"climbs out with '..'", "d/../../secret.001", true},
      {"goes down into a folder", "d/inner.001", true},
      {"two dots only", "..", true},
      {"dots inside a name", "0..1", true},
      {"a plain name", "001", false},
  };
  for (const char* extension : {"iso", "chn"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.what) + " ." + extension);
      const std::string first = std::string(extension) == "iso" ? "Name of the test\n" : "x\n";
      const std::string list =
          write(std::string("top/list.") + extension, first + "Name of Channel " + row.name + "\n");
      // A fresh loader for each row keeps one row's message from showing up in the next.
      postdatareader::CFLThLoader loader;
      std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(list.c_str()));
      auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
      if (row.refused) {
        EXPECT_EQ(curveCount(plot), 0u);
        EXPECT_EQ(loader.errorMessage(), "Channel name '" + std::string(row.name) + "' in " + list +
                                             " is refused: it would name a file outside the "
                                             "folder of the list.");
      } else {
        // The control case: the same list layout with a plain name must load, with no message left
        // behind.
        EXPECT_EQ(curveCount(plot), 1u);
        EXPECT_EQ(loader.errorMessage(), "");
      }
    }
  }
}

TEST_F(ChannelListReliability, AFileNamedManyTimesIsReadOnceAndShared) {
  write("top/list.001", kChannel);
  write("top/list.002", kChannel);
  // 001 stands at positions 0, 2 and 3, so a repeat is met both after another file and directly
  // after itself.
  const std::string list = write("top/list.iso", "Name of the test\n"
                                                 "Name of Channel 001\n"
                                                 "Name of Channel 002\n"
                                                 "Name of Channel 001\n"
                                                 "Name of Channel 001\n");
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(list.c_str()));
  auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(curveCount(plot), 4u);
  postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
  // Takes signal s as the list's entry s, counted from 0, with its curve at index 0. It checks no
  // pointers, hence the asserts before it.
  auto curve = [&](int s) { return group->fnGetPlotSignal(s)->fnGetPlotCurve(0); };
  // The three references to 001 share one pair of arrays; 002 has its own.
  EXPECT_EQ(curve(0)->fnGetYData(), curve(2)->fnGetYData());
  EXPECT_EQ(curve(0)->fnGetXData(), curve(3)->fnGetXData());
  // Both files hold identical text, so only the array addresses can tell them apart.
  EXPECT_NE(curve(0)->fnGetYData(), curve(1)->fnGetYData());
  for (int s = 0; s < 4; ++s) {
    ASSERT_EQ(curve(s)->fnGetSize(), 3u);
    EXPECT_DOUBLE_EQ(curve(s)->fnGetYData()[2], 3.5);
    // A float 0.001 widened to double differs from the double 0.001, so the comparison is made in
    // float.
    EXPECT_FLOAT_EQ(static_cast<float>(curve(s)->fnGetXData()[1]), 0.001f); // a float step
  }
  // Deleting the result releases the shared arrays once (checked under the sanitizer).
  result.reset();
}

} // namespace
