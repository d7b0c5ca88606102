// Readers of measurement channel files: channel lists with one text file per channel,
// fixed-layout files, ISO 4130 main files, single CHN files and non-DIAdem DAT files.

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "curve_readers/channels/channel_files.h"

#include "curve_readers/channels/channel_cache.h"
#include "curve_readers/content_mismatch.h"
#include "io/path_util.h"
#include "io/text_scanner.h"
#include "io/text_util.h"
#include "io/value_arrays.h"
#include "result_model/plot_data.h"

namespace postdatareader {
namespace channels {
namespace {

using postdata::CDPlotCurve;
using postdata::CDPlotData;
using postdata::CDPlotGroup;
using postdata::CDPlotSignal;
using postdata::io::equalsNoCase;
using postdata::io::firstWord;
using postdata::io::TextScanner;

// Line buffers of the formats: longer lines are cut and read on as the next line.
constexpr size_t kFixedLineBuffer = 100;
constexpr size_t kKeyLineBuffer = 10000;

// A fixed-layout main file does not list its channels, so its channel count is believed
// only as far as three-digit extensions reach; beyond that, channels go on while their
// files exist.
constexpr int kFixedLayoutListedChannels = 999;

// True when the line's first words are the key's words, ignoring case.
bool hasKey(const std::vector<std::string_view>& words, std::initializer_list<const char*> key) {
  if (words.size() < key.size()) {
    return false;
  }
  size_t i = 0;
  for (const char* part : key) {
    if (!equalsNoCase(words[i++], part)) {
      return false;
    }
  }
  return true;
}

// Formatted reads of a value text, with the scanner's scanf semantics.
class ValueParser {
public:
  bool readFloat(std::string_view text, float& value) {
    m_scanner.openMemory(text.data(), text.size());
    return m_scanner.readFloat(value);
  }
  bool readInt(std::string_view text, int& value) {
    m_scanner.openMemory(text.data(), text.size());
    return m_scanner.readInt(value);
  }

private:
  TextScanner m_scanner;
};

// An ISO channel code: 16 characters of upper-case letters, digits and '?'.
bool isChannelCode(std::string_view text) {
  if (text.size() != 16) {
    return false;
  }
  for (char c : text) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?')) {
      return false;
    }
  }
  return true;
}

// Keys of an ISO-MME channel header: a file whose first line is one of them is a channel
// file in the plain-key layout even when it does not begin with "Test".
bool isChannelHeaderKey(std::string_view line) {
  static const char* const kKeys[] = {
      "Data format edition number",
      "Channel code",
      "Laboratory channel code",
      "Customer channel code",
      "Test object number",
      "Name of the channel",
      "Location",
      "Direction",
      "Reference channel",
      "Reference channel name",
      "Data source",
      "Channel frequency class",
      "Unit",
      "Reference system",
      "Transducer type",
      "Transducer id",
      "Pre-filter type",
      "Cut off frequency",
      "Channel amplitude class",
      "Sampling interval",
      "Bit resolution",
      "Time of first sample",
      "Number of samples",
      "Dimension",
      "Data status",
      "Laboratory name",
      "Customer name",
  };
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return false;
  // The key, its words separated by single blanks.
  std::string key;
  for (std::string_view word : postdata::io::splitWords(line.substr(0, colon), 16)) {
    key += key.empty() ? "" : " ";
    key.append(word);
  }
  for (const char* known : kKeys)
    if (equalsNoCase(key, known))
      return true;
  return false;
}

std::string numberedPath(const std::string& base, long long index) {
  char number[32];
  std::snprintf(number, sizeof number, "%03lld", index);
  return base + '.' + number;
}

// What one channel file yields.
struct Channel {
  std::string unit;
  std::string name;
  std::string code;
  float step = 0.0f;
  float first = 0.0f;
  int count = 0;
  bool unitLine = false;
  bool codeLine = false;
  bool invalid = false;
  bool stepRead = false;
  bool complete = false;
  // "Reference channel :explicit": the time axis is the values of the channel whose code
  // "Reference channel name" gives.
  bool explicitReference = false;
  std::string reference;
  // The samples read as floats and widened (the curve's y array), and how many.
  postdata::DoubleArraySmartPtrType values;
  size_t size = 0;
};

// Other tools mark a missing sample with this word inside the data block.
constexpr std::string_view kNoValue = "NOVALUE";

// Consumes the next word when it is the missing-sample mark; otherwise leaves the
// position as it was.
bool skipNoValue(TextScanner& in) {
  const uint64_t start = in.tell();
  std::string word;
  if (in.readWord(word, kNoValue.size() + 1) && equalsNoCase(word, kNoValue)) {
    return true;
  }
  in.seek(start);
  return false;
}

// Reads n samples into values; a NOVALUE mark among them is a NaN sample. The floats come
// a chunk at a time and are widened, so no float copy grows with the file; the position of
// a mark is found by reading its chunk again from the chunk's start.
bool readSamples(TextScanner& in, double* values, size_t n) {
  constexpr size_t kChunk = 4096;
  float chunk[kChunk];
  size_t read = 0;
  while (read < n) {
    const size_t wanted = std::min(kChunk, n - read);
    const uint64_t start = in.tell();
    size_t got = in.readFloats(chunk, wanted);
    if (got < wanted) {
      in.seek(start);
      if (in.readFloats(chunk, got) != got || !skipNoValue(in)) {
        return false;
      }
      chunk[got++] = std::numeric_limits<float>::quiet_NaN();
    }
    std::copy(chunk, chunk + got, values + read);
    read += got;
  }
  return true;
}

// Reads the data block of n values starting at the current position. The first value
// must be readable there; reading stops at the end or at a token that is no number
// (other than a NOVALUE mark).
void readDataBlock(TextScanner& in, Channel& ch) {
  const uint64_t left = in.size() > in.tell() ? in.size() - in.tell() : 0;
  // Every value but the last takes at least one character and one separator, so a count
  // beyond this cannot be complete and never sizes an allocation.
  const uint64_t fits = left / 2 + 1;
  const uint64_t wanted = static_cast<uint64_t>(ch.count);
  ch.values = postdata::DoubleArraySmartPtrType();
  ch.size = 0;
  ch.complete = false;
  if (wanted == 0 || wanted > fits) {
    return;
  }
  const size_t n = static_cast<size_t>(wanted);
  postdata::DoubleArraySmartPtrType values(postdata::io::newValueArray(n));
  if (readSamples(in, values.get(), n)) {
    ch.values = values;
    ch.size = n;
    ch.complete = true;
  }
}

enum class KeyStyle { Slash, Plain };

// Reads a key-value channel file line by line up to and including its first data block.
void readKeyedChannel(TextScanner& in, KeyStyle style, ValueParser& parser, Channel& ch) {
  const bool slash = style == KeyStyle::Slash;
  std::string line;
  for (;;) {
    if (ch.count > 0) {
      // The data start on the first line that begins with a number.
      const uint64_t lineStart = in.tell();
      float probe = 0.0f;
      const bool number = in.readFloat(probe);
      in.seek(lineStart);
      if (number || skipNoValue(in)) {
        in.seek(lineStart);
        readDataBlock(in, ch);
        return;
      }
      in.seek(lineStart);
    }
    if (!in.readLine(line, kKeyLineBuffer)) {
      return;
    }
    const std::vector<std::string_view> words = postdata::io::splitWords(line, 4);
    if (words.empty()) {
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    const std::string_view value = std::string_view(line).substr(colon + 1);
    if (hasKey(words, {slash ? "/Unit" : "Unit"})) {
      ch.unitLine = true;
      std::string_view word = firstWord(value);
      if (!word.empty()) {
        ch.unit.assign(word);
      }
    } else if (slash ? hasKey(words, {"/Sampling", "rate"})
                     : hasKey(words, {"Sampling", "Interval"})) {
      ch.stepRead = parser.readFloat(value, ch.step) || ch.stepRead;
    } else if (hasKey(words, {slash ? "/Number" : "Number", "of", "samples"})) {
      parser.readInt(value, ch.count);
    } else if (hasKey(words, {slash ? "/Time" : "Time", "of", "first", "sample"})) {
      parser.readFloat(value, ch.first);
    } else if (hasKey(words, {slash ? "/Name" : "Name", "of", "the", "channel"})) {
      ch.name = postdata::io::trimRight(value, "\n\r\t");
    } else if (hasKey(words, {slash ? "/Channel" : "Channel", "code"})) {
      ch.codeLine = true;
      ch.code.assign(firstWord(value));
    } else if (!slash && hasKey(words, {"Errors", "occurred"})) {
      ch.invalid = equalsNoCase(firstWord(value), "yes");
    } else if (!slash && hasKey(words, {"Reference", "channel", "name"})) {
      ch.reference.assign(firstWord(value));
    } else if (!slash && hasKey(words, {"Reference", "channel"})) {
      ch.explicitReference = equalsNoCase(firstWord(value), "explicit");
    }
  }
}

// One line of a fixed layout after its first character, which is skipped.
bool readSkipOneLine(TextScanner& in, std::string& rest) {
  rest.clear();
  const int c = in.get();
  if (c < 0) {
    return false;
  }
  if (c == '\n') {
    return true;
  }
  in.readLine(rest, kFixedLineBuffer);
  return true;
}

void skipLines(TextScanner& in, int count) {
  std::string line;
  for (int i = 0; i < count && in.readLine(line, kFixedLineBuffer); ++i) {
  }
}

enum class FixedName { DropLineEnd, StripTrailing };

// Reads a fixed-layout channel file from its start.
void readFixedChannel(TextScanner& in, FixedName nameRule, ValueParser& parser, Channel& ch) {
  std::string rest;
  skipLines(in, 2);
  if (readSkipOneLine(in, rest)) {
    if (nameRule == FixedName::StripTrailing) {
      ch.name = postdata::io::trimRight(rest, "\n\r\t");
    } else {
      // Only the line end goes: a line cut at the buffer keeps its last character.
      if (!rest.empty() && rest.back() == '\n') {
        rest.pop_back();
        if (!rest.empty() && rest.back() == '\r') {
          rest.pop_back();
        }
      }
      ch.name = rest;
    }
  }
  skipLines(in, 5);
  if (readSkipOneLine(in, rest)) {
    ch.stepRead = parser.readFloat(rest, ch.step);
  }
  if (readSkipOneLine(in, rest)) {
    ch.unit.assign(firstWord(rest));
    ch.unitLine = true;
  }
  for (;;) {
    const uint64_t lineStart = in.tell();
    if (!readSkipOneLine(in, rest)) {
      break;
    }
    if (!equalsNoCase(firstWord(rest), "Rem")) {
      in.seek(lineStart);
      break;
    }
  }
  if (readSkipOneLine(in, rest)) {
    parser.readFloat(rest, ch.first);
  }
  if (readSkipOneLine(in, rest)) {
    parser.readInt(rest, ch.count);
  }
  if (ch.count > 0) {
    readDataBlock(in, ch);
  }
}

// The channel's equidistant time axis and its values.
void channelArrays(const Channel& ch, postdata::DoubleArraySmartPtrType& x,
                   postdata::DoubleArraySmartPtrType& y) {
  const size_t n = ch.size;
  x = postdata::DoubleArraySmartPtrType(postdata::io::newValueArray(n));
  // A time channel (unit s, no sampling interval) has no time axis of its own: it is kept
  // over its sample numbers.
  const bool timeChannel = !ch.stepRead && equalsNoCase(ch.unit, "s");
  double t = timeChannel ? 0.0 : ch.first;
  const double step = timeChannel ? 1.0 : ch.step;
  for (size_t k = 0; k < n; ++k) {
    x[static_cast<long>(k)] = t;
    t += step;
  }
  y = ch.values;
}

// A curve over the channel's arrays, with its unit and file name set.
std::unique_ptr<CDPlotCurve> curveOn(const postdata::DoubleArraySmartPtrType& x,
                                     const postdata::DoubleArraySmartPtrType& y, unsigned int n,
                                     const Channel& ch, const std::string& path) {
  auto curve = std::make_unique<CDPlotCurve>();
  curve->fnSetXYData(x, y, n);
  curve->fnSetUnits(ch.unit.c_str());
  curve->setFilename(path);
  curve->setChannelCode(ch.code);
  return curve;
}

std::unique_ptr<CDPlotCurve> makeCurve(const Channel& ch, const std::string& path) {
  // The curve takes the channel's own arrays, fresh as the copying fnSetXYData would give
  // them, without a second pass over the values.
  postdata::DoubleArraySmartPtrType x, y;
  channelArrays(ch, x, y);
  return curveOn(x, y, static_cast<unsigned int>(ch.size), ch, path);
}

// A signal holding the one curve of a channel.
CDPlotSignal* addSignal(CDPlotGroup& group, const std::string& id,
                        std::unique_ptr<CDPlotCurve> curve) {
  auto signal = std::make_unique<CDPlotSignal>();
  signal->fnSetPlotSignalID(id.c_str());
  curve->fnSetSignalName(id.c_str());
  signal->fnAddPlotCurve(curve.release());
  CDPlotSignal* raw = signal.get();
  group.fnAddPlotSignal(signal.release());
  return raw;
}

CDPlotGroup& addGroup(CDPlotData& plot, const std::string& id) {
  auto group = std::make_unique<CDPlotGroup>();
  group->fnSetGroupID(id.c_str());
  CDPlotGroup& ref = *group;
  plot.fnAddPlotGroup(group.release());
  return ref;
}

// Reads a logical line: at most keep-1 characters are kept, the rest of a longer line is
// skipped. False at the end of the input.
bool readWholeLine(TextScanner& in, std::string& line, size_t keep) {
  if (!in.readLine(line, keep)) {
    return false;
  }
  if (line.empty() || line.back() != '\n') {
    in.skipLine();
  }
  return true;
}

// The channels beside a file (stem.001 to stem.999) by channel code, read on first use:
// where an explicit channel looks for its reference when its list does not have it.
class ChannelsBeside {
public:
  explicit ChannelsBeside(std::string stem) : m_stem(std::move(stem)) {}

  const Channel* find(const std::string& code, ValueParser& parser) {
    if (!m_scanned) {
      m_scanned = true;
      for (int i = 1; i <= 999; ++i) {
        TextScanner file;
        if (!file.open(numberedPath(m_stem, i)))
          continue;
        Channel ch;
        readKeyedChannel(file, KeyStyle::Plain, parser, ch);
        if (ch.complete && !ch.code.empty())
          m_byCode.emplace(ch.code, std::move(ch));
      }
    }
    const auto found = m_byCode.find(code);
    return found == m_byCode.end() ? nullptr : &found->second;
  }

private:
  std::string m_stem;
  bool m_scanned = false;
  std::map<std::string, Channel> m_byCode;
};

// The time axis of an explicit channel of n samples from its reference's values; null,
// with the reason, when the reference is missing or of another length.
postdata::DoubleArraySmartPtrType referenceAxis(const std::string& code, const std::string& path,
                                                size_t n,
                                                const postdata::DoubleArraySmartPtrType& values,
                                                size_t count, bool found, std::string& reason) {
  if (!found) {
    reason = "Reference channel " + code + " of " + path + " is not found.";
    return postdata::DoubleArraySmartPtrType();
  }
  if (count != n) {
    reason = "Reference channel " + code + " of " + path + " has " + std::to_string(count) +
             " values, the channel " + std::to_string(n) + ".";
    return postdata::DoubleArraySmartPtrType();
  }
  return values;
}

// Shared by the two channel-list readers: the main file names one channel file per line.
// plain selects the plain key style, unique names and validity.
// skipped receives the channel files that could not be opened or read, in list order;
// refusedName the first channel name that would lead out of the list's folder.
bool readListedChannels(TextScanner& mainFile, const std::string& path, bool plain,
                        CDPlotGroup& group, std::vector<std::string>& skipped,
                        std::string& refusedName, std::vector<std::string>& unresolved) {
  ValueParser parser;
  ChannelFileCache<Channel> cache;
  std::string line;
  const std::string base = postdata::io::stem(path);
  bool channelLine = false;
  bool keyLine = false;
  std::map<std::string, int> seen;
  // The channels read, in list order, and the complete ones by code: an explicit channel
  // may name a time channel listed after it.
  using Entry = ChannelFileCache<Channel>::Entry;
  struct Listed {
    const Entry* entry;
    std::string id;
    std::string listedCode;
    std::string channelPath;
  };
  std::vector<Listed> listed;
  std::unordered_map<std::string, const Entry*> byCode;

  mainFile.rewind();
  mainFile.readLine(line, kKeyLineBuffer);
  while (mainFile.readLine(line, kKeyLineBuffer)) {
    const std::vector<std::string_view> words = postdata::io::splitWords(line, 4);
    if (words.size() < 3 || !hasKey(words, {"Name", "of", "Channel"})) {
      continue;
    }
    channelLine = true;
    if (words.size() < 4) {
      continue;
    }
    if (!isSafeChannelName(words[3])) {
      if (refusedName.empty())
        refusedName = std::string(words[3]);
      continue;
    }
    const std::string channelPath = base + '.' + std::string(words[3]);
    const auto& entry = cache.get(channelPath, [&](const std::string& p, auto& e) {
      TextScanner channelFile;
      if (!channelFile.open(p))
        return;
      e.bOpened = true;
      readKeyedChannel(channelFile, plain ? KeyStyle::Plain : KeyStyle::Slash, parser, e.udChannel);
      channelArrays(e.udChannel, e.pdX, e.pdY);
      e.uiSize = static_cast<unsigned int>(e.udChannel.size);
      e.udChannel.values = postdata::DoubleArraySmartPtrType();
    });
    if (!entry.bOpened) {
      skipped.push_back(channelPath);
      continue;
    }
    const Channel& ch = entry.udChannel;
    keyLine = keyLine || ch.unitLine || (plain && ch.codeLine);
    if (!ch.complete) {
      skipped.push_back(channelPath);
      continue;
    }
    std::string id = ch.name;
    if (plain) {
      const int k = ++seen[ch.name];
      if (k >= 2) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%02i", k);
        id += suffix;
      }
    }
    // Lists may name each channel by its code; a channel file without a code line keeps it.
    std::string listedCode;
    const size_t listColon = line.find(':');
    if (ch.code.empty() && listColon != std::string::npos) {
      const std::string_view code = firstWord(std::string_view(line).substr(listColon + 1));
      if (isChannelCode(code))
        listedCode.assign(code);
    }
    const std::string& code = ch.code.empty() ? listedCode : ch.code;
    if (!code.empty())
      byCode.emplace(code, &entry);
    listed.push_back({&entry, std::move(id), std::move(listedCode), channelPath});
  }

  ChannelsBeside beside(base);
  for (const Listed& item : listed) {
    const Entry& entry = *item.entry;
    const Channel& ch = entry.udChannel;
    postdata::DoubleArraySmartPtrType x = entry.pdX;
    if (plain && ch.explicitReference) {
      const auto inList = byCode.find(ch.reference);
      const Channel* near = inList == byCode.end() ? beside.find(ch.reference, parser) : nullptr;
      std::string reason;
      x = inList != byCode.end()
              ? referenceAxis(ch.reference, item.channelPath, entry.uiSize, inList->second->pdY,
                              inList->second->uiSize, true, reason)
              : referenceAxis(ch.reference, item.channelPath, entry.uiSize,
                              near ? near->values : postdata::DoubleArraySmartPtrType(),
                              near ? near->size : 0, near != nullptr, reason);
      if (!reason.empty()) {
        unresolved.push_back(reason);
        continue;
      }
    }
    std::unique_ptr<CDPlotCurve> curve = curveOn(x, entry.pdY, entry.uiSize, ch, path);
    if (!item.listedCode.empty())
      curve->setChannelCode(item.listedCode);
    curve->fnSetChannelName("-");
    curve->fnSetGroupName(group.fnGetGroupID());
    if (plain && ch.invalid) {
      curve->fnSetIsValid(false);
    }
    addSignal(group, item.id, std::move(curve));
  }
  return channelLine && keyLine;
}

} // namespace

