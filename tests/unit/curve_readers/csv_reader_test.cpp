#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/csv/line_reader.h"
#include "io/value_arrays.h"

using namespace csv_reader;

namespace {

using Columns = std::vector<std::vector<double>>;

// Copies the values out, so two reads or a read and a literal can be compared with one EXPECT_EQ.
Columns columnsOf(const CSVValueReader& r) {
  Columns c;
  for (size_t i = 0; i < r.columnCount(); ++i) {
    c.push_back(r.column(i));
  }
  return c;
}

// Turns the outcome into text, so that success and failure can be compared the same way. Only
// ParseError is caught; another exception reaches the test framework and fails the test.
template <typename Reader> std::string errorOf(Reader& reader, const std::string& text) {
  std::istringstream in(text);
  try {
    reader.read(in);
  } catch (const ParseError& e) {
    return e.what();
  }
  return "(no error)";
}

// Four lines, to match the skip count of 4 given to the readers that use it.
const char* const kPreamble = "p1\np2\np3\np4\n";

} // namespace

TEST(CsvKalvorReader, ReadsPreambleHeaderAndValues) {
  CSVKalvorReader r(4, ',', false);
  std::istringstream in(std::string(kPreamble) +
                        "Time [s],Head - Ax [g],Head - Ay [g]\n0,1,2\n0.5,3,4\n");
  r.read(in);
  EXPECT_EQ(r.headers(), (std::vector<std::string>{"Time [s]", "Head - Ax [g]", "Head - Ay [g]"}));
  EXPECT_EQ(columnsOf(r), (Columns{{0, 0.5}, {1, 3}, {2, 4}}));
}

TEST(CsvKalvorReader, HeaderNamesOfSeveralLinesAreJoined) {
  // Every line before the first one that starts with a number adds names; a line holding
  // one number and nothing else is still a header line.
  CSVKalvorReader r(4, ',', false);
  // "42" stands alone and so counts as a name, while " 1.5e1 ,2,3,4" starts the values. That gives
  // four names for four columns, and 1.5e1 reads as 15.
  std::istringstream in(std::string(kPreamble) + "Time,A\n\n42\nB\n 1.5e1 ,2,3,4\n");
  r.read(in);
  EXPECT_EQ(r.headers(), (std::vector<std::string>{"Time", "A", "42", "B"}));
  EXPECT_EQ(columnsOf(r), (Columns{{15}, {2}, {3}, {4}}));
}

// A header without values is no error at this level; the reader just ends up with no columns.
TEST(CsvKalvorReader, FileWithoutDataLineHasNoColumns) {
  for (const char* tail : {"Time,X\n", "Time,X", "Time,X\n\n"}) {
    CSVKalvorReader r(4, ',', false);
    std::istringstream in(std::string(kPreamble) + tail);
    r.read(in);
    EXPECT_EQ(r.columnCount(), 0u) << tail;
  }
}

TEST(CsvValueReader, LineEndsBlankLinesAndLastLineWithoutLineFeed) {
  CSVValueReader r(0, ',', false);
  // Lines holding nothing but white space are passed over, whatever their line end, and the last
  // row counts without a line feed.
  std::istringstream in("1,2\r\n\r\n  \t\n3,4\n\n5, 6");
  r.read(in);
  EXPECT_EQ(columnsOf(r), (Columns{{1, 3, 5}, {2, 4, 6}}));
}

TEST(CsvValueReader, ExtraTokensAreIgnoredAndReadsStartAfresh) {
  CSVValueReader r(1, ';', false);
  // The first value line fixes the width at two columns, so the "x" in the next line is not even
  // read as a number.
  std::istringstream first("skip\n1;2\n3;4;x;\n");
  r.read(first);
  EXPECT_EQ(columnsOf(r), (Columns{{1, 3}, {2, 4}}));
  std::istringstream second("skip\n7\n");
  r.read(second);
  EXPECT_EQ(columnsOf(r), (Columns{{7}}));
  // The second read had one column, so the second column of the first read must be gone.
  EXPECT_THROW(r.column(1), std::out_of_range);
}

