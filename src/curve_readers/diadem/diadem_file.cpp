#include "curve_readers/diadem/diadem_file.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "curve_readers/curve_arrays.h"
#include "curve_readers/curve_source.h"
#include "curve_readers/diadem/diadem_exceptions.h"
#include "curve_readers/diadem/explicit_channel.h"
#include "curve_readers/diadem/patterns.h"
#include "io/regular_file.h"
#include "io/value_arrays.h"

namespace postdatareader {
namespace diadem {

namespace {

// An IMPLICIT channel has no file behind its count: more values than this, or than the
// longest channel read from a file so far, are refused rather than allocated.
constexpr size_t kImplicitLimit = size_t(1) << 24;

// The longest first line the recognition test reads: the pattern is decided within the
// first bytes after the leading white space.
constexpr size_t kFirstLineLimit = size_t(1) << 16;

// Reads up to limit bytes of an open descriptor (all of it when limit is 0).
bool readBytes(int fd, std::string& text, size_t limit) {
  // A read may return fewer bytes than asked for, so the loop runs until end of file, an error or
  // the limit. With a limit, text must not already be longer than it on entry, or the unsigned
  // subtraction below would wrap.
  char buffer[1 << 16];
  for (;;) {
    size_t want = sizeof buffer;
    if (limit != 0)
      want = std::min(want, limit - text.size());
    if (want == 0)
      return true;
    const ssize_t got = ::read(fd, buffer, want);
    if (got < 0)
      return false;
    if (got == 0)
      return true;
    text.append(buffer, size_t(got));
  }
}

// Appends one code point in one to four bytes, the lead byte telling how many follow and each
// later byte carrying six bits. For example, 0xB0 becomes C2 B0: 0xC0 | 2, then 0x80 | 0x30.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// Header text stored as UTF-16 with a byte-order mark becomes UTF-8 (ASCII stays as
// it is, so the header reads like its 8-bit form); other text is left alone.
std::string headerText(std::string raw) {
  if (raw.size() < 2)
    return raw;
  const unsigned char b0 = static_cast<unsigned char>(raw[0]);
  const unsigned char b1 = static_cast<unsigned char>(raw[1]);
  const bool little = b0 == 0xFF && b1 == 0xFE;
  const bool big = b0 == 0xFE && b1 == 0xFF;
  if (!little && !big)
    return raw;
  std::string out;
  out.reserve(raw.size() / 2);
  auto unit = [&](size_t i) -> uint32_t {
    const unsigned char a = static_cast<unsigned char>(raw[i]);
    const unsigned char b = static_cast<unsigned char>(raw[i + 1]);
    return little ? uint32_t(a | (b << 8)) : uint32_t((a << 8) | b);
  };
  // Starts behind the two-byte mark; an odd last byte has no partner and is dropped.
  for (size_t i = 2; i + 1 < raw.size(); i += 2) {
    uint32_t code = unit(i);
    // A high surrogate needs a complete second unit, hence the check up to i + 3. At the end of
    // the text it falls to the branch below and becomes the replacement character.
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < raw.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
        // extra step of i passes over the low half, which would otherwise be decoded again as a
        // stray one.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // Only the high half is replaced; i stays put, so the unit after it is decoded on its own
        // in the next round.
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    appendUtf8(out, code);
  }
  return out;
}

std::string firstLineOf(const std::string& text, size_t limit) {
  // Without a line feed find gives npos, so the limit wins, and substr stops at the end of a
  // shorter text.
  const size_t end = std::min(text.find('\n'), limit);
  return text.substr(0, end);
}

} // namespace

bool isDiademFirstLine(const std::string& line) { return isRecognitionLine(line); }

bool isDiademFile(const std::string& path) {
  const int fd = postdata::io::openRegularFile(path);
  if (fd < 0)
    return false;
  // The two bytes beyond the doubled limit make room for the byte-order mark.
  std::string raw;
  // Twice the line limit: a UTF-16 line takes two bytes a character.
  const bool read = readBytes(fd, raw, 2 * kFirstLineLimit + 2);
  ::close(fd);
  return read && isDiademFirstLine(firstLineOf(headerText(std::move(raw)), kFirstLineLimit));
}

std::string directoryOf(const std::string& path) {
  std::string text = path;
  std::replace(text.begin(), text.end(), '\\', '/');
  // "C:\data\a.dat" gives "C:/data/", "C:a.dat" gives "C:" and "a.dat" gives an empty string. The
  // separator stays on the result, so dataPathOf adds no second one.
  size_t cut = text.rfind('/');
  if (cut == std::string::npos)
    cut = text.rfind(':');
  return cut == std::string::npos ? std::string() : text.substr(0, cut + 1);
}

std::string dataPathOf(const std::string& directory, const std::string& fileName) {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string path = directory;
  // A slash goes in only where neither side brings one: "/d" and "x.r64" give "/d/x.r64". After a
  // drive colon none is added, as "C:/x" would name the root instead of the drive's current
  // folder. An empty folder leaves the name as it is.
  if (!path.empty() && (name.empty() || name[0] != '/') && path.back() != '/' && path.back() != ':')
    path += '/';
  return path + name;
}

DiademFile::DiademFile(const std::string& path) : m_strPath(path) {
  const int fd = postdata::io::openRegularFile(path);
  if (fd < 0)
    throw DiademException("Failed to open file: " + path);
  std::string raw;
  // The result is tested only after the descriptor is closed, so that the throw below does not
  // leak it.
  const bool read = readBytes(fd, raw, 0);
  ::close(fd);
  if (!read)
    throw DiademException("Failed to open file: " + path);
  std::istringstream in(headerText(std::move(raw)));
  std::string line;
  // Takes the first line off the stream, so HeaderReader starts at the line after it.
  std::getline(in, line);
  if (!isDiademFirstLine(line))
    throw DiademException("Is not a DIAdem file format");
  m_strDirectory = directoryOf(path);
  // Callers need to handle only DiademException for a broken header, as the two exception types
  // share no base but std::exception.
  try {
    m_pudHeader = std::make_unique<HeaderReader>(in);
  } catch (const HeaderReaderException& e) {
    throw DiademException(e.what());
  }
  const std::vector<ChannelHeader>& headers = m_pudHeader->channelHeaders();
  // The table is never resized after this, so references to its entries stay valid while other
  // channels are read.
  m_vudChannels.resize(headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    m_vudChannels[i].name = headers[i].name.value_or(std::string());
    m_vudChannels[i].unit = headers[i].unit.value_or(std::string());
  }
}

DiademFile::~DiademFile() = default;

// The order of the checks matters: a missing type and the TIME form are refused for every channel,
// a missing count only for IMPLICIT ones. After a true result the count can be dereferenced
// without a further test.
bool DiademFile::isImplicit(unsigned index) const {
  const ChannelHeader& header = channelHeader(index);
  if (!header.channelType)
    throw DiademException("Missing field 210: 'Channel type' in the CHANNELHEADER");
  if (header.displayForm && *header.displayForm == DisplayForm::Time)
    throw DiademException("Cannot read Display Form: TIME. Only NUMERIC values can be read.");
  if (*header.channelType != ChannelType::Implicit)
    return false;
  if (!header.valueCount)
    throw DiademException(
        "Missing field 220: 'Number of values in the channel' in the CHANNELHEADER.");
  return true;
}

postdata::DoubleArraySmartPtrType DiademFile::implicitArray(unsigned index, size_t n) const {
  const size_t limit = std::max(kImplicitLimit, m_uiLongestRead);
  const ChannelHeader& header = channelHeader(index);
  if (n > limit) {
    // Field 220 as the file writes it ("-1" rather than the count it reads as).
    const bool whole = header.valueCount && n == *header.valueCount;
    throw DiademException(
        "The IMPLICIT channel '" + m_vudChannels[index].name + "' asks for " +
        (whole && !header.valueCountText.empty() ? header.valueCountText : std::to_string(n)) +
        " values; a channel without a data file holds at most " + std::to_string(limit) + " here.");
  }
  const double factor = header.factor.value_or(1.0);
  const double offset = header.offset.value_or(0.0);
  if (n == 0)
    return postdata::DoubleArraySmartPtrType();
  postdata::DoubleArraySmartPtrType array(postdata::io::newValueArray(n));
  double* out = array.get();
  for (size_t k = 0; k < n; ++k)
    out[k] = double(k) * factor + offset;
  return array;
}

// Reads the requested channel and, in the same pass, the unread EXPLICIT channels with the same
// data path. The requested one is always entry 0 of owned, members, values and unreadable; the
// other entries must stay in step too, as results are matched by position.
void DiademFile::readExplicit(unsigned index) {
  const ChannelHeader& header = channelHeader(index);
  std::vector<std::unique_ptr<detail::ExplicitChannel>> owned;
  owned.push_back(std::make_unique<detail::ExplicitChannel>(*this, header));
  std::vector<unsigned> members{index};
  const detail::ExplicitChannel& first = *owned.front();
  const std::string dialect = first.textDialect();
  // Channels that read the same data file come along: one pass serves them all. Those
  // whose fields would fail are left for their own request.
  for (unsigned j = 0; j < channelCount(); ++j) {
    const ChannelHeader& other = channelHeader(j);
    if (j == index || m_vudChannels[j].read || !other.fileName ||
        other.channelType != ChannelType::Explicit ||
        (other.displayForm && *other.displayForm == DisplayForm::Time) ||
        dataPathOf(m_strDirectory, *other.fileName) != first.dataPath())
      continue;
    try {
      auto channel = std::make_unique<detail::ExplicitChannel>(*this, other);
      // One pass can split the text in only one way, so a channel with another dialect, or a
      // binary one beside a text one, waits for its own request.
      if (channel->isText() != first.isText() || channel->textDialect() != dialect)
        continue;
      owned.push_back(std::move(channel));
      members.push_back(j);
    } catch (const std::exception&) {
      continue;
    }
  }
  // These pointers are borrowed from owned, which must outlive the call to readTogether.
  std::vector<detail::ExplicitChannel*> channels;
  for (const auto& channel : owned)
    channels.push_back(channel.get());
  std::vector<ExplicitValues> values;
  std::vector<bool> unreadable;
  detail::ExplicitChannel::readTogether(channels, values, unreadable);
  for (size_t i = 0; i < members.size(); ++i) {
    // An unreadable channel is not marked as read, so a later request tries it again and reports
    // the failure itself.
    if (unreadable[i])
      continue;
    Channel& channel = m_vudChannels[members[i]];
    channel.explicitValues = std::move(values[i]);
    channel.read = true;
    m_uiLongestRead = std::max(m_uiLongestRead, channel.explicitValues.count);
  }
  // Raised only after the loop, so the companions that were read successfully are kept even when
  // the requested channel fails.
  if (unreadable[0])
    first.throwUnreadable();
}

size_t DiademFile::valueCount(unsigned index) {
  if (isImplicit(index))
    return *channelHeader(index).valueCount;
  if (!m_vudChannels[index].read)
    readExplicit(index);
  return m_vudChannels[index].explicitValues.count;
}

postdata::DoubleArraySmartPtrType DiademFile::valueArray(unsigned index, size_t n) {
  n = std::min(n, valueCount(index));
  Channel& channel = m_vudChannels[index];
  // The time channel serves every curve, and each curve owns its values (a write into one
  // curve's time values must not move another's): later curves of one length get copies
  // of the first one's, mapped copies where they can be made.
  if (channel.shared && channel.sharedCount == n) {
    if (!channel.copier)
      channel.copier = std::make_unique<postdata::io::ValueArrayCopier>(channel.shared.get(), n);
    if (postdata::io::ValueArrayPtr mapped = channel.copier->mapCopy(n))
      return postdatareader::detail::shareValues(std::move(mapped));
    return postdatareader::detail::copyValues(channel.shared.get(), n);
  }
  channel.copier.reset(); // it copies the array shared before
  postdata::DoubleArraySmartPtrType array;
  if (isImplicit(index))
    array = implicitArray(index, n);
  else if (n == 0)
    return postdata::DoubleArraySmartPtrType();
  else if (n == channel.explicitValues.count)
    array = channel.explicitValues.values;
  else
    array = postdatareader::detail::copyValues(channel.explicitValues.values.get(), n);
  channel.shared = array;
  channel.sharedCount = n;
  return array;
}

// The returned reference stays valid as long as the DiademFile, because a cache once set is never
// replaced.
const std::vector<double>& DiademFile::channelValues(unsigned index) {
  Channel& channel = m_vudChannels[index];
  if (channel.cache)
    return *channel.cache;
  auto values = std::make_unique<std::vector<double>>();
  if (isImplicit(index)) {
    const size_t n = *channelHeader(index).valueCount;
    postdata::DoubleArraySmartPtrType array = implicitArray(index, n);
    values->assign(array.get(), array.get() + n);
  } else {
    if (!channel.read)
      readExplicit(index);
    const double* data = channel.explicitValues.values.get();
    values->assign(data, data + channel.explicitValues.count);
  }
  // Set only once the values are complete; if reading throws, the cache stays empty and the next
  // call starts afresh.
  channel.cache = std::move(values);
  return *channel.cache;
}

// Reads a single channel without looking for companions and leaves the channel table alone, so
// each call reads again. If the channel is unreadable, the throw comes before values is changed.
void readExplicitChannel(DiademFile& file, const ChannelHeader& header,
                         std::vector<double>& values) {
  detail::ExplicitChannel channel(file, header);
  std::vector<DiademFile::ExplicitValues> read;
  std::vector<bool> unreadable;
  detail::ExplicitChannel::readTogether({&channel}, read, unreadable);
  if (unreadable[0])
    channel.throwUnreadable();
  const double* data = read[0].values.get();
  values.assign(data, data + read[0].count);
}

} // namespace diadem
} // namespace postdatareader
