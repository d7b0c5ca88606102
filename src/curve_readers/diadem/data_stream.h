#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <istream>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "curve_readers/diadem/header_reader.h"

namespace postdatareader {
namespace diadem {

// Value streams over a channel's data file. A stream refers to the open input stream
// (not owned) and turns the file's values, one after the other, into doubles.

class AsciiDataStream;
class BinaryDataStream;

class DataStream {
public:
  explicit DataStream(std::istream& in) : m_rudIn(in) {}
  virtual ~DataStream() = default;
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // The next value. Where the file holds no further value the value is NaN.
  virtual DataStream& read(double& value) = 0;
  // Passes over count values; nothing for a count of 0 or less.
  virtual void skip(int count) = 0;
  virtual AsciiDataStream* asAscii() { return nullptr; }
  virtual BinaryDataStream* asBinary() { return nullptr; }
  virtual bool good() const { return m_rudIn.good(); }
  virtual bool bad() const { return m_rudIn.bad(); }
  virtual bool fail() const { return m_rudIn.fail(); }
  virtual bool eof() const { return m_rudIn.eof(); }

protected:
  std::istream& m_rudIn;
};

// Every value of a text data file in read order, as the stream's reads would give them:
// one slot per token, one per line without tokens (NaN), and the tokens that hold no
// number listed apart (their slots hold NaN).
struct AsciiSlots {
  std::vector<double> values;
  std::vector<uint64_t> unreadable; // ascending slot indices
};

// The same reading straight into channels that share one layout: from slot base on,
// the slots form rows of stride slots, and a target takes the slot of its residue in
// rows row, row + 1, ... (count of them), scaled. Slots that hold a token without a
// number are listed in unreadable.
struct AsciiScatter {
  struct Target {
    uint64_t row = 0;
    uint64_t count = 0;
    double factor = 1.0;
    double offset = 0.0;
    double* out = nullptr;
    uint64_t written = 0; // values stored, from the first on
  };
  uint64_t base = 0;
  uint64_t stride = 1;
  std::vector<int32_t> targetOfResidue; // stride entries, -1 for none
  std::vector<Target> targets;
  std::vector<uint64_t> unreadable;
};

// Text values: a line is split at any character of the separators (empty: the whole
// line is one token), tokens are trimmed of blanks, tabs, CR and LF, empty ones dropped;
// in each the first decimal character becomes '.' and the first exponent character 'e'.
// A token is read as a double from its start (classic locale, text after the number
// ignored); a token without a number raises std::ios_base::failure.
class AsciiDataStream : public DataStream {
public:
  AsciiDataStream(std::istream& in, std::string separators, char decimalChar, char exponentChar);

  AsciiDataStream& read(double& value) override;
  void skip(int count) override;
  AsciiDataStream* asAscii() override { return this; }

  // The pending tokens after refilling: on a fresh stream, the values of the first line.
  unsigned tokenCount();
  // Read the rest of the file at once (no token may be pending).
  void readSlots(AsciiSlots& slots);
  void readScattered(AsciiScatter& scatter);

  const std::string& separators() const { return m_strSeparators; }
  char decimalChar() const { return m_cDecimal; }
  char exponentChar() const { return m_cExponent; }

private:
  void refill();
  template <class Sink> void scan(Sink& sink);

