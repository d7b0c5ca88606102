#pragma once
// Small text helpers shared by the readers. All of them use the C locale's rules whatever
// the process locale is: ASCII letters only change case, and white space is the six
// characters isspace() knows there.

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace postdata {
namespace io {

// The white space of the C locale: ' ', '\t', '\n', '\v', '\f', '\r'.
constexpr std::string_view kSpaceChars = " \t\n\v\f\r";

constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char toLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A copy with the ASCII capitals made small.
std::string toLower(std::string_view text);

bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The text without the given characters at either end (or at the start or end only).
std::string_view trim(std::string_view text, std::string_view chars = kSpaceChars);
std::string_view trimLeft(std::string_view text, std::string_view chars = kSpaceChars);
std::string_view trimRight(std::string_view text, std::string_view chars = kSpaceChars);

// The first maxWords white-space-delimited words of a text, as views into it.
std::vector<std::string_view> splitWords(std::string_view text,
                                         size_t maxWords = std::numeric_limits<size_t>::max());
// The first white-space-delimited word, empty when there is none.
std::string_view firstWord(std::string_view text);

} // namespace io
} // namespace postdata
