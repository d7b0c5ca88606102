#pragma once

#include <string>

namespace postdatareader {
namespace diadem {

// True when the file opens and its first line, up to the first line feed, matches
// ^\s*DIAEXTENDED\s+\{@:ENGLISH.* (case-sensitive; anything may follow).
bool isDiademFile(const std::string& path);

// The same test on the text of a first line (without its line feed).
bool isDiademFirstLine(const std::string& line);

} // namespace diadem
} // namespace postdatareader
