// The general loader: which loader each file reaches, the error hand-over, frame
// forwarding, and the CAD import (with the real converter and with a stand-in that
// records how it was started).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <hdf5.h>

#include "fixtures/child_process.h"
#include "loaders/curves/th_loader.h"
#include "loaders/general/general_loader.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "result_model/energy_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/plot_data.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace fs = std::filesystem;
using postdata::CADEntityCollection;
using postdata::CADFeModelColl;
using postdata::CADPOSITIONS;
using postdata::CDAnimationData;
using postdata::CDGenericData;
using postdatareader::CFLGeneralLoader;

namespace {

const fs::path kData = fs::path(POSTDATA_SOURCE_DIR) / "examples" / "data";
const fs::path kBracket = kData / "iges" / "bracket.igs";

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> result;
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// Entries of a folder, by name.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first FE model of the "Entities" system, or null.
CADFeModelColl* firstFeModel(CDGenericData* result) {
  auto* anim = dynamic_cast<CDAnimationData*>(result);
  auto* system = anim ? dynamic_cast<CADEntityCollection*>(anim->fnGetGenericEntity(0)) : nullptr;
  if (!system)
    return nullptr;
  for (int i = 0; i < system->fnGetNoOfEntities(); ++i)
    if (auto* model = dynamic_cast<CADFeModelColl*>(system->fnGetEntityData(i)))
      return model;
  return nullptr;
}

// Each test gets its own folder, and its own temporary folder for the conversions
// (TMPDIR), so that what an import leaves behind can be seen.
class GeneralLoaderTest : public kn3test::TempDirTest {
protected:
  void SetUp() override {
    kn3test::TempDirTest::SetUp();
    const char* old = std::getenv("TMPDIR");
    if (old)
      savedTmpDir = old;
    hadTmpDir = old != nullptr;
    scratch = dir / "scratch";
    fs::create_directories(scratch);
    setenv("TMPDIR", scratch.c_str(), 1);
  }
  void TearDown() override {
    if (hadTmpDir)
      setenv("TMPDIR", savedTmpDir.c_str(), 1);
    else
      unsetenv("TMPDIR");
    kn3test::TempDirTest::TearDown();
  }

  std::string copy(const fs::path& from, const std::string& to) {
    const fs::path target = dir / to;
    fs::create_directories(target.parent_path());
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return target.string();
  }

  // A stand-in converter: a script that records its arguments and working directory in
  // its own folder, then runs body (with $out the kn3 file it is expected to write).
  std::string fakeConverter(const std::string& body, const std::string& name = "fake") {
    const fs::path folder = dir / (name + " converter");
    fs::create_directories(folder);
    fs::copy_file(kData / "kn3" / "sled.kn3", folder / "model.kn3",
                  fs::copy_options::overwrite_existing);
    const fs::path program = folder / "CadImporterTest";
    std::ofstream(program) << "#!/bin/sh\n"
                              "pwd > cwd.txt\n"
                              "printf '%s\\n' \"$@\" > args.txt\n"
                              "out=\"${2%.*}.kn3\"\n"
                           << body << "\n";
    fs::permissions(program, fs::perms::owner_all);
    return folder.string();
  }

  fs::path scratch;
  std::string savedTmpDir;
  bool hadTmpDir = false;
};

// ------------------------------------------------------------------ search order

TEST_F(GeneralLoaderTest, EachFileKindReachesItsLoader) {
  struct Case {
    fs::path file;
    int dataType;
  };
  const Case cases[] = {
      {kData / "kn3" / "sled.kn3", postdata::FILE_DATATYPE_ANIMATION},
      {kData / "kn3" / "sled.fai", postdata::FILE_DATATYPE_ANIMATION},
      {kData / "kn3" / "sled.cntani", postdata::FILE_DATATYPE_ANIMATION},
      {kData / "th" / "sled.lac", postdata::FILE_DATATYPE_PLOT},
      {kData / "th" / "contact.energy", postdata::FILE_DATATYPE_ENERGY},
      {kData / "csv" / "sled_run.csv", postdata::FILE_DATATYPE_PLOT},
      {kData / "iso" / "sled.iso", postdata::FILE_DATATYPE_PLOT},
      {kBracket, postdata::FILE_DATATYPE_ANIMATION},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.file.string());
      CFLGeneralLoader loader;
      std::unique_ptr<CDGenericData> result(loader.fnLoadModel(c.file.c_str()));
      ASSERT_NE(result, nullptr) << "error " << loader.fnGetErrorNum();
      EXPECT_EQ(result->fnGetDataType(), c.dataType);
      EXPECT_EQ(loader.fnGetDataFile(), result.get());
      EXPECT_EQ(loader.fnGetErrorNum(), 0);
    }();
  }
}

