#pragma once
// Path helpers with the whole-path rules the readers have always used: the extension is
// the text after the last '.' anywhere in the path (a dot in a folder name counts), and
// the stem is everything before that dot.

#include <string>
#include <string_view>

namespace postdata {
namespace io {

// True when the path has a '.' anywhere.
bool hasExtension(std::string_view path);
// Text after the last '.'; empty when there is none.
std::string extension(std::string_view path);
// The path up to its last '.', or the whole path when it has none.
std::string stem(std::string_view path);
// The stem with ".newExtension" appended.
std::string replaceExtension(std::string_view path, std::string_view newExtension);

} // namespace io
} // namespace postdata
