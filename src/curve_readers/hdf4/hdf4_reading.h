#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "result_model/smart_ptr.h"

namespace postdatareader {
namespace detail {

// An answer of the HDF4 library: the text asked for, or the message of the exception
// that asking raised.
struct Hdf4Answer {
  bool ok = false;
  std::string text;
};

// A fresh array of n doubles with its pages mapped in one call: a fault per page would
// cost about as much as reading the values.
postdata::DoubleArraySmartPtrType newHdf4Array(unsigned n);

struct Hdf4CurveReading {
  unsigned samples = 0;
  Hdf4Answer signal;  // "SUB_LOCATION_NAME"
  Hdf4Answer channel; // "CHANNEL_NAME"
  Hdf4Answer unit;    // "ENGINEERING_UNITS"
  Hdf4Answer rate;    // "FP_SAMPLE_RATE"
  Hdf4Answer data;    // ok: the values are in values; otherwise the failure
  // The values widened to double, in a fresh array of their own.
  postdata::DoubleArraySmartPtrType values;
};

// Everything a load asks of an HDF4 file, read by the library in a child process: a
// library that crashes, corrupts its memory or hangs on a damaged file takes only the
// child with it. The parent widens each curve's values while the child reads the next.
class Hdf4Reading {
public:
  // Throws HDF4Exception with the library's answer when the file does not open or
  // holds no curve, and when the child does not come back.
  Hdf4Reading(const std::string& path, uint64_t fileSize);
  ~Hdf4Reading();
  Hdf4Reading(const Hdf4Reading&) = delete;
  Hdf4Reading& operator=(const Hdf4Reading&) = delete;

  std::vector<Hdf4CurveReading> curves;
};

} // namespace detail
} // namespace postdatareader
