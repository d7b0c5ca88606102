#include "result_model/contour_min_max.h"

#include <cmath>
#include <limits>

namespace postdata {
namespace detail {

namespace {

// Independent accumulators let the compiler keep several vector registers in flight.
constexpr size_t kLanes = 16;

struct Accumulator {
  float afMin[kLanes];
  float afMax[kLanes];

  Accumulator() {
    for (size_t j = 0; j < kLanes; ++j) {
      afMin[j] = std::numeric_limits<float>::infinity();
      afMax[j] = -std::numeric_limits<float>::infinity();
    }
  }

  // "v < m ? v : m" keeps m on ties and on NaN, which is what makes the lanes agree with
  // the sequential scan.
  void fnReduce(float& rMin, float& rMax) const {
    rMin = afMin[0];
    rMax = afMax[0];
    for (size_t j = 1; j < kLanes; ++j) {
      rMin = afMin[j] < rMin ? afMin[j] : rMin;
      rMax = afMax[j] > rMax ? afMax[j] : rMax;
    }
  }
};

void fnScanScalar(const float* pfValues, size_t uiCount, Accumulator& rudAcc) {
  float afMin[kLanes];
  float afMax[kLanes];
  for (size_t j = 0; j < kLanes; ++j) {
    afMin[j] = rudAcc.afMin[j];
    afMax[j] = rudAcc.afMax[j];
  }
  size_t i = 0;
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float v = pfValues[i + j];
      afMin[j] = v < afMin[j] ? v : afMin[j];
      afMax[j] = v > afMax[j] ? v : afMax[j];
    }
  }
  for (; i < uiCount; ++i) {
    const float v = pfValues[i];
    afMin[0] = v < afMin[0] ? v : afMin[0];
    afMax[0] = v > afMax[0] ? v : afMax[0];
  }
  for (size_t j = 0; j < kLanes; ++j) {
    rudAcc.afMin[j] = afMin[j];
    rudAcc.afMax[j] = afMax[j];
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
  float afMin[kLanes];
  float afMax[kLanes];
  for (size_t j = 0; j < kLanes; ++j) {
    afMin[j] = rudAcc.afMin[j];
    afMax[j] = rudAcc.afMax[j];
  }
  size_t i = 0;
  for (; i + kLanes <= uiCount; i += kLanes) {
    for (size_t j = 0; j < kLanes; ++j) {
      const float v = fnSquareSum(pfX[i + j], pfY[i + j], pfZ[i + j]);
      afMin[j] = v < afMin[j] ? v : afMin[j];
      afMax[j] = v > afMax[j] ? v : afMax[j];
    }
  }
  for (; i < uiCount; ++i) {
    const float v = fnSquareSum(pfX[i], pfY[i], pfZ[i]);
    afMin[0] = v < afMin[0] ? v : afMin[0];
    afMax[0] = v > afMax[0] ? v : afMax[0];
  }
  for (size_t j = 0; j < kLanes; ++j) {
    rudAcc.afMin[j] = afMin[j];
    rudAcc.afMax[j] = afMax[j];
  }
}

bool fnHoldsContour(const std::vector<float>& rvfFrame, int iContour, size_t uiCount) {
  return iContour >= 0 && (static_cast<size_t>(iContour) + 1) * uiCount <= rvfFrame.size();
}

// Of several zero values only the first one met is kept, so its sign decides the answer.
float fnFirstZero(const std::vector<std::vector<float>>& rvvfFrames, int iFrameBegin, int iFrameEnd,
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

} // namespace

bool fnScanContourMinMax(const std::vector<std::vector<float>>& rvvfFrames, int iFrameBegin,
                         int iFrameEnd, size_t uiCount, bool bResultant, int iContourX,
                         int iContourY, int iContourZ, float& rMinValue, float& rMaxValue) {
  if (uiCount == 0 || iFrameBegin < 0 || iFrameEnd < iFrameBegin ||
      static_cast<size_t>(iFrameEnd) >= rvvfFrames.size()) {
    return false;
  }
  for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
    const std::vector<float>& rvfFrame = rvvfFrames[static_cast<size_t>(f)];
    if (!fnHoldsContour(rvfFrame, iContourX, uiCount) ||
        (bResultant && (!fnHoldsContour(rvfFrame, iContourY, uiCount) ||
                        !fnHoldsContour(rvfFrame, iContourZ, uiCount)))) {
      return false;
    }
  }

