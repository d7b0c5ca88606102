#include "result_model/curve_ranges.h"

#include <algorithm>
#include <exception>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text_split.h"
#include "io/usable_cores.h"

namespace postdata {

namespace {

// More threads than this gain nothing on a scan bound by memory bandwidth.
constexpr unsigned kMaxScanThreads = 4;
// Values a thread scans at least: fewer are done before a thread would have started.
constexpr size_t kValuesPerThread = size_t(1) << 18;

struct Curve {
  const double* values;
  size_t count;
};

void scanScalar(const double* values, size_t count, double& rMin, double& rMax, bool& rNan) {
  for (size_t i = 0; i < count; ++i) {
    const double v = values[i];
    rNan = rNan || v != v;
    rMin = v < rMin ? v : rMin;
    rMax = v > rMax ? v : rMax;
  }
}

void scan(const double* values, size_t count, double& rMin, double& rMax) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  bool nan = false;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight lanes; a NaN is noted apart, as _mm_min_pd passes over one in its first operand.
  if (count >= 16) {
    __m128d aMin[4];
    __m128d aMax[4];
    __m128d unordered = _mm_setzero_pd();
    for (int j = 0; j < 4; ++j) {
      aMin[j] = _mm_set1_pd(lo);
      aMax[j] = _mm_set1_pd(hi);
    }
    for (; i + 8 <= count; i += 8) {
      for (int j = 0; j < 4; ++j) {
        const __m128d v = _mm_loadu_pd(values + i + 2 * j);
        unordered = _mm_or_pd(unordered, _mm_cmpunord_pd(v, v));
        aMin[j] = _mm_min_pd(v, aMin[j]);
        aMax[j] = _mm_max_pd(v, aMax[j]);
      }
    }
    double minima[8];
    double maxima[8];
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_pd(minima + 2 * j, aMin[j]);
      _mm_storeu_pd(maxima + 2 * j, aMax[j]);
    }
    nan = _mm_movemask_pd(unordered) != 0;
    for (int j = 0; j < 8; ++j) {
      lo = minima[j] < lo ? minima[j] : lo;
      hi = maxima[j] > hi ? maxima[j] : hi;
    }
  }
#endif
  scanScalar(values + i, count - i, lo, hi, nan);
  if (nan || count == 0) {
    rMin = rMax = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  rMin = lo;
  rMax = hi;
}

} // namespace

std::vector<double> curveValueRanges(CDPlotData& plot) {
  std::vector<Curve> curves;
  size_t total = 0;
  for (size_t g = 0; g < plot.fnPlotGroupSize(); ++g) {
    CDPlotGroup* group = plot.fnGetPlotGroup(int(g));
    for (size_t s = 0; group != nullptr && s < group->fnPlotSignalSize(); ++s) {
      CDPlotSignal* signal = group->fnGetPlotSignal(int(s));
      for (size_t c = 0; signal != nullptr && c < signal->fnPlotCurveSize(); ++c) {
        CDPlotCurve* curve = signal->fnGetPlotCurve(int(c));
        const double* values = curve ? curve->fnGetYData() : nullptr;
        const size_t count = values ? curve->fnGetSize() : 0;
        curves.push_back(Curve{values, count});
        total += count;
      }
    }
  }
  std::vector<double> ranges(2 * curves.size());
  auto work = [&](size_t i) {
    scan(curves[i].values, curves[i].count, ranges[2 * i], ranges[2 * i + 1]);
  };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(
      io::threadsForWork(total, kValuesPerThread, kMaxScanThreads), curves.size()));
  if (threads < 2) {
    for (size_t i = 0; i < curves.size(); ++i) {
      work(i);
    }
    return ranges;
  }
  std::vector<std::exception_ptr> failures;
  io::runPieces(curves.size(), work, failures, threads);
  return ranges;
}

} // namespace postdata
