#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "curve_readers/csv/csv_loading.h"
#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/csv/csv_wrapper.h"
#include "fixtures/temp_dir.h"
#include "io/value_arrays.h"
#include "loaders/curves/th_loader.h"

using namespace postdatareader;
using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Two ways to detect the address sanitizer, since compilers announce it by a macro or through
// __has_feature. The inner #if stays on its own line because a preprocessor without __has_feature
// could not parse the call.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using CsvDir = fixtures::TempDir;

// What remains of a load once its loader is gone; data is null when nothing was loaded or the
// result was not plot data.
struct Loaded {
  std::unique_ptr<CDPlotData> data;
  std::string readerName;
  std::string message;
};

Loaded load(const std::string& path) {
  CFLThLoader loader;
  Loaded r;
  postdata::CDGenericData* result = loader.fnLoadModel(path.c_str());
  // A result of another type makes the cast give null, so the unique_ptr does not own it and it
  // has to be deleted by hand below.
  r.data.reset(dynamic_cast<CDPlotData*>(result));
  if (result != nullptr && r.data == nullptr) {
    delete result;
  }
  r.readerName = loader.readerName();
  r.message = loader.errorMessage();
  return r;
}

// Header names of a one-line header file, through the wrapper.
struct Names {
  std::string signal, channel, unit;
  // Lets EXPECT_EQ compare all three parts at once; the stream operator below makes a mismatch
  // readable.
  bool operator==(const Names& o) const {
    return signal == o.signal && channel == o.channel && unit == o.unit;
  }
};
std::ostream& operator<<(std::ostream& os, const Names& n) {
  return os << '{' << n.signal << '|' << n.channel << '|' << n.unit << '}';
}

// Four lines to skip, a header and three rows. The third name is quoted while the second is not,
// and both must be read alike.
const char* const kProgramCsv = "Title\nProgram\nDate\nComment\n"
                                "Time [s],Head - Ax [g],\"Head - Ay [g]\"\n"
                                "0,1,2\n"
                                "0.001,3,4\n"
                                "0.002,5,6\n";

// Runs a load in a child process: whether it gave a result, and the peak memory it
// added (kilobytes).
struct ChildLoad {
  bool loaded = false;
  long extraKb = 0;
};
// Forking gives each load its own peak memory figure and keeps a crash from ending the test run.
ChildLoad loadInChild(const std::string& path) {
  long pages = 0;
  long resident = 0;
  // The second number in statm is the resident size in pages; with pages of 4096 bytes, 500 of
  // them make 2000 kilobytes.
  std::ifstream("/proc/self/statm") >> pages >> resident;
  const long baselineKb = resident * (sysconf(_SC_PAGESIZE) / 1024);
  const pid_t pid = fork();
  if (pid == 0) {
    CFLThLoader loader;
    postdata::CDGenericData* result = loader.fnLoadModel(path.c_str());
    // Leaves without running destructors or exit handlers, which belong to the parent's test run.
    // The code is 1 for a result and 0 for none, the reverse of the usual meaning.
    _exit(result != nullptr ? 1 : 0);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, whereas getrusage would mix in children waited for
  // earlier.
  wait4(pid, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status)) << path << ": the load crashed";
  // Linux gives ru_maxrss in kilobytes. The child starts out with the parent's memory, so the size
  // taken before the fork is subtracted.
  return ChildLoad{WIFEXITED(status) && WEXITSTATUS(status) == 1, usage.ru_maxrss - baselineKb};
}

} // namespace

