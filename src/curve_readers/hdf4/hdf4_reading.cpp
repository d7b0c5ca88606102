#include "curve_readers/hdf4/hdf4_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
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

#include "curve_readers/hdf4/hdf4_wrapper.h"
#include "io/helper_programs.h"

extern char** environ;

namespace postdatareader {
namespace detail {

namespace {

constexpr size_t kPipeBytes = size_t(1) << 20;
constexpr const char* kLibraryFailed =
    "Failed to open file: the HDF4 library fails on its content.";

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

// Allocates each curve's array and widens its floats on worker threads while the reader
// reads on: on fresh pages the allocation alone costs about as much as the reading, and
// page faults of different arrays are served in parallel.
class Widening {
public:
  Widening() = default;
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

  // A buffer for n floats; waits while every buffer is out, so that at most a few
  // curves' floats are held at once.
  std::vector<float> buffer(size_t n) {
    std::vector<float> floats;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_bufferFree.wait(lock, [&] { return !m_free.empty() || m_uiOut < kBuffers; });
      if (!m_free.empty()) {
        floats = std::move(m_free.back());
        m_free.pop_back();
      }
      ++m_uiOut;
    }
    try {
      floats.resize(n);
    } catch (...) {
      giveBack(std::vector<float>());
      throw;
    }
    return floats;
  }

  // Widens floats into a fresh array that is then put into target.
  void submit(std::vector<float>&& floats, postdata::DoubleArraySmartPtrType* target) {
    startWorkers();
    if (m_workers.empty()) {
      run(Job{std::move(floats), target});
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_jobs.push_back(Job{std::move(floats), target});
    }
    m_jobReady.notify_one();
  }

  // Waits until every array is filled; throws what filling one threw.
  void finish() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bufferFree.wait(lock, [&] { return m_jobs.empty() && m_uiBusy == 0; });
    if (m_failure) {
      std::rethrow_exception(m_failure);
    }
  }

private:
  struct Job {
    std::vector<float> floats;
    postdata::DoubleArraySmartPtrType* target;
  };
  static constexpr unsigned kMaxWorkers = 3;
  static constexpr size_t kBuffers = kMaxWorkers + 2;

  void startWorkers() {
    if (m_bStarted) {
      return;
    }
    m_bStarted = true;
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned workers = hardware > 2 ? std::min(kMaxWorkers, hardware - 2) : 0;
    m_workers.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      try {
        m_workers.emplace_back([this] { work(); });
      } catch (...) {
        break; // fewer threads, or none: the caller's thread widens
      }
    }
  }

  void work() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_jobReady.wait(lock, [&] { return m_bStopping || !m_jobs.empty(); });
      if (m_bStopping) {
        return;
      }
      Job job = std::move(m_jobs.front());
      m_jobs.pop_front();
      ++m_uiBusy;
      lock.unlock();
      run(std::move(job));
      lock.lock();
      --m_uiBusy;
      m_bufferFree.notify_all();
    }
  }

  void run(Job job) {
    try {
      postdata::DoubleArraySmartPtrType array = newHdf4Array(unsigned(job.floats.size()));
      double* out = array.get();
      for (size_t k = 0; k < job.floats.size(); ++k) {
        out[k] = job.floats[k];
      }
      *job.target = array;
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_failure) {
        m_failure = std::current_exception();
      }
    }
    giveBack(std::move(job.floats));
  }

  void giveBack(std::vector<float>&& floats) {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      --m_uiOut;
      if (floats.capacity() != 0) {
        m_free.push_back(std::move(floats)); // room was reserved with kBuffers
      }
    }
    m_bufferFree.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_jobReady;
  std::condition_variable m_bufferFree; // a buffer came back or a job ended
  std::deque<Job> m_jobs;
  std::vector<std::vector<float>> m_free;
  size_t m_uiOut = 0;
  unsigned m_uiBusy = 0;
  bool m_bStopping = false;
  bool m_bStarted = false;
  std::exception_ptr m_failure;
  std::vector<std::thread> m_workers;
};

