// Dialect sniffing for files no other reader accepted, and the load of a CSV reader's
// columns into a plot result.
#include "curve_readers/csv/csv_loading.h"

#include <cctype>
#include <climits>
#include <string_view>

#include "curve_readers/content_mismatch.h"
#include "curve_readers/csv/csv_wrapper.h"
#include "curve_readers/csv/line_reader.h"
#include "curve_readers/curve_source.h"
#include "io/file_loader_error.h"
#include "io/regular_stream.h"
#include "io/text_util.h"

namespace postdatareader {
namespace csv {

namespace {

inline bool startsNumber(char c) {
  return csv_reader::detail::isDigit(c) || c == '-' || c == '+' || c == '.';
}

using postdata::io::isSpace;

// A value of the sniffed reading starts at i: a number, or a word such as "NaN" that
// ends there (so that "0 NaN 1" is separated by blanks, not by 'N').
bool startsValue(std::string_view rest, size_t i) {
  if (i == std::string_view::npos) {
    return false;
  }
  if (startsNumber(rest[i])) {
    return true;
  }
  const char* const end = rest.data() + rest.size();
  double value;
  const char* after = csv_reader::detail::parseNonFinite(rest.data() + i, end, value);
  return after != nullptr && (after == end || !std::isalnum(static_cast<unsigned char>(*after)));
}

// The separator from the text after the first number of the first numeric line (the
// line without its line feed).
char separatorAfterNumber(std::string_view rest) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string_view::npos) {
    return '\n';
  }
  if (!startsValue(rest, i)) {
    return rest[i];
  }
  i = rest.find_first_not_of(' ');
  return startsValue(rest, i) ? ' ' : '\t';
}

} // namespace

postdata::CSmartPtr<csv_reader::CSVValueReader> detectDialect(std::istream& in) {
  in.clear();
  in.seekg(0);
  int skip = 0;
  char separator = ',';
  {
    csv_reader::detail::LineReader lines(in);
    std::string_view line;
    while (lines.good()) {
      lines.next(line);
      const char* p = line.data();
      const char* const end = p + line.size();
      while (p != end && isSpace(*p)) {
        ++p;
      }
      double value;
      const char* after = csv_reader::detail::parseNumber(p, end, value);
      if (after != nullptr) {
        separator = separatorAfterNumber(std::string_view(after, end - after));
        break;
      }
      if (skip < INT_MAX) {
        ++skip;
      }
    }
  }
  postdata::CSmartPtr<csv_reader::CSVValueReader> reader(
      new csv_reader::CSVValueReader(skip, separator, true));
  // Data loggers write "NaN" or "inf" for samples they could not take.
  reader->setNonFiniteWords(true);
  in.clear();
  in.seekg(0);
  return reader;
}

std::unique_ptr<postdata::CDPlotData> readColumns(const std::string& desc, const std::string& path,
                                                  csv_reader::CSVValueReader& reader) {
  postdata::io::RegularFileStream in(path);
  if (!in)
    throw FileLoaderError("Cannot open file: " + path);
  reader.read(in);
  CSVWrapper channels(reader);
  ChannelToCurveWrapper curves(channels);
  return buildPlot(curves, path, desc);
}

std::unique_ptr<postdata::CDPlotData> readSniffed(const std::string& desc,
                                                  const std::string& path) {
  postdata::io::RegularFileStream in(path);
  if (!in)
    throw FileLoaderError("Cannot open file: " + path);
  postdata::CSmartPtr<csv_reader::CSVValueReader> reader = detectDialect(in);
  in.close();
  try {
    return readColumns(desc, path, *reader);
  } catch (const csv_reader::ParseError& error) {
    // A failure says where only when the text reads as delimited values: rows of numbers
    // after the first (a failure on or before it only says that there are none) and a
    // separator that is no letter or digit (such a guess splits text that is something
    // else).
    if (error.line() > reader->linesToSkip() + 1 &&
        !std::isalnum(static_cast<unsigned char>(reader->separator())))
      throw;
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  }
}

} // namespace csv
} // namespace postdatareader
