#pragma once

#include <string>

namespace postdatareader {
namespace kn3 {

// True for a file the kn3 loader reads or answers for itself: a contour companion ("fai",
// "cntani") or a file whose first line carries the kn3 tag.
bool isKn3Input(const std::string& path);

} // namespace kn3
} // namespace postdatareader
