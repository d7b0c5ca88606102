#include "curve_readers/generic/th_data_section.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "curve_readers/curve_arrays.h"
#include "curve_readers/unit_rule.h"
#include "io/huge_pages.h"
#include "io/text_split.h"
#include "result_model/plot_data.h"

namespace postdatareader {
namespace detail {

namespace {
constexpr size_t kLineBuffer = 1024;
}

ThHeader readThHeader(postdata::io::TextScanner& file) {
  std::string line;
  file.readLine(line, kLineBuffer);
  file.readLine(line, kLineBuffer);
  ThHeader header;
  int signals = 0;
  int components = 0;
  if (file.readInt(signals)) {
    header.signals = signals;
    if (file.readInt(components))
      header.components = components;
  }
  file.skipLine();
  return header;
}

std::string readNameLine(postdata::io::TextScanner& file) {
  std::string line;
  if (!file.readLine(line, kLineBuffer))
    return std::string();
  const size_t cut = line.find_first_of("\n\r");
  if (cut != std::string::npos)
    line.resize(cut);
  const size_t lastAt = line.find_last_not_of(' ');
  line.resize(lastAt == std::string::npos ? 0 : lastAt + 1);
  return line;
}

bool countsFitFile(postdata::io::TextScanner& file, int signals, int components) {
  if (signals < 0 || components < 0)
    return false;
  const uint64_t names = uint64_t(signals) + uint64_t(components);
  const uint64_t curves = uint64_t(signals) * uint64_t(components);
  return names <= bytesLeft(file) && curves <= file.size();
}

bool DataSectionReader::refill() {
  if (m_bSourceDone)
    return false;
  // The unparsed rest (a token cut at the end of the window) stays in front of new data.
  m_rudFile.consumeTo(m_pcPos);
  for (;;) {
    const char* last = nullptr;
    m_rudFile.window(m_pcWindow, last);
    m_pcPos = m_pcWindow;
    // Only up to the last white space is safe to parse; a window without any holds a
    // token that goes on beyond it.
    for (const char* pc = last; pc > m_pcWindow; --pc) {
      if (isSpace(pc[-1])) {
        m_pcLimit = pc;
        return true;
      }
    }
    if (!m_rudFile.extend()) {
      m_bSourceDone = true;
      m_rudFile.window(m_pcWindow, last);
      m_pcPos = m_pcWindow;
      m_pcLimit = last;
      return m_pcLimit > m_pcPos;
    }
  }
}

namespace {

// Gives every column room for capacity steps, keeping the first steps values; true when
// some of them are on pages not used before.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
bool growColumns(ThTable& table, size_t steps, size_t capacity) {
  bool anyFresh = false;
  for (postdata::io::ValueArrayPtr& rpdColumn : table.columns) {
    bool reused = false;
    postdata::io::ValueArrayPtr fresh(postdata::io::newValueArray(capacity, &reused));
    anyFresh = anyFresh || !reused;
    if (steps)
      std::copy(rpdColumn.get(), rpdColumn.get() + steps, fresh.get());
    rpdColumn = std::move(fresh);
  }
  table.capacity = capacity;
  return anyFresh;
}

// What one piece of a split data section read: its numbers up to the first word that is
// none, and how the read ended. Aligned so that no two pieces share a cache line.
struct alignas(64) SectionPiece {
  std::vector<double> numberList; // until they are placed
  uint64_t first = 0;             // index of the piece's first number in the whole section
  uint64_t numberCount = 0;       // numbers read
  bool notANumber = false;        // stopped at a word that is no number
  bool eof = false;               // the last read ran into the end of the data (last piece only)
  bool unread = false;            // the text could not be read
  bool placed = false;            // its numbers are in their places
};

// Where the numbers of the section go: number k of the section is place k mod stride of
// step k / stride, place 0 the time value and place p the column p - 1.
struct SectionPlaces {
  std::vector<double*> placeColumns;
  uint64_t stride = 1;
  uint64_t steps = 0;      // steps there is room for
  bool freshPages = false; // some columns are on pages not used before
  uint64_t faultAhead = 0; // steps up to which pages are faulted in ahead: those expected
};

// Words between white space (as isSpace sees it), 64 bytes at a time where it can.
uint64_t countWords(const char* text, size_t size) {
  uint64_t words = 0;
  uint64_t spaceBefore = 1; // a sample starts after a line feed
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i vBlank = _mm_set1_epi8(' ');
  const __m128i vTab = _mm_set1_epi8('\t');
  const __m128i vRange = _mm_set1_epi8('\r' - '\t');
  for (; i + 64 <= size; i += 64) {
    uint64_t spaces = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 16 * k));
      const __m128i vControl = _mm_sub_epi8(v, vTab); // '\t' to '\r' become 0 to 4
      const __m128i vSpace = _mm_or_si128(_mm_cmpeq_epi8(v, vBlank),
                                          _mm_cmpeq_epi8(_mm_min_epu8(vControl, vRange), vControl));
      spaces |= uint64_t(unsigned(_mm_movemask_epi8(vSpace))) << (16 * k);
    }
    words += unsigned(__builtin_popcountll(~spaces & ((spaces << 1) | spaceBefore)));
    spaceBefore = spaces >> 63;
  }
#endif
  for (; i < size; ++i) {
    const uint64_t space = postdata::io::isSpace(text[i]) ? 1 : 0;
    words += spaceBefore & (space ^ 1);
    spaceBefore = space;
  }
  return words;
}

