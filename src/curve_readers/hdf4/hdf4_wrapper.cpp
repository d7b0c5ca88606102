#include "curve_readers/hdf4/hdf4_wrapper.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <locale>
#include <map>
#include <sstream>

#include "curve_readers/hdf4/hdf4_precheck.h"
#include "io/regular_file.h"

// The library's headers define many short macros; they stay inside this file.
#include <mfhdf.h>

// Exported by the library but declared only in its internal headers.
extern "C" int HPisfile_in_use(const char* path);

namespace postdatareader {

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
// How much of an unusable attribute text a message quotes.
constexpr size_t kQuotedText = 64;

// The file must be a regular file that begins with the HDF signature and passes the
// structural check: only then is it handed to the library, which trusts what it reads.
bool isHdfFile(const std::string& path, uint64_t& size) {
  const int fd = postdata::io::openRegularFile(path);
  if (fd < 0) {
    return false;
  }
  static const unsigned char kMagic[4] = {0x0e, 0x03, 0x13, 0x01};
  unsigned char head[4] = {};
  struct stat info {};
  const bool ok = fstat(fd, &info) == 0 && pread(fd, head, sizeof head, 0) == sizeof head &&
                  std::memcmp(head, kMagic, sizeof head) == 0 &&
                  detail::isSoundHdf4File(fd, static_cast<uint64_t>(info.st_size));
  close(fd);
  size = ok ? static_cast<uint64_t>(info.st_size) : 0;
  return ok;
}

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

// A fresh curve array of n doubles with its pages mapped in one call: a fault per page
// would cost about as much as reading the values.
postdata::DoubleArraySmartPtrType newCurveArray(unsigned n) {
  postdata::DoubleArraySmartPtrType array(new double[n]);
  const size_t bytes = size_t(n) * sizeof(double);
  detail::adviseHugePages(array.get(), bytes);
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

std::string trimmed(const std::string& text) {
  const char* const blanks = " \t\n\r\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return std::string();
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string quoted(const std::string& text) {
  return '"' + (text.size() > kQuotedText ? text.substr(0, kQuotedText) + "..." : text) + '"';
}

} // namespace

HDF4Wrapper::HDF4Wrapper(const std::string& path) : HDF4Wrapper(path, Trial::First) {}

HDF4Wrapper::HDF4Wrapper(const std::string& path, Trial trial) : m_vcName(kNameBuffer) {
  if (!isHdfFile(path, m_uiFileSize)) {
    throw HDF4Exception("Failed to open file");
  }
  if (trial == Trial::First && !libraryCopesWith(path, m_uiFileSize)) {
    throw HDF4Exception("Failed to open file: the HDF4 library fails on its content.");
  }
  const std::string spelling = unregisteredSpelling(path);
  m_iSdId = spelling.empty() ? FAIL : SDstart(spelling.c_str(), DFACC_READ);
  int32 globalAttributes = 0;
  if (m_iSdId == FAIL || SDfileinfo(m_iSdId, &m_iDataSets, &globalAttributes) == FAIL) {
    if (m_iSdId != FAIL) {
      SDend(m_iSdId);
    }
    throw HDF4Exception("Failed to open file");
  }
  try {
    if (m_iDataSets > kMaxDataSets) {
      throw HDF4Exception("Too many data sets: " + std::to_string(m_iDataSets) + ".");
    }
    std::vector<int32> dims(kMaxRank);
    for (int32 index = 0; index < m_iDataSets; ++index) {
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
    m_vvdX.resize(m_viIndex.size());
    m_vvdY.resize(m_viIndex.size());
  } catch (...) {
    SDend(m_iSdId);
    throw;
  }
}

HDF4Wrapper::~HDF4Wrapper() { SDend(m_iSdId); }

bool HDF4Wrapper::libraryCopesWith(const std::string& path, uint64_t size) {
  const pid_t child = fork();
  if (child < 0) {
    return true; // no trial possible: read as if it had passed
  }
  if (child == 0) {
    // The calls of a load, in its order, ending where the load would end.
    try {
      HDF4Wrapper curves(path, Trial::None);
      for (unsigned i = 0; i < curves.count(); ++i) {
        postdata::DoubleArraySmartPtrType x;
        postdata::DoubleArraySmartPtrType y;
        unsigned n = 0;
        curves.signalName(true, i);
        curves.channelName(true, i);
        curves.curveArrays(i, x, y, n);
        curves.unit(true, i);
      }
    } catch (...) {
    }
    _exit(0);
  }
  // Reading runs at far more than 10 MB/s; a child that takes much longer hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30) +
                     std::chrono::milliseconds(size / 10000);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (done < 0 && errno != EINTR) {
      return true; // the child was reaped elsewhere: no verdict
    }
    if (std::chrono::steady_clock::now() > limit) {
      kill(child, SIGKILL);
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    usleep(done == 0 ? 200 : 0);
  }
}

unsigned HDF4Wrapper::count() const { return static_cast<unsigned>(m_viIndex.size()); }

std::string HDF4Wrapper::channelName(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "Time";
  }
  const std::string name = trimmed(charAttribute(curve, "CHANNEL_NAME"));
  return name.empty() ? "-" : name;
}

std::string HDF4Wrapper::signalName(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "Time";
  }
  const std::string name = trimmed(charAttribute(curve, "SUB_LOCATION_NAME"));
  return name.empty() ? "-" : name;
}

std::string HDF4Wrapper::unit(bool yAxis, unsigned curve) const {
  if (!yAxis) {
    return "s";
  }
  return unitFromAttribute(charAttribute(curve, "ENGINEERING_UNITS"));
}

std::string HDF4Wrapper::unitFromAttribute(const std::string& text) {
  static const std::map<std::string, std::string> kUnits = {
      {"in-lbs", "inlbf"}, {"g-s", "g"}, {"inches", "inch"}};
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  const auto it = kUnits.find(lower);
  return it == kUnits.end() ? lower : it->second;
}

double HDF4Wrapper::sampleRateFromAttribute(const std::string& text, unsigned n) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  double rate = 0;
  if (!(in >> rate)) {
    rate = 0;
  }
  // A rate of 0, below 0 or none at all would make a time axis of infinities and NaN.
  if (!(rate > 0) || !std::isfinite(rate)) {
    throw HDF4Exception("The FP_SAMPLE_RATE attribute " + quoted(text) +
                        " is not a positive number of samples per second.");
  }
  if (n > 1 && !std::isfinite(static_cast<double>(n - 1) / rate)) {
    throw HDF4Exception("The FP_SAMPLE_RATE attribute " + quoted(text) +
                        " is too small for a time axis of " + std::to_string(n) + " samples.");
  }
  return rate;
}

