// The floor for a load that hands out fresh curve arrays: allocating them and writing
// every value once, as a bare loop in the benchmark's own process.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "curve_readers/curve_source.h"

namespace postdata {
namespace bench {

// Seconds to allocate count arrays of n doubles (huge pages advised, as the readers do)
// and write each value once; the arrays are freed afterwards, outside the time.
inline double freshArraysSeconds(size_t count, size_t n) {
  std::vector<std::unique_ptr<double[]>> arrays(count);
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t c = 0; c < count; ++c) {
    arrays[c].reset(new double[n]);
    postdatareader::detail::adviseHugePages(arrays[c].get(), n * sizeof(double));
    double* out = arrays[c].get();
    for (size_t k = 0; k < n; ++k)
      out[k] = double(k + c);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  volatile double sink = arrays[count / 2][n / 2];
  (void)sink;
  return seconds;
}

} // namespace bench
} // namespace postdata
