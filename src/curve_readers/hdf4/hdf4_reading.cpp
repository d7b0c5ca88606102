#include "curve_readers/hdf4/hdf4_reading.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <exception>
#include <new>

#include "curve_readers/hdf4/hdf4_wrapper.h"

// The library's headers define many short macros; they stay inside this file.
#include <mfhdf.h>

// Exported by the library but declared only in its internal headers.
extern "C" int HPisfile_in_use(const char* path);

namespace postdatareader {
namespace detail {

namespace {

// Rank is limited by the 16-bit element counts of the file's records, so this many
// dimension sizes hold whatever SDgetinfo copies out.
constexpr size_t kMaxRank = 65536;
// Names of data sets and attributes are copied out with their stored 16-bit length.
constexpr size_t kNameBuffer = 65536 + 1;
// Compressed data expand by about 1000 at most; a data set announcing far more values
// than that could come from the whole file is refused before anything is allocated.
constexpr uint64_t kMaxExpansion = 1100;
// Identifiers address data sets by a 16-bit index.
constexpr int32 kMaxDataSets = 0xffff;

constexpr uint32_t kBegin = 0x48344231; // framing of what the child hands back
constexpr uint32_t kEnd = 0x48344245;
constexpr const char* kLibraryFailed =
    "Failed to open file: the HDF4 library fails on its content.";

// A file that the library fails to open can stay registered under its path, and every
// later open of that path then fails, even after the file was replaced. Such a path is
// opened under an equivalent spelling ("dir/./name") that the library does not know.
std::string unregisteredSpelling(const std::string& path) {
  const size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string spelling = path;
  while (HPisfile_in_use(spelling.c_str())) {
    folder += "./";
    spelling = folder + name;
    if (spelling.size() > PATH_MAX) {
      return std::string();
    }
  }
  return spelling;
}

// Ends access to a data set however the scope is left.
class DataSetAccess {
public:
  DataSetAccess(int32 sdId, int32 index) : m_id(SDselect(sdId, index)) {}
  ~DataSetAccess() {
    if (m_id != FAIL) {
      SDendaccess(m_id);
    }
  }
  DataSetAccess(const DataSetAccess&) = delete;
  DataSetAccess& operator=(const DataSetAccess&) = delete;
  int32 id() const { return m_id; }

private:
  int32 m_id;
};

// The file as the SD interface shows it: the curve data sets and their attributes.
class LibraryFile {
public:
  LibraryFile(const std::string& path, uint64_t fileSize)
      : m_uiFileSize(fileSize), m_vcName(kNameBuffer) {
    const std::string spelling = unregisteredSpelling(path);
    m_iSdId = spelling.empty() ? FAIL : SDstart(spelling.c_str(), DFACC_READ);
    int32 dataSets = 0;
    int32 globalAttributes = 0;
    if (m_iSdId == FAIL || SDfileinfo(m_iSdId, &dataSets, &globalAttributes) == FAIL) {
      if (m_iSdId != FAIL) {
        SDend(m_iSdId);
      }
      throw HDF4Exception("Failed to open file");
    }
    try {
      scan(dataSets);
    } catch (...) {
      SDend(m_iSdId);
      throw;
    }
  }
  ~LibraryFile() { SDend(m_iSdId); }
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  size_t count() const { return m_viIndex.size(); }
  unsigned samples(size_t curve) const { return m_vuiSamples[curve]; }

  std::string charAttribute(size_t curve, const char* name) {
    const DataSetAccess dataSet(m_iSdId, m_viIndex[curve]);
    const int32 attribute = dataSet.id() == FAIL ? FAIL : SDfindattr(dataSet.id(), name);
    int32 type = 0;
    int32 count = 0;
    if (attribute == FAIL ||
        SDattrinfo(dataSet.id(), attribute, m_vcName.data(), &type, &count) == FAIL) {
      throw HDF4Exception(std::string("Cannot find ") + name + " attribute");
    }
    if (type != DFNT_CHAR8) {
      throw HDF4Exception(std::string("Invalid datatype when reading ") + name + " attribute");
    }
    // Attribute values are stored whole in the file, so a longer count is damage.
    if (count < 0 || static_cast<uint64_t>(count) > m_uiFileSize) {
      throw HDF4Exception(std::string("Failed to read the value from the ") + name + " attribute");
    }
    std::vector<char> text(static_cast<size_t>(count) + 1);
    if (SDreadattr(dataSet.id(), attribute, text.data()) == FAIL) {
      throw HDF4Exception(std::string("Failed to read the value from the ") + name + " attribute");
    }
    text[static_cast<size_t>(count)] = '\0';
    return std::string(text.data());
  }

