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
// pages, only with POSTDATA_HUGE_PAGES=1 in the environment. Only a hint: nothing changes
// for the caller. Huge pages pay on a first touch only where the kernel has 2 MiB blocks
// at hand: in a virtual machine that hands free memory back to its host, a block that lay
// free for a few seconds costs 512 of the host's faults, and fresh arrays on 4 kB pages
// are several times faster (200 MB first touched: 0.012 s on huge pages right after
// another process freed them, 0.35-0.43 s after 3 s idle, 0.07 s on 4 kB pages either
// way). A process that opens one file meets the idle case.
void adviseHugePages(const void* data, size_t bytes) noexcept;

// Memory for bytes (at least one byte is allocated); from kHugePageBytes on it starts on a
// huge-page boundary and is advised (as adviseHugePages does). Throws std::bad_alloc. Free it with
// releaseLarge.
void* allocateLarge(size_t bytes);
void releaseLarge(void* data) noexcept;

} // namespace io
} // namespace postdata
