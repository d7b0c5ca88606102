#pragma once

#include <memory>
#include <string>

#include "result_model/plot_data.h"

namespace postdatareader {
namespace diadem {

// The channels of the DIAdem data set whose header is at path, in one group named desc.
// Throws DiademException or HeaderReaderException with the reason, and what the plot
// builder throws.
std::unique_ptr<postdata::CDPlotData> readDataSet(const std::string& desc, const std::string& path);

} // namespace diadem
} // namespace postdatareader