  void readFloats(size_t curve, float32* out) {
    const DataSetAccess dataSet(m_iSdId, m_viIndex[curve]);
    int32 start[1] = {0};
    int32 edge[1] = {static_cast<int32>(m_vuiSamples[curve])};
    if (dataSet.id() == FAIL || SDreaddata(dataSet.id(), start, nullptr, edge, out) == FAIL) {
      throw HDF4Exception("Cannot read data points.");
    }
  }

private:
  void scan(int32 dataSets) {
    if (dataSets > kMaxDataSets) {
      throw HDF4Exception("Too many data sets: " + std::to_string(dataSets) + ".");
    }
    std::vector<int32> dims(kMaxRank);
    for (int32 index = 0; index < dataSets; ++index) {
      const DataSetAccess dataSet(m_iSdId, index);
      int32 rank = 0;
      int32 type = 0;
      int32 attributes = 0;
      dims[0] = 0;
      if (dataSet.id() == FAIL ||
          SDgetinfo(dataSet.id(), nullptr, &rank, dims.data(), &type, &attributes) == FAIL ||
          rank < 1 || dims[0] <= 0 || type != DFNT_FLOAT32) {
        continue;
      }
      if (rank > 1) {
        throw HDF4Exception("More than one rank detected");
      }
      const uint64_t samples = static_cast<uint64_t>(dims[0]);
      if (samples * sizeof(float32) > m_uiFileSize * kMaxExpansion) {
        throw HDF4Exception("Data set " + std::to_string(index) + " announces " +
                            std::to_string(samples) + " values, more than the file holds.");
      }
      // Values kept in another file would be read from wherever the file points.
      int32 offset = 0;
      int32 length = 0;
      if (SDgetexternalinfo(dataSet.id(), 0, nullptr, &offset, &length) > 0) {
        throw HDF4Exception("Data set " + std::to_string(index) +
                            " keeps its values in an external file, which is not read.");
      }
      m_viIndex.push_back(index);
      m_vuiSamples.push_back(static_cast<unsigned>(samples));
    }
    if (m_viIndex.empty()) {
      throw HDF4Exception("No Data Channels found.");
    }
  }

