// HDF4 curve files into plot results.
#include "curve_readers/hdf4/hdf4_loading.h"

#include "curve_readers/hdf4/hdf4_wrapper.h"

namespace postdatareader {
namespace hdf4 {

std::unique_ptr<postdata::CDPlotData> readCurveFile(const std::string& desc,
                                                    const std::string& path, std::string& note) {
  HDF4Wrapper curves(path);
  std::unique_ptr<postdata::CDPlotData> plot = buildPlot(curves, path, desc);
  // The curves are kept; what they could not take from the file is told beside them.
  note.clear();
  for (const std::string& line : curves.notes())
    note += (note.empty() ? "" : "\n") + line;
  return plot;
}

} // namespace hdf4
} // namespace postdatareader
