#include "curve_readers/csv/line_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "io/number_conversion.h"

namespace csv_reader {
namespace detail {

LineReader::LineReader(std::istream& in, size_t blockSize)
    : m_pudIn(&in), m_uiBlockSize(std::max<size_t>(blockSize, 16)) {
  if (!in.good()) {
    return;
  }
  const std::istream::pos_type here = in.tellg();
  // Such a stream can still be read: its error state is cleared, the size hint stays 0 and the
  // start offset unknown.
  if (here == std::istream::pos_type(-1)) {
    in.clear();
    return;
  }
  m_uiStartOffset = static_cast<uint64_t>(static_cast<std::streamoff>(here));
  m_bStartKnown = true;
  in.seekg(0, std::ios::end);
  const std::istream::pos_type end = in.tellg();
  // Needed before seeking back, because a failed seek to the end would make seekg() do nothing.
  in.clear();
  in.seekg(here);
  if (end != std::istream::pos_type(-1) && end > here) {
    m_uiSizeHint = static_cast<size_t>(end - here);
  }
}

// The const_cast holds because m_bInputDone makes fill() return before it writes. Counting done
// into the totals makes positions those of the whole input: with done 40, size 100 and rest 60,
// consumed() starts at 40 and remainingHint() at 160.
LineReader::LineReader(const char* text, size_t size, size_t done, size_t rest)
    : m_pudIn(nullptr), m_uiBlockSize(16), m_pcData(const_cast<char*>(text)), m_uiCapacity(size),
      m_uiEnd(size), m_bInputDone(true), m_uiSizeHint(done + size + rest),
      m_uiTotalRead(done + size) {}

namespace {

const char kNoText[LineReader::kPadding] = {};

} // namespace

const char* LineReader::pending() const { return m_pcData ? m_pcData + m_uiBegin : kNoText; }

void LineReader::skipTo(const char* p) {
  m_uiBegin = static_cast<size_t>(p - m_pcData);
  m_uiScanned = std::max(m_uiScanned, m_uiBegin);
}

size_t LineReader::remainingHint() const {
  const size_t done = consumed();
  return m_uiSizeHint > done ? m_uiSizeHint - done : 0;
}

bool LineReader::next(std::string_view& line) {
  for (;;) {
    const char* base = m_pcData;
    if (m_uiScanned < m_uiEnd) {
      const void* nl = std::memchr(base + m_uiScanned, '\n', m_uiEnd - m_uiScanned);
      if (nl != nullptr) {
        const size_t pos = static_cast<size_t>(static_cast<const char*>(nl) - base);
        line = std::string_view(base + m_uiBegin, pos - m_uiBegin);
        m_uiBegin = m_uiScanned = pos + 1;
        return true;
      }
      // A long line is not searched again from its start after each fill.
      m_uiScanned = m_uiEnd;
    }
    if (!fill()) {
      // An unfinished last line is returned once: for "a", a line feed and "b", the second call
      // gives "b" with good() already false, and the third returns false.
      m_bEof = true;
      line = std::string_view(pending(), m_uiEnd - m_uiBegin);
      const bool got = m_uiEnd > m_uiBegin;
      m_uiBegin = m_uiScanned = m_uiEnd;
      return got;
    }
  }
}

bool LineReader::fill() {
  if (m_bInputDone) {
    return false;
  }
  const size_t pending = m_uiEnd - m_uiBegin;
  if (m_uiBegin > 0 && m_uiCapacity - m_uiEnd < m_uiBlockSize) {
    // Move the unfinished line to the front; the text before it is no longer needed.
    std::memmove(m_pcData, m_pcData + m_uiBegin, pending);
    m_uiScanned -= m_uiBegin;
    m_uiBegin = 0;
    m_uiEnd = pending;
  }
  if (m_uiCapacity - m_uiEnd < m_uiBlockSize) {
    // Grows geometrically so that a very long line costs linear time.
    const size_t capacity = std::max(m_uiCapacity * 2, m_uiEnd + m_uiBlockSize);
    postdata::io::ByteBlockPtr grown(postdata::io::newByteBlock(capacity + kPadding));
    if (!grown) {
      throw std::bad_alloc();
    }
    if (m_uiEnd > m_uiBegin) {
      std::memcpy(grown.get(), m_pcBuffer.get() + m_uiBegin, m_uiEnd - m_uiBegin);
    }
    m_uiScanned -= m_uiBegin;
    m_uiEnd -= m_uiBegin;
    m_uiBegin = 0;
    m_pcBuffer = std::move(grown);
    m_pcData = m_pcBuffer.get();
    m_uiCapacity = capacity;
  }
  size_t got = 0;
  if (m_pudIn->good()) {
    m_pudIn->read(m_pcData + m_uiEnd, static_cast<std::streamsize>(m_uiBlockSize));
    got = static_cast<size_t>(m_pudIn->gcount());
  }
  if (got == 0) {
    m_bInputDone = true;
  }
  m_uiEnd += got;
  m_uiTotalRead += got;
  // Ends the text read so far with zeros, so that a look past it reads defined bytes
  // (the block may hold an earlier reader's text).
  std::memset(m_pcData + m_uiEnd, 0, kPadding);
  return got != 0;
}

const char* parseNonFinite(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (p != last && (*p == '-' || *p == '+')) {
    ++p;
  }
  // Letters compared as lower case: the word must match from its first letter.
  auto matches = [&](std::string_view word) {
    if (static_cast<size_t>(last - p) < word.size()) {
      return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
      if ((p[i] | 0x20) != word[i]) {
        return false;
      }
    }
    return true;
  };
  if (matches("nan")) {
    value = negative ? -std::numeric_limits<double>::quiet_NaN()
                     : std::numeric_limits<double>::quiet_NaN();
    return p + 3;
  }
  if (matches("infinity")) {
    p += 8;
  } else if (matches("inf")) {
    p += 3;
  } else {
    return nullptr;
  }
  value =
      negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  return p;
}

const char* parseNumberSlow(const char* start, const char* last, double& value) {
  return postdata::io::convertReal(start, last, value);
}

} // namespace detail
} // namespace csv_reader
