// The HDF4 reader program: the library reads an HDF4 curve file here, in a process of
// its own, and everything a load asks of it goes back to the loader through a pipe. The
// library crashes, corrupts its heap or hangs on some damaged files; this takes only
// this process with it.
//
//   postdata_hdf4_reader <path> <file size> <process id of the loader>
//
// with the pipe to the loader at descriptor 3, the shared ring at 4 and the socket of the
// loader's acknowledgements at 5.

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve_readers/hdf4/hdf4_reading.h"
#include "curve_readers/hdf4/hdf4_wrapper.h"

// The library's headers define many short macros; they stay inside this file.
// The raw data information calls are declared only for this macro.
#define DATAINFO_MASTER
#include <mfhdf.h>

// Exported by the library but declared only in its internal headers.
extern "C" int HPisfile_in_use(const char* path);

namespace {

using postdatareader::HDF4Exception;
using postdatareader::detail::Hdf4Answer;
using postdatareader::detail::kHdf4AckDescriptor;
using postdatareader::detail::kHdf4Begin;
using postdatareader::detail::kHdf4End;
using postdatareader::detail::kHdf4InFile;
using postdatareader::detail::kHdf4InRing;
using postdatareader::detail::kHdf4MaxDataSets;
using postdatareader::detail::kHdf4MaxExpansion;
using postdatareader::detail::kHdf4PipeDescriptor;
using postdatareader::detail::kHdf4RingDescriptor;
using postdatareader::detail::kHdf4SlotBytes;
using postdatareader::detail::kHdf4Slots;

// Rank is limited by the 16-bit element counts of the file's records, so this many
// dimension sizes hold whatever SDgetinfo copies out.
constexpr size_t kMaxRank = 65536;
// Names of data sets and attributes are copied out with their stored 16-bit length.
constexpr size_t kNameBuffer = 65536 + 1;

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

