#include "io/huge_pages.h"

#include <dirent.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "io/kept_blocks.h"
#include "io/value_arrays.h"

namespace postdata {
namespace io {

namespace {

constexpr const char* kBalloonDevices = "/sys/bus/virtio/drivers/virtio_balloon";

} // namespace

bool reportsFreePages(const std::string& features) {
  // VIRTIO_BALLOON_F_REPORTING: the guest reports free memory, which the host then drops.
  constexpr size_t kReportingBit = 5;
  return features.size() > kReportingBit && features[kReportingBit] == '1';
}

bool hugePagesPayOnFirstTouch() noexcept {
  static const bool bPay = [] {
    const char* pcValue = std::getenv("POSTDATA_HUGE_PAGES");
    if (pcValue != nullptr && (std::strcmp(pcValue, "0") == 0 || std::strcmp(pcValue, "1") == 0))
      return pcValue[0] == '1';
    bool bReported = false;
    if (DIR* pudDevices = opendir(kBalloonDevices)) {
      try {
        while (const dirent* pudEntry = readdir(pudDevices)) {
          if (std::strncmp(pudEntry->d_name, "virtio", 6) != 0)
            continue;
          std::ifstream udFeatures(std::string(kBalloonDevices) + "/" + pudEntry->d_name +
                                   "/features");
          std::string strFeatures;
          if (std::getline(udFeatures, strFeatures) && reportsFreePages(strFeatures))
            bReported = true;
        }
      } catch (...) {
        // Unknown: advised, as before.
      }
      closedir(pudDevices);
    }
    return !bReported;
  }();
  return bPay;
}

void adviseHugePages(const void* data, size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (!hugePagesPayOnFirstTouch())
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

void populateForWriting(void* data, size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = 4096;
  const uintptr_t first = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
  if (bytes != 0)
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

namespace {

void freeLarge(void* data) noexcept { std::free(data); }

// Large arrays released lately, for the next allocation of about their size (as the
// curve arrays, up to keepReleasedBytes() for ten seconds): frames of a few hundred kB, as
// much as those of many MB, would come from fresh pages at every load.
KeptBlocks& largeKeeper() {
  // Never destroyed: arrays may be released by other objects' destructors at exit.
  static KeptBlocks* const blocks = new KeptBlocks(freeLarge, keepReleasedBytes);
  return *blocks;
}

// Arrays below this size are cheap to make fresh and are not kept.
constexpr size_t kKeptBytes = 8192;

} // namespace

void* allocateLarge(size_t bytes) {
  const size_t size = bytes ? bytes : 1;
  void* data = nullptr;
  if (size >= kKeptBytes && (data = largeKeeper().take(size)) != nullptr) {
    return data;
  }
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
  if (size >= kKeptBytes) {
    largeKeeper().issued(data, size); // unlisted without memory: then simply freed
  }
  return data;
}

void releaseLarge(void* data) noexcept {
  if (data != nullptr && !largeKeeper().give(data))
    std::free(data);
}

} // namespace io
} // namespace postdata
