#pragma once
// The library's version.

#include "postdata_api.h"

namespace postdata {

// "major.minor.patch", the version of the build's CMake project.
POSTDATA_API const char* version();

} // namespace postdata
