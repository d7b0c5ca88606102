// Hostile IGES files, names and options: the converter ends within its bounds with a
// message, writes nothing, and never replaces a file it did not write.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <OSD.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

#include <csignal>

#include "fixtures/child_process.h"
#include "fixtures/iges_writer.h"
#include "fixtures/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using postdata_test::ChildLimits;
using postdata_test::ChildResult;
using postdata_test::IgesEntity;
using postdata_test::igesFile;

// Runs the converter as a child process on files in a scratch folder that belongs to one test, so
// the tests can look for outputs there without meeting those of another test.
class ConverterReliability : public ::testing::Test {
protected:
  // A fatal failure here keeps the test body from running, so no test works without its folder.
  void SetUp() override { ASSERT_TRUE(m_folder.ok()); }
  std::string write(const std::string& name, const std::string& text) const {
    return m_folder.write(name, text);
  }
  std::string path(const std::string& name) const { return m_folder.path(name); }

  // Takes args by value because the program path is put in front of them; callers pass the options
  // only.
  static ChildResult convert(std::vector<std::string> args, double seconds = 30.0) {
    args.insert(args.begin(), CONVERTER_PROGRAM);
    ChildLimits limits;
    limits.dSeconds = seconds;
    limits.uiMemoryBytes = 0; // the converter sets its own bound
    return postdata_test::runProgram(args, limits);
  }

  postdata_test::ScratchFolder m_folder{"conv_rel"};
  // Members are initialised in the order of their declaration, so m_folder has to stay above this
  // reference to its path.
  const fs::path& m_dir = m_folder.dir();
};

