// HDF4 curve files into plot results.
#include "curve_readers/hdf4/hdf4_loading.h"

#include "curve_readers/hdf4/hdf4_wrapper.h"

namespace postdatareader {
namespace hdf4 {

std::unique_ptr<postdata::CDPlotData> readCurveFile(const std::string& desc,
                                                    const std::string& path) {
  HDF4Wrapper curves(path);
  return buildPlot(curves, path, desc);
}

} // namespace hdf4
} // namespace postdatareader
