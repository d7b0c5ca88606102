// The HDF4 path of the time-history loader.
#include <new>

#include "curve_readers/hdf4/hdf4_wrapper.h"
#include "curve_readers/th_loader.h"

namespace postdatareader {

void CFLThLoader::loadHdf4(const std::string& desc, const std::string& path) {
  try {
    HDF4Wrapper curves(path);
    createFromCurves(curves, desc, path);
    // The curves are kept; what they could not take from the file is told beside them.
    std::string notes;
    for (const std::string& note : curves.notes())
      notes += (notes.empty() ? "" : "\n") + note;
    if (!notes.empty())
      setErrorMessage(notes);
  } catch (const std::exception& e) {
    throw FileLoaderError("Error loading file " + path + " : " + e.what());
  }
}

void CFLThLoader::readHdf4File(const std::string& desc, const std::string& path) {
  try {
    loadHdf4(desc, path);
    return;
  } catch (const FileLoaderError& error) {
    // Only the message tells what failed: error number and reader name stay as they were.
    fail(m_iErrNum, m_strReaderName, error.what());
  }
  discardResult();
}

} // namespace postdatareader
