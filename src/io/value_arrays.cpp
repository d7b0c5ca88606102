#include "io/value_arrays.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "io/huge_pages.h"
#include "io/kept_blocks.h"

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

// Arrays below this many values (two pages) are cheap to make fresh and are not tracked.
// Larger ones come from fresh pages at every load: the allocator maps blocks of 128 kB and
// more on their own, and hands the top of its heap back to the system once more than that
// is free there, as when a result's arrays are freed. The 600 columns of 30,000 values of
// a 213 MB text took 0.36 s a load untracked, 0.27 s from the kept arrays; the 60 columns
// of 10,000 values of a 7 MB text (1,180 fresh pages) 10.7 ms untracked, 8.3 ms kept.
constexpr size_t kTrackedValues = 1024;
// Capacities are whole 4 kB pages, and a kept array serves a request up to an eighth
// smaller than itself.
constexpr size_t kPageValues = 4096 / sizeof(double);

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

void deleteValues(void* values) noexcept { delete[] static_cast<double*>(values); }

class Keeper {
public:
  // Whether take(n) would find a kept array now.
  bool holdsFor(size_t n) {
    const size_t capacity = (n + kPageValues - 1) / kPageValues * kPageValues;
    return m_blocks.holds(capacity * sizeof(double));
  }

  double* take(size_t n, bool& reused) {
    const size_t capacity = (n + kPageValues - 1) / kPageValues * kPageValues;
    if (void* kept = m_blocks.take(capacity * sizeof(double))) {
      reused = true;
      return static_cast<double*>(kept);
    }
    reused = false;
    double* values = new double[capacity];
    adviseHugePages(values, capacity * sizeof(double));
    if (!m_blocks.issued(values, capacity * sizeof(double))) {
      delete[] values;
      throw std::bad_alloc();
    }
    return values;
  }

  void give(double* values) noexcept {
    if (!m_blocks.give(values))
      delete[] values; // a plain one
  }

  void dropAll() noexcept { m_blocks.dropAll(); }

  size_t keptBytes() noexcept { return m_blocks.keptBytes(); }

  void configure(size_t bytes, unsigned milliseconds) {
    m_blocks.configure(bytes == kDefaultKeep ? defaultKeepBytes() : bytes,
                       std::chrono::milliseconds(milliseconds));
  }

private:
  KeptBlocks m_blocks{deleteValues, defaultKeepBytes};
};

// Never destroyed: arrays may be freed by other objects' destructors at exit.
Keeper& keeper() {
  static Keeper* const instance = new Keeper();
  return *instance;
}

// Shared-memory files from this size on are filled on several threads where asked.
constexpr size_t kParallelFileBytes = size_t(4) << 20;

// Copies of one array as private mappings of one shared-memory file: each is its own
// array to its owner (a write copies the page it touches), but until then they all map
// the file's pages. Copies smaller than this are cheaper made plain.
constexpr size_t kMappedCopyBytes = size_t(64) << 10;

bool mappedCopiesWanted() {
  static const bool wanted = [] {
    const char* text = std::getenv("POSTDATA_MAPPED_COPIES");
    return text == nullptr || std::strcmp(text, "0") != 0;
  }();
  return wanted;
}

// Mappings count against the kernel's bound on a process's mappings (65,530 by default);
// most of it is left to the rest of the process.
size_t mappedCopyBound() {
  static const size_t bound = [] {
    size_t mappings = 65530;
    if (std::FILE* file = std::fopen("/proc/sys/vm/max_map_count", "r")) {
      unsigned long long value = 0;
      if (std::fscanf(file, "%llu", &value) == 1) {
        mappings = static_cast<size_t>(value);
      }
      std::fclose(file);
    }
    return std::min<size_t>(mappings / 4, size_t(1) << 14);
  }();
  return bound;
}

// The mapped copies alive: address and bytes mapped.
class MappedCopies {
public:
  // Maps up to copies copies of the first bytes of fd onto the end of out; fewer once the
  // bound is reached or a mapping fails.
  void map(int fd, size_t bytes, size_t copies, std::vector<ValueArrayPtr>& out) {
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageBytes = page > 0 ? static_cast<size_t>(page) : 4096;
    const size_t mapped = (bytes + pageBytes - 1) / pageBytes * pageBytes;
    for (size_t i = 0; i < copies; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_mapped.size() >= mappedCopyBound()) {
          return;
        }
      }
      void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
      if (at == MAP_FAILED) {
        return;
      }
      auto* values = static_cast<double*>(at);
      try {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mapped.emplace(values, mapped);
        m_count.fetch_add(1, std::memory_order_relaxed);
      } catch (...) {
        munmap(at, mapped);
        throw;
      }
      out.emplace_back(values); // room reserved by the caller
    }
  }

  // Unmaps values when it is a mapped copy.
  bool release(double* values) noexcept {
    if (m_count.load(std::memory_order_relaxed) == 0) {
      return false;
    }
    size_t mapped = 0;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto it = m_mapped.find(values);
      if (it == m_mapped.end()) {
        return false;
      }
      mapped = it->second;
      m_mapped.erase(it);
      m_count.fetch_sub(1, std::memory_order_relaxed);
    }
    munmap(values, mapped);
    return true;
  }

  bool contains(const double* values) noexcept {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mapped.count(values) != 0;
  }

  size_t count() noexcept { return m_count.load(std::memory_order_relaxed); }

