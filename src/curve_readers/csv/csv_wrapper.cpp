#include "curve_readers/csv/csv_wrapper.h"

#include <cstdio>
#include <stdexcept>

#include "curve_readers/unit_rule.h"

namespace postdatareader {

namespace {

constexpr const char* kSplit = " - ";

} // namespace

CSVWrapper::CSVWrapper(csv_reader::CSVValueReader& reader) : m_rudReader(reader) {
  if (const auto* withHeaders = dynamic_cast<const csv_reader::CSVReader*>(&reader)) {
    m_vstrHeaders = withHeaders->headers();
    return;
  }
  const size_t n = reader.columnCount();
  m_vstrHeaders.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Without a header line, columns 0 and 1 are both named "-"; later ones carry their index, so
    // column 2 becomes "-_02".
    if (i < 2) {
      m_vstrHeaders.emplace_back("-");
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "-_%02zu", i);
      m_vstrHeaders.emplace_back(name);
    }
  }
}

const std::string& CSVWrapper::header(unsigned channel) const {
  if (channel >= m_vstrHeaders.size()) {
    throw std::out_of_range("No header name for column " + std::to_string(channel) + ".");
  }
  return m_vstrHeaders[channel];
}

unsigned CSVWrapper::count() const { return static_cast<unsigned>(m_rudReader.columnCount()); }

std::string CSVWrapper::signalName(unsigned channel) const {
  const std::string& h = header(channel);
  const size_t split = h.rfind(kSplit);
  if (split == std::string::npos) {
    return h;
  }
  return units::splitUnit(h.substr(0, split)).second;
}

std::string CSVWrapper::channelName(unsigned channel) const {
  const std::string& h = header(channel);
  const size_t split = h.rfind(kSplit);
  if (split == std::string::npos || split + 3 == h.size()) {
    return std::string();
  }
  return units::splitUnit(h.substr(split + 3)).second;
}

std::string CSVWrapper::unit(unsigned channel) const {
  const std::string& h = header(channel);
  const size_t split = h.rfind(kSplit);
  const std::string channelPart = split == std::string::npos ? std::string() : h.substr(split + 3);
  const std::string signalPart = split == std::string::npos ? h : h.substr(0, split);
  std::string u = units::splitUnit(channelPart).first;
  if (units::isUsableUnit(u)) {
    return u;
  }
  u = units::splitUnit(signalPart).first;
  if (units::isUsableUnit(u)) {
    return u;
  }
  return std::string();
}

const std::vector<double>& CSVWrapper::values(unsigned channel) const {
  return m_rudReader.column(channel);
}

size_t CSVWrapper::valueCount(unsigned channel) const { return m_rudReader.columnSize(channel); }

postdata::DoubleArraySmartPtrType CSVWrapper::valueArray(unsigned channel, size_t n) {
  return m_rudReader.columnArray(channel, n);
}

unsigned CSVWrapper::timeChannel() const {
  const unsigned n = count();
  for (unsigned i = 0; i < n; ++i) {
    // Needs a name for each column up to the match, since header() throws for a missing one.
    if (signalName(i).compare(0, 4, "Time") == 0) {
      return i;
    }
  }
  // Column 0 stands in when no signal name starts with "Time", and also when there are no columns.
  return 0;
}

} // namespace postdatareader
