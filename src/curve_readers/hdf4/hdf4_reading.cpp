#include "curve_readers/hdf4/hdf4_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "curve_readers/hdf4/hdf4_wrapper.h"
#include "io/helper_programs.h"
#include "io/huge_pages.h"
#include "io/regular_file.h"
#include "io/usable_cores.h"
#include "io/value_arrays.h"

namespace postdatareader {
namespace detail {

namespace {

constexpr const char* kLibraryFailed =
    "Failed to open file: the HDF4 library fails on its content.";

// A reader ended by a signal: a fault of its own is the library failing on the content;
// any other signal came from outside and says nothing of the file.
std::string endedBySignal(int signal) {
  switch (signal) {
  case SIGSEGV:
  case SIGBUS:
  case SIGFPE:
  case SIGILL:
  case SIGABRT:
  case SIGSYS:
  case SIGTRAP:
    return kLibraryFailed;
  default:
    return "Failed to open file: the HDF4 reader program " + postdata::io::signalText(signal) + ".";
  }
}

// Ends a child that is still running and reaps it.
void stopChild(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

// Reads back what the reader program wrote; false when it is incomplete.
class Reader {
public:
  Reader(const unsigned char* data, size_t size) : m_p(data), m_end(data + size) {}
  template <class T> bool number(T& v) {
    if (size_t(m_end - m_p) < sizeof v) {
      return false;
    }
    std::memcpy(&v, m_p, sizeof v);
    m_p += sizeof v;
    return true;
  }
  bool u32(uint32_t& v) { return number(v); }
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
  const unsigned char* at() const { return m_p; }

private:
  const unsigned char* m_p;
  const unsigned char* m_end;
};

// The loader's view of the ring the reader copies pieces of floats into.
class RingView {
public:
  explicit RingView(int fd) {
    void* p = mmap(nullptr, kRingBytes, PROT_READ, MAP_SHARED, fd, 0);
    m_pBase = p == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(p);
  }
  ~RingView() {
    if (m_pBase != nullptr) {
      munmap(const_cast<unsigned char*>(m_pBase), kRingBytes);
    }
  }
  RingView(const RingView&) = delete;
  RingView& operator=(const RingView&) = delete;
  bool ok() const { return m_pBase != nullptr; }
  const unsigned char* at(uint32_t slot) const { return m_pBase + size_t(slot) * kHdf4SlotBytes; }

  static constexpr size_t kRingBytes = kHdf4Slots * kHdf4SlotBytes;

private:
  const unsigned char* m_pBase = nullptr;
};

// n big-endian floats widened to doubles.
void widenBigEndianPlain(const uint32_t* in, double* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t bits = __builtin_bswap32(in[i]);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    out[i] = value;
  }
}

#if defined(__x86_64__)
// The same, 8 at a time: byte order turned by a shuffle, widened by the same conversion
// as a single float's, so every value (NaN included) comes out as the plain loop gives it.
__attribute__((target("avx2"))) void widenBigEndianAvx2(const uint32_t* in, double* out, size_t n) {
  const __m256i order = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                         1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i bits =
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), order);
    const __m256 values = _mm256_castsi256_ps(bits);
    _mm256_storeu_pd(out + i, _mm256_cvtps_pd(_mm256_castps256_ps128(values)));
    _mm256_storeu_pd(out + i + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(values, 1)));
  }
  widenBigEndianPlain(in + i, out + i, n - i);
}
#endif

void widenBigEndian(const uint32_t* in, double* out, size_t n) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    widenBigEndianAvx2(in, out, n);
    return;
  }
#endif
  widenBigEndianPlain(in, out, n);
}

