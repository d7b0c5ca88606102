#include "io/text_split.h"

#include "io/usable_cores.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace postdata {
namespace io {

namespace {

std::atomic<unsigned> g_uiForcedThreads{0};
std::atomic<uint64_t> g_uiForcedMinBytes{0};
std::atomic<uint64_t> g_uiSplitRuns{0};

// Bytes read per look for a line feed near a cut.
constexpr size_t kCutScan = size_t(4) << 10;

} // namespace

bool SplitSource::readAt(uint64_t offset, char* buffer, size_t bytes) const {
  // Comparing against size - offset instead of forming offset + bytes keeps a huge request from
  // wrapping around and passing the check.
  if (offset > size || bytes > size - offset)
    return false;
  if (data != nullptr) {
    std::memcpy(buffer, data + offset, bytes);
    return true;
  }
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, buffer, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR)
      continue;
    // Zero means the file ended before the size recorded in the source, which counts as a failure
    // just like a read error.
    if (got <= 0)
      return false;
    buffer += got;
    bytes -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// POSTDATA_TEXT_THREADS=n caps the threads of a split read (1: none), read once.
unsigned environmentThreads() {
  static const unsigned workers = [] {
    const char* valueText = std::getenv("POSTDATA_TEXT_THREADS");
    const long number = valueText ? std::strtol(valueText, nullptr, 10) : 0;
    return number > 0 ? static_cast<unsigned>(std::min(number, 256L)) : 0u;
  }();
  return workers;
}

unsigned splitThreads(uint64_t fileBytes, uint64_t workBytes) {
  const uint64_t uiForcedMin = g_uiForcedMinBytes.load(std::memory_order_relaxed);
  if (fileBytes < (uiForcedMin ? uiForcedMin : kSplitMinBytes))
    return 1;
  if (const unsigned forced = g_uiForcedThreads.load(std::memory_order_relaxed))
    return forced;
  if (environmentThreads() == 1)
    return 1;
  const unsigned cores = usableCores();
  const uint64_t pieces = workBytes / kSplitPieceBytes;
  const uint64_t cap = environmentThreads() ? environmentThreads() : kSplitMaxThreads;
  return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>({cores, cap, pieces})));
}

void setSplitOverride(unsigned threads, uint64_t minBytes) {
  g_uiForcedThreads.store(std::min(threads, 256u), std::memory_order_relaxed);
  g_uiForcedMinBytes.store(minBytes, std::memory_order_relaxed);
}

std::vector<uint64_t> cutAtLines(const SplitSource& source, uint64_t begin, uint64_t end,
                                 unsigned pieces) {
  std::vector<uint64_t> vuiCuts{begin};
  if (end <= begin || pieces == 0)
    return {begin, std::max(begin, end)};
  const uint64_t uiLength = end - begin;
  std::unique_ptr<char[]> pcScan(new char[kCutScan]);
  for (unsigned i = 1; i < pieces; ++i) {
    const uint64_t uiShare = begin + uiLength / pieces * i;
    const uint64_t uiNextShare = i + 1 < pieces ? begin + uiLength / pieces * (i + 1) : end;
    // The line start at or after the share: the byte after the first line feed from the
    // byte before the share on.
    uint64_t uiFrom = std::max(uiShare - 1, vuiCuts.back());
    uint64_t cut = 0;
    while (cut == 0 && uiFrom < uiNextShare) {
      const size_t bytes = static_cast<size_t>(std::min<uint64_t>(kCutScan, end - uiFrom));
      if (!source.readAt(uiFrom, pcScan.get(), bytes))
        return {};
      if (const void* pvFeed = std::memchr(pcScan.get(), '\n', bytes))
        cut = uiFrom + uint64_t(static_cast<const char*>(pvFeed) - pcScan.get()) + 1;
      uiFrom += bytes;
    }
    if (cut > vuiCuts.back() && cut < end)
      vuiCuts.push_back(cut);
  }
  vuiCuts.push_back(end);
  return vuiCuts;
}

bool sampleText(const SplitSource& source, uint64_t begin, uint64_t end,
                const std::function<void(const char*, size_t, uint64_t)>& sample) {
  if (end <= begin)
    return true;
  std::unique_ptr<char[]> buffer(new char[kSplitSampleBytes]);
  for (unsigned k = 0; k < kSplitSamples; ++k) {
    // Samples may begin in the middle of a line, and they overlap when the range is shorter than
    // 16 times 64 KiB.
    const uint64_t from = begin + (end - begin) / kSplitSamples * k;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(kSplitSampleBytes, end - from));
    if (!source.readAt(from, buffer.get(), size))
      return false;
    sample(buffer.get(), size, from);
  }
  return true;
}