// Columns with room for capacity steps that hold steps are copied to their exact size
// before curves take them.
bool holdsTooMuch(size_t capacity, size_t steps) { return capacity > steps + steps / 8 + 16; }

// Words per byte in samples spread over [begin, endAt) (a word cut at a sample's edge
// counts as one); negative on a read error.
double wordsPerByte(const postdata::io::SplitSource& source, uint64_t begin, uint64_t endAt) {
  uint64_t words = 0;
  uint64_t bytes = 0;
  if (!postdata::io::sampleText(source, begin, endAt, [&](const char* text, size_t size, uint64_t) {
        words += countWords(text, size);
        bytes += size;
      }))
    return -1.0;
  return static_cast<double>(words) / static_cast<double>(std::max<uint64_t>(1, bytes));
}

// Numbers the text of bytes bytes is planned to give, with some to spare.
uint64_t plannedNumbers(double perByte, uint64_t bytes) {
  return static_cast<uint64_t>(perByte * static_cast<double>(bytes) * 1.1) + 64;
}

// The numbers of one block of a piece, appended to the piece's; false once the stream
// stopped in it. Flattened so that the number reading is inlined here as in the
// one-thread loop, not called per number.
__attribute__((flatten)) bool readPieceBlock(const char* text, size_t size, bool infWords,
                                             SectionPiece& piece) {
  std::vector<double>& rvdNumbers = piece.numberList;
  bool stopped = false;
  postdata::io::TextScanner textView;
  textView.openMemory(text, size);
  DataSectionReader reader(textView);
  for (;;) {
    double value = 0.0;
    const DataSectionReader::Result result = reader.next(value, infWords);
    if (result == DataSectionReader::Number) {
      rvdNumbers.push_back(value);
      if (!reader.eof())
        continue;
      stopped = piece.eof = true; // a number that ended the data
    } else if (result == DataSectionReader::NotANumber) {
      stopped = piece.notANumber = true;
      piece.eof = reader.eof();
    }
    return !stopped;
  }
}

// Reads a piece block by block (a block ends at a line feed, where no number is cut) into
// its own numbers.
void readSectionPiece(const postdata::io::SplitSource& source, uint64_t begin, uint64_t endAt,
                      bool infWords, uint64_t planned, SectionPiece& piece) {
  piece.numberList.reserve(static_cast<size_t>(planned));
  const bool read = postdata::io::readLineBlocks(
      source, begin, endAt, 0,
      [&](const char* text, size_t size) { return readPieceBlock(text, size, infWords, piece); },
      static_cast<size_t>(std::min<uint64_t>(endAt - begin + 1, uint64_t(1) << 20)));
  piece.numberCount = piece.numberList.size();
  piece.unread = !read;
}

// Pages of every column faulted in at a time by a split read, ahead of the values.
constexpr size_t kAheadPages = 4;

// Columns between the first columns of two pieces placed one after the other.
constexpr size_t kColumnTurn = 97;