TEST(CsvDialect, FirstNumericLineGivesSkipAndSeparator) {
  struct Case {
    const char* text;
    int skip;
    char separator;
  };
  const Case cases[] = {
      {"0.0;1;2\n", 0, ';'},
      {"0.0 1 2\n", 0, ' '},
      {"0.0\t1\t2\n", 0, '\t'},
      {"0.0 \t1\n", 0, '\t'},
      {"0.0 , 1\n", 0, ','},
      {"0.5\n", 0, '\n'},
      {"0.5", 0, '\n'},
      {"0.5\r\n1\r\n", 0, '\r'},
      {"head\n\n  -1.5e3|2\n", 2, '|'},
      {"a b\n+.5  -2\n", 1, ' '},
      {"text only\nno numbers\n", 3, ','},
      {"", 1, ','},
      // Words for missing samples are values, not separators ...
      {"0 NaN 1\n", 0, ' '},
      {"0\tnan\t1\n", 0, '\t'},
      {"0 \t-Inf\n", 0, '\t'},
      {"0;NaN;1\n", 0, ';'},
      {"0 inf\n", 0, ' '},
      // ... unless they go on as a longer word; and they never start the values.
      {"0information\n", 0, 'i'},
      {"NaN,1,2\n0,1,2\n", 1, ','},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      std::istringstream in(c.text);
      auto reader = postdatareader::csv::detectDialect(in);
      ASSERT_TRUE(reader) << c.text;
      EXPECT_EQ(reader->linesToSkip(), c.skip) << c.text;
      EXPECT_EQ(reader->separator(), c.separator) << c.text;
      EXPECT_TRUE(reader->skipEmpty());
      EXPECT_TRUE(reader->nonFiniteWords());
      EXPECT_TRUE(in.good());
      EXPECT_EQ(in.tellg(), 0);
    }();
  }
}

TEST(CsvWrapper, NamesAndUnitsFromHeaders) {
  struct Case {
    const char* header;
    Names names;
  };
  // Names split at the last " - ", so "A - B - C (m)" gives signal "A - B" and channel "C ", with
  // the blank before the unit kept. A hyphen without blanks does not split. A header without a
  // channel keeps its unit in the signal name, as "Time [s]" shows.
  const Case cases[] = {
      {"Time [s]", {"Time [s]", "", "s"}},
      {"Head - Ax [g]", {"Head", "Ax ", "g"}},
      {"Head [kN] - Fx", {"Head ", "Fx", "kN"}},
      {"A - B - C (m)", {"A - B", "C ", "m"}},
      {"Head - ", {"Head", "", ""}},
      {"Belt - Fx (/s)", {"Belt", "Fx ", ""}},
      {"Belt (N) - Fx (/s)", {"Belt ", "Fx ", "N"}},
      {"x-y", {"x-y", "", ""}},
      {"[g]", {"[g]", "", "g"}},
  };
  std::string header;
  std::string values;
  for (const Case& c : cases) {
    // Quotes keep each header in one field, and the value line gets one zero per header because
    // differing counts are an error.
    header += std::string(header.empty() ? "" : ",") + '"' + c.header + '"';
    values += values.empty() ? "0" : ",0";
  }
  csv_reader::CSVReader reader(0, ',', false);
  std::istringstream in(header + "\n" + values + "\n");
  reader.read(in);
  CSVWrapper w(reader);
  ASSERT_EQ(w.count(), std::size(cases));
  for (unsigned i = 0; i < w.count(); ++i) {
    EXPECT_EQ((Names{w.signalName(i), w.channelName(i), w.unit(i)}), cases[i].names)
        << cases[i].header;
  }
  EXPECT_EQ(w.timeChannel(), 0u);
  // The count itself is the first index out of range.
  EXPECT_THROW(w.signalName(w.count()), std::out_of_range);
}

