#pragma once

#include <memory>

#include "loaders/file_loader.h"

namespace postdatareader {

namespace hdf5 {
class Hdf5Reader;
}

// Reader of the program's HDF5 result files. The text attribute "TYPE" of the group
// "MODEL_0" tells the kind: "KALVOR_ANIMATION" and "KALVOR_CFD_AMR" (an animation model
// whose frames are the root groups TIME_1, TIME_2, ...), "KALVOR_GASFLOW" (airbag
// chambers on a cell grid) and "KALVOR_TIME_HISTORY" (curves, no frames).
//
// A file that is not HDF5, cannot be opened or is of another kind gives a null result
// with error number 1105 (cannot open, not HDF5) or 1107 (another kind) and never a
// reader name or message, so a caller trying several loaders goes on to the next one.
// A file of ours that is refused (a dataset kept outside the file, a group reached by a
// second link, a count no file of its size can describe) or that runs out of memory
// gives the reader name "HDF5 reader" and a message naming what was refused; so does a
// frame that fails that way (fnLoadNextFrame -1, and no frame after it).
// The file stays open for fnLoadNextFrame until the next fnLoadModel or destruction.
// The HDF5 library itself is never shut down: other users in the process share it.
class POSTDATA_API CFLHdf5Loader : public CFLFileLoader {
public:
  CFLHdf5Loader();
  ~CFLHdf5Loader() override;

  postdata::CDGenericData* fnLoadModel(const char* pcStrFile) override;
  // Appends the next frame: its number (1, 2, ...), or -1 at the end of data, for a
  // time-history file or without a loaded file.
  int fnLoadNextFrame() override;

private:
  std::unique_ptr<hdf5::Hdf5Reader> m_pudReader;
};

} // namespace postdatareader