// Puts a piece's numbers in their places from its first on and frees them. Its whole steps
// go column by column, each column's run of values at once (whole cache lines instead of
// one value in every column by turns). Pieces placed side by side start at different
// columns (order), so that their threads do not fault in the pages of one page table at
// the same moment.
void placeNumbers(const SectionPlaces& places, SectionPiece& piece, size_t order) {
  const size_t stride = static_cast<size_t>(places.stride);
  double* const* const ppdPlaces = places.placeColumns.data();
  const double* const numbers = piece.numberList.data();
  const size_t count = piece.numberList.size();
  size_t step = static_cast<size_t>(piece.first / stride);
  size_t place = static_cast<size_t>(piece.first % stride);
  size_t j = 0;
  auto placeOne = [&] {
    ppdPlaces[place][step] = numbers[j++];
    if (++place == stride) {
      place = 0;
      ++step;
    }
  };
  while (j < count && place != 0)
    placeOne();
  const size_t startAt = order % stride;
  auto columnAt = [&](size_t k) {
    return startAt + k < stride ? startAt + k : startAt + k - stride;
  };
  const size_t whole = (count - j) / stride;
  if (whole > 0) {
    for (size_t k = 0; k < stride; ++k) {
      const size_t p = columnAt(k);
      double* const to = ppdPlaces[p] + step;
      const double* const fromValues = numbers + j + p;
      size_t t = 0;
#if defined(__SSE2__)
      // Whole cache lines go past the cache: nothing reads them soon, and the line need not
      // be fetched first.
      const size_t head = ((64 - (reinterpret_cast<uintptr_t>(to) & 63)) & 63) / sizeof(double);
      if (head < whole && (reinterpret_cast<uintptr_t>(to) & (sizeof(double) - 1)) == 0) {
        for (; t < head; ++t)
          to[t] = fromValues[t * stride];
        for (; t + 8 <= whole; t += 8)
          for (size_t u = 0; u < 8; u += 2)
            _mm_stream_pd(to + t + u, _mm_set_pd(fromValues[(t + u + 1) * stride],
                                                 fromValues[(t + u) * stride]));
      }
#endif
      for (; t < whole; ++t)
        to[t] = fromValues[t * stride];
    }
#if defined(__SSE2__)
    _mm_sfence(); // the streamed lines are in memory before the piece counts as placed
#endif
    j += whole * stride;
    step += whole;
  }
  while (j < count)
    placeOne();
  // The piece that reaches a new row of pages (kAheadPages of every column) faults in the
  // row after it, column by column from its own first: the pieces placed there later find
  // their pages, instead of several threads faulting in one row side by side (each page
  // more than once, all waiting for the lock of one page table). Populating leaves the
  // values alone: pieces after this one may have placed some there already.
  constexpr size_t kRow = kAheadPages * 4096 / sizeof(double);
  const size_t firstStep = static_cast<size_t>(piece.first / stride);
  if (places.freshPages && (step / kRow != firstStep / kRow || piece.first == 0)) {
    const size_t ahead = (step / kRow + 1) * kRow;
    for (size_t k = 0; k < stride && ahead < places.faultAhead; ++k)
      postdata::io::populateForWriting(
          ppdPlaces[columnAt(k)] + ahead,
          std::min<size_t>(kRow, static_cast<size_t>(places.faultAhead) - ahead) * sizeof(double));
  }
  piece.placed = true;
  piece.numberList.clear();
}

// Room for steps steps in the table, and where the numbers go.
SectionPlaces makePlaces(ThTable& table, uint64_t stride, uint64_t steps) {
  if (steps > std::numeric_limits<size_t>::max() / sizeof(double))
    throw std::bad_alloc();
  const size_t rows = static_cast<size_t>(steps);
  table.times.assign(rows, 0.0);
  table.columns.resize(static_cast<size_t>(stride - 1));
  SectionPlaces places;
  if (rows > 0)
    places.freshPages = growColumns(table, 0, rows);
  places.stride = stride;
  places.steps = steps;
  places.placeColumns.push_back(table.times.data());
  for (postdata::io::ValueArrayPtr& rpdColumn : table.columns)
    places.placeColumns.push_back(rpdColumn.get());
  return places;
}

