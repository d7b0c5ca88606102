#pragma once
// The one conversion of real-number text that every text reader shares: std::from_chars
// (locale-independent, correctly rounded), with a value beyond the type's range turned
// into what the C library's strtod/strtof store for it. Which characters make a number
// stays each reader's own rule; this only converts the characters a reader accepted.
// Next to it, plainDecimal: the exact short cut for the short decimals of measurement data.

#include <cfloat>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

namespace postdata {
namespace io {

// True when a number whose value lies beyond the range of its type is too large (as
// opposed to too small). [first, last) is the number as from_chars took it: an optional
// sign, digits with at most one '.', and an optional exponent ('e' with decimal digits,
// 'p' with hexadecimal ones). Exact for every such text: an overflow has a magnitude of
// at least about 1e38, an underflow at most about 1e-38.
bool realOverflows(const char* first, const char* last, bool hex) noexcept;

// What strtod/strtof store for such a number: an infinity on overflow, zero on
// underflow, both with the number's sign.
template <typename T>
T outOfRangeReal(const char* first, const char* last, bool hex = false) noexcept {
  const T magnitude = realOverflows(first, last, hex) ? std::numeric_limits<T>::infinity() : T(0);
  return first < last && *first == '-' ? -magnitude : magnitude;
}

// from_chars of a real number in the given format with out-of-range results as above.
// Answers the end of the number, or null (value untouched) when the text does not begin
// with one. Like from_chars, it takes a leading '-' but not a '+'.
template <typename T>
const char* convertReal(const char* first, const char* last, T& value,
                        std::chars_format format = std::chars_format::general) noexcept {
  T converted{};
  const std::from_chars_result result = std::from_chars(first, last, converted, format);
  if (result.ec == std::errc::invalid_argument)
    return nullptr;
  if (result.ec == std::errc::result_out_of_range)
    converted = outOfRangeReal<T>(first, result.ptr, format == std::chars_format::hex);
  value = converted;
  return result.ptr;
}

constexpr bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Value of eight digit bytes (0 to 9, the first byte most significant) in a
// little-endian word.
inline uint64_t eightDigitsValue(uint64_t t) {
  t = t * 10 + (t >> 8);
  const uint64_t mask = 0x000000FF000000FFull;
  return (((t & mask) * (100 + (1000000ull << 32))) +
          (((t >> 16) & mask) * (1 + (10000ull << 32)))) >>
         32;
}

// Appends the decimal digits at p to value and returns the end of the digits. Up to
// eight digits are taken from one word without a branch per digit. Wraps beyond 19
// digits (the caller then takes the slow path).
inline const char* accumulateDigits(const char* p, const char* last, uint64_t& value) {
  uint64_t v = value;
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  while (last - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t t = w ^ 0x3030303030303030ull; // digits become 0 to 9, nothing else does
    const uint64_t nonDigit =
        (((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
    if (nonDigit == 0) {
      v = v * 100000000 + eightDigitsValue(t);
      p += 8;
      continue;
    }
    const int n = __builtin_ctzll(nonDigit) >> 3;
    if (n != 0) {
      // The first n bytes become the low-order digits of an eight-digit number.
      v = v * kScale[n] + eightDigitsValue(t << (8 * (8 - n)));
    }
    value = v;
    return p + n;
  }
#endif
  while (last - p >= 2 && isDecimalDigit(p[0]) && isDecimalDigit(p[1])) {
    v = v * 100 + static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0'));
    p += 2;
  }
  if (p != last && isDecimalDigit(*p)) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  value = v;
  return p;
}

// Byte classes for the fast path of real numbers.
enum : unsigned char {
  kEndsDecimal = 1, // a decimal number as from_chars reads it ends in a digit or '.'
  kMayContinue = 2, // after a complete number the C library would read on: an
                    // exponent marker without digits, a hexadecimal prefix, a point
};
struct RealTable {
  unsigned char v[256];
  constexpr RealTable() : v() {
    for (int c = '0'; c <= '9'; ++c)
      v[c] = kEndsDecimal;
    v[int('.')] = kEndsDecimal | kMayContinue;
    v[int('e')] = v[int('E')] = v[int('x')] = v[int('X')] = kMayContinue;
  }
};
constexpr RealTable kReal;

// Decimal numbers that one operation converts exactly: a mantissa and a power of ten
// that a double both holds without rounding make their quotient or product the correctly
// rounded double, the same that from_chars and strtod produce.
constexpr uint64_t kExactMantissa = uint64_t(1) << 53;
constexpr long long kExactPower = 22;
inline double exactPowerOfTen(size_t k) {
  static constexpr double p[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return p[k];
}

#if defined(__SIZEOF_INT128__)
// 10^q for |q| <= kExactPower as m x 2^e with 2^63 <= m < 2^64: exactly for q >= 0
// (5^22 has 52 bits), and for q < 0 truncated, the exact value in [m, m + 1) x 2^e.
struct PowerOfTen64 {
  uint64_t m = 0;
  int e = 0;
};
struct PowersOfTen64 {
  PowerOfTen64 v[2 * kExactPower + 1];
  constexpr PowersOfTen64() : v() {
    for (int q = -static_cast<int>(kExactPower); q <= kExactPower; ++q) {
      const int k = q < 0 ? -q : q;
      uint64_t five = 1;
      for (int i = 0; i < k; ++i)
        five *= 5;
      int bits = 0; // of 5^k
      while (bits < 64 && (five >> bits) != 0)
        ++bits;
      PowerOfTen64& p = v[q + kExactPower];
      if (q >= 0) {
        p.m = five << (64 - bits);
        p.e = q - (64 - bits);
      } else {
        // 2^(63 + bits) / 5^k lies in (2^63, 2^64).
        p.m = static_cast<uint64_t>((static_cast<unsigned __int128>(1) << (63 + bits)) / five);
        p.e = q - 63 - bits;
      }
    }
  }
};
inline constexpr PowersOfTen64 kPowersOfTen64;
#endif

// mantissa x 10^power (mantissa not 0, |power| <= kExactPower) correctly rounded to a
// double, for mantissas of any 64 bits: one 64-bit product approximates the value to
// less than two units of its last bit, which decides the rounding unless those bits lie
// next to the midpoint of two doubles. Then (about 1 in 500) it answers false and
// stores nothing.
inline bool scaledMantissa(uint64_t mantissa, int power, bool negative, double& value) {
#if defined(__SIZEOF_INT128__)
  const PowerOfTen64 ten = kPowersOfTen64.v[power + kExactPower];
  const int zeros = __builtin_clzll(mantissa);
  const unsigned __int128 product = static_cast<unsigned __int128>(mantissa << zeros) * ten.m;
  const uint64_t high = static_cast<uint64_t>(product >> 64); // at least 2^62
  // The bits below the 53 of the double, and half the spacing of two doubles.
  const int dropped = 10 + static_cast<int>(high >> 63);
  const uint64_t half = uint64_t(1) << (dropped - 1);
  const uint64_t rest = high & ((half << 1) - 1);
  // The value lies in [high, high + 2) units of the last bit of high.
  if (rest - (half - 1) <= 1)
    return false;
  const uint64_t significand = (high >> dropped) + (rest > half); // 2^52 to 2^53
  // significand x 2^x; its leading bit adds the one to the biased exponent, a carry to
  // 2^53 one more.
  const int x = 64 + ten.e - zeros + dropped;
  const uint64_t bits = (static_cast<uint64_t>(x + 52 + 1023 - 1) << 52) + significand +
                        (static_cast<uint64_t>(negative) << 63);
  std::memcpy(&value, &bits, sizeof bits);
  return true;
#else
  (void)mantissa;
  (void)power;
  (void)negative;
  (void)value;
  return false;
#endif
}

// v (not negative) with the sign bit set when negative: a conditional negation becomes
// a branch, which the random signs of measured values mispredict half the time.
inline double withSign(double v, bool negative) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits |= static_cast<uint64_t>(negative) << 63;
  std::memcpy(&v, &bits, sizeof bits);
  return v;
}

// The correctly rounded double v as a T. A float rounds v once more; that agrees with
// rounding the exact value unless v lies exactly on a midpoint of two floats (the 29
// bits a float drops are 1 followed by zeros), which answers false.
template <typename T> inline bool narrowExact(double v, T& out) {
  if constexpr (sizeof(T) == sizeof(double)) {
    out = v;
    return true;
  } else {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    if ((bits & ((uint64_t(1) << 29) - 1)) == uint64_t(1) << 28)
      return false;
    out = static_cast<T>(v);
    return true;
  }
}

// The common case of the text formats, "[-]digits[.digits][e[+-]digits]" with few
// digits, without the generality of from_chars. Answers false, consuming nothing, for
// anything else: other forms, more digits than the exact conversion allows, or a
// number that might go on (the window ends after it, or an exponent marker,
// hexadecimal prefix or point follows).
template <typename T> inline bool plainDecimal(const char*& p, const char* e, T& out) {
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
  // Wider intermediate precision would round twice.
  (void)p;
  (void)e;
  (void)out;
  return false;
#endif
  const char* q = p;
  const bool negative = q < e && *q == '-';
  q += negative;
  const char* first = q;
  constexpr uint64_t kMaxMantissa = kExactMantissa;
  uint64_t m = 0;
  q = accumulateDigits(q, e, m);
  if (q == first)
    return false;
  size_t decimals = 0;
  size_t digits = static_cast<size_t>(q - first);
  if (q < e && *q == '.') {
    const char* point = ++q;
    q = accumulateDigits(q, e, m);
    decimals = static_cast<size_t>(q - point);
    digits += decimals;
  }
  // Up to 19 digits m holds without wrapping; a mantissa too large for an exact
  // conversion ends the attempt.
  if (q == e || digits > 19 || m > kMaxMantissa)
    return false;
  constexpr long long kMaxPower = kExactPower;
  long long power = -static_cast<long long>(decimals);
  if (kReal.v[static_cast<unsigned char>(*q)] & kMayContinue) {
    // A decimal exponent with a few digits shifts the power of ten.
    if (*q != 'e' && *q != 'E')
      return false;
    const char* x = q + 1;
    const bool minus = x < e && *x == '-';
    x += (x < e && (*x == '-' || *x == '+'));
    const char* firstDigit = x;
    long long exponent = 0;
    while (x < e && isDecimalDigit(*x) && x - firstDigit < 4)
      exponent = exponent * 10 + (*x++ - '0');
    if (x == firstDigit || x == e || isDecimalDigit(*x) ||
        (kReal.v[static_cast<unsigned char>(*x)] & kMayContinue))
      return false;
    power += minus ? -exponent : exponent;
    q = x;
    if (power > 0) {
      if (power > kMaxPower)
        return false;
      const double v = static_cast<double>(m) * exactPowerOfTen(static_cast<size_t>(power));
      if (!narrowExact(withSign(v, negative), out))
        return false;
      p = q;
      return true;
    }
  }
  if (power < -kMaxPower)
    return false;
  const double v = static_cast<double>(m) / exactPowerOfTen(static_cast<size_t>(-power));
  if (!narrowExact(withSign(v, negative), out))
    return false;
  p = q;
  return true;
}

// Reals that go straight to from_chars after plainDecimal missed one: the numbers of one
// text tend to be of one kind, and a miss costs about as much as from_chars.
constexpr unsigned kPlainDecimalPause = 16;

} // namespace io
} // namespace postdata
