#pragma once

#include <memory>
#include <string>

#include "result_model/plot_data.h"

namespace postdatareader {
namespace hdf4 {

// The curves of an HDF4 file in one group named desc; note says, a line each, what a
// curve could not take from the file (a sample rate that gives no time axis: the curve
// goes over its sample numbers). Throws HDF4Exception (the file, the library or its
// reader program failed) and what the plot builder throws.
std::unique_ptr<postdata::CDPlotData> readCurveFile(const std::string& desc,
                                                    const std::string& path, std::string& note);

} // namespace hdf4
} // namespace postdatareader
