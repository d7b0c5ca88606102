#include "result_model/contour_min_max.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "io/text_split.h"
#include "io/usable_cores.h"

namespace postdata {
namespace detail {

namespace {

// Independent accumulators let the compiler keep several vector registers in flight.
constexpr size_t kLanes = 16;
// More threads than this gain nothing on a scan bound by memory bandwidth.
constexpr unsigned kMaxScanThreads = 4;

struct Accumulator {
  float minima[kLanes];
  float maxima[kLanes];

  Accumulator() {
    for (size_t j = 0; j < kLanes; ++j) {
      minima[j] = std::numeric_limits<float>::infinity();
      maxima[j] = -std::numeric_limits<float>::infinity();
    }
  }

  // "v < m ? v : m" keeps m on ties and on NaN, which is what makes the lanes agree with
  // the sequential scan.
  void fnReduce(float& rMin, float& rMax) const {
    rMin = minima[0];
    rMax = maxima[0];
    for (size_t j = 1; j < kLanes; ++j) {
      rMin = minima[j] < rMin ? minima[j] : rMin;
      rMax = maxima[j] > rMax ? maxima[j] : rMax;
    }
  }
};

#if defined(__SSE2__)

// _mm_min_ps(v, m) is "v < m ? v : m" lane by lane, exactly the comparison of the scan.
struct VectorAccumulator {
  __m128 aMin[kLanes / 4];
  __m128 aMax[kLanes / 4];

  explicit VectorAccumulator(const Accumulator& rudAcc) {
    for (size_t j = 0; j < kLanes / 4; ++j) {
      aMin[j] = _mm_loadu_ps(rudAcc.minima + 4 * j);
      aMax[j] = _mm_loadu_ps(rudAcc.maxima + 4 * j);
    }
  }
  void fnStore(Accumulator& rudAcc) const {
    for (size_t j = 0; j < kLanes / 4; ++j) {
      _mm_storeu_ps(rudAcc.minima + 4 * j, aMin[j]);
      _mm_storeu_ps(rudAcc.maxima + 4 * j, aMax[j]);
    }
  }
  void fnAdd(size_t j, __m128 v) {
    aMin[j] = _mm_min_ps(v, aMin[j]);
    aMax[j] = _mm_max_ps(v, aMax[j]);
  }
};

#endif

#if defined(__x86_64__) || defined(__i386__)
#define POSTDATA_MINMAX_AVX2 1

// 32 lanes in four registers per side. Only "v < m ? v : m" lane by lane enters them, as in
// the SSE2 scan, so folding them into the 16 lanes of rudAcc changes no answer.
struct Avx2Accumulator {
  __m256 aMin[4];
  __m256 aMax[4];
};

__attribute__((target("avx2"))) inline void fnAvx2Begin(Avx2Accumulator& rudVec) {
  for (size_t j = 0; j < 4; ++j) {
    rudVec.aMin[j] = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    rudVec.aMax[j] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  }
}

__attribute__((target("avx2"))) inline void fnAvx2Add(Avx2Accumulator& rudVec, size_t j, __m256 v) {
  rudVec.aMin[j] = _mm256_min_ps(v, rudVec.aMin[j]);
  rudVec.aMax[j] = _mm256_max_ps(v, rudVec.aMax[j]);
}

__attribute__((target("avx2"))) void fnAvx2End(const Avx2Accumulator& rudVec, Accumulator& rudAcc) {
  float minima[32];
  float maxima[32];
  for (size_t j = 0; j < 4; ++j) {
    _mm256_storeu_ps(minima + 8 * j, rudVec.aMin[j]);
    _mm256_storeu_ps(maxima + 8 * j, rudVec.aMax[j]);
  }
  for (size_t j = 0; j < 32; ++j) {
    float& rMin = rudAcc.minima[j % kLanes];
    float& rMax = rudAcc.maxima[j % kLanes];
    rMin = minima[j] < rMin ? minima[j] : rMin;
    rMax = maxima[j] > rMax ? maxima[j] : rMax;
  }
}

// The values of one contour, 8 at a time.
struct ScalarLoad {
  const float* pfValues;
  __attribute__((target("avx2"))) __m256 operator()(size_t i) const {
    return _mm256_loadu_ps(pfValues + i);
  }
};

// Squared sums of three contours, 8 at a time. Multiplications and additions stay separate
// instructions (no fused multiply-add in this target), so each step is rounded to float as
// in fnSquareSum.
struct SquareSumLoad {
  const float* pfX;
  const float* pfY;
  const float* pfZ;
  __attribute__((target("avx2"))) __m256 operator()(size_t i) const {
    const __m256 x = _mm256_loadu_ps(pfX + i);
    const __m256 y = _mm256_loadu_ps(pfY + i);
    const __m256 z = _mm256_loadu_ps(pfZ + i);
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(y, y), _mm256_mul_ps(x, x)),
                         _mm256_mul_ps(z, z));
  }
};

// Scans the leading multiple of 32 values; answers how many it took.
template <typename Load>
__attribute__((target("avx2"))) size_t fnScanAvx2(const Load& rudLoad, size_t uiCount,
                                                  Accumulator& rudAcc) {
  Avx2Accumulator vec;
  fnAvx2Begin(vec);
  size_t i = 0;
  for (; i + 32 <= uiCount; i += 32) {
    for (size_t j = 0; j < 4; ++j) {
      fnAvx2Add(vec, j, rudLoad(i + 8 * j));
    }
  }
  fnAvx2End(vec, rudAcc);
  return i;
}

bool fnHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void fnScanScalar(const float* pfValues, size_t uiCount, Accumulator& rudAcc) {
  size_t i = 0;
#if defined(POSTDATA_MINMAX_AVX2)
  if (fnHasAvx2()) {
    i = fnScanAvx2(ScalarLoad{pfValues}, uiCount, rudAcc);
  }
#endif
#if defined(__SSE2__)
  VectorAccumulator vec(rudAcc);
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes / 4; ++j) {
      vec.fnAdd(j, _mm_loadu_ps(pfValues + i + 4 * j));
    }
  }
  vec.fnStore(rudAcc);