std::string firstWordOfFirstLine(TextScanner& file) {
  file.rewind();
  std::string line;
  file.readLine(line, 50);
  return std::string(firstWord(line));
}

std::unique_ptr<CDPlotData> readChannelList(TextScanner& file, const std::string& desc,
                                            const std::string& path, bool plain,
                                            std::string& note) {
  if (!file.isOpen())
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  auto plot = std::make_unique<CDPlotData>(path.c_str());
  plot->setTimeUnit(vexil::CTime::Seconds);
  CDPlotGroup& group = addGroup(*plot, desc);
  std::vector<std::string> skipped;
  std::string refused;
  std::vector<std::string> unresolved;
  const bool read = readListedChannels(file, path, plain, group, skipped, refused, unresolved);
  const std::string refusal = "Channel name '" + refused + "' in " + path +
                              " is refused: it would name a file outside the folder of the list.";
  if (!read) {
    if (!refused.empty())
      throw FileLoaderError(refusal);
    if (skipped.empty())
      throw ContentMismatch(FL_ERR_WRONG_FORMAT);
    throw FileLoaderError("Cannot open file: " + skipped.front());
  }
  // The curves read are kept; the note tells which channels are missing from them.
  if (!refused.empty()) {
    note = refusal;
  } else if (!skipped.empty()) {
    note = "Channel files skipped because they could not be read:";
    for (size_t i = 0; i < skipped.size(); ++i)
      note += (i == 0 ? " " : ", ") + skipped[i];
  }
  for (const std::string& reason : unresolved)
    note += (note.empty() ? "" : " ") + reason;
  return plot;
}

