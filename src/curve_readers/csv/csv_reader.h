#pragma once

#include <cstddef>
#include <exception>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace csv_reader {

namespace detail {
class LineReader;
}

// A reading failure, quoting the line it happened on.
class ParseError : public std::exception {
public:
  ParseError(const std::string& message, int line, std::string_view lineText);
  ~ParseError() override;
  const char* what() const noexcept override { return m_strText.c_str(); }
  virtual int line() const { return m_iLine; }

private:
  std::string m_strText;
  int m_iLine;
};

// Reads delimited numeric columns after a number of lines to skip.
class CSVValueReader {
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

  size_t columnCount() const { return m_vvdColumns.size(); }
  // Throws std::out_of_range for an index outside the columns.
  const std::vector<double>& column(size_t i) const;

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
  [[noreturn]] void fail(const char* message) const;

  std::string m_strSeparators;
  char m_cSeparator;
  std::vector<std::vector<double>> m_vvdColumns;
  int m_iColumnCount = 0;
  int m_iSkipLines;
  bool m_bSkipEmpty;
  int m_iFirstLine = 1;
  int m_iCurrentLine = 1;
  std::string m_strCurrentLine;
  // The current line while a read is running (points into the line source).
  std::string_view m_svLine;

private:
  size_t countTokens(std::string_view line) const;
  template <bool kSeparatorInNumbers> void parseValues(std::string_view line);
};

// Value reader with one line of header names before the values.
class CSVReader : public CSVValueReader {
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
class CSVKalvorReader : public CSVReader {
public:
  using CSVReader::CSVReader;

  void read(std::istream& in) override;
};

// A data line starts with a number (after white space) and has more after it.
bool isDataLine(std::string_view line);

} // namespace csv_reader