#endif
  float* minima = rudAcc.minima;
  float* maxima = rudAcc.maxima;
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float v = pfValues[i + j];
      minima[j] = v < minima[j] ? v : minima[j];
      maxima[j] = v > maxima[j] ? v : maxima[j];
    }
  }
  for (; i < uiCount; ++i) {
    const float v = pfValues[i];
    minima[0] = v < minima[0] ? v : minima[0];
    maxima[0] = v > maxima[0] ? v : maxima[0];
  }
}

// The sum is formed in float in this order; rooting is deferred to the end because a
// correctly rounded square root is monotonic.
inline float fnSquareSum(float x, float y, float z) {
  const float fSum = y * y + x * x + z * z;
  return fSum;
}

inline float fnRoot(float fSum) { return static_cast<float>(std::sqrt(static_cast<double>(fSum))); }

void fnScanSquareSums(const float* pfX, const float* pfY, const float* pfZ, size_t uiCount,
                      Accumulator& rudAcc) {
  size_t i = 0;
#if defined(POSTDATA_MINMAX_AVX2)
  if (fnHasAvx2()) {
    i = fnScanAvx2(SquareSumLoad{pfX, pfY, pfZ}, uiCount, rudAcc);
  }
#endif
#if defined(__SSE2__)
  VectorAccumulator vec(rudAcc);
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes / 4; ++j) {
      const __m128 x = _mm_loadu_ps(pfX + i + 4 * j);
      const __m128 y = _mm_loadu_ps(pfY + i + 4 * j);
      const __m128 z = _mm_loadu_ps(pfZ + i + 4 * j);
      // Same order as fnSquareSum, each step rounded to float.
      vec.fnAdd(j, _mm_add_ps(_mm_add_ps(_mm_mul_ps(y, y), _mm_mul_ps(x, x)), _mm_mul_ps(z, z)));
    }
  }
  vec.fnStore(rudAcc);
#endif
  float* minima = rudAcc.minima;
  float* maxima = rudAcc.maxima;
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float v = fnSquareSum(pfX[i + j], pfY[i + j], pfZ[i + j]);
      minima[j] = v < minima[j] ? v : minima[j];
      maxima[j] = v > maxima[j] ? v : maxima[j];
    }
  }
  for (; i < uiCount; ++i) {
    const float v = fnSquareSum(pfX[i], pfY[i], pfZ[i]);
    minima[0] = v < minima[0] ? v : minima[0];
    maxima[0] = v > maxima[0] ? v : maxima[0];
  }
}

