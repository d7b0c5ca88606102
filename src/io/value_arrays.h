#pragma once
// Curve value arrays kept for the next load. A script that loads file after file frees
// one result just before it asks for the next: handing the freed arrays to the next load
// spares it a page fault and a zeroed page per 4 kB, which costs about as much as reading
// the values. Arrays are kept for a few seconds and up to a bound on their total size
// (POSTDATA_KEEP_RELEASED_MB, default 512, at most an eighth of the machine's memory;
// 0 keeps none). Small arrays are plain `new double[]` and never kept.

#include <cstddef>
#include <memory>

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
