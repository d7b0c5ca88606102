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
  static const unsigned uiThreads = [] {
    const char* pcValue = std::getenv("POSTDATA_TEXT_THREADS");
    const long lValue = pcValue ? std::strtol(pcValue, nullptr, 10) : 0;
    return lValue > 0 ? static_cast<unsigned>(std::min(lValue, 256L)) : 0u;
  }();
  return uiThreads;
}

unsigned splitThreads(uint64_t fileBytes, uint64_t workBytes) {
  const uint64_t uiForcedMin = g_uiForcedMinBytes.load(std::memory_order_relaxed);
  if (fileBytes < (uiForcedMin ? uiForcedMin : kSplitMinBytes))
    return 1;
  if (const unsigned uiForced = g_uiForcedThreads.load(std::memory_order_relaxed))
    return uiForced;
  if (environmentThreads() == 1)
    return 1;
  const unsigned uiCores = usableCores();
  const uint64_t uiPieces = workBytes / kSplitPieceBytes;
  const uint64_t uiCap = environmentThreads() ? environmentThreads() : kSplitMaxThreads;
  return static_cast<unsigned>(
      std::max<uint64_t>(1, std::min<uint64_t>({uiCores, uiCap, uiPieces})));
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
    uint64_t uiCut = 0;
    while (uiCut == 0 && uiFrom < uiNextShare) {
      const size_t uiBytes = static_cast<size_t>(std::min<uint64_t>(kCutScan, end - uiFrom));
      if (!source.readAt(uiFrom, pcScan.get(), uiBytes))
        return {};
      if (const void* pvFeed = std::memchr(pcScan.get(), '\n', uiBytes))
        uiCut = uiFrom + uint64_t(static_cast<const char*>(pvFeed) - pcScan.get()) + 1;
      uiFrom += uiBytes;
    }
    if (uiCut > vuiCuts.back() && uiCut < end)
      vuiCuts.push_back(uiCut);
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
  size_t uiCapacity = std::max<size_t>(blockSize, 16);
  std::unique_ptr<char[]> pcBuffer(new char[uiCapacity + padding]);
  std::unique_ptr<char[]> pcKept(new char[padding + 1]);
  size_t uiHeld = 0; // the start of a line carried over from the last read
  uint64_t uiPos = begin;
  while (uiPos < end || uiHeld > 0) {
    if (uiHeld == uiCapacity) {
      // A line longer than the buffer: twice the room, so that it costs linear time.
      std::unique_ptr<char[]> pcGrown(new char[2 * uiCapacity + padding]);
      std::memcpy(pcGrown.get(), pcBuffer.get(), uiHeld);
      pcBuffer = std::move(pcGrown);
      uiCapacity *= 2;
    }
    const size_t uiRead = static_cast<size_t>(std::min<uint64_t>(uiCapacity - uiHeld, end - uiPos));
    if (!source.readAt(uiPos, pcBuffer.get() + uiHeld, uiRead))
      return false;
    uiPos += uiRead;
    const size_t uiHave = uiHeld + uiRead;
    size_t uiBlock = uiHave;
    if (uiPos < end) {
      const char* pcText = pcBuffer.get();
      const char* pcFeed = static_cast<const char*>(memrchr(pcText, '\n', uiHave));
      if (pcFeed == nullptr) {
        uiHeld = uiHave;
        continue;
      }
      uiBlock = static_cast<size_t>(pcFeed - pcText) + 1;
    }
    // The padding lies over the start of the next line for the time of the work.
    const size_t uiRest = uiHave - uiBlock;
    const size_t uiCovered = std::min(uiRest, padding);
    std::memcpy(pcKept.get(), pcBuffer.get() + uiBlock, uiCovered);
    std::memset(pcBuffer.get() + uiBlock, 0, padding);
    if (!work(pcBuffer.get(), uiBlock))
      return true;
    std::memcpy(pcBuffer.get() + uiBlock, pcKept.get(), uiCovered);
    std::memmove(pcBuffer.get(), pcBuffer.get() + uiBlock, uiRest);
    uiHeld = uiRest;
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
  const size_t uiThreads = threads == 0 ? n : std::min<size_t>(threads, n);
  std::vector<std::thread> vThreads;
  vThreads.reserve(uiThreads); // no allocation once threads run
  for (size_t t = 1; t < uiThreads; ++t) {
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
          done[i] = true;
          from = frontier;
          while (!stopped && frontier < n && done[frontier]) {
            const PieceJoin how = pieceFailures[frontier] ? PieceJoin::Stop : join(frontier);
            if (how == PieceJoin::Stop) {
              stopped = true;
              break;
            }
            ++frontier;
            stopped = how == PieceJoin::PlaceLast;
          }
          to = frontier;
          stop.store(stopped, std::memory_order_relaxed);
        }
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