std::unique_ptr<CDPlotData> readFixedLayout(TextScanner& in, const std::string& desc,
                                            const std::string& path) {
  if (!in.isOpen())
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  in.rewind();
  skipLines(in, 9);
  // The channel count follows the 8th line counted from the last "Rem" line.
  std::string line;
  int counted = 0;
  while (counted < 8 && in.readLine(line, kFixedLineBuffer)) {
    counted = equalsNoCase(firstWord(line), "Rem") ? 1 : counted + 1;
  }
  int channels = 0;
  ValueParser parser;
  if (in.readLine(line, kFixedLineBuffer)) {
    parser.readInt(line, channels);
  }
  if (channels <= 0)
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);

  auto plot = std::make_unique<CDPlotData>(path.c_str());
  plot->setTimeUnit(vexil::CTime::Seconds);
  const std::string base = postdata::io::stem(path);
  for (int i = 1; i <= channels; ++i) {
    TextScanner channelFile;
    const bool opened = channelFile.open(numberedPath(base, i));
    if (!opened && i > kFixedLayoutListedChannels) {
      break;
    }
    CDPlotGroup& group = addGroup(*plot, desc);
    if (!opened) {
      continue;
    }
    Channel ch;
    readFixedChannel(channelFile, FixedName::DropLineEnd, parser, ch);
    if (!ch.complete) {
      continue;
    }
    std::unique_ptr<CDPlotCurve> curve = makeCurve(ch, path);
    curve->fnSetChannelName(ch.name.c_str());
    curve->fnSetGroupName(desc.c_str());
    addSignal(group, "SIG", std::move(curve));
  }
  return plot;
}

