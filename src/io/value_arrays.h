#pragma once
// Curve value arrays kept for the next load. A script that loads file after file frees
// one result just before it asks for the next: handing the freed arrays to the next load
// spares it a page fault and a zeroed page per 4 kB, which costs about as much as reading
// the values. Arrays are kept for a few seconds and up to a bound on their total size
// (POSTDATA_KEEP_RELEASED_MB, default 512, at most an eighth of the machine's memory;
// 0 keeps none). Small arrays are plain `new double[]` and never kept.

#include <cstddef>
#include <memory>
#include <vector>

namespace postdata {
namespace io {

// An array of at least n doubles, to be freed only with releaseValueArray (the curve
// arrays' deleter calls it): delete[] would leave it listed as handed out. *reused tells
// whether its pages were in use before (no fresh page to fault in). Throws
// std::bad_alloc.
double* newValueArray(size_t n, bool* reused = nullptr);
// Frees an array from newValueArray or from new double[]; null is ignored.
void releaseValueArray(double* values) noexcept;

// Owns an array from newValueArray until it is handed to a curve.
struct ValueArrayDeleter {
  void operator()(double* values) const noexcept { releaseValueArray(values); }
};
using ValueArrayPtr = std::unique_ptr<double[], ValueArrayDeleter>;

// A byte buffer of at least bytes bytes from the same kept arrays: a reader's read block
// of a megabyte, which the allocator maps afresh (or hands back to the system when it
// tops its heap) at every load, would cost a page fault per 4 kB each time. Null without
// memory.
char* newByteBlock(size_t bytes) noexcept;
// Frees a block from newByteBlock; null is ignored.
void releaseByteBlock(char* block) noexcept;
struct ByteBlockDeleter {
  void operator()(char* block) const noexcept { releaseByteBlock(block); }
};
using ByteBlockPtr = std::unique_ptr<char[], ByteBlockDeleter>;

// copies arrays of the first n values of values each, for curves that each own a copy
// of one time axis. Large copies are private mappings of one shared-memory file holding
// the values once: a copy takes no page of its own until it is written, and reading it
// maps the shared pages (no fault per zeroed page). Smaller copies, or where such
// mappings cannot be made, are plain arrays from newValueArray. Each copy is freed with
// releaseValueArray like any value array. Throws std::bad_alloc.
std::vector<ValueArrayPtr> newValueArrayCopies(const double* values, size_t n, size_t copies);
// Only the mapped copies: as many as could be made (none for small arrays or a single
// copy), for a caller that makes the rest its own way.
std::vector<ValueArrayPtr> mapValueArrayCopies(const double* values, size_t n, size_t copies);
// Mapped copies of one array made one at a time, for a caller that does not know how many
// it will hand out: the first copy writes the shared-memory file, each later one only maps
// it. values must not change while the copier lives.
class ValueArrayCopier {
public:
  // threads: how many may write the shared-memory file (those of a split read).
  ValueArrayCopier(const double* values, size_t n, unsigned threads = 1)
      : m_pdValues(values), m_uiCount(n), m_uiThreads(threads) {}
  ~ValueArrayCopier();
  ValueArrayCopier(const ValueArrayCopier&) = delete;
  ValueArrayCopier& operator=(const ValueArrayCopier&) = delete;
  // A mapped copy of the first n values (at most the copier's count), or null where none
  // can be made (then the caller copies its own way). Throws std::bad_alloc.
  ValueArrayPtr mapCopy(size_t n);

private:
  const double* m_pdValues;
  size_t m_uiCount;
  unsigned m_uiThreads;
  int m_iFile = -1;
  bool m_bTried = false;
};

// For tests: whether values is a copy made as a mapping; and the number of such copies
// alive.
bool isMappedCopy(const double* values) noexcept;
size_t mappedCopies() noexcept;

// Whether an array kept from an earlier load would serve newValueArray(n) now (its pages
// in use before: no fault for them).
bool keepsValueArrayFor(size_t n);
// Frees every array kept for a later load.
void dropKeptValueArrays() noexcept;
// The bound on the bytes of released arrays kept (POSTDATA_KEEP_RELEASED_MB, as above; 0
// under a sanitizer). The large arrays of io/huge_pages.h keep as much again.
size_t keepReleasedBytes();
// Bytes of the arrays kept now.
size_t keptValueBytes() noexcept;
// For tests: the bound on the kept bytes from now on (the default when called with
// kDefaultKeep), and how long an array is kept, in milliseconds.
constexpr size_t kDefaultKeep = static_cast<size_t>(-1);
void setValueArrayKeeping(size_t bytes, unsigned milliseconds);

} // namespace io
} // namespace postdata
