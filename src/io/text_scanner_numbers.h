#pragma once

// The number lexing of the text scanner: digit runs eight bytes at a time, short plain
// decimals converted without from_chars, and the exact conversion of everything else.
// Included by text_scanner.cpp alone, so that its scans inline these helpers.

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "io/number_conversion.h"
#include "io/text_util.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace postdata {
namespace io {
namespace scanner_detail {

// Blocks are large enough that the per-refill cost vanishes, small enough that a
// reader holding one never costs noticeable memory next to the data it builds.
constexpr size_t kBlockSize = size_t(1) << 20;

// White space of the C locale, as isspace() sees it there.
struct SpaceTable {
  bool v[256];
  constexpr SpaceTable() : v() {
    for (int c = 0; c < 256; ++c)
      v[c] = isSpace(char(c));
  }
};
constexpr SpaceTable kSpace;

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isXDigit(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

inline const char* skipSpaces(const char* p, const char* e) {
  while (p < e && kSpace.v[static_cast<unsigned char>(*p)])
    ++p;
  return p;
}

constexpr unsigned kPlainPause = kPlainDecimalPause;

// Bit i set when p[i] is a '\n', for the n <= 64 bytes from p on.
inline uint64_t newlineMask(const char* p, size_t n) {
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i nl = _mm_set1_epi8('\n');
    auto part = [&](int i) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nl))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
  }
#endif
  uint64_t mask = 0;
  for (size_t i = 0; i < n; ++i)
    mask |= static_cast<uint64_t>(p[i] == '\n') << i;
  return mask;
}

// strtod/strtof on exactly the characters the C library's scanf collected: the
// longest valid prefix counts; false when there is none.
template <typename T> bool convertReal(const char* s, const char* e, bool hex, T& out) {
  if (hex) {
    // s points at the digits after "0x"; the "0" alone is a valid number.
    if (!io::convertReal(s, e, out, std::chars_format::hex))
      out = 0;
    return true;
  }
  return io::convertReal(s, e, out) != nullptr;
}

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ &&   \
    defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
#define POSTDATA_SHORT_REAL 1

// Readable bytes shortReal needs from the token on: the 16 it classifies and the words
// it loads behind them.
constexpr ptrdiff_t kShortRealReach = 32;
// Tokens read by shortReal between two checks of its values.
constexpr size_t kShortRun = 64;

// 10^k rounded to double, for k from -kExactPower to kExactPower.
inline double roundedPowerOfTen(long long k) {
  static constexpr double p[] = {1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14,
                                 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,
                                 1e-4,  1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,
                                 1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,  1e13,
                                 1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22};
  return p[k + kExactPower];
}

// m * 10^power (|power| up to kExactPower, m below 2^53) correctly rounded. For a float the
// product v with the rounded power lies within about two units of the double's last place
// of the exact value x; v scaled down and up by 2^-48 lies below and above x, and rounding
// to float keeps order, so where both round to the same float so does x. Otherwise the
// lowest bit of doubt is set (and the value stored may be off by one unit). No branch
// waits for the value.
inline void scaledMantissa(uint64_t m, long long power, float& out, __m128& doubt) {
  const __m128d v = _mm_set_sd(static_cast<double>(m) * roundedPowerOfTen(power));
  const __m128 below = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_mul_sd(v, _mm_set_sd(1.0 - 0x1p-48)));
  const __m128 above = _mm_cvtsd_ss(_mm_setzero_ps(), _mm_mul_sd(v, _mm_set_sd(1.0 + 0x1p-48)));
  doubt = _mm_or_ps(doubt, _mm_cmpneq_ss(below, above));
  out = _mm_cvtss_f32(above);
}

// A double takes the exact product or quotient.
inline void scaledMantissa(uint64_t m, long long power, double& out, __m128&) {
  const double v = static_cast<double>(m);
  out = power >= 0 ? v * exactPowerOfTen(static_cast<size_t>(power))
                   : v / exactPowerOfTen(static_cast<size_t>(-power));
}

