#pragma once

// Shared helpers of the channel-file tests: a temporary folder for fixture files and a
// loader that runs one channel reader on a prepared file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "curve_readers/channels/channel_files.h"
#include "curve_readers/content_mismatch.h"
#include "fixtures/temp_dir.h"
#include "io/file_loader_error.h"
#include "io/text_scanner.h"
#include "loaders/curves/th_loader.h"
#include "result_model/plot_data.h"

namespace isotest {

using TempDir = fixtures::TempDir;

// Runs one channel reader on a prepared file, handed over as fnLoadModel would: the file
// open (or, with openFile false, an input that is not open), and keeps what it gave: the
// result, or the error number a load reports for its refusal (a text of its own counts
// as 1107).
class ChannelLoader {
public:
  enum class Reader { NameList, Instrumentation, FixedLayout, Iso4130, Chn, Dat };

  postdata::CDPlotData* run(Reader reader, const std::string& desc, const std::string& path,
                            bool openFile = true) {
    namespace channels = postdatareader::channels;
    postdata::io::TextScanner file;
    if (openFile)
      file.open(path);
    m_result.reset();
    m_error = 0;
    m_message.clear();
    try {
      switch (reader) {
      case Reader::NameList:
        m_result = channels::readChannelList(file, desc, path, false, m_note);
        break;
      case Reader::Instrumentation:
        m_result = channels::readChannelList(file, desc, path, true, m_note);
        break;
      case Reader::FixedLayout:
        m_result = channels::readFixedLayout(file, desc, path);
        break;
      case Reader::Iso4130:
        m_result = channels::readIso4130(desc, path);
        break;
      case Reader::Chn:
        m_result = channels::readChannelFile(file, path);
        break;
      case Reader::Dat:
        m_result = channels::readDatChannelFiles(file, desc, path);
        break;
      }
    } catch (const postdatareader::ContentMismatch& mismatch) {
      m_error = mismatch.errorNumber();
    } catch (const postdatareader::FileLoaderError& error) {
      m_error = postdatareader::FL_ERR_WRONG_FORMAT;
      m_message = error.what();
    }
    return m_result.get();
  }
  int fnGetErrorNum() const { return m_error; }
  const std::string& message() const { return m_message; }
  const std::string& note() const { return m_note; }

private:
  std::unique_ptr<postdata::CDPlotData> m_result;
  int m_error = 0;
  std::string m_message;
  std::string m_note;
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