  int32 m_iSdId = FAIL;
  uint64_t m_uiFileSize;
  std::vector<int32> m_viIndex;
  std::vector<unsigned> m_vuiSamples;
  std::vector<char> m_vcName;
};

// Buffered writes of what the child hands back.
class Writer {
public:
  explicit Writer(int fd) : m_fd(fd) { m_buffer.reserve(kChunk); }
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void u32(uint32_t v) { bytes(&v, sizeof v); }
  void answer(const Hdf4Answer& a) {
    u32(a.ok ? 1 : 0);
    u32(static_cast<uint32_t>(a.text.size()));
    bytes(a.text.data(), a.text.size());
  }
  void bytes(const void* data, size_t n) {
    if (n >= kChunk) {
      flush();
      put(data, n);
      return;
    }
    if (m_buffer.size() + n > kChunk) {
      flush();
    }
    m_buffer.insert(m_buffer.end(), static_cast<const char*>(data),
                    static_cast<const char*>(data) + n);
  }
  void flush() {
    put(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
  }
  bool ok() const { return m_bOk; }

private:
  static constexpr size_t kChunk = 1 << 16;
  void put(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (m_bOk && n > 0) {
      const ssize_t done = write(m_fd, p, n);
      if (done < 0 && errno == EINTR) {
        continue;
      }
      if (done <= 0) {
        m_bOk = false;
        return;
      }
      p += done;
      n -= static_cast<size_t>(done);
    }
  }
  int m_fd;
  bool m_bOk = true;
  std::vector<char> m_buffer;
};

template <class Ask> Hdf4Answer ask(Ask&& question) {
  Hdf4Answer answer;
  try {
    answer.text = question();
    answer.ok = true;
  } catch (const std::exception& e) {
    answer.text = e.what();
  }
  return answer;
}

// Everything a load can ask, written to fd: the scan's outcome, then per curve its
// sample count, the four attributes and the values.
void readAll(const std::string& path, uint64_t fileSize, int fd) {
  Writer out(fd);
  out.u32(kBegin);
  try {
    LibraryFile file(path, fileSize);
    out.answer({true, std::string()});
    out.u32(static_cast<uint32_t>(file.count()));
    std::vector<float32> values;
    for (size_t i = 0; i < file.count(); ++i) {
      out.u32(file.samples(i));
      for (const char* name :
           {"SUB_LOCATION_NAME", "CHANNEL_NAME", "ENGINEERING_UNITS", "FP_SAMPLE_RATE"}) {
        out.answer(ask([&] { return file.charAttribute(i, name); }));
      }
      const Hdf4Answer data = ask([&] {
        values.resize(file.samples(i));
        file.readFloats(i, values.data());
        return std::string();
      });
      out.answer(data);
      if (data.ok) {
        out.bytes(values.data(), values.size() * sizeof(float32));
      }
    }
  } catch (const std::exception& e) {
    out.answer({false, e.what()});
  }
  out.u32(kEnd);
}

// Ends a child that is still running and reaps it.
void stopChild(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads back what readAll wrote; false when it is incomplete.
class Reader {
public:
  Reader(const unsigned char* data, size_t size) : m_p(data), m_end(data + size) {}
  bool u32(uint32_t& v) {
    if (size_t(m_end - m_p) < sizeof v) {
      return false;
    }
    std::memcpy(&v, m_p, sizeof v);
    m_p += sizeof v;
    return true;
  }
  bool answer(Hdf4Answer& a) {
    uint32_t ok = 0;
    uint32_t n = 0;
    if (!u32(ok) || !u32(n) || size_t(m_end - m_p) < n) {
      return false;
    }
    a.ok = ok == 1;
    a.text.assign(reinterpret_cast<const char*>(m_p), n);
    m_p += n;
    return true;
  }
  bool skip(size_t n, const unsigned char*& at) {
    if (size_t(m_end - m_p) < n) {
      return false;
    }
    at = m_p;
    m_p += n;
    return true;
  }
  const unsigned char* at() const { return m_p; }

private:
  const unsigned char* m_p;
  const unsigned char* m_end;
};

// Takes in what the child hands back while it is still writing, so that widening the
// values into the curves' arrays overlaps with the library reading the next data set.
// Only records that arrived whole are taken: an array is never larger than bytes written.
class Intake {
public:
  Intake(int fd, std::vector<Hdf4CurveReading>& curves) : m_fd(fd), m_rCurves(curves) {}

  // Takes what was written since the last call; false when nothing new came.
  bool poll() {
    bool progress = false;
    for (;;) {
      if (m_buffer.size() - m_uiFilled < kRead) {
        m_buffer.resize(m_uiFilled + kRead);
      }
      const ssize_t got = pread(m_fd, m_buffer.data() + m_uiFilled, kRead, off_t(m_uiOffset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return progress;
      }
      progress = true;
      m_uiFilled += size_t(got);
      m_uiOffset += uint64_t(got);
      take();
    }
  }
  bool complete() const { return m_eStage == Stage::Done; }
  // The scan's outcome: not ok when the file did not open or held no curve.
  const Hdf4Answer& opened() const { return m_opened; }

private:
  enum class Stage { Header, Curves, End, Done, Bad };
  static constexpr size_t kRead = size_t(1) << 20;

  // Takes every whole unit in the buffer and keeps the rest at its start.
  void take() {
    size_t used = 0;
    for (;;) {
      Reader in(m_buffer.data() + used, m_uiFilled - used);
      if (!takeOne(in)) {
        break;
      }
      used = size_t(in.at() - m_buffer.data());
    }
    if (used != 0) {
      std::memmove(m_buffer.data(), m_buffer.data() + used, m_uiFilled - used);
      m_uiFilled -= used;
    }
  }

  // One unit: the header, one curve or the end; false when it is not whole yet.
  bool takeOne(Reader& in) {
    switch (m_eStage) {
    case Stage::Header: {
      uint32_t mark = 0;
      uint32_t count = 0;
      Hdf4Answer opened;
      if (!in.u32(mark)) {
        return false;
      }
      if (mark != kBegin) {
        m_eStage = Stage::Bad;
        return false;
      }
      if (!in.answer(opened) || (opened.ok && !in.u32(count))) {
        return false;
      }
      m_opened = opened;
      // The scan refuses more data sets than identifiers can address.
      if (count > uint32_t(kMaxDataSets)) {
        m_eStage = Stage::Bad;
        return false;
      }
      m_uiCount = count;
      m_rCurves.reserve(count);
      m_eStage = opened.ok && count != 0 ? Stage::Curves : Stage::End;
      return true;
    }
    case Stage::Curves: {
      Hdf4CurveReading c;
      const unsigned char* floats = nullptr;
      if (!in.u32(c.samples) || !in.answer(c.signal) || !in.answer(c.channel) ||
          !in.answer(c.unit) || !in.answer(c.rate) || !in.answer(c.data) ||
          (c.data.ok && !in.skip(size_t(c.samples) * sizeof(float32), floats))) {
        return false;
      }
      if (c.data.ok) {
        c.values = newHdf4Array(c.samples);
        double* out = c.values.get();
        for (size_t k = 0; k < c.samples; ++k) {
          float32 value;
          std::memcpy(&value, floats + k * sizeof(float32), sizeof value);
          out[k] = value;
        }
      }
      m_rCurves.push_back(std::move(c));
      if (m_rCurves.size() == m_uiCount) {
        m_eStage = Stage::End;
      }
      return true;
    }
    case Stage::End: {
      uint32_t end = 0;
      if (!in.u32(end)) {
        return false;
      }
      m_eStage = end == kEnd ? Stage::Done : Stage::Bad;
      return true;
    }
    case Stage::Done:
    case Stage::Bad:
      return false; // anything after the end is damage the caller sees as incomplete
    }
    return false;
  }

  int m_fd;
  std::vector<Hdf4CurveReading>& m_rCurves;
  std::vector<unsigned char> m_buffer;
  size_t m_uiFilled = 0;
  uint64_t m_uiOffset = 0;
  Stage m_eStage = Stage::Header;
  Hdf4Answer m_opened;
  uint32_t m_uiCount = 0;
};

// Waits for the child, taking in what it hands back meanwhile; false when it crashed,
// failed or had to be stopped.
bool childCameBack(pid_t child, uint64_t fileSize, Intake& intake) {
  // Reading runs at far more than 10 MB/s; a child that takes much longer hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30) +
                     std::chrono::milliseconds(fileSize / 10000);
  unsigned pause = 20;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      intake.poll();
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (done < 0 && errno != EINTR) {
      // Reaped elsewhere (children ignored by the host): the framing tells.
      if (kill(child, 0) != 0) {
        intake.poll();
        return true;
      }
    }
    if (std::chrono::steady_clock::now() > limit) {
      stopChild(child);
      return false;
    }
    if (intake.poll()) {
      pause = 20;
      continue;
    }
    usleep(pause);
    pause = pause < 2000 ? pause * 2 : pause;
  }
}

// What the C library prints when the HDF4 library damages the child's heap is no output
// of this library; sanitizer builds keep it, as a report of the HDF4 library's faults.
void silenceLibraryFaults() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POSTDATA_HDF4_KEEP_STDERR
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define POSTDATA_HDF4_KEEP_STDERR
#endif
#ifndef POSTDATA_HDF4_KEEP_STDERR
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
#endif
}

class Descriptor {
public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

private:
  int m_fd;
};

} // namespace

postdata::DoubleArraySmartPtrType newHdf4Array(unsigned n) {
  postdata::DoubleArraySmartPtrType array(new double[n]);
  const size_t bytes = size_t(n) * sizeof(double);
  adviseHugePages(array.get(), bytes);
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(array.get()) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(array.get()) + bytes) & ~(page - 1);
  if (end > begin) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE); // only a hint
  }
#endif
  return array;
}

Hdf4Reading::Hdf4Reading(const std::string& path, uint64_t fileSize) {
  const Descriptor shared(memfd_create("postdata_hdf4", MFD_CLOEXEC));
  if (shared.get() < 0) {
    throw HDF4Exception(kLibraryFailed);
  }
  Intake intake(shared.get(), curves);
  const pid_t child = fork();
  if (child == 0) {
    silenceLibraryFaults();
    try {
      readAll(path, fileSize, shared.get());
    } catch (...) {
    }
    _exit(0);
  }
  bool cameBack = true;
  if (child < 0) {
    // No child to be had: the library reads in this process.
    readAll(path, fileSize, shared.get());
    intake.poll();
  } else {
    try {
      cameBack = childCameBack(child, fileSize, intake);
    } catch (...) {
      stopChild(child); // out of memory while taking in: the child goes too
      throw;
    }
  }
  if (!cameBack || !intake.complete()) {
    throw HDF4Exception(kLibraryFailed);
  }
  if (!intake.opened().ok) {
    throw HDF4Exception(intake.opened().text);
  }
}

Hdf4Reading::~Hdf4Reading() = default;

} // namespace detail
} // namespace postdatareader
