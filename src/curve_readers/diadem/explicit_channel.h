#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "curve_readers/diadem/data_stream.h"
#include "curve_readers/diadem/diadem_file.h"

namespace postdatareader {
namespace diadem {
namespace detail {

// Values a data file may fall short of a channel's field 220 before the count counts as
// one the file cannot back.
constexpr uint64_t kCountAllowance = 4096;

// The layout of one EXPLICIT channel in its data file: the checks of the channel's
// fields in their order, the data file opened and measured, the block size found.
class ExplicitChannel {
public:
  // Throws DiademException for a missing field, a data file that cannot be opened and a
  // count the file cannot back.
  ExplicitChannel(const DiademFile& file, const ChannelHeader& header);
  ~ExplicitChannel();

  const std::string& dataPath() const { return m_strPath; }
  bool isText() const { return m_bText; }
  // Channels read the same text values when this is equal.
  std::string textDialect() const;
  uint64_t count() const { return m_uiCount; }

  // Reads channels that share one data file in one pass over it; values[i] receives the
  // values of channels[i]. A text channel with a token that is no number in its reach
  // gets unreadable[i] set and no values.
  static void readTogether(const std::vector<ExplicitChannel*>& channels,
                           std::vector<DiademFile::ExplicitValues>& values,
                           std::vector<bool>& unreadable);
  // The failure of a text channel that passes over a token that is no number.
  [[noreturn]] void throwUnreadable() const;

private:
  struct Source;

  static void readBinary(const std::vector<ExplicitChannel*>& channels,
                         std::vector<DiademFile::ExplicitValues>& values);
  // A token without a number lies in the stretch of text this channel reads.
  bool reaches(const std::vector<uint64_t>& unreadable) const;
  static void readText(const std::vector<ExplicitChannel*>& channels,
                       std::vector<DiademFile::ExplicitValues>& values,
                       std::vector<bool>& unreadable);

  std::string m_strPath;
  std::string m_strName;
  bool m_bText = false;
  std::unique_ptr<Source> m_pudSource; // the opened file while the layout is found
  std::unique_ptr<DataStream> m_pudStream;
  uint64_t m_uiCount = 0;
  uint64_t m_uiStart = 0;  // first value, 0-based
  uint64_t m_uiStride = 1; // block size, at least 1
  uint64_t m_uiBase = 0;   // text: slots passed over before the first (an empty first line)
  double m_dFactor = 1.0;
  double m_dOffset = 0.0;
};

// Values of a channel at start, start + stride, ... that lie below units.
inline uint64_t backedValues(uint64_t units, uint64_t start, uint64_t stride) {
  return start >= units ? 0 : (units - 1 - start) / stride + 1;
}

} // namespace detail
} // namespace diadem
} // namespace postdatareader