TEST(CsvWrapper, TimeChannelAndGeneratedNames) {
  csv_reader::CSVReader withTime(0, ',', false);
  std::istringstream in("A,Tim,Timer,Time\n1,2,3,4\n");
  withTime.read(in);
  // The first name that begins with "Time" wins: "Tim" is too short, and "Timer" at index 2 comes
  // before the exact "Time" at 3.
  EXPECT_EQ(CSVWrapper(withTime).timeChannel(), 2u);

  csv_reader::CSVValueReader plain(0, ',', false);
  std::string line = "0";
  for (int i = 1; i < 124; ++i) {
    line += ",1";
  }
  std::istringstream in2(line + "\n");
  plain.read(in2);
  CSVWrapper w(plain);
  ASSERT_EQ(w.count(), 124u);
  // Without headers the names come from the column index. Columns 0 and 1 are both "-", later ones
  // get at least two digits: 2 gives "-_02" and 123 gives "-_123".
  const std::pair<unsigned, const char*> names[] = {{0, "-"},    {1, "-"},     {2, "-_02"},
                                                    {9, "-_09"}, {10, "-_10"}, {123, "-_123"}};
  for (const auto& [i, name] : names) {
    EXPECT_EQ(w.signalName(i), name);
    EXPECT_EQ(w.channelName(i), "");
    EXPECT_EQ(w.unit(i), "");
  }
  EXPECT_EQ(w.timeChannel(), 0u);
}

// Three columns give two curves, as the time column becomes the x values of both. The two headers
// share the part before " - ", so both curves land in one signal.
TEST(CsvLoading, ProgramDialectFile) {
  CsvDir dir;
  const std::string path = dir.write("run.csv", kProgramCsv);
  Loaded r = load(path);
  ASSERT_TRUE(r.data);
  EXPECT_TRUE(r.message.empty());
  EXPECT_TRUE(r.data->hasTimeUnit());
  EXPECT_EQ(r.data->timeUnit(), vexil::CTime::Seconds);
  ASSERT_EQ(r.data->fnPlotGroupSize(), 1u);
  CDPlotGroup* g = r.data->fnGetPlotGroup(0);
  EXPECT_STREQ(g->fnGetGroupID(), "CSV File");
  ASSERT_EQ(g->fnPlotSignalSize(), 1u);
  EXPECT_STREQ(g->fnGetPlotSignal(0)->fnGetPlotSignalID(), "Head");
  ASSERT_EQ(g->fnGetPlotSignal(0)->fnPlotCurveSize(), 2u);
  const char* channels[] = {"Ax ", "Ay "};
  const double y0[] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    CDPlotCurve* c = g->fnGetPlotSignal(0)->fnGetPlotCurve(i);
    EXPECT_STREQ(c->fnGetChannelName(), channels[i]);
    EXPECT_STREQ(c->fnGetUnits(), "g");
    EXPECT_EQ(c->getFilename(), path);
    ASSERT_EQ(c->fnGetSize(), 3u);
    EXPECT_EQ(c->fnGetXData()[2], 0.002);
    EXPECT_EQ(c->fnGetYData()[0], y0[i]);
  }
}

// The line "measured" is skipped and ';' is found as separator. There are no headers, so columns 1
// and 2 become two signals with generated names and no time unit is set.
TEST(CsvLoading, FallbackForOtherExtensions) {
  CsvDir dir;
  Loaded r = load(dir.write("values.txt", "measured\n0.0;1;2\n0.1;3;4\n"));
  ASSERT_TRUE(r.data);
  CDPlotGroup* g = r.data->fnGetPlotGroup(0);
  EXPECT_STREQ(g->fnGetGroupID(), "NEW CSV File");
  EXPECT_FALSE(r.data->hasTimeUnit());
  ASSERT_EQ(g->fnPlotSignalSize(), 2u);
  const char* signals[] = {"-", "-_02"};
  for (int i = 0; i < 2; ++i) {
    CDPlotCurve* c = g->fnGetPlotSignal(i)->fnGetPlotCurve(0);
    EXPECT_STREQ(g->fnGetPlotSignal(i)->fnGetPlotSignalID(), signals[i]);
    EXPECT_STREQ(c->fnGetChannelName(), "-");
    ASSERT_EQ(c->fnGetSize(), 2u);
    EXPECT_EQ(c->fnGetXData()[1], 0.1);
    // The second row holds 3 and 4 after the time, which is 3.0 + i.
    EXPECT_EQ(c->fnGetYData()[1], 3.0 + i);
  }
}

