#pragma once

// The text scanner's state: a window of bytes over the file or memory, refilled a block
// at a time, and the scanf-like scans over it. Included by text_scanner.cpp alone.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "io/text_scanner.h"
#include "io/text_scanner_numbers.h"
#include "io/value_arrays.h"

namespace postdata {
namespace io {

using namespace scanner_detail;

struct TextScanner::Impl {
  std::FILE* file = nullptr;
  ByteBlockPtr storage; // its block serves the next scanner once this one is done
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
      ByteBlockPtr bigger(newByteBlock(newCap));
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

} // namespace io
} // namespace postdata