// Error numbers and hand-over: the case, the number, and the reader name the caller sees.
TEST_F(GeneralLoaderTest, FailuresEndWithTheirErrorNumbers) {
  write("lonely.fai", "FEMANI,R5.2\n 1\n");
  write("lonely.cntani", "FEMANI,R5.2\n 1\n");
  write("broken.kn3", "KIN3,R5.1 not this version\n");
  write("claimed.kn3", "KIN3,R5.2\nx\ny\n1 2 3\n");
  write("words.csv", "a,b\nx,y\n");
  write("noise.bin", "\x01\x02\x03 nothing to read\n");
  copy(kBracket, "bracket"); // IGES content without the extension is not imported
  write("junk.igs", "this is not IGES\n");
  fs::create_directories(dir / "folder.kn3");
  fs::create_directories(dir / "folder.igs");
  ASSERT_EQ(mkfifo((dir / "pipe.kn3").c_str(), 0600), 0);
  struct Case {
    const char* file;
    int error;
    const char* reader;
  };
  // The curve loader words every failure of its own, and the general loader hands it over.
  const Case cases[] = {
      {"lonely.fai", 1109, ""},
      {"lonely.cntani", 1108, ""},
      {"broken.kn3", 1105, "channel-file reader"},
      // A kn3 file that the kn3 loader refuses ends the search: the curve loader's CSV
      // fallback would read its number lines.
      {"claimed.kn3", 1105, ""},
      {"words.csv", 1105, "CSV reader"},
      {"noise.bin", 1105, "channel-file reader"},
      {"bracket", 1105, "channel-file reader"},
      {"missing.txt", 1105, ""},
      {"folder.kn3", 1105, ""},
      {"pipe.kn3", 1105, ""},
      {"junk.igs", 1113, "CadImporterTest"},
      {"missing.igs", 1113, "CadImporterTest"},
      {"folder.igs", 1113, "CadImporterTest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CFLGeneralLoader loader;
    EXPECT_EQ(loader.fnLoadModel((dir / c.file).c_str()), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), c.error);
    EXPECT_EQ(loader.readerName(), c.reader);
    EXPECT_EQ(loader.errorMessage().empty(), *c.reader == '\0') << loader.errorMessage();
    EXPECT_EQ(loader.fnGetDataFile(), nullptr);
    EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  }
}

