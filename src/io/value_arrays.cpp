#include "io/value_arrays.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "io/huge_pages.h"

#if defined(__SANITIZE_ADDRESS__)
#define POSTDATA_KEEP_NONE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POSTDATA_KEEP_NONE 1
#endif
#endif

namespace postdata {
namespace io {

namespace {

using Clock = std::chrono::steady_clock;

// Arrays below this many values are cheap to make fresh and are not tracked. Columns of
// a few tens of thousands of values come from fresh pages too (the allocator maps blocks
// of 128 kB and more on their own): the 600 columns of 30,000 values of a 213 MB text took
// 0.36 s a load untracked, 0.27 s from the kept arrays.
constexpr size_t kTrackedValues = size_t(16) << 10;
// Capacities are whole 4 kB pages, and a kept array serves a request up to an eighth
// smaller than itself.
constexpr size_t kPageValues = 4096 / sizeof(double);
constexpr unsigned kDefaultKeepMilliseconds = 10000;

size_t defaultKeepBytes() {
#ifdef POSTDATA_KEEP_NONE
  // A sanitizer must see every array freed to find a use after it.
  return 0;
#else
  size_t bytes = size_t(512) << 20;
  if (const char* text = std::getenv("POSTDATA_KEEP_RELEASED_MB")) {
    char* end = nullptr;
    const unsigned long long megabytes = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0') {
      bytes = megabytes >= (size_t(-1) >> 20) ? size_t(-1) : size_t(megabytes) << 20;
    }
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    bytes = std::min<size_t>(bytes, size_t(pages) / 8 * size_t(pageSize));
  }
  return bytes;
#endif
}

struct Kept {
  double* values;
  size_t capacity;
  Clock::time_point released;
};

class Keeper {
public:
  double* take(size_t n, bool& reused) {
    const size_t capacity = (n + kPageValues - 1) / kPageValues * kPageValues;
    std::vector<double*> drop;
    double* found = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      trim(drop);
      // The smallest kept array that fits and is not much larger than asked.
      size_t best = m_kept.size();
      for (size_t i = 0; i < m_kept.size(); ++i) {
        const size_t c = m_kept[i].capacity;
        if (c >= capacity && c - capacity <= capacity / 8 &&
            (best == m_kept.size() || c < m_kept[best].capacity)) {
          best = i;
          if (c == capacity) {
            break;
          }
        }
      }
      if (best != m_kept.size()) {
        m_issued.emplace(m_kept[best].values, m_kept[best].capacity); // may throw: kept still
        found = m_kept[best].values;
        m_keptBytes -= m_kept[best].capacity * sizeof(double);
        m_outstanding.fetch_add(1, std::memory_order_relaxed);
        m_kept.erase(m_kept.begin() + static_cast<long>(best));
      }
    }
    for (double* values : drop) {
      delete[] values;
    }
    if (found) {
      reused = true;
      return found;
    }
    reused = false;
    double* values = new double[capacity];
    adviseHugePages(values, capacity * sizeof(double));
    try {
      std::lock_guard<std::mutex> lock(m_mutex);
      // An address freed behind the list's back may come again: its entry is replaced.
      if (m_issued.insert_or_assign(values, capacity).second) {
        m_outstanding.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (...) {
      delete[] values;
      throw;
    }
    return values;
  }

  void give(double* values) noexcept {
    // No tracked array handed out: this one is a plain one.
    if (m_outstanding.load(std::memory_order_relaxed) == 0) {
      delete[] values;
      return;
    }
    std::vector<double*> drop;
    bool keep = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_issued.find(values);
      if (it != m_issued.end()) {
        const size_t capacity = it->second;
        m_issued.erase(it);
        m_outstanding.fetch_sub(1, std::memory_order_relaxed);
        const size_t bytes = capacity * sizeof(double);
        if (bytes <= limit()) {
          try {
            m_kept.push_back(Kept{values, capacity, Clock::now()});
            m_keptBytes += bytes;
            keep = true;
          } catch (...) {
            keep = false;
          }
        }
        trim(drop);
      }
    }
    if (!keep) {
      delete[] values;
    }
    for (double* v : drop) {
      delete[] v;
    }
  }

  void dropAll() noexcept {
    std::vector<Kept> kept;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      kept.swap(m_kept);
      m_keptBytes = 0;
    }
    for (const Kept& k : kept) {
      delete[] k.values;
    }
  }

  size_t keptBytes() noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keptBytes;
  }

  void configure(size_t bytes, unsigned milliseconds) {
    std::vector<double*> drop;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_limit = bytes == kDefaultKeep ? defaultKeepBytes() : bytes;
      m_limitSet = true;
      m_keepFor = std::chrono::milliseconds(milliseconds);
      trim(drop);
    }
    for (double* v : drop) {
      delete[] v;
    }
  }

private:
  size_t limit() {
    if (!m_limitSet) {
      m_limit = defaultKeepBytes();
      m_limitSet = true;
    }
    return m_limit;
  }
  // The oldest go first while more is kept than allowed or they are kept too long.
  void trim(std::vector<double*>& drop) noexcept {
    const size_t bound = limit();
    const Clock::time_point now = Clock::now();
    size_t first = 0;
    while (first < m_kept.size() &&
           (m_keptBytes > bound || now - m_kept[first].released > m_keepFor)) {
      m_keptBytes -= m_kept[first].capacity * sizeof(double);
      moveOut(m_kept[first].values, drop);
      ++first;
    }
    m_kept.erase(m_kept.begin(), m_kept.begin() + static_cast<long>(first));
  }
  // Freed outside the lock; an array that cannot be listed is freed right here.
  static void moveOut(double* values, std::vector<double*>& drop) noexcept {
    try {
      drop.push_back(values);
    } catch (...) {
      delete[] values;
    }
  }

  std::mutex m_mutex;
  std::unordered_map<double*, size_t> m_issued; // handed out: capacity
  std::vector<Kept> m_kept;                     // oldest first
  size_t m_keptBytes = 0;
  size_t m_limit = 0;
  bool m_limitSet = false;
  std::chrono::milliseconds m_keepFor{kDefaultKeepMilliseconds};
  std::atomic<size_t> m_outstanding{0};
};

// Never destroyed: arrays may be freed by other objects' destructors at exit.
Keeper& keeper() {
  static Keeper* const instance = new Keeper();
  return *instance;
}

} // namespace

double* newValueArray(size_t n, bool* reused) {
  bool fromKept = false;
  double* values = nullptr;
  if (n < kTrackedValues) {
    values = new double[n ? n : 1];
  } else {
    values = keeper().take(n, fromKept);
  }
  if (reused) {
    *reused = fromKept;
  }
  return values;
}

void releaseValueArray(double* values) noexcept {
  if (values) {
    keeper().give(values);
  }
}

void dropKeptValueArrays() noexcept { keeper().dropAll(); }

size_t keepReleasedBytes() { return defaultKeepBytes(); }

size_t keptValueBytes() noexcept { return keeper().keptBytes(); }

void setValueArrayKeeping(size_t bytes, unsigned milliseconds) {
  keeper().configure(bytes, milliseconds);
}

} // namespace io
} // namespace postdata