TEST(CsvValueReader, SkipEmptyDropsEmptyTokens) {
  CSVValueReader r(0, ' ', true);
  std::istringstream in("  1   2 3\n4 5   6  \n");
  r.read(in);
  // Runs of blanks, also at either end of a line, give no tokens, so both lines have three values.
  EXPECT_EQ(columnsOf(r), (Columns{{1, 4}, {2, 5}, {3, 6}}));
  // A first line of nothing but separators has no columns; the lines after it add none.
  CSVValueReader none(0, ',', true);
  std::istringstream separators(",,,\n1,2\n3,4\n");
  none.read(separators);
  EXPECT_EQ(none.columnCount(), 0u);
}

TEST(CsvValueReader, NumberNotation) {
  struct Case {
    const char* token;
    double value; // NaN: must be refused
  };
  const double no = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {" 2.5 ", 2.5},     {"+3", 3},    {"-.5", -0.5},  {"1.", 1},        {"1e3", 1000},
      {"+1.5E-2", 0.015}, {"\t7\r", 7}, {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0},
      {"inf", no},        {"nan", no},  {"0x10", no},   {"+-1", no},      {"-+1", no},
      {".", no},          {"-", no},    {"e5", no},     {"", no},         {"1 2", no},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      CSVValueReader r(0, ',', false);
      std::istringstream in(std::string("0,") + c.token + "\n");
      if (std::isnan(c.value)) {
        EXPECT_THROW(r.read(in), ParseError) << '"' << c.token << '"';
        return;
      }
      ASSERT_NO_THROW(r.read(in)) << '"' << c.token << '"';
      EXPECT_EQ(r.column(1).at(0), c.value) << '"' << c.token << '"';
    }();
  }
}

// Data loggers write words for samples they could not take; only a reader told so (the
// sniffed reading) takes them, as the values they name, with the number grammar unchanged.
TEST(CsvValueReader, NonFiniteWordsWhenAsked) {
  struct Case {
    const char* token;
    double value;      // NaN with sign: check the sign bit too
    const char* error; // null: read; otherwise the message with the words taken
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* const convert = "Cannot convert the value to a number (double).";
  const char* const after = "Unexpected tokens after number.";
  const Case cases[] = {
      {"NaN", nan, nullptr},        {"nan", nan, nullptr},  {" NAN\t", nan, nullptr},
      {"-nan", -nan, nullptr},      {"+NaN", nan, nullptr}, {"inf", inf, nullptr},
      {"-Inf", -inf, nullptr},      {"+INF", inf, nullptr}, {"Infinity", inf, nullptr},
      {"-infinity", -inf, nullptr}, {"2.5", 2.5, nullptr},  {"nanx", 0, after},
      {"infinit", 0, after},        {"Inf5", 0, after},     {"na", 0, convert},
      {"in", 0, convert},           {"-", 0, convert},      {"n a n", 0, convert},
      {"1nan", 0, after},           {"#N/A", 0, convert},   {"0xNaN", 0, after},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      const std::string text = std::string("0,") + c.token + ",1\n";
      CSVValueReader plain(0, ',', true);
      if (c.error == nullptr && !std::isfinite(c.value)) {
        // Without the setting the word is no number, as in the product's dialect.
        EXPECT_NE(errorOf(plain, text).find(convert), std::string::npos) << c.token;
      }
      CSVValueReader words(0, ',', true);
      words.setNonFiniteWords(true);
      std::istringstream in(text);
      if (c.error != nullptr) {
        EXPECT_EQ(errorOf(words, text),
                  "At line 1: " + text.substr(0, text.size() - 1) + "\n" + c.error + "\n")
            << c.token;
        return;
      }
      ASSERT_NO_THROW(words.read(in)) << c.token;
      const double got = words.column(1).at(0);
      if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(got)) << c.token;
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.token;
      } else {
        EXPECT_EQ(got, c.value) << c.token;
      }
      EXPECT_EQ(words.column(2).at(0), 1.0) << c.token;
    }();
  }
}