// Eight bytes at p with the digits turned into the values 0 to 9.
inline uint64_t digitWord(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w ^ 0x3030303030303030ull;
}

// Where the parts of one kind of token lie ("-d.ddddddE+dd" and the like): learnt from
// one token, then used for the next ones whose bytes match it apart from their digits
// and the exponent's sign. Covers "[-]d[.d][(e|E)[+-]d]" with at most seven digits
// before the point, seven after it and three in the exponent, so that the mantissa stays
// below 2^53 and each part fits one word.
struct ShortRealLayout {
  // After subtracting '0': 9 where a digit must be, 0xFF elsewhere. Until a token is
  // learnt, 0 with a fixed NUL everywhere: no text matches.
  __m128i digitLimit = _mm_setzero_si128();
  // 0xFF on the token's other bytes (except the exponent's sign), and those bytes.
  __m128i fixedMask = _mm_set1_epi8(-1);
  __m128i fixedBytes = _mm_setzero_si128();
  unsigned length = 0;
  unsigned fractionAt = 0;
  unsigned exponentAt = 0;
  unsigned signAt = 0;        // the exponent's sign, or 0 without one
  bool oneWord = false;       // digits, point and fraction within eight bytes
  uint64_t keepLow = 0;       // oneWord: the bytes before the point
  unsigned mantissaShift = 0; // puts the digits at the top of their word
  unsigned fractionShift = 0; // (two words) the same for the fraction
  uint64_t fractionScale = 1; // (two words) 10^digits after the point
  unsigned exponentDigits = 0;
  long long power = 0; // -digits after the point
};

// Number of decimal digits from byte i of the 16 bytes whose digit bits are digitBits.
inline unsigned digitRun(unsigned digitBits, unsigned i) {
  return static_cast<unsigned>(__builtin_ctz(~(digitBits >> i)));
}

// Learns the layout of the token whose first 16 bytes, its sign left out, are v at p;
// false when it is not of the covered form.
[[gnu::noinline]] bool learnLayout(const char* p, __m128i v, ShortRealLayout& layout) {
  auto bytesWithin = [&](char low, char count) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(low));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(count - 1)), d)));
  };
  const unsigned space =
      bytesWithin('\t', 5) |
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  const unsigned length = static_cast<unsigned>(__builtin_ctz(space | 0x10000u));
  const unsigned digitBits = bytesWithin('0', 10);
  if (length == 16)
    return false;
  alignas(16) unsigned char limit[16], mask[16], bytes[16];
  std::memset(limit, 0xFF, sizeof limit);
  std::memset(mask, 0, sizeof mask);
  std::memset(bytes, 0, sizeof bytes);
  auto fixed = [&](unsigned i) {
    mask[i] = 0xFF;
    bytes[i] = static_cast<unsigned char>(p[i]);
  };
  ShortRealLayout l;
  unsigned i = 0;
  const unsigned whole = digitRun(digitBits, i);
  if (whole == 0 || whole > 7)
    return false;
  i += whole;
  unsigned fraction = 0;
  bool point = false;
  if (p[i] == '.') {
    point = true;
    fixed(i++);
    fraction = digitRun(digitBits, i);
    if (fraction > 7)
      return false;
    l.fractionAt = i;
    i += fraction;
  }
  for (unsigned d = 0; d < i; ++d)
    if (!point || d != l.fractionAt - 1)
      limit[d] = 9;
  l.power = -static_cast<long long>(fraction);
  l.oneWord = whole + fraction + (point ? 1 : 0) <= 8;
  if (l.oneWord) {
    l.keepLow = point ? (uint64_t(1) << (8 * whole)) - 1 : ~uint64_t(0);
    l.mantissaShift = 64 - 8 * (whole + fraction);
  } else {
    l.mantissaShift = 64 - 8 * whole;
    l.fractionShift = 64 - 8 * fraction;
    l.fractionScale = static_cast<uint64_t>(exactPowerOfTen(fraction));
  }
  if ((p[i] | 0x20) == 'e') {
    fixed(i++);
    if (p[i] == '-' || p[i] == '+')
      l.signAt = i++;
    const unsigned digits = digitRun(digitBits, i);
    if (digits == 0 || digits > 3)
      return false;
    l.exponentAt = i;
    l.exponentDigits = digits;
    for (unsigned d = 0; d < digits; ++d)
      limit[i + d] = 9;
    i += digits;
  }
  if (i != length)
    return false;
  l.digitLimit = _mm_load_si128(reinterpret_cast<const __m128i*>(limit));
  l.fixedMask = _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
  l.fixedBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
  l.length = length;
  layout = l;
  return true;
}