// A file that cannot be opened gives an empty string, just as an empty file does. A symbolic link
// is followed to its target.
std::string readAll(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A surface of revolution: a few entities that mesh into some thousand triangles.
std::string revolution() {
  // The first line is the axis along z, the second runs from radius 5 at z 0 to radius 3 at z 10,
  // and the third entity turns it through a full circle. An entity takes two directory lines, so
  // the references 1 and 3 mean the first and the second entity.
  return igesFile(
      {{110, "0.,0.,0.,0.,0.,10.;"}, {110, "5.,0.,0.,3.,0.,10.;"}, {120, "1,3,0.,6.283185307;"}});
}

// The first lines of text (whole lines).
std::string firstLines(const std::string& text, int lines) {
  // pos is the start of the next line. The text must hold at least the requested number of line
  // ends: a failed find returns npos, and adding 1 wraps pos back to 0.
  size_t pos = 0;
  for (int i = 0; i < lines; ++i)
    pos = text.find('\n', pos) + 1;
  return text.substr(0, pos);
}

int countLines(const std::string& text) {
  // Text after the last line end is not counted, which keeps the result within what firstLines can
  // be asked for.
  int n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

// Each damaged file must end with exit code 1 and its own reason, without a signal, a timeout or
// an output file. The intact file is converted at the end, which shows that the damage caused the
// refusals.
TEST_F(ConverterReliability, HostileFilesFailWithAReasonBeforeTheKernelSeesThem) {
  const std::string good = revolution();
  const int lines = countLines(good);
  std::string withoutParameterLine = good;
  {
    // Drop the last parameter line; the Terminate record still counts it.
    const size_t t = withoutParameterLine.rfind('\n', withoutParameterLine.size() - 2) + 1;
    // t is the start of the Terminate record. Searching from t - 2 steps over the line end just
    // before it, so p is the start of the last parameter line.
    const size_t p = withoutParameterLine.rfind('\n', t - 2) + 1;
    withoutParameterLine.erase(p, t - p);
  }
  struct Row {
    const char* what;
    std::string text;
    const char* reason;
  };
  // The announced counts follow from the header. With 2000,2000,3,3 a surface needs 9 header
  // values, 2 x 2005 knots, 2001 x 2001 weights, three coordinates per weight and 4 range values:
  // 16020027. With 1,1,1,1 the sum is 9 + 8 + 4 + 12 + 4 = 37. The trimmed surface needs 4 values
  // plus its 3185307 inner boundaries.
  const Row rows[] = {
      {"B-spline surface with zero counts", igesFile({{128, "0,0,0,0,0,0,1,0,0;"}}),
       "has counts or degrees its kind cannot have"},
      {"B-spline surface with counts its record does not hold",
       igesFile({{128, "2000,2000,3,3,0,0,1,0,0,0.,1.;"}}),
       "announces 16020027 values but holds 11"},
      {"B-spline surface a few values short",
       igesFile({{128, "1,1,1,1,0,0,1,0,0,0.,0.,1.,1.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.;"}}),
       "announces 37 values but holds 24"},
      {"B-spline curve of degree 0",
       igesFile({{126, "1,0,0,0,1,0,0.,1.,1.,1.,0.,0.,0.,1.,0.,0.,0.,1.;"}}),
       "has counts or degrees its kind cannot have"},
      // Found by fuzzing: 3.5 KB that took the kernel's reader 8 s and 850 MB.
      {"trimmed surface counting three million inner boundaries",
       igesFile({{128, postdata_test::bilinearSurface()}, {144, "1,1,03185307;"}}),
       "announces 3185311 values but holds 3"},
      {"coordinate beyond double range", igesFile({{110, "0.,0.,0.,1.E400,0.,0.;"}}),
       "holds the value 1.E400, which no geometry can use"},
      {"absurd coordinate", igesFile({{110, "0.,0.,0.,1.D30,0.,0.;"}}), "holds the value 1.D30"},
      {"cut at a line end", firstLines(good, lines * 2 / 3),
       "is cut off: it has no Terminate record"},
      {"cut inside a line", good.substr(0, firstLines(good, lines / 2).size() + 40),
       "is too short"},
      {"a parameter line missing", withoutParameterLine,
       "Terminate record announces 3 parameter lines, the file holds 2"},
      {"text after the Terminate record", good + good, "goes on after its Terminate record"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string input = write("part.igs", row.text);
    // The deadline is shorter than the default, so a file that sends the kernel into a long run
    // shows up as a timeout.
    const ChildResult result = convert({"-i", input}, 5.0);
    EXPECT_FALSE(result.bTimedOut);
    EXPECT_EQ(result.iSignal, 0);
    EXPECT_EQ(result.iExitCode, 1) << result.strOutput;
    EXPECT_NE(result.strOutput.find(row.reason), std::string::npos) << result.strOutput;
    // The rows share one output name, so a file left by one row would fail the later ones too.
    EXPECT_FALSE(fs::exists(path("part.kn3")));
  }
  // The untouched file converts, also with CR LF line ends and blank lines at its end.
  std::string dos;
  // Both branches build a string because one line end becomes two characters.
  for (char c : good)
    dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // The second variant also ends with the byte 0x1A, the end-of-file mark of DOS text files.
  for (const std::string& text : {good, dos + "\r\n\x1a"}) {
    // Without this the output of the first variant would satisfy the check for the second.
    fs::remove(path("part.kn3"));
    const ChildResult result = convert({"-i", write("part.igs", text)});
    EXPECT_EQ(result.iExitCode, 0) << result.strOutput;
    EXPECT_TRUE(fs::exists(path("part.kn3")));
  }
}

// A wavy B-spline surface of 120 x 120 control points: 380 KB that take minutes and
// gigabytes to mesh. The bounds stop it with a message that says which bound it was.
TEST_F(ConverterReliability, CpuAndMemoryBoundsStopAConversionWithAMessage) {
  // n is the number of control points in each direction, k the highest index and m the degree.
  const int n = 120, k = n - 1, m = 3;
  std::string p = std::to_string(k) + "," + std::to_string(k) + ",3,3,0,0,1,0,0";
  std::string knots;
  for (int i = 0; i < 4; ++i)
    knots += ",0.";
  // The knots 1 to 116 stand between four copies of 0 and four of 117, which makes 124, or k + m +
  // 2. The same vector serves both directions.
  for (int i = 1; i <= k - m; ++i)
    knots += "," + std::to_string(i) + ".";
  for (int i = 0; i < 4; ++i)
    knots += "," + std::to_string(k - m + 1) + ".";
  p += knots + knots;
  for (int i = 0; i < n * n; ++i)
    p += ",1.";
  unsigned int seed = 1;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // Unsigned arithmetic wraps, so the fixed seed gives the same heights in every run. They lie
      // between -5 and 4.99: the first seed shifted by 16 bits is 16838, the remainder 838, the
      // height 3.38.
      seed = seed * 1103515245u + 12345u;
      p += "," + std::to_string(i) + "." + "," + std::to_string(j) + ".," +
           std::to_string(static_cast<int>(seed >> 16) % 1000 / 100.0 - 5.0);
    }
  p += ",0.," + std::to_string(k - m + 1) + ".,0.," + std::to_string(k - m + 1) + ".;";
  const std::string input = write("wavy.igs", igesFile({{128, p}}));

  struct Row {
    const char* variable;
    const char* value;
    const char* message;
  };
  const Row rows[] = {
      {"POSTDATA_CONVERTER_CPU_SECONDS", "2", "was stopped after 2 s of CPU time (its limit)"},
      {"POSTDATA_CONVERTER_MEMORY_MB", "300", "needs more memory than its limit of 300 MB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable);
    if (postdata_test::underAddressSanitizer() && std::string(row.value) == "300")
      continue; // no address-space bound under the sanitizer
    // The child takes the bound from its environment. It is unset right after the run so that the
    // next row is stopped by its own bound only.
    setenv(row.variable, row.value, 1);
    const ChildResult result = convert({"-i", input}, 30.0);
    unsetenv(row.variable);
    EXPECT_FALSE(result.bTimedOut);
    // The CPU handler ends the process with status 1 itself, so this row too must show an ordinary
    // exit and not a death by SIGXCPU.
    EXPECT_EQ(result.iExitCode, 1) << result.strOutput;
    EXPECT_NE(result.strOutput.find(row.message), std::string::npos) << result.strOutput;
    EXPECT_FALSE(fs::exists(path("wavy.kn3")));
  }
}

// An existing output may be replaced only when its content shows that the converter wrote it;
// otherwise the run fails and both the file and a link's target keep their bytes.
TEST_F(ConverterReliability, NeverReplacesAFileItDidNotWrite) {
  const std::string input = write("part.igs", revolution());
  struct Row {
    const char* what;
    std::string existing; // empty: a symbolic link to another file
    bool replaced;
  };
  // The first and the last row start with the same format line, so that line alone must not permit
  // replacing; the title on the second line makes the difference.
  const Row rows[] = {
      {"a model of someone else's", "KIN3,R5.2\nsolver output\n 0 0 0\n", false},
      {"a text file", "notes\n", false},
      {"an empty file", std::string("\0", 1).substr(1), false},
      {"a link to another file", "", false},
      {"an earlier output of the converter", "KIN3,R5.2\nCadImporterTest geometry part.igs\n",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string output = path("part.kn3");
    // Removes a link and not its target. A link left from the row before would send the next write
    // into other.kn3. The error code lets the first row pass, where nothing exists yet.
    std::error_code ec;
    fs::remove(output, ec);
    const std::string other = write("other.kn3", "KIN3,R5.2\nsomeone else\n");
    // The name of the row decides whether a link is made; its existing text is not used then.
    if (std::string(row.what) == "a link to another file")
      fs::create_symlink(other, output);
    else
      write("part.kn3", row.existing);
    const std::string before = readAll(output);
    const ChildResult result = convert({"-i", input});
    if (row.replaced) {
      EXPECT_EQ(result.iExitCode, 0) << result.strOutput;
      EXPECT_NE(readAll(output), before);
    } else {
      EXPECT_EQ(result.iExitCode, 1) << result.strOutput;
      EXPECT_NE(result.strOutput.find("was not written by this converter; it is left alone"),
                std::string::npos)
          << result.strOutput;
      EXPECT_EQ(readAll(output), before);
      // Reading the output follows the link, so this checks by its own path that the target was
      // not written through it.
      EXPECT_EQ(readAll(other), "KIN3,R5.2\nsomeone else\n");
    }
  }
}

TEST_F(ConverterReliability, OutputNamesAndOptions) {
  const std::string text = revolution();
  fs::create_directories(m_dir / "v1.0");
  const std::string noExtension = write("v1.0/model", text);
  // 251 + 4 makes 255 bytes, and swapping .igs for .kn3 keeps that length. The 253 bytes of the
  // next name have no extension to swap, so the output name would reach 257.
  const std::string longName = write(std::string(251, 'a') + ".igs", text);
  const std::string tooLong = write(std::string(253, 'b'), text);
  const std::string box = write("part.igs", text);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int exit;
    const char* message; // in the output, or the file written on success
  };
  // Exit code 2 stands for an option refused by its value, 1 for a conversion that failed later. A
  // scale of 1e-300 is a normal double and passes as an option, but the placed geometry collapses;
  // 1e-310 is denormal and refused as a scale, yet accepted as a translation.
  const Row rows[] = {
      {"extension cut in the file name only", {"-i", noExtension}, 0, "v1.0/model.kn3"},
      {"a name of 255 bytes", {"-i", longName}, 0, nullptr},
      {"an output name beyond 255 bytes", {"-i", tooLong}, 1, "is longer than 255 bytes"},
      {"scale 0 on every axis",
       {"-i", box, "-sx", "0", "-sy", "0", "-sz", "0"},
       2,
       "option -sx: a scale of 0 flattens the geometry"},
      {"scale 0 on one axis", {"-i", box, "-sz", "-0"}, 2, "option -sz: a scale of 0"},
      {"denormal scale",
       {"-i", box, "-sy", "1e-310"},
       2,
       "option -sy: '1e-310' is too small to be a scale"},
      {"tiny scale",
       {"-i", box, "-sx", "1e-300", "-sy", "1e-300", "-sz", "1e-300"},
       1,
       "the placement shrinks the geometry to a point"},
      {"denormal translation", {"-i", box, "-tx", "1e-310"}, 0, nullptr},
      {"overflowing value", {"-i", box, "-rx", "1e999"}, 2, "'1e999' is not a finite number"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ChildResult result = convert(row.args);
    EXPECT_EQ(result.iExitCode, row.exit) << result.strOutput;
    if (row.exit == 0 && row.message) {
      EXPECT_TRUE(fs::exists(path(row.message)));
    } else if (row.message) {
      EXPECT_NE(result.strOutput.find(row.message), std::string::npos) << result.strOutput;
    }
  }
  // Nothing landed in the parent folder of v1.0, and no temporary was left behind.
  EXPECT_FALSE(fs::exists(path("v1.kn3")));
  // Looks at the entries of the scratch folder itself, not inside v1.0. rfind with position 0
  // matches only at the start of a name.
  for (const auto& entry : fs::directory_iterator(m_dir))
    EXPECT_EQ(entry.path().filename().string().rfind(".kn3.", 0), std::string::npos);
}

// What the converter relies on for crashes inside the kernel that its checks do not
// foresee: with the kernel's handlers set, a signal becomes a Standard_Failure.
TEST(ConverterSignals, ASignalInsideAConversionBecomesAFailure) {
  // Each signal is raised in a child, so one that is not converted ends the child and not the test
  // program.
  for (int signal : {SIGSEGV, SIGFPE, SIGBUS}) {
    SCOPED_TRACE(signal);
    const ChildResult result = postdata_test::runInChild([signal] {
      OSD::SetSignal(Standard_False);
      try {
        // Has to stand inside the try block and before the raise: where the kernel jumps out of
        // its signal handler, this sets the place it returns to.
        OCC_CATCH_SIGNALS
        std::raise(signal);
      } catch (const Standard_Failure& failure) {
        return std::string("caught ") + failure.DynamicType()->Name();
      }
      // Reached only when the raise returns without a failure; the text then lacks the expected
      // prefix and the test fails.
      return std::string("not raised");
    });
    EXPECT_EQ(result.iSignal, 0);
    EXPECT_EQ(result.strOutput.rfind("caught ", 0), 0u) << result.strOutput;
  }
}

} // namespace
