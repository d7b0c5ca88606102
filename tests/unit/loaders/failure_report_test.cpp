// Every loader and failure kind: a null result always comes with an error number other
// than 0; the curve loader also names a reader and gives a message, while the kn3 loader
// leaves its message empty (its reason travels in the error number alone).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixtures/temp_dir.h"
#include "loaders/curves/th_loader.h"
#include "loaders/kn3/kn3_loader.h"

namespace {

struct Case {
  const char* pcName;    // file written into the folder (empty: path used as is)
  std::string content;   // written when pcName is not empty
  std::string path;      // relative to the folder when pcName is empty
  int iError;            // expected error number
  const char* pcMessage; // beginning of the expected message ("" for any)
};

template <class Loader>
void expectFailures(const fixtures::TempDir& dir, const Case* cases, size_t count,
                    bool expectMessage) {
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    const std::string name = *c.pcName ? c.pcName : c.path;
    const std::string path = *c.pcName ? dir.write(c.pcName, c.content) : dir.file(c.path);
    Loader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
    EXPECT_EQ(result, nullptr) << name;
    EXPECT_EQ(loader.fnGetErrorNum(), c.iError) << name;
    if (expectMessage) {
      EXPECT_FALSE(loader.readerName().empty()) << name;
      EXPECT_FALSE(loader.errorMessage().empty()) << name;
      std::string message = c.pcMessage;
      const size_t at = message.find('%');
      if (at != std::string::npos)
        message.replace(at, 1, dir.path().string());
      EXPECT_EQ(loader.errorMessage().rfind(message, 0), 0u)
          << name << ": " << loader.errorMessage();
    } else {
      EXPECT_TRUE(loader.errorMessage().empty()) << name;
    }
  }
}

TEST(FailureReport, Kn3LoaderAnswersEveryNullWithANumberAndNoMessage) {
  fixtures::TempDir dir;
  const Case cases[] = {
      {"", "", "missing.kn3", 1105, ""},
      {"", "", ".", 1105, ""}, // a folder is no regular file
      {"text.kn3", "not a model\n", "", 1107, ""},
      {"counts.kn3", "KIN3,R5.2\nx\ny\n1 2 3\n", "", 1107, ""},
      {"alone.fai", "FEMANI,R5.2\n", "", 1109, ""},
      {"alone.cntani", "FEMANI,R5.2\n", "", 1108, ""},
  };
  expectFailures<postdatareader::CFLKn3Loader>(dir, cases, std::size(cases), false);
  postdatareader::CFLKn3Loader loader;
  EXPECT_EQ(loader.fnLoadModel(nullptr), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
}

TEST(FailureReport, CurveLoaderNamesAReaderAndAReasonOnEveryPath) {
  fixtures::TempDir dir;
  const Case cases[] = {
      {"", "", "missing.aac", 1105, "Cannot open file: %/missing.aac"},
      {"", "", ".", 1105, "Cannot open file: "},
      {"word.lvl", "t\nt\n1 1\nS\nC\n0 1\n1 abc\n", "", 1107, "Error loading file "},
      {"text.xyz", "no numbers\nat all\n", "", 1107, "Error loading file "},
      {"bad.csv", "a\nb\nc\nd\nTime,A\n0,1\n0.5x,2\n", "", 1107, "At line 7: 0.5x,2\n"},
      {"bad.iso", "no channels\n", "", 1107, "Error loading file "},
      // A channel list whose channel file is missing names that file.
      {"list.chn", "Name of the test : t\nName of Channel 001 : HEAD\n", "", 1107,
       "Cannot open file: %/list.001"},
      {"list.dat", "no header\n", "", 1107, "Error loading file "},
      // An ISO 4130 main file whose channel files are missing names the first.
      {"main.iso", std::string(19, '\n') + "ISO 4130\n2\nc1\nc2\n", "", 1107,
       "Cannot open file: %/main.001"},
      {"set.dat", "DIAEXTENDED  {@:ENGLISH\r\n0 1 2\n", "", 1107, "No time channel found."},
      {"bom.dat", "\xEF\xBB\xBF no header\n", "", 1107,
       "Cannot read a multi-byte character or unicode file."},
      {"curves.hdf", "0 1 2\n", "", 1107, "Error loading file "},
      {"run.energy", "t\nt\n1 1\nS\nC\n0 x\n", "", 1107, "Error loading file "},
  };
  expectFailures<postdatareader::CFLThLoader>(dir, cases, std::size(cases), true);
  postdatareader::CFLThLoader loader;
  EXPECT_EQ(loader.fnLoadModel(nullptr), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  EXPECT_EQ(loader.errorMessage(), "Cannot open file:  (no such file)");
}

// A later failure gives its own reason; a later success keeps the earlier texts.
TEST(FailureReport, CurveLoaderReasonBelongsToTheLoadThatFailed) {
  fixtures::TempDir dir;
  postdatareader::CFLThLoader loader;
  EXPECT_EQ(loader.fnLoadModel(dir.write("bom.dat", "\xEF\xBB\xBF x\n").c_str()), nullptr);
  EXPECT_EQ(loader.readerName(), "DIAdem curve reader");
  EXPECT_EQ(loader.fnLoadModel(dir.file("missing.aac").c_str()), nullptr);
  EXPECT_EQ(loader.errorMessage(),
            "Cannot open file: " + dir.file("missing.aac") + " (no such file)");
  std::unique_ptr<postdata::CDGenericData> good(
      loader.fnLoadModel(dir.write("good.aac", "t\nt\n1 1\nS\nC (N)\n0 1\n1 2\n").c_str()));
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(loader.errorMessage(),
            "Cannot open file: " + dir.file("missing.aac") + " (no such file)");
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
}

} // namespace
