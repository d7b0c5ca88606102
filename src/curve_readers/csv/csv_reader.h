#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "postdata_api.h"
#include "result_model/smart_ptr.h"

namespace postdata {
namespace io {
struct SplitSource;
class ValueArrayCopier;
} // namespace io
} // namespace postdata

namespace csv_reader {

namespace detail {
class LineReader;
}

// A reading failure, quoting the line it happened on. what() is "At line N: <line>\n"
// followed by the message and a line feed.
class POSTDATA_API ParseError : public std::exception {
public:
  // column: the value column (from 1) the failure happened in, 0 for the whole line.
  ParseError(const std::string& message, int line, std::string_view lineText, int column = 0);
  ~ParseError() override;
  const char* what() const noexcept override { return m_strText.c_str(); }
  virtual int line() const { return m_iLine; }
  int column() const { return m_iColumn; }
  const std::string& message() const { return m_strMessage; }
  const std::string& lineText() const { return m_strLine; }
  // The same failure worded with its column: "At line N, column C: <line>\n<message>\n".
  std::string textWithColumn() const;

private:
  std::string m_strText;
  std::string m_strMessage;
  std::string m_strLine;
  int m_iLine;
  int m_iColumn;
};

// Reads delimited numeric columns after a number of lines to skip.
class POSTDATA_API CSVValueReader {
public:
  // Lines of more value columns (or header names) than this are refused: every column
  // becomes a curve, and a curve needs far more memory than the two bytes it takes in
  // the file.
  static constexpr size_t kMaxColumns = 100000;

  CSVValueReader(int iSkipLines, char cSeparator, bool bSkipEmpty);
  virtual ~CSVValueReader();
  CSVValueReader(const CSVValueReader&) = delete;
  CSVValueReader& operator=(const CSVValueReader&) = delete;

  // Reads the whole stream; throws ParseError.
  virtual void read(std::istream& in);
  virtual void reset();
  virtual void checkHeader() {}

  size_t columnCount() const { return m_vColumns.size(); }
  // Throws std::out_of_range for an index outside the columns.
  const std::vector<double>& column(size_t i) const;
  // Number of values in column i; throws std::out_of_range for an index outside the columns.
  size_t columnSize(size_t i) const;
  // The first n values of column i (at most its size) in an array for one curve of its
  // own: the column's own array the first time it is asked for, a fresh copy after that.
  // Null for no values. Throws std::out_of_range for an index outside the columns.
  postdata::DoubleArraySmartPtrType columnArray(size_t i, size_t n);

  // Also reads the words "nan", "inf" and "infinity" (any case, optional sign) as the
  // values they name. Off by default: the product's own dialect has no such numbers.
  void setNonFiniteWords(bool bRead) { m_bNonFiniteWords = bRead; }
  bool nonFiniteWords() const { return m_bNonFiniteWords; }
  // The failure of the last read, when it failed on a line; null otherwise.
  const ParseError* lastError() const { return m_pudLastError.get(); }

  char separator() const { return m_cSeparator; }
  int linesToSkip() const { return m_iSkipLines; }
  bool skipEmpty() const { return m_bSkipEmpty; }
  int currentLineNumber() const { return m_iCurrentLine; }
  const std::string& currentLine() const { return m_strCurrentLine; }

protected:
  // Keeps the text of the current line once the line source of a read goes away.
  class LineKeeper {
  public:
    explicit LineKeeper(CSVValueReader& reader) : m_rudReader(reader) {}
    ~LineKeeper();
    LineKeeper(const LineKeeper&) = delete;
    LineKeeper& operator=(const LineKeeper&) = delete;

  private:
    CSVValueReader& m_rudReader;
  };

  // Reads the next line into the current line; false when nothing could be read.
  bool readLine(detail::LineReader& in);
  void skipLines(detail::LineReader& in);
  void readValues(detail::LineReader& in, bool bFirstLineRead);
  void advanceLine();
  [[noreturn]] void fail(const char* message, int column = 0) const;

  // The values are read straight into the arrays the curves get, so that each value is
  // written once; all columns have room for the same number of rows.
  struct Column {
    postdata::DoubleArraySmartPtrType values;
    bool handedOut = false;
    // Copies for the curves after the first that take the column (the time axis).
    std::unique_ptr<postdata::io::ValueArrayCopier> copier;
    // Made when column() is asked for.
    mutable std::unique_ptr<std::vector<double>> copy;
  };

  std::string m_strSeparators;
  char m_cSeparator;
  std::vector<Column> m_vColumns;
  std::vector<double*> m_vpdColumnData; // the arrays of m_vColumns
  size_t m_uiRows = 0;
  size_t m_uiCapacity = 0;
  // Columns that got a value of the row that failed.
  size_t m_uiPartialColumns = 0;
  size_t m_uiValuesStart = 0; // input consumed before the first row
  int m_iColumnCount = 0;
  int m_iSkipLines;
  bool m_bSkipEmpty;
  bool m_bNonFiniteWords = false;
  mutable std::unique_ptr<ParseError> m_pudLastError;
  int m_iFirstLine = 1;
  int m_iCurrentLine = 1;
  std::string m_strCurrentLine;
  // The current line while a read is running (points into the line source).
  std::string_view m_svLine;
  // Numbers still to read without trying the quick reading of short numbers first.
  static constexpr unsigned kSimplePause = 64;
  unsigned m_uiSimplePause = 0;
  // Threads the last read was split over; copies of its columns use them too.
  unsigned m_uiSplitThreads = 1;

private:
  size_t countTokens(std::string_view line) const;
  // Makes room for at least one more row.
  void grow(const detail::LineReader& in);
  void allocateColumns(size_t capacity);
  template <bool kSeparatorInNumbers> void parseValues(std::string_view line);
  // The value lines after the first one.
  void readRows(detail::LineReader& in, bool slowSplit);
  // The same on several threads for a large file; false where it is not done that way
  // (then nothing has changed).
  bool readRowsSplit(detail::LineReader& in, bool slowSplit);
  struct Piece;
  void readPiece(Piece& piece, const postdata::io::SplitSource& source, uint64_t begin,
                 uint64_t end, bool slowSplit) const;
  bool parseSimpleRow(detail::LineReader& in);
  // A number of a token at t (not at limit; 32 bytes from t readable).
  const char* readNumber(const char* t, const char* limit, double& value);
  [[noreturn]] void failInRow(size_t filledColumns, const char* message);
};

// Value reader with one line of header names before the values.
class POSTDATA_API CSVReader : public CSVValueReader {
public:
  using CSVValueReader::CSVValueReader;

  void read(std::istream& in) override;
  void reset() override;
  // The header names must be as many as the value columns.
  void checkHeader() override;

  const std::vector<std::string>& headers() const { return m_vstrHeaders; }

protected:
  // Splits a header line at the separator, honouring double quotes.
  std::vector<std::string> splitHeaderLine(std::string_view line) const;

  std::vector<std::string> m_vstrHeaders;
};

// The simulation program's own dialect: a preamble, header lines up to the first line
// that starts with a number, then the values.
class POSTDATA_API CSVKalvorReader : public CSVReader {
public:
  using CSVReader::CSVReader;

  void read(std::istream& in) override;
};

// A data line starts with a number (after white space) and has more after it.
POSTDATA_API bool isDataLine(std::string_view line);

} // namespace csv_reader
