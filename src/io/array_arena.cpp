#include "io/array_arena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "io/huge_pages.h"

namespace postdata {
namespace io {

struct ArrayArena::Block {
  char* begin;
  size_t mapped;  // bytes mapped from begin on
  size_t holders; // live slices, plus one while the arena is carving
};

namespace {

// Live blocks sorted by address; every slice count changes under the mutex, since the
// curves of one arena may be freed from several threads.
struct Registry {
  std::mutex mutex;
  std::vector<ArrayArena::Block*> blocks;
  // Read without the lock: no block, no search, for the many arrays never in one.
  std::atomic<size_t> live{0};
};

Registry& registry() {
  static Registry* instance = new Registry(); // never destroyed: arrays may outlive statics
  return *instance;
}

size_t pageBytes() { return size_t(sysconf(_SC_PAGESIZE)); }

// The block holding p, or blocks.end().
std::vector<ArrayArena::Block*>::iterator blockOf(Registry& r, const char* p) {
  auto it =
      std::upper_bound(r.blocks.begin(), r.blocks.end(), p,
                       [](const char* q, const ArrayArena::Block* b) { return q < b->begin; });
  if (it == r.blocks.begin()) {
    return r.blocks.end();
  }
  --it;
  return p < (*it)->begin + (*it)->mapped ? it : r.blocks.end();
}

// Drops one holder of the block at it; unmaps it with the last.
void dropHolder(Registry& r, std::vector<ArrayArena::Block*>::iterator it) {
  ArrayArena::Block* b = *it;
  if (--b->holders != 0) {
    return;
  }
  r.blocks.erase(it);
  r.live.fetch_sub(1, std::memory_order_relaxed);
  munmap(b->begin, b->mapped);
  delete b;
}

} // namespace

size_t arenaSliceBytes(size_t n) noexcept {
  if (n > (SIZE_MAX - kArenaSliceAlignment) / sizeof(double)) {
    return 0;
  }
  return (n * sizeof(double) + kArenaSliceAlignment - 1) & ~(kArenaSliceAlignment - 1);
}

ArrayArena::ArrayArena(size_t bytes) : m_pBlock(nullptr), m_uiCapacity(bytes) {
  const size_t page = pageBytes();
  if (bytes == 0 || bytes > SIZE_MAX / 2 - 2 * kHugePageBytes) {
    throw std::bad_alloc();
  }
  const size_t size = (bytes + page - 1) & ~(page - 1);
  // Mapped with a huge page to spare, then trimmed to start on a huge-page boundary.
  const size_t spare = size + kHugePageBytes;
  void* raw = mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    throw std::bad_alloc();
  }
  char* const first = static_cast<char*>(raw);
  const uintptr_t address = reinterpret_cast<uintptr_t>(first);
  char* const begin = first + (((address + kHugePageBytes - 1) & ~(kHugePageBytes - 1)) - address);
  if (begin > first) {
    munmap(first, size_t(begin - first));
  }
  if (first + spare > begin + size) {
    munmap(begin + size, size_t(first + spare - (begin + size)));
  }
  adviseHugePages(begin, size);
  Block* block = nullptr;
  try {
    block = new Block{begin, size, 1};
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto at = std::upper_bound(r.blocks.begin(), r.blocks.end(), begin,
                               [](const char* q, const Block* b) { return q < b->begin; });
    r.blocks.insert(at, block);
    r.live.fetch_add(1, std::memory_order_relaxed);
  } catch (...) {
    delete block;
    munmap(begin, size);
    throw std::bad_alloc();
  }
  m_pBlock = block;
}

ArrayArena::~ArrayArena() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = blockOf(r, m_pBlock->begin);
  // The pages no slice reached go back now; a later slice pointer cannot point there.
  const size_t page = pageBytes();
  const size_t kept = std::max(page, (m_uiUsed + page - 1) & ~(page - 1));
  if (kept < m_pBlock->mapped) {
    munmap(m_pBlock->begin + kept, m_pBlock->mapped - kept);
    m_pBlock->mapped = kept;
  }
  dropHolder(r, it);
}

double* ArrayArena::take(size_t n) noexcept {
  const size_t bytes = arenaSliceBytes(n);
  if (bytes == 0 || bytes > m_uiCapacity - m_uiUsed) {
    return nullptr;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  ++m_pBlock->holders;
  double* slice = reinterpret_cast<double*>(m_pBlock->begin + m_uiUsed);
  m_uiUsed += bytes;
  return slice;
}

bool releaseArenaSlice(const void* p) noexcept {
  Registry& r = registry();
  if (!p || r.live.load(std::memory_order_relaxed) == 0) {
    return false;
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  const auto it = blockOf(r, static_cast<const char*>(p));
  if (it == r.blocks.end()) {
    return false;
  }
  dropHolder(r, it);
  return true;
}

size_t liveArenaBlocks() noexcept { return registry().live.load(std::memory_order_relaxed); }

} // namespace io
} // namespace postdata