TEST_F(GeneralLoaderTest, CurveLoaderMessageIsHandedOver) {
  const std::string path = write("words.csv", "a,b\nx,y\n");
  CFLGeneralLoader loader;
  EXPECT_EQ(loader.fnLoadModel(path.c_str()), nullptr);
  postdatareader::CFLThLoader curves;
  EXPECT_EQ(curves.fnLoadModel(path.c_str()), nullptr);
  EXPECT_EQ(loader.errorMessage(), curves.errorMessage());
  EXPECT_EQ(loader.readerName(), curves.readerName());

  // A failure after a success: the earlier result stays the loader's data file, the
  // earlier load's texts do not linger into a load that leaves none.
  std::unique_ptr<CDGenericData> kept(
      loader.fnLoadModel((kData / "th" / "sled.lac").string().c_str()));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(loader.fnLoadModel((dir / "missing.txt").c_str()), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  EXPECT_EQ(loader.errorMessage(), "");
  EXPECT_EQ(loader.fnGetDataFile(), kept.get());
}

// The curve loader can succeed and still carry the message of a reader it tried first;
// that message belongs to its load and must not end the next search.
TEST_F(GeneralLoaderTest, MessageOfAnEarlierSuccessDoesNotEndTheNextSearch) {
  const std::string numbers = write("numbers.csv", "1,2\n3,4\n5,6\n");
  CFLGeneralLoader loader;
  std::unique_ptr<CDGenericData> curves(loader.fnLoadModel(numbers.c_str()));
  ASSERT_NE(curves, nullptr);
  std::unique_ptr<CDGenericData> anim(
      loader.fnLoadModel((kData / "kn3" / "sled.kn3").string().c_str()));
  EXPECT_NE(anim, nullptr) << loader.fnGetErrorNum() << " " << loader.errorMessage();
}

// A file with "MODEL_0" of the given "TYPE" (stored with its terminating zero) and one
// frame group.
void writeHdf5(const std::string& path, const std::string& type) {
  const hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t model = H5Gcreate2(file, "MODEL_0", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const hid_t text = H5Tcopy(H5T_C_S1);
  H5Tset_size(text, type.size() + 1);
  const hid_t scalar = H5Screate(H5S_SCALAR);
  const hid_t attr = H5Acreate2(model, "TYPE", text, scalar, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(attr, text, type.c_str());
  H5Aclose(attr);
  const hid_t frame = H5Gcreate2(file, "TIME_1", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
  const float time = 0.0f;
  const hid_t timeAttr =
      H5Acreate2(frame, "TIME", H5T_NATIVE_FLOAT, scalar, H5P_DEFAULT, H5P_DEFAULT);
  H5Awrite(timeAttr, H5T_NATIVE_FLOAT, &time);
  H5Aclose(timeAttr);
  H5Gclose(frame);
  H5Sclose(scalar);
  H5Tclose(text);
  H5Gclose(model);
  H5Fclose(file);
}

// The HDF5 loader heads the search: its file reaches it, and its refusal (which sets no
// error number) ends the search with 1105.
TEST_F(GeneralLoaderTest, Hdf5FilesReachTheHdf5Loader) {
  const std::string animation = (dir / "model.h5").string();
  const std::string other = (dir / "other.h5").string();
  writeHdf5(animation, "KALVOR_ANIMATION");
  writeHdf5(other, "SOMETHING_ELSE");
  CFLGeneralLoader loader;
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(animation.c_str()));
  ASSERT_NE(result, nullptr) << loader.fnGetErrorNum();
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->fnGetNoOfFrames(), 1);
  EXPECT_STREQ(anim->fnGetGenericEntity(0)->fnGetID(), "SYSTEM_0");
  EXPECT_EQ(loader.fnLoadModel(other.c_str()), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  // An HDF5 file the HDF5 loader refuses never reaches the curve loader, whatever its name.
  const std::string named = (dir / "other.csv").string();
  writeHdf5(named, "SOMETHING_ELSE");
  EXPECT_EQ(loader.fnLoadModel(named.c_str()), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  EXPECT_EQ(loader.readerName(), "");
  EXPECT_EQ(loader.errorMessage(), "");
}

// ------------------------------------------------------------------ frames

TEST_F(GeneralLoaderTest, FramesAreForwardedToTheLoaderOfTheResult) {
  const std::string path = (kData / "kn3" / "sled.kn3").string();
  postdatareader::CFLKn3Loader direct;
  CFLGeneralLoader loader;
  EXPECT_EQ(loader.fnLoadNextFrame(), -1); // nothing loaded yet
  std::unique_ptr<CDGenericData> expected(direct.fnLoadModel(path.c_str()));
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
  ASSERT_NE(result, nullptr);
  dynamic_cast<CDAnimationData*>(expected.get())->fnUpdateOffset();
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  anim->fnUpdateOffset();
  std::vector<int> want, got;
  for (int i = 0; i < 22; ++i) {
    want.push_back(direct.fnLoadNextFrame());
    got.push_back(loader.fnLoadNextFrame());
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(anim->fnGetNoOfStoredFrames(), 20);
  EXPECT_EQ(loader.fnValidFrame(), 1);

  // The next load ends the first result's loader; the result itself stays whole.
  std::unique_ptr<CDGenericData> curves(
      loader.fnLoadModel((kData / "th" / "sled.lac").string().c_str()));
  ASSERT_NE(curves, nullptr);
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  EXPECT_EQ(anim->fnGetNoOfStoredFrames(), 20);
  EXPECT_TRUE(anim->fnLoadFrame(19, 0));
}

// Forwarding relies on the loader of the result noticing that its caller deleted it.
TEST_F(GeneralLoaderTest, FramesAfterTheCallerDeletedTheResult) {
  CFLGeneralLoader loader;
  auto* anim = dynamic_cast<CDAnimationData*>(
      loader.fnLoadModel((kData / "kn3" / "sled.kn3").string().c_str()));
  ASSERT_NE(anim, nullptr);
  anim->fnUpdateOffset();
  EXPECT_EQ(loader.fnLoadNextFrame(), 1);
  delete anim;
  EXPECT_EQ(loader.fnLoadNextFrame(), -1); // and nothing written into freed memory
  EXPECT_EQ(loader.fnGetDataFile(), nullptr);
}

// ------------------------------------------------------------------ CAD import

TEST_F(GeneralLoaderTest, UsersOwnKn3BesideTheIgesFileSurvives) {
  // The user's X.kn3 is a valid animation: a loader that read it would succeed.
  const std::string own = copy(kData / "kn3" / "sled.kn3", "parts/X.kn3");
  const std::string before = readAll(own);

  write("parts/X.igs", "not IGES at all\n");
  {
    CFLGeneralLoader loader;
    EXPECT_EQ(loader.fnLoadModel((dir / "parts" / "X.igs").c_str()), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), 1113);
  }
  EXPECT_EQ(readAll(own), before);

  const std::string iges = copy(kBracket, "parts/X.igs");
  {
    CFLGeneralLoader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(iges.c_str()));
    ASSERT_NE(result, nullptr) << loader.errorMessage();
    CADFeModelColl* model = firstFeModel(result.get());
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->fnGetID(), "FEModel_1"); // the geometry, not the user's model
    EXPECT_EQ(readAll(own), before);
  }
  EXPECT_EQ(readAll(own), before);
  EXPECT_EQ(entries(dir / "parts"), (std::vector<std::string>{"X.igs", "X.kn3"}));
}

TEST_F(GeneralLoaderTest, ConversionLeavesNothingBehind) {
  const std::string iges = copy(kBracket, "bracket.igs");
  std::unique_ptr<CDGenericData> first, second;
  {
    CFLGeneralLoader loader;
    first.reset(loader.fnLoadModel(iges.c_str()));
    ASSERT_NE(first, nullptr) << loader.errorMessage();
    EXPECT_EQ(entries(scratch).size(), 1u); // the import's own folder, while it is in use
    second.reset(loader.fnLoadModel((kData / "th" / "sled.lac").string().c_str()));
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(entries(scratch).empty());

    first.reset(loader.fnLoadModel(iges.c_str()));
    ASSERT_NE(first, nullptr);
    write("junk.igs", "not IGES\n");
    EXPECT_EQ(loader.fnLoadModel((dir / "junk.igs").c_str()), nullptr);
    EXPECT_EQ(entries(scratch).size(), 1u); // the failed import's folder, until the next load
    second.reset(loader.fnLoadModel(iges.c_str()));
    ASSERT_NE(second, nullptr);
  }
  EXPECT_TRUE(entries(scratch).empty());
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"bracket.igs", "junk.igs", "scratch"}));
  // Results handed out stay whole after their loader and files are gone.
  EXPECT_GT(firstFeModel(first.get())->fnGetNoOfNodes(), 0);
  EXPECT_GT(firstFeModel(second.get())->fnGetNoOfNodes(), 0);
}

