#pragma once
// Large text files parsed on several cores: the text after a reader's header is cut at
// line starts into pieces that worker threads read side by side; the reader joins their
// results in file order. The threads never outlive the call that starts them.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace postdata {
namespace io {

// Where the pieces come from: a file read with pread, or a memory block.
struct SplitSource {
  int fd = -1;
  const char* data = nullptr; // a memory block instead of the file
  uint64_t size = 0;          // bytes of the whole file or block

  bool usable() const { return fd >= 0 || data != nullptr; }
  // Reads exactly bytes bytes at offset; false on a read error or a file grown shorter.
  bool readAt(uint64_t offset, char* buffer, size_t bytes) const;
};

// Texts of at least this size are split (unless overridden).
constexpr uint64_t kSplitMinBytes = uint64_t(64) << 20;
// Each piece gets at least this much text, so that a thread pays for itself.
constexpr uint64_t kSplitPieceBytes = uint64_t(16) << 20;
constexpr unsigned kSplitMaxThreads = 8;
// Text per piece where a reader keeps a piece's values until they can be copied into
// place: small enough that they are still in the cache then.
constexpr uint64_t kSplitPieceText = uint64_t(512) << 10;

// Threads for a file of fileBytes whose remaining text of workBytes can be split; 1 where
// it stays on the calling thread. The environment variable POSTDATA_TEXT_THREADS caps
// them (1: no split read).
unsigned splitThreads(uint64_t fileBytes, uint64_t workBytes);

// For tests and benchmarks: threads forces the thread count for every file at least
// minBytes large (0 for either: the default). Not meant to change while files load.
void setSplitOverride(unsigned threads, uint64_t minBytes);

// Offsets cutting [begin, end) into at most pieces pieces that begin at line starts:
// begin, the cuts, end. A cut is the first line start at or after its even share; a share
// without a line feed before the next one merges into its neighbour. Empty on a read
// error.
std::vector<uint64_t> cutAtLines(const SplitSource& source, uint64_t begin, uint64_t end,
                                 unsigned pieces);

// Samples that plan the room of a split read's results: kSplitSamples reads of up to
// kSplitSampleBytes spread evenly over [begin, end), each handed to sample(text, size,
// offset). False on a read error.
constexpr unsigned kSplitSamples = 16;
constexpr size_t kSplitSampleBytes = size_t(64) << 10;
bool sampleText(const SplitSource& source, uint64_t begin, uint64_t end,
                const std::function<void(const char*, size_t, uint64_t)>& sample);

// Reads [begin, end) in blocks of about blockSize bytes that end at line feeds (the last
// one at end; a longer line makes its block longer) and hands each to work(text, size),
// followed by padding zero bytes that a scan may look into, until work answers false.
// False on a read error.
bool readLineBlocks(const SplitSource& source, uint64_t begin, uint64_t end, size_t padding,
                    const std::function<bool(const char*, size_t)>& work,
                    size_t blockSize = size_t(1) << 20);

// Runs work(i) for i in [0, n) on up to threads threads (0: one per piece) that take the
// next piece as they finish one, so that a thread slowed down by other load holds up
// little; the calling thread is one of them, and the only one where no thread can be
// started. Returns once all are done; what a work throws is kept in failures[i], nothing
// escapes.
void runPieces(size_t n, const std::function<void(size_t)>& work,
               std::vector<std::exception_ptr>& failures, unsigned threads = 0);
// How a piece read on its own joins those before it (see runInOrder).
enum class PieceJoin {
  Stop,     // it cannot be placed: neither it nor any after it is
  Place,    // placed, and the next may follow
  PlaceLast // placed, and none after it
};

// Runs read(i) for i in [0, n) as runPieces does; in file order, as soon as every piece
// before i is joined, join(i) is called under a lock (it should only work out where the
// piece goes) and, unless it answers Stop, place(i) outside the lock on the thread that
// joined it. A read that throws stops the joining at its piece, like Stop; pieces not
// begun once the joining stopped are not read. What a read or place throws is kept in
// failures[i], nothing escapes.
void runInOrder(size_t n, const std::function<void(size_t)>& read,
                const std::function<PieceJoin(size_t)>& join,
                const std::function<void(size_t)>& place, std::vector<std::exception_ptr>& failures,
                unsigned threads);

// Pieces per thread of a split read: smaller pieces even out threads that run slower.
constexpr unsigned kPiecesPerThread = 4;
// How many runs of two or more pieces there were so far (tests see the split taken).
uint64_t splitRuns();

} // namespace io
} // namespace postdata