std::unique_ptr<CDPlotData> readIso4130(const std::string& desc, const std::string& path) {
  TextScanner in;
  if (!in.open(path))
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  std::string line;
  for (int i = 0; i < 19; ++i) {
    if (!readWholeLine(in, line, kKeyLineBuffer))
      throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  }
  if (!readWholeLine(in, line, kKeyLineBuffer) || line.compare(0, 8, "ISO 4130") != 0)
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  int channels = 0;
  ValueParser parser;
  if (!readWholeLine(in, line, kKeyLineBuffer) || !parser.readInt(line, channels) || channels < 0)
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  for (int i = 0; i < channels; ++i) {
    if (!readWholeLine(in, line, kKeyLineBuffer))
      throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  }
  in.close();

  auto main = std::make_unique<CDPlotData>(path.c_str());
  main->setTimeUnit(vexil::CTime::Seconds);
  CDPlotGroup& group = addGroup(*main, desc);
  if (!postdata::io::hasExtension(path))
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  const std::string base = postdata::io::stem(path);
  for (int i = 1; i <= channels; ++i) {
    const std::string channelPath = numberedPath(base, i);
    TextScanner channelFile;
    if (!channelFile.open(channelPath))
      throw FileLoaderError("Cannot open file: " + channelPath);
    const std::unique_ptr<CDPlotData> channel = readChannelFile(channelFile, channelPath);
    for (size_t g = 0; g < channel->fnPlotGroupSize(); ++g) {
      CDPlotGroup* source = channel->fnGetPlotGroup(static_cast<int>(g));
      for (size_t s = 0; s < source->fnPlotSignalSize(); ++s) {
        auto copy = std::make_unique<CDPlotSignal>();
        copy->fnDeepCopy(source->fnGetPlotSignal(static_cast<int>(s)));
        if (copy->fnPlotCurveSize() == 1) {
          CDPlotCurve* curve = copy->fnGetPlotCurve(0);
          copy->fnSetPlotSignalID(curve->fnGetSignalName());
          curve->fnSetSignalName("-");
        }
        group.fnAddPlotSignal(copy.release());
      }
    }
  }
  return main;
}