TEST_F(GeneralLoaderTest, IgesPathsOfEveryShape) {
  const std::string spaced = copy(kBracket, "my parts/box file.igs");
  const std::string upper = copy(kBracket, "BOX.IGS");
  const std::string longExt = copy(kBracket, "box.Iges");
  copy(kBracket, "sub/rel.igs");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  struct Case {
    std::string path;
  };
  // Any byte but NUL: a line feed, a tab, other control bytes, bytes that are no UTF-8,
  // quotes and what a shell would expand.
  const std::string odd[] = {copy(kBracket, "line\nfeed.igs"), copy(kBracket, "tab\there\r.igs"),
                             copy(kBracket, "ctrl\x01\x1b\x7f.igs"),
                             copy(kBracket, "latin\xe9\xff.igs"),
                             copy(kBracket, "quote'\"$(x)`y`\\;*.igs")};
  const Case cases[] = {{spaced}, {upper},  {longExt}, {"sub/rel.igs"}, {"./sub/../sub/rel.igs"},
                        {odd[0]}, {odd[1]}, {odd[2]},  {odd[3]},        {odd[4]}};
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      SCOPED_TRACE(c.path);
      CFLGeneralLoader loader;
      std::unique_ptr<CDGenericData> result(loader.fnLoadModel(c.path.c_str()));
      ASSERT_NE(result, nullptr) << loader.errorMessage();
      EXPECT_EQ(fs::current_path(), dir); // the caller's working directory is left alone
      EXPECT_EQ(result->fnGetFilePath(), c.path);
      ASSERT_NE(firstFeModel(result.get()), nullptr);
      EXPECT_GT(firstFeModel(result.get())->fnGetNoOfNodes(), 0);
    }();
  }
  fs::current_path(cwd);
}

