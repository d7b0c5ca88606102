#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace postdatareader {
namespace diadem {

enum class ChannelType { Explicit = 0, Implicit = 1 };
enum class StorageMethod { Channel = 0, Block = 1 };
enum class DataType {
  Ascii = 0,
  Real64 = 1,
  Real48 = 2,
  Real32 = 3,
  Int32 = 4,
  Int16 = 5,
  Word32 = 6,
  Word16 = 7,
  Word8 = 8,
  Twoc16 = 9,
  Twoc12 = 10,
};
enum class DisplayForm { Time = 0, Numeric = 1 };

// The global-header entries the reader uses (111, 112); absent until a line sets them.
struct GlobalHeader {
  std::optional<double> noValue;         // 111, kept only
  std::optional<bool> byteOrderReversed; // 112: true unless the value reads "High -> Low"
};

// One channel section. Every member is absent until a line sets it; later lines for the
// same field overwrite earlier ones.
struct ChannelHeader {
  std::optional<std::string> name;            // 200
  std::optional<std::string> unit;            // 202
  std::optional<ChannelType> channelType;     // 210
  std::optional<std::string> fileName;        // 211, relative to the header's folder
  std::optional<StorageMethod> storageMethod; // 213
  std::optional<DataType> dataType;           // 214
  std::optional<uint32_t> mask;               // 215
  std::optional<uint32_t> valueCount;         // 220
  std::string valueCountText;                 // 220 as the file writes it ("-1")
  std::optional<uint32_t> fileOffset;         // 221, 1-based, in values
  std::optional<uint32_t> channelOffset;      // 222, block size in values
  std::optional<std::string> separator;       // 230, empty for one value per line
  std::optional<char> decimalChar;            // 231
  std::optional<char> exponentChar;           // 232
  std::optional<double> offset;               // 240
  std::optional<double> factor;               // 241
  std::optional<bool> hasNoValues;            // 252, kept only
  std::optional<double> noValue;              // 254, kept only
  std::optional<DisplayForm> displayForm;     // 260
};

// Reads the sections of a header from a stream positioned after its first line.
// Lines are trimmed of white space before any comparison; text outside a section is
// ignored; entry lines are "key,value" with the value running to the end of the line.
// Throws HeaderReaderException for a section without its closing line and for a number
// field whose value does not begin with a number.
class HeaderReader {
public:
  explicit HeaderReader(std::istream& in);

  const GlobalHeader& globalHeader() const { return m_udGlobal; }
  const std::vector<ChannelHeader>& channelHeaders() const { return m_vudChannels; }

  // Field values as the sections read them (exposed for the tests).
  // Characters of fields 230 to 232: a decimal code ("44" is ',') or the first character.
  static char characterOf(const std::string& value);
  // A "key,value" line: false without a comma or when the key is not a whole integer.
  static bool splitEntry(const std::string& line, int& key, std::string& value);

private:
  void readGlobalSection(std::istream& in);
  void readChannelSection(std::istream& in);

  GlobalHeader m_udGlobal;
  std::vector<ChannelHeader> m_vudChannels;
};

// Trims the locale's white space (blank, tab, CR, LF, VT, FF) from both ends.
std::string trimmed(const std::string& text);

} // namespace diadem
} // namespace postdatareader