std::unique_ptr<CDPlotData> readChannelFile(const std::string& path) {
  TextScanner in;
  if (!in.open(path))
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  return readChannelFile(in, path);
}

std::unique_ptr<CDPlotData> readChannelFile(TextScanner& in, const std::string& path) {
  if (!in.isOpen())
    return readChannelFile(path);
  auto plot = std::make_unique<CDPlotData>(path.c_str());
  plot->setTimeUnit(vexil::CTime::Seconds);
  CDPlotGroup& group = addGroup(*plot, "CHN File");
  in.rewind();

  // The first word of the file decides the layout.
  std::string line;
  std::string_view word;
  while (word.empty() && in.readLine(line, kFixedLineBuffer)) {
    word = firstWord(line);
  }
  enum class Variant { Plain, Slash, Fixed, None } variant = Variant::None;
  if (equalsNoCase(word, "Test")) {
    variant = Variant::Plain;
  } else if (equalsNoCase(word, "/Customer")) {
    variant = Variant::Slash;
  } else if (isChannelHeaderKey(line)) {
    // A channel file on its own in the key/value layout of the plain keys.
    variant = Variant::Plain;
  } else if (!word.empty()) {
    in.rewind();
    if (in.peek() == '/') {
      variant = Variant::Fixed;
    }
  }
  if (variant == Variant::None)
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);

  in.rewind();
  ValueParser parser;
  Channel ch;
  if (variant == Variant::Fixed) {
    readFixedChannel(in, FixedName::StripTrailing, parser, ch);
  } else {
    readKeyedChannel(in, variant == Variant::Plain ? KeyStyle::Plain : KeyStyle::Slash, parser, ch);
  }
  // A channel file that yields no curve has not been read.
  if ((variant == Variant::Fixed && !ch.stepRead) || !ch.complete)
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  std::unique_ptr<CDPlotCurve> curve = makeCurve(ch, path);
  if (variant == Variant::Plain && ch.explicitReference) {
    ValueParser nearParser;
    ChannelsBeside beside(postdata::io::stem(path));
    const Channel* near = beside.find(ch.reference, nearParser);
    std::string reason;
    const postdata::DoubleArraySmartPtrType x = referenceAxis(
        ch.reference, path, ch.size, near ? near->values : postdata::DoubleArraySmartPtrType(),
        near ? near->size : 0, near != nullptr, reason);
    if (!reason.empty())
      throw FileLoaderError(reason);
    curve = curveOn(x, ch.values, static_cast<unsigned int>(ch.size), ch, path);
  }
  curve->fnSetChannelName("-");
  curve->fnSetGroupName("CHN File");
  if (variant == Variant::Plain && ch.invalid) {
    curve->fnSetIsValid(false);
  }
  addSignal(group, ch.name, std::move(curve));
  return plot;
}

