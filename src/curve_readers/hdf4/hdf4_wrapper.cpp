#include "curve_readers/hdf4/hdf4_wrapper.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <map>
#include <sstream>

#include "curve_readers/curve_arrays.h"
#include "curve_readers/hdf4/hdf4_precheck.h"
#include "curve_readers/hdf4/hdf4_reading.h"
#include "io/regular_file.h"
#include "io/value_arrays.h"

namespace postdatareader {

namespace {

// How much of an unusable attribute text a message quotes.
constexpr size_t kQuotedText = 64;

// The file must be a regular file that begins with the HDF signature and passes the
// structural check: only then is it handed to the library, which trusts what it reads.
bool isHdfFile(const std::string& path, uint64_t& size) {
  const int fd = postdata::io::openRegularFile(path);
  if (fd < 0) {
    return false;
  }
  static const unsigned char kMagic[4] = {0x0e, 0x03, 0x13, 0x01};
  unsigned char head[4] = {};
  struct stat info {};
  // The tests run left to right and stop at the first failure, so the structural check sees only a
  // file whose four leading bytes were read and match.
  const bool ok = fstat(fd, &info) == 0 && pread(fd, head, sizeof head, 0) == sizeof head &&
                  std::memcmp(head, kMagic, sizeof head) == 0 &&
                  detail::isSoundHdf4File(fd, static_cast<uint64_t>(info.st_size));
  close(fd);
  size = ok ? static_cast<uint64_t>(info.st_size) : 0;
  return ok;
}

std::string trimmed(const std::string& text) {
  const char* const blanks = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  // A non-blank character exists here, so the second search cannot fail: " ab " gives first 1,
  // last 2 and length 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string quoted(const std::string& text) {
  return '"' + (text.size() > kQuotedText ? text.substr(0, kQuotedText) + "..." : text) + '"';
}

} // namespace

HDF4Wrapper::HDF4Wrapper(const std::string& path) {
  if (!isHdfFile(path, m_uiFileSize)) {
    throw HDF4Exception("Failed to open file");
  }
  m_pudReading = std::make_unique<detail::Hdf4Reading>(path, m_uiFileSize);
  m_vvdX.resize(m_pudReading->curves.size());
  m_vvdY.resize(m_pudReading->curves.size());
  m_vbRateNoted.resize(m_pudReading->curves.size());
}

// Defined here because the header only forward-declares Hdf4Reading, and unique_ptr needs the
// complete type to delete it.
HDF4Wrapper::~HDF4Wrapper() = default;

std::string HDF4Wrapper::answer(const detail::Hdf4Answer& answer) {
  if (!answer.ok) {
    throw HDF4Exception(answer.text);
  }
  return answer.text;
}

const detail::Hdf4CurveReading& HDF4Wrapper::reading(unsigned curve) const {
  // An index past the last curve throws std::out_of_range.
  return m_pudReading->curves.at(curve);
}

unsigned HDF4Wrapper::count() const { return static_cast<unsigned>(m_pudReading->curves.size()); }

std::string HDF4Wrapper::channelName(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "Time";
  }
  const std::string name = trimmed(answer(reading(curve).channel));
  return name.empty() ? "-" : name;
}

std::string HDF4Wrapper::signalName(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "Time";
  }
  const std::string name = trimmed(answer(reading(curve).signal));
  return name.empty() ? "-" : name;
}

std::string HDF4Wrapper::unit(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "s";
  }
  return unitFromAttribute(answer(reading(curve).unit));
}

std::string HDF4Wrapper::unitFromAttribute(const std::string& text) {
  static const std::map<std::string, std::string> kUnits = {
      {"in-lbs", "inlbf"}, {"g-s", "g"}, {"inches", "inch"}};
  std::string lower = text;
  // Only ASCII letters change, whatever the locale: "IN-LBS" becomes "in-lbs" and then "inlbf".
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  const auto it = kUnits.find(lower);
  return it == kUnits.end() ? lower : it->second;
}

