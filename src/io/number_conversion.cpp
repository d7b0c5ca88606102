#include "io/number_conversion.h"

#include <algorithm>

#include "io/text_util.h"

namespace postdata {
namespace io {

bool realOverflows(const char* first, const char* last, bool hex) noexcept {
  const char* p = first;
  if (p < last && (*p == '-' || *p == '+'))
    ++p;
  // Position of the first significant digit: integer digits from it on, or zeros
  // between the point and it.
  long long intDigits = 0;
  long long leadingZeros = 0;
  bool seenNonZero = false;
  bool afterPoint = false;
  const char exponentChar = hex ? 'p' : 'e';
  for (; p < last && toLowerAscii(*p) != exponentChar; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    if (!seenNonZero && *p == '0') {
      if (afterPoint)
        ++leadingZeros;
      continue;
    }
    seenNonZero = true;
    if (!afterPoint)
      ++intDigits;
  }
  long long exponent = 0;
  if (p < last) {
    ++p;
    bool negative = false;
    if (p < last && (*p == '+' || *p == '-'))
      negative = *p++ == '-';
    for (; p < last && *p >= '0' && *p <= '9'; ++p)
      exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
    if (negative)
      exponent = -exponent;
  }
  // Hexadecimal digits count four binary places each against the binary exponent.
  const long long magnitude = (intDigits > 0 ? intDigits : -leadingZeros) * (hex ? 4 : 1);
  return exponent + magnitude > 0;
}

} // namespace io
} // namespace postdata
