#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string_view>

#include "io/number_conversion.h"
#include "io/value_arrays.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace csv_reader {
namespace detail {

// Line source over an input stream that reads it in large blocks. next() behaves like
// std::getline: the line comes without its '\n', a last line without '\n' is still
// delivered, and good() turns false once a read has run into the end of the input.
// A returned view stays valid until the next call; it is followed by at least kPadding
// readable bytes, the first of them '\n' or NUL, so that a scan may look past its end.
class LineReader {
public:
  static constexpr size_t kPadding = 64;

  explicit LineReader(std::istream& in, size_t blockSize = size_t(1) << 20);
  // Over text in memory that kPadding zero bytes follow (a block of a split read), as if
  // it came after done bytes of input and before rest more.
  LineReader(const char* text, size_t size, size_t done, size_t rest);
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
  // The text read but not yet returned as lines, followed by a NUL and the padding.
  const char* pending() const;
  const char* pendingEnd() const { return pending() + (m_uiEnd - m_uiBegin); }
  // Takes the pending text before p, which follows a line feed, as returned.
  void skipTo(const char* p);
  // The stream read, null for text in memory.
  std::istream* stream() const { return m_pudIn; }
  // Offset in the stream where the reading began; false when the stream cannot tell.
  bool startOffset(uint64_t& offset) const {
    offset = m_uiStartOffset;
    return m_bStartKnown;
  }

private:
  // Appends at least one more byte of input; false at the end of the input.
  bool fill();

  std::istream* m_pudIn;
  size_t m_uiBlockSize;
  postdata::io::ByteBlockPtr m_pcBuffer; // serves the next reader once this one is done
  char* m_pcData = nullptr;              // the text: m_pcBuffer, or the memory read
  size_t m_uiCapacity = 0;
  size_t m_uiBegin = 0;   // start of the unread text
  size_t m_uiEnd = 0;     // end of the text read so far
  size_t m_uiScanned = 0; // text before this offset holds no '\n'
  bool m_bEof = false;
  bool m_bInputDone = false;
  size_t m_uiSizeHint = 0; // input size from the position at construction, 0 if unknown
  size_t m_uiTotalRead = 0;
  uint64_t m_uiStartOffset = 0;
  bool m_bStartKnown = false;
};

inline bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Numbers the fast path of parseNumber cannot convert exactly; start is at the sign
// or the first digit. Returns the end of the number, or null.
const char* parseNumberSlow(const char* start, const char* last, double& value);

using postdata::io::accumulateDigits;

// The words "nan", "inf" and "infinity" in any case, after an optional sign, as NaN and
// the infinities (a minus sign gives a negative NaN). Returns the end of the word, or
// null when the text starts with none of them. Only the sniffed reading takes them.
const char* parseNonFinite(const char* first, const char* last, double& value);

// The powers of ten a double holds exactly.
inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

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
  if (digits <= 19 && power >= -22 && power <= 22) {
    // Long mantissas (17 significant digits and the like) are converted here too, so
    // that they are parsed once.
    double wide;
    if (postdata::io::scaledMantissa(mantissa, power, negative, wide)) {
      value = wide;
      return p;
    }
  }
  // A value of its own keeps the caller's value out of memory on the fast path.
  double slow;
  const char* end = parseNumberSlow(*first == '+' ? first + 1 : first, last, slow);
  if (end != nullptr) {
    value = slow;
  }
  return end;
}

#if defined(__SSE2__)

struct NumberTables {
  unsigned char prefix[17][16]; // row k: the first k bytes set
  uint64_t inverse5[17];        // the inverse of 5 to the power k, modulo 2 to the 64
};

constexpr NumberTables makeNumberTables() {
  NumberTables t{};
  for (int k = 0; k <= 16; ++k) {
    for (int j = 0; j < 16; ++j) {
      t.prefix[k][j] = j < k ? 0xFF : 0;
    }
    uint64_t power = 1;
    for (int i = 0; i < k; ++i) {
      power *= 5;
    }
    uint64_t inverse = power; // right to 3 bits for an odd number; each step doubles that
    for (int i = 0; i < 5; ++i) {
      inverse *= 2 - power * inverse;
    }
    t.inverse5[k] = inverse;
  }
  return t;
}

inline constexpr NumberTables kNumberTables = makeNumberTables();

inline __m128i firstBytes(int k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kNumberTables.prefix[k]));
}

#endif

#if defined(__SSE2__)
constexpr bool kHasSimpleNumbers = true;

