#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "curve_readers/curve_source.h"
#include "io/value_arrays.h"

namespace postdatareader {

namespace detail {
struct Hdf4Answer;
struct Hdf4CurveReading;
class Hdf4Reading;
} // namespace detail

class HDF4Exception : public std::exception {
public:
  explicit HDF4Exception(std::string message) : m_strMessage(std::move(message)) {}
  ~HDF4Exception() override = default;
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

// The one-dimensional 32-bit float data sets of an HDF4 file as curves over a time axis
// made from each data set's sample rate. The library reads the file at construction, in
// a process of its own (see Hdf4Reading); the wrapper answers from what it read.
class HDF4Wrapper : public CurveWrapper, public detail::CurveArraySource {
public:
  // Opens and scans the file; throws HDF4Exception.
  explicit HDF4Wrapper(const std::string& path);
  ~HDF4Wrapper();
  HDF4Wrapper(const HDF4Wrapper&) = delete;
  HDF4Wrapper& operator=(const HDF4Wrapper&) = delete;

  unsigned count() const override;
  std::string channelName(bool yAxis, unsigned curve) const override;
  std::string signalName(bool yAxis, unsigned curve) const override;
  std::string unit(bool yAxis, unsigned curve) const override;
  const std::vector<double>& values(bool yAxis, unsigned curve) const override;
  unsigned sampleCount(unsigned curve) const override;
  bool curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                   postdata::DoubleArraySmartPtrType& y, unsigned& n) override;

  // The unit shown for an "ENGINEERING_UNITS" text: lower case, a few spellings replaced.
  static std::string unitFromAttribute(const std::string& text);
  // Samples per second of an "FP_SAMPLE_RATE" text; 0 when the text gives no positive,
  // finite rate for a time axis of n samples (the curve then goes over its sample numbers).
  static double sampleRateFromAttribute(const std::string& text, unsigned n);
  // What the curves read so far could not take from the file as it says, one line each:
  // a curve whose sample rate is unusable goes over its sample numbers instead.
  const std::vector<std::string>& notes() const { return m_vstrNotes; }

private:
  // The text of an answer, or its failure thrown.
  static std::string answer(const detail::Hdf4Answer& answer);
  // The n values of the curve as doubles into out.
  void readValues(unsigned curve, double* out) const;
  // k / rate for k below n; k itself for a rate of 0.
  static void fillTimes(unsigned n, double rate, double* out);
  // The rate of the curve's time axis (0: its sample numbers), noted once when unusable.
  double timeAxisRate(unsigned curve) const;
  const detail::Hdf4CurveReading& reading(unsigned curve) const;

  uint64_t m_uiFileSize = 0;
  std::unique_ptr<detail::Hdf4Reading> m_pudReading;
  mutable std::vector<std::vector<double>> m_vvdX;
  mutable std::vector<std::vector<double>> m_vvdY;
  mutable std::vector<std::string> m_vstrNotes;
  mutable std::vector<bool> m_vbRateNoted;
  // The copies of each time axis (sample count, rate) made and not handed out yet, and
  // how many curves are still to take one.
  struct TimeAxisCopies {
    size_t left = 0;
    std::vector<postdata::io::ValueArrayPtr> copies;
  };
  // Counts the curves of each time axis.
  void countTimeAxes();
  std::map<std::pair<unsigned, double>, TimeAxisCopies> m_mTimeAxes;
};

} // namespace postdatareader
