#include "curve_readers/diadem/header_reader.h"

#include <locale>
#include <sstream>

#include "curve_readers/diadem/diadem_exceptions.h"
#include "curve_readers/diadem/patterns.h"

namespace postdatareader {
namespace diadem {

namespace {

const char* const kSpaces = " \t\r\n\v\f";

// Standard stream extraction from the start of the text; what follows is ignored.
template <typename T> bool extract(const std::string& text, T& value) {
  std::istringstream in(text);
  // Keeps '.' as the decimal point whatever global locale the program has set.
  in.imbue(std::locale::classic());
  in >> value;
  return !in.fail();
}

template <typename T> T numberOf(const std::string& value, int key, const char* section) {
  T number{};
  if (!extract(value, number))
    throw HeaderReaderException("Cannot convert '" + value + "' to a number in " + section +
                                " entry " + std::to_string(key));
  return number;
}

std::optional<DataType> dataTypeOf(const std::string& value) {
  // The position of a name is cast to DataType, so this order must match the enum: INT32 stands at
  // index 4, the value of DataType::Int32.
  static const char* const kNames[] = {"ASCII",  "REAL64", "REAL48", "REAL32", "INT32", "INT16",
                                       "WORD32", "WORD16", "WORD8",  "TWOC16", "TWOC12"};
  for (int i = 0; i < int(sizeof kNames / sizeof kNames[0]); ++i)
    if (value == kNames[i])
      return static_cast<DataType>(i);
  return std::nullopt;
}

void applyChannelEntry(ChannelHeader& header, int key, const std::string& value) {
  constexpr const char* kSection = "CHANNELHEADER";
  switch (key) {
  case 200:
    header.name = value;
    break;
  case 202:
    header.unit = value;
    break;
  case 210:
    if (value == "EXPLICIT")
      header.channelType = ChannelType::Explicit;
    else if (value == "IMPLICIT")
      header.channelType = ChannelType::Implicit;
    break;
  case 211:
    header.fileName = value;
    break;
  case 213:
    header.storageMethod = value == "CHANNEL" ? StorageMethod::Channel : StorageMethod::Block;
    break;
  case 214:
    if (std::optional<DataType> type = dataTypeOf(value))
      header.dataType = type;
    break;
  case 215:
    header.mask = numberOf<uint32_t>(value, key, kSection);
    break;
  case 220:
    header.valueCount = numberOf<uint32_t>(value, key, kSection);
    header.valueCountText = value;
    break;
  case 221:
    header.fileOffset = numberOf<uint32_t>(value, key, kSection);
    break;
  case 222:
    header.channelOffset = numberOf<uint32_t>(value, key, kSection);
    break;
  case 230:
    header.separator =
        value == "CRLF" ? std::string() : std::string(1, HeaderReader::characterOf(value));
    break;
  case 231:
    header.decimalChar = HeaderReader::characterOf(value);
    break;
  case 232:
    header.exponentChar = HeaderReader::characterOf(value);
    break;
  case 240:
    header.offset = numberOf<double>(value, key, kSection);
    break;
  case 241:
    header.factor = numberOf<double>(value, key, kSection);
    break;
  case 252:
    header.hasNoValues = value == "Yes";
    break;
  case 254:
    header.noValue = numberOf<double>(value, key, kSection);
    break;
  case 260:
    if (value == "Time")
      header.displayForm = DisplayForm::Time;
    else if (value == "Numeric")
      header.displayForm = DisplayForm::Numeric;
    break;
  default:
    break;
  }
}

} // namespace

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(kSpaces);
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(kSpaces);
  return text.substr(first, last - first + 1);
}

char HeaderReader::characterOf(const std::string& value) {
  // Extracting into a char would take only the '4' of "44"; a short takes the whole code 44, which
  // is ','. A value such as ";" fails the extraction and yields its first character, while a lone
  // digit is taken as a code.
  short code = 0;
  if (extract(value, code))
    return static_cast<char>(code & 0xFF);
  return value.empty() ? '\0' : value[0];
}

bool HeaderReader::splitEntry(const std::string& line, int& key, std::string& value) {
  // Only the first comma separates, so "231,," gives key 231 and the value ",".
  const size_t comma = line.find(',');
  if (comma == std::string::npos)
    return false;
  std::istringstream in(trimmed(line.substr(0, comma)));
  in.imbue(std::locale::classic());
  int number = 0;
  in >> number;
  // The key must fill all the text before the comma: "200x,Time" is rejected. On failure key and
  // value keep their previous contents.
  if (in.fail() || in.peek() != std::char_traits<char>::eof())
    return false;
  key = number;
  value = trimmed(line.substr(comma + 1));
  return true;
}

HeaderReader::HeaderReader(std::istream& in) {
  std::string line;
  while (in.good() && std::getline(in, line)) {
    line = trimmed(line);
    if (line == "#BEGINGLOBALHEADER")
      readGlobalSection(in);
    else if (line == "#BEGINCHANNELHEADER")
      readChannelSection(in);
  }
}

void HeaderReader::readGlobalSection(std::istream& in) {
  std::string line;
  std::string value;
  int key = 0;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line == "#ENDGLOBALHEADER")
      return;
    // Skipping NOVALUE leaves the member unset and keeps numberOf from throwing on the word.
    if (!splitEntry(line, key, value) || value == "NOVALUE")
      continue;
    if (key == 111)
      m_udGlobal.noValue = numberOf<double>(value, key, "GLOBALHEADER");
    else if (key == 112)
      m_udGlobal.byteOrderReversed = !isHighToLow(value);
  }
  throw HeaderReaderException("Could not find closing: #ENDGLOBALHEADER");
}

void HeaderReader::readChannelSection(std::istream& in) {
  // A fresh record for each section, so no field carries over from the channel before.
  ChannelHeader header;
  std::string line;
  std::string value;
  int key = 0;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line == "#ENDCHANNELHEADER") {
      m_vudChannels.push_back(std::move(header));
      return;
    }
    if (!splitEntry(line, key, value))
      continue;
    applyChannelEntry(header, key, value);
  }
  m_vudChannels.push_back(std::move(header));
  throw HeaderReaderException("Could not find closing: #ENDCHANNELHEADER");
}

} // namespace diadem
} // namespace postdatareader
