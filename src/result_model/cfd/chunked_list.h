#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace postdata {
namespace detail {

// Records of kWidth values of T, stored in chunks of 1024 records: appending never moves a
// record already stored, so pointers handed out stay valid and growth never copies the list.
template <typename T, unsigned int kWidth> class ChunkedRecords {
public:
  static constexpr size_t kChunk = 1024;
  // Record numbers are 32-bit node and element numbers.
  static constexpr size_t kMaxRecords = 0xFFFFFF00u;

  size_t size() const { return m_uiSize; }
  bool empty() const { return m_uiSize == 0; }

  // Room for one more record, returned uninitialised; throws std::length_error past the
  // 32-bit numbering and std::bad_alloc when memory runs out.
  T* append() {
    if (m_uiSize >= kMaxRecords) {
      throw std::length_error("too many records");
    }
    if ((m_uiSize % kChunk) == 0 && m_uiSize / kChunk == m_vChunks.size()) {
      m_vChunks.emplace_back(new T[kChunk * kWidth]);
    }
    T* pRecord = at(m_uiSize);
    ++m_uiSize;
    return pRecord;
  }

  T* at(size_t index) { return m_vChunks[index / kChunk].get() + (index % kChunk) * kWidth; }
  const T* at(size_t index) const {
    return m_vChunks[index / kChunk].get() + (index % kChunk) * kWidth;
  }

  void clear() {
    m_vChunks.clear();
    m_vChunks.shrink_to_fit();
    m_uiSize = 0;
  }

  // Bytes held by the chunks.
  size_t bytes() const { return m_vChunks.size() * kChunk * kWidth * sizeof(T); }

private:
  std::vector<std::unique_ptr<T[]>> m_vChunks;
  size_t m_uiSize = 0;
};

} // namespace detail
} // namespace postdata