TEST_F(GeneralLoaderTest, ConverterGetsItsArgumentsAtFullPrecision) {
  const std::string converter = fakeConverter("cp \"$(dirname \"$0\")/model.kn3\" \"$out\"");
  const std::string iges = write("part.igs", "any content: the stand-in does not read it\n");
  CFLGeneralLoader loader;
  loader.setConverterDirectory(converter);
  CADPOSITIONS pos;
  pos.dTransX = 1.0 / 3.0;
  pos.dTransY = -2.5e-9;
  pos.dTransZ = 1e300;
  pos.dRotX = 90.0;
  pos.dRotY = -0.1;
  pos.dRotZ = 0.0;
  pos.dScale = 1e-7; // "%f" would make this 0
  loader.fnSetPos(pos);
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(iges.c_str()));
  ASSERT_NE(result, nullptr) << loader.errorMessage();

  const std::vector<std::string> args = lines(fs::path(converter) / "args.txt");
  ASSERT_EQ(args.size(), 22u);
  const std::vector<std::string> options = {"-i",  "", "-iges", "-kn3", "-sx", "", "-sy", "",
                                            "-sz", "", "-tx",   "",     "-ty", "", "-tz", "",
                                            "-rx", "", "-ry",   "",     "-rz", ""};
  for (size_t i = 0; i < args.size(); ++i) {
    if (!options[i].empty()) {
      EXPECT_EQ(args[i], options[i]) << i;
    }
  }
  const double expected[] = {pos.dScale,  pos.dScale, pos.dScale, pos.dTransX, pos.dTransY,
                             pos.dTransZ, pos.dRotX,  pos.dRotY,  pos.dRotZ};
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(std::strtod(args[5 + 2 * k].c_str(), nullptr), expected[k]) << args[5 + 2 * k];
  // The converter reads a link inside a folder of its own, by an absolute path, and runs
  // in its own folder.
  const fs::path input = args[1];
  EXPECT_TRUE(input.is_absolute());
  EXPECT_EQ(input.filename(), "part.igs");
  EXPECT_EQ(input.parent_path().parent_path(), scratch);
  EXPECT_EQ(lines(fs::path(converter) / "cwd.txt"), std::vector<std::string>{converter});

  const CADPOSITIONS stored = result->fnGetCadPos();
  EXPECT_EQ(stored.dTransX, pos.dTransX);
  EXPECT_EQ(stored.dTransY, pos.dTransY);
  EXPECT_EQ(stored.dTransZ, pos.dTransZ);
  EXPECT_EQ(stored.dRotX, pos.dRotX);
  EXPECT_EQ(stored.dRotY, pos.dRotY);
  EXPECT_EQ(stored.dRotZ, pos.dRotZ);
  EXPECT_EQ(stored.dScale, pos.dScale);
  EXPECT_EQ(result->fnGetFilePath(), iges);

  // Without fnSetPos: translations and rotations 0, scale 0.001.
  CFLGeneralLoader plain;
  plain.setConverterDirectory(converter);
  std::unique_ptr<CDGenericData> placed(plain.fnLoadModel(iges.c_str()));
  ASSERT_NE(placed, nullptr);
  const std::vector<std::string> defaults = lines(fs::path(converter) / "args.txt");
  ASSERT_EQ(defaults.size(), 22u);
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(defaults[5 + 2 * k], k < 3 ? "0.001" : "0");
  EXPECT_EQ(placed->fnGetCadPos().dScale, 0.001);
}