// A word is one value: it never takes in a separator that is a letter of it.
TEST(CsvValueReader, NonFiniteWordsStopAtTheSeparator) {
  CSVValueReader r(0, 'a', true);
  r.setNonFiniteWords(true);
  std::istringstream in("1a2\nnan\n");
  EXPECT_THROW(r.read(in), ParseError);
  CSVValueReader blanks(0, ' ', true);
  blanks.setNonFiniteWords(true);
  std::istringstream spaced("0 nan inf\n1  -Inf  NaN\n");
  ASSERT_NO_THROW(blanks.read(spaced));
  EXPECT_TRUE(std::isnan(blanks.column(1).at(0)));
  EXPECT_EQ(blanks.column(2).at(0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(blanks.column(1).at(1), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(blanks.column(2).at(1)));
}

TEST(CsvValueReader, SeparatorThatCanBePartOfANumber) {
  // A sniffed separator may be 'e': the tokens end at it, not where a number would.
  CSVValueReader r(0, 'e', true);
  // Split at 'e', the first line is 0.5, 1 and 2; read as a number first, it would begin with
  // 0.5e1, which is 5.
  std::istringstream in("0.5e1e2\n1e3e4\n");
  r.read(in);
  EXPECT_EQ(columnsOf(r), (Columns{{0.5, 1}, {1, 3}, {2, 4}}));
}

namespace {

// A stream that cannot tell its size.
class UnseekableBuffer : public std::stringbuf {
public:
  explicit UnseekableBuffer(const std::string& text) : std::stringbuf(text) {}

protected:
  // A position of -1 is how a stream buffer reports that it cannot seek, so asking for the size
  // fails while reading still works.
  pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override { return pos_type(off_type(-1)); }
};

} // namespace

TEST(CsvValueReader, ManyRowsWhoseLengthChanges) {
  // The room for the rows is planned from the first ones; later rows that are shorter
  // or longer, or a stream of unknown size, must still give every value.
  struct Case {
    const char* name;
    int longRows, shortRows;
    bool longFirst, seekable;
  };
  const Case cases[] = {
      {"long rows, then many short ones", 1500, 20000, true, true},
      {"short rows, then long ones", 5000, 3000, false, true},
      {"unknown size", 100, 20000, true, false},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      std::string text;
      Columns expected(3);
      const int rows = c.longRows + c.shortRows;
      for (int row = 0; row < rows; ++row) {
        const bool isLong = c.longFirst ? row < c.longRows : row >= c.shortRows;
        const double v[3] = {double(row), isLong ? row + 0.25 : row % 10, -0.5 * row};
        char line[128];
        std::snprintf(line, sizeof line, isLong ? "%.9f , %.9f,%.9f   \n" : "%.0f,%.0f,%.1f\n",
                      v[0], v[1], v[2]);
        text += line;
        for (int i = 0; i < 3; ++i) {
          expected[i].push_back(v[i]);
        }
      }
      UnseekableBuffer unseekable(text);
      std::istringstream seekable(text);
      std::istream unseekableStream(&unseekable);
      CSVValueReader r(0, ',', true);
      r.read(c.seekable ? static_cast<std::istream&>(seekable) : unseekableStream);
      ASSERT_EQ(columnsOf(r), expected) << c.name;
      for (size_t i = 0; i < 3; ++i) {
        // Every array asked for is one of its own, with the same values.
        const postdata::DoubleArraySmartPtrType first = r.columnArray(i, rows);
        const postdata::DoubleArraySmartPtrType second = r.columnArray(i, rows + 1);
        ASSERT_NE(first.get(), second.get()) << c.name;
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), first.get())) << c.name;
        EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), second.get())) << c.name;
      }
    }();
  }
}

