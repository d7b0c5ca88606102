#pragma once

// Shared helpers of the channel-file tests: a temporary folder for fixture files and a
// loader that runs one channel reader on a prepared file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "loaders/curves/th_loader.h"
#include "fixtures/temp_dir.h"
#include "io/text_scanner.h"
#include "result_model/plot_data.h"

namespace isotest {

using TempDir = fixtures::TempDir;

// Runs a channel reader in the state fnLoadModel hands it over: the file open and a fresh
// plot result on the path.
class ChannelLoader : public postdatareader::CFLThLoader {
public:
  enum class Reader { NameList, Instrumentation, FixedLayout, Iso4130, Chn, Dat };

  postdata::CDPlotData* run(Reader reader, const std::string& desc, const std::string& path,
                            bool openFile = true) {
    m_pudFile.reset();
    if (openFile) {
      m_pudFile = std::make_unique<postdata::io::TextScanner>();
      if (!m_pudFile->open(path)) {
        m_pudFile.reset();
      }
    }
    m_pudDataFile = new postdata::CDPlotData(path.c_str());
    switch (reader) {
    case Reader::NameList:
      readIsoNameList(desc, path);
      break;
    case Reader::Instrumentation:
      readInstrumentationList(desc, path);
      break;
    case Reader::FixedLayout:
      readIsoFixedLayout(desc, path);
      break;
    case Reader::Iso4130:
      readIso4130(desc, path);
      break;
    case Reader::Chn:
      readChnFile(path);
      break;
    case Reader::Dat:
      readDatChannelFiles(desc, path);
      break;
    }
    m_result.reset(plotData());
    return m_result.get();
  }
  bool fileOpen() const { return m_pudFile != nullptr; }

private:
  std::unique_ptr<postdata::CDPlotData> m_result;
};

// Number of curves in all groups of a result.
inline size_t curveCount(postdata::CDPlotData* plot) {
  size_t n = 0;
  for (size_t g = 0; plot && g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      n += group->fnGetPlotSignal(static_cast<int>(s))->fnPlotCurveSize();
    }
  }
  return n;
}

} // namespace isotest
