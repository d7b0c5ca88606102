#pragma once

#include <string>

namespace postdata {
namespace io {

// Folder of the helper programs that go with this library (the converter, the HDF4
// reader): for code loaded from its build tree (the shared library, or a program that
// links the objects), buildFolder, where that program is built (empty when it is not);
// otherwise the bin folder of the installation the library lies in, found relative to
// the library so that a moved installation still finds it. Empty when neither is known.
std::string helperProgramFolder(const char* buildFolder);

} // namespace io
} // namespace postdata
