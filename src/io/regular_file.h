#pragma once

#include <cstdio>
#include <string>

namespace postdata {
namespace io {

// Opening files that come from a caller's path. Only regular files are opened: a
// directory, FIFO, socket or device (/dev/zero, a terminal) is refused without
// blocking, because reading one would hang or never end. The check is made on the
// opened descriptor (opened non-blocking, then fstat), so a link is judged by what it
// points to.
//
// Failure reasons are errno values: ENOENT, EACCES, ELOOP, ENOTDIR, ... as open(2)
// gives them, and EINVAL for "exists but is not a regular file".

// Opens for reading; answers the descriptor, or -1 with the reason in *error.
int openRegularFile(const std::string& path, int* error = nullptr) noexcept;

// The same as a stdio stream ("rb"); null with the reason in *error.
std::FILE* openRegularStream(const std::string& path, int* error = nullptr) noexcept;

// True when the path names a regular file that can be opened for reading.
bool isReadableRegularFile(const std::string& path, int* error = nullptr) noexcept;

// A short English text for a failure reason of the functions above, such as
// "no such file", "permission denied", "not a regular file".
std::string openFailureText(int error);

} // namespace io
} // namespace postdata
