#include "curve_readers/diadem_probe.h"

#include <cstring>

#include "io/text_scanner.h"
#include "io/text_util.h"

namespace postdatareader {
namespace diadem {

namespace {

// White space as the regular-expression class \s knows it: the C locale's.
using postdata::io::isSpace;

// Longest first line worth reading: the pattern is decided long before this, unless the
// line is all blanks.
constexpr size_t kProbeLimit = 1 << 16;

} // namespace

bool isDiademFirstLine(const std::string& line) {
  static const char kKeyword[] = "DIAEXTENDED";
  static const char kLanguage[] = "{@:ENGLISH";
  size_t ui = 0;
  while (ui < line.size() && isSpace(line[ui]))
    ++ui;
  if (line.compare(ui, std::strlen(kKeyword), kKeyword) != 0)
    return false;
  ui += std::strlen(kKeyword);
  const size_t uiBlanks = ui;
  while (ui < line.size() && isSpace(line[ui]))
    ++ui;
  if (ui == uiBlanks)
    return false;
  return line.compare(ui, std::strlen(kLanguage), kLanguage) == 0;
}

bool isDiademFile(const std::string& path) {
  postdata::io::TextScanner udFile;
  if (!udFile.open(path))
    return false;
  std::string strLine;
  if (!udFile.readLine(strLine, kProbeLimit))
    return false;
  if (!strLine.empty() && strLine.back() == '\n')
    strLine.pop_back();
  return isDiademFirstLine(strLine);
}

} // namespace diadem
} // namespace postdatareader