// Converters that fail, and converter folders that cannot be used: 1113 with a reason.
TEST_F(GeneralLoaderTest, FailedConversionsEndWith1113) {
  const std::string iges = write("part.igs", "not read by the stand-ins\n");
  struct Case {
    const char* what;
    std::string folder;
    std::string message; // a part of the message
  };
  const std::vector<Case> cases = {
      {"reports", fakeConverter("echo 'CadImporterTest: no faces' >&2; exit 1", "reports"),
       "CadImporterTest: no faces"},
      {"silent", fakeConverter("exit 3", "silent"), "ended with status 3"},
      {"killed", fakeConverter("kill -9 $$", "killed"), "signal 9"},
      {"writes nothing", fakeConverter("exit 0", "nothing"), "cannot be loaded"},
      {"writes junk", fakeConverter("echo junk > \"$out\"", "junk"), "cannot be loaded"},
      {"stopped by a signal", fakeConverter("kill -TERM $$", "signalled"),
       "CadImporterTest was stopped by signal 15 (Terminated)."},
      {"empty folder setting", "", "No folder"},
      {"missing folder", (dir / "nowhere").string(), "not a folder"},
      {"folder without converter", dir.string(), "No converter program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFLGeneralLoader loader;
    loader.setConverterDirectory(c.folder);
    EXPECT_EQ(loader.fnLoadModel(iges.c_str()), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), 1113);
    EXPECT_EQ(loader.readerName(), "CadImporterTest");
    EXPECT_NE(loader.errorMessage().find(c.message), std::string::npos) << loader.errorMessage();
    EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  }
  EXPECT_TRUE(entries(scratch).empty());
}

TEST_F(GeneralLoaderTest, AMissingTemporaryFolderIsNamed) {
  const std::string iges = copy(kBracket, "bracket.igs");
  const std::string missing = (dir / "no such folder").string();
  const std::string file = write("a file", "not a folder\n");
  for (const auto& [folder, words] :
       {std::pair<std::string, std::string>{missing, " does not exist."},
        std::pair<std::string, std::string>{file, " is not a folder."}}) {
    setenv("TMPDIR", folder.c_str(), 1);
    CFLGeneralLoader loader;
    EXPECT_EQ(loader.fnLoadModel(iges.c_str()), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), 1113);
    EXPECT_EQ(loader.errorMessage(), "No temporary folder for the conversion: " + folder +
                                         " (environment variable TMPDIR)" + words);
  }
}

// An import killed while its converter runs leaves its folder; the next import removes it.
TEST_F(GeneralLoaderTest, AnImportKilledMidwayLeavesNothingAfterTheNext) {
  const std::string slow = fakeConverter("sleep 2", "slow");
  const std::string iges = copy(kBracket, "bracket.igs");
  postdata_test::ChildLimits limits;
  limits.dSeconds = 0.5; // SIGKILL while the converter sleeps
  const postdata_test::ChildResult killed = postdata_test::runInChild(
      [&] {
        CFLGeneralLoader loader;
        loader.setConverterDirectory(slow);
        std::unique_ptr<CDGenericData> result(loader.fnLoadModel(iges.c_str()));
        return std::string("returned");
      },
      limits);
  ASSERT_TRUE(killed.bTimedOut);
  ASSERT_EQ(entries(scratch).size(), 1u); // left behind by the killed process
  {
    CFLGeneralLoader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(iges.c_str()));
    ASSERT_NE(result, nullptr) << loader.errorMessage();
    EXPECT_EQ(entries(scratch).size(), 1u); // only this import's own
  }
  EXPECT_TRUE(entries(scratch).empty());
}

