#include "curve_readers/diadem/data_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <locale>
#include <new>
#include <sstream>

#include "curve_readers/csv/line_reader.h"
#include "curve_readers/diadem/diadem_exceptions.h"
#include "io/value_arrays.h"

namespace postdatareader {
namespace diadem {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

inline bool isTokenBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Calls f(begin, length) for every token of the line [p, end) that is not empty after
// trimming, in line order.
template <typename F>
void forEachToken(const char* p, const char* end, const std::string& separators, F&& f) {
  // Empty pieces are dropped, not reported: "1;;2" split at ';' gives two tokens, and a run of
  // blanks used as separator acts as one.
  auto emit = [&](const char* b, const char* e) {
    while (b != e && isTokenBlank(*b))
      ++b;
    while (e != b && isTokenBlank(e[-1]))
      --e;
    if (b != e)
      f(b, size_t(e - b));
  };
  if (separators.empty()) {
    emit(p, end);
    return;
  }
  if (separators.size() == 1) {
    const char separator = separators[0];
    for (;;) {
      const char* q = static_cast<const char*>(std::memchr(p, separator, size_t(end - p)));
      if (q == nullptr) {
        emit(p, end);
        return;
      }
      emit(p, q);
      p = q + 1;
    }
  }
  bool isSeparator[256] = {};
  for (char c : separators)
    isSeparator[static_cast<unsigned char>(c)] = true;
  const char* start = p;
  for (; p != end; ++p) {
    if (isSeparator[static_cast<unsigned char>(*p)]) {
      emit(start, p);
      start = p + 1;
    }
  }
  emit(start, end);
}

// The token with its first decimal character turned into '.' and its first exponent
// character into 'e'; buffer holds the text when it had to change.
struct TokenText {
  char decimalChar;
  char exponentChar;
  bool verbatim; // the replacements cannot change what a read gives
  std::string buffer;

  TokenText(char decimal, char exponent)
      : decimalChar(decimal), exponentChar(exponent),
        // 'E' turned into 'e' reads the same; so does a '.' left as it is.
        verbatim(decimal == '.' && (exponent == 'e' || exponent == 'E')) {}

