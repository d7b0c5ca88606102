#include <gtest/gtest.h>

#include "unit/curve_readers/th_test_support.h"

using th_test::genericText;

namespace {

const std::string kGoodGeneric = genericText("1 1", "Belt\nFx (N)\n", "0 1\n1 2\n");
const std::string kDiademFirstLine = "DIAEXTENDED  {@:ENGLISH\r\n";

} // namespace

// Which reader answers, and what error number, reader name and message remain, for files
// whose own reader succeeds, fails into the CSV fallback, or fails without one.
TEST(ThDispatch, FallbackChainLeavesTheFailedReadersReport) {
  struct Case {
    const char* pcName;
    std::string content;
    const char* pcGroup; // first group of the result, null for no result
    int iError;
    const char* pcReader;
    const char* pcMessage; // beginning of the message ('%': the file's path), null for none
  } cases[] = {
      {"good.aac", kGoodGeneric, "Angular accelerations", 0, "", nullptr},
      // The generic reader refuses the counts; the sniffed CSV reading succeeds and the
      // error number of the failed reader stays.
      {"counts.aac", "t\nt\nx y\n0,1,2\n1,3,4\n", "NEW CSV File", 1107, "", nullptr},
      {"word.lvl", genericText("1 1", "S\nC\n", "0 1\n1 abc\n"), nullptr, 1107,
       "time-history reader", "Error loading file % : "},
      // No description: the channel-file reader fails, then the fallback reads it.
      {"plain.xyz", "0 1 2\n3 4 5\n", "NEW CSV File", 1107, "", nullptr},
      {"text.xyz", "no numbers\nat all\n", nullptr, 1107, "channel-file reader",
       "Error loading file % : "},
      // Own dialect refused (two names for three values), the sniffed reading accepts it.
      {"own.csv", "a\nb\nc\nd\nTime,Ax\n0,1,2\n", "NEW CSV File", 0, "CSV reader",
       "At line 6: 0,1,2\nThe amount of header columns (2) and value columns(3) don't match."},
      {"own2.csv", "a\nb\nc\nd\nTime,Ax\n0,1\n1,2\n", "CSV File", 0, "", nullptr},
      // DIAdem data sets and multi-byte text end without the fallback.
      {"set.dat", kDiademFirstLine + "0 1 2\n", nullptr, 1107, "DIAdem curve reader", ""},
      {"bom.dat",
       "\xEF\xBB\xBF"
       "0 1 2\n1 2 3\n",
       nullptr, 1107, "DIAdem curve reader", "Cannot read a multi-byte character or unicode file."},
      {"plain.dat", "0 1 2\n1 2 3\n", "NEW CSV File", 1107, "", nullptr},
      {"curves.hdf", "0 1 2\n", nullptr, 1107, "HDF4 curve reader", "Error loading file % : "},
  };
  for (const Case& c : cases) {
    th_test::TempDir dir;
    const std::string path = dir.write(c.pcName, c.content);
    postdatareader::CFLThLoader loader;
    auto plot = th_test::load(loader, path);
    EXPECT_EQ(loader.fnGetDataFile(), plot.get()) << c.pcName;
    if (c.pcGroup) {
      EXPECT_NE(plot, nullptr) << c.pcName;
      EXPECT_TRUE(plot && plot->fnPlotGroupSize() >= 1) << c.pcName;
      if (plot && plot->fnPlotGroupSize() >= 1) {
        EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetGroupID(), c.pcGroup) << c.pcName;
      }
    } else {
      EXPECT_EQ(plot, nullptr) << c.pcName;
    }
    EXPECT_EQ(loader.fnGetErrorNum(), c.iError) << c.pcName;
    EXPECT_EQ(loader.readerName(), c.pcReader) << c.pcName;
    if (!c.pcMessage) {
      EXPECT_EQ(loader.errorMessage(), "") << c.pcName;
      continue;
    }
    std::string message = c.pcMessage;
    const size_t at = message.find('%');
    if (at != std::string::npos)
      message.replace(at, 1, path);
    EXPECT_FALSE(loader.errorMessage().empty()) << c.pcName;
    EXPECT_EQ(loader.errorMessage().rfind(message, 0), 0u)
        << c.pcName << ": " << loader.errorMessage();
  }
}

// Shows the loader's open file.
class OpenFileLoader : public postdatareader::CFLThLoader {
public:
  const postdata::io::TextScanner* openFile() const { return m_pudFile.get(); }
};

TEST(ThDispatch, MissingFileAndReuseOfTheLoader) {
  th_test::TempDir dir;
  OpenFileLoader loader;
  EXPECT_EQ(loader.fnLoadModel((dir.write("x.aac", "") + ".missing").c_str()), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);

  auto failed = th_test::load(loader, dir.write("bad.aac", "text\n"));
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1107);
  // A later success does not clear the error number; the new file replaces the old one.
  const std::string good = dir.write("good.aac", kGoodGeneric);
  auto plot = th_test::load(loader, good);
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1107);
  EXPECT_NE(loader.openFile(), nullptr);
  if (loader.openFile()) {
    EXPECT_EQ(loader.openFile()->size(), kGoodGeneric.size());
  }
  EXPECT_EQ(loader.fnLoadModel(nullptr), nullptr);
}

// The reader of a single channel file closes the loader's open file, whether it reads it
// or not; other readers leave it open.
TEST(ThDispatch, ASingleChannelFileIsClosedAfterItsRead) {
  th_test::TempDir dir;
  const std::string channel = "/Customer :Lab\n/Name of the channel :HEAD\n/Unit :g\n"
                              "/Sampling rate :0.001\n/Time of first sample :0\n"
                              "/Number of samples :2\n1.5\n2.5\n";
  struct Case {
    const char* pcName;
    std::string content;
    bool bRead;
    bool bOpenAfter;
  } cases[] = {
      {"one.001", channel, true, false},
      {"text.xyz", "no numbers\nat all\n", false, false},
      {"good.aac", kGoodGeneric, true, true},
  };
  for (const Case& c : cases) {
    OpenFileLoader loader;
    auto plot = th_test::load(loader, dir.write(c.pcName, c.content));
    EXPECT_EQ(plot != nullptr, c.bRead) << c.pcName;
    EXPECT_EQ(loader.openFile() != nullptr, c.bOpenAfter) << c.pcName;
  }
}

TEST(ThDispatch, ExtensionIsTakenFromTheWholePath) {
  th_test::TempDir dir;
  // "dir.aac/data": the extension is "aac/data", which still begins with "aac".
  const std::string folder = dir.write("x", "");
  std::filesystem::remove(folder);
  std::filesystem::create_directory(folder + ".aac");
  postdatareader::CFLThLoader loader;
  auto plot = th_test::load(loader, folder + ".aac/data");
  EXPECT_EQ(plot, nullptr);
  std::ofstream(folder + ".aac/data") << kGoodGeneric;
  plot = th_test::load(loader, folder + ".aac/data");
  ASSERT_NE(plot, nullptr);
  EXPECT_STREQ(plot->fnGetPlotGroup(0)->fnGetGroupID(), "Angular accelerations");
}
