// The HDF4 path of the time-history loader.
#include <new>

#include "curve_readers/curve_source.h"
#include "curve_readers/hdf4/hdf4_wrapper.h"
#include "curve_readers/th_loader.h"

namespace postdatareader {

void CFLThLoader::loadHdf4(const std::string& desc, const std::string& path) {
  try {
    HDF4Wrapper curves(path);
    PlotDataCreator creator(curves, path.c_str(), desc.c_str());
    postdata::CDPlotData* target = plotData();
    if (target == nullptr) {
      delete m_pudDataFile;
    }
    // The builder owns the result while it works and deletes it when it fails.
    m_pudDataFile = nullptr;
    creator.create(target);
    m_pudDataFile = target;
  } catch (const std::exception& e) {
    throw FileLoaderError("Error loading file " + path + " : " + e.what());
  }
}

postdata::CDGenericData* CFLThLoader::readHdf4File(const std::string& desc,
                                                   const std::string& path) {
  try {
    loadHdf4(desc, path);
    return m_pudDataFile;
  } catch (const FileLoaderError& error) {
    // Only the message tells what failed: error number and reader name stay as they were.
    fail(m_iErrNum, m_strReaderName, error.what());
  }
  discardResult();
  return nullptr;
}

} // namespace postdatareader
