#pragma once

#include <cstddef>

namespace postdata {
namespace io {

// One huge-page block carved into the double arrays of one load: hundreds of arrays below
// 2 MiB each would otherwise sit on fresh 4 kB pages, a fault per page. Every slice is
// freed on its own through releaseArenaSlice (ArrayDeleter<double> asks it first); the
// block is unmapped with its last slice, whichever thread frees it.
class ArrayArena {
public:
  // Maps room for slices adding up to bytes (each rounded up to kArenaSliceAlignment).
  // Throws std::bad_alloc when the block cannot be mapped.
  explicit ArrayArena(size_t bytes);
  // Gives back the room no slice took; the block stays while a slice lives.
  ~ArrayArena();
  ArrayArena(const ArrayArena&) = delete;
  ArrayArena& operator=(const ArrayArena&) = delete;

  // n doubles from the block, or nullptr when they do not fit in what is left.
  double* take(size_t n) noexcept;

  struct Block;

private:
  Block* m_pBlock;
  size_t m_uiCapacity; // bytes the slices may use
  size_t m_uiUsed = 0;
};

constexpr size_t kArenaSliceAlignment = 64;

// Bytes a slice of n doubles takes from an arena (0 when that overflows).
size_t arenaSliceBytes(size_t n) noexcept;

// When p is a slice of a live arena, drops it (unmapping the block with its last slice)
// and returns true; false for any other pointer, which the caller frees itself.
bool releaseArenaSlice(const void* p) noexcept;

// Arena blocks still mapped in this process.
size_t liveArenaBlocks() noexcept;

} // namespace io
} // namespace postdata