namespace {

// The reading rules of CSVValueReader in their plainest form: whole lines, every token
// split off before it is read.
struct Outcome {
  // Left empty when error is set, even if rows before the faulty line were read.
  Columns columns;
  std::string error;
};

// Serves as the model for the random test below: slow, but each rule can be seen. It shares
// parseNumber with the real reader, so it checks the splitting and line handling, while the number
// tests further down check the conversion.
Outcome plainRead(const std::string& text, int skip, char sep, bool skipEmpty) {
  std::istringstream in(text);
  std::string line;
  int number = 1;
  // Builds the same text as ParseError::what(), with the line number as it stands at the moment of
  // the call.
  auto failure = [&](const std::string& shown, const char* message) {
    return Outcome{{}, "At line " + std::to_string(number) + ": " + shown + "\n" + message + "\n"};
  };
  auto trim = [](std::string t) {
    const char* ws = " \n\t\r";
    const size_t b = t.find_first_not_of(ws);
    return b == std::string::npos ? std::string() : t.substr(b, t.find_last_not_of(ws) - b + 1);
  };
  // With ',' the text "a,,b," gives "a", "", "b" and "", or just "a" and "b" when empty tokens are
  // skipped. A token of blanks is not empty here, since trimming comes later.
  auto split = [&](const std::string& l) {
    std::vector<std::string> tokens;
    size_t from = 0;
    for (;;) {
      const size_t at = l.find(sep, from);
      std::string token = l.substr(from, at == std::string::npos ? std::string::npos : at - from);
      if (!(skipEmpty && token.empty())) {
        tokens.push_back(token);
      }
      if (at == std::string::npos) {
        return tokens;
      }
      from = at + 1;
    }
  };
  for (int i = 0; i < skip; ++i) {
    // getline succeeds on a last line without line feed but sets the end flag. Checking good() as
    // well refuses a file that ends inside the skipped part, such as "a\nb" with two lines to
    // skip.
    if (!std::getline(in, line) || !in.good()) {
      return failure(line, "Cannot skip the given amount of lines.");
    }
    ++number;
  }
  Outcome out;
  std::getline(in, line);
  // An empty first line means no columns and no error, and the rest of the text is not read.
  if (line.empty()) {
    return out;
  }
  // The first line alone decides the number of columns.
  out.columns.resize(split(line).size());
  std::string shown = line;
  for (;;) {
    const std::vector<std::string> tokens = split(shown);
    // Runs over the columns and not the tokens, so tokens beyond the width of the first line are
    // ignored.
    for (size_t i = 0; i < out.columns.size(); ++i) {
      if (i >= tokens.size()) {
        return failure(shown, "Invalid column length.");
      }
      const std::string token = trim(tokens[i]);
      double value;
      const char* end = detail::parseNumber(token.data(), token.data() + token.size(), value);
      if (end == nullptr) {
        return failure(shown, "Cannot convert the value to a number (double).");
      }
      // The number may end early, as in "1.5abc"; whatever is left of the trimmed token is then an
      // error.
      if (!trim(std::string(end, token.data() + token.size())).empty()) {
        return failure(shown, "Unexpected tokens after number.");
      }
      out.columns[i].push_back(value);
    }
    // Blank lines are passed over but still counted, so an error names the line as an editor would
    // show it. Later lines are trimmed before they are split, unlike the first.
    do {
      if (!std::getline(in, line)) {
        return out;
      }
      ++number;
      shown = trim(line);
    } while (shown.empty());
  }
}

} // namespace

TEST(CsvValueReader, SameResultsAsThePlainRules) {
  // Lines of every shape, many of them and long enough to cross the line source's
  // blocks, against the plain rules: values, or the error with its line.
  std::mt19937 rng(5);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto number = [&]() {
    char text[64];
    const double v = std::ldexp(static_cast<double>(rng()), pick(40) - 30) * (pick(2) ? -1 : 1);
    static const char* const kFormats[] = {"%.3f", "%.6e", "%.0f", "%.17g", "%+.2f", "%.5E", "%g"};
    std::snprintf(text, sizeof text, kFormats[pick(7)], v);
    return std::string(text);
  };
  struct Case {
    char sep;
    bool skipEmpty;
    int columns, lines;
    bool withError;
  };
  const Case cases[] = {
      {',', false, 5, 60000, false}, {',', true, 3, 60000, true},  {' ', true, 4, 50000, false},
      {';', false, 1, 3000, true},   {'\t', true, 6, 3000, false}, {',', true, 2, 200, true},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      const int columns = c.columns;
      const int errorLine = c.withError ? pick(c.lines) : -1;
      std::string text = "skipped\n";
      for (int l = 0; l < c.lines; ++l) {
        const int shape = l == 0 || pick(4) ? 0 : pick(10);
        std::string line;
        const int tokens = columns + (shape == 1 && l == errorLine ? -1 : shape == 2 ? 1 : 0);
        for (int t = 0; t < tokens; ++t) {
          if (t > 0) {
            line += c.sep;
            if (shape == 3 && c.skipEmpty) {
              line += c.sep; // an empty token to drop
            }
          }
          std::string token = number();
          if (shape == 4 && t == tokens - 1) {
            token = " " + token + " ";
          }
          if (shape == 5 && t == 0) {
            // Longer than the quick reading takes.
            token.insert(token[0] == '-' || token[0] == '+' ? 1 : 0, std::string(20, '0'));
          }
          if (l == errorLine && t == tokens / 2 && shape != 1) {
            token += "x";
          }
          line += token;
        }
        if (shape == 6) {
          line += '\r';
        } else if (shape == 7) {
          text += "\n"; // a blank line first
        } else if (shape == 8) {
          line += "\r\r";
        }
        text += line;
        if (l + 1 < c.lines || pick(2)) {
          text += '\n';
        }
      }
      const Outcome expected = plainRead(text, 1, c.sep, c.skipEmpty);
      CSVValueReader r(1, c.sep, c.skipEmpty);
      const std::string error = errorOf(r, text);
      if (expected.error.empty()) {
        ASSERT_EQ(error, "(no error)") << c.sep << c.lines;
        ASSERT_EQ(columnsOf(r), expected.columns) << c.sep << c.lines;
      } else {
        ASSERT_EQ(error, expected.error) << c.sep << c.lines;
      }
    }();
  }
}

