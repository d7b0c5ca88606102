#include "io/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace postdata {
namespace io {

namespace {

// POSTDATA_HUGE_PAGES=1: advise large arrays (see the header); anything else: do not.
bool adviseOnFirstTouch() noexcept {
  static const bool bAdvise = [] {
    const char* pcValue = std::getenv("POSTDATA_HUGE_PAGES");
    return pcValue != nullptr && pcValue[0] == '1' && pcValue[1] == '\0';
  }();
  return bAdvise;
}

} // namespace

void adviseHugePages(const void* data, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (!adviseOnFirstTouch())
    return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (address + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const uintptr_t end = (address + bytes) & ~(kHugePageBytes - 1);
  if (data && bytes <= UINTPTR_MAX - address && end > begin) {
    char* first = const_cast<char*>(static_cast<const char*>(data)) + (begin - address);
    madvise(first, end - begin, MADV_HUGEPAGE); // only a hint
  }
#else
  (void)data;
  (void)bytes;
#endif
}

void* allocateLarge(size_t bytes) {
  const size_t size = bytes ? bytes : 1;
  void* data = nullptr;
  if (size < kHugePageBytes) {
    data = std::malloc(size);
  } else if (posix_memalign(&data, kHugePageBytes, size) != 0) {
    data = nullptr;
  }
  if (!data) {
    throw std::bad_alloc();
  }
  if (size >= kHugePageBytes) {
    adviseHugePages(data, size);
  }
  return data;
}

void releaseLarge(void* data) noexcept { std::free(data); }

} // namespace io
} // namespace postdata
