#include "io/kept_blocks.h"

namespace postdata {
namespace io {

KeptBlocks::KeptBlocks(FreeFunction release, LimitFunction limit) noexcept
    : m_release(release), m_limitSource(limit) {}

void* KeptBlocks::take(size_t bytes) noexcept {
  KeptList drop;
  void* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    trim(drop);
    auto fit = m_bySize.lower_bound(bytes);
    if (fit != m_bySize.end() && fit->first - bytes <= bytes / 8) {
      fit = std::prev(m_bySize.upper_bound(fit->first));
      const KeptList::iterator kept = fit->second;
      try {
        m_issued.emplace(kept->block, kept->bytes);
        found = kept->block;
        m_keptBytes -= kept->bytes;
        m_outstanding.fetch_add(1, std::memory_order_relaxed);
        m_bySize.erase(fit);
        m_kept.erase(kept);
      } catch (...) {
        // Not listable: it stays kept, and the request gets fresh memory.
      }
    }
  }
  freeAll(drop);
  return found;
}

bool KeptBlocks::holds(size_t bytes) noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  for (auto fit = m_bySize.lower_bound(bytes);
       fit != m_bySize.end() && fit->first - bytes <= bytes / 8; ++fit)
    if (now - fit->second->released <= m_keepFor)
      return true;
  return false;
}

bool KeptBlocks::issued(void* block, size_t bytes) noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  try {
    // An address freed behind the list's back may come again: its entry is replaced.
    if (m_issued.insert_or_assign(block, bytes).second)
      m_outstanding.fetch_add(1, std::memory_order_relaxed);
    return true;
  } catch (...) {
    return false;
  }
}

bool KeptBlocks::give(void* block) noexcept {
  // Nothing listed is handed out: this one is not listed.
  if (m_outstanding.load(std::memory_order_relaxed) == 0)
    return false;
  KeptList drop;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_issued.find(block);
    if (it == m_issued.end())
      return false;
    const size_t bytes = it->second;
    m_issued.erase(it);
    m_outstanding.fetch_sub(1, std::memory_order_relaxed);
    bool keep = false;
    if (bytes <= limit()) {
      try {
        m_kept.push_back(Kept{block, bytes, Clock::now()});
        try {
          m_bySize.emplace(bytes, std::prev(m_kept.end())); // after the equal ones
          m_keptBytes += bytes;
          keep = true;
        } catch (...) {
          m_kept.pop_back();
        }
      } catch (...) {
      }
    }
    if (!keep) {
      try {
        drop.push_back(Kept{block, bytes, Clock::now()});
      } catch (...) {
        m_release(block); // under the lock, only without memory for a list node
      }
    }
    trim(drop);
  }
  freeAll(drop);
  return true;
}

void KeptBlocks::dropAll() noexcept {
  KeptList kept;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    kept.swap(m_kept);
    m_bySize.clear();
    m_keptBytes = 0;
  }
  freeAll(kept);
}

size_t KeptBlocks::keptBytes() noexcept {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_keptBytes;
}

void KeptBlocks::configure(size_t limit, std::chrono::milliseconds keepFor) noexcept {
  KeptList drop;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_limit = limit;
    m_limitSet = true;
    m_keepFor = keepFor;
    trim(drop);
  }
  freeAll(drop);
}

size_t KeptBlocks::limit() {
  if (!m_limitSet) {
    m_limit = m_limitSource();
    m_limitSet = true;
  }
  return m_limit;
}

// The oldest go first while more is kept than allowed or they are kept too long; they are
// moved to drop, to be freed outside the lock.
void KeptBlocks::trim(KeptList& drop) noexcept {
  const size_t bound = limit();
  const Clock::time_point now = Clock::now();
  while (!m_kept.empty() && (m_keptBytes > bound || now - m_kept.front().released > m_keepFor)) {
    // Equal sizes are listed in the order released: the oldest of all is the first of its
    // size.
    m_bySize.erase(m_bySize.lower_bound(m_kept.front().bytes));
    m_keptBytes -= m_kept.front().bytes;
    drop.splice(drop.end(), m_kept, m_kept.begin());
  }
}

void KeptBlocks::freeAll(KeptList& blocks) noexcept {
  for (const Kept& kept : blocks)
    m_release(kept.block);
  blocks.clear();
}

} // namespace io
} // namespace postdata
