// Building the result from the curve sources of the newer readers (CSV, HDF4).
#include "curve_readers/curve_source.h"
#include "loaders/curves/th_loader.h"

namespace postdatareader {

void CFLThLoader::createFromCurves(CurveWrapper& source, const std::string& desc,
                                   const std::string& path) {
  PlotDataCreator creator(source, path.c_str(), desc.c_str());
  postdata::CDPlotData* target = plotData();
  if (target == nullptr) {
    delete m_pudDataFile;
  }
  // The builder owns the result while it works and deletes it when it fails.
  m_pudDataFile = nullptr;
  creator.create(target);
  m_pudDataFile = target;
}

} // namespace postdatareader