// The data section read in pieces on several threads; the pieces are cut at line starts,
// where no number can be cut. The numbers of all pieces in file order make the same
// stream the one-thread loop reads, so the steps follow from their count and how the
// stream ended. Each piece reads its numbers on its own; in file order, as soon as the
// numbers before a piece are known, its numbers go to their places in columns planned
// from samples of the text. 1 or 0 as readDataSection answers; -1 to read on one thread
// instead (with the table as it was).
int readSplitSection(postdata::io::TextScanner& file, const postdata::io::SplitSource& source,
                     unsigned threads, ThTable& table, bool infWords) {
  const uint64_t begin = file.tell();
  const uint64_t endAt = source.size;
  const uint64_t wanted = std::max<uint64_t>(threads * postdata::io::kPiecesPerThread,
                                             (endAt - begin) / postdata::io::kSplitPieceText);
  const std::vector<uint64_t> vuiCuts = postdata::io::cutAtLines(
      source, begin, endAt, static_cast<unsigned>(std::min<uint64_t>(wanted, UINT_MAX)));
  const double perByte = vuiCuts.size() < 3 ? -1.0 : wordsPerByte(source, begin, endAt);
  if (perByte < 0.0)
    return -1;
  const size_t pieceCount = vuiCuts.size() - 1;
  const size_t perStep = table.signals.size() * table.components.size();
  const uint64_t stride = uint64_t(perStep) + 1;
  std::vector<SectionPiece> pieces(pieceCount);
  SectionPlaces places =
      makePlaces(table, stride, plannedNumbers(perByte, endAt - begin) / stride + 1);
  // The room planned has some to spare; pages beyond the steps expected fault in only if
  // they are needed.
  places.faultAhead = std::min<uint64_t>(
      places.steps,
      static_cast<uint64_t>(perByte * static_cast<double>(endAt - begin)) / stride + 1);

  uint64_t placedCount = 0; // numbers joined
  // The number buffers of placed pieces serve the pieces still to read: a fresh buffer for
  // every piece would be faulted in anew each time.
  std::mutex spareMutex;
  std::vector<std::vector<double>> spare;
  bool lastBegun = false; // the last piece began its read (under spareMutex)
  std::vector<std::exception_ptr> vFailures;
  postdata::io::runInOrder(
      pieceCount,
      [&](size_t i) {
        {
          std::vector<std::vector<double>> unused; // freed here, beside the other threads' work
          const std::lock_guard<std::mutex> lock(spareMutex);
          if (!spare.empty()) {
            pieces[i].numberList.swap(spare.back());
            spare.pop_back();
          }
          if (i + 1 == pieceCount) {
            // No piece begins after this one: the buffers kept for them go.
            unused.swap(spare);
            lastBegun = true;
          }
        }
        readSectionPiece(source, vuiCuts[i], vuiCuts[i + 1], infWords,
                         plannedNumbers(perByte, vuiCuts[i + 1] - vuiCuts[i]), pieces[i]);
      },
      [&](size_t i) {
        SectionPiece& piece = pieces[i];
        // Room for every step begun, and a step cut short at the end.
        if (piece.unread || (placedCount + piece.numberCount) / stride >= places.steps)
          return postdata::io::PieceJoin::Stop;
        piece.first = placedCount;
        placedCount += piece.numberCount;
        return piece.notANumber ? postdata::io::PieceJoin::PlaceLast
                                : postdata::io::PieceJoin::Place;
      },
      [&](size_t i) {
        placeNumbers(places, pieces[i], i * kColumnTurn);
        std::vector<double> vdDone(std::move(pieces[i].numberList)); // freed unless handed on
        const std::lock_guard<std::mutex> lock(spareMutex);
        if (!lastBegun) {
          try {
            spare.push_back(std::move(vdDone));
          } catch (const std::bad_alloc&) {
            // freed instead
          }
        }
      },
      vFailures, threads);
  size_t lastAt = 0;
  for (size_t i = 0; i < pieceCount; ++i) {
    if (vFailures[i])
      std::rethrow_exception(vFailures[i]);
    if (!pieces[i].placed) {
      // Not read, or more numbers than planned: the one thread reads from the table as it was.
      table.times = std::vector<double>();
      table.columns.clear();
      table.capacity = 0;
      return -1;
    }
    lastAt = i;
    if (pieces[i].notANumber)
      break;
  }

  const SectionPiece& lastPiece = pieces[lastAt];
  const uint64_t numberCount = placedCount;
  uint64_t steps = numberCount / stride;
  if (lastPiece.notANumber) {
    // A word in place of a time value ends the section only at the end of the data.
    if (numberCount % stride != 0 || !lastPiece.eof)
      return 0;
  } else if (perStep == 0) {
    // A time value that ran into the end of the data is dropped.
    steps -= lastPiece.eof && steps > 0 ? 1 : 0;
  } else if (numberCount % stride > 1 || (numberCount % stride == 1 && !lastPiece.eof)) {
    // A last step cut short; its missing values read as zeros.
    for (uint64_t k = numberCount % stride; k < stride; ++k)
      places.placeColumns[static_cast<size_t>(k)][static_cast<size_t>(steps)] = 0.0;
    ++steps;
  }
  table.times.resize(static_cast<size_t>(steps));
  table.threads = threads;
  if (holdsTooMuch(table.capacity, table.times.size())) {
    // Planned too generously: the columns get their exact size here on all threads, not
    // later on one.
    const size_t rows = table.times.size();
    std::vector<postdata::io::ValueArrayPtr>& rvpdColumns = table.columns;
    const size_t parts = std::min<size_t>(threads, rvpdColumns.size());
    postdata::io::runPieces(
        parts,
        [&](size_t part) {
          for (size_t k = rvpdColumns.size() * part / parts;
               k < rvpdColumns.size() * (part + 1) / parts; ++k) {
            postdata::io::ValueArrayPtr exact(postdata::io::newValueArray(rows));
            std::copy(rvpdColumns[k].get(), rvpdColumns[k].get() + rows, exact.get());
            rvpdColumns[k] = std::move(exact);
          }
        },
        vFailures);
    for (const std::exception_ptr& failure : vFailures)
      if (failure)
        std::rethrow_exception(failure);
    table.capacity = rows;
  }
  // Where the one-thread loop leaves the file: at its end.
  file.seek(endAt);
  file.peek();
  return 1;
}

} // namespace