template <typename Frame> bool fnHoldsContour(const Frame& rvfFrame, int iContour, size_t uiCount) {
  return iContour >= 0 && (static_cast<size_t>(iContour) + 1) * uiCount <= rvfFrame.size();
}

// Of several zero values only the first one met is kept, so its sign decides the answer.
template <typename Frame>
float fnFirstZero(const std::vector<Frame>& rvvfFrames, int iFrameBegin, int iFrameEnd,
                  size_t uiStart, size_t uiCount) {
  for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
    const float* pfValues = rvvfFrames[static_cast<size_t>(f)].data() + uiStart;
    for (size_t i = 0; i < uiCount; ++i) {
      if (pfValues[i] == 0.0f) {
        return pfValues[i];
      }
    }
  }
  return 0.0f;
}

// Values a thread scans at least: fewer are done before a thread would have started.
constexpr size_t kValuesPerThread = size_t(1) << 20;

// Scans frames iFrameBegin..iFrameEnd, uiCount values each, in pieces on the cores the
// process may use, into rudAcc; false (nothing done) where one thread does it all. Each
// piece has lanes of its own; folding them with the lanes' own rule changes no answer, as
// only the order of equal or NaN values could tell, and neither enters a lane.
template <typename Scan>
bool fnScanOnSeveralThreads(int iFrameBegin, int iFrameEnd, size_t uiCount, const Scan& rScan,
                            Accumulator& rudAcc) {
  const size_t frames = static_cast<size_t>(iFrameEnd - iFrameBegin) + 1;
  if (uiCount > std::numeric_limits<size_t>::max() / frames) {
    return false;
  }
  const size_t total = frames * uiCount;
  const unsigned threads = io::threadsForWork(total, kValuesPerThread, kMaxScanThreads);
  if (threads < 2) {
    return false;
  }
  // Pieces of about equal size, cut across frames: a few per thread even out slower ones.
  const size_t pieceCount = size_t(threads) * 4;
  try {
    std::vector<Accumulator> vudPieces(pieceCount);
    std::vector<std::exception_ptr> vFailures;
    io::runPieces(
        pieceCount,
        [&](size_t p) {
          size_t from = total * p / pieceCount;
          const size_t to = total * (p + 1) / pieceCount;
          while (from < to) {
            const size_t frame = from / uiCount;
            const size_t begin = from % uiCount;
            const size_t length = std::min(uiCount - begin, to - from);
            rScan(iFrameBegin + static_cast<int>(frame), begin, length, vudPieces[p]);
            from += length;
          }
        },
        vFailures, threads);
    for (const Accumulator& rudPiece : vudPieces) {
      for (size_t j = 0; j < kLanes; ++j) {
        rudAcc.minima[j] =
            rudPiece.minima[j] < rudAcc.minima[j] ? rudPiece.minima[j] : rudAcc.minima[j];
        rudAcc.maxima[j] =
            rudPiece.maxima[j] > rudAcc.maxima[j] ? rudPiece.maxima[j] : rudAcc.maxima[j];
      }
    }
  } catch (const std::bad_alloc&) {
    return false; // rudAcc untouched: one thread scans
  }
  return true;
}

