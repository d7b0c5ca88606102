#pragma once

#include <memory>
#include <string>

#include "io/text_scanner.h"
#include "result_model/plot_data.h"

// The simulation program's generic ASCII time-history layout: two free lines, the signal
// and component counts, one name per line, then the data section (a time value and one
// value per signal and component for each step).
namespace postdatareader {
namespace generic {

// The curves of the open file (read from its start) in one group named desc, the
// result's time unit milliseconds. Throws ContentMismatch (1107) when the counts are
// both 0 or the data section holds a token that is no number.
std::unique_ptr<postdata::CDPlotData>
readTimeHistory(postdata::io::TextScanner& file, const std::string& desc, const std::string& path);

// One number of the data section; false for a token that is no number. At the end of the
// input the read counts as successful and value is left unchanged.
bool readNumber(postdata::io::TextScanner& file, double& value);

} // namespace generic
} // namespace postdatareader