bool readDataSection(postdata::io::TextScanner& file, ThTable& table, bool infWords) {
  const size_t perStep = table.signals.size() * table.components.size();
  const uint64_t start = file.tell();
  const uint64_t left = bytesLeft(file);
  const postdata::io::SplitSource source = file.splitSource();
  if (source.usable()) {
    const unsigned threads = postdata::io::splitThreads(file.size(), left);
    if (threads > 1) {
      const int split = readSplitSection(file, source, threads, table, infWords);
      if (split >= 0)
        return split == 1;
    }
  }
  // Every value but those completing the last row takes at least two bytes.
  const uint64_t maxSteps = left / (2 * std::max<uint64_t>(1, perStep + 1)) + 2;
  table.columns.resize(perStep);
  DataSectionReader reader(file);
  while (!reader.eof()) {
    double time = 0.0;
    const DataSectionReader::Result timeResult = reader.next(time, infWords);
    if (timeResult == DataSectionReader::NotANumber) {
      if (!reader.eof())
        return false;
      break;
    }
    if (timeResult == DataSectionReader::End || reader.eof())
      break;
    const size_t step = table.times.size();
    if (step == table.capacity) {
      size_t capacity = step * 2;
      if (step == 0) {
        capacity = 1;
      } else if (step == 1) {
        // Size the columns from the bytes the first step took.
        const uint64_t bytes = std::max<uint64_t>(1, reader.offset() - start);
        capacity = static_cast<size_t>(left / bytes + left / bytes / 32 + 16);
      }
      capacity = static_cast<size_t>(std::min<uint64_t>(capacity, maxSteps));
      capacity = std::max(capacity, step + 1);
      growColumns(table, step, capacity);
      table.times.reserve(capacity);
    }
    table.times.push_back(time);
    for (size_t ui = 0; ui < perStep; ++ui) {
      double value = 0.0;
      if (reader.next(value, infWords) == DataSectionReader::NotANumber)
        return false;
      table.columns[ui][step] = value;
    }
  }
  return true;
}

