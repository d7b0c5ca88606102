#include "io/text_scanner.h"

#include "io/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

#include "io/number_conversion.h"
#include "io/text_util.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace postdata {
namespace io {

namespace {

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

} // namespace

struct TextScanner::Impl {
  std::FILE* file = nullptr;
  std::unique_ptr<char[]> storage;
  size_t capacity = 0;
  const char* base = nullptr; // window of bytes held: base[0, lim)
  size_t pos = 0;             // read position inside the window
  size_t lim = 0;
  uint64_t baseOff = 0; // offset of base[0] in the data
  uint64_t total = 0;
  bool sourceDone = true; // no byte beyond the window
  bool eofFlag = false;
  bool errorFlag = false;
  bool isMemory = false;
  bool opened = false;
  // Reals still to be read without trying plainDecimal first: after a miss the next
  // ones are likely of the same kind, and trying costs about as much as from_chars.
  unsigned plainPause = 0;

  void reset() {
    if (file)
      std::fclose(file);
    file = nullptr;
    base = nullptr;
    pos = lim = 0;
    baseOff = total = 0;
    sourceDone = true;
    eofFlag = errorFlag = isMemory = opened = false;
    plainPause = 0;
  }

  // Brings more bytes into the window, keeping those from pos on. False when the
  // data is exhausted.
  bool fill() {
    if (sourceDone)
      return false;
    if (pos > 0) {
      std::memmove(storage.get(), storage.get() + pos, lim - pos);
      baseOff += pos;
      lim -= pos;
      pos = 0;
    }
    if (lim == capacity) {
      // A single token or line longer than a block: grow geometrically so that
      // very long tokens stay linear. Without memory for it the data ends here,
      // reported through error().
      size_t newCap = capacity * 2;
      std::unique_ptr<char[]> bigger(new (std::nothrow) char[newCap]);
      if (!bigger) {
        errorFlag = true;
        sourceDone = true;
        return false;
      }
      std::memcpy(bigger.get(), storage.get(), lim);
      storage = std::move(bigger);
      capacity = newCap;
    }
    base = storage.get();
    size_t n = std::fread(storage.get() + lim, 1, capacity - lim, file);
    if (n == 0) {
      if (std::ferror(file))
        errorFlag = true;
      sourceDone = true;
      return false;
    }
    lim += n;
    return true;
  }

  // Drops consumed bytes when the window is used up (no byte needs keeping).
  bool refill() {
    if (sourceDone)
      return false;
    pos = lim;
    return fill();
  }

  // Byte at pos + i, or -1 at the end of the data; keeps the bytes from pos on.
  int at(size_t i) {
    while (pos + i >= lim) {
      if (!fill())
        return -1;
    }
    return static_cast<unsigned char>(base[pos + i]);
  }

  // Skips white space; false (and eof) when the data ends first.
  bool skipSpace() {
    for (;;) {
      const char* p = skipSpaces(base + pos, base + lim);
      pos = static_cast<size_t>(p - base);
      if (p < base + lim)
        return true;
      if (!refill()) {
        eofFlag = true;
        return false;
      }
    }
  }

  // Digits with an optional sign, as "%d"/"%u" collect them. Returns false on a
  // failed conversion; magnitude saturates at ULLONG_MAX.
  bool scanInteger(bool& negative, unsigned long long& mag, bool& saturated) {
    if (!skipSpace())
      return false;
    negative = false;
    if (base[pos] == '-' || base[pos] == '+')
      negative = base[pos++] == '-';
    mag = 0;
    saturated = false;
    bool anyDigit = false;
    // Digits are consumed as they are converted, so even an endless run of them
    // needs no more than the window.
    for (;;) {
      const char* p = base + pos;
      const char* e = base + lim;
      for (; p < e && isDigit(*p); ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        if (mag > (ULLONG_MAX - d) / 10)
          saturated = true;
        else
          mag = mag * 10 + d;
        anyDigit = true;
      }
      pos = static_cast<size_t>(p - base);
      if (p < e)
        break;
      if (!refill()) {
        eofFlag = true;
        break;
      }
    }
    if (saturated)
      mag = ULLONG_MAX;
    return anyDigit;
  }

  // strtol: saturates at the limits of long long.
  bool scanSigned(long long& out) {
    bool neg, sat;
    unsigned long long mag;
    if (!scanInteger(neg, mag, sat))
      return false;
    if (neg)
      out = mag > static_cast<unsigned long long>(LLONG_MAX) + 1
                ? LLONG_MIN
                : static_cast<long long>(0ULL - mag);
    else
      out = mag > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX
                                                             : static_cast<long long>(mag);
    return true;
  }

