/*
 * Each function holds its pattern in a static object, compiled on the first call and reused
 * afterwards.
 */
#include "curve_readers/diadem/patterns.h"

#include <re2/re2.h>

namespace postdatareader {
namespace diadem {

namespace {

RE2::Options latin1(bool caseSensitive) {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(caseSensitive);
  // Lets '.' match a newline as well, so the dots accept every byte.
  options.set_dot_nl(true);
  options.set_log_errors(false);
  return options;
}

} // namespace

bool isRecognitionLine(const std::string& line) {
  static const RE2 re(R"(\s*DIAEXTENDED\s+\{@:ENGLISH.*)", latin1(true));
  return RE2::FullMatch(line, re);
}

bool isHighToLow(const std::string& value) {
  static const RE2 re(R"(\s*High\s*->\s*Low\s*)", latin1(true));
  return RE2::FullMatch(value, re);
}

bool isTimeName(const std::string& name) {
  // Digits are required after an underscore: "time_2" and "TIME12" match, "Time_" and "Timer" do
  // not.
  static const RE2 re(R"(Time((_)?\d+)?)", latin1(false));
  return RE2::FullMatch(name, re);
}

bool isTimeCode(const std::string& name) {
  static const RE2 re(R"(............TI..)", latin1(false));
  return RE2::FullMatch(name, re);
}

} // namespace diadem
} // namespace postdatareader
