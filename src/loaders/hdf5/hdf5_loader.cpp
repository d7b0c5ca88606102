#include "loaders/hdf5/hdf5_loader.h"

#include <memory>
#include <string>

#include "io/hdf5_lock.h"
#include "loaders/hdf5/hdf5_reader.h"
#include "loaders/hdf5/hdf5_time_history.h"
#include "result_model/animation_data.h"
#include "result_model/plot_data.h"

namespace postdatareader {

namespace {

// Named only where a file that is HDF5 of a known kind is refused, or a read fails: a
// file that is not one of ours leaves no name, and the general loader goes on.
constexpr const char* kReaderName = "HDF5 reader";

} // namespace

CFLHdf5Loader::CFLHdf5Loader() = default;

// Closing the file is all: the library stays up for every other user in the process.
CFLHdf5Loader::~CFLHdf5Loader() {
  [[maybe_unused]] const postdata::io::Hdf5Guard guard;
  m_pudReader.reset();
}

postdata::CDGenericData* CFLHdf5Loader::fnLoadModel(const char* pcStrFile) {
  [[maybe_unused]] const postdata::io::Hdf5Guard guard;
  postdata::CDGenericData* loaded = nullptr;
  m_pudReader.reset();
  m_pudDataFile = nullptr;
  m_iFrameCount = 0;
  m_iCurrentFrame = -1;
  m_bValidFrame = true;
  runReader(
      kReaderName, FL_ERR_WRONG_FORMAT,
      [&] {
        const std::string path = pcStrFile != nullptr ? pcStrFile : "";
        if (!hdf5::isHdf5File(path)) {
          fail(FL_ERR_CANNOT_LOAD);
          return;
        }
        hdf5::Handle file = hdf5::openFile(path);
        if (!file) {
          fail(FL_ERR_CANNOT_LOAD);
          return;
        }
        hdf5::FileKind kind = hdf5::FileKind::Unknown;
        {
          hdf5::Handle model = hdf5::openGroup(file.get(), "MODEL_0");
          if (model)
            kind = hdf5::fileKindOf(hdf5::readTextAttribute(model.get(), "TYPE"));
        }
        if (kind == hdf5::FileKind::Unknown) {
          fail(FL_ERR_WRONG_FORMAT);
          return;
        }
        if (kind == hdf5::FileKind::TimeHistory) {
          loaded = hdf5::readTimeHistory(file.get(), path);
          return;
        }
        auto reader = std::make_unique<hdf5::Hdf5Reader>(std::move(file), kind, path);
        std::unique_ptr<postdata::CDAnimationData> animation(reader->readAnimationModel());
        m_iFrameCount = reader->frameCount();
        m_iCurrentFrame = 0;
        m_pudReader = std::move(reader);
        loaded = animation.release();
      },
      FL_ERR_CANNOT_LOAD);
  if (loaded == nullptr) {
    m_pudReader.reset();
    m_iFrameCount = 0;
    m_iCurrentFrame = -1;
  }
  return handOut(loaded);
}

int CFLHdf5Loader::fnLoadNextFrame() {
  [[maybe_unused]] const postdata::io::Hdf5Guard guard;
  if (!m_pudReader)
    return -1;
  if (!resultAlive()) {
    // The caller deleted the result: no frame has anywhere to go.
    m_pudReader.reset();
    m_iCurrentFrame = -1;
    return -1;
  }
  int frame = -1;
  // A frame that fails (a refused dataset, no memory left) says so: reader name and
  // message, unlike the end of the frames.
  if (!runReader(
          kReaderName, FL_ERR_WRONG_FORMAT, [&] { frame = m_pudReader->readNextFrame(); },
          FL_ERR_CANNOT_LOAD)) {
    frame = -1;
    m_iCurrentFrame = -1;
    m_pudReader->stopFrames();
    m_bValidFrame = false;
    return frame;
  }
  if (m_pudReader->frameReadFailed())
    m_bValidFrame = false;
  m_iCurrentFrame = frame;
  return frame;
}

} // namespace postdatareader
