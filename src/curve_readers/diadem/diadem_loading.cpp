// The DIAdem member of the time-history loader: a data set read through its channel
// source into one plot group.
#include "curve_readers/diadem/diadem_file.h"
#include "curve_readers/diadem/diadem_wrapper.h"
#include "loaders/curves/th_loader.h"

namespace postdatareader {

void CFLThLoader::readDiademFile(const std::string& desc, const std::string& path) {
  discardResult();
  // A failure keeps the error number the loader holds; reader name and message tell.
  runReader("DIAdem curve reader", fnGetErrorNum(), [&] {
    diadem::DiademFile file(path);
    DiademWrapper channels(file);
    ChannelToCurveWrapper curves(channels);
    PlotDataCreator creator(curves, path.c_str(), desc.c_str());
    postdata::CDPlotData* target = nullptr;
    creator.create(target);
    m_pudDataFile = target;
  });
}

} // namespace postdatareader
