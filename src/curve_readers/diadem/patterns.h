#pragma once

#include <string>

namespace postdatareader {
namespace diadem {

// The regular expressions applied to header text, each matched against the whole
// string (RE2, so linear in the length of any input; bytes are Latin-1 characters).

// First line of a header: \s*DIAEXTENDED\s+\{@:ENGLISH.* (case-sensitive).
bool isRecognitionLine(const std::string& line);
// Field 112 naming the byte order of the writing machine: \s*High\s*->\s*Low\s*.
bool isHighToLow(const std::string& value);
// First time-channel pattern: Time((_)?\d+)? ignoring case.
bool isTimeName(const std::string& name);
// Second pattern: a 16-character channel code whose dimension letters (13th and 14th
// characters) are TI, ignoring case.
bool isTimeCode(const std::string& name);

} // namespace diadem
} // namespace postdatareader
