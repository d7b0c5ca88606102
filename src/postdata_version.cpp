#include "postdata_version.h"

#ifndef POSTDATA_VERSION
#error "POSTDATA_VERSION is set by the build from the CMake project's version"
#endif

namespace postdata {

const char* version() { return POSTDATA_VERSION; }

} // namespace postdata