const std::vector<double>& HDF4Wrapper::values(bool yAxis, unsigned curve) const {
  std::vector<double>& cache = yAxis ? m_vvdY.at(curve) : m_vvdX.at(curve);
  if (cache.empty()) {
    std::vector<double> filled(m_vuiSamples[curve]);
    if (yAxis) {
      readValues(curve, filled.data());
    } else {
      fillTimes(curve, filled.data());
    }
    cache.swap(filled);
  }
  return cache;
}

unsigned HDF4Wrapper::sampleCount(unsigned curve) const { return m_vuiSamples.at(curve); }

bool HDF4Wrapper::curveArrays(unsigned curve, postdata::DoubleArraySmartPtrType& x,
                              postdata::DoubleArraySmartPtrType& y, unsigned& n) {
  n = m_vuiSamples.at(curve);
  // Each curve gets arrays of its own, filled in place without a second copy.
  y = newCurveArray(n);
  readValues(curve, y.get());
  x = newCurveArray(n);
  fillTimes(curve, x.get());
  return true;
}

std::string HDF4Wrapper::charAttribute(unsigned curve, const char* name) const {
  const DataSetAccess dataSet(m_iSdId, m_viIndex.at(curve));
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

void HDF4Wrapper::readValues(unsigned curve, double* out) const {
  const unsigned n = m_vuiSamples.at(curve);
  // The floats are read into the back half of the output and widened front to back:
  // double k ends at byte 8k + 8, where float k + 1 or a later one has been read already.
  char* const floats = reinterpret_cast<char*>(out) + size_t(n) * sizeof(float32);
  {
    const DataSetAccess dataSet(m_iSdId, m_viIndex[curve]);
    int32 start[1] = {0};
    int32 edge[1] = {static_cast<int32>(n)};
    if (dataSet.id() == FAIL || SDreaddata(dataSet.id(), start, nullptr, edge, floats) == FAIL) {
      throw HDF4Exception("Cannot read data points.");
    }
  }
  for (size_t k = 0; k < n; ++k) {
    float32 value;
    std::memcpy(&value, floats + k * sizeof(float32), sizeof value);
    out[k] = value;
  }
}

void HDF4Wrapper::fillTimes(unsigned curve, double* out) const {
  const unsigned n = m_vuiSamples.at(curve);
  const double rate = sampleRateFromAttribute(charAttribute(curve, "FP_SAMPLE_RATE"), n);
  for (unsigned k = 0; k < n; ++k) {
    out[k] = static_cast<double>(k) / rate;
  }
}

} // namespace postdatareader
