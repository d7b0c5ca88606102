#pragma once

#include <cstdint>

namespace postdatareader {
namespace detail {

// A structural check of an HDF4 file before the HDF4 library reads it. The library
// trusts the file's descriptors and record headers and reads beyond its buffers on
// damaged ones, so a file is handed to it only when its data descriptors all point
// inside the file and its vdata and vgroup headers are consistent with their lengths.
// fd is an open regular file of size bytes.
bool isSoundHdf4File(int fd, uint64_t size);

} // namespace detail
} // namespace postdatareader