TEST(CsvReader, OneHeaderLineBeforeTheValues) {
  CSVReader r(1, ',', true);
  // With empty fields skipped the header has two names, which fits the two values; keeping the
  // empty one would make three.
  std::istringstream in("title\nA,,B\n1,2\n");
  r.read(in);
  EXPECT_EQ(r.headers(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(columnsOf(r), (Columns{{1}, {2}}));
}

TEST(CsvReader, HeaderFieldsAndQuotes) {
  struct Case {
    const char* line;
    std::vector<std::string> names;
  };
  // Blanks around a field are dropped but those inside quotes stay, and a doubled quote stands for
  // one. A separator at the end of the line adds no name, while one at the start or in the middle
  // leaves an empty name.
  const Case cases[] = {
      {"\"a\"\"b,c\",d", {"a\"b,c", "d"}},
      {"  x , \" y \" ,z\r", {"x", " y ", "z"}},
      {"a,,b,", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"\"\"", {""}},
      {"\"q\"tail,b", {"q\"tai", "b"}},
  };
  for (const Case& c : cases) {
    CSVReader r(0, ',', false);
    std::istringstream in(std::string(c.line) + "\n");
    r.read(in); // no value line: no columns, no header check
    EXPECT_EQ(r.headers(), c.names) << c.line;
  }
}

TEST(CsvReaders, ParseErrorsQuoteTheLineAndItsNumber) {
  struct Case {
    int kind; // 0 value reader (skip 2, ',', keep empty), 1 value reader skipping empty,
              // 2 program dialect
    std::string text;
    std::string error;
  };
  const std::string pre(kPreamble);
  const std::string header = "Time [s],Head - Ax [g],Head - Ay [g]\n";
  const Case cases[] = {
      {0, "a\n", "At line 2: \nCannot skip the given amount of lines.\n"},
      {0, "a\nb", "At line 2: b\nCannot skip the given amount of lines.\n"},
      {2, "p1\np2\n", "At line 3: \nCannot skip the given amount of lines.\n"},
      {0, "a\nb\n1,2,3\n4,5\n", "At line 4: 4,5\nInvalid column length.\n"},
      {0, "a\nb\n1,2,3\n\n\n4,,6\n",
       "At line 6: 4,,6\nCannot convert the value to a number (double).\n"},
      {1, "a\nb\n1,2,3\n4,,6\n", "At line 4: 4,,6\nInvalid column length.\n"},
      {0, "a\nb\n1,2,3\n4, 5 ,1.5abc\n",
       "At line 4: 4, 5 ,1.5abc\nUnexpected tokens after number.\n"},
      {0, "a\nb\n1,2,x\n", "At line 3: 1,2,x\nCannot convert the value to a number (double).\n"},
      {2, pre + header + "0,1,2\n0.1,x,2\n",
       "At line 7: 0.1,x,2\nCannot convert the value to a number (double).\n"},
      {2, pre + header + "0,1x,2\n", "At line 6: 0,1x,2\nUnexpected tokens after number.\n"},
      {2, pre + "Time,Ax\n0,1,2\n",
       "At line 6: 0,1,2\nThe amount of header columns (2) and value columns(3) don't match.\n"},
      {2, pre + "Time,\"Ax,Ay\n0,1,2\n", "At line 5: Time,\"Ax,Ay\nNo closing quotes found.\n"},
  };
  for (const Case& c : cases) {
    std::string got;
    if (c.kind == 0) {
      CSVValueReader r(2, ',', false);
      got = errorOf(r, c.text);
    } else if (c.kind == 1) {
      CSVValueReader r(2, ',', true);
      got = errorOf(r, c.text);
    } else {
      CSVKalvorReader r(4, ',', false);
      got = errorOf(r, c.text);
    }
    EXPECT_EQ(got, c.error) << c.text;
  }
}

// Row failures know the value column they happened in (from 1); failures of a whole line
// have none. The reader keeps the failure of its last read.
TEST(CsvReaders, ParseErrorNamesTheValueColumn) {
  struct Case {
    bool skipEmpty;
    std::string text;
    int line;
    int column;
    std::string withColumn;
  };
  const Case cases[] = {
      {true, "1,2,3\n\n4,x,6\n", 3, 2,
       "At line 3, column 2: 4,x,6\nCannot convert the value to a number (double).\n"},
      {true, "1,2,3\n4,,,5\n", 2, 3, "At line 2, column 3: 4,,,5\nInvalid column length.\n"},
      {false, "1,2,3\n4,5,6z\n", 2, 3,
       "At line 2, column 3: 4,5,6z\nUnexpected tokens after number.\n"},
      {false, "1,2\n\n\nq,2\n", 4, 1,
       "At line 4, column 1: q,2\nCannot convert the value to a number (double).\n"},
      {false, "", 1, 0, "At line 1: \nCannot skip the given amount of lines.\n"},
  };
  for (const Case& c : cases) {
    // A failed check ends this row only.
    [&] {
      CSVValueReader r(c.text.empty() ? 1 : 0, ',', c.skipEmpty);
      std::istringstream in(c.text);
      try {
        r.read(in);
        ADD_FAILURE() << c.text << ": no error";
        return;
      } catch (const ParseError& e) {
        EXPECT_EQ(e.line(), c.line) << c.text;
        EXPECT_EQ(e.column(), c.column) << c.text;
        EXPECT_EQ(e.textWithColumn(), c.withColumn) << c.text;
        ASSERT_NE(r.lastError(), nullptr) << c.text;
        EXPECT_STREQ(r.lastError()->what(), e.what()) << c.text;
      }
      std::istringstream again("1,2\n3,4\n");
      r.read(again);
      EXPECT_EQ(r.lastError(), nullptr) << c.text << ": a later read clears it";
    }();
  }
}

TEST(CsvReaders, ParseErrorCarriesTheLineNumber) {
  CSVKalvorReader r(4, ',', false);
  std::istringstream in(std::string(kPreamble) + "Time,A,B\n0,1,bad\n");
  try {
    r.read(in);
    FAIL() << "no error";
  } catch (const ParseError& e) {
    // Four skipped lines and one header line put the value line at 6.
    EXPECT_EQ(e.line(), 6);
  }
  // The reader still holds the faulty line after the exception has left read().
  EXPECT_EQ(r.currentLine(), "0,1,bad");
}

TEST(CsvReaders, TooManyColumnsAreRefusedBeforeAllocating) {
  std::string line = "0";
  // Starting at 0 adds kMaxColumns values to the first one, so the line is one over the limit.
  for (size_t i = 0; i < CSVValueReader::kMaxColumns; ++i) {
    line += ",1";
  }
  CSVValueReader r(0, ',', true);
  EXPECT_EQ(errorOf(r, line + "\n"), "At line 1: " + line + "\nToo many value columns.\n");
  EXPECT_EQ(r.columnCount(), 0u);

  // Names are counted over all header lines of the program's dialect.
  const std::string half = std::string(CSVValueReader::kMaxColumns / 2, ',') + "x";
  CSVKalvorReader k(0, ',', false);
  EXPECT_EQ(errorOf(k, half + "\n" + half + "\n0,1\n"),
            "At line 2: " + half + "\nToo many header columns.\n");
}

TEST(CsvLineReader, MatchesGetlineAcrossBlockBoundaries) {
  std::mt19937 rng(7);
  // The line feed is listed twice to get many short and empty lines.
  const char alphabet[] = {'a', 'b', '\n', '\n', '\r', ','};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 200);
    for (int i = 0; i < len; ++i) {
      text += alphabet[rng() % sizeof alphabet];
    }
    if (round % 10 == 0) {
      text += std::string(1000, 'x'); // a line far longer than the block
    }
    std::istringstream expectedIn(text);
    std::istringstream actualIn(text);
    // Blocks of 16 bytes make lines cross a block boundary all the time, at ever different places.
    detail::LineReader lines(actualIn, 16);
    std::string expected;
    std::string_view actual;
    for (;;) {
      const bool e = static_cast<bool>(std::getline(expectedIn, expected));
      const bool a = lines.next(actual);
      ASSERT_EQ(a, e) << text;
      // After a last line without line feed getline succeeds and yet good() is false; the line
      // reader has to show the same state.
      ASSERT_EQ(lines.good(), expectedIn.good()) << text;
      if (!e) {
        break;
      }
      // Compared before the next call, as the view may point into a buffer that is then refilled.
      ASSERT_EQ(std::string(actual), expected) << text;
    }
  }
}

