#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/text_split.h"

namespace postdata {
namespace io {

// Buffered reader for the ASCII formats. It reads the file in large blocks and
// reproduces the C library's formatted-read semantics that the readers rely on,
// parsing numbers locale-independently. Never throws on bad input.
//
// Conventions (mirroring fscanf/fgets on a FILE*):
//  - readInt/readDouble/... skip leading white space first ("%d", "%lf"). On a failed
//    conversion they return false and leave the position where fscanf would have left
//    it (after the skipped white space and any consumed prefix such as a lone sign).
//  - readLine behaves like fgets with a buffer of bufSize bytes: it stores at most
//    bufSize-1 characters, stopping after a '\n' (kept, unless stripped by the caller);
//    a longer line is cut and the rest stays unread.
//  - eof() turns true once a read has run into the end of the data, like feof().
class TextScanner {
public:
  TextScanner();
  ~TextScanner();
  TextScanner(const TextScanner&) = delete;
  TextScanner& operator=(const TextScanner&) = delete;

  // Opens a regular file for reading; false when it cannot be opened or is not a
  // regular file (openError() then tells why, as an errno value).
  bool open(const std::string& path);
  int openError() const { return m_iOpenError; }
  // Reads from a caller-owned memory block (tests and fuzzing); the block must outlive
  // the scanner or the next open.
  void openMemory(const char* data, size_t size);
  void close();
  bool isOpen() const;

  // "%d" / "%ld" / "%u": optional sign, decimal digits. Out-of-range values saturate
  // the way strtol does.
  bool readInt(int& value);
  bool readInt64(long long& value);
  bool readUnsigned(unsigned int& value);
  // "%f" / "%lf" / "%e": accepts a leading '+', "inf"/"infinity"/"nan" (any case) and
  // C99 hexadecimal floats, like strtod.
  bool readFloat(float& value);
  bool readDouble(double& value);
  // Reads up to count reals in a row ("%lf" / "%f" each); answers how many were read.
  size_t readDoubles(double* values, size_t count);
  size_t readFloats(float* values, size_t count);
  // "%s" with a width: skips white space, reads at most maxLen non-blank characters
  // (0: no limit).
  bool readWord(std::string& word, size_t maxLen = 1023);

  // fgets: false when nothing could be read (end of data).
  bool readLine(std::string& line, size_t bufSize = 1024);
  // fgets into a caller buffer of bufSize bytes (NUL-terminated); length receives the
  // number of bytes stored, which may include NUL bytes from the data.
  bool readLine(char* buffer, size_t bufSize, size_t* length = nullptr);
  // Skips the rest of the current line including its '\n' ("%*[^\n]%*c").
  void skipLine();
  // Performs up to count readLine(bufSize) calls and drops what they read; answers how
  // many of them read something (fewer only when the data ends first). A line longer
  // than bufSize - 1 characters takes several reads, exactly as with fgets.
  uint64_t skipLines(uint64_t count, size_t bufSize = 1024);
  void skipWhitespace();

  // Single characters: next byte or -1 at the end (get consumes it).
  int peek();
  int get();

  // In-place parsing for readers with a token grammar of their own: the unread bytes
  // held are [first, last), valid until the next call that reads or moves.
  void window(const char*& first, const char*& last) const;
  // Takes the bytes of the window before p as read.
  void consumeTo(const char* p);
  // Brings more bytes behind the unread ones (the window grows when they fill it); false,
  // with eof() set, when the data is exhausted.
  bool extend();

  bool eof() const;
  // A read error occurred on the file (like ferror()); cleared by seek and rewind.
  bool error() const;
  // True when no byte is left (without setting eof()).
  bool atEnd();
  void rewind();
  bool seek(uint64_t offset);
  uint64_t tell() const;
  // Size of the file or memory block in bytes.
  uint64_t size() const;

  // For readers that parse the rest of the data on several threads: the open file or
  // memory block, read apart from the scanner's own position.
  SplitSource splitSource() const;

private:
  struct Impl;
  Impl* m_pImpl;
  int m_iOpenError = 0;
};

} // namespace io
} // namespace postdata
