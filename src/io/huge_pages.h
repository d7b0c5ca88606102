#pragma once

#include <cstddef>
#include <string>

namespace postdata {
namespace io {

// Transparent huge pages for large arrays: filling or scanning hundreds of megabytes on
// 4 kB pages costs a page fault per page and many TLB misses. The kernel decides; where it
// offers no huge pages everything works as plain memory.

// Arrays of at least this size are aligned to it and advised.
constexpr size_t kHugePageBytes = size_t(2) << 20;

// Asks the kernel to back the whole 2 MiB blocks inside [data, data + bytes) with huge
// pages where that pays on their first touch (hugePagesPayOnFirstTouch). Only a hint:
// nothing changes for the caller.
void adviseHugePages(const void* data, size_t bytes) noexcept;

// Asks the kernel to map the pages of [data, data + bytes) for writing now, in one call
// instead of a fault per page, without changing what they hold; only a hint. The pages
// the range touches at either end are included.
void populateForWriting(void* data, size_t bytes) noexcept;

// Whether fresh memory is advised: not in a virtual machine that reports free memory to
// its host (virtio balloon free page reporting), which drops it. There a 2 MiB block that
// lay free for a few seconds costs 512 of the host's faults on its first touch, and fresh
// arrays on 4 kB pages are several times faster (200 MB first touched: 0.012 s on huge
// pages right after another process freed them, 0.35-0.43 s after 3 s idle, 0.07 s on
// 4 kB pages either way); a process that opens one file meets the idle case. Elsewhere a
// huge page costs one fault and one zeroing, and pays. POSTDATA_HUGE_PAGES=1 or 0 in the
// environment decides instead. Asked once per process.
bool hugePagesPayOnFirstTouch() noexcept;
// A virtio balloon's "features" text (one character per feature bit) with free page
// reporting on.
bool reportsFreePages(const std::string& features);

// Memory for bytes (at least one byte is allocated); from kHugePageBytes on it starts on a
// huge-page boundary and is advised (as adviseHugePages does). Arrays from two pages on,
// once released, serve the next request of about their size for ten seconds (up to
// keepReleasedBytes() of io/value_arrays.h), so that a load after a load faults no page
// in again. Throws std::bad_alloc. Free it with releaseLarge.
void* allocateLarge(size_t bytes);
void releaseLarge(void* data) noexcept;

} // namespace io
} // namespace postdata