  // The full scanf grammar for reals, with glibc's consumption rules: a mismatch
  // inside "nan"/"inf(inity)" is consumed, an exponent without digits is consumed
  // yet ignored by the conversion, "0x" alone fails after consuming both bytes.
  template <typename T> [[gnu::noinline]] bool scanRealSlow(T& out) {
    if (!skipSpace())
      return false;
    size_t i = 0;
    int c = at(0);
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      c = at(++i);
      if (c < 0) {
        eofFlag = true;
        pos += i;
        return false;
      }
    }
    // Matches the rest of a keyword; a wrong byte is consumed, the end is not.
    auto matchWord = [&](const char* rest) {
      for (const char* r = rest; *r; ++r) {
        c = at(++i);
        if (c < 0) {
          eofFlag = true;
          pos += i;
          return false;
        }
        if (lower(c) != *r) {
          pos += i + 1;
          return false;
        }
      }
      ++i;
      return true;
    };
    if (lower(c) == 'n') {
      if (!matchWord("an"))
        return false;
      pos += i;
      out = negative ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
      return true;
    }
    if (lower(c) == 'i') {
      if (!matchWord("nf"))
        return false;
      c = at(i);
      if (c < 0) {
        eofFlag = true;
      } else if (lower(c) == 'i') {
        if (!matchWord("nity"))
          return false;
      }
      pos += i;
      out = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      return true;
    }

    size_t start = i; // first byte handed to the conversion
    bool hex = false;
    bool gotDigit = false;
    if (c == '0') {
      c = at(++i);
      if (lower(c) == 'x') {
        hex = true;
        c = at(++i);
      } else {
        gotDigit = true;
      }
    }
    const int expChar = hex ? int('p') : int('e');
    bool gotE = false;
    bool gotDot = false;
    for (; c >= 0; c = at(++i)) {
      if (isDigit(c) || (!gotE && hex && isXDigit(c))) {
        gotDigit = true;
      } else if (gotE && (c == '-' || c == '+') && lower(at(i - 1)) == expChar) {
        // sign of the exponent
      } else if (gotDigit && !gotE && lower(c) == expChar) {
        gotE = gotDot = true;
      } else if (!gotDot && c == '.') {
        gotDot = true;
      } else {
        break;
      }
    }
    if (c < 0)
      eofFlag = true;
    size_t end = i;
    size_t len = end - start;
    if (len == 0 || (hex && len == 2)) {
      pos += end;
      return false;
    }
    // The collected bytes are contiguous in the window from pos + start on.
    const char* s = base + pos + start;
    T v{};
    bool ok = hex ? convertReal(s + 2, s + len, true, v) : convertReal(s, s + len, false, v);
    pos += end;
    if (!ok)
      return false;
    out = negative ? -v : v;
    return true;
  }

  template <typename T> bool scanReal(T& out) {
    // Locals, so that the call below does not force reloads of the members.
    const char* b = base;
    const char* e = b + lim;
    const char* p = skipSpaces(b + pos, e);
    if (p == e) {
      pos = lim;
      if (!skipSpace())
        return false;
      b = base;
      p = b + pos;
      e = b + lim;
    }
    if (plainPause > 0) {
      --plainPause;
    } else if (plainDecimal(p, e, out)) {
      pos = static_cast<size_t>(p - b);
      return true;
    } else {
      plainPause = kPlainPause;
    }
    // from_chars finds the same end as scanf when it read a plain decimal number
    // (not "inf"/"nan") and the byte after it cannot extend the token.
    T v;
    auto r = std::from_chars(p, e, v, std::chars_format::general);
    if (r.ec == std::errc() && r.ptr < e &&
        (kReal.v[static_cast<unsigned char>(r.ptr[-1])] & kEndsDecimal) &&
        !(kReal.v[static_cast<unsigned char>(*r.ptr)] & kMayContinue)) {
      pos = static_cast<size_t>(r.ptr - b);
      out = v;
      return true;
    }
    pos = static_cast<size_t>(p - b);
    return scanRealSlow(out);
  }