// A reader's block serves the next reader (no fresh megabyte per load); the text an
// earlier one left in it never shows past the end of the new text.
TEST(CsvLineReader, AReusedBlockShowsZerosPastTheText) {
  postdata::io::dropKeptValueArrays();
  postdata::io::setValueArrayKeeping(size_t(64) << 20, 60000);
  std::string_view line;
  {
    std::istringstream in(std::string(300000, '7') + "\n");
    detail::LineReader lines(in);
    ASSERT_TRUE(lines.next(line));
    EXPECT_EQ(line.size(), 300000u);
  }
  const size_t kept = postdata::io::keptValueBytes();
  EXPECT_GE(kept, size_t(1) << 20);
  {
    std::istringstream in("1,2\n");
    detail::LineReader lines(in);
    ASSERT_TRUE(lines.next(line));
    EXPECT_LT(postdata::io::keptValueBytes(), kept);
    EXPECT_EQ(line, "1,2");
    EXPECT_EQ(std::string(line.data() + line.size(), detail::LineReader::kPadding),
              '\n' + std::string(detail::LineReader::kPadding - 1, '\0'));
    EXPECT_FALSE(lines.next(line));
  }
  postdata::io::setValueArrayKeeping(postdata::io::kDefaultKeep, 10000);
  postdata::io::dropKeptValueArrays();
}