// Takes in what the reader hands back while it is still reading. A curve's floats go
// from the pipe straight into a buffer of the size its record announced, and are
// widened (see Widening) while the next arrive; a curve counts once all its floats came.
class Intake {
public:
  Intake(int fd, std::vector<Hdf4CurveReading>& curves)
      : m_fd(fd), m_rCurves(curves), m_chunk(kRead) {}

  // Takes what was written since the last call; false when nothing new came. ended is
  // set once the reader's end of the pipe is closed.
  bool poll(bool& ended) {
    bool progress = false;
    for (;;) {
      const bool values = m_eStage == Stage::Values;
      unsigned char* into = values ? stagingAt() : m_chunk.data();
      const size_t room = values ? stagingLeft() : m_chunk.size();
      const ssize_t got = read(m_fd, into, room);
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
      if (values) {
        taken(size_t(got));
      } else {
        feed(m_chunk.data(), size_t(got));
      }
    }
  }
  bool complete() const { return m_eStage == Stage::Done; }
  // The scan's outcome: not ok when the file did not open or held no curve.
  const Hdf4Answer& opened() const { return m_opened; }
  // Waits for the last arrays to be filled.
  void finish() { m_widening.finish(); }

private:
  enum class Stage { Header, Curves, Values, End, Done, Bad };
  static constexpr size_t kRead = size_t(1) << 16;

  unsigned char* stagingAt() {
    return reinterpret_cast<unsigned char*>(m_staging.data()) + m_uiTaken;
  }
  size_t stagingLeft() const { return m_staging.size() * sizeof(float) - m_uiTaken; }

  // n more bytes of the current curve's floats arrived in the buffer.
  void taken(size_t n) {
    m_uiTaken += n;
    if (stagingLeft() == 0) {
      m_widening.submit(std::move(m_staging), &m_rCurves.back().values);
      m_staging = std::vector<float>();
      m_eStage = m_rCurves.size() == m_uiCount ? Stage::End : Stage::Curves;
    }
  }

  void feed(const unsigned char* data, size_t n) {
    while (n > 0 && m_eStage != Stage::Bad) {
      if (m_eStage == Stage::Values) {
        const size_t used = std::min(n, stagingLeft());
        std::memcpy(stagingAt(), data, used);
        taken(used);
        data += used;
        n -= used;
        continue;
      }
      // Records other than values are small: they are gathered until whole.
      const size_t before = m_buffer.size();
      m_buffer.insert(m_buffer.end(), data, data + n);
      Reader in(m_buffer.data(), m_buffer.size());
      while (m_eStage != Stage::Values && takeOne(in)) {
      }
      const size_t used = size_t(in.at() - m_buffer.data());
      if (m_eStage == Stage::Values) {
        // What followed the record in this chunk are its floats.
        const size_t fromChunk = used - before;
        m_buffer.clear();
        data += fromChunk;
        n -= fromChunk;
        continue;
      }
      m_buffer.erase(m_buffer.begin(), m_buffer.begin() + std::ptrdiff_t(used));
      return;
    }
  }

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
      const bool values = c.data.ok && c.samples != 0;
      // Room for every announced curve was reserved: the values' target stays put.
      m_rCurves.push_back(std::move(c));
      if (values) {
        m_staging = m_widening.buffer(m_rCurves.back().samples);
        m_uiTaken = 0;
        m_eStage = Stage::Values;
        return true;
      }
      m_eStage = m_rCurves.size() == m_uiCount ? Stage::End : Stage::Curves;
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
    case Stage::Values:
    case Stage::Done:
    case Stage::Bad:
      return false; // anything after the end is damage the caller sees as incomplete
    }
    return false;
  }

  int m_fd;
  std::vector<Hdf4CurveReading>& m_rCurves;
  std::vector<unsigned char> m_chunk;
  std::vector<unsigned char> m_buffer;
  Stage m_eStage = Stage::Header;
  Hdf4Answer m_opened;
  uint32_t m_uiCount = 0;
  std::vector<float> m_staging; // the floats of the curve coming in
  size_t m_uiTaken = 0;         // bytes of them that came
  Widening m_widening;          // last member: its workers end before the rest goes
};

