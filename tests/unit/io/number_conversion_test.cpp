#include "io/number_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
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

    th_test::Loader loader;
    loader.useText(line);
    double fromDataSection = -7;
    ASSERT_TRUE(th_test::Loader::readNumber(*loader.openFile(), fromDataSection)) << text;

    double fromCsv = -7;
    ASSERT_NE(csv_reader::detail::parseNumber(line.data(), line.data() + line.size() - 1, fromCsv),
              nullptr)
        << text;

    EXPECT_TRUE(sameValue(fromScanner, fromDataSection)) << text;
    EXPECT_TRUE(sameValue(fromScanner, fromCsv)) << text;
    EXPECT_TRUE(sameValue(fromScanner, std::strtod(text, nullptr))) << text;
  }
}

} // namespace
