// Dialect sniffing for files no other reader accepted, and the load of a CSV reader's
// columns into a plot result.
#include "curve_readers/csv/csv_loading.h"

#include <climits>
#include <string_view>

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

// The separator from the text after the first number of the first numeric line; that
// text ends with the line feed of its line.
char separatorAfterNumber(std::string_view rest) {
  size_t i = rest.find_first_not_of(" \t");
  const char c1 = i == std::string_view::npos ? '\n' : rest[i];
  if (!startsNumber(c1)) {
    return c1;
  }
  i = rest.find_first_not_of(' ');
  const char c2 = i == std::string_view::npos ? '\n' : rest[i];
  return startsNumber(c2) ? ' ' : '\t';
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
  return readColumns(desc, path, *reader);
}

} // namespace csv
} // namespace postdatareader
