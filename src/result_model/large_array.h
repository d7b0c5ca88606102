#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace postdata {

// Memory for the large arrays of the result model (frames, contour frames): from 2 MiB on
// it starts on a huge-page boundary and, where they pay on a first touch
// (io/huge_pages.h), asks the kernel for transparent huge pages, which makes filling and
// scanning it cheaper. Throws std::bad_alloc; free with fnReleaseLargeArray.
void* fnAllocateLargeArray(size_t uiBytes);
void fnReleaseLargeArray(void* pData) noexcept;

template <typename T> class CLargeArrayAllocator {
public:
  using value_type = T;

  CLargeArrayAllocator() = default;
  template <typename U> CLargeArrayAllocator(const CLargeArrayAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) {
      throw std::bad_array_new_length();
    }
    return static_cast<T*>(fnAllocateLargeArray(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { fnReleaseLargeArray(p); }
  // Elements made without a value are left unset (resize, a size alone): the readers
  // write every one of them, and a fill first would write the memory twice.
  template <typename U> void construct(U* p) noexcept(noexcept(U())) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args> void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <typename U> bool operator==(const CLargeArrayAllocator<U>&) const noexcept {
    return true;
  }
  template <typename U> bool operator!=(const CLargeArrayAllocator<U>&) const noexcept {
    return false;
  }
};

// One contour frame: the contours of every item, one after the other. Resizing it leaves
// the new values unset.
using ContourFrameType = std::vector<float, CLargeArrayAllocator<float>>;

} // namespace postdata
