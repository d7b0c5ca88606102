// Every loader and the converter refuse what is not a regular file, at once and with
// their error number: a folder, a FIFO without writer, a link to /dev/zero, a file the
// user may not read and a symlink loop. Each load runs in a child process with a time
// limit, so a hang shows as a failure rather than a stuck test run.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fixtures/child_process.h"
#include "fixtures/scratch_folder.h"
#include "io/regular_file.h"
#include "loaders/curves/th_loader.h"
#include "loaders/kn3/kn3_loader.h"

namespace {

using postdata_test::ChildLimits;
using postdata_test::ChildResult;
using postdata_test::runInChild;

enum class Special { Missing, Directory, Fifo, DevZeroLink, Unreadable, SymlinkLoop };

struct SpecialCase {
  const char* pcName;
  Special eKind;
  int iErrno; // the reason openRegularFile gives
};

const SpecialCase kSpecials[] = {
    {"missing", Special::Missing, ENOENT},
    {"directory", Special::Directory, EISDIR},
    {"fifo", Special::Fifo, EINVAL},
    {"dev_zero_link", Special::DevZeroLink, EINVAL},
    {"unreadable", Special::Unreadable, EACCES},
    {"symlink_loop", Special::SymlinkLoop, ELOOP},
};

// A folder others may enter, so that a child that gave up root meets the file's own
// permissions rather than the folder's.
class SpecialFolder {
public:
  SpecialFolder() { chmod(m_folder.dir().c_str(), 0755); }

  std::string path(const std::string& name) const { return m_folder.path(name); }

  // Makes a special file of the kind under name; answers its path.
  std::string make(Special kind, const std::string& name) const {
    const std::string p = path(name);
    switch (kind) {
    case Special::Missing:
      break;
    case Special::Directory:
      std::filesystem::create_directory(p);
      break;
    case Special::Fifo:
      mkfifo(p.c_str(), 0644);
      break;
    case Special::DevZeroLink:
      symlink("/dev/zero", p.c_str());
      break;
    case Special::Unreadable:
      std::ofstream(p) << "KIN3,R5.2\n0 0\n";
      chmod(p.c_str(), 0);
      break;
    case Special::SymlinkLoop:
      symlink((p + ".other").c_str(), p.c_str());
      symlink(p.c_str(), (p + ".other").c_str());
      break;
    }
    return p;
  }

private:
  postdata_test::ScratchFolder m_folder{"postdata_special"};
};

// Root reads any file; the child gives up root so that "unreadable" means it.
void dropRootFor(Special kind) {
  if (kind == Special::Unreadable && geteuid() == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(4);
  }
}

std::string answer(int errorNumber, const std::string& message) {
  return std::to_string(errorNumber) + "|" + message;
}

std::string reason(const SpecialCase& special) {
  return postdata::io::openFailureText(special.iErrno);
}

// Loads path with a fresh Loader in a child (without root for an unreadable file) and
// answers "error number|message" through the child's output.
template <class Loader> ChildResult loadInChild(Special kind, const std::string& path) {
  return runInChild([&] {
    dropRootFor(kind);
    Loader loader;
    std::unique_ptr<postdata::CDGenericData> data(loader.fnLoadModel(path.c_str()));
    return answer(data ? 0 : loader.fnGetErrorNum(), loader.errorMessage());
  });
}

void expectQuickEnd(const ChildResult& result) {
  EXPECT_FALSE(result.bTimedOut) << "the load hung";
  EXPECT_EQ(result.iSignal, 0) << "the load crashed";
  EXPECT_EQ(result.iExitCode, 0) << result.strOutput;
  EXPECT_LT(result.dSeconds, 1.0);
}

TEST(SpecialFilesReliability, CurveLoaderRefusesEveryKindUnderEveryExtension) {
  const char* const extensions[] = {"",        ".csv", ".iso",    ".chn", ".dat",
                                    ".energy", ".lac", ".enggrp", ".hdf", ".unknown"};
  for (const SpecialCase& special : kSpecials) {
    for (const char* extension : extensions) {
      SCOPED_TRACE(std::string(special.pcName) + " '" + extension + "'");
      SpecialFolder folder;
      const std::string path = folder.make(special.eKind, std::string("curve") + extension);
      const ChildResult result = loadInChild<postdatareader::CFLThLoader>(special.eKind, path);
      expectQuickEnd(result);
      EXPECT_EQ(result.strOutput,
                answer(postdatareader::FL_ERR_CANNOT_LOAD,
                       "Cannot open file: " + path + " (" + reason(special) + ")"));
    }
  }
}

TEST(SpecialFilesReliability, ChannelListNamingSpecialFilesEndsAtOnce) {
  for (const SpecialCase& special : kSpecials) {
    SCOPED_TRACE(special.pcName);
    SpecialFolder folder;
    folder.make(special.eKind, "list.001");
    const std::string list = folder.path("list.chn");
    std::ofstream(list) << "Channel list\nName of Channel 001\nName of Channel 001\n";
    const ChildResult result = loadInChild<postdatareader::CFLThLoader>(special.eKind, list);
    expectQuickEnd(result);
    EXPECT_NE(result.strOutput.rfind("0|", 0), 0u) << "a result without channels";
  }
}

TEST(SpecialFilesReliability, Kn3LoaderRefusesWithItsEmptyMessage) {
  for (const SpecialCase& special : kSpecials) {
    for (const char* extension : {".kn3", ".fai", ".cntani"}) {
      SCOPED_TRACE(std::string(special.pcName) + " " + extension);
      SpecialFolder folder;
      const std::string path = folder.make(special.eKind, std::string("model") + extension);
      const ChildResult result = loadInChild<postdatareader::CFLKn3Loader>(special.eKind, path);
      expectQuickEnd(result);
      EXPECT_EQ(result.strOutput, answer(postdatareader::FL_ERR_CANNOT_LOAD, ""));
    }
  }
}

// A readable companion whose kn3 file is special: the companion's own error number.
TEST(SpecialFilesReliability, Kn3CompanionWithSpecialModelFile) {
  for (const SpecialCase& special : kSpecials) {
    SCOPED_TRACE(special.pcName);
    SpecialFolder folder;
    folder.make(special.eKind, "model.kn3");
    const std::string companion = folder.path("model.fai");
    std::ofstream(companion) << "FEMANI,R5.2\n";
    chmod(companion.c_str(), 0644);
    const ChildResult result = loadInChild<postdatareader::CFLKn3Loader>(special.eKind, companion);
    expectQuickEnd(result);
    EXPECT_EQ(result.strOutput, answer(postdatareader::FL_ERR_FAI_WITHOUT_KN3, ""));
  }
}

#ifdef POSTDATA_CONVERTER
TEST(SpecialFilesReliability, ConverterRefusesWithAMessage) {
  for (const SpecialCase& special : kSpecials) {
    SCOPED_TRACE(special.pcName);
    SpecialFolder folder;
    const std::string path = folder.make(special.eKind, "part.igs");
    const ChildResult result = runInChild([&] {
      dropRootFor(special.eKind);
      const ChildResult program = postdata_test::runProgram({POSTDATA_CONVERTER, "-i", path});
      return std::to_string(program.iExitCode) + "|" + program.strOutput;
    });
    expectQuickEnd(result);
    EXPECT_EQ(result.strOutput.substr(0, 2), "1|") << result.strOutput;
    EXPECT_NE(result.strOutput.find(reason(special)), std::string::npos) << result.strOutput;
    EXPECT_FALSE(std::filesystem::exists(folder.path("part.kn3")));
  }
}
#endif

} // namespace