  // fgets: up to room bytes, stopping after a '\n'; sink receives the pieces.
  template <typename Sink> size_t readLineInto(size_t room, Sink&& sink) {
    size_t got = 0;
    while (room > 0) {
      if (pos >= lim && !refill()) {
        eofFlag = true;
        break;
      }
      const char* p = base + pos;
      size_t n = std::min(room, lim - pos);
      const void* nl = std::memchr(p, '\n', n);
      if (nl)
        n = static_cast<size_t>(static_cast<const char*>(nl) - p) + 1;
      sink(p, n);
      got += n;
      pos += n;
      room -= n;
      if (nl)
        break;
    }
    return got;
  }

  // Performs count fgets calls of at most room bytes each, dropping the bytes; answers
  // how many found data. Line ends are found 64 bytes at a time; a line longer than
  // room takes several reads, the last of which may end inside it.
  uint64_t skipLineReads(uint64_t count, size_t room) {
    uint64_t done = 0;
    if (count == 0)
      return 0;
    if (room == 0)
      return count; // fgets with a buffer of one byte reads nothing and succeeds
    // Start of the current read relative to base; negative when it began in a block
    // already dropped (then by less than room).
    long long start = static_cast<long long>(pos);
    const long long step = static_cast<long long>(room);
    for (;;) {
      const char* p = base + pos;
      const char* e = base + lim;
      for (size_t span; p < e; p += span) {
        span = std::min<size_t>(64, static_cast<size_t>(e - p));
        for (uint64_t mask = newlineMask(p, span); mask != 0; mask &= mask - 1) {
          const long long end = (p - base) + __builtin_ctzll(mask) + 1;
          const long long length = end - start;
          if (length <= step) {
            start = end;
            if (++done == count) {
              pos = static_cast<size_t>(end);
              return done;
            }
            continue;
          }
          const uint64_t reads = static_cast<uint64_t>((length + step - 1) / step);
          if (reads >= count - done) {
            // The last read ends inside this line, or right after it.
            pos = reads == count - done
                      ? static_cast<size_t>(end)
                      : static_cast<size_t>(start + static_cast<long long>(count - done) * step);
            return count;
          }
          done += reads;
          start = end;
        }
      }
      // Reads of room bytes that the bytes up to the end of the window fill.
      const uint64_t full = static_cast<uint64_t>((static_cast<long long>(lim) - start) / step);
      if (full >= count - done) {
        pos = static_cast<size_t>(start + static_cast<long long>(count - done) * step);
        return count;
      }
      done += full;
      start += static_cast<long long>(full) * step;
      const long long rest = static_cast<long long>(lim) - start;
      pos = lim;
      if (!refill()) {
        eofFlag = true;
        // A last line without '\n' is one more read.
        return done + (rest > 0 ? 1 : 0);
      }
      start = -rest;
    }
  }

  template <typename T> size_t scanReals(T* out, size_t n) {
    size_t k = 0;
    while (k < n) {
      // Runs of plain numbers inside the window, cursor kept in registers.
      const char* p = base + pos;
      const char* e = base + lim;
      unsigned pause = plainPause;
#ifdef POSTDATA_SHORT_REAL
      ShortRealLayouts layouts;
      size_t exactFor = 0; // tokens to read the exact way, after a run with an unsure value
      unsigned shortPause = 0;
#endif
      for (; k < n; ++k) {
        p = skipSpaces(p, e);
#ifdef POSTDATA_SHORT_REAL
        if (exactFor > 0) {
          --exactFor;
        } else if (shortPause > 0) {
          --shortPause;
        } else if (pause == 0 && e - p >= kShortRealReach) {
          // A run of short tokens. Whether a value might lie at a midpoint of two floats
          // is asked once per run, so that no branch waits for a value; such a run is
          // read again the exact way.
          const char* start = p;
          const size_t first = k;
          const size_t last = std::min(n, k + kShortRun);
          __m128 doubt = _mm_setzero_ps();
          size_t j = k;
          layouts.learnt = 0;
          for (const char* q = p; shortReal(q, layouts, out[j], doubt);) {
            p = q;
            if (++j == last)
              break;
            q = skipSpaces(q, e);
            if (e - q < kShortRealReach)
              break;
          }
          // Tokens of many kinds, or of none the path covers, go the other way for a while.
          if (layouts.learnt > kShortRun / 8)
            shortPause = static_cast<unsigned>(kShortRun * 16);
          if (j == first) {
            shortPause = std::max(shortPause, kPlainPause);
          } else if ((_mm_movemask_ps(doubt) & 1) == 0) {
            k = j - 1;
            continue;
          } else {
            p = start;
            exactFor = j - first - 1;
          }
        }
#endif
        if (pause > 0)
          --pause;
        else if (plainDecimal(p, e, out[k]))
          continue;
        else
          pause = kPlainPause;
        T v;
        auto r = std::from_chars(p, e, v, std::chars_format::general);
        if (r.ec != std::errc() || r.ptr >= e ||
            !(kReal.v[static_cast<unsigned char>(r.ptr[-1])] & kEndsDecimal) ||
            (kReal.v[static_cast<unsigned char>(*r.ptr)] & kMayContinue))
          break;
        out[k] = v;
        p = r.ptr;
      }
      pos = static_cast<size_t>(p - base);
      plainPause = pause;
      if (k == n || !scanReal(out[k]))
        break;
      ++k;
    }
    return k;
  }
};

