#pragma once

// The practical limit for reading numbers from text: white space skipped by hand,
// every number parsed by std::from_chars straight from a byte buffer already in
// memory, nothing else. Benchmarks compare the library's readers with it.

#include <charconv>
#include <cstddef>
#include <system_error>

namespace postdata {
namespace bench {

struct BareLoopResult {
  size_t count = 0;      // numbers parsed
  double checksum = 0.0; // their sum, so the work cannot be optimised away
};

inline bool bareIsSpace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Parses every white-space-separated number in [data, data + size); a byte that
// does not start a number is skipped.
inline BareLoopResult bareParseDoubles(const char* data, size_t size) {
  BareLoopResult r;
  const char* p = data;
  const char* e = data + size;
  for (;;) {
    while (p < e && bareIsSpace(*p))
      ++p;
    if (p == e)
      break;
    double v;
    auto res = std::from_chars(p, e, v);
    if (res.ec != std::errc()) {
      ++p;
      continue;
    }
    r.checksum += v;
    ++r.count;
    p = res.ptr;
  }
  return r;
}

} // namespace bench
} // namespace postdata