TEST(CsvNumbers, SameValuesAsFromChars) {
  // The reader's own conversions must round exactly as from_chars does, on the short
  // decimals of measurement data and on the long or extreme forms they hand on.
  std::mt19937_64 rng(11);
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (rng() % 2) {
      text += '-';
    }
    const int intDigits = static_cast<int>(rng() % 12);
    // Up to 8 decimals as a rule, and up to 24 in every seventh number to get beyond what a double
    // can hold.
    const int fracDigits = static_cast<int>(rng() % (i % 7 == 0 ? 25 : 9));
    for (int d = 0; d < intDigits; ++d) {
      text += static_cast<char>('0' + rng() % 10);
    }
    if (fracDigits > 0 || intDigits == 0) {
      text += '.';
      // Adds at least one digit, so a number without an integer part becomes ".5" and not a bare
      // point.
      for (int d = 0; d < std::max(fracDigits, 1); ++d) {
        text += static_cast<char>('0' + rng() % 10);
      }
    }
    if (rng() % 3 == 0) {
      text += (rng() % 2) ? 'e' : 'E';
      text += (rng() % 2) ? "-" : "+";
      // Exponents reach 29, or 399 in every fifth number, which goes past the range of a double.
      // Up to two leading zeros must not change them.
      text += std::string(rng() % 3, '0') + std::to_string(rng() % (i % 5 == 0 ? 400 : 30));
    }
    // What follows a number decides where it ends; the reader looks at eight bytes at once.
    static const char* const kTails[] = {
        "", ",", ",12345678", "e", "E+", ".5", "x1234567", "0123456789012345678901234567", " 1"};
    // Tails such as "e" or "E+" look like an exponent but have no digits, so the number has to end
    // before them.
    text += kTails[rng() % (sizeof kTails / sizeof kTails[0])];
    double expected = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    double actual = -1;
    const char* end = detail::parseNumber(text.data(), text.data() + text.size(), actual);
    ASSERT_EQ(end, r.ptr) << text;
    // Out of range, from_chars leaves its result unset, so just the end position is compared then.
    if (r.ec == std::errc()) {
      // Compares bits, because == would take -0.0 for 0.0.
      ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << text;
    }
    // The same text as a line in a buffer, followed by what may follow a line there
    // (white space or NUL, then anything; here digits that must not be taken).
    std::string padded = text;
    padded += std::string(" \t\r\n\0", 5)[rng() % 5];
    // Fills the padding with digits, so a conversion that reads past the end of the line gives a
    // wrong value and is noticed.
    padded.resize(text.size() + detail::LineReader::kPadding, '7');
    double fromBuffer = -1;
    const char* bufferEnd =
        detail::parseNumberPadded(padded.data(), padded.data() + text.size(), fromBuffer);
    ASSERT_EQ(bufferEnd == nullptr, end == nullptr) << text;
    if (end != nullptr) {
      // The two texts lie in different buffers, so the offsets are compared and not the pointers.
      ASSERT_EQ(bufferEnd - padded.data(), end - text.data()) << text;
      ASSERT_EQ(std::memcmp(&fromBuffer, &actual, sizeof actual), 0) << text;
    }
  }
}