double HDF4Wrapper::sampleRateFromAttribute(const std::string& text, unsigned n) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double rate = 0;
  if (!(in >> rate)) {
    rate = 0;
  }
  // A rate of 0, below 0 or none at all would make a time axis of infinities and NaN, and
  // so would one so small that the last time overflows.
  if (!(rate > 0) || !std::isfinite(rate) ||
      (n > 1 && !std::isfinite(static_cast<double>(n - 1) / rate))) {
    return 0;
  }
  return rate;
}

double HDF4Wrapper::timeAxisRate(unsigned curve) const {
  const detail::Hdf4CurveReading& c = reading(curve);
  const std::string text = answer(c.rate);
  const double rate = sampleRateFromAttribute(text, c.samples);
  if (rate == 0 && !m_vbRateNoted.at(curve)) {
    m_vbRateNoted[curve] = true;
    std::string name;
    if (c.signal.ok && c.channel.ok) {
      name = " (" + trimmed(c.signal.text) + " " + trimmed(c.channel.text) + ")";
    }
    m_vstrNotes.push_back("The FP_SAMPLE_RATE attribute " + quoted(text) + " of curve " +
                          std::to_string(curve + 1) + name + " gives no time axis of its " +
                          std::to_string(c.samples) +
                          " samples: the curve goes over its sample numbers.");
  }
  return rate;
}

const std::vector<double>& HDF4Wrapper::values(bool yAxis, unsigned curve) const {
  std::vector<double>& cache = yAxis ? m_vvdY.at(curve) : m_vvdX.at(curve);
  if (cache.empty()) {
    std::vector<double> filled(reading(curve).samples);
    if (yAxis) {
      readValues(curve, filled.data());
    } else {
      const detail::Hdf4CurveReading& c = reading(curve);
      fillTimes(c.samples, timeAxisRate(curve), filled.data());
    }
    cache.swap(filled);
  }
  return cache;
}

unsigned HDF4Wrapper::sampleCount(unsigned curve) const { return reading(curve).samples; }

bool HDF4Wrapper::curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                              postdata::DoubleArraySmartPtrType& y, unsigned& n) {
  const detail::Hdf4CurveReading& c = reading(curve);
  n = c.samples;
  // The values were widened into an array of the curve's own as they came in.
  answer(c.data);
  y = c.values;
  // Curves of one length and rate each own a copy of one time axis: mapped copies that
  // take no page of their own until written.
  const double rate = timeAxisRate(curve);
  if (m_mTimeAxes.empty()) {
    countTimeAxes();
  }
  TimeAxisCopies& axis = m_mTimeAxes[{n, rate}];
  if (axis.copies.empty()) {
    std::vector<double> times(n);
    fillTimes(n, rate, times.data());
    axis.copies =
        postdata::io::newValueArrayCopies(times.data(), n, std::max<size_t>(axis.left, 1));
  }
  x = detail::shareValues(std::move(axis.copies.back()));
  axis.copies.pop_back();
  axis.left = axis.left > 0 ? axis.left - 1 : 0;
  return true;
}

void HDF4Wrapper::countTimeAxes() {
  // Only counted: an unusable or missing rate is told when its curve is built.
  for (const detail::Hdf4CurveReading& c : m_pudReading->curves) {
    if (c.data.ok && c.rate.ok) {
      ++m_mTimeAxes[{c.samples, sampleRateFromAttribute(c.rate.text, c.samples)}].left;
    }
  }
}

void HDF4Wrapper::readValues(unsigned curve, double* out) const {
  const detail::Hdf4CurveReading& c = reading(curve);
  // Called for its throw alone; the copy must not run when the data answer failed.
  answer(c.data);
  std::copy(c.values.get(), c.values.get() + c.samples, out);
}

void HDF4Wrapper::fillTimes(unsigned n, double rate, double* out) {
  if (rate == 0) {
    for (unsigned k = 0; k < n; ++k) {
      out[k] = static_cast<double>(k);
    }
    return;
  }
  for (unsigned k = 0; k < n; ++k) {
    out[k] = static_cast<double>(k) / rate;
  }
}

} // namespace postdatareader