// Widens the curves' floats into their arrays on worker threads while the reader reads
// on: pieces in the ring, each slot handed back to the reader once its piece is taken,
// and stretches of plain big-endian floats read from the file here. On fresh pages the
// arrays cost about as much as the reading; their page faults scale with the threads.
class Widening {
public:
  Widening(const RingView& ring, int ackFd, int fileFd)
      : m_rRing(ring), m_iAckFd(ackFd), m_iFileFd(fileFd) {}
  ~Widening() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_bStopping = true;
    }
    m_jobReady.notify_all();
    for (std::thread& worker : m_workers) {
      worker.join();
    }
  }
  Widening(const Widening&) = delete;
  Widening& operator=(const Widening&) = delete;

  // Widens count floats of slot into out, then hands the slot back. fresh: out lies on
  // pages never touched yet.
  void submit(uint32_t slot, size_t count, double* out, bool fresh) {
    add(Job{Job::Ring, slot, 0, count, out, fresh, 0});
  }

  // Reads count big-endian floats at offset of the file into out, in stretches that
  // threads share, once startFileJobs is called; curve is told as failed when the file
  // holds fewer.
  void submitFromFile(uint64_t offset, size_t count, double* out, bool fresh, size_t curve) {
    for (size_t k = 0; k < count; k += kFileStretch) {
      const size_t n = std::min(kFileStretch, count - k);
      m_vPending.push_back(Job{Job::File, 0, offset + k * sizeof(float), n, out + k, fresh, curve});
    }
  }

  // Hands the file jobs submitted so far to the threads. Their arrays were all allocated
  // before: growing the heap while threads fault in pages of it stalls them.
  void startFileJobs() {
    if (m_vPending.empty()) {
      return;
    }
    startWorkers();
    if (m_workers.empty()) {
      for (const Job& job : m_vPending) {
        run(job, m_vuiCallerBuffer);
      }
    } else {
      {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.insert(m_jobs.end(), m_vPending.begin(), m_vPending.end());
      }
      m_jobReady.notify_all();
    }
    m_vPending.clear();
  }

  // Widens along until every piece is done.
  void finish() {
    startFileJobs();
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_jobs.empty()) {
      const Job job = m_jobs.front();
      m_jobs.pop_front();
      ++m_uiBusy;
      lock.unlock();
      run(job, m_vuiCallerBuffer);
      lock.lock();
      --m_uiBusy;
    }
    m_jobDone.wait(lock, [&] { return m_jobs.empty() && m_uiBusy == 0; });
  }

  // The curves whose floats the file did not hold whole (after finish).
  const std::vector<size_t>& failed() const { return m_vuiFailed; }