TEST(CsvNumbers, LongMantissasRoundAsFromChars) {
  // Mantissas of 17 to 19 digits take a conversion of their own; it must round as
  // from_chars does, on the exact midpoints between two doubles above all.
  std::mt19937_64 rng(13);
  std::vector<std::string> texts;
  for (int k = 50; k < 64; ++k) {
    for (int i = 0; i < 2000; ++i) {
      // Eight times a double of the binade [2^k, 2^(k+1)) plus half its spacing.
      const unsigned __int128 ulp8 = static_cast<unsigned __int128>(8) << k >> 52;
      // Even i gives the exact midpoint of two doubles. Odd i moves it by -1, 0 or +1 eighth; the
      // -1 works in unsigned arithmetic because the sum wraps round.
      const unsigned __int128 eighths =
          (static_cast<unsigned __int128>(8) << k) + (rng() % (uint64_t(1) << 52)) * ulp8 +
          ulp8 / 2 + static_cast<unsigned __int128>(static_cast<int>(rng() % 3) - 1) * (i % 2);
      const uint64_t whole = static_cast<uint64_t>(eighths / 8);
      std::string text = std::to_string(whole);
      if (eighths % 8 != 0) {
        char fraction[8];
        // An eighth is 0.125, so the remainder times 125 gives the three decimals: 3 becomes
        // ".375".
        std::snprintf(fraction, sizeof fraction, ".%03u", static_cast<unsigned>(eighths % 8) * 125);
        text += fraction;
      }
      texts.push_back(text);
      // The same value with its point elsewhere and an exponent to make up for it.
      const std::string digits = std::to_string(whole);
      // Moves the point behind the first digit, so 1234 becomes "1.234e+3"; the fraction is left
      // out here.
      texts.push_back(digits.substr(0, 1) + "." + digits.substr(1) + "e+" +
                      std::to_string(digits.size() - 1));
    }
  }
  for (int i = 0; i < 100000; ++i) {
    // Midpoints of two doubles written with 17 to 19 digits: the decimals closest to
    // them, just above or below, which a double rounding would get wrong.
    const long double d = std::ldexp(static_cast<long double>((rng() >> 11) | (uint64_t(1) << 52)),
                                     static_cast<int>(rng() % 120) - 100);
    // Adds half the spacing of doubles at d. The sum needs 54 bits, one more than a double has,
    // hence the long double.
    const long double midpoint = d + std::ldexp(static_cast<long double>(1), std::ilogb(d) - 53);
    char text[64];
    // The precision counts digits after the point, so 16, 17 and 18 print 17, 18 and 19 digits.
    std::snprintf(text, sizeof text,
                  i % 3 == 0   ? "%.16Le"
                  : i % 3 == 1 ? "%.17Le"
                               : "%.18Le",
                  midpoint);
    texts.push_back(text);
  }
  for (int i = 0; i < 100000; ++i) {
    // Round-trip forms of doubles across the range the conversion takes.
    const double v =
        std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 150) - 120);
    char text[64];
    static const char* const kFormats[] = {"%.16e", "%.17g", "%.18e", "%.16E", "%.17f"};
    std::snprintf(text, sizeof text, kFormats[i % 5], i % 2 ? -v : v);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
    // The texts all lie within the range of a double, so each must convert and there is always a
    // value to compare.
    ASSERT_EQ(r.ec, std::errc()) << text;
    double actual = -1;
    ASSERT_EQ(detail::parseNumber(text.data(), text.data() + text.size(), actual), r.ptr) << text;
    ASSERT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << text;
    // A comma ends the number and the sevens after it would change the value if they were read.
    std::string padded = text + ',';
    padded.resize(text.size() + detail::LineReader::kPadding, '7');
    double fromBuffer = -1;
    ASSERT_EQ(detail::parseNumberPadded(padded.data(), padded.data() + text.size(), fromBuffer),
              padded.data() + (r.ptr - text.data()))
        << text;
    ASSERT_EQ(std::memcmp(&fromBuffer, &expected, sizeof actual), 0) << text;
  }
}