bool hasGlobalHeader(TextScanner& in) {
  in.rewind();
  std::string line;
  bool global = false;
  while (!global && in.readLine(line, kKeyLineBuffer)) {
    global = equalsNoCase(firstWord(line), "#BEGINGLOBALHEADER");
  }
  return global;
}

std::unique_ptr<CDPlotData> readDatChannelFiles(TextScanner& in, const std::string& desc,
                                                const std::string& path) {
  if (!in.isOpen())
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  if (!hasGlobalHeader(in))
    throw ContentMismatch(FL_ERR_WRONG_FORMAT);
  std::string line;
  long long channels = 0;
  while (in.readLine(line, kKeyLineBuffer)) {
    if (equalsNoCase(firstWord(line), "#BEGINCHANNELHEADER")) {
      ++channels;
    }
  }

  auto plot = std::make_unique<CDPlotData>(path.c_str());
  const std::string base = postdata::io::stem(path);
  ValueParser parser;
  char signalId[32];
  std::snprintf(signalId, sizeof signalId, "%s_%.3i:", "SIG", 1);
  for (long long j = 1; j <= channels; ++j) {
    const std::string groupId = desc + '_' + std::to_string(j);
    CDPlotGroup& group = addGroup(*plot, groupId);
    TextScanner channelFile;
    if (!channelFile.open(numberedPath(base, j))) {
      continue;
    }
    Channel ch;
    readKeyedChannel(channelFile, KeyStyle::Slash, parser, ch);
    if (!ch.complete) {
      continue;
    }
    std::unique_ptr<CDPlotCurve> curve = makeCurve(ch, path);
    curve->fnSetChannelName(ch.name.c_str());
    curve->fnSetGroupName(groupId.c_str());
    addSignal(group, signalId, std::move(curve));
  }
  return plot;
}

} // namespace channels
} // namespace postdatareader