  const size_t uiStartX = static_cast<size_t>(iContourX) * uiCount;
  Accumulator udAcc;
  float fFirst = 0.0f;
  if (bResultant) {
    const size_t uiStartY = static_cast<size_t>(iContourY) * uiCount;
    const size_t uiStartZ = static_cast<size_t>(iContourZ) * uiCount;
    for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
      const float* pfFrame = rvvfFrames[static_cast<size_t>(f)].data();
      fnScanSquareSums(pfFrame + uiStartX, pfFrame + uiStartY, pfFrame + uiStartZ, uiCount, udAcc);
    }
    const float* pfFirst = rvvfFrames[static_cast<size_t>(iFrameBegin)].data();
    fFirst = fnSquareSum(pfFirst[uiStartX], pfFirst[uiStartY], pfFirst[uiStartZ]);
  } else {
    for (int f = iFrameBegin; f <= iFrameEnd; ++f) {
      fnScanScalar(rvvfFrames[static_cast<size_t>(f)].data() + uiStartX, uiCount, udAcc);
    }
    fFirst = rvvfFrames[static_cast<size_t>(iFrameBegin)][uiStartX];
  }

  float fMin = 0.0f;
  float fMax = 0.0f;
  udAcc.fnReduce(fMin, fMax);
  if (fMin > fMax) {
    // Nothing but NaN: the answer is the first value, as the sequential scan gives it.
    fMin = fFirst;
    fMax = fFirst;
  } else if (!bResultant) {
    // Squared sums are never -0.0, so only plain values need the sign of the first zero.
    if (fMin == 0.0f) {
      fMin = fnFirstZero(rvvfFrames, iFrameBegin, iFrameEnd, uiStartX, uiCount);
    }
    if (fMax == 0.0f) {
      fMax = fnFirstZero(rvvfFrames, iFrameBegin, iFrameEnd, uiStartX, uiCount);
    }
  }
  if (bResultant) {
    fMin = fnRoot(fMin);
    fMax = fnRoot(fMax);
  }
  rMinValue = fMin;
  rMaxValue = fMax;
  return true;
}

void fnCachedContourMinMax(MinMaxCache& rmapCache,
                           const std::vector<std::vector<float>>& rvvfFrames, size_t uiCount,
                           bool bResultant, int iContourX, int iContourY, int iContourZ,
                           float& rMinValue, float& rMaxValue, int iFrameIndex) {
  rMinValue = 0.0f;
  rMaxValue = 0.0f;
  const int iNoOfFrames = static_cast<int>(rvvfFrames.size());
  if (iFrameIndex < -1 || iFrameIndex >= iNoOfFrames || iNoOfFrames == 0) {
    return;
  }
  MinMaxInfo_t udKey;
  udKey.frameBegin = iFrameIndex == -1 ? 0 : iFrameIndex;
  udKey.frameEnd = iFrameIndex == -1 ? iNoOfFrames - 1 : iFrameIndex;
  udKey.ContourX = iContourX;
  udKey.ContourY = bResultant ? iContourY : -1;
  udKey.ContourZ = bResultant ? iContourZ : -1;

  auto it = rmapCache.find(udKey);
  if (it != rmapCache.end()) {
    rMinValue = it->second.min;
    rMaxValue = it->second.max;
    return;
  }
  float fMin = 0.0f;
  float fMax = 0.0f;
  // A contour the frames do not hold answers 0.0 and 0.0 and is not cached, so a later
  // query after the data exists is computed afresh.
  if (!fnScanContourMinMax(rvvfFrames, udKey.frameBegin, udKey.frameEnd, uiCount, bResultant,
                           iContourX, iContourY, iContourZ, fMin, fMax)) {
    return;
  }
  rmapCache[udKey] = MinMaxValueInfo_t{fMin, fMax};
  rMinValue = fMin;
  rMaxValue = fMax;
}

} // namespace detail
} // namespace postdata
