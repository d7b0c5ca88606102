// Time-history HDF5 files: one group per output kind inside "MODEL_0", each with a
// shared abscissa "X_VALUES", named components "COMP" and signal groups SIGNAL_k of
// "Y_VALUES" (one row per component). Contact-pair signals are regrouped into energy
// data with master-slave links, which then replaces the result.
#pragma once

#include <string>

#include "loaders/hdf5/hdf5_conventions.h"

namespace postdata {
class CDPlotData;
}

namespace postdatareader {
namespace hdf5 {

// Reads every output kind of the open file into a new result, which the caller owns.
// Throws only std::bad_alloc.
postdata::CDPlotData* readTimeHistory(hid_t file, const std::string& path);

// The naming rules of the regrouping, exposed for their tests.
std::string unitOf(const std::string& text);
std::string channelOf(const std::string& text);

} // namespace hdf5
} // namespace postdatareader
