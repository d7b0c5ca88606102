#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "curve_readers/curve_source.h"

namespace postdatareader {

class HDF4Exception : public std::exception {
public:
  explicit HDF4Exception(std::string message) : m_strMessage(std::move(message)) {}
  ~HDF4Exception() override = default;
  const char* what() const noexcept override { return m_strMessage.c_str(); }

private:
  std::string m_strMessage;
};

// The one-dimensional 32-bit float data sets of an HDF4 file as curves over a time axis
// made from each data set's sample rate. The file stays open while the wrapper lives.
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
  // Samples per second of an "FP_SAMPLE_RATE" text; throws HDF4Exception when the text
  // gives no positive, finite rate for a time axis of n samples.
  static double sampleRateFromAttribute(const std::string& text, unsigned n);

private:
  enum class Trial { First, None };
  HDF4Wrapper(const std::string& path, Trial trial);
  // Reads the file the way a load does, in a child process: true when the library came
  // through (whatever it answered), false when it crashed or hung on the file.
  static bool libraryCopesWith(const std::string& path, uint64_t size);

  std::string charAttribute(unsigned curve, const char* name) const;
  // The n values of the curve as doubles into out.
  void readValues(unsigned curve, double* out) const;
  void fillTimes(unsigned curve, double* out) const;

  int32_t m_iSdId = -1;
  int32_t m_iDataSets = 0;
  uint64_t m_uiFileSize = 0;
  std::vector<int32_t> m_viIndex;
  std::vector<unsigned> m_vuiSamples;
  mutable std::vector<std::vector<double>> m_vvdX;
  mutable std::vector<std::vector<double>> m_vvdY;
  // Room for the names the library copies out, which a damaged file may make long.
  mutable std::vector<char> m_vcName;
};

} // namespace postdatareader
