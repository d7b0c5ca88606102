#include "io/number_conversion.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "curve_readers/csv/line_reader.h"
#include "io/text_scanner.h"
#include "unit/curve_readers/th_test_support.h"

namespace {

// Texts at and beyond the edges of the double and float ranges, both signs.
const char* const kTexts[] = {
    "1",
    "-2.5",
    "1e308",
    "1.7976931348623157e308",
    "1.7976931348623159e308",
    "1e309",
    "-1e309",
    "123e400",
    "0.000001e-320",
    "1e-310",
    "-1e-320",
    "2.5e-324",
    "2e-324",
    "-2e-324",
    "1e-400",
    "0.0e999999",
    "1e99999999999",
    "1e-99999999999",
    "3.4028236e38",
    "1e-45",
    "7e-46",
    "-7e-46",
    "00012e-330",
    ".5e-323",
};

bool sameValue(double a, double b) {
  return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// The core stores what the C library's conversions store, for double and float.
TEST(NumberConversion, OutOfRangeValuesAreThoseOfTheCLibrary) {
  for (const char* text : kTexts) {
    const char* end = text + std::strlen(text);
    double d = -7;
    ASSERT_EQ(postdata::io::convertReal(text, end, d), end) << text;
    EXPECT_TRUE(sameValue(d, std::strtod(text, nullptr))) << text << ": " << d;
    float f = -7;
    ASSERT_EQ(postdata::io::convertReal(text, end, f), end) << text;
    const float cf = std::strtof(text, nullptr);
    EXPECT_TRUE(f == cf && std::signbit(f) == std::signbit(cf)) << text << ": " << f;
  }
  // Hexadecimal digits with a binary exponent.
  const char hexHuge[] = "1p99999";
  const char hexTiny[] = "1p-99999";
  double d = 0;
  postdata::io::convertReal(hexHuge, hexHuge + 7, d, std::chars_format::hex);
  EXPECT_EQ(d, HUGE_VAL);
  postdata::io::convertReal(hexTiny, hexTiny + 8, d, std::chars_format::hex);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(postdata::io::convertReal("x1", "x1" + 2, d), nullptr);
}

// The same number text reads the same in every reader that accepts it: the scanner,
// the generic data section and the CSV line reader.
TEST(NumberConversion, EveryReaderReadsTheSameValue) {
  for (const char* text : kTexts) {
    const std::string line = std::string(text) + " ";
    postdata::io::TextScanner scanner;
    scanner.openMemory(line.data(), line.size());
    double fromScanner = -7;
    ASSERT_TRUE(scanner.readDouble(fromScanner)) << text;

    th_test::MemoryFile input(line);
    double fromDataSection = -7;
    ASSERT_TRUE(postdatareader::generic::readNumber(input.file(), fromDataSection)) << text;

    double fromCsv = -7;
    ASSERT_NE(csv_reader::detail::parseNumber(line.data(), line.data() + line.size() - 1, fromCsv),
              nullptr)
        << text;

    EXPECT_TRUE(sameValue(fromScanner, fromDataSection)) << text;
    EXPECT_TRUE(sameValue(fromScanner, fromCsv)) << text;
    EXPECT_TRUE(sameValue(fromScanner, std::strtod(text, nullptr))) << text;
  }
}

// The one-product conversion of 17- to 19-digit mantissas at the edges of what it takes:
// the largest mantissas and powers, ties and near-ties of two doubles, exact quotients,
// and results that round up into the next binade. Where it answers, it must store what
// from_chars stores for the same text.
TEST(NumberConversion, ScaledMantissaAtItsEdges) {
  struct Case {
    uint64_t mantissa;
    int power;
  };
  const Case kCases[] = {
      // The largest mantissas and powers.
      {9999999999999999999u, 22},
      {9999999999999999999u, -22},
      {9999999999999999999u, 0},
      {18446744073709551615u, 0},
      {9223372036854775808u, -22},
      {9223372036854775807u, 22},
      {1000000000000000000u, -22},
      {12345678901234567u, -13},
      {12345678901234567u, 5},
      // Ties of two doubles, to the even one below and above: products, then quotients.
      {9007199254740993u, 0},
      {9007199254740995u, 0},
      {18014398509481986u, 0},
      {18014398509481990u, 0},
      {5, 22},
      {7, 22},
      {90071992547409905u, -1},
      {45035996273704975u, -1},
      {450359962737049750u, -2},
      {5629499534213120625u, -4},
      {5629499534213121875u, -4},
      // Next to ties, and exact quotients.
      {9007199254740997u, -1},
      {90071992547409931u, -1},
      {5629499534213121874u, -4},
      {5629499534213121876u, -4},
      {72057594037927936u, -3},
      {72057594037927937u, -17},
      // Rounding up into the next binade.
      {90071992547409915u, -1},
      {1844674407370955161u, 1},
      {9007199254740991999u, -3},
  };
  for (const Case& c : kCases) {
    // A failed check ends this row only.
    [&] {
      for (const bool negative : {false, true}) {
        const std::string text = std::string(negative ? "-" : "") + std::to_string(c.mantissa) +
                                 "e" + std::to_string(c.power);
        double expected = 0;
        ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc())
            << text;
        double value = -7;
        if (postdata::io::scaledMantissa(c.mantissa, c.power, negative, value)) {
          EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value;
        }
        // The CSV reader falls back where it does not answer.
        double fromCsv = -7;
        ASSERT_EQ(csv_reader::detail::parseNumber(text.data(), text.data() + text.size(), fromCsv),
                  text.data() + text.size())
            << text;
        EXPECT_EQ(std::memcmp(&fromCsv, &expected, sizeof value), 0) << text << ": " << fromCsv;
      }
    }();
  }
}

} // namespace
