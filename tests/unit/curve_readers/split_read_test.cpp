// Large CSV and generic ASCII files are read in pieces on several threads. These tests
// lower the size from which a file is split, so that small files take the split path
// with several thread counts, and compare everything a load gives with the one-thread
// load: values bit for bit, names, error number, reader and message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "curve_readers/csv/csv_reader.h"
#include "fixtures/temp_dir.h"
#include "io/regular_stream.h"
#include "io/text_split.h"
#include "io/value_arrays.h"
#include "loaders/curves/th_loader.h"
#include "result_model/plot_data.h"

namespace {

constexpr unsigned kThreadCounts[] = {2, 3, 4, 5, 7};

// Forces a thread count (and splitting from one byte on) for as long as it lives.
class SplitSetting {
public:
  explicit SplitSetting(unsigned threads) { postdata::io::setSplitOverride(threads, 1); }
  ~SplitSetting() { postdata::io::setSplitOverride(0, 0); }
  SplitSetting(const SplitSetting&) = delete;
  SplitSetting& operator=(const SplitSetting&) = delete;
};

uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Everything a load hands out, as text: names, units and the bits of every value.
std::string describeLoad(const std::string& path, unsigned threads) {
  const SplitSetting setting(threads);
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  std::ostringstream out;
  out << "error " << loader.fnGetErrorNum() << " reader [" << loader.readerName() << "] message ["
      << loader.errorMessage() << "]\n";
  auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
  if (plot == nullptr) {
    out << (result ? "not plot data\n" : "no result\n");
    return out.str();
  }
  for (size_t g = 0; g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
    out << "group [" << group->fnGetGroupID() << "]\n";
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      out << " signal [" << signal->fnGetPlotSignalID() << "]\n";
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
        out << "  curve [" << curve->fnGetChannelName() << "] [" << curve->fnGetUnits() << "] ["
            << curve->fnGetSignalName() << "] [" << curve->fnGetGroupName() << "] "
            << curve->fnGetSize() << " values:";
        for (unsigned i = 0; i < curve->fnGetSize(); ++i)
          out << ' ' << std::hex << bitsOf(curve->fnGetXData()[i]) << '/'
              << bitsOf(curve->fnGetYData()[i]) << std::dec;
        out << '\n';
      }
    }
  }
  return out.str();
}

// Rows of numbers of varied forms; the first column rises like a time axis.
std::string numberRows(int rows, int columns, char separator, const char* lineEnd, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-500.0, 500.0);
  std::string text;
  char buffer[64];
  for (int r = 0; r < rows; ++r) {
    std::snprintf(buffer, sizeof buffer, "%.4f", r * 1e-3);
    text += buffer;
    for (int c = 1; c < columns; ++c) {
      const char* const formats[] = {"%.6f", "%.16e", "%.3e", "%g"};
      std::snprintf(buffer, sizeof buffer, formats[(r + c) % 4], value(rng));
      text += separator;
      text += buffer;
    }
    text += lineEnd;
  }
  return text;
}

// Rows of one fixed width, so that an even share of them begins exactly at a line start.
std::string evenRows(int rows) {
  std::string text;
  char buffer[64];
  for (int r = 0; r < rows; ++r) {
    std::snprintf(buffer, sizeof buffer, "%09.4f,%09.3f,%09.2f\n", r * 1e-3, r * 0.5, r * 0.25);
    text += buffer;
  }
  return text;
}

// Replaces the line with the given index (from 0) by replacement.
std::string withLine(std::string text, int line, const std::string& replacement) {
  size_t begin = 0;
  for (int i = 0; i < line; ++i)
    begin = text.find('\n', begin) + 1;
  const size_t end = text.find('\n', begin);
  return text.replace(begin, end - begin, replacement);
}

// A generic time-history file: S signals, C components, steps of 1 + S x C numbers,
// perLine numbers to a line.
std::string thFile(int signals, int components, int steps, int perLine, const char* lineEnd,
                   unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::string text = "Title line\nsecond line\n" + std::to_string(signals) + " " +
                     std::to_string(components) + "\n";
  for (int s = 0; s < signals; ++s)
    text += "Signal " + std::to_string(s) + " [mm]\n";
  for (int c = 0; c < components; ++c)
    text += "Component " + std::to_string(c) + "\n";
  char buffer[64];
  int onLine = 0;
  for (int k = 0; k < steps; ++k) {
    for (int i = 0; i <= signals * components; ++i) {
      std::snprintf(buffer, sizeof buffer, i == 0 ? "%.5e" : (i % 2 ? "%.6f" : "%.15e"),
                    i == 0 ? k * 1e-4 : value(rng));
      text += buffer;
      if (++onLine == perLine) {
        text += lineEnd;
        onLine = 0;
      } else {
        text += ' ';
      }
    }
  }
  if (onLine != 0)
    text += lineEnd;
  return text;
}

