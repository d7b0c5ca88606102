#pragma once
// Blocks of memory released lately, kept for the next request of about their size: a
// script that loads file after file frees one result just before it asks for the next, and
// memory in use again costs no page fault (on a virtual machine a fault costs about as
// much as reading the values). Blocks are kept up to a bound on their bytes for a few
// seconds, trimmed on the next call; a block serves a request up to an eighth smaller than
// itself, and of equal ones the last released (the likeliest to be in the cache and
// written whole) goes first. Thread-safe.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

namespace postdata {
namespace io {

class KeptBlocks {
public:
  using FreeFunction = void (*)(void*) noexcept;
  using LimitFunction = size_t (*)();

  // Frees blocks with release; the bound on the kept bytes is limit() from the first use
  // on, unless configured.
  KeptBlocks(FreeFunction release, LimitFunction limit) noexcept;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // A kept block of at least bytes and at most an eighth more, listed as handed out; null
  // when none fits (or it cannot be listed: it stays kept).
  void* take(size_t bytes) noexcept;
  // Whether take(bytes) would find a block now.
  bool holds(size_t bytes) noexcept;
  // Lists a block made fresh, so that give keeps it; false when it cannot be listed.
  bool issued(void* block, size_t bytes) noexcept;
  // Keeps (or, beyond the bound, frees) a block take or issued listed; false for one never
  // listed, which is left to the caller.
  bool give(void* block) noexcept;
  // Frees every kept block.
  void dropAll() noexcept;
  size_t keptBytes() noexcept;
  // The bound on the kept bytes and how long a block is kept from now on.
  void configure(size_t limit, std::chrono::milliseconds keepFor) noexcept;

private:
  using Clock = std::chrono::steady_clock;
  struct Kept {
    void* block;
    size_t bytes;
    Clock::time_point released;
  };
  using KeptList = std::list<Kept>;

  size_t limit();
  void trim(KeptList& drop) noexcept;
  void freeAll(KeptList& blocks) noexcept;

  const FreeFunction m_release;
  const LimitFunction m_limitSource;
  std::mutex m_mutex;
  std::unordered_map<void*, size_t> m_issued; // handed out: bytes
  KeptList m_kept;                            // oldest first
  // The kept blocks by size, equal ones in the order released.
  std::multimap<size_t, KeptList::iterator> m_bySize;
  size_t m_keptBytes = 0;
  size_t m_limit = 0;
  bool m_limitSet = false;
  std::chrono::milliseconds m_keepFor{10000};
  std::atomic<size_t> m_outstanding{0};
};

} // namespace io
} // namespace postdata