// Waits for the reader, taking in what it hands back meanwhile; false when it crashed,
// failed or had to be stopped. reaped tells whether the reader is gone.
bool childCameBack(pid_t child, uint64_t fileSize, int fd, Intake& intake, bool& reaped) {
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

// Owns the spawn attributes and file actions for the one call.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  bool bActions = false;
  bool bAttributes = false;
  ~SpawnSetup() {
    if (bActions) {
      posix_spawn_file_actions_destroy(&actions);
    }
    if (bAttributes) {
      posix_spawnattr_destroy(&attributes);
    }
  }
};

// Starts the reader program on path with pipe as its descriptor kHdf4PipeDescriptor;
// throws HDF4Exception when it is missing or cannot start.
pid_t startReader(const std::string& path, uint64_t fileSize, int pipe) {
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
  char* argv[] = {executable.data(), file.data(), size.data(), nullptr};

  SpawnSetup setup;
  int error = posix_spawn_file_actions_init(&setup.actions);
  setup.bActions = error == 0;
  if (error == 0) {
    error = posix_spawnattr_init(&setup.attributes);
  }
  setup.bAttributes = setup.bActions && error == 0;
  for (int fd = 0; fd < 3 && error == 0; ++fd) {
    if (fd != STDERR_FILENO || !keepReaderErrors()) {
      error = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                               fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  if (error == 0) {
    error = posix_spawn_file_actions_adddup2(&setup.actions, pipe, kHdf4PipeDescriptor);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors the host left open (pipes, sockets) are none of the reader's business.
  if (error == 0) {
    error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, kHdf4PipeDescriptor + 1);
  }
#endif
  // Default signal handling and an empty mask, whatever the host has set for itself: a
  // reader whose loader is gone ends on its broken pipe.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (error == 0) {
    error = posix_spawnattr_setsigdefault(&setup.attributes, &all);
  }
  if (error == 0) {
    error = posix_spawnattr_setsigmask(&setup.attributes, &none);
  }
  if (error == 0) {
    error =
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  pid_t child = -1;
  if (error == 0) {
    error =
        posix_spawn(&child, executable.c_str(), &setup.actions, &setup.attributes, argv, environ);
  }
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
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    throw HDF4Exception(kLibraryFailed);
  }
  const Descriptor readEnd(ends[0]);
  Descriptor writeEnd(ends[1]);
  if (writeEnd.get() <= kHdf4PipeDescriptor) {
    // Moved above the reader's descriptor, which a dup2 onto itself would leave closing
    // on exec.
    writeEnd.reset(fcntl(writeEnd.get(), F_DUPFD_CLOEXEC, kHdf4PipeDescriptor + 1));
    if (writeEnd.get() < 0) {
      throw HDF4Exception(kLibraryFailed);
    }
  }
  // A larger pipe lets the library read on while the values are widened; only a hint.
  fcntl(writeEnd.get(), F_SETPIPE_SZ, int(kPipeBytes));
  const pid_t child = startReader(path, fileSize, writeEnd.get());
  writeEnd.reset();
  fcntl(readEnd.get(), F_SETFL, fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
  bool cameBack = false;
  bool reaped = false;
  Intake intake(readEnd.get(), curves);
  try {
    cameBack = childCameBack(child, fileSize, readEnd.get(), intake, reaped);
  } catch (...) {
    if (!reaped) {
      stopChild(child); // out of memory while taking in: the reader goes too
    }
    throw;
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
