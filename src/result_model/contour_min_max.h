#pragma once

#include <cstddef>
#include <vector>

#include "result_model/fe_collections.h"

namespace postdata {
namespace detail {

// Minimum and maximum of one contour (or of the resultant of three) over the frames
// iFrameBegin..iFrameEnd, uiCount items per contour. The answer equals a sequential scan
// that starts at item 0 of the first frame and replaces min/max only by strictly smaller or
// larger values; NaN values are skipped unless every value is NaN. Returns false when the
// frames do not hold the requested contours or there are no items.
bool fnScanContourMinMax(const std::vector<ContourFrameType>& rvvfFrames, int iFrameBegin,
                         int iFrameEnd, size_t uiCount, bool bResultant, int iContourX,
                         int iContourY, int iContourZ, float& rMinValue, float& rMaxValue);
bool fnScanContourMinMax(const std::vector<std::vector<float>>& rvvfFrames, int iFrameBegin,
                         int iFrameEnd, size_t uiCount, bool bResultant, int iContourX,
                         int iContourY, int iContourZ, float& rMinValue, float& rMaxValue);

// The whole cached query shared by FE parts and FE models (iFrameIndex -1: all frames).
void fnCachedContourMinMax(MinMaxCache& rmapCache, const std::vector<ContourFrameType>& rvvfFrames,
                           size_t uiCount, bool bResultant, int iContourX, int iContourY,
                           int iContourZ, float& rMinValue, float& rMaxValue, int iFrameIndex);

} // namespace detail
} // namespace postdata