  std::string m_strSeparators;
  char m_cDecimal;
  char m_cExponent;
  std::deque<std::string> m_dqTokens;
};

class BinaryDataStream : public DataStream {
public:
  using DataStream::DataStream;
  AsciiDataStream* asAscii() override { return nullptr; }
  BinaryDataStream* asBinary() override { return this; }
  // Size of the whole file in values (truncated); the read position is kept.
  virtual uint64_t fileValueCount() = 0;
  // Bytes of one value in the file.
  virtual unsigned valueBytes() const = 0;
  // n values from raw bytes, stride bytes apart, each as raw × factor + offset.
  virtual void decode(const unsigned char* raw, size_t stride, size_t n, double factor,
                      double offset, double* out) const = 0;
};

// Byte orders: ByteOrderPolicy takes the file's bytes as least significant first,
// ReverseByteOrderPolicy as most significant first.
struct ByteOrderPolicy {
  template <unsigned N> static uint64_t load(const unsigned char* p) {
    uint64_t v = 0;
    for (unsigned i = 0; i < N; ++i)
      v |= uint64_t(p[i]) << (8 * i);
    return v;
  }
};

struct ReverseByteOrderPolicy {
  template <unsigned N> static uint64_t load(const unsigned char* p) {
    uint64_t v = 0;
    for (unsigned i = 0; i < N; ++i)
      v = (v << 8) | p[i];
    return v;
  }
};

// A value of a plain type; Invert is the bit pattern flipped in the raw word after
// reading (the offset-binary forms TWOC16 and TWOC12).
template <typename T, unsigned Invert> struct PrimaryType {
  static constexpr unsigned kBytes = sizeof(T);
  static constexpr bool kMaskable = !std::is_floating_point<T>::value;

  template <class Order> static double convert(const unsigned char* p, uint32_t mask) {
    uint64_t raw = Order::template load<kBytes>(p);
    if constexpr (std::is_floating_point<T>::value) {
      (void)mask;
      using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
      const Bits bits = static_cast<Bits>(raw);
      T value;
      std::memcpy(&value, &bits, sizeof value);
      return static_cast<double>(value);
    } else {
      raw ^= Invert;
      if (mask != 0)
        raw &= mask;
      using Unsigned = std::make_unsigned_t<T>;
      return static_cast<double>(static_cast<T>(static_cast<Unsigned>(raw)));
    }
  }
};

// The 48-bit real: b0 the exponent biased by 129, a 39-bit fraction in b1 to b5 and the
// sign in bit 7 of b5; b0 = 0 is zero.
struct Real48 {
  static constexpr unsigned kBytes = 6;
  static constexpr bool kMaskable = false;

  template <class Order> static double convert(const unsigned char* p, uint32_t) {
    const uint64_t w = Order::template load<6>(p); // b0 in the lowest byte
    const uint64_t exponent = w & 0xFF;
    if (exponent == 0)
      return 0.0;
    const uint64_t fraction = (w >> 8) & ((uint64_t(1) << 39) - 1);
    const uint64_t sign = (w >> 47) & 1;
    const uint64_t bits = (sign << 63) | ((exponent + 894) << 52) | (fraction << 13);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

template <class Type, class Order> class BinaryStream : public BinaryDataStream {
public:
  BinaryStream(std::istream& in, uint32_t mask) : BinaryDataStream(in), m_uiMask(mask) {}

  BinaryStream& read(double& value) override {
    unsigned char bytes[Type::kBytes];
    if (m_rudIn.read(reinterpret_cast<char*>(bytes), Type::kBytes))
      value = Type::template convert<Order>(bytes, m_uiMask);
    else
      value = std::numeric_limits<double>::quiet_NaN();
    return *this;
  }
  void skip(int count) override {
    if (count > 0)
      m_rudIn.seekg(std::streamoff(count) * Type::kBytes, std::ios::cur);
  }
  uint64_t fileValueCount() override {
    const std::istream::pos_type position = m_rudIn.tellg();
    m_rudIn.seekg(0, std::ios::end);
    const std::streamoff size = m_rudIn.tellg();
    m_rudIn.seekg(position);
    return size > 0 ? uint64_t(size) / Type::kBytes : 0;
  }
  unsigned valueBytes() const override { return Type::kBytes; }
  void decode(const unsigned char* raw, size_t stride, size_t n, double factor, double offset,
              double* out) const override {
    const uint32_t mask = m_uiMask;
    for (size_t i = 0; i < n; ++i, raw += stride)
      out[i] = Type::template convert<Order>(raw, mask) * factor + offset;
  }

  uint32_t mask() const { return m_uiMask; }

private:
  uint32_t m_uiMask; // 0: no masking
};

// The text stream with fields 230 to 232 (defaults: none, '.', 'E').
std::unique_ptr<AsciiDataStream> makeAsciiStream(std::istream& in, const ChannelHeader& header);
// The binary stream of the channel's data type and byte order, with field 215 as the
// mask of the integer types. Throws DiademException for a type that is not binary.
std::unique_ptr<BinaryDataStream> makeBinaryStream(std::istream& in, const ChannelHeader& header,
                                                   bool byteOrderReversed);

// A token as the text stream reads it (after the character replacements): false when
// it does not begin with a number.
bool parseToken(const char* token, size_t length, double& value);

} // namespace diadem
} // namespace postdatareader
