#include "io/text_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "io/regular_file.h"
#include "io/text_scanner_impl.h"

namespace postdata {
namespace io {

TextScanner::TextScanner() : m_pImpl(new Impl) {}

TextScanner::~TextScanner() {
  m_pImpl->reset();
  delete m_pImpl;
}

bool TextScanner::open(const std::string& path) {
  Impl& d = *m_pImpl;
  d.reset();
  // Only regular files: a FIFO, device or folder would block or never end.
  std::FILE* f = openRegularStream(path, &m_iOpenError);
  if (!f)
    return false;
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) {
    m_iOpenError = errno;
    std::fclose(f);
    return false;
  }
  // The scanner does its own buffering; the file is read front to back.
  std::setvbuf(f, nullptr, _IONBF, 0);
  posix_fadvise(fileno(f), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A window grown for one very long token is not carried over to the next file.
  if (!d.storage || d.capacity != kBlockSize) {
    d.storage.reset(newByteBlock(kBlockSize));
    d.capacity = d.storage ? kBlockSize : 0;
  }
  if (!d.storage) {
    m_iOpenError = ENOMEM;
    std::fclose(f);
    return false;
  }
  d.file = f;
  d.total = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  d.base = d.storage.get();
  d.sourceDone = false;
  d.opened = true;
  return true;
}

void TextScanner::openMemory(const char* data, size_t size) {
  Impl& d = *m_pImpl;
  d.reset();
  static const char empty[1] = {0};
  d.base = data ? data : empty;
  d.lim = data ? size : 0;
  d.total = d.lim;
  d.isMemory = true;
  d.opened = true;
}

void TextScanner::close() {
  m_pImpl->reset();
  m_pImpl->storage.reset();
  m_pImpl->capacity = 0;
}

bool TextScanner::isOpen() const { return m_pImpl->opened; }

bool TextScanner::readInt(int& value) {
  long long v;
  if (!m_pImpl->scanSigned(v))
    return false;
  // glibc converts with strtol and stores the long into the int.
  value = static_cast<int>(static_cast<long>(v));
  return true;
}

bool TextScanner::readInt64(long long& value) { return m_pImpl->scanSigned(value); }

bool TextScanner::readUnsigned(unsigned int& value) {
  bool neg, sat;
  unsigned long long mag;
  if (!m_pImpl->scanInteger(neg, mag, sat))
    return false;
  // strtoul: saturates at ULONG_MAX, negates in unsigned arithmetic otherwise.
  unsigned long v = sat ? ULONG_MAX : static_cast<unsigned long>(mag);
  if (neg && !sat)
    v = 0UL - v;
  value = static_cast<unsigned int>(v);
  return true;
}

bool TextScanner::readFloat(float& value) { return m_pImpl->scanReal(value); }

bool TextScanner::readDouble(double& value) { return m_pImpl->scanReal(value); }

size_t TextScanner::readDoubles(double* values, size_t count) {
  return m_pImpl->scanReals(values, count);
}

size_t TextScanner::readFloats(float* values, size_t count) {
  return m_pImpl->scanReals(values, count);
}

bool TextScanner::readWord(std::string& word, size_t maxLen) {
  Impl& d = *m_pImpl;
  word.clear();
  if (!d.skipSpace())
    return false;
  for (;;) {
    const char* p = d.base + d.pos;
    size_t avail = d.lim - d.pos;
    if (maxLen != 0)
      avail = std::min(avail, maxLen - word.size());
    const char* e = p + avail;
    const char* q = p;
    while (q < e && !kSpace.v[static_cast<unsigned char>(*q)])
      ++q;
    word.append(p, q);
    d.pos = static_cast<size_t>(q - d.base);
    if (q < d.base + d.lim || (maxLen != 0 && word.size() >= maxLen))
      return true;
    if (!d.refill()) {
      d.eofFlag = true;
      return true;
    }
  }
}

bool TextScanner::readLine(std::string& line, size_t bufSize) {
  line.clear();
  if (bufSize == 0)
    return false;
  size_t got =
      m_pImpl->readLineInto(bufSize - 1, [&](const char* p, size_t n) { line.append(p, n); });
  return got > 0 || bufSize == 1;
}

bool TextScanner::readLine(char* buffer, size_t bufSize, size_t* length) {
  if (length)
    *length = 0;
  if (bufSize == 0 || !buffer)
    return false;
  char* out = buffer;
  size_t got = m_pImpl->readLineInto(bufSize - 1, [&](const char* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  });
  buffer[got] = '\0';
  if (length)
    *length = got;
  return got > 0 || bufSize == 1;
}

void TextScanner::skipLine() {
  Impl& d = *m_pImpl;
  for (;;) {
    if (d.pos >= d.lim && !d.refill()) {
      d.eofFlag = true;
      return;
    }
    const char* p = d.base + d.pos;
    const void* nl = std::memchr(p, '\n', d.lim - d.pos);
    if (nl) {
      d.pos = static_cast<size_t>(static_cast<const char*>(nl) - d.base) + 1;
      return;
    }
    d.pos = d.lim;
  }
}

uint64_t TextScanner::skipLines(uint64_t count, size_t bufSize) {
  if (bufSize == 0)
    return 0;
  return m_pImpl->skipLineReads(count, bufSize - 1);
}

void TextScanner::skipWhitespace() { m_pImpl->skipSpace(); }

int TextScanner::peek() {
  Impl& d = *m_pImpl;
  if (d.pos >= d.lim && !d.refill()) {
    d.eofFlag = true;
    return -1;
  }
  return static_cast<unsigned char>(d.base[d.pos]);
}

int TextScanner::get() {
  Impl& d = *m_pImpl;
  if (d.pos >= d.lim && !d.refill()) {
    d.eofFlag = true;
    return -1;
  }
  return static_cast<unsigned char>(d.base[d.pos++]);
}

void TextScanner::window(const char*& first, const char*& last) const {
  first = m_pImpl->base + m_pImpl->pos;
  last = m_pImpl->base + m_pImpl->lim;
}

void TextScanner::consumeTo(const char* p) {
  m_pImpl->pos = static_cast<size_t>(p - m_pImpl->base);
}

bool TextScanner::extend() {
  if (m_pImpl->fill())
    return true;
  m_pImpl->eofFlag = true;
  return false;
}

bool TextScanner::eof() const { return m_pImpl->eofFlag; }

bool TextScanner::error() const { return m_pImpl->errorFlag; }

bool TextScanner::atEnd() {
  Impl& d = *m_pImpl;
  return d.pos >= d.lim && !d.refill();
}

void TextScanner::rewind() { seek(0); }

bool TextScanner::seek(uint64_t offset) {
  Impl& d = *m_pImpl;
  if (!d.opened)
    return false;
  d.eofFlag = false;
  d.errorFlag = false;
  if (d.isMemory) {
    // Past the end is allowed, as with fseek; reads there find the end.
    if (offset <= d.total) {
      d.baseOff = 0;
      d.pos = static_cast<size_t>(offset);
    } else {
      d.baseOff = offset - d.total;
      d.pos = d.lim;
    }
    return true;
  }
  if (offset >= d.baseOff && offset <= d.baseOff + d.lim) {
    d.pos = static_cast<size_t>(offset - d.baseOff);
    // The file position still follows the window; like fseek, look again for
    // bytes beyond an end seen before (a file that is still being written).
    std::clearerr(d.file);
    d.sourceDone = false;
    return true;
  }
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  if (fseeko(d.file, static_cast<off_t>(offset), SEEK_SET) != 0)
    return false;
  d.baseOff = offset;
  d.pos = d.lim = 0;
  d.sourceDone = false;
  return true;
}

uint64_t TextScanner::tell() const { return m_pImpl->baseOff + m_pImpl->pos; }

uint64_t TextScanner::size() const { return m_pImpl->total; }

SplitSource TextScanner::splitSource() const {
  const Impl& d = *m_pImpl;
  SplitSource source;
  source.size = d.total;
  if (d.isMemory)
    source.data = d.base; // a memory block's window is the block itself
  else if (d.file)
    source.fd = fileno(d.file);
  return source;
}

} // namespace io
} // namespace postdata