TEST(CsvLoading, EveryCurveOwnsItsArrays) {
  // Writing through one curve's arrays must not change another curve; also where the time
  // axis is long enough for the curves after the first to get mapped copies of it.
  CsvDir dir;
  std::string longRows;
  for (int k = 0; k < 20000; ++k)
    longRows += std::to_string(k) + "," + std::to_string(2 * k) + "," + std::to_string(-k) + "," +
                std::to_string(k % 7) + "\n";
  const std::string longPath = dir.write("long.txt", longRows);
  for (const std::string& path : {dir.write("run.csv", kProgramCsv),
                                  dir.write("values.txt", "0,1,2,3\n1,4,5,6\n"), longPath}) {
    Loaded r = load(path);
    ASSERT_TRUE(r.data) << path;
    std::vector<CDPlotCurve*> curves;
    CDPlotGroup* g = r.data->fnGetPlotGroup(0);
    for (size_t s = 0; s < g->fnPlotSignalSize(); ++s) {
      for (size_t c = 0; c < g->fnGetPlotSignal(int(s))->fnPlotCurveSize(); ++c) {
        curves.push_back(g->fnGetPlotSignal(int(s))->fnGetPlotCurve(int(c)));
      }
    }
    ASSERT_GE(curves.size(), 2u) << path;
    std::vector<const double*> arrays;
    for (CDPlotCurve* c : curves) {
      EXPECT_EQ(c->fnGetXDataPtr().useCount(), 2) << path; // the curve's and this one
      EXPECT_EQ(c->fnGetYDataPtr().useCount(), 2) << path;
      arrays.push_back(c->fnGetXData());
      arrays.push_back(c->fnGetYData());
    }
    std::sort(arrays.begin(), arrays.end());
    EXPECT_EQ(std::adjacent_find(arrays.begin(), arrays.end()), arrays.end()) << path;

    const double x1 = curves[1]->fnGetXData()[1];
    const double y1 = curves[1]->fnGetYData()[1];
    curves[0]->fnGetXData()[1] = -99;
    curves[0]->fnGetYData()[1] = -99;
    EXPECT_EQ(curves[1]->fnGetXData()[1], x1) << path;
    EXPECT_EQ(curves[1]->fnGetYData()[1], y1) << path;
    EXPECT_NE(x1, -99);
    if (path == longPath) {
      EXPECT_TRUE(postdata::io::isMappedCopy(curves[2]->fnGetXData()));
      curves[1]->fnGetXData()[19999] = -5;
      EXPECT_EQ(curves[2]->fnGetXData()[19999], 19999);
      EXPECT_EQ(curves[0]->fnGetXData()[19999], 19999);
    }
  }
}

