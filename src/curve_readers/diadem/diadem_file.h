#pragma once

#include <memory>
#include <string>
#include <vector>

#include "curve_readers/diadem/header_reader.h"
#include "io/value_arrays.h"
#include "result_model/smart_ptr.h"

namespace postdatareader {
namespace diadem {

// True when path is a regular file whose first line passes the recognition test. A
// header stored as UTF-16 with a byte-order mark is tested on its text.
bool isDiademFile(const std::string& path);
// The recognition test on a first line (without its line feed).
bool isDiademFirstLine(const std::string& line);

// The header file's folder: backslashes turned into slashes, cut after the last slash,
// or after a drive colon when there is none; empty for a bare file name.
std::string directoryOf(const std::string& path);
// A data file name of field 211 (backslashes turned into slashes) joined to a folder.
std::string dataPathOf(const std::string& directory, const std::string& fileName);

// One DIAdem data set: the header read at construction, the channel values read on
// first request and kept. Throws DiademException; a channel's values may also raise
// std::ios_base::failure for a text value that holds no number.
//
// Untrusted input: a count of field 220 is checked against what the data file can
// hold before anything is allocated from it (more than a small allowance beyond is
// refused); values the file announces but does not hold are NaN. Channels that share a
// data file are read from it in one pass.
class DiademFile {
public:
  explicit DiademFile(const std::string& path);
  ~DiademFile();
  DiademFile(const DiademFile&) = delete;
  DiademFile& operator=(const DiademFile&) = delete;

  unsigned channelCount() const { return static_cast<unsigned>(m_vudChannels.size()); }
  const std::vector<double>& channelValues(unsigned index);

  const GlobalHeader& globalHeader() const { return m_pudHeader->globalHeader(); }
  const ChannelHeader& channelHeader(unsigned index) const {
    return m_pudHeader->channelHeaders()[index];
  }
  const std::string& directory() const { return m_strDirectory; }
  const std::string& path() const { return m_strPath; }
  const std::string& channelName(unsigned index) const { return m_vudChannels[index].name; }
  const std::string& channelUnit(unsigned index) const { return m_vudChannels[index].unit; }

  // The number of values of a channel, reading them where they come from a file.
  size_t valueCount(unsigned index);
  // The first n values of a channel as an array; curves asking for the same channel
  // and length share one.
  postdata::DoubleArraySmartPtrType valueArray(unsigned index, size_t n);

  // Every value of the text data files of the set, while channels are read (internal).
  struct ExplicitValues {
    postdata::DoubleArraySmartPtrType values;
    size_t count = 0;
  };

private:
  struct Channel {
    std::string name;
    std::string unit;
    bool read = false; // an EXPLICIT channel's values are in values
    ExplicitValues explicitValues;
    postdata::DoubleArraySmartPtrType shared; // the last array valueArray gave out
    size_t sharedCount = 0;
    // Copies of shared for every later curve that takes this channel (the time channel)
    std::unique_ptr<postdata::io::ValueArrayCopier> copier;
    std::unique_ptr<std::vector<double>> cache; // channelValues' sequence
  };

  // Checks fields 210, 260 and, for IMPLICIT channels, 220; true for IMPLICIT.
  bool isImplicit(unsigned index) const;
  void readExplicit(unsigned index);
  // k × factor + offset for k below n.
  postdata::DoubleArraySmartPtrType implicitArray(unsigned index, size_t n) const;

  std::string m_strPath;
  std::string m_strDirectory;
  std::unique_ptr<HeaderReader> m_pudHeader;
  std::vector<Channel> m_vudChannels;
  size_t m_uiLongestRead = 0; // values of the longest channel read from a file
};

// The values of one EXPLICIT channel from its data file.
void readExplicitChannel(DiademFile& file, const ChannelHeader& header,
                         std::vector<double>& values);

} // namespace diadem
} // namespace postdatareader
