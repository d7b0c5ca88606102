/*
 * Compares, trims and splits text. Apart from toLower, which copies, the functions that return
 * text give views into the caller's characters, which must outlive them. trim combines the two
 * one-sided trims, and firstWord is splitWords stopped after one word.
 */
#include "io/text_util.h"

namespace postdata {
namespace io {

std::string toLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    c = toLowerAscii(c);
  return lowered;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // Without the size check "abc" would equal "ab", since only the prefix is compared.
  return a.size() == b.size() && startsWithNoCase(a, b);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (toLowerAscii(text[i]) != toLowerAscii(prefix[i]))
      return false;
  return true;
}

std::string_view trimLeft(std::string_view text, std::string_view chars) {
  const size_t first = text.find_first_not_of(chars);
  // substr throws for a start past the end, so npos must not reach it; size() is allowed and gives
  // an empty view.
  return first == std::string_view::npos ? text.substr(text.size()) : text.substr(first);
}

std::string_view trimRight(std::string_view text, std::string_view chars) {
  const size_t last = text.find_last_not_of(chars);
  return last == std::string_view::npos ? text.substr(0, 0) : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view chars) {
  return trimRight(trimLeft(text, chars), chars);
}

std::vector<std::string_view> splitWords(std::string_view text, size_t maxWords) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (words.size() < maxWords) {
    while (i < text.size() && isSpace(text[i]))
      ++i;
    // Trailing white space ends the loop here, so no empty word is added.
    if (i == text.size())
      break;
    const size_t start = i;
    while (i < text.size() && !isSpace(text[i]))
      ++i;
    words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::string_view firstWord(std::string_view text) {
  const std::vector<std::string_view> words = splitWords(text, 1);
  return words.empty() ? std::string_view() : words[0];
}

} // namespace io
} // namespace postdata