TEST(CsvLoading, FailuresAndTheFallbackChain) {
  struct Case {
    const char* name;
    std::string content;
    const char* group; // null: no result
    std::string message;
    const char* reader = "CSV reader";
  };
  CsvDir dir;
  const std::string pre = "a\nb\nc\nd\n";
  const Case cases[] = {
      // The program's reading fails on the header, the sniffed reading then succeeds
      // and the first failure's message stays.
      {"mismatch.csv", pre + "Time,Ax\n0,1,2\n", "NEW CSV File",
       "At line 6: 0,1,2\nThe amount of header columns (2) and value columns(3) don't match.\n"},
      {"empty.csv", pre + "Time,X\n", nullptr, "Error loading file % : No curve data found."},
      // Single numbers are no data lines of the program's dialect, but values when sniffed.
      {"single.csv", pre + "Time\n0.5\n0.6\nabc\n", nullptr,
       "Error loading file % : No curve data found.\nRead as delimited values: At line 8, "
       "column 1: abc\nCannot convert the value to a number (double).\n"},
      {"badvalue.csv", pre + "Time,A\n0,1\n0.5x,2\n", nullptr,
       "At line 7: 0.5x,2\nUnexpected tokens after number.\n"},
      {"quote.csv", pre + "Time,\"A\n0,1\n", "NEW CSV File",
       "At line 5: Time,\"A\nNo closing quotes found.\n"},
      // Sniffed files skip empty values, which breaks the columns here; the sniffed
      // reading is the reading of a file of no kind, so its failure is told.
      {"gap.txt", "1,2,3\n1,,3\n", nullptr, "At line 2, column 3: 1,,3\nInvalid column length.\n"},
      // Not told where the text does not read as delimited values: the first numeric
      // line already fails, or the separator found is a letter.
      {"first.txt", "1,x\n2,3\n", nullptr,
       "Error loading file % : the content matches no curve format.", "channel-file reader"},
      {"letters.txt", "1x2\n3x4\n5xq\n", nullptr,
       "Error loading file % : the content matches no curve format.", "channel-file reader"},
      {"words.txt", "no numbers here\n", nullptr,
       "Error loading file % : the content matches no curve format.", "channel-file reader"},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      const std::string path = dir.write(c.name, c.content);
      Loaded r = load(path);
      if (c.group == nullptr) {
        EXPECT_FALSE(r.data) << c.name;
      } else {
        ASSERT_TRUE(r.data) << c.name;
        EXPECT_STREQ(r.data->fnGetPlotGroup(0)->fnGetGroupID(), c.group) << c.name;
      }
      std::string message = c.message;
      const size_t at = message.find('%');
      if (at != std::string::npos) {
        message.replace(at, 1, path);
      }
      EXPECT_EQ(r.message, message) << c.name;
      EXPECT_EQ(r.readerName, c.reader) << c.name;
    }();
  }
}

// A data logger's export: a preamble, values from line 5 on, a sample it could not
// take on line 28 (row 23). The program's dialect refuses it at line 5 (no header); the
// sniffed reading takes the words, and where it fails, the message says where.
std::string loggerFile(const std::string& row23) {
  std::string text = "Logger export\nDate: 2026-05-01\nRate: 100 Hz\nTime;Ch1;Ch2\n";
  for (int k = 0; k < 40; ++k) {
    text += k == 23 ? row23
                    : std::to_string(k) + "," + std::to_string(k * 2) + "," + std::to_string(-k);
    text += '\n';
  }
  return text;
}

TEST(CsvLoading, DataLoggerFilesWithWordsForMissingSamples) {
  struct Case {
    const char* name;
    std::string row23;
    std::vector<double> values; // row 23 of the two value columns; empty: no result
    std::string message;        // % stands for the dialect's message
    const char* reader;
  };
  const std::string dialect =
      "At line 5: 0,0,0\nThe amount of header columns (0) and value columns(3) don't match.\n";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"nan.csv", "23,NaN,-23", {nan, -23}, dialect, "CSV reader"},
      {"nan.txt", "23,nan,-23", {nan, -23}, "", ""},
      {"inf.txt", "23, -Inf ,INF", {-inf, inf}, "", ""},
      {"bad.csv",
       "23,ERR,-23",
       {},
       dialect + "Read as delimited values: At line 28, column 2: 23,ERR,-23\n"
                 "Cannot convert the value to a number (double).\n",
       "CSV reader"},
      {"bad.txt",
       "23,ERR,-23",
       {},
       "At line 28, column 2: 23,ERR,-23\nCannot convert the value to a number (double).\n",
       "CSV reader"},
      {"short.txt",
       "23,NaN",
       {},
       "At line 28, column 3: 23,NaN\nInvalid column length.\n",
       "CSV reader"},
  };
  CsvDir dir;
  for (const Case& c : cases) {
    Loaded r = load(dir.write(c.name, loggerFile(c.row23)));
    EXPECT_EQ(r.message, c.message) << c.name;
    EXPECT_EQ(r.readerName, c.reader) << c.name;
    if (c.values.empty()) {
      EXPECT_FALSE(r.data) << c.name;
      continue;
    }
    ASSERT_TRUE(r.data) << c.name;
    CDPlotGroup* group = r.data->fnGetPlotGroup(0);
    EXPECT_STREQ(group->fnGetGroupID(), "NEW CSV File") << c.name;
    size_t curves = 0;
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      for (size_t k = 0; k < signal->fnPlotCurveSize(); ++k, ++curves) {
        CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(k));
        ASSERT_EQ(curve->fnGetSize(), 40u) << c.name;
        ASSERT_LT(curves, c.values.size()) << c.name;
        const double want = c.values[curves];
        const double got = curve->fnGetYData()[23];
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << c.name;
        } else {
          EXPECT_EQ(got, want) << c.name;
        }
        EXPECT_EQ(curve->fnGetXData()[23], 23.0) << c.name;
        EXPECT_EQ(curve->fnGetYData()[24], curves == 0 ? 48.0 : -24.0) << c.name;
      }
    }
    EXPECT_EQ(curves, 2u) << c.name;
  }
}

