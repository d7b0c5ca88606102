#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/number_conversion.h"
#include "io/text_scanner.h"
#include "io/text_util.h"
#include "io/value_arrays.h"

namespace postdata {
class CDPlotGroup;
}

namespace postdatareader {
namespace detail {

// Header of the generic time-history layout: two free lines, then the signal and
// component counts; the rest of the count line is skipped.
struct ThHeader {
  int signals = 0;
  int components = 0;
};
ThHeader readThHeader(postdata::io::TextScanner& file);

// A name line: cut at the first line feed or carriage return, trailing blanks removed.
std::string readNameLine(postdata::io::TextScanner& file);

// Bytes between the current position and the end of the file.
inline uint64_t bytesLeft(postdata::io::TextScanner& file) {
  const uint64_t size = file.size();
  const uint64_t pos = file.tell();
  return pos < size ? size - pos : 0;
}

// Counts that the file cannot back are refused before anything is made from them: every
// name needs a line of its own, and the curves of one time step need a value each.
bool countsFitFile(postdata::io::TextScanner& file, int signals, int components);

// Numbers of a data section, where line breaks do not matter. The section is parsed in
// place in the scanner's window, up to its last white space; a number is read the way
// "%lE" reads decimal notation (optional sign, digits, optional point, optional exponent),
// so "nan" and hexadecimal forms are no numbers here.
class DataSectionReader {
public:
  enum Result { Number, End, NotANumber };

  explicit DataSectionReader(postdata::io::TextScanner& file) : m_rudFile(file) {
    const char* last = nullptr;
    file.window(m_pcWindow, last);
    m_pcPos = m_pcLimit = m_pcWindow;
  }
  ~DataSectionReader() { m_rudFile.consumeTo(m_pcPos); }
  DataSectionReader(const DataSectionReader&) = delete;
  DataSectionReader& operator=(const DataSectionReader&) = delete;

  // Reads the next number. With infWords, a word beginning with "Inf" or "-Inf"
  // (ignoring case; at most four characters are taken) gives an infinity.
  Result next(double& value, bool infWords) {
    const char* pc = m_pcPos;
    for (;;) {
      while (pc < m_pcLimit && isSpace(*pc))
        ++pc;
      m_pcPos = pc;
      if (pc < m_pcLimit)
        break;
      if (!refill()) {
        m_bEof = true;
        return End;
      }
      pc = m_pcPos;
    }
    // The parsed region ends with white space (or the end of the data), so no number in
    // it is cut short.
    const char* end = m_pcLimit;
    const char* digits = pc + ((*pc == '+' || *pc == '-') ? 1 : 0);
    if (digits < end && (isDigit(*digits) || *digits == '.')) {
      // from_chars refuses a leading '+'; the sign itself is checked above.
      const char* from = (*pc == '+') ? pc + 1 : pc;
      // The exact short cut first, unless it missed a moment ago.
      if (m_uiPlainPause > 0) {
        --m_uiPlainPause;
      } else {
        const char* stop = from;
        if (postdata::io::plainDecimal(stop, end, value)) {
          m_pcPos = stop; // stops before white space: nothing peeked past the data
          return Number;
        }
        m_uiPlainPause = postdata::io::kPlainDecimalPause;
      }
      if (const char* stop = postdata::io::convertReal(from, end, value)) {
        finish(stop, true);
        return Number;
      }
    }
    // Not a number: a word of at most four characters.
    size_t len = 0;
    while (len < 4 && pc + len < end && !isSpace(pc[len]))
      ++len;
    finish(pc + len, len < 4);
    if (infWords) {
      if (len >= 3 && lower(pc[0]) == 'i' && lower(pc[1]) == 'n' && lower(pc[2]) == 'f') {
        value = std::numeric_limits<double>::infinity();
        return Number;
      }
      if (len >= 4 && pc[0] == '-' && lower(pc[1]) == 'i' && lower(pc[2]) == 'n' &&
          lower(pc[3]) == 'f') {
        value = -std::numeric_limits<double>::infinity();
        return Number;
      }
    }
    return NotANumber;
  }

  // True once a read has run into the end of the data, like feof after fscanf.
  bool eof() const { return m_bEof; }
  // File offset of the next unread byte.
  uint64_t offset() const { return m_rudFile.tell() + uint64_t(m_pcPos - m_pcWindow); }

private:
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isSpace(char c) { return postdata::io::isSpace(c); }
  static char lower(char c) { return postdata::io::toLowerAscii(c); }

  void finish(const char* stop, bool peeksPast) {
    m_pcPos = stop;
    // A read that had to look past its last character at the end of the data sets eof.
    if (peeksPast && m_pcPos == m_pcLimit && m_bSourceDone)
      m_bEof = true;
  }

  // Brings more data behind the unparsed rest; false when there is none.
  bool refill();

  postdata::io::TextScanner& m_rudFile;
  const char* m_pcWindow = nullptr; // the scanner's read position
  const char* m_pcPos = nullptr;
  const char* m_pcLimit = nullptr; // end of the part that may be parsed: after the last white space
  unsigned m_uiPlainPause = 0;
  bool m_bSourceDone = false;
  bool m_bEof = false;
};

// The generic layout read into memory: names, the time values and one column of values
// per curve (signal s, component c at s x C + c), each with room for capacity steps.
struct ThTable {
  std::vector<std::string> signals;
  std::vector<std::string> components;
  std::vector<double> times;
  std::vector<postdata::io::ValueArrayPtr> columns;
  size_t capacity = 0;
  unsigned threads = 1; // threads the data section was read on
};

// Reads the data section into table (names already read). False on a token that is
// no number. infWords as for DataSectionReader::next.
bool readDataSection(postdata::io::TextScanner& file, ThTable& table, bool infWords);

// The whole generic layout: header (both counts 0 is refused, like counts the file cannot
// back), names and data section. False when the content does not have that form.
bool readThTable(postdata::io::TextScanner& file, ThTable& table, bool infWords);

// Adds one signal per signal name to the group, each holding one curve per component;
// the curves take over the table's columns.
// With signalUnits a component without a usable unit takes the signal's unit; curves
// take the group's ID as group name and path as file name.
void addTableCurves(postdata::CDPlotGroup& group, ThTable& table, const std::string& path,
                    bool signalUnits);

} // namespace detail
} // namespace postdatareader