private:
  struct Job {
    enum Source { Ring, File } source;
    uint32_t slot;
    uint64_t offset;
    size_t count;
    double* out;
    bool fresh;
    size_t curve;
  };
  static constexpr unsigned kMaxWorkers = 7;
  // Floats a file job reads: large curves are shared out between the threads.
  static constexpr size_t kFileStretch = size_t(1) << 18;
  // Floats read from the file at once, into a buffer that stays in the cache.
  static constexpr size_t kFileBuffer = size_t(1) << 15;

  void add(const Job& job) {
    startWorkers();
    if (m_workers.empty()) {
      run(job, m_vuiCallerBuffer);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back(job);
    }
    m_jobReady.notify_one();
  }

  void startWorkers() {
    if (m_bStarted) {
      return;
    }
    m_bStarted = true;
    // The reader program needs a core while it reads; the caller's thread widens too
    // once it has taken in everything.
    const unsigned workers = postdata::io::helperThreads(kMaxWorkers);
    m_bPopulate = workers <= 1;
    for (unsigned i = 0; i < workers; ++i) {
      try {
        m_workers.emplace_back([this] { work(); });
      } catch (...) {
        break; // fewer threads, or none: the caller's thread widens
      }
    }
  }

  void work() {
    std::vector<uint32_t> buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_jobReady.wait(lock, [&] { return m_bStopping || !m_jobs.empty(); });
      if (m_bStopping) {
        return;
      }
      const Job job = m_jobs.front();
      m_jobs.pop_front();
      ++m_uiBusy;
      lock.unlock();
      run(job, buffer);
      lock.lock();
      --m_uiBusy;
      m_jobDone.notify_all();
    }
  }

  void run(const Job& job, std::vector<uint32_t>& buffer) {
    // Fresh pages in one call: a fault per page costs more on one thread. Several threads
    // faulting page by page are faster than the same threads populating.
    if (job.fresh && m_bPopulate) {
      postdata::io::populateForWriting(job.out, job.count * sizeof(double));
    }
    if (job.source == Job::File) {
      if (!readFromFile(job, buffer)) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_vuiFailed.push_back(job.curve);
      }
      return;
    }
    const unsigned char* in = m_rRing.at(job.slot);
    for (size_t k = 0; k < job.count; ++k) {
      float value;
      std::memcpy(&value, in + k * sizeof(float), sizeof value);
      job.out[k] = value;
    }
    // A reader that is gone or does not read its acknowledgements gets none.
    const uint32_t slot = job.slot;
    ssize_t done;
    do {
      done = send(m_iAckFd, &slot, sizeof slot, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (done < 0 && errno == EINTR);
  }

  // The job's floats from the file, byte-swapped and widened; false when the file ends
  // before them or cannot be read.
  bool readFromFile(const Job& job, std::vector<uint32_t>& buffer) const {
    buffer.resize(std::min(kFileBuffer, job.count));
    for (size_t k = 0; k < job.count; k += buffer.size()) {
      const size_t n = std::min(buffer.size(), job.count - k);
      if (!readWhole(buffer.data(), n * sizeof(uint32_t), job.offset + k * sizeof(uint32_t))) {
        return false;
      }
      widenBigEndian(buffer.data(), job.out + k, n);
    }
    return true;
  }

  bool readWhole(void* into, size_t bytes, uint64_t offset) const {
    char* p = static_cast<char*>(into);
    while (bytes > 0) {
      const ssize_t got = pread(m_iFileFd, p, bytes, off_t(offset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return false;
      }
      p += got;
      bytes -= size_t(got);
      offset += uint64_t(got);
    }
    return true;
  }

  const RingView& m_rRing;
  int m_iAckFd;
  int m_iFileFd;
  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  std::condition_variable m_jobDone;
  std::deque<Job> m_jobs;
  unsigned m_uiBusy = 0;
  bool m_bStopping = false;
  bool m_bStarted = false;
  bool m_bPopulate = true; // set before any worker starts
  std::vector<uint32_t> m_vuiCallerBuffer;
  std::vector<Job> m_vPending; // file jobs not handed to the threads yet
  std::vector<size_t> m_vuiFailed;
  std::vector<std::thread> m_workers;
};

// Takes in what the reader hands back while it is still reading: the records through
// the pipe, each curve's floats from the file or piece by piece from the ring (widened by
// Widening). Floats in the file must lie inside it; a piece must lie inside its slot and
// inside the array its record announced; a curve counts once all its floats came.
class Intake {
public:
  Intake(int fd, uint64_t fileSize, const RingView& ring, int ackFd, int fileFd,
         std::vector<Hdf4CurveReading>& curves)
      : m_fd(fd), m_uiFileSize(fileSize), m_rCurves(curves), m_chunk(kRead),
        m_widening(ring, ackFd, fileFd) {}

  // Takes what was written since the last call; false when nothing new came. ended is
  // set once the reader's end of the pipe is closed.
  bool poll(bool& ended) {
    bool progress = false;
    for (;;) {
      const ssize_t got = read(m_fd, m_chunk.data(), m_chunk.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got == 0) {
        ended = true;
      }
      if (got <= 0) {
        return progress;
      }
      progress = true;
      take(m_chunk.data(), size_t(got));
    }
  }
  bool complete() const { return m_eStage == Stage::Done; }
  // The scan's outcome: not ok when the file did not open or held no curve.
  const Hdf4Answer& opened() const { return m_opened; }
  // Widens the last pieces; a curve whose floats the file no longer holds whole fails
  // as the library's read would.
  void finish() {
    m_widening.finish();
    for (const size_t curve : m_widening.failed()) {
      m_rCurves[curve].data = Hdf4Answer{false, "Cannot read data points."};
      m_rCurves[curve].values = postdata::DoubleArraySmartPtrType();
    }
  }

private:
  enum class Stage { Header, Curves, Pieces, End, Done, Bad };
  static constexpr size_t kRead = size_t(1) << 16;

  // Takes every whole unit and keeps the rest for the next call.
  void take(const unsigned char* data, size_t n) {
    m_buffer.insert(m_buffer.end(), data, data + n);
    size_t used = 0;
    for (;;) {
      // A unit that is not whole yet is read again once more has come.
      Reader in(m_buffer.data() + used, m_buffer.size() - used);
      if (!takeOne(in)) {
        break;
      }
      used = size_t(in.at() - m_buffer.data());
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(used));
    m_widening.startFileJobs();
  }

  void curveDone() { m_eStage = m_rCurves.size() == m_uiCount ? Stage::End : Stage::Curves; }

  // One unit: the header, one curve's record or the end; false when it is not whole yet.
  bool takeOne(Reader& in) {
    switch (m_eStage) {
    case Stage::Header: {
      uint32_t mark = 0;
      uint32_t count = 0;
      Hdf4Answer opened;
      if (!in.u32(mark)) {
        return false;
      }
      if (mark != kHdf4Begin) {
        m_eStage = Stage::Bad;
        return false;
      }
      if (!in.answer(opened) || (opened.ok && !in.u32(count))) {
        return false;
      }
      m_opened = opened;
      // The scan refuses more data sets than identifiers can address.
      if (count > kHdf4MaxDataSets) {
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
      if (!in.u32(c.samples) || !in.answer(c.signal) || !in.answer(c.channel) ||
          !in.answer(c.unit) || !in.answer(c.rate) || !in.answer(c.data)) {
        return false;
      }
      uint32_t source = 0;
      uint64_t offset = 0;
      if (c.data.ok && (!in.u32(source) || (source == kHdf4InFile && !in.number(offset)))) {
        return false;
      }
      const bool values = c.data.ok && c.samples != 0;
      // The reader's scan refuses more; an array is allocated only within that bound.
      if (uint64_t(c.samples) * sizeof(float) > m_uiFileSize * kHdf4MaxExpansion ||
          (c.data.ok && source != kHdf4InFile && source != kHdf4InRing)) {
        m_eStage = Stage::Bad;
        return false;
      }
      const bool inFile = values && source == kHdf4InFile;
      if (inFile &&
          (offset > m_uiFileSize || uint64_t(c.samples) * sizeof(float) > m_uiFileSize - offset)) {
        m_eStage = Stage::Bad;
        return false;
      }
      if (values) {
        // Pages are touched by the workers, in parallel.
        bool reused = false;
        c.values =
            postdata::DoubleArraySmartPtrType(postdata::io::newValueArray(c.samples, &reused));
        m_bFreshValues = !reused;
      }
      // Room for every announced curve was reserved: the arrays stay where they are.
      m_rCurves.push_back(std::move(c));
      m_uiTaken = 0;
      if (inFile) {
        Hdf4CurveReading& taken = m_rCurves.back();
        m_widening.submitFromFile(offset, taken.samples, taken.values.get(), m_bFreshValues,
                                  m_rCurves.size() - 1);
        curveDone();
      } else if (values) {
        m_eStage = Stage::Pieces;
      } else {
        curveDone();
      }
      return true;
    }
    case Stage::Pieces: {
      uint32_t slot = 0;
      uint32_t count = 0;
      if (!in.u32(slot) || !in.u32(count)) {
        return false;
      }
      Hdf4CurveReading& c = m_rCurves.back();
      if (slot >= kHdf4Slots || count == 0 || count > kHdf4SlotBytes / sizeof(float) ||
          count > c.samples - m_uiTaken) {
        m_eStage = Stage::Bad;
        return false;
      }
      m_widening.submit(slot, count, c.values.get() + m_uiTaken, m_bFreshValues);
      m_uiTaken += count;
      if (m_uiTaken == c.samples) {
        curveDone();
      }
      return true;
    }
    case Stage::End: {
      uint32_t end = 0;
      if (!in.u32(end)) {
        return false;
      }
      m_eStage = end == kHdf4End ? Stage::Done : Stage::Bad;
      return true;
    }
    case Stage::Done:
    case Stage::Bad:
      return false; // anything after the end is damage the caller sees as incomplete
    }
    return false;
  }

  int m_fd;
  uint64_t m_uiFileSize;
  std::vector<Hdf4CurveReading>& m_rCurves;
  std::vector<unsigned char> m_chunk;
  std::vector<unsigned char> m_buffer;
  Stage m_eStage = Stage::Header;
  Hdf4Answer m_opened;
  uint32_t m_uiCount = 0;
  size_t m_uiTaken = 0;       // floats of the last curve that came
  bool m_bFreshValues = true; // its array lies on pages never touched
  Widening m_widening;        // last member: its workers end before the rest goes
};

// Waits for the reader, taking in what it hands back meanwhile; false when it crashed,
// failed or had to be stopped. reaped tells whether the reader is gone, signal the
// signal that ended it (0 when it exited or was stopped here for hanging).
bool childCameBack(pid_t child, uint64_t fileSize, int fd, Intake& intake, bool& reaped,
                   int& signal) {
  // Reading runs at far more than 10 MB/s; a reader that takes much longer hangs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30) +
                     std::chrono::milliseconds(fileSize / 10000);
  bool ended = false;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      reaped = true;
      intake.poll(ended);
      signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (done < 0 && errno != EINTR) {
      // Reaped elsewhere (children ignored by the host): the framing tells.
      if (kill(child, 0) != 0) {
        reaped = true;
        intake.poll(ended);
        return true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now > limit) {
      stopChild(child);
      reaped = true;
      return false;
    }
    if (intake.poll(ended)) {
      continue;
    }
    if (ended) {
      // The pipe is closed: the reader is ending, only its exit is awaited.
      usleep(50);
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - now).count();
    pollfd wake{fd, POLLIN, 0};
    ::poll(&wake, 1, int(std::min<long long>(left + 1, 100)));
  }
}

// What the C library prints when the HDF4 library damages the reader's heap is no output
// of this library; sanitizer builds keep it, as a report of the HDF4 library's faults.
constexpr bool keepReaderErrors() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POSTDATA_HDF4_KEEP_STDERR
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define POSTDATA_HDF4_KEEP_STDERR
#endif
#ifdef POSTDATA_HDF4_KEEP_STDERR
  return true;
#else
  return false;
#endif
}

// The folder of the reader program: the environment's choice, else the build's or the
// installation's (as for the converter).
std::string readerFolder() {
  if (const char* value = std::getenv(kHdf4ReaderDirVariable)) {
    return value;
  }
#ifdef POSTDATA_BUILD_HDF4_READER_DIR
  return postdata::io::helperProgramFolder(POSTDATA_BUILD_HDF4_READER_DIR);
#else
  return postdata::io::helperProgramFolder(nullptr);
#endif
}

// Starts the reader program on path with the descriptors given as kHdf4PipeDescriptor,
// kHdf4RingDescriptor and kHdf4AckDescriptor (all above those); throws HDF4Exception
// when it is missing or cannot start.
pid_t startReader(const std::string& path, uint64_t fileSize, const int (&given)[3]) {
  const std::string folder = readerFolder();
  if (folder.empty()) {
    throw HDF4Exception(std::string("Failed to open file: no folder is known for the HDF4 "
                                    "reader program ") +
                        kHdf4ReaderProgram + " (environment variable " + kHdf4ReaderDirVariable +
                        ").");
  }
  std::string executable = folder + "/" + kHdf4ReaderProgram;
  if (access(executable.c_str(), X_OK) != 0) {
    throw HDF4Exception("Failed to open file: no HDF4 reader program " + executable + ": " +
                        std::strerror(errno));
  }
  std::string file = path;
  std::string size = std::to_string(fileSize);
  std::string loader = std::to_string(getpid());
  char* argv[] = {executable.data(), file.data(), size.data(), loader.data(), nullptr};

  postdata::io::HelperSpawn spawn;
  for (int fd = 0; fd < 3; ++fd) {
    if (fd != STDERR_FILENO || !keepReaderErrors()) {
      spawn.open(fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  const int wanted[3] = {kHdf4PipeDescriptor, kHdf4RingDescriptor, kHdf4AckDescriptor};
  for (int i = 0; i < 3; ++i) {
    spawn.duplicate(given[i], wanted[i]);
  }
  // A reader whose loader is gone ends on its broken pipe.
  pid_t child = -1;
  const int error = spawn.start(executable.c_str(), argv, kHdf4AckDescriptor + 1, child);
  if (error != 0) {
    throw HDF4Exception("Failed to open file: cannot start " + executable + ": " +
                        std::strerror(error));
  }
  return child;
}

class Descriptor {
public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  void reset(int fd = -1) {
    if (m_fd >= 0) {
      close(m_fd);
    }
    m_fd = fd;
  }

private:
  int m_fd;
};

// Moves fd above the descriptors the reader is given, so that handing one over does not
// close another; false when it cannot be moved.
bool aboveReaderDescriptors(Descriptor& fd) {
  if (fd.get() > kHdf4AckDescriptor) {
    return true;
  }
  fd.reset(fcntl(fd.get(), F_DUPFD_CLOEXEC, kHdf4AckDescriptor + 1));
  return fd.get() >= 0;
}

} // namespace

Hdf4Reading::Hdf4Reading(const std::string& path, uint64_t fileSize) {
  int records[2] = {-1, -1};
  int acks[2] = {-1, -1};
  const bool piped = pipe2(records, O_CLOEXEC) == 0;
  const Descriptor readEnd(piped ? records[0] : -1);
  Descriptor writeEnd(piped ? records[1] : -1);
  // A socket, so that acknowledging to a reader that has ended raises no SIGPIPE.
  const bool ackPiped = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, acks) == 0;
  Descriptor ackReadEnd(ackPiped ? acks[0] : -1);
  const Descriptor ackWriteEnd(ackPiped ? acks[1] : -1);
  // The ring has one size for good: what the loader maps of it stays there.
  Descriptor ring(memfd_create("postdata_hdf4", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!piped || !ackPiped || ring.get() < 0 ||
      ftruncate(ring.get(), off_t(RingView::kRingBytes)) != 0 ||
      fcntl(ring.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0 ||
      !aboveReaderDescriptors(writeEnd) || !aboveReaderDescriptors(ring) ||
      !aboveReaderDescriptors(ackReadEnd)) {
    throw HDF4Exception(kLibraryFailed);
  }
  const RingView view(ring.get());
  if (!view.ok()) {
    throw HDF4Exception(kLibraryFailed);
  }
  // The floats the reader finds stored plainly are read from this descriptor.
  const Descriptor file(postdata::io::openRegularFile(path));
  if (file.get() < 0) {
    throw HDF4Exception("Failed to open file");
  }
  Intake intake(readEnd.get(), fileSize, view, ackWriteEnd.get(), file.get(), curves);
  const pid_t child = startReader(path, fileSize, {writeEnd.get(), ring.get(), ackReadEnd.get()});
  writeEnd.reset();
  ackReadEnd.reset();
  ring.reset();
  fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  bool cameBack = false;
  bool reaped = false;
  int signal = 0;
  try {
    cameBack = childCameBack(child, fileSize, readEnd.get(), intake, reaped, signal);
  } catch (...) {
    if (!reaped) {
      stopChild(child); // out of memory while taking in: the reader goes too
    }
    throw;
  }
  if (!cameBack && signal != 0) {
    throw HDF4Exception(endedBySignal(signal));
  }
  if (!cameBack || !intake.complete()) {
    throw HDF4Exception(kLibraryFailed);
  }
  intake.finish();
  if (!intake.opened().ok) {
    throw HDF4Exception(intake.opened().text);
  }
}

Hdf4Reading::~Hdf4Reading() = default;

} // namespace detail
} // namespace postdatareader
