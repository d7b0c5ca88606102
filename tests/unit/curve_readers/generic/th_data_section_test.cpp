#include "curve_readers/generic/th_data_section.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "fixtures/temp_dir.h"
#include "io/number_conversion.h"
#include "io/text_scanner.h"

namespace {

using postdatareader::detail::DataSectionReader;

// The plain rules of a data section over the whole text at once: a token with a sign or
// a digit or point in front goes to the one conversion; anything else is a word of at
// most four characters.
class PlainSection {
public:
  explicit PlainSection(const std::string& text)
      : m_pcPos(text.data()), m_pcEnd(text.data() + text.size()), m_pcBegin(text.data()) {}

  DataSectionReader::Result next(double& dValue, bool bInfWords) {
    while (m_pcPos < m_pcEnd && postdata::io::isSpace(*m_pcPos))
      ++m_pcPos;
    if (m_pcPos == m_pcEnd) {
      m_bEof = true;
      return DataSectionReader::End;
    }
    const char* pc = m_pcPos;
    const char* pcDigits = pc + ((*pc == '+' || *pc == '-') ? 1 : 0);
    if (pcDigits < m_pcEnd && ((*pcDigits >= '0' && *pcDigits <= '9') || *pcDigits == '.')) {
      const char* pcFrom = *pc == '+' ? pc + 1 : pc;
      if (const char* pcStop = postdata::io::convertReal(pcFrom, m_pcEnd, dValue)) {
        m_pcPos = pcStop;
        m_bEof = m_bEof || pcStop == m_pcEnd;
        return DataSectionReader::Number;
      }
    }
    size_t uiLen = 0;
    while (uiLen < 4 && pc + uiLen < m_pcEnd && !postdata::io::isSpace(pc[uiLen]))
      ++uiLen;
    m_pcPos = pc + uiLen;
    m_bEof = m_bEof || (uiLen < 4 && m_pcPos == m_pcEnd);
    const std::string strWord = postdata::io::toLower(std::string(pc, uiLen));
    if (bInfWords && strWord.compare(0, 3, "inf") == 0) {
      dValue = std::numeric_limits<double>::infinity();
      return DataSectionReader::Number;
    }
    if (bInfWords && strWord.compare(0, 4, "-inf") == 0) {
      dValue = -std::numeric_limits<double>::infinity();
      return DataSectionReader::Number;
    }
    return DataSectionReader::NotANumber;
  }
  bool eof() const { return m_bEof; }
  uint64_t offset() const { return uint64_t(m_pcPos - m_pcBegin); }

private:
  const char* m_pcPos;
  const char* m_pcEnd;
  const char* m_pcBegin;
  bool m_bEof = false;
};

std::string randomToken(std::mt19937_64& rng) {
  auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
  auto digits = [&](unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i)
      s += static_cast<char>('0' + pick(10));
    return s;
  };
  static const char* const kOdd[] = {
      "1e",    "1e+",   "5.",    ".5", "+.5",  "-",       "+",      "0x1p3", "inf", "-Inf", "nan",
      "1.5.3", "1e5.3", "abcde", "-0", "1E-2", "1e99999", "2e-400", "1.e3",  "3x",  "."};
  switch (pick(6)) {
  case 0:
    return kOdd[pick(sizeof kOdd / sizeof kOdd[0])];
  case 1: // long mantissas
    return (pick(2) ? "-" : "") + digits(1 + pick(20)) + "." + digits(pick(25));
  default: { // the short decimals of measurement data, with exponents of every length
    std::string s = pick(3) == 0 ? "-" : (pick(8) == 0 ? "+" : "");
    s += digits(1 + pick(5)) + (pick(4) ? "." + digits(pick(8)) : "");
    if (pick(2))
      s += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + digits(1 + pick(5));
    return s;
  }
  }
}

// The reader in place in the scanner's window against the plain rules, token by token,
// on files that cross the scanner's blocks and on memory blocks.
TEST(ThDataSection, SameTokensAsThePlainRules) {
  fixtures::TempDir dir;
  std::mt19937_64 rng(3);
  static const char* const kGaps[] = {" ", "\n", "\t", "\r\n", "   ", " \n "};
  for (int iCase = 0; iCase < 6; ++iCase) {
    std::string strText;
    const size_t uiSize = iCase < 2 ? 3000 : size_t(3) << 20;
    while (strText.size() < uiSize) {
      strText += randomToken(rng);
      strText += kGaps[rng() % 6];
    }
    if (iCase == 3) // a token longer than a whole block
      strText += std::string(size_t(3) << 20, '7') + ".25 ";
    if (iCase % 2 == 1)
      strText += randomToken(rng); // the last token runs into the end
    const std::string strPath = dir.write("section.txt", strText);
    for (bool bFile : {false, true}) {
      postdata::io::TextScanner udScanner;
      if (bFile)
        ASSERT_TRUE(udScanner.open(strPath));
      else
        udScanner.openMemory(strText.data(), strText.size());
      DataSectionReader udReader(udScanner);
      PlainSection udPlain(strText);
      const bool bInfWords = iCase % 3 != 0;
      for (size_t uiToken = 0;; ++uiToken) {
        double dExpected = -7;
        double dActual = -7;
        const DataSectionReader::Result eExpected = udPlain.next(dExpected, bInfWords);
        const DataSectionReader::Result eActual = udReader.next(dActual, bInfWords);
        ASSERT_EQ(eActual, eExpected) << iCase << " token " << uiToken;
        ASSERT_EQ(udReader.eof(), udPlain.eof()) << iCase << " token " << uiToken;
        ASSERT_EQ(udReader.offset(), udPlain.offset()) << iCase << " token " << uiToken;
        if (eExpected == DataSectionReader::Number) {
          ASSERT_EQ(std::memcmp(&dActual, &dExpected, sizeof dActual), 0)
              << iCase << " token " << uiToken;
        }
        if (eExpected == DataSectionReader::End)
          break;
      }
    }
  }
}

} // namespace
