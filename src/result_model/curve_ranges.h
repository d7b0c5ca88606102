#pragma once

#include <vector>

#include "result_model/plot_data.h"

namespace postdata {

// The smallest and largest y value of every curve of plot, in group, signal and curve
// order: two values per curve, read in one pass over each curve on the usable cores. A
// curve holding a NaN, and an empty curve, get NaN for both. Of 0 and -0 as extremes
// either may be answered. Throws std::bad_alloc.
std::vector<double> curveValueRanges(CDPlotData& plot);

} // namespace postdata
