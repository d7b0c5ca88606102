#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "io/text_scanner.h"

namespace postdata {
class CDPlotGroup;
}

namespace postdatareader {
namespace detail {

// Header of the generic time-history layout: two free lines, then the signal and
// component counts; the rest of the count line is skipped.
struct ThHeader {
  int iSignals = 0;
  int iComponents = 0;
};
ThHeader readThHeader(postdata::io::TextScanner& file);

// A name line: cut at the first line feed or carriage return, trailing blanks removed.
std::string readNameLine(postdata::io::TextScanner& file);

// Bytes between the current position and the end of the file.
inline uint64_t bytesLeft(postdata::io::TextScanner& file) {
  const uint64_t uiSize = file.size();
  const uint64_t uiPos = file.tell();
  return uiPos < uiSize ? uiSize - uiPos : 0;
}

// Counts that the file cannot back are refused before anything is made from them: every
// name needs a line of its own, and the curves of one time step need a value each.
bool countsFitFile(postdata::io::TextScanner& file, int iSignals, int iComponents);

// Numbers of a data section, where line breaks do not matter. The section is pulled from
// the scanner in large pieces and parsed in place; a number is read the way "%lE" reads
// decimal notation (optional sign, digits, optional point, optional exponent), so "nan"
// and hexadecimal forms are no numbers here.
class DataSectionReader {
public:
  enum Result { Number, End, NotANumber };

  explicit DataSectionReader(postdata::io::TextScanner& file) : m_rudFile(file) {}

  // Reads the next number. With bInfWords, a word beginning with "Inf" or "-Inf"
  // (ignoring case; at most four characters are taken) gives an infinity.
  Result next(double& dValue, bool bInfWords) {
    const char* pcEnd = nullptr;
    if (!token(pcEnd))
      return End;
    const char* pc = m_strBuf.data() + m_uiPos;
    const char* pcDigits = pc + ((*pc == '+' || *pc == '-') ? 1 : 0);
    if (pcDigits < pcEnd && (isDigit(*pcDigits) || *pcDigits == '.')) {
      // from_chars refuses a leading '+'; the sign itself is checked above.
      const char* pcFrom = (*pc == '+') ? pc + 1 : pc;
      double d = 0.0;
      std::from_chars_result res = std::from_chars(pcFrom, pcEnd, d);
      if (res.ec == std::errc()) {
        finish(res.ptr, true);
        dValue = d;
        return Number;
      }
      if (res.ec == std::errc::result_out_of_range) {
        finish(res.ptr, true);
        dValue = outOfRangeValue(pcFrom, res.ptr);
        return Number;
      }
    }
    // Not a number: a word of at most four characters.
    const size_t uiLen = std::min<size_t>(4, static_cast<size_t>(pcEnd - pc));
    finish(pc + uiLen, uiLen < 4);
    if (bInfWords) {
      if (uiLen >= 3 && lower(pc[0]) == 'i' && lower(pc[1]) == 'n' && lower(pc[2]) == 'f') {
        dValue = std::numeric_limits<double>::infinity();
        return Number;
      }
      if (uiLen >= 4 && pc[0] == '-' && lower(pc[1]) == 'i' && lower(pc[2]) == 'n' &&
          lower(pc[3]) == 'f') {
        dValue = -std::numeric_limits<double>::infinity();
        return Number;
      }
    }
    return NotANumber;
  }

  // True once a read has run into the end of the data, like feof after fscanf.
  bool eof() const { return m_bEof; }
  // File offset of the next unread byte.
  uint64_t offset() const { return m_rudFile.tell() - (m_strBuf.size() - m_uiPos); }

private:
  static constexpr size_t kPiece = size_t(1) << 20;

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

  // What strtod stores for a number beyond the double range: an infinity on overflow,
  // zero on underflow, both with the number's sign.
  static double outOfRangeValue(const char* pcBegin, const char* pcEnd);

  // Positions m_uiPos on the next token, which is then complete in the buffer up to
  // pcEnd (the next white space or the end of the data). False at the end of the data.
  bool token(const char*& pcEnd) {
    for (;;) {
      if (m_uiPos < m_uiTokenEnd) {
        pcEnd = m_strBuf.data() + m_uiTokenEnd;
        return true;
      }
      const size_t uiSize = m_strBuf.size();
      const char* pcBuf = m_strBuf.data();
      size_t ui = m_uiPos;
      while (ui < uiSize && isSpace(pcBuf[ui]))
        ++ui;
      m_uiPos = ui;
      if (ui < uiSize) {
        size_t uiTok = ui;
        while (uiTok < uiSize && !isSpace(pcBuf[uiTok]))
          ++uiTok;
        if (uiTok < uiSize || m_bSourceDone) {
          m_uiTokenEnd = uiTok;
          continue;
        }
      } else if (m_bSourceDone) {
        m_bEof = true;
        return false;
      }
      refill();
    }
  }

  void finish(const char* pcStop, bool bPeeksPast) {
    m_uiPos = static_cast<size_t>(pcStop - m_strBuf.data());
    // A read that had to look past its last character at the end of the data sets eof.
    if (bPeeksPast && m_uiPos == m_strBuf.size() && m_bSourceDone)
      m_bEof = true;
  }

  void refill();

  postdata::io::TextScanner& m_rudFile;
  std::string m_strBuf;
  std::string m_strPiece;
  size_t m_uiPos = 0;
  size_t m_uiTokenEnd = 0;
  bool m_bSourceDone = false;
  bool m_bEof = false;
};

// The generic layout read into memory: names and the values of every time step.
struct ThTable {
  std::vector<std::string> vstrSignals;
  std::vector<std::string> vstrComponents;
  std::vector<double> vdTimes;
  std::vector<double> vdValues; // step after step, S x C values each
};

// Reads the data section into rudTable (names already read). False on a token that is
// no number. bInfWords as for DataSectionReader::next.
bool readDataSection(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords);

// The whole generic layout: header (both counts 0 is refused, like counts the file cannot
// back), names and data section. False when the content does not have that form.
bool readThTable(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords);

// Adds one signal per signal name to the group, each holding one curve per component.
// With bSignalUnits a component without a usable unit takes the signal's unit; curves
// take the group's ID as group name and strPath as file name.
void addTableCurves(postdata::CDPlotGroup& rudGroup, const ThTable& rudTable,
                    const std::string& strPath, bool bSignalUnits);

} // namespace detail
} // namespace postdatareader