  // The result points into the caller's text or into buffer, so it must be used before the next
  // call. With ',' and 'D' as the special characters, "1,5D3" becomes "1.5e3"; only the first
  // match of each is replaced.
  std::pair<const char*, size_t> apply(const char* p, size_t n) {
    if (verbatim)
      return {p, n};
    buffer.assign(p, n);
    if (decimalChar != '.') {
      const size_t at = buffer.find(decimalChar);
      if (at != std::string::npos)
        buffer[at] = '.';
    }
    if (exponentChar != 'e') {
      const size_t at = buffer.find(exponentChar);
      if (at != std::string::npos)
        buffer[at] = 'e';
    }
    return {buffer.data(), buffer.size()};
  }
};

} // namespace

bool parseToken(const char* token, size_t length, double& value) {
  // The common form (the whole token one plain finite number) reads exactly as the
  // stream would; everything else goes through the stream itself.
  double number = 0;
  const char* end = token + length;
  // A token such as "1.5 V" ends the fast path early and goes to the stream, which reads 1.5 and
  // ignores the rest. 1e999 overflows and fails there; value is then left unchanged.
  if (length != 0 && csv_reader::detail::parseNumber(token, end, number) == end &&
      std::isfinite(number)) {
    value = number;
    return true;
  }
  std::istringstream in(std::string(token, length));
  // The global locale could expect another decimal character.
  in.imbue(std::locale::classic());
  in >> number;
  if (in.fail())
    return false;
  value = number;
  return true;
}

AsciiDataStream::AsciiDataStream(std::istream& in, std::string separators, char decimalChar,
                                 char exponentChar)
    : DataStream(in), m_strSeparators(std::move(separators)), m_cDecimal(decimalChar),
      m_cExponent(exponentChar) {}

// Takes one line, and only when the queue is empty; a line without tokens leaves it empty, as the
// end of the file does.
void AsciiDataStream::refill() {
  if (!m_dqTokens.empty())
    return;
  std::string line;
  if (!std::getline(m_rudIn, line))
    return;
  TokenText text(m_cDecimal, m_cExponent);
  forEachToken(line.data(), line.data() + line.size(), m_strSeparators,
               [&](const char* p, size_t n) {
                 const auto replaced = text.apply(p, n);
                 m_dqTokens.emplace_back(replaced.first, replaced.second);
               });
}

AsciiDataStream& AsciiDataStream::read(double& value) {
  refill();
  if (m_dqTokens.empty()) {
    value = kNoValue; // end of the file, or a line without values
    return *this;
  }
  // Removed before it is parsed, so that a read after the exception goes on with the next token.
  const std::string token = std::move(m_dqTokens.front());
  m_dqTokens.pop_front();
  if (!parseToken(token.data(), token.size(), value))
    throw std::ios_base::failure("Cannot read '" + token + "' as a number");
  return *this;
}

// Goes through read(), so a blank line counts as one value and an unreadable token throws here
// too.
void AsciiDataStream::skip(int count) {
  double ignored;
  for (int i = 0; i < count; ++i)
    read(ignored);
}

unsigned AsciiDataStream::tokenCount() {
  refill();
  return static_cast<unsigned>(m_dqTokens.size());
}

template <class Sink> void AsciiDataStream::scan(Sink& sink) {
  TokenText text(m_cDecimal, m_cExponent);
  auto line = [&](const char* p, const char* end) {
    bool any = false;
    forEachToken(p, end, m_strSeparators, [&](const char* token, size_t n) {
      any = true;
      double value = kNoValue;
      // Most tokens are short plain numbers, read in one go; the buffer holds 32
      // readable bytes beyond every token. The number must end where the token does.
      if (text.verbatim && csv_reader::detail::simpleNumber(token, value) == token + n) {
        sink.value(value);
        return;
      }
      const auto replaced = text.apply(token, n);
      if (parseToken(replaced.first, replaced.second, value))
        sink.value(value);
      else
        sink.unreadable();
    });
    if (!any)
      sink.value(kNoValue); // one read that delivers no value
  };

  constexpr size_t kChunk = size_t(1) << 22;
  constexpr size_t kPadding = 32;
  // A kept block: the next load reads into the pages this one wrote.
  postdata::io::ByteBlockPtr buffer;
  size_t capacity = 0;
  size_t kept = 0;
  for (;;) {
    // Grown only for a line longer than half a chunk: else the next read is shorter.
    if (kept + kChunk / 2 + kPadding > capacity) {
      const size_t grown = std::max(kept + kChunk + kPadding, 2 * capacity);
      postdata::io::ByteBlockPtr bigger(postdata::io::newByteBlock(grown));
      if (!bigger)
        throw std::bad_alloc();
      if (kept != 0)
        std::memcpy(bigger.get(), buffer.get(), kept);
      buffer = std::move(bigger);
      capacity = grown;
    }
    const size_t wanted = capacity - kept - kPadding;
    m_rudIn.read(buffer.get() + kept, std::streamsize(wanted));
    const size_t got = size_t(m_rudIn.gcount());
    const char* p = buffer.get();
    const char* const stop = p + kept + got;
    // Zeros past the text, whatever an earlier read or load left in the block.
    std::memset(buffer.get() + kept + got, 0, kPadding);
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(stop - p)))) {
      line(p, nl);
      p = nl + 1;
    }
    kept = size_t(stop - p);
    std::memmove(buffer.get(), p, kept);
    if (got < wanted) {
      if (kept != 0) {
        std::memset(buffer.get() + kept, 0, kPadding);
        line(buffer.get(), buffer.get() + kept);
      }
      return;
    }
  }
}

void AsciiDataStream::readSlots(AsciiSlots& slots) {
  struct Sink {
    AsciiSlots& slots;
    void value(double v) { slots.values.push_back(v); }
    void unreadable() {
      slots.unreadable.push_back(slots.values.size());
      slots.values.push_back(kNoValue);
    }
  } sink{slots};
  scan(sink);
}