// The program's own dialect keeps its number grammar: a word in its values refuses the
// reading, and the sniffed reading then takes the file (without its header names).
TEST(CsvLoading, ProgramDialectRefusesWordsTheSniffedReadingTakes) {
  CsvDir dir;
  const std::string text = std::string(kProgramCsv) + "0.003,NaN,8\n";
  csv_reader::CSVKalvorReader reader(4, ',', false);
  std::istringstream in(text);
  try {
    reader.read(in);
    ADD_FAILURE() << "no error";
  } catch (const csv_reader::ParseError& e) {
    EXPECT_EQ(e.line(), 9);
    EXPECT_EQ(e.message(), "Cannot convert the value to a number (double).");
  }
  Loaded r = load(dir.write("own.csv", text));
  ASSERT_TRUE(r.data);
  EXPECT_STREQ(r.data->fnGetPlotGroup(0)->fnGetGroupID(), "NEW CSV File");
  EXPECT_EQ(r.message, "At line 9: 0.003,NaN,8\nCannot convert the value to a number (double).\n");
}

TEST(CsvLoading, LoadCsvMessages) {
  CsvDir dir;
  csv_reader::CSVKalvorReader reader(4, ',', false);
  const std::string missing = dir.write("x", "") + ".missing";
  std::unique_ptr<CDPlotData> plot;
  try {
    plot = postdatareader::csv::readColumns("CSV File", missing, reader);
    FAIL() << "no error";
  } catch (const FileLoaderError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file: " + missing);
  }
  EXPECT_EQ(plot, nullptr);
}

// Cuts the file after every possible byte. A cut inside a line may load or fail, but a group that
// comes out must hold a signal; cuts at a line end must give exact row counts.
TEST(CsvLoading, EveryPrefixOfAFileLoadsOrFailsCleanly) {
  CsvDir dir;
  const std::string full = kProgramCsv;
  // Offset of the first value line; cuts before it leave no row to count.
  const size_t dataStart = full.find("0,1,2");
  for (const char* ext : {".csv", ".txt"}) {
    for (size_t n = 0; n <= full.size(); ++n) {
      const std::string text = full.substr(0, n);
      Loaded r = load(dir.write(std::string("cut") + ext, text));
      if (r.data) {
        for (size_t g = 0; g < r.data->fnPlotGroupSize(); ++g) {
          CDPlotGroup* group = r.data->fnGetPlotGroup(static_cast<int>(g));
          ASSERT_GT(group->fnPlotSignalSize(), 0u);
        }
      }
      // Cut at the end of a data line, with or without its line feed: that many rows.
      const bool lineEnd = n > dataStart && (n == full.size() || full[n] == '\n' ||
                                             (full[n - 1] == '\n' && n - 1 > dataStart));
      if (lineEnd) {
        // Counts line feeds, plus one for a last row without its own. A cut after "0.001,3,4" has
        // one line feed behind the first row, so 1 + 1 = 2 rows; with the second line feed
        // included it is 2 + 0.
        const size_t rows = std::count(full.begin() + dataStart, full.begin() + n, '\n') +
                            (full[n - 1] == '\n' ? 0 : 1);
        ASSERT_TRUE(r.data) << ext << " prefix " << n;
        CDPlotGroup* group = r.data->fnGetPlotGroup(0);
        EXPECT_STREQ(group->fnGetGroupID(),
                     std::string(ext) == ".csv" ? "CSV File" : "NEW CSV File");
        EXPECT_EQ(group->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetSize(), rows) << n;
      }
    }
  }
}