TextScanner::TextScanner() : m_pImpl(new Impl) {}

TextScanner::~TextScanner() {
  m_pImpl->reset();
  delete m_pImpl;
}

bool TextScanner::open(const std::string& path) {
  Impl& d = *m_pImpl;
  d.reset();
  // Only regular files: a FIFO, device or folder would block or never end.
  std::FILE* f = openRegularStream(path, &m_iOpenError);
  if (!f)
    return false;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) {
    m_iOpenError = errno;
    std::fclose(f);
    return false;
  }
  // The scanner does its own buffering; the file is read front to back.
  std::setvbuf(f, nullptr, _IONBF, 0);
  posix_fadvise(fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A window grown for one very long token is not carried over to the next file.
  if (!d.storage || d.capacity != kBlockSize) {
    d.storage.reset(new (std::nothrow) char[kBlockSize]);
    d.capacity = d.storage ? kBlockSize : 0;
  }
  if (!d.storage) {
    m_iOpenError = ENOMEM;
    std::fclose(f);
    return false;
  }
  d.file = f;
  d.total = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  d.base = d.storage.get();
  d.sourceDone = false;
  d.opened = true;
  return true;
}

void TextScanner::openMemory(const char* data, size_t size) {
  Impl& d = *m_pImpl;
  d.reset();
  static const char empty[1] = {0};
  d.base = data ? data : empty;
  d.lim = data ? size : 0;
  d.total = d.lim;
  d.isMemory = true;
  d.opened = true;
}

void TextScanner::close() {
  m_pImpl->reset();
  m_pImpl->storage.reset();
  m_pImpl->capacity = 0;
}

bool TextScanner::isOpen() const { return m_pImpl->opened; }

bool TextScanner::readInt(int& value) {
  long long v;
  if (!m_pImpl->scanSigned(v))
    return false;
  // glibc converts with strtol and stores the long into the int.
  value = static_cast<int>(static_cast<long>(v));
  return true;
}

bool TextScanner::readInt64(long long& value) { return m_pImpl->scanSigned(value); }

bool TextScanner::readUnsigned(unsigned int& value) {
  bool neg, sat;
  unsigned long long mag;
  if (!m_pImpl->scanInteger(neg, mag, sat))
    return false;
  // strtoul: saturates at ULONG_MAX, negates in unsigned arithmetic otherwise.
  unsigned long v = sat ? ULONG_MAX : static_cast<unsigned long>(mag);
  if (neg && !sat)
    v = 0UL - v;
  value = static_cast<unsigned int>(v);
  return true;
}

bool TextScanner::readFloat(float& value) { return m_pImpl->scanReal(value); }

bool TextScanner::readDouble(double& value) { return m_pImpl->scanReal(value); }

size_t TextScanner::readDoubles(double* values, size_t count) {
  return m_pImpl->scanReals(values, count);
}

size_t TextScanner::readFloats(float* values, size_t count) {
  return m_pImpl->scanReals(values, count);
}

bool TextScanner::readWord(std::string& word, size_t maxLen) {
  Impl& d = *m_pImpl;
  word.clear();
  if (!d.skipSpace())
    return false;
  for (;;) {
    const char* p = d.base + d.pos;
    size_t avail = d.lim - d.pos;
    if (maxLen != 0)
      avail = std::min(avail, maxLen - word.size());
    const char* e = p + avail;
    const char* q = p;
    while (q < e && !kSpace.v[static_cast<unsigned char>(*q)])
      ++q;
    word.append(p, q);
    d.pos = static_cast<size_t>(q - d.base);
    if (q < d.base + d.lim || (maxLen != 0 && word.size() >= maxLen))
      return true;
    if (!d.refill()) {
      d.eofFlag = true;
      return true;
    }
  }
}

