#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "result_model/smart_ptr.h"

namespace postdatareader {
namespace detail {

// What the HDF4 reader program (hdf4_reader/) hands back through the pipe at descriptor
// kHdf4PipeDescriptor: kHdf4Begin, the scan's answer, the curve count, per curve its
// sample count, four attribute answers and the data answer, then kHdf4End. A curve whose
// data answer is ok names where its floats are: kHdf4InFile and the 64-bit file offset
// of its big-endian floats, which the loader reads from the file itself, or kHdf4InRing
// and pieces: a slot of the ring (a shared memory file of kHdf4Slots slots of
// kHdf4SlotBytes at kHdf4RingDescriptor) and the number of floats in it, read by the
// library. The loader hands a slot back by writing its number to the socket at
// kHdf4AckDescriptor once it has taken the piece.
constexpr uint32_t kHdf4Begin = 0x48344231;
constexpr uint32_t kHdf4End = 0x48344245;
constexpr uint32_t kHdf4InRing = 0x48344252;
constexpr uint32_t kHdf4InFile = 0x48344246;
constexpr int kHdf4PipeDescriptor = 3;
constexpr int kHdf4RingDescriptor = 4;
constexpr int kHdf4AckDescriptor = 5;
constexpr uint32_t kHdf4Slots = 8;
constexpr size_t kHdf4SlotBytes = size_t(512) << 10;
// Compressed data expand by about 1000 at most; a data set announcing far more values
// than that could come from the whole file is refused before anything is allocated.
constexpr uint64_t kHdf4MaxExpansion = 1100;
// Identifiers address data sets by a 16-bit index.
constexpr uint32_t kHdf4MaxDataSets = 0xffff;
constexpr const char* kHdf4ReaderProgram = "postdata_hdf4_reader";
// Names the folder of the reader program, before the build or installation folder.
constexpr const char* kHdf4ReaderDirVariable = "POSTDATA_HDF4_READER_DIR";

// An answer of the HDF4 library: the text asked for, or the message of the exception
// that asking raised.
struct Hdf4Answer {
  bool ok = false;
  std::string text;
};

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

// Everything a load asks of an HDF4 file, read by the library in the reader program, a
// process of its own: a library that crashes, corrupts its memory or hangs on a damaged
// file takes only that process with it. Values stored as plain floats are read from the
// file here, at the offsets the program found, on several threads; others are read by
// the library and widened while the program reads the next.
class Hdf4Reading {
public:
  // Throws HDF4Exception with the library's answer when the file does not open or
  // holds no curve, and when the reader program is missing or does not come back.
  Hdf4Reading(const std::string& path, uint64_t fileSize);
  ~Hdf4Reading();
  Hdf4Reading(const Hdf4Reading&) = delete;
  Hdf4Reading& operator=(const Hdf4Reading&) = delete;

  std::vector<Hdf4CurveReading> curves;
};

} // namespace detail
} // namespace postdatareader
