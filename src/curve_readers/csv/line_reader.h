#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string_view>

namespace csv_reader {
namespace detail {

// Line source over an input stream that reads it in large blocks. next() behaves like
// std::getline: the line comes without its '\n', a last line without '\n' is still
// delivered, and good() turns false once a read has run into the end of the input.
// A returned view stays valid until the next call.
class LineReader {
public:
  explicit LineReader(std::istream& in, size_t blockSize = size_t(1) << 20);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // False when nothing could be read (line is then empty).
  bool next(std::string_view& line);
  bool good() const { return !m_bEof; }
  // Bytes of the input not yet returned as lines, when the stream can tell its size;
  // otherwise 0.
  size_t remainingHint() const;
  // Bytes of the input returned as lines so far.
  size_t consumed() const { return m_uiTotalRead - (m_uiEnd - m_uiBegin); }

private:
  // Appends at least one more byte of input; false at the end of the input.
  bool fill();

  std::istream& m_rudIn;
  size_t m_uiBlockSize;
  std::unique_ptr<char[]> m_pcBuffer;
  size_t m_uiCapacity = 0;
  size_t m_uiBegin = 0;   // start of the unread text
  size_t m_uiEnd = 0;     // end of the text read so far
  size_t m_uiScanned = 0; // text before this offset holds no '\n'
  bool m_bEof = false;
  bool m_bInputDone = false;
  size_t m_uiSizeHint = 0; // input size from the position at construction, 0 if unknown
  size_t m_uiTotalRead = 0;
};

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Numbers the fast path of parseNumber cannot convert exactly; start is at the sign
// or the first digit. Returns the end of the number, or null.
const char* parseNumberSlow(const char* start, const char* last, double& value);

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
  while (last - p >= 2 && isDigit(p[0]) && isDigit(p[1])) {
    v = v * 100 + static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0'));
    p += 2;
  }
  if (p != last && isDigit(*p)) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
  }
  value = v;
  return p;
}

// Reads a number in the classic notation at first: optional sign, digits with an
// optional decimal point, optional exponent. No "inf", "nan" or hexadecimal forms, and
// no leading white space. Returns the end of the number, or null when there is none.
inline const char* parseNumber(const char* first, const char* last, double& value) {
  if (first == last) {
    return nullptr;
  }
  // Without branches: the sign of a value column is as good as random.
  const bool negative = *first == '-';
  const char* p = first + (negative | (*first == '+'));
  // Up to 19 digits fit the 64-bit mantissa; more go to the slow path.
  uint64_t mantissa = 0;
  const char* const integerStart = p;
  p = accumulateDigits(p, last, mantissa);
  int digits = static_cast<int>(p - integerStart);
  int fraction = 0;
  if (p != last && *p == '.') {
    const char* const fractionStart = ++p;
    p = accumulateDigits(p, last, mantissa);
    fraction = static_cast<int>(p - fractionStart);
    digits += fraction;
  }
  if (digits == 0) {
    return nullptr;
  }
  int exponent = 0;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool negativeExponent = false;
    if (q != last && (*q == '+' || *q == '-')) {
      negativeExponent = *q == '-';
      ++q;
    }
    if (q != last && isDigit(*q)) {
      while (q != last && isDigit(*q)) {
        if (exponent < 100000) {
          exponent = exponent * 10 + (*q - '0');
        }
        ++q;
      }
      if (negativeExponent) {
        exponent = -exponent;
      }
      p = q;
    } // else the 'e' is not part of the number
  }
  // An exact mantissa and an exact power of ten give the correctly rounded value in
  // one operation.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int power = exponent - fraction;
  if (digits <= 19 && mantissa <= (uint64_t(1) << 53) && power >= -22 && power <= 22) {
    double d = static_cast<double>(mantissa);
    d = power < 0 ? d / kPow10[-power] : d * kPow10[power];
    // The sign bit set by hand: compilers turn a conditional negation into a branch.
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits |= static_cast<uint64_t>(negative) << 63;
    std::memcpy(&value, &bits, sizeof bits);
    return p;
  }
  // A value of its own keeps the caller's value out of memory on the fast path.
  double slow;
  const char* end = parseNumberSlow(*first == '+' ? first + 1 : first, last, slow);
  if (end != nullptr) {
    value = slow;
  }
  return end;
}

} // namespace detail
} // namespace csv_reader
