#pragma once

#include <cstddef>

namespace postdata {
namespace io {

// Transparent huge pages for large arrays: filling or scanning hundreds of megabytes on
// 4 kB pages costs a page fault per page and many TLB misses. The kernel decides; where it
// offers no huge pages everything works as plain memory.

// Arrays of at least this size are aligned to it and advised.
constexpr size_t kHugePageBytes = size_t(2) << 20;

// Asks the kernel to back the whole 2 MiB blocks inside [data, data + bytes) with huge
// pages. Only a hint: nothing changes for the caller.
void adviseHugePages(const void* data, size_t bytes) noexcept;

// Memory for bytes (at least one byte is allocated); from kHugePageBytes on it starts on a
// huge-page boundary and is advised. Throws std::bad_alloc. Free it with releaseLarge.
void* allocateLarge(size_t bytes);
void releaseLarge(void* data) noexcept;

} // namespace io
} // namespace postdata