// Values after the first base slots form rows of stride values; residue and row count along
// instead of dividing. With base 2 and stride 3, slot 6 has residue 1 in row 1. stride must be at
// least 1 and targetOfResidue must cover each residue.
void AsciiDataStream::readScattered(AsciiScatter& scatter) {
  struct Sink {
    AsciiScatter& s;
    uint64_t slot = 0;
    uint64_t residue = 0;
    uint64_t row = 0;
    void value(double v) {
      if (slot++ < s.base)
        return;
      const int32_t t = s.targetOfResidue[residue];
      if (t >= 0) {
        AsciiScatter::Target& target = s.targets[size_t(t)];
        // Wraps round for rows before target.row, so k counts only together with the row test
        // below.
        const uint64_t k = row - target.row;
        if (row >= target.row && k < target.count) {
          target.out[k] = v * target.factor + target.offset;
          // Rows come in ascending order, so this ends one past the last row filled, below count
          // if the text is short.
          target.written = k + 1;
        }
      }
      if (++residue == s.stride) {
        residue = 0;
        ++row;
      }
    }
    void unreadable() {
      // Noted before value() advances slot; going through value() keeps the row count right.
      s.unreadable.push_back(slot);
      value(kNoValue);
    }
  } sink{scatter};
  scan(sink);
}

// The defaults make each line one token and let its text be read verbatim.
std::unique_ptr<AsciiDataStream> makeAsciiStream(std::istream& in, const ChannelHeader& header) {
  return std::make_unique<AsciiDataStream>(in, header.separator.value_or(std::string()),
                                           header.decimalChar.value_or('.'),
                                           header.exponentChar.value_or('E'));
}

namespace {

template <class Type>
std::unique_ptr<BinaryDataStream> makeOrdered(std::istream& in, uint32_t mask, bool reversed) {
  // Types that cannot be masked ignore a mask given in the header.
  if (!Type::kMaskable)
    mask = 0;
  if (reversed)
    return std::make_unique<BinaryStream<Type, ReverseByteOrderPolicy>>(in, mask);
  return std::make_unique<BinaryStream<Type, ByteOrderPolicy>>(in, mask);
}

} // namespace

std::unique_ptr<BinaryDataStream> makeBinaryStream(std::istream& in, const ChannelHeader& header,
                                                   bool byteOrderReversed) {
  const uint32_t mask = header.mask.value_or(0);
  const bool r = byteOrderReversed;
  // A header without a data type is treated as text and so ends in the exception.
  switch (header.dataType.value_or(DataType::Ascii)) {
  case DataType::Real64:
    return makeOrdered<PrimaryType<double, 0>>(in, mask, r);
  case DataType::Real48:
    return makeOrdered<Real48>(in, mask, r);
  case DataType::Real32:
    return makeOrdered<PrimaryType<float, 0>>(in, mask, r);
  case DataType::Int32:
    return makeOrdered<PrimaryType<int32_t, 0>>(in, mask, r);
  case DataType::Int16:
    return makeOrdered<PrimaryType<int16_t, 0>>(in, mask, r);
  case DataType::Word32:
    return makeOrdered<PrimaryType<uint32_t, 0>>(in, mask, r);
  case DataType::Word16:
    return makeOrdered<PrimaryType<uint16_t, 0>>(in, mask, r);
  case DataType::Word8:
    return makeOrdered<PrimaryType<uint8_t, 0>>(in, mask, r);
  case DataType::Twoc16:
    return makeOrdered<PrimaryType<uint16_t, 0x8000>>(in, mask, r);
  case DataType::Twoc12:
    return makeOrdered<PrimaryType<uint16_t, 0x800>>(in, mask, r);
  case DataType::Ascii:
    break;
  }
  throw DiademException("Unsupported data type in CHANNELHEADER. Supported datatypes are: "
                        "REAL64, REAL48, REAL32, INT32, INT16, WORD32, WORD16, WORD8, "
                        "TWOC16, TWOC12.");
}

} // namespace diadem
} // namespace postdatareader