// Rows of three numbers split by separator, in 16 strides of 128 kB: rows of one form up
// to 80 kB into each stride, then rows of the other, so that samples taken at the start of
// each stride plan from the first form alone (long rows: far fewer values than the text
// holds; short rows: far more).
std::string stridedRows(char separator, bool longFirst) {
  constexpr size_t kStride = size_t(128) << 10;
  const std::string longRow = "0." + std::string(100, '5') + separator + "1." +
                              std::string(100, '2') + separator + "2." + std::string(100, '7') +
                              "\n";
  const std::string shortRow = std::string("4") + separator + "5" + separator + "6\n";
  const std::string& first = longFirst ? longRow : shortRow;
  const std::string& second = longFirst ? shortRow : longRow;
  std::string text;
  for (int k = 0; k < 16; ++k) {
    const size_t strideEnd = text.size() + kStride;
    while (text.size() < strideEnd - (size_t(48) << 10))
      text += first;
    while (text.size() + second.size() + 12 <= strideEnd)
      text += second;
    // Short rows fill the stride exactly, the first one widened to fit.
    const size_t rest = strideEnd - text.size();
    text += "1" + std::string(rest % 6, '0') + separator + "2" + separator + "3\n";
    while (text.size() < strideEnd)
      text += shortRow;
  }
  return text;
}

struct Case {
  const char* name; // file name; the extension picks the reader
  std::string text;
};

std::vector<Case> csvCases() {
  const std::string rows = numberRows(1200, 4, ',', "\n", 1);
  std::string blanks = numberRows(900, 3, ';', "\n", 2);
  for (int line : {700, 450, 200})
    blanks = withLine(blanks, line, "  \t ");
  blanks = withLine(blanks, 333, "1.5;2.5;3.5;4.5;5.5");
  std::string noFinalFeed = numberRows(1000, 3, ' ', "\n", 3);
  noFinalFeed.pop_back();
  const std::string even = evenRows(1201);
  // The program's dialect (a ".csv" name) reports a failing line with its number.
  const std::string preamble = "Title\nProgram\nDate\nComment\n";
  const std::string header = preamble + "Time [s],Ax [g],Ay [g],Az [g]\n";
  const std::string evenHeader = preamble + "Time [s],Ax [g],Ay [g]\n";
  return {
      {"plain.txt", rows},
      {"crlf.txt", numberRows(1100, 5, '\t', "\r\n", 4)},
      {"blanks_and_extra_columns.txt", blanks},
      {"no_final_feed.txt", noFinalFeed},
      {"preamble.txt", "some words\nmore words\n" + numberRows(800, 3, ',', "\n", 5)},
      {"even_rows.txt", even},
      {"program_dialect.csv",
       "Title\nProgram\nDate\nComment\nTime [s],Head - Ax [g],\"Head - Ay [g]\"\n" +
           numberRows(900, 3, ',', "\n", 6)},
      {"crlf_dialect.csv", header + numberRows(1000, 4, ',', "\r\n", 8)},
      {"late_error.csv", header + withLine(rows, 1100, "1.1,2.2,abc,4.4")},
      {"early_error.csv", header + withLine(rows, 5, "1.1,2.2,3.3,4.4x")},
      {"two_errors.csv", header + withLine(withLine(rows, 1000, "9,9,9,q"), 400, "9,oops,9,9")},
      {"short_line_late.csv", header + withLine(rows, 1150, "7,7")},
      {"empty_field_late.csv", header + withLine(rows, 1190, "1,2,,")},
      {"last_line_error.csv", header + rows + "1,2,3,junk"},
      {"error_at_cut.csv", evenHeader + withLine(even, 601, "0,0,bad")},
      {"error_before_cut.csv", evenHeader + withLine(even, 600, "0,0,bad")},
      // Far more and far fewer rows than planned from samples of the text.
      {"rows_beyond_plan.txt", stridedRows(',', true)},
      {"rows_beyond_plan_error.csv", "Title\nProgram\nDate\nComment\nTime [s],Ax [g],Ay [g]\n" +
                                         withLine(stridedRows(',', true), 30000, "1,2,x")},
      {"rows_below_plan.txt", stridedRows(',', false)},
      // Words for missing samples, read by the sniffed reading only, and failures after
      // them: the message names line and column as on one thread.
      {"words.txt", withLine(withLine(rows, 900, "1.5,NaN,-inf,4"), 300, "2.5, nan ,Infinity,INF")},
      {"words.csv", header + withLine(rows, 1000, "1,NaN,2,-Inf")},
      {"words_then_error.txt", withLine(withLine(rows, 500, "1,nan,2,3"), 1100, "1,2,bad,4")},
      {"words_then_error.csv", header + withLine(withLine(rows, 500, "1,nan,2,3"), 1100, "1,2,3")},
  };
}