// The layouts of the last two kinds of token (a writer's format often alternates two),
// the one matched last tried first; learnt counts the layouts learnt.
struct ShortRealLayouts {
  ShortRealLayouts() = default;
  ShortRealLayouts(const ShortRealLayouts&) = delete;
  ShortRealLayouts& operator=(const ShortRealLayouts&) = delete;
  ShortRealLayout kind[2];
  ShortRealLayout* last = &kind[0];
  unsigned learnt = 0;
};

// The usual token of measurement data, followed by white space: the 16 bytes after its
// sign are checked at once against the layouts of the last such tokens (one learnt anew
// when both differ), so that neither its parts nor its end need a search. p must have
// kShortRealReach readable bytes. Takes a token plainDecimal takes, with its value, and
// moves p to its end; answers false, moving nothing, for other text. The lowest bit of
// doubt is set when the value may be off (a float next to a midpoint).
template <typename T>
inline bool shortReal(const char*& p, ShortRealLayouts& layouts, T& out, __m128& doubt) {
  const bool negative = p[0] == '-';
  const char* t = p + negative;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i digits = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  auto matches = [&](const ShortRealLayout& l) {
    const __m128i ok = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(digits, l.digitLimit), digits),
                                     _mm_cmpeq_epi8(_mm_and_si128(v, l.fixedMask), l.fixedBytes));
    return _mm_movemask_epi8(ok) == 0xFFFF && kSpace.v[static_cast<unsigned char>(t[l.length])] &&
           (l.signAt == 0 || t[l.signAt] == '-' || t[l.signAt] == '+');
  };
  if (!matches(*layouts.last)) {
    layouts.last = layouts.last == &layouts.kind[0] ? &layouts.kind[1] : &layouts.kind[0];
    if (!matches(*layouts.last)) {
      ++layouts.learnt;
      if (!learnLayout(t, v, *layouts.last) || !matches(*layouts.last))
        return false;
    }
  }
  const ShortRealLayout& l = *layouts.last;
  const uint64_t a = digitWord(t);
  uint64_t m;
  if (l.oneWord) {
    m = eightDigitsValue(((a & l.keepLow) | ((a >> 8) & ~l.keepLow)) << l.mantissaShift);
  } else {
    m = eightDigitsValue(a << l.mantissaShift) * l.fractionScale +
        eightDigitsValue(digitWord(t + l.fractionAt) << l.fractionShift);
  }
  long long power = l.power;
  if (l.exponentDigits != 0) {
    const uint64_t x = digitWord(t + l.exponentAt);
    // Two digits are the common case.
    const long long exponent =
        l.exponentDigits == 2
            ? static_cast<long long>((x & 0xFF) * 10 + ((x >> 8) & 0xFF))
            : static_cast<long long>(eightDigitsValue(x << (64 - 8 * l.exponentDigits)));
    power += l.signAt != 0 && t[l.signAt] == '-' ? -exponent : exponent;
  }
  if (static_cast<unsigned long long>(power + kExactPower) > 2 * kExactPower)
    return false;
  T value;
  scaledMantissa(m, power, value, doubt);
  out = negative ? -value : value;
  p = t + l.length;
  return true;
}
#endif

} // namespace scanner_detail
} // namespace io
} // namespace postdata