// Folders of imports whose process was killed are removed by the next import; folders of
// live processes, of other shapes or not folders at all stay.
TEST_F(GeneralLoaderTest, FoldersOfKilledImportsAreRemovedByTheNext) {
  const pid_t gone = fork();
  if (gone == 0)
    _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "postdata-cad-" + std::to_string(gone) + "-";
  const std::string alive = "postdata-cad-" + std::to_string(getppid()) + "-";
  for (const std::string& name : {dead + "a1b2c3", dead + "x", alive + "d4e5f6"}) {
    fs::create_directories(scratch / name);
    std::ofstream(scratch / name / "geometry.kn3") << "left behind\n";
  }
  fs::create_directory_symlink(dir, scratch / (dead + "link")); // not followed, kept
  std::ofstream(scratch / (dead + "file")) << "a file, not a folder\n";
  fs::create_directories(scratch / "postdata-cad-Q1w2E3");  // the older naming
  fs::create_directories(scratch / "postdata-cad-12x-abc"); // no process id
  std::ofstream(dir / "keep.txt") << "outside\n";

  const std::string iges = copy(kBracket, "bracket.igs");
  CFLGeneralLoader loader;
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(iges.c_str()));
  ASSERT_NE(result, nullptr) << loader.errorMessage();
  std::vector<std::string> left = entries(scratch);
  const std::string own = "postdata-cad-" + std::to_string(getpid()) + "-";
  ASSERT_EQ(std::count_if(left.begin(), left.end(),
                          [&](const std::string& name) { return name.rfind(own, 0) == 0; }),
            1); // the import's own folder, named by this process
  left.erase(std::remove_if(left.begin(), left.end(),
                            [&](const std::string& name) { return name.rfind(own, 0) == 0; }),
             left.end());
  std::vector<std::string> expected = {alive + "d4e5f6", dead + "file", dead + "link",
                                       "postdata-cad-12x-abc", "postdata-cad-Q1w2E3"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
}

TEST_F(GeneralLoaderTest, ConverterFolderSetting) {
  CFLGeneralLoader loader;
  const char* old = std::getenv("POSTDATA_CONVERTER_DIR");
  const std::string saved = old ? old : "";
  setenv("POSTDATA_CONVERTER_DIR", "/from/the/environment", 1);
  EXPECT_EQ(loader.converterDirectory(), "/from/the/environment");
  unsetenv("POSTDATA_CONVERTER_DIR");
  const std::string unset = loader.converterDirectory();
  // Set but empty names no folder: the one used without the variable serves.
  setenv("POSTDATA_CONVERTER_DIR", "", 1);
  EXPECT_EQ(loader.converterDirectory(), unset);
  unsetenv("POSTDATA_CONVERTER_DIR");
#ifdef POSTDATA_CONVERTER
  // A library loaded from its build tree finds the converter built with it.
  EXPECT_EQ(fs::path(loader.converterDirectory()), fs::path(POSTDATA_CONVERTER).parent_path());
  setenv("POSTDATA_CONVERTER_DIR", "", 1);
  EXPECT_EQ(fs::path(loader.converterDirectory()), fs::path(POSTDATA_CONVERTER).parent_path());
  unsetenv("POSTDATA_CONVERTER_DIR");
#endif
  loader.setConverterDirectory("/set/by/the/caller");
  EXPECT_EQ(loader.converterDirectory(), "/set/by/the/caller");
  if (old)
    setenv("POSTDATA_CONVERTER_DIR", saved.c_str(), 1);
}

} // namespace