bool readThTable(postdata::io::TextScanner& file, ThTable& table, bool infWords) {
  const ThHeader header = readThHeader(file);
  if (header.signals == 0 && header.components == 0)
    return false;
  if (!countsFitFile(file, header.signals, header.components))
    return false;
  table.signals.reserve(size_t(header.signals));
  for (int i = 0; i < header.signals; ++i)
    table.signals.push_back(readNameLine(file));
  table.components.reserve(size_t(header.components));
  for (int i = 0; i < header.components; ++i)
    table.components.push_back(readNameLine(file));
  if (!readDataSection(file, table, infWords))
    return false;
  // A curve holds at most UINT_MAX samples.
  return table.times.size() <= UINT_MAX;
}

namespace {

postdata::DoubleArraySmartPtrType newArray(size_t size) {
  return shareValues(postdata::io::ValueArrayPtr(postdata::io::newValueArray(size)));
}

} // namespace

void addTableCurves(postdata::CDPlotGroup& group, ThTable& table, const std::string& path,
                    bool signalUnits) {
  const size_t signalCount = table.signals.size();
  const size_t componentCount = table.components.size();
  const size_t steps = table.times.size();
  const bool shrink = holdsTooMuch(table.capacity, steps);

  // Every curve owns a copy of the time values: mapped copies where they can be made,
  // else copied, on several threads when the table was read so.
  std::vector<postdata::DoubleArraySmartPtrType> timeArrays(signalCount * componentCount);
  std::vector<postdata::io::ValueArrayPtr> vpdMapped =
      postdata::io::mapValueArrayCopies(table.times.data(), steps, timeArrays.size());
  for (size_t k = 0; k < vpdMapped.size(); ++k)
    timeArrays[k] = shareValues(std::move(vpdMapped[k]));
  if (table.threads > 1 && vpdMapped.size() < timeArrays.size()) {
    const size_t first = vpdMapped.size();
    for (size_t k = first; k < timeArrays.size(); ++k)
      timeArrays[k] = newArray(steps);
    const size_t rest = timeArrays.size() - first;
    const size_t parts = std::min<size_t>(table.threads, rest);
    std::vector<std::exception_ptr> vFailures;
    postdata::io::runPieces(
        parts,
        [&](size_t i) {
          for (size_t k = first + rest * i / parts; k < first + rest * (i + 1) / parts; ++k)
            std::copy(table.times.begin(), table.times.end(), timeArrays[k].get());
        },
        vFailures);
  }
  const std::string groupID = group.fnGetGroupID();
  const std::string noSignal;
  for (size_t signalIndex = 0; signalIndex < signalCount; ++signalIndex) {
    auto* signal = new postdata::CDPlotSignal;
    group.fnAddPlotSignal(signal);
    signal->fnSetPlotSignalID(table.signals[signalIndex].c_str());
    const std::string signalID = signal->fnGetPlotSignalID();
    for (size_t component = 0; component < componentCount; ++component) {
      auto curve = std::make_unique<postdata::CDPlotCurve>();
      postdata::io::ValueArrayPtr& rpdColumn =
          table.columns[signalIndex * componentCount + component];
      if (!rpdColumn || shrink) {
        // A column sized by a too generous estimate gives back what it does not need.
        postdata::io::ValueArrayPtr exact(postdata::io::newValueArray(steps));
        if (rpdColumn)
          std::copy(rpdColumn.get(), rpdColumn.get() + steps, exact.get());
        rpdColumn = std::move(exact);
      }
      postdata::DoubleArraySmartPtrType y = shareValues(std::move(rpdColumn));
      postdata::DoubleArraySmartPtrType x = timeArrays[signalIndex * componentCount + component];
      if (!x) {
        x = newArray(steps);
        std::copy(table.times.begin(), table.times.end(), x.get());
      }
      curve->fnSetXYData(x, y, static_cast<unsigned int>(steps));
      const std::pair<std::string, std::string> unitName = units::unitAndName(
          table.components[component], signalUnits ? table.signals[signalIndex] : noSignal);
      curve->fnSetUnits(unitName.first.c_str());
      curve->fnSetChannelName(unitName.second.c_str());
      curve->fnSetSignalName(signalID.c_str());
      curve->fnSetGroupName(groupID.c_str());
      curve->setFilename(path);
      signal->fnAddPlotCurve(curve.release());
    }
  }
  table.columns.clear();
  table.capacity = 0;
}

} // namespace detail
} // namespace postdatareader