std::vector<Case> thCases() {
  const std::string plain = thFile(2, 3, 700, 7, "\n", 11);
  std::string cutShort = thFile(2, 2, 600, 5, "\n", 12);
  cutShort += "9.5 1 2\n"; // a last step without all its values
  std::string timeAtEnd = thFile(1, 2, 600, 3, "\n", 13);
  timeAtEnd += "9.5"; // a time value that runs into the end of the data
  std::string valueAtEnd = thFile(1, 2, 600, 3, "\n", 14);
  valueAtEnd += "9.5 1 2";
  std::string wordAtEnd = thFile(1, 2, 600, 3, "\n", 15) + "end";
  std::string infinities = thFile(1, 3, 500, 4, "\n", 16);
  infinities = withLine(infinities, 300, "0.5 Inf -inf INF");
  const std::string thHead = "Title line\nsecond line\n1 2\nSignal [mm]\nX\nY\n";
  return {
      {"plain.lac", plain},
      {"steps_across_lines.lac", thFile(3, 2, 500, 4, "\r\n", 17)},
      // Lines longer than a read block, and shares of the file without a line feed.
      {"long_lines.lac", thFile(2, 3, 60000, 100000, "\n", 19)},
      {"times_only.lac", thFile(3, 0, 2000, 1, "\n", 18)},
      {"cut_short.lac", cutShort},
      {"time_at_end.lac", timeAtEnd},
      {"value_at_end.lac", valueAtEnd},
      {"word_at_end.lac", wordAtEnd},
      {"infinities.lac", infinities},
      // Words that hold two numbers: the pieces after them find their numbers' places anew.
      {"joined_numbers.lac",
       withLine(withLine(plain, 500, "0.5 1.0-2.0 3.0+4.0 5 6"), 100, "0.1 1-2 3 4 5 6 7 Inf8")},
      {"more_numbers_than_words.lac",
       withLine(plain, 650, std::string(2000, '1').insert(1000, "-"))},
      {"late_word.lac", withLine(plain, 650, "1 2 3 4 word 6 7")},
      {"two_words.lac", withLine(withLine(plain, 600, "x 1 2 3"), 200, "1 2 y 3")},
      {"long_word_at_end.lac", plain + "words"},
      // Far more and far fewer numbers than planned from samples of the text.
      {"numbers_beyond_plan.lac", thHead + stridedRows(' ', true)},
      {"numbers_below_plan.lac", thHead + stridedRows(' ', false)},
  };
}

void expectSameLoads(const std::vector<Case>& cases) {
  const fixtures::TempDir dir("split_read");
  for (const Case& c : cases) {
    const std::string path = dir.write(c.name, c.text);
    const std::string one = describeLoad(path, 1);
    for (unsigned threads : kThreadCounts) {
      const uint64_t runs = postdata::io::splitRuns();
      EXPECT_EQ(describeLoad(path, threads), one) << c.name << " on " << threads << " threads";
      EXPECT_GT(postdata::io::splitRuns(), runs) << c.name << ": not split";
    }
  }
}

TEST(SplitRead, CsvLoadsAsOnOneThread) { expectSameLoads(csvCases()); }

TEST(SplitRead, GenericTimeHistoryLoadsAsOnOneThread) { expectSameLoads(thCases()); }

