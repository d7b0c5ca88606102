#include "io/huge_pages.h"

#include <dirent.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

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

namespace {

// Large arrays released lately, for the next allocation of about their size: a script
// that loads file after file frees one result just before it asks for the next, and
// memory in use again costs no page fault (on a virtual machine a fault costs about as
// much as reading the values). Kept up to keepReleasedBytes() for ten seconds, trimmed on
// the next call; an array is taken for a request up to an eighth smaller than itself.
class LargeKeeper {
public:
  void* take(size_t bytes) {
    std::vector<void*> vpDrop;
    void* pFound = nullptr;
    {
      const std::lock_guard<std::mutex> udLock(m_udMutex);
      trim(vpDrop);
      size_t uiBest = m_vudKept.size();
      for (size_t i = 0; i < m_vudKept.size(); ++i) {
        const size_t uiBytes = m_vudKept[i].uiBytes;
        if (uiBytes >= bytes && uiBytes - bytes <= bytes / 8 &&
            (uiBest == m_vudKept.size() || uiBytes < m_vudKept[uiBest].uiBytes))
          uiBest = i;
      }
      if (uiBest != m_vudKept.size()) {
        try {
          m_mapIssued.emplace(m_vudKept[uiBest].pData, m_vudKept[uiBest].uiBytes);
          pFound = m_vudKept[uiBest].pData;
          m_uiKeptBytes -= m_vudKept[uiBest].uiBytes;
          m_vudKept.erase(m_vudKept.begin() + static_cast<long>(uiBest));
        } catch (...) {
          // Not listable: it stays kept, and the request gets fresh memory.
        }
      }
    }
    for (void* p : vpDrop)
      std::free(p);
    return pFound;
  }

  // An array made fresh: kept when released. One that cannot be listed is simply freed.
  void issued(void* data, size_t bytes) noexcept {
    const std::lock_guard<std::mutex> udLock(m_udMutex);
    try {
      m_mapIssued[data] = bytes;
    } catch (...) {
    }
  }

  // Keeps or frees a listed array; false for one never listed.
  bool give(void* data) noexcept {
    std::vector<void*> vpDrop;
    bool bKeep = false;
    {
      const std::lock_guard<std::mutex> udLock(m_udMutex);
      const auto it = m_mapIssued.find(data);
      if (it == m_mapIssued.end())
        return false;
      const size_t uiBytes = it->second;
      m_mapIssued.erase(it);
      if (uiBytes <= limit()) {
        try {
          m_vudKept.push_back(Kept{data, uiBytes, Clock::now()});
          m_uiKeptBytes += uiBytes;
          bKeep = true;
        } catch (...) {
        }
      }
      trim(vpDrop);
    }
    if (!bKeep)
      std::free(data);
    for (void* p : vpDrop)
      std::free(p);
    return true;
  }

private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    void* pData;
    size_t uiBytes;
    Clock::time_point udReleased;
  };

  size_t limit() {
    if (!m_bLimitSet) {
      m_uiLimit = keepReleasedBytes();
      m_bLimitSet = true;
    }
    return m_uiLimit;
  }
  // The oldest go first while more is kept than allowed or they are kept too long.
  void trim(std::vector<void*>& rvpDrop) noexcept {
    const size_t uiBound = limit();
    const Clock::time_point udNow = Clock::now();
    size_t uiFirst = 0;
    while (uiFirst < m_vudKept.size() &&
           (m_uiKeptBytes > uiBound || udNow - m_vudKept[uiFirst].udReleased > kKeepFor)) {
      m_uiKeptBytes -= m_vudKept[uiFirst].uiBytes;
      try {
        rvpDrop.push_back(m_vudKept[uiFirst].pData);
      } catch (...) {
        std::free(m_vudKept[uiFirst].pData);
      }
      ++uiFirst;
    }
    m_vudKept.erase(m_vudKept.begin(), m_vudKept.begin() + static_cast<long>(uiFirst));
  }

  static constexpr std::chrono::seconds kKeepFor{10};
  std::mutex m_udMutex;
  std::unordered_map<void*, size_t> m_mapIssued; // handed out: bytes
  std::vector<Kept> m_vudKept;                   // oldest first
  size_t m_uiKeptBytes = 0;
  size_t m_uiLimit = 0;
  bool m_bLimitSet = false;
};

// Never destroyed: arrays may be released by other objects' destructors at exit.
LargeKeeper& largeKeeper() {
  static LargeKeeper* const pudKeeper = new LargeKeeper();
  return *pudKeeper;
}

} // namespace

void* allocateLarge(size_t bytes) {
  const size_t size = bytes ? bytes : 1;
  void* data = nullptr;
  if (size < kHugePageBytes) {
    data = std::malloc(size);
  } else if ((data = largeKeeper().take(size)) != nullptr) {
    return data;
  } else if (posix_memalign(&data, kHugePageBytes, size) != 0) {
    data = nullptr;
  }
  if (!data) {
    throw std::bad_alloc();
  }
  if (size >= kHugePageBytes) {
    adviseHugePages(data, size);
    largeKeeper().issued(data, size);
  }
  return data;
}

void releaseLarge(void* data) noexcept {
  if (data != nullptr && !largeKeeper().give(data))
    std::free(data);
}

} // namespace io
} // namespace postdata