  // The file offset of the curve's values when they lie there as they are read: one
  // uncompressed, unchunked block of exactly its big-endian floats inside the file. The
  // loader then reads them itself; anything else the library reads here.
  bool valuesInFile(size_t curve, uint64_t& offset) {
    const DataSetAccess dataSet(m_iSdId, m_viIndex[curve]);
    comp_coder_t coder = COMP_CODE_INVALID;
    HDF_CHUNK_DEF chunking;
    int32 layout = -1;
    if (dataSet.id() == FAIL || SDgetcomptype(dataSet.id(), &coder) == FAIL ||
        coder != COMP_CODE_NONE || SDgetchunkinfo(dataSet.id(), &chunking, &layout) == FAIL ||
        layout != HDF_NONE || SDgetdatainfo(dataSet.id(), nullptr, 0, 0, nullptr, nullptr) != 1) {
      return false;
    }
    int32 start = 0;
    int32 length = 0;
    if (SDgetdatainfo(dataSet.id(), nullptr, 0, 1, &start, &length) != 1 || start < 0 ||
        uint64_t(length) != uint64_t(m_vuiSamples[curve]) * sizeof(float32) ||
        uint64_t(start) + uint64_t(length) > m_uiFileSize) {
      return false;
    }
    offset = uint64_t(start);
    return true;
  }

private:
  void scan(int32 dataSets) {
    if (dataSets > int32(kHdf4MaxDataSets)) {
      throw HDF4Exception("Too many data sets: " + std::to_string(dataSets) + ".");
    }
    std::vector<int32> dims(kMaxRank);
    for (int32 index = 0; index < dataSets; ++index) {
      const DataSetAccess dataSet(m_iSdId, index);
      int32 rank = 0;
      int32 type = 0;
      int32 attributes = 0;
      dims[0] = 0;
      m_vcName[0] = '\0';
      if (dataSet.id() == FAIL ||
          SDgetinfo(dataSet.id(), m_vcName.data(), &rank, dims.data(), &type, &attributes) ==
              FAIL ||
          rank < 1 || dims[0] <= 0 || type != DFNT_FLOAT32) {
        continue;
      }
      if (rank > 1) {
        throw HDF4Exception(rankMessage(index, rank, dims));
      }
      const uint64_t samples = static_cast<uint64_t>(dims[0]);
      if (samples * sizeof(float32) > m_uiFileSize * kHdf4MaxExpansion) {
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

  // Names the data set: files can hold several data sets of one name (a data set and the
  // scale of a dimension named like it), and a listing by name shows only one of them.
  std::string rankMessage(int32 index, int32 rank, const std::vector<int32>& dims) const {
    std::string name(m_vcName.data());
    if (name.size() > 64) {
      name = name.substr(0, 64) + "...";
    }
    std::string shape;
    for (int32 i = 0; i < rank && i < 8; ++i) {
      shape += (i == 0 ? "" : " x ") + std::to_string(dims[static_cast<size_t>(i)]);
    }
    if (rank > 8) {
      shape += " x ...";
    }
    return "More than one rank detected: data set " + std::to_string(index) + " \"" + name +
           "\" has " + std::to_string(rank) + " dimensions (" + shape + ").";
  }

  int32 m_iSdId = FAIL;
  uint64_t m_uiFileSize;
  std::vector<int32> m_viIndex;
  std::vector<unsigned> m_vuiSamples;
  std::vector<char> m_vcName;
};

// Buffered writes of what the child hands back through the pipe.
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

// The slots of the ring the loader shares: the reader copies a piece of a curve's
// floats into a free slot (or the library reads them straight into it), names it in the
// pipe, and the loader hands the slot back through the acknowledgement socket once it
// has widened the piece.
class Ring {
public:
  Ring() {
    void* p = mmap(nullptr, kHdf4Slots * kHdf4SlotBytes, PROT_READ | PROT_WRITE, MAP_SHARED,
                   kHdf4RingDescriptor, 0);
    if (p == MAP_FAILED) {
      throw std::runtime_error("no ring");
    }
    m_pBase = static_cast<unsigned char*>(p);
  }
  ~Ring() { munmap(m_pBase, kHdf4Slots * kHdf4SlotBytes); }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // A free slot, waiting for the loader to hand one back; throws when it is gone.
  uint32_t acquire() {
    if (!m_vuiReleased.empty()) {
      const uint32_t slot = m_vuiReleased.back();
      m_vuiReleased.pop_back();
      return slot;
    }
    if (m_uiUnused < kHdf4Slots) {
      return m_uiUnused++;
    }
    uint32_t slot = 0;
    size_t got = 0;
    while (got < sizeof slot) {
      const ssize_t n =
          read(kHdf4AckDescriptor, reinterpret_cast<char*>(&slot) + got, sizeof slot - got);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        throw std::runtime_error("the loader is gone");
      }
      got += size_t(n);
    }
    if (slot >= kHdf4Slots) {
      throw std::runtime_error("no such slot");
    }
    return slot;
  }
  unsigned char* at(uint32_t slot) { return m_pBase + size_t(slot) * kHdf4SlotBytes; }
  // A slot taken but not handed to the loader.
  void release(uint32_t slot) { m_vuiReleased.push_back(slot); }

private:
  unsigned char* m_pBase = nullptr;
  uint32_t m_uiUnused = 0;
  std::vector<uint32_t> m_vuiReleased;
};

// Everything a load can ask, written to the pipe: the scan's outcome, then per curve its
// sample count, the four attributes, the data answer and the pieces of its floats in
// the ring. False when the hand-back failed.
bool readAll(const std::string& path, uint64_t fileSize) {
  Writer out(kHdf4PipeDescriptor);
  Ring ring;
  out.u32(kHdf4Begin);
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
      uint64_t offset = 0;
      if (file.valuesInFile(i, offset)) {
        out.answer({true, std::string()});
        out.u32(kHdf4InFile);
        out.bytes(&offset, sizeof offset);
        continue;
      }
      // A curve that fits in a slot is read straight into it, larger ones in pieces.
      const size_t n = file.samples(i);
      const size_t perSlot = kHdf4SlotBytes / sizeof(float32);
      uint32_t slot = 0;
      if (n <= perSlot) {
        out.flush(); // the loader may hold the slots until it has seen what came before
        slot = ring.acquire();
      }
      const Hdf4Answer data = ask([&] {
        float32* into = reinterpret_cast<float32*>(ring.at(slot));
        if (n > perSlot) {
          values.resize(n);
          into = values.data();
        }
        file.readFloats(i, into);
        return std::string();
      });
      out.answer(data);
      if (data.ok) {
        out.u32(kHdf4InRing);
      }
      if (!data.ok) {
        if (n <= perSlot) {
          ring.release(slot);
        }
        continue;
      }
      if (n <= perSlot) {
        out.u32(slot);
        out.u32(static_cast<uint32_t>(n));
        continue;
      }
      for (size_t k = 0; k < n; k += perSlot) {
        const size_t count = std::min(perSlot, n - k);
        out.flush();
        slot = ring.acquire();
        std::memcpy(ring.at(slot), values.data() + k, count * sizeof(float32));
        out.u32(slot);
        out.u32(static_cast<uint32_t>(count));
      }
    }
  } catch (const std::exception& e) {
    out.answer({false, e.what()});
  }
  out.u32(kHdf4End);
  out.flush();
  return out.ok();
}

// The decimal number in text; false when it is none.
bool number(const char* text, unsigned long long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char** argv) {
  unsigned long long size = 0;
  unsigned long long loader = 0;
  if (argc != 4 || !number(argv[2], size) || !number(argv[3], loader)) {
    return 2;
  }
  // A library that hangs must not outlive the loader that waits for it.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != pid_t(loader)) {
    _exit(1);
  }
  bool handedBack = false;
  try {
    handedBack = readAll(argv[1], size);
  } catch (...) {
  }
  // No exit handlers: the library's records of a file it failed on are no leak of ours.
  _exit(handedBack ? 0 : 1);
}
