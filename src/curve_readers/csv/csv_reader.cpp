#include "curve_readers/csv/csv_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "curve_readers/csv/line_reader.h"
#include "curve_readers/curve_arrays.h"
#include "curve_readers/curve_source.h"
#include "io/regular_stream.h"
#include "io/text_split.h"
#include "io/text_util.h"
#include "io/value_arrays.h"

namespace csv_reader {

namespace {

// Fields and lines lose blanks, tabs and line ends, not the other C white space.
constexpr std::string_view kTrimChars = " \n\t\r";
inline bool isTrimChar(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) { return postdata::io::trim(s, kTrimChars); }

// White space as the stream extraction of a number skips it.
using postdata::io::isSpace;

// A separator that may occur inside a number cannot end a number scan by itself.
bool separatorInNumbers(char c) {
  return detail::isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Columns of at least this many values are copied on several threads after a split read.
constexpr size_t kSplitCopyValues = size_t(1) << 20;

// Rows read before the room for the rest is planned from their mean length.
constexpr size_t kSampleRows = 1024;

[[noreturn]] void noColumn(size_t i) {
  throw std::out_of_range("Column " + std::to_string(i) + " does not exist.");
}

} // namespace

ParseError::ParseError(const std::string& message, int line, std::string_view lineText, int column)
    : m_strMessage(message), m_strLine(lineText), m_iLine(line), m_iColumn(column) {
  m_strText.reserve(message.size() + lineText.size() + 24);
  m_strText += "At line ";
  m_strText += std::to_string(line);
  m_strText += ": ";
  m_strText.append(lineText.data(), lineText.size());
  m_strText += '\n';
  m_strText += message;
  m_strText += '\n';
}

std::string ParseError::textWithColumn() const {
  if (m_iColumn <= 0) {
    return m_strText;
  }
  return "At line " + std::to_string(m_iLine) + ", column " + std::to_string(m_iColumn) + ": " +
         m_strLine + '\n' + m_strMessage + '\n';
}

ParseError::~ParseError() = default;

bool isDataLine(std::string_view line) {
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p != end && isSpace(*p)) {
    ++p;
  }
  double value;
  const char* after = detail::parseNumber(p, end, value);
  return after != nullptr && after != end;
}

// ---------------------------------------------------------------- CSVValueReader

CSVValueReader::CSVValueReader(int iSkipLines, char cSeparator, bool bSkipEmpty)
    : m_strSeparators(1, cSeparator), m_cSeparator(cSeparator), m_iSkipLines(iSkipLines),
      m_bSkipEmpty(bSkipEmpty) {}

CSVValueReader::~CSVValueReader() = default;

CSVValueReader::LineKeeper::~LineKeeper() {
  CSVValueReader& r = m_rudReader;
  std::string text(r.m_svLine.data(), r.m_svLine.size());
  r.m_strCurrentLine.swap(text);
  r.m_svLine = r.m_strCurrentLine;
}

void CSVValueReader::read(std::istream& in) {
  reset();
  detail::LineReader lines(in);
  LineKeeper keeper(*this);
  skipLines(lines);
  readValues(lines, false);
}

void CSVValueReader::reset() {
  m_iCurrentLine = m_iFirstLine;
  m_vColumns.clear();
  m_vpdColumnData.clear();
  m_uiRows = 0;
  m_uiCapacity = 0;
  m_uiPartialColumns = 0;
  m_uiSimplePause = 0;
  m_uiSplitThreads = 1;
  m_pudLastError.reset();
  m_strCurrentLine.clear();
  m_svLine = m_strCurrentLine;
  m_iColumnCount = 0;
}

size_t CSVValueReader::columnSize(size_t i) const {
  if (i >= m_vColumns.size()) {
    noColumn(i);
  }
  return m_uiRows + (i < m_uiPartialColumns ? 1 : 0);
}

const std::vector<double>& CSVValueReader::column(size_t i) const {
  const size_t n = columnSize(i);
  const Column& c = m_vColumns[i];
  if (!c.copy) {
    const double* values = c.values.get();
    c.copy = std::make_unique<std::vector<double>>(values, values + n);
  }
  return *c.copy;
}

postdata::DoubleArraySmartPtrType CSVValueReader::columnArray(size_t i, size_t n) {
  n = std::min(n, columnSize(i));
  if (n == 0) {
    return postdata::DoubleArraySmartPtrType(); // an empty curve holds no array
  }
  Column& c = m_vColumns[i];
  // The array itself spares a copy, unless most of it would lie unused.
  if (!c.handedOut && m_uiCapacity / 2 <= n + 4096) {
    c.handedOut = true;
    return c.values;
  }
  // Where no array kept from an earlier load can take the copy, a mapped copy costs no
  // fresh page until it is written.
  if (!postdata::io::keepsValueArrayFor(n)) {
    if (!c.copier) {
      c.copier = std::make_unique<postdata::io::ValueArrayCopier>(c.values.get(), columnSize(i),
                                                                  m_uiSplitThreads);
    }
    if (postdata::io::ValueArrayPtr mapped = c.copier->mapCopy(n)) {
      return postdatareader::detail::shareValues(std::move(mapped));
    }
  }
  if (m_uiSplitThreads < 2 || n < kSplitCopyValues) {
    return postdatareader::detail::copyValues(c.values.get(), n);
  }
  // The fresh pages of a large copy are filled on the threads of the split read.
  postdata::DoubleArraySmartPtrType array(postdata::io::newValueArray(n));
  const size_t parts = m_uiSplitThreads;
  std::vector<std::exception_ptr> failures;
  postdata::io::runPieces(
      parts,
      [&](size_t part) {
        const size_t from = n / parts * part;
        const size_t to = part + 1 == parts ? n : n / parts * (part + 1);
        std::memcpy(array.get() + from, c.values.get() + from, (to - from) * sizeof(double));
      },
      failures);
  return array;
}

bool CSVValueReader::readLine(detail::LineReader& in) { return in.next(m_svLine); }

void CSVValueReader::advanceLine() {
  if (m_iCurrentLine < INT_MAX) {
    ++m_iCurrentLine;
  }
}

void CSVValueReader::fail(const char* message, int column) const {
  ParseError error(message, m_iCurrentLine, m_svLine, column);
  m_pudLastError = std::make_unique<ParseError>(error);
  throw error;
}

void CSVValueReader::skipLines(detail::LineReader& in) {
  for (int i = 0; i < m_iSkipLines; ++i) {
    // A last line without its line feed counts as running into the end.
    if (!readLine(in) || !in.good()) {
      fail("Cannot skip the given amount of lines.");
    }
    advanceLine();
  }
}

size_t CSVValueReader::countTokens(std::string_view line) const {
  size_t count = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (;;) {
    const char* sep =
        static_cast<const char*>(p == end ? nullptr : std::memchr(p, m_cSeparator, end - p));
    const char* tokenEnd = sep ? sep : end;
    if (!(m_bSkipEmpty && tokenEnd == p)) {
      ++count;
    }
    if (sep == nullptr) {
      return count;
    }
    p = sep + 1;
  }
}

void CSVValueReader::readValues(detail::LineReader& in, bool bFirstLineRead) {
  if (!bFirstLineRead) {
    readLine(in);
  }
  if (m_svLine.empty()) {
    return;
  }
  const size_t count = countTokens(m_svLine);
  if (count > kMaxColumns) {
    fail("Too many value columns.");
  }
  m_iColumnCount = static_cast<int>(count);
  checkHeader();
  m_vColumns = std::vector<Column>(count);
  m_vpdColumnData.assign(count, nullptr);
  const size_t lineBytes = m_svLine.size() + (in.good() ? 1 : 0);
  m_uiValuesStart = in.consumed() - std::min(in.consumed(), lineBytes);
  grow(in);

  const bool slowSplit = separatorInNumbers(m_cSeparator);
  if (slowSplit) {
    parseValues<true>(m_svLine);
  } else {
    parseValues<false>(m_svLine);
  }
  if (!readRowsSplit(in, slowSplit)) {
    readRows(in, slowSplit);
  }
}

void CSVValueReader::readRows(detail::LineReader& in, bool slowSplit) {
  auto parse = [this, slowSplit](std::string_view line) {
    if (slowSplit) {
      parseValues<true>(line);
    } else {
      parseValues<false>(line);
    }
  };
  const bool simpleRows = detail::kHasSimpleNumbers && !slowSplit && !m_vColumns.empty();
  for (;;) {
    if (simpleRows) {
      while (m_uiRows < m_uiCapacity && parseSimpleRow(in)) {
        advanceLine();
      }
    }
    if (!readLine(in)) {
      break;
    }
    advanceLine();
    m_svLine = trimmed(m_svLine);
    if (!m_svLine.empty()) {
      if (m_uiRows == m_uiCapacity) {
        grow(in);
      }
      parse(m_svLine);
    }
  }
}

// One piece of a split read: a reader of its own for its lines, counted from 0, that reads
// them into columns of its own; once the rows before it are known they are copied into
// the joined columns. Aligned so that no two pieces share a cache line.
struct alignas(64) CSVValueReader::Piece {
  std::unique_ptr<CSVValueReader> reader; // its rows until they are placed
  size_t rowsBefore = 0;                  // rows of the joined columns before the piece's first
  size_t rows = 0;     // rows it read (before the failing line, where one failed)
  int lines = 0;       // lines it read, in its own count
  bool placed = false; // its rows are in the joined columns
  bool unread = false; // the text could not be read
  bool failed = false; // a line of it failed; reader holds the rows before it
  std::string message;
  std::string line;
  int failedLine = 0;        // in the piece's own count
  size_t partialColumns = 0; // the columns the failing line gave a value
};

namespace {

// Lines with a character other than blanks, tabs and carriage returns: those give a row.
size_t rowLines(const char* text, size_t size) {
  size_t count = 0;
  const char* p = text;
  const char* const end = text + size;
  while (p != end) {
    const char* feed = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* lineEnd = feed ? feed : end;
    while (p != lineEnd && isTrimChar(*p)) {
      ++p;
    }
    count += p != lineEnd;
    p = feed ? feed + 1 : end;
  }
  return count;
}

// Rows per byte of the whole lines in samples spread over [begin, end); an upper bound
// where no sample holds a whole line. Negative on a read error.
double rowsPerByte(const postdata::io::SplitSource& source, uint64_t begin, uint64_t end) {
  uint64_t rows = 0;
  uint64_t bytes = 0;
  const bool read = postdata::io::sampleText(
      source, begin, end, [&](const char* text, size_t size, uint64_t offset) {
        const char* first = text;
        if (offset > begin) { // from the first line start on
          first = static_cast<const char*>(std::memchr(text, '\n', size));
          first = first ? first + 1 : text + size;
        }
        const char* last = static_cast<const char*>(memrchr(text, '\n', size));
        if (offset + size == end) {
          last = text + size - 1; // the text ends a line
        }
        if (last != nullptr && last >= first) {
          rows += rowLines(first, static_cast<size_t>(last + 1 - first));
          bytes += static_cast<uint64_t>(last + 1 - first);
        }
      });
  if (!read) {
    return -1.0;
  }
  return bytes > 0 ? static_cast<double>(rows) / static_cast<double>(bytes)
                   : 1.0 / static_cast<double>(postdata::io::kSplitSampleBytes);
}

// Rows the text of bytes bytes is planned to give, with some to spare.
size_t plannedRows(double perByte, uint64_t bytes) {
  return static_cast<size_t>(perByte * static_cast<double>(bytes) * 1.1) + 64;
}

} // namespace

void CSVValueReader::readPiece(Piece& piece, const postdata::io::SplitSource& source,
                               uint64_t begin, uint64_t end, bool slowSplit) const {
  CSVValueReader& r = *piece.reader;
  const size_t size = static_cast<size_t>(end - begin);
  size_t done = 0;
  const bool read = postdata::io::readLineBlocks(
      source, begin, end, detail::LineReader::kPadding,
      [&](const char* text, size_t bytes) {
        detail::LineReader lines(text, bytes, done, size - done - bytes);
        done += bytes;
        try {
          r.readRows(lines, slowSplit);
        } catch (const ParseError& e) {
          piece.failed = true;
          piece.failedLine = r.m_iCurrentLine;
          piece.partialColumns = r.m_uiPartialColumns;
          piece.line.assign(r.m_svLine.data(), r.m_svLine.size());
          piece.message = e.message();
          return false;
        }
        return true;
      },
      std::min<size_t>(size + 1, size_t(1) << 20));
  piece.unread = !read;
  piece.rows = r.m_uiRows;
  piece.lines = r.m_iCurrentLine;
}

// The lines after the first value line are independent of each other: each gives one row
// (or none, when it holds only blanks) from the column count alone. The text is cut at
// line starts into small pieces, each read by a reader of its own into columns of its own;
// in file order, as soon as the rows before a piece are known, its rows are copied into
// the joined columns, planned from samples of the text. The first failing piece in file
// order decides, with the rows before its failing line and the values of that line read
// so far. Rows beyond the plan leave the read to the one thread.
bool CSVValueReader::readRowsSplit(detail::LineReader& in, bool slowSplit) {
  auto* file = dynamic_cast<postdata::io::RegularFileStream*>(in.stream());
  uint64_t start = 0;
  if (file == nullptr || m_vColumns.empty() || !in.startOffset(start)) {
    return false;
  }
  postdata::io::SplitSource source;
  source.fd = file->descriptor();
  struct stat st;
  if (source.fd < 0 || ::fstat(source.fd, &st) != 0 || st.st_size <= 0) {
    return false;
  }
  source.size = static_cast<uint64_t>(st.st_size);
  const uint64_t begin = start + in.consumed();
  if (begin >= source.size) {
    return false;
  }
  const uint64_t work = source.size - begin;
  const unsigned threads = postdata::io::splitThreads(source.size, work);
  if (threads < 2) {
    return false;
  }
  const uint64_t wanted = std::max<uint64_t>(threads * postdata::io::kPiecesPerThread,
                                             work / postdata::io::kSplitPieceText);
  const std::vector<uint64_t> cuts = postdata::io::cutAtLines(
      source, begin, source.size, static_cast<unsigned>(std::min<uint64_t>(wanted, UINT_MAX)));
  const double perByte = cuts.size() < 3 ? -1.0 : rowsPerByte(source, begin, source.size);
  if (perByte < 0.0) {
    return false;
  }
  const size_t n = cuts.size() - 1;
  std::vector<Piece> pieces(n);

  // Room for the planned rows and a failing line's values.
  allocateColumns(m_uiRows + plannedRows(perByte, work) + 1);
  const size_t count = m_vColumns.size();
  double* const* const joined = m_vpdColumnData.data();
  const size_t capacity = m_uiCapacity;
  size_t placed = m_uiRows; // rows joined
  std::vector<std::exception_ptr> failures;
  postdata::io::runInOrder(
      n,
      [&](size_t i) {
        Piece& piece = pieces[i];
        piece.reader = std::make_unique<CSVValueReader>(0, m_cSeparator, m_bSkipEmpty);
        CSVValueReader& r = *piece.reader;
        r.m_bNonFiniteWords = m_bNonFiniteWords;
        r.m_iColumnCount = m_iColumnCount;
        r.m_vColumns = std::vector<Column>(count);
        r.m_vpdColumnData.assign(count, nullptr);
        r.allocateColumns(plannedRows(perByte, cuts[i + 1] - cuts[i]));
        r.m_iCurrentLine = 0;
        readPiece(piece, source, cuts[i], cuts[i + 1], slowSplit);
      },
      [&](size_t i) {
        Piece& piece = pieces[i];
        // Room for its rows and a failing line's values.
        if (piece.unread || piece.rows + 1 > capacity - placed) {
          return postdata::io::PieceJoin::Stop;
        }
        piece.rowsBefore = placed;
        placed += piece.rows;
        return piece.failed ? postdata::io::PieceJoin::PlaceLast : postdata::io::PieceJoin::Place;
      },
      [&](size_t i) {
        Piece& piece = pieces[i];
        const CSVValueReader& r = *piece.reader;
        for (size_t c = 0; c < count; ++c) {
          const size_t rows = piece.rows + (c < piece.partialColumns ? 1 : 0);
          std::memcpy(joined[c] + piece.rowsBefore, r.m_vpdColumnData[c], rows * sizeof(double));
        }
        piece.placed = true;
        piece.reader.reset();
      },
      failures, threads);

  size_t last = 0;
  long long linesBefore = m_iCurrentLine;
  for (size_t i = 0; i < n; ++i) {
    if (failures[i]) {
      std::rethrow_exception(failures[i]);
    }
    if (!pieces[i].placed) {
      return false; // not read, or more rows than planned: read on the one thread
    }
    last = i;
    if (pieces[i].failed) {
      break;
    }
    linesBefore = std::min<long long>(INT_MAX, linesBefore + pieces[i].lines);
  }
  Piece& end = pieces[last];
  m_uiRows = end.rowsBefore + end.rows;
  m_uiSplitThreads = threads;
  if (end.failed) {
    m_iCurrentLine = static_cast<int>(std::min<long long>(INT_MAX, linesBefore + end.failedLine));
    m_strCurrentLine.swap(end.line);
    m_svLine = m_strCurrentLine;
    failInRow(end.partialColumns, end.message.c_str());
  }
  m_iCurrentLine = static_cast<int>(linesBefore);
  m_svLine = std::string_view();
  // Where the one-thread read leaves the stream: at its end.
  in.stream()->seekg(0, std::ios::end);
  in.stream()->get();
  return true;
}

// Most lines hold nothing but the numbers and their separators; such a line is read
// straight from the line source, without finding its end first. The values go to the
// next row, which only counts once the whole line has been read.
bool CSVValueReader::parseSimpleRow(detail::LineReader& in) {
  const char* p = in.pending();
  const char* const end = in.pendingEnd();
  const char sep = m_cSeparator;
  const size_t n = m_vpdColumnData.size();
  double* const* columns = m_vpdColumnData.data();
  const size_t row = m_uiRows;
  for (size_t i = 0;; ++i) {
    double value;
    const char* q = readNumber(p, end, value);
    if (q == nullptr || q >= end) {
      return false;
    }
    columns[i][row] = value;
    if (i + 1 == n) {
      q += *q == '\r';
      if (q >= end || *q != '\n') {
        return false;
      }
      in.skipTo(q + 1);
      m_uiRows = row + 1;
      return true;
    }
    if (*q != sep) {
      return false;
    }
    p = q + 1;
  }
}

// After the quick reading of a short number missed, the next numbers (likely of the
// same kind) go straight to the full one, which reads the same.
inline const char* CSVValueReader::readNumber(const char* t, const char* limit, double& value) {
  if (m_uiSimplePause == 0) {
    if (const char* q = detail::simpleNumber(t, value)) {
      return q;
    }
    m_uiSimplePause = kSimplePause + 1;
  }
  --m_uiSimplePause;
  return detail::parseNumber(t, limit, value);
}

// Plans the room from the input still to come; the row about to be parsed is read
// already. Every value takes at least a digit and a separator (or the line feed), which
// bounds the rows the rest of the input can give: room beyond that is never made.
void CSVValueReader::grow(const detail::LineReader& in) {
  const size_t count = m_vColumns.size();
  const size_t rows = m_uiRows;
  const size_t remaining = in.remainingHint();
  size_t capacity;
  if (remaining == 0) {
    capacity = 2 * rows + 1; // size unknown, or the input outgrew it
  } else {
    const size_t bound = rows + 1 + (remaining + 1) / (2 * std::max<size_t>(count, 1));
    const size_t done = in.consumed() - std::min(in.consumed(), m_uiValuesStart);
    if (rows < kSampleRows || done == 0) {
      capacity = kSampleRows;
    } else {
      // As many rows as the rest gives at the mean length so far, with a little to spare
      // and at least a quarter more than now, so that a wrong guess costs few copies.
      const double perRow = static_cast<double>(done) / static_cast<double>(rows + 1);
      const double planned =
          static_cast<double>(rows + 1) + static_cast<double>(remaining) / perRow * 1.03 + 64;
      const size_t atLeast = rows + rows / 4 + 16;
      capacity = planned >= static_cast<double>(bound) ? bound : static_cast<size_t>(planned);
      capacity = std::max(capacity, atLeast);
    }
    capacity = std::min(capacity, bound);
  }
  allocateColumns(std::max(capacity, rows + 1));
}

void CSVValueReader::allocateColumns(size_t capacity) {
  const size_t count = m_vColumns.size();
  for (size_t i = 0; i < count; ++i) {
    postdata::DoubleArraySmartPtrType fresh(postdata::io::newValueArray(capacity));
    if (m_uiRows > 0) {
      std::memcpy(fresh.get(), m_vpdColumnData[i], m_uiRows * sizeof(double));
    }
    m_vColumns[i].values = fresh;
    m_vpdColumnData[i] = fresh.get();
  }
  m_uiCapacity = capacity;
}

void CSVValueReader::failInRow(size_t filledColumns, const char* message) {
  m_uiPartialColumns = filledColumns;
  fail(message, static_cast<int>(std::min<size_t>(filledColumns + 1, INT_MAX)));
}

// Takes the first column-count tokens of the line (split at every separator) and
// appends their values as one more row. Tokens beyond the column count are ignored.
template <bool kSeparatorInNumbers> void CSVValueReader::parseValues(std::string_view line) {
  const char sep = m_cSeparator;
  const char* p = line.data();
  const char* const end = p + line.size();
  bool more = true; // a token starts at p
  const size_t n = m_vpdColumnData.size();
  double* const* columns = m_vpdColumnData.data();
  const size_t row = m_uiRows;
  for (size_t i = 0; i < n; ++i) {
    for (;;) {
      if (!more) {
        failInRow(i, "Invalid column length.");
      }
      if (p == end) {
        more = false; // an empty last token
      } else if (*p != sep) {
        break;
      } else if (m_bSkipEmpty) {
        ++p;
        continue;
      }
      if (!m_bSkipEmpty) {
        break;
      }
    }
    // With a separator that can be part of a number the token end is found first;
    // otherwise the number scan stops at the separator by itself.
    const char* limit = end;
    if (kSeparatorInNumbers && p != end) {
      const void* s = std::memchr(p, sep, end - p);
      limit = s ? static_cast<const char*>(s) : end;
    }
    const char* t = p;
    while (t != limit && *t != sep && isTrimChar(*t)) {
      ++t;
    }
    double value;
    // Only where the separator ends every number may the scan look past the token.
    const char* q = kSeparatorInNumbers || t == limit ? detail::parseNumber(t, limit, value)
                                                      : readNumber(t, limit, value);
    if (q == nullptr && m_bNonFiniteWords) {
      q = detail::parseNonFinite(t, limit, value);
      // A word never runs on over a separator (a letter may serve as one).
      if (q != nullptr && std::memchr(t, sep, q - t) != nullptr) {
        q = nullptr;
      }
    }
    if (q == nullptr) {
      failInRow(i, "Cannot convert the value to a number (double).");
    }
    while (q != limit && *q != sep && isTrimChar(*q)) {
      ++q;
    }
    if (q == end) {
      p = end;
      more = false;
    } else if (*q == sep) {
      p = q + 1;
    } else {
      failInRow(i, "Unexpected tokens after number.");
    }
    columns[i][row] = value;
  }
  m_uiRows = row + 1;
}

// ---------------------------------------------------------------- CSVReader

void CSVReader::read(std::istream& in) {
  reset();
  detail::LineReader lines(in);
  LineKeeper keeper(*this);
  skipLines(lines);
  if (readLine(lines)) {
    m_vstrHeaders = splitHeaderLine(m_svLine);
    advanceLine();
  }
  readValues(lines, false);
}

void CSVReader::reset() {
  CSVValueReader::reset();
  m_vstrHeaders.clear();
}

void CSVReader::checkHeader() {
  if (m_vstrHeaders.size() != static_cast<size_t>(m_iColumnCount)) {
    const std::string message = "The amount of header columns (" +
                                std::to_string(m_vstrHeaders.size()) + ") and value columns(" +
                                std::to_string(m_iColumnCount) + ") don't match.";
    fail(message.c_str());
  }
}

std::vector<std::string> CSVReader::splitHeaderLine(std::string_view line) const {
  std::vector<std::string> names;
  std::string_view rest = line;
  while (!rest.empty()) {
    size_t b = 0;
    while (b < rest.size() && isTrimChar(rest[b])) {
      ++b;
    }
    rest.remove_prefix(b);

    size_t from = 0; // the separator is searched from here
    if (!rest.empty() && rest[0] == '"') {
      size_t close = std::string_view::npos;
      for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] != '"') {
          continue;
        }
        if (i + 1 < rest.size() && rest[i + 1] == '"') {
          ++i; // a doubled quote stands for one quote character
          continue;
        }
        close = i;
        break;
      }
      if (close == std::string_view::npos) {
        fail("No closing quotes found.");
      }
      from = close;
    }
    const size_t sep = rest.find(m_cSeparator, from);
    std::string_view field = trimmed(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);

    std::string name;
    if (!field.empty() && field[0] == '"') {
      const std::string_view inner =
          field.size() >= 2 ? field.substr(1, field.size() - 2) : std::string_view();
      name.reserve(inner.size());
      for (size_t i = 0; i < inner.size(); ++i) {
        name += inner[i];
        if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') {
          ++i;
        }
      }
    } else {
      name.assign(field.data(), field.size());
    }
    if (!(m_bSkipEmpty && name.empty())) {
      // More names than a value line may have columns can never be used.
      if (m_vstrHeaders.size() + names.size() >= kMaxColumns) {
        fail("Too many header columns.");
      }
      names.push_back(std::move(name));
    }
  }
  return names;
}

// ---------------------------------------------------------------- CSVKalvorReader

void CSVKalvorReader::read(std::istream& in) {
  reset();
  detail::LineReader lines(in);
  LineKeeper keeper(*this);
  skipLines(lines);
  bool dataFound = false;
  while (lines.good()) {
    readLine(lines);
    if (isDataLine(m_svLine)) {
      dataFound = true;
      break;
    }
    std::vector<std::string> names = splitHeaderLine(m_svLine);
    m_vstrHeaders.insert(m_vstrHeaders.end(), std::make_move_iterator(names.begin()),
                         std::make_move_iterator(names.end()));
    advanceLine();
  }
  if (!dataFound) {
    // A file that ends in its header has no first data line.
    m_svLine = std::string_view(m_svLine.data(), 0);
  }
  readValues(lines, true);
}

} // namespace csv_reader
