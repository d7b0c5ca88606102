#pragma once

#include <string>
#include <vector>

#include "curve_readers/curve_source.h"
#include "curve_readers/diadem/diadem_file.h"

namespace postdatareader {

// The channels of a DIAdem data set, by index in header order. Every channel is a
// signal of its own (no channel name); the time channel is found by name.
class DiademWrapper : public ChannelWrapper, public detail::ChannelArraySource {
public:
  // The file must outlive the wrapper.
  explicit DiademWrapper(diadem::DiademFile& file) : m_rudFile(file) {}

  unsigned count() const override { return m_rudFile.channelCount(); }
  std::string channelName(unsigned) const override { return std::string(); }
  std::string signalName(unsigned channel) const override { return m_rudFile.channelName(channel); }
  std::string unit(unsigned channel) const override { return m_rudFile.channelUnit(channel); }
  const std::vector<double>& values(unsigned channel) const override {
    return m_rudFile.channelValues(channel);
  }
  // The first channel named Time, Time12, time_2, ...; else the first 16-character
  // channel code with TI as its dimension. Throws PlotDataCreatorException without one.
  unsigned timeChannel() const override;

  size_t valueCount(unsigned channel) const override { return m_rudFile.valueCount(channel); }
  postdata::DoubleArraySmartPtrType valueArray(unsigned channel, size_t n) override {
    return m_rudFile.valueArray(channel, n);
  }

private:
  diadem::DiademFile& m_rudFile;
};

} // namespace postdatareader