private:
  std::mutex m_mutex;
  std::unordered_map<const double*, size_t> m_mapped;
  std::atomic<size_t> m_count{0};
};

MappedCopies& mappedCopyRegistry() {
  static MappedCopies* const instance = new MappedCopies(); // arrays may outlive statics
  return *instance;
}

// A shared-memory file holding bytes bytes of values, written on up to threads threads;
// -1 where none can be made.
int sharedValueFile(const double* values, size_t bytes, unsigned threads = 1) {
  const int fd = memfd_create("postdata-values", MFD_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  if (threads > 1 && bytes >= kParallelFileBytes && ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
    // Through a mapping of the file each thread fills its own part (writes through the
    // file itself take its lock one after the other).
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at != MAP_FAILED) {
      char* to = static_cast<char*>(at);
      const char* from = reinterpret_cast<const char*>(values);
      const size_t parts = std::min<size_t>(threads, bytes / (kParallelFileBytes / 4));
      auto fillPart = [&](size_t part) {
        const size_t first = bytes / parts * part / 4096 * 4096;
        const size_t last = part + 1 == parts ? bytes : bytes / parts * (part + 1) / 4096 * 4096;
        std::memcpy(to + first, from + first, last - first);
      };
      std::vector<std::thread> helpers;
      try {
        helpers.reserve(parts - 1);
        for (size_t part = 1; part < parts; ++part) {
          helpers.emplace_back(fillPart, part);
        }
      } catch (...) {
        // no room or no thread for the rest: this thread fills it
      }
      for (size_t part = helpers.size() + 1; part < parts; ++part) {
        fillPart(part); // no thread for it
      }
      fillPart(0);
      for (std::thread& helper : helpers) {
        helper.join();
      }
      munmap(at, bytes);
      return fd;
    }
  }
  const char* from = reinterpret_cast<const char*>(values);
  size_t written = 0;
  while (written < bytes) {
    const ssize_t done = pwrite(fd, from + written, bytes - written, static_cast<off_t>(written));
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      close(fd);
      return -1;
    }
    written += static_cast<size_t>(done);
  }
  return fd;
}

} // namespace

std::vector<ValueArrayPtr> mapValueArrayCopies(const double* values, size_t n, size_t copies) {
  std::vector<ValueArrayPtr> out;
  const size_t bytes = n * sizeof(double);
  if (copies < 2 || bytes < kMappedCopyBytes || !mappedCopiesWanted()) {
    return out;
  }
  out.reserve(copies);
  const int fd = sharedValueFile(values, bytes);
  if (fd >= 0) {
    try {
      mappedCopyRegistry().map(fd, bytes, copies, out);
    } catch (...) {
      close(fd);
      throw;
    }
    close(fd); // the mappings keep the file
  }
  return out;
}

ValueArrayCopier::~ValueArrayCopier() {
  if (m_iFile >= 0) {
    close(m_iFile);
  }
}

ValueArrayPtr ValueArrayCopier::mapCopy(size_t n) {
  std::vector<ValueArrayPtr> out;
  if (n > m_uiCount || n * sizeof(double) < kMappedCopyBytes || !mappedCopiesWanted()) {
    return ValueArrayPtr();
  }
  if (!m_bTried) {
    m_bTried = true;
    m_iFile = sharedValueFile(m_pdValues, m_uiCount * sizeof(double), m_uiThreads);
  }
  if (m_iFile < 0) {
    return ValueArrayPtr();
  }
  out.reserve(1);
  mappedCopyRegistry().map(m_iFile, n * sizeof(double), 1, out);
  return out.empty() ? ValueArrayPtr() : std::move(out.front());
}

std::vector<ValueArrayPtr> newValueArrayCopies(const double* values, size_t n, size_t copies) {
  std::vector<ValueArrayPtr> out = mapValueArrayCopies(values, n, copies);
  out.reserve(copies);
  while (out.size() < copies) {
    ValueArrayPtr copy(newValueArray(n));
    std::copy(values, values + n, copy.get());
    out.push_back(std::move(copy));
  }
  return out;
}

bool isMappedCopy(const double* values) noexcept { return mappedCopyRegistry().contains(values); }

size_t mappedCopies() noexcept { return mappedCopyRegistry().count(); }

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
  if (values && !mappedCopyRegistry().release(values)) {
    keeper().give(values);
  }
}

char* newByteBlock(size_t bytes) noexcept {
  try {
    return reinterpret_cast<char*>(newValueArray((bytes + sizeof(double) - 1) / sizeof(double)));
  } catch (...) {
    return nullptr;
  }
}

void releaseByteBlock(char* block) noexcept { releaseValueArray(reinterpret_cast<double*>(block)); }

bool keepsValueArrayFor(size_t n) { return n >= kTrackedValues && keeper().holdsFor(n); }

void dropKeptValueArrays() noexcept { keeper().dropAll(); }

size_t keepReleasedBytes() { return defaultKeepBytes(); }

size_t keptValueBytes() noexcept { return keeper().keptBytes(); }

void setValueArrayKeeping(size_t bytes, unsigned milliseconds) {
  keeper().configure(bytes, milliseconds);
}

} // namespace io
} // namespace postdata