template <typename Frame>
bool fnScanFrames(const std::vector<Frame>& rvvfFrames, int iFrameBegin, int iFrameEnd,
                  size_t uiCount, bool bResultant, int iContourX, int iContourY, int iContourZ,
                  float& rMinValue, float& rMaxValue) {
  if (uiCount == 0 || iFrameBegin < 0 || iFrameEnd < iFrameBegin ||
      static_cast<size_t>(iFrameEnd) >= rvvfFrames.size()) {
    return false;
  }
  for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
    const Frame& rvfFrame = rvvfFrames[static_cast<size_t>(f)];
    if (!fnHoldsContour(rvfFrame, iContourX, uiCount) ||
        (bResultant && (!fnHoldsContour(rvfFrame, iContourY, uiCount) ||
                        !fnHoldsContour(rvfFrame, iContourZ, uiCount)))) {
      return false;
    }
  }

  const size_t startX = static_cast<size_t>(iContourX) * uiCount;
  const size_t startY = bResultant ? static_cast<size_t>(iContourY) * uiCount : 0;
  const size_t startZ = bResultant ? static_cast<size_t>(iContourZ) * uiCount : 0;
  auto scan = [&](int f, size_t uiBegin, size_t uiLength, Accumulator& rudAcc) {
    const float* frame = rvvfFrames[static_cast<size_t>(f)].data();
    if (bResultant) {
      fnScanSquareSums(frame + startX + uiBegin, frame + startY + uiBegin, frame + startZ + uiBegin,
                       uiLength, rudAcc);
    } else {
      fnScanScalar(frame + startX + uiBegin, uiLength, rudAcc);
    }
  };
  Accumulator acc;
  if (!fnScanOnSeveralThreads(iFrameBegin, iFrameEnd, uiCount, scan, acc)) {
    for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
      scan(f, 0, uiCount, acc);
    }
  }
  const float* first = rvvfFrames[static_cast<size_t>(iFrameBegin)].data();
  const float firstValue =
      bResultant ? fnSquareSum(first[startX], first[startY], first[startZ]) : first[startX];

  float smallest = 0.0f;
  float largest = 0.0f;
  acc.fnReduce(smallest, largest);
  if (smallest > largest) {
    // Nothing but NaN: the answer is the first value, as the sequential scan gives it.
    smallest = firstValue;
    largest = firstValue;
  } else if (!bResultant) {
    // Squared sums are never -0.0, so only plain values need the sign of the first zero.
    if (smallest == 0.0f) {
      smallest = fnFirstZero(rvvfFrames, iFrameBegin, iFrameEnd, startX, uiCount);
    }
    if (largest == 0.0f) {
      largest = fnFirstZero(rvvfFrames, iFrameBegin, iFrameEnd, startX, uiCount);
    }
  }
  if (bResultant) {
    smallest = fnRoot(smallest);
    largest = fnRoot(largest);
  }
  rMinValue = smallest;
  rMaxValue = largest;
  return true;
}

} // namespace

bool fnScanContourMinMax(const std::vector<ContourFrameType>& rvvfFrames, int iFrameBegin,
                         int iFrameEnd, size_t uiCount, bool bResultant, int iContourX,
                         int iContourY, int iContourZ, float& rMinValue, float& rMaxValue) {
  return fnScanFrames(rvvfFrames, iFrameBegin, iFrameEnd, uiCount, bResultant, iContourX, iContourY,
                      iContourZ, rMinValue, rMaxValue);
}

bool fnScanContourMinMax(const std::vector<std::vector<float>>& rvvfFrames, int iFrameBegin,
                         int iFrameEnd, size_t uiCount, bool bResultant, int iContourX,
                         int iContourY, int iContourZ, float& rMinValue, float& rMaxValue) {
  return fnScanFrames(rvvfFrames, iFrameBegin, iFrameEnd, uiCount, bResultant, iContourX, iContourY,
                      iContourZ, rMinValue, rMaxValue);
}

void fnCachedContourMinMax(MinMaxCache& rmapCache, const std::vector<ContourFrameType>& rvvfFrames,
                           size_t uiCount, bool bResultant, int iContourX, int iContourY,
                           int iContourZ, float& rMinValue, float& rMaxValue, int iFrameIndex) {
  rMinValue = 0.0f;
  rMaxValue = 0.0f;
  const int noOfFrames = static_cast<int>(rvvfFrames.size());
  if (iFrameIndex < -1 || iFrameIndex >= noOfFrames || noOfFrames == 0) {
    return;
  }
  MinMaxInfo_t key;
  key.frameBegin = iFrameIndex == -1 ? 0 : iFrameIndex;
  key.frameEnd = iFrameIndex == -1 ? noOfFrames - 1 : iFrameIndex;
  key.ContourX = iContourX;
  key.ContourY = bResultant ? iContourY : -1;
  key.ContourZ = bResultant ? iContourZ : -1;

  auto it = rmapCache.find(key);
  if (it != rmapCache.end()) {
    rMinValue = it->second.min;
    rMaxValue = it->second.max;
    return;
  }
  float smallest = 0.0f;
  float largest = 0.0f;
  // A contour the frames do not hold answers 0.0 and 0.0 and is not cached, so a later
  // query after the data exists is computed afresh.
  if (!fnScanContourMinMax(rvvfFrames, key.frameBegin, key.frameEnd, uiCount, bResultant, iContourX,
                           iContourY, iContourZ, smallest, largest)) {
    return;
  }
  rmapCache[key] = MinMaxValueInfo_t{smallest, largest};
  rMinValue = smallest;
  rMaxValue = largest;
}

} // namespace detail
} // namespace postdata