// A number of up to 16 bytes in the classic notation at first (the 32 bytes from first
// readable), read in one go by looking at all its bytes at once; null for any other
// text. Where it succeeds, parseNumber reads the same number, as long as the text goes
// on after it with the byte it stops at.
inline const char* simpleNumber(const char* first, double& value) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i digit = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const auto lanes = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  // The lanes that hold a digit, a point, an 'e' or 'E', a minus and a plus sign.
  const unsigned digits = lanes(_mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit));
  const unsigned points = lanes(_mm_cmpeq_epi8(text, _mm_set1_epi8('.')));
  const unsigned es =
      lanes(_mm_cmpeq_epi8(_mm_or_si128(text, _mm_set1_epi8(0x20)), _mm_set1_epi8('e')));
  const unsigned minus = lanes(_mm_cmpeq_epi8(text, _mm_set1_epi8('-')));
  const unsigned sign = (minus | lanes(_mm_cmpeq_epi8(text, _mm_set1_epi8('+')))) & 1;
  const unsigned notDigit = ~digits | 0x10000u; // a run of digits ends by lane 16
  const int integerEnd = static_cast<int>(sign) + __builtin_ctz(notDigit >> sign);
  int end = integerEnd; // lane after the number so far
  int fraction = 0;
  if ((points >> end) & 1) {
    fraction = __builtin_ctz(notDigit >> (end + 1));
    end += 1 + fraction;
  }
  if (integerEnd + fraction != static_cast<int>(sign) && end < 16) {
    int exponent = 0;
    bool simple = true;
    if ((es >> end) & 1) {
      const char exponentSign = first[end + 1];
      const int from = end + 1 + (exponentSign == '-' || exponentSign == '+');
      const int n = __builtin_ctz(notDigit >> from);
      if (n > 3 || from + n >= 16) {
        simple = false;
      } else if (n != 0) { // else the 'e' is not part of the number
        const char* e = first + from;
        exponent = e[0] - '0';
        if (n >= 2) {
          exponent = exponent * 10 + (e[1] - '0');
        }
        if (n == 3) {
          exponent = exponent * 10 + (e[2] - '0');
        }
        if (exponentSign == '-') {
          exponent = -exponent;
        }
        end = from + n;
      }
    }
    const int power = exponent - fraction;
    if (simple && power >= -22 && power <= 22) {
      // The digits side by side without the point (the fraction one lane lower), each
      // lane a decimal place of one 16-digit number.
      const __m128i integerLanes = _mm_andnot_si128(firstBytes(sign), firstBytes(integerEnd));
      const __m128i fractionLanes =
          _mm_andnot_si128(firstBytes(integerEnd), firstBytes(integerEnd + fraction));
      const __m128i places = _mm_or_si128(_mm_and_si128(digit, integerLanes),
                                          _mm_and_si128(_mm_srli_si128(digit, 1), fractionLanes));
      const __m128i zero = _mm_setzero_si128();
      const __m128i by10 = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
      const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(places, zero), by10),
                                            _mm_madd_epi16(_mm_unpackhi_epi8(places, zero), by10));
      const __m128i quads = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
      const __m128i octets = _mm_madd_epi16(_mm_packs_epi32(quads, quads),
                                            _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
      const uint64_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(octets));
      const uint64_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(octets, 4)));
      // The lanes after the last digit hold zeros: dividing out 10 to the power k is a
      // shift and, as the division is exact, a product with the inverse of 5^k.
      const int k = 16 - integerEnd - fraction;
      const uint64_t mantissa = ((high * 100000000 + low) >> k) * kNumberTables.inverse5[k];
      // At most 15 digits: the mantissa and the power of ten are exact.
      double d = static_cast<double>(mantissa);
      d = power < 0 ? d / kPow10[-power] : d * kPow10[power];
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      bits |= static_cast<uint64_t>(minus & 1) << 63;
      std::memcpy(&value, &bits, sizeof bits);
      return first + end;
    }
  }
  return nullptr;
}

#else
constexpr bool kHasSimpleNumbers = false;

inline const char* simpleNumber(const char*, double&) { return nullptr; }
#endif

// parseNumber for text in a LineReader's buffer: at least 32 bytes from first are
// readable and the byte at last is white space or NUL.
inline const char* parseNumberPadded(const char* first, const char* last, double& value) {
  if (first != last) {
    if (const char* end = simpleNumber(first, value)) {
      return end;
    }
  }
  return parseNumber(first, last, value);
}

} // namespace detail
} // namespace csv_reader
