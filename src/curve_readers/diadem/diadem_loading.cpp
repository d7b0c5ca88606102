// DIAdem data sets into plot results: a data set read through its channel source into
// one plot group.
#include "curve_readers/diadem/diadem_loading.h"

#include "curve_readers/diadem/diadem_file.h"
#include "curve_readers/diadem/diadem_wrapper.h"

namespace postdatareader {
namespace diadem {

std::unique_ptr<postdata::CDPlotData> readDataSet(const std::string& desc,
                                                  const std::string& path) {
  DiademFile file(path);
  DiademWrapper channels(file);
  ChannelToCurveWrapper curves(channels);
  return buildPlot(curves, path, desc);
}

} // namespace diadem
} // namespace postdatareader
