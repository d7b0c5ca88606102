#pragma once

#include <charconv>
#include <cstddef>
#include <istream>
#include <memory>
#include <string_view>

namespace csv_reader {
namespace detail {

// Line source over an input stream that reads it in large blocks. next() behaves like
// std::getline: the line comes without its '\n', a last line without '\n' is still
// delivered, and good() turns false once a read has run into the end of the input.
// A returned view stays valid until the next call.
class LineReader {
public:
  explicit LineReader(std::istream& in, size_t blockSize = size_t(1) << 20);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when nothing could be read (line is then empty).
  bool next(std::string_view& line);
  bool good() const { return !m_bEof; }

private:
  // Appends at least one more byte of input; false at the end of the input.
  bool fill();

  std::istream& m_rudIn;
  size_t m_uiBlockSize;
  std::unique_ptr<char[]> m_pcBuffer;
  size_t m_uiCapacity = 0;
  size_t m_uiBegin = 0;   // start of the unread text
  size_t m_uiEnd = 0;     // end of the text read so far
  size_t m_uiScanned = 0; // text before this offset holds no '\n'
  bool m_bEof = false;
  bool m_bInputDone = false;
};

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Value of a number token that over- or underflows a double, as strtod gives it.
double outOfRangeValue(const char* first, const char* last);

// Reads a number in the classic notation at first: optional sign, digits with an
// optional decimal point, optional exponent. No "inf", "nan" or hexadecimal forms, and
// no leading white space. Returns the end of the number, or null when there is none.
inline const char* parseNumber(const char* first, const char* last, double& value) {
  const char* start = first;
  if (start != last && *start == '+') {
    ++start; // from_chars refuses the '+' the notation allows
  }
  const char* mantissa = start;
  if (start == first && mantissa != last && *mantissa == '-') {
    ++mantissa;
  }
  if (mantissa == last || !(isDigit(*mantissa) || *mantissa == '.')) {
    return nullptr;
  }
  const std::from_chars_result r = std::from_chars(start, last, value);
  if (r.ec == std::errc::invalid_argument) {
    return nullptr;
  }
  if (r.ec == std::errc::result_out_of_range) {
    value = outOfRangeValue(start, r.ptr);
  }
  return r.ptr;
}

} // namespace detail
} // namespace csv_reader
