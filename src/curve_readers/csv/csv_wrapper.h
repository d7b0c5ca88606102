#pragma once

#include <string>
#include <vector>

#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/curve_source.h"
#include "postdata_api.h"

namespace postdatareader {

// The columns of a CSV reader as channels. A header name "Signal - Channel [unit]"
// gives signal, channel and unit; a name without " - " is the signal name alone.
class POSTDATA_API CSVWrapper : public ChannelWrapper, public detail::ChannelArraySource {
public:
  // The reader must already have read its stream and must outlive the wrapper.
  explicit CSVWrapper(csv_reader::CSVValueReader& reader);

  unsigned count() const override;
  std::string channelName(unsigned channel) const override;
  std::string signalName(unsigned channel) const override;
  std::string unit(unsigned channel) const override;
  const std::vector<double>& values(unsigned channel) const override;
  // The first channel whose signal name begins with "Time", else 0.
  unsigned timeChannel() const override;
  size_t valueCount(unsigned channel) const override;
  postdata::DoubleArraySmartPtrType valueArray(unsigned channel, size_t n) override;

private:
  // Throws std::out_of_range for a channel without a header name.
  const std::string& header(unsigned channel) const;

  csv_reader::CSVValueReader& m_rudReader;
  std::vector<std::string> m_vstrHeaders;
};

} // namespace postdatareader