TEST(CsvLoading, BadInputsFailCleanlyWithinBoundedMemory) {
  const std::string pre = "a\nb\nc\nd\n";
  // Ten mebibytes of "0,0,0..." make about five million columns in a single line.
  std::string manyColumns = "0";
  while (manyColumns.size() < (10u << 20)) {
    manyColumns += ",0";
  }
  std::string garbage;
  // A fixed seed gives the same bytes in every run. The top byte is taken because the low bits of
  // such a generator repeat after short periods.
  unsigned seed = 12345;
  for (int i = 0; i < (1 << 20); ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage += static_cast<char>(seed >> 24);
  }
  struct Case {
    const char* name;
    std::string content;
    int csv; // ".csv" file: 1 gives a result, 0 none, -1 either
    int txt; // any other extension
  };
  // The content with a NUL value is built with an explicit length, since a string made from a
  // plain literal would end at the first NUL.
  const Case cases[] = {
      {"garbage", garbage, -1, -1},
      {"long header line", pre + std::string(10 << 20, 'x') + ",y\n0,1\n", 1, 1},
      {"long number", pre + "t,a\n" + std::string(10 << 20, '7') + ",1\n", 1, 1},
      {"many columns", manyColumns + "\n", 0, 0},
      {"unterminated quote", pre + "\"Time,a\n0,1\n", 1, 1},
      {"NUL value", std::string("a\nb\nc\nd\nt,a\n0,\0\n", 17), 0, 0},
      {"NUL line", std::string(4096, '\0') + "\n0,1\n", 1, 1},
      {"only line feeds", std::string(1 << 20, '\n'), 0, 0},
      {"only separators", pre + std::string(1 << 20, ','), 0, 0},
      {"many header names", pre + std::string(1 << 20, ',') + "\n0,1\n", 1, 1},
  };
  CsvDir dir;
  for (const Case& c : cases) {
    for (const char* ext : {".csv", ".txt"}) {
      const ChildLoad r = loadInChild(dir.write(std::string("bad") + ext, c.content));
      const int expected = std::string(ext) == ".csv" ? c.csv : c.txt;
      // Only the outcomes 0 and 1 are checked; with -1 it is enough that the load does not crash.
      if (expected >= 0) {
        EXPECT_EQ(r.loaded, expected == 1) << c.name << ext;
      }
      if (!kSanitized) {
        const long fileKb = static_cast<long>(c.content.size() / 1024);
        // The limit grows with the file and has a fixed part for small ones: 10 MiB of input
        // allows 16 * 10240 + 16384 = 180224 kilobytes. Sanitizer builds are left out because
        // their bookkeeping inflates the figure.
        EXPECT_LT(r.extraKb, 16 * fileKb + 16 * 1024) << c.name << ext;
      }
    }
  }
}

TEST(CsvLoading, WidestFileLoads) {
  std::string line = "0";
  // Starts at 1 because the line already holds its first value, so the file has exactly
  // kMaxColumns columns.
  for (size_t i = 1; i < csv_reader::CSVValueReader::kMaxColumns; ++i) {
    line += ",1";
  }
  CsvDir dir;
  const ChildLoad r = loadInChild(dir.write("wide.txt", line + "\n" + line + "\n"));
  EXPECT_TRUE(r.loaded);
  if (!kSanitized) {
    EXPECT_LT(r.extraKb, 160 * 1024); // some 600 bytes for every curve
  }
}