// A split read on fresh pages faults in rows of pages ahead of the values, while pieces
// after it may already be placing theirs there: many small pieces over many such rows,
// with nothing kept from load to load, so that every load gets fresh pages.
TEST(SplitRead, PagesFaultedInAheadKeepTheValuesPlacedThere) {
  postdata::io::setValueArrayKeeping(0, 0);
  const fixtures::TempDir dir("split_read");
  const std::string path = dir.write("rows.lac", thFile(2, 2, 40000, 5, "\n", 21));
  const std::string one = describeLoad(path, 1);
  for (int round = 0; round < 3; ++round)
    for (unsigned threads : {2U, 4U, 8U})
      EXPECT_EQ(describeLoad(path, threads), one) << threads << " threads, round " << round;
  postdata::io::setValueArrayKeeping(postdata::io::kDefaultKeep, 10000);
}

// The value reader's own state after a read: the rows, the values of a failing line read
// so far, the line number and text of the current line and the error.
std::string describeReader(const std::string& path, char separator, int skip, unsigned threads) {
  const SplitSetting setting(threads);
  csv_reader::CSVValueReader reader(skip, separator, false);
  postdata::io::RegularFileStream in(path);
  std::ostringstream out;
  try {
    reader.read(in);
    out << "read\n";
  } catch (const csv_reader::ParseError& e) {
    out << "error at " << e.line() << ": " << e.what();
  }
  out << "line " << reader.currentLineNumber() << " [" << reader.currentLine() << "]\n";
  for (size_t i = 0; i < reader.columnCount(); ++i) {
    out << "column " << i << ':';
    for (double v : reader.column(i))
      out << ' ' << std::hex << bitsOf(v) << std::dec;
    out << '\n';
  }
  return out.str();
}

TEST(SplitRead, CsvValueReaderStateAsOnOneThread) {
  const fixtures::TempDir dir("split_reader");
  const std::string rows = numberRows(1000, 4, ',', "\n", 21);
  const Case cases[] = {
      {"valid", rows},
      {"partial_row", withLine(rows, 900, "1,2,oops,4")},
      {"empty_field", withLine(rows, 700, "1,,3,4")},
      {"too_short", withLine(rows, 950, "1,2")},
  };
  for (const Case& c : cases) {
    const std::string path = dir.write(c.name, c.text);
    const std::string one = describeReader(path, ',', 0, 1);
    for (unsigned threads : kThreadCounts) {
      const uint64_t runs = postdata::io::splitRuns();
      EXPECT_EQ(describeReader(path, ',', 0, threads), one) << c.name << " on " << threads;
      EXPECT_GT(postdata::io::splitRuns(), runs) << c.name << ": not split";
    }
  }
}

TEST(SplitRead, CutsBeginAtLineStartsAndCoverTheText) {
  const std::string text = "aa\nbbbb\n\ncc\nd\n" + std::string(40, 'x') + "\nend";
  postdata::io::SplitSource source;
  source.data = text.data();
  source.size = text.size();
  for (unsigned pieces = 1; pieces <= 12; ++pieces) {
    for (uint64_t begin : {uint64_t(0), uint64_t(3)}) {
      const std::vector<uint64_t> cuts =
          postdata::io::cutAtLines(source, begin, text.size(), pieces);
      ASSERT_GE(cuts.size(), 2u);
      EXPECT_EQ(cuts.front(), begin);
      EXPECT_EQ(cuts.back(), text.size());
      EXPECT_LE(cuts.size(), pieces + 1);
      for (size_t i = 1; i + 1 < cuts.size(); ++i) {
        EXPECT_LT(cuts[i - 1], cuts[i]);
        EXPECT_EQ(text[cuts[i] - 1], '\n') << pieces << " pieces, cut " << i;
      }
    }
  }
  // A share that starts exactly at a line start is cut there.
  const std::string even = "abc\ndef\nghi\njkl\n";
  source.data = even.data();
  source.size = even.size();
  EXPECT_EQ(postdata::io::cutAtLines(source, 0, even.size(), 4),
            (std::vector<uint64_t>{0, 4, 8, 12, 16}));
}

TEST(SplitRead, SplitsOnlyLargeFilesUnlessForced) {
  EXPECT_EQ(postdata::io::splitThreads(postdata::io::kSplitMinBytes - 1, uint64_t(1) << 40), 1u);
  EXPECT_EQ(postdata::io::splitThreads(uint64_t(1) << 40, postdata::io::kSplitPieceBytes), 1u);
  EXPECT_LE(postdata::io::splitThreads(uint64_t(1) << 40, uint64_t(1) << 40),
            postdata::io::kSplitMaxThreads);
  const SplitSetting setting(3);
  EXPECT_EQ(postdata::io::splitThreads(100, 100), 3u);
}

} // namespace
