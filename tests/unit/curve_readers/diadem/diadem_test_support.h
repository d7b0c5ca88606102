// Writing DIAdem data sets for the tests: a header from its sections, data files of raw
// bytes in either byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "curve_readers/diadem/diadem_file.h"
#include "unit/curve_readers/th_test_support.h"

namespace diadem_test {

constexpr const char* kFirstLine = "DIAEXTENDED  {@:ENGLISH\r\n";

// A header of one global section (entry lines, may be empty) and one section per
// channel (entry lines separated by '\n').
inline std::string header(const std::string& global, const std::vector<std::string>& channels) {
  std::string text = kFirstLine;
  text += "#BEGINGLOBALHEADER\n" + global + (global.empty() ? "" : "\n") + "#ENDGLOBALHEADER\n";
  for (const std::string& channel : channels)
    text += "#BEGINCHANNELHEADER\n" + channel + "\n#ENDCHANNELHEADER\n";
  return text;
}

// The n low bytes of raw, least significant first or (msbFirst) most significant first.
inline std::string bytesOf(uint64_t raw, unsigned n, bool msbFirst) {
  std::string out(n, '\0');
  for (unsigned i = 0; i < n; ++i)
    out[msbFirst ? n - 1 - i : i] = char((raw >> (8 * i)) & 0xFF);
  return out;
}

inline uint64_t bitsOf(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

inline uint64_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// An IMPLICIT time channel of n values 0, 1, 2, ... (ms).
inline std::string timeChannel(unsigned n) {
  return "200,Time\n202,ms\n210,IMPLICIT\n220," + std::to_string(n) + "\n240,0\n241,1";
}

// An EXPLICIT channel of the fields given after the common ones.
inline std::string explicitChannel(const std::string& name, const std::string& fields) {
  return "200," + name + "\n210,EXPLICIT\n" + fields;
}

// The values of every channel of the data set at path.
inline std::vector<double> valuesOf(const std::string& path, unsigned channel) {
  postdatareader::diadem::DiademFile file(path);
  return file.channelValues(channel);
}

} // namespace diadem_test