bool TextScanner::readLine(std::string& line, size_t bufSize) {
  line.clear();
  if (bufSize == 0)
    return false;
  size_t got =
      m_pImpl->readLineInto(bufSize - 1, [&](const char* p, size_t n) { line.append(p, n); });
  return got > 0 || bufSize == 1;
}

bool TextScanner::readLine(char* buffer, size_t bufSize, size_t* length) {
  if (length)
    *length = 0;
  if (bufSize == 0 || !buffer)
    return false;
  char* out = buffer;
  size_t got = m_pImpl->readLineInto(bufSize - 1, [&](const char* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  });
  buffer[got] = '\0';
  if (length)
    *length = got;
  return got > 0 || bufSize == 1;
}

void TextScanner::skipLine() {
  Impl& d = *m_pImpl;
  for (;;) {
    if (d.pos >= d.lim && !d.refill()) {
      d.eofFlag = true;
      return;
    }
    const char* p = d.base + d.pos;
    const void* nl = std::memchr(p, '\n', d.lim - d.pos);
    if (nl) {
      d.pos = static_cast<size_t>(static_cast<const char*>(nl) - d.base) + 1;
      return;
    }
    d.pos = d.lim;
  }
}

uint64_t TextScanner::skipLines(uint64_t count, size_t bufSize) {
  if (bufSize == 0)
    return 0;
  return m_pImpl->skipLineReads(count, bufSize - 1);
}

void TextScanner::skipWhitespace() { m_pImpl->skipSpace(); }

int TextScanner::peek() {
  Impl& d = *m_pImpl;
  if (d.pos >= d.lim && !d.refill()) {
    d.eofFlag = true;
    return -1;
  }
  return static_cast<unsigned char>(d.base[d.pos]);
}

int TextScanner::get() {
  Impl& d = *m_pImpl;
  if (d.pos >= d.lim && !d.refill()) {
    d.eofFlag = true;
    return -1;
  }
  return static_cast<unsigned char>(d.base[d.pos++]);
}

void TextScanner::window(const char*& first, const char*& last) const {
  first = m_pImpl->base + m_pImpl->pos;
  last = m_pImpl->base + m_pImpl->lim;
}

void TextScanner::consumeTo(const char* p) {
  m_pImpl->pos = static_cast<size_t>(p - m_pImpl->base);
}

bool TextScanner::extend() {
  if (m_pImpl->fill())
    return true;
  m_pImpl->eofFlag = true;
  return false;
}

bool TextScanner::eof() const { return m_pImpl->eofFlag; }

bool TextScanner::error() const { return m_pImpl->errorFlag; }

bool TextScanner::atEnd() {
  Impl& d = *m_pImpl;
  return d.pos >= d.lim && !d.refill();
}

void TextScanner::rewind() { seek(0); }

bool TextScanner::seek(uint64_t offset) {
  Impl& d = *m_pImpl;
  if (!d.opened)
    return false;
  d.eofFlag = false;
  d.errorFlag = false;
  if (d.isMemory) {
    // Past the end is allowed, as with fseek; reads there find the end.
    if (offset <= d.total) {
      d.baseOff = 0;
      d.pos = static_cast<size_t>(offset);
    } else {
      d.baseOff = offset - d.total;
      d.pos = d.lim;
    }
    return true;
  }
  if (offset >= d.baseOff && offset <= d.baseOff + d.lim) {
    d.pos = static_cast<size_t>(offset - d.baseOff);
    // The file position still follows the window; like fseek, look again for
    // bytes beyond an end seen before (a file that is still being written).
    std::clearerr(d.file);
    d.sourceDone = false;
    return true;
  }
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  if (fseeko(d.file, static_cast<off_t>(offset), SEEK_SET) != 0)
    return false;
  d.baseOff = offset;
  d.pos = d.lim = 0;
  d.sourceDone = false;
  return true;
}

uint64_t TextScanner::tell() const { return m_pImpl->baseOff + m_pImpl->pos; }

uint64_t TextScanner::size() const { return m_pImpl->total; }

SplitSource TextScanner::splitSource() const {
  const Impl& d = *m_pImpl;
  SplitSource udSource;
  udSource.size = d.total;
  if (d.isMemory)
    udSource.data = d.base; // a memory block's window is the block itself
  else if (d.file)
    udSource.fd = fileno(d.file);
  return udSource;
}

} // namespace io
} // namespace postdata