bool readLineBlocks(const SplitSource& source, uint64_t begin, uint64_t end, size_t padding,
                    const std::function<bool(const char*, size_t)>& work, size_t blockSize) {
  size_t capacity = std::max<size_t>(blockSize, 16);
  std::unique_ptr<char[]> buffer(new char[capacity + padding]);
  std::unique_ptr<char[]> pcKept(new char[padding + 1]);
  size_t held = 0; // the start of a line carried over from the last read
  uint64_t uiPos = begin;
  while (uiPos < end || held > 0) {
    if (held == capacity) {
      // A line longer than the buffer: twice the room, so that it costs linear time.
      std::unique_ptr<char[]> pcGrown(new char[2 * capacity + padding]);
      std::memcpy(pcGrown.get(), buffer.get(), held);
      buffer = std::move(pcGrown);
      capacity *= 2;
    }
    const size_t got = static_cast<size_t>(std::min<uint64_t>(capacity - held, end - uiPos));
    if (!source.readAt(uiPos, buffer.get() + held, got))
      return false;
    uiPos += got;
    const size_t have = held + got;
    size_t block = have;
    if (uiPos < end) {
      const char* text = buffer.get();
      const char* feed = static_cast<const char*>(memrchr(text, '\n', have));
      if (feed == nullptr) {
        held = have;
        continue;
      }
      block = static_cast<size_t>(feed - text) + 1;
    }
    // The padding lies over the start of the next line for the time of the work.
    const size_t rest = have - block;
    const size_t covered = std::min(rest, padding);
    std::memcpy(pcKept.get(), buffer.get() + block, covered);
    std::memset(buffer.get() + block, 0, padding);
    if (!work(buffer.get(), block))
      return true;
    std::memcpy(buffer.get() + block, pcKept.get(), covered);
    std::memmove(buffer.get(), buffer.get() + block, rest);
    held = rest;
  }
  return true;
}

void runPieces(size_t n, const std::function<void(size_t)>& work,
               std::vector<std::exception_ptr>& failures, unsigned threads) {
  failures.assign(n, nullptr);
  if (n > 1)
    g_uiSplitRuns.fetch_add(1, std::memory_order_relaxed);
  std::atomic<size_t> uiNext{0};
  auto run = [&]() noexcept {
    for (size_t i = uiNext.fetch_add(1); i < n; i = uiNext.fetch_add(1)) {
      try {
        work(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  const size_t workers = threads == 0 ? n : std::min<size_t>(threads, n);
  std::vector<std::thread> vThreads;
  vThreads.reserve(workers); // no allocation once threads run
  for (size_t t = 1; t < workers; ++t) {
    try {
      vThreads.emplace_back(run);
    } catch (...) {
      break; // no more threads to be had: those running take the rest
    }
  }
  run();
  for (std::thread& rThread : vThreads)
    rThread.join();
}

void runInOrder(size_t n, const std::function<void(size_t)>& read,
                const std::function<PieceJoin(size_t)>& join,
                const std::function<void(size_t)>& place, std::vector<std::exception_ptr>& failures,
                unsigned threads) {
  std::vector<std::exception_ptr> pieceFailures(n);
  std::unique_ptr<bool[]> done(new bool[n]()); // under the lock
  std::mutex order;
  size_t frontier = 0;  // the first piece not joined
  bool stopped = false; // no more pieces are joined
  std::atomic<bool> stop{false};
  runPieces(
      n,
      [&](size_t i) {
        if (!stop.load(std::memory_order_relaxed)) {
          try {
            read(i);
          } catch (...) {
            pieceFailures[i] = std::current_exception();
          }
        }
        // The pieces from the first not joined on whose pieces before are now joined.
        size_t from = 0;
        size_t to = 0;
        {
          const std::lock_guard<std::mutex> lock(order);
          // Setting done under the lock also publishes what read stored for this piece, including
          // its failure, to whichever thread joins it later. Skipped pieces are marked too, but
          // joining has stopped by then.
          done[i] = true;
          from = frontier;
          // If pieces 1 and 2 finish before 0, their threads join nothing; the thread finishing 0
          // then advances the frontier from 0 to 3 and places all three.
          while (!stopped && frontier < n && done[frontier]) {
            const PieceJoin how = pieceFailures[frontier] ? PieceJoin::Stop : join(frontier);
            if (how == PieceJoin::Stop) {
              stopped = true;
              break;
            }
            ++frontier;
            // PlaceLast stops the loop only after the frontier has moved past the piece, so that
            // piece still falls in the range placed below.
            stopped = how == PieceJoin::PlaceLast;
          }
          to = frontier;
          stop.store(stopped, std::memory_order_relaxed);
        }
        // Every joined piece lies in just one thread's range, but different threads may run place
        // at the same time for different pieces.
        for (size_t k = from; k < to; ++k) {
          try {
            place(k);
          } catch (...) {
            pieceFailures[k] = std::current_exception();
          }
        }
      },
      failures, threads);
  for (size_t i = 0; i < n; ++i)
    if (!failures[i])
      failures[i] = pieceFailures[i];
}

uint64_t splitRuns() { return g_uiSplitRuns.load(std::memory_order_relaxed); }

} // namespace io
} // namespace postdata
