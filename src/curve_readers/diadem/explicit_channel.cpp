#include "curve_readers/diadem/explicit_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <ext/stdio_filebuf.h>
#include <limits>
#include <sstream>
#include <thread>

#include "curve_readers/curve_source.h"
#include "curve_readers/diadem/diadem_exceptions.h"
#include "io/regular_file.h"
#include "io/usable_cores.h"
#include "io/value_arrays.h"

namespace postdatareader {
namespace diadem {
namespace detail {

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void missing(const char* text) { throw DiademException(text); }

postdata::DoubleArraySmartPtrType newArray(size_t n) {
  if (n == 0)
    return postdata::DoubleArraySmartPtrType();
  postdata::DoubleArraySmartPtrType array(postdata::io::newValueArray(n));
  return array;
}

} // namespace

// A data file opened as a stream; only regular files are opened.
struct ExplicitChannel::Source {
  __gnu_cxx::stdio_filebuf<char> buffer;
  std::istream in;
  uint64_t bytes = 0;

  Source(int fd, uint64_t size)
      : buffer(fd, std::ios::in | std::ios::binary, 1 << 16), in(&buffer), bytes(size) {}

  // Null with the reason in error when the path does not open.
  static std::unique_ptr<Source> open(const std::string& path, int& error) {
    const int fd = postdata::io::openRegularFile(path, &error);
    if (fd < 0)
      return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      error = errno;
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<Source>(fd, uint64_t(st.st_size));
  }
};

ExplicitChannel::ExplicitChannel(const DiademFile& file, const ChannelHeader& header)
    : m_strName(header.name.value_or(std::string())) {
  if (!header.valueCount)
    missing("Missing field 220: 'Number of values in the channel' in the CHANNELHEADER.");
  if (!header.fileName)
    missing("Missing field 211: 'File from which channel data is read' in the CHANNELHEADER.");
  m_strPath = dataPathOf(file.directory(), *header.fileName);
  if (!header.dataType)
    missing("Missing field 214: 'Data type' in the CHANNELHEADER");
  int error = 0;
  m_pudSource = Source::open(m_strPath, error);
  if (!m_pudSource)
    throw DiademException("Cannot open the file: '" + m_strPath +
                          "' defined in field 211 in the CHANNELHEADER (" +
                          postdata::io::openFailureText(error) + ")");
  m_bText = *header.dataType == DataType::Ascii;
  const GlobalHeader& global = file.globalHeader();
  if (m_bText)
    m_pudStream = makeAsciiStream(m_pudSource->in, header);
  else
    m_pudStream =
        makeBinaryStream(m_pudSource->in, header, global.byteOrderReversed.value_or(false));
  if (!header.storageMethod)
    missing("Missing field 213: 'Method of storing the data' in the CHANNELHEADER.");
  m_uiCount = *header.valueCount;

  uint64_t block = 1;
  if (*header.storageMethod == StorageMethod::Block) {
    if (header.channelOffset) {
      block = *header.channelOffset;
    } else if (m_uiCount == 0) {
      block = 1; // nothing to read, nothing to derive
    } else if (BinaryDataStream* binary = m_pudStream->asBinary()) {
      block = binary->fileValueCount() / m_uiCount;
    } else if (AsciiDataStream* text = m_pudStream->asAscii()) {
      block = text->tokenCount();
      // A first line without values was read all the same: the values start after it.
      m_uiBase = block == 0 ? 1 : 0;
    } else {
      missing("Cannot determine the block size. Specify in field 222: 'Channel offset'");
    }
  }
  m_uiStride = std::max<uint64_t>(block, 1);

  if (!header.fileOffset)
    missing("Missing field 221: 'File offset: Pointer to the first date of a channel' in the "
            "CHANNELHEADER.");
  m_uiStart = std::max<uint64_t>(*header.fileOffset, 1) - 1;
  m_dFactor = header.factor.value_or(1.0);
  m_dOffset = header.offset.value_or(0.0);

  // Text values take at least one byte each, binary ones their size.
  const uint64_t units =
      m_bText ? m_pudSource->bytes : m_pudSource->bytes / m_pudStream->asBinary()->valueBytes();
  const uint64_t backed = backedValues(units, m_uiStart, m_uiStride);
  if (m_uiCount > backed + kCountAllowance)
    throw DiademException(
        "Field 220 of channel '" + m_strName + "' announces " +
        (header.valueCountText.empty() ? std::to_string(m_uiCount) : header.valueCountText) +
        " values, but its data file '" + m_strPath + "' can hold at most " +
        std::to_string(backed) + " of them.");
  // Channels that share the file may be many; none keeps it open once measured.
  m_pudSource->buffer.close();
}

ExplicitChannel::~ExplicitChannel() = default;

std::string ExplicitChannel::textDialect() const {
  const AsciiDataStream* text = m_pudStream->asAscii();
  if (text == nullptr)
    return std::string();
  return text->separators() + '\0' + text->decimalChar() + text->exponentChar();
}

void ExplicitChannel::throwUnreadable() const {
  throw std::ios_base::failure("The data file '" + m_strPath + "' of channel '" + m_strName +
                               "' holds a value that is not a number");
}

void ExplicitChannel::readTogether(const std::vector<ExplicitChannel*>& channels,
                                   std::vector<DiademFile::ExplicitValues>& values,
                                   std::vector<bool>& unreadable) {
  values.assign(channels.size(), DiademFile::ExplicitValues());
  unreadable.assign(channels.size(), false);
  if (channels.empty())
    return;
  if (channels.front()->m_bText)
    readText(channels, values, unreadable);
  else
    readBinary(channels, values);
}

namespace {

// One channel's values in one data file, for one window of the file's bytes.
struct BinaryRequest {
  const BinaryDataStream* stream;
  uint64_t first;  // byte of value 0
  uint64_t stride; // bytes from one value to the next
  uint64_t size;   // bytes of one value
  uint64_t next;   // the next value to read
  uint64_t limit;  // values below it are read here
  double factor;
  double offset;
  double* out;
};

// Values of a request that start below byte end.
uint64_t valuesStartingBelow(const BinaryRequest& r, uint64_t end) {
  return end <= r.first ? 0 : (end - r.first - 1) / r.stride + 1;
}

// Reads the values of the requests that start in [begin, end) of the file at fd.
void readWindow(int fd, uint64_t fileBytes, uint64_t largest, uint64_t begin, uint64_t end,
                std::vector<BinaryRequest> requests) {
  for (BinaryRequest& r : requests) {
    r.next = std::min(r.limit, valuesStartingBelow(r, begin));
    r.limit = std::min(r.limit, valuesStartingBelow(r, end));
  }
  // Small enough that the passes of many channels over one chunk stay in the cache.
  constexpr uint64_t kChunk = uint64_t(1) << 18;
  std::vector<unsigned char> buffer;
  for (;;) {
    uint64_t low = std::numeric_limits<uint64_t>::max();
    for (const BinaryRequest& r : requests)
      if (r.next < r.limit)
        low = std::min(low, r.first + r.next * r.stride);
    if (low == std::numeric_limits<uint64_t>::max())
      break;
    const uint64_t high = std::min(fileBytes, low + std::max(kChunk, largest));
    buffer.resize(size_t(high - low));
    // A file that shrank since it was measured ends where the read ends.
    uint64_t got = 0;
    while (fd >= 0 && got < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, off_t(low + got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += uint64_t(n);
    }
    const uint64_t stop = low + got;
    bool progress = false;
    for (BinaryRequest& r : requests) {
      if (r.next >= r.limit)
        continue;
      const uint64_t at = r.first + r.next * r.stride;
      if (at < low || at + r.size > stop)
        continue;
      const uint64_t n = std::min(r.limit - r.next, (stop - at - r.size) / r.stride + 1);
      r.stream->decode(buffer.data() + (at - low), size_t(r.stride), size_t(n), r.factor, r.offset,
                       r.out + r.next);
      r.next += n;
      progress = true;
    }
    if (!progress) {
      for (BinaryRequest& r : requests) {
        std::fill(r.out + r.next, r.out + r.limit, kNoValue);
        r.next = r.limit;
      }
    }
  }
}

// Threads that share a large read: each writes the values of its own stretch of the
// file, so the fresh pages of the channels' arrays are also first touched in parallel.
unsigned readThreads(uint64_t bytes) {
  constexpr uint64_t kPerThread = uint64_t(64) << 20;
  return unsigned(std::min<uint64_t>({4, postdata::io::usableCores(), bytes / kPerThread + 1}));
}

} // namespace

void ExplicitChannel::readBinary(const std::vector<ExplicitChannel*>& channels,
                                 std::vector<DiademFile::ExplicitValues>& values) {
  int error = 0;
  const int fd = postdata::io::openRegularFile(channels.front()->m_strPath, &error);
  struct stat st {};
  const uint64_t fileBytes = fd >= 0 && ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  std::vector<BinaryRequest> requests;
  uint64_t largest = 0;
  uint64_t wanted = 0;
  for (size_t i = 0; i < channels.size(); ++i) {
    const ExplicitChannel& c = *channels[i];
    const BinaryDataStream* stream = c.m_pudStream->asBinary();
    const uint64_t size = stream->valueBytes();
    values[i].count = c.m_uiCount;
    values[i].values = newArray(c.m_uiCount);
    double* out = values[i].values.get();
    const uint64_t backed =
        std::min(c.m_uiCount, backedValues(fileBytes / size, c.m_uiStart, c.m_uiStride));
    // What the file announces but does not hold has no value.
    std::fill(out + backed, out + c.m_uiCount, kNoValue);
    if (backed != 0)
      requests.push_back({stream, c.m_uiStart * size, c.m_uiStride * size, size, 0, backed,
                          c.m_dFactor, c.m_dOffset, out});
    largest = std::max(largest, size);
    wanted += backed * sizeof(double);
  }

  const unsigned threads = readThreads(wanted);
  std::vector<std::thread> workers;
  workers.reserve(threads); // no allocation once threads run
  std::vector<std::exception_ptr> failures(threads);
  auto window = [&](unsigned t) {
    try {
      readWindow(fd, fileBytes, largest, fileBytes / threads * t,
                 t + 1 == threads ? fileBytes : fileBytes / threads * (t + 1), requests);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  for (unsigned t = 1; t < threads; ++t) {
    try {
      workers.emplace_back(window, t);
    } catch (...) {
      window(t); // no thread to be had: this one reads that stretch too
    }
  }
  window(0);
  for (std::thread& worker : workers)
    worker.join();
  if (fd >= 0)
    ::close(fd);
  for (const std::exception_ptr& failure : failures)
    if (failure)
      std::rethrow_exception(failure);
}

bool ExplicitChannel::reaches(const std::vector<uint64_t>& unreadable) const {
  const uint64_t start = m_uiBase + m_uiStart;
  // Every token up to the skip after the last value is read.
  uint64_t reach = std::numeric_limits<uint64_t>::max();
  if (m_uiCount <= (reach - start) / m_uiStride)
    reach = start + m_uiCount * m_uiStride;
  const auto bad = std::lower_bound(unreadable.begin(), unreadable.end(), m_uiBase);
  return bad != unreadable.end() && *bad < reach;
}

void ExplicitChannel::readText(const std::vector<ExplicitChannel*>& channels,
                               std::vector<DiademFile::ExplicitValues>& values,
                               std::vector<bool>& unreadable) {
  const ExplicitChannel& first = *channels.front();
  const AsciiDataStream& dialect = *first.m_pudStream->asAscii();
  int error = 0;
  std::unique_ptr<Source> source = Source::open(first.m_strPath, error);
  std::istringstream nothing;
  AsciiDataStream stream(source ? source->in : nothing, dialect.separators(), dialect.decimalChar(),
                         dialect.exponentChar());

  // Channels of one block layout (each its own column) take their values straight from
  // the text; any other mix goes through the list of all values.
  constexpr uint64_t kWidestRow = 1 << 16;
  bool oneLayout = first.m_uiStride <= kWidestRow;
  std::vector<int32_t> targetOfResidue(oneLayout ? first.m_uiStride : 0, -1);
  for (size_t i = 0; i < channels.size() && oneLayout; ++i) {
    const ExplicitChannel& c = *channels[i];
    oneLayout = c.m_uiBase == first.m_uiBase && c.m_uiStride == first.m_uiStride &&
                targetOfResidue[c.m_uiStart % c.m_uiStride] < 0;
    if (oneLayout)
      targetOfResidue[c.m_uiStart % c.m_uiStride] = int32_t(i);
  }

  for (size_t i = 0; i < channels.size(); ++i) {
    values[i].count = channels[i]->m_uiCount;
    values[i].values = newArray(channels[i]->m_uiCount);
  }
  std::vector<uint64_t> written(channels.size(), 0);
  std::vector<uint64_t> bad;
  if (oneLayout) {
    AsciiScatter scatter;
    scatter.base = first.m_uiBase;
    scatter.stride = first.m_uiStride;
    scatter.targetOfResidue = std::move(targetOfResidue);
    for (size_t i = 0; i < channels.size(); ++i) {
      const ExplicitChannel& c = *channels[i];
      scatter.targets.push_back({c.m_uiStart / c.m_uiStride, c.m_uiCount, c.m_dFactor, c.m_dOffset,
                                 values[i].values.get()});
    }
    stream.readScattered(scatter);
    for (size_t i = 0; i < channels.size(); ++i)
      written[i] = scatter.targets[i].written;
    bad = std::move(scatter.unreadable);
  } else {
    AsciiSlots slots;
    if (source)
      slots.values.reserve(size_t(source->bytes / 8));
    stream.readSlots(slots);
    const uint64_t total = slots.values.size();
    for (size_t i = 0; i < channels.size(); ++i) {
      const ExplicitChannel& c = *channels[i];
      const uint64_t start = c.m_uiBase + c.m_uiStart;
      written[i] = std::min(c.m_uiCount, backedValues(total, start, c.m_uiStride));
      const double* in = slots.values.data() + start;
      double* out = values[i].values.get();
      for (uint64_t k = 0; k < written[i]; ++k)
        out[k] = in[k * c.m_uiStride] * c.m_dFactor + c.m_dOffset;
    }
    bad = std::move(slots.unreadable);
  }
  for (size_t i = 0; i < channels.size(); ++i) {
    if (channels[i]->reaches(bad)) {
      unreadable[i] = true;
      values[i] = DiademFile::ExplicitValues();
      continue;
    }
    std::fill(values[i].values.get() + written[i], values[i].values.get() + values[i].count,
              kNoValue);
  }
}

} // namespace detail
} // namespace diadem
} // namespace postdatareader
