/*
 * Feeds a std::istream from a file descriptor through one block of 65536 bytes. underflow refills
 * the block when it is used up, xsgetn combines copies from it with direct reads for large
 * requests, and seeks move the descriptor and drop the block. They share one rule: the descriptor
 * stands just behind the block's last byte, so the reading position is its offset less the unread
 * bytes.
 */
#include "io/regular_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "io/regular_file.h"

namespace postdata {
namespace io {

RegularFileStream::Buffer::Buffer(const std::string& path) {
  m_fd = openRegularFile(path, &m_error);
  setg(m_data, m_data, m_data);
}

RegularFileStream::Buffer::~Buffer() { close(); }

void RegularFileStream::Buffer::close() {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
  // With the block emptied, the next read reaches underflow, which sees m_fd at -1 and reports the
  // end.
  setg(m_data, m_data, m_data);
}

RegularFileStream::Buffer::int_type RegularFileStream::Buffer::underflow() {
  if (gptr() < egptr())
    return traits_type::to_int_type(*gptr());
  if (m_fd < 0)
    return traits_type::eof();
  ssize_t got;
  do
    got = ::read(m_fd, m_data, kBlock);
  while (got < 0 && errno == EINTR);
  if (got <= 0)
    return traits_type::eof();
  setg(m_data, m_data, m_data + got);
  return traits_type::to_int_type(*gptr());
}

// What the block holds first; a rest of a block or more comes straight from the file,
// without passing through the block.
std::streamsize RegularFileStream::Buffer::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  while (done < n) {
    const std::streamsize buffered = egptr() - gptr();
    if (buffered > 0) {
      const std::streamsize take = std::min(buffered, n - done);
      std::memcpy(s + done, gptr(), static_cast<size_t>(take));
      gbump(static_cast<int>(take));
      done += take;
    } else if (n - done < static_cast<std::streamsize>(kBlock)) {
      // underflow fills the block but consumes nothing; the next round copies from it. With 10
      // bytes buffered and 70000 wanted, the remaining 69990 exceed a block and are read directly
      // instead.
      if (traits_type::eq_int_type(underflow(), traits_type::eof()))
        break;
    } else {
      if (m_fd < 0)
        break;
      ssize_t got;
      do
        got = ::read(m_fd, s + done, static_cast<size_t>(n - done));
      while (got < 0 && errno == EINTR);
      if (got <= 0)
        break;
      done += got;
    }
  }
  return done;
}

RegularFileStream::Buffer::pos_type
RegularFileStream::Buffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                   std::ios_base::openmode which) {
  if (m_fd < 0 || !(which & std::ios_base::in))
    return pos_type(off_type(-1));
  // The descriptor stands at the end of the buffered block.
  const off_type buffered = egptr() - gptr();
  off_type target;
  if (dir == std::ios_base::cur) {
    const off_t here = ::lseek(m_fd, 0, SEEK_CUR);
    if (here < 0)
      return pos_type(off_type(-1));
    // After a first block of 65536 bytes with 100 consumed, here is 65536 and buffered 65436, so
    // off 0 gives 100.
    target = static_cast<off_type>(here) - buffered + off;
  } else if (dir == std::ios_base::beg) {
    target = off;
  } else {
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (end < 0)
      return pos_type(off_type(-1));
    target = static_cast<off_type>(end) + off;
  }
  if (target < 0 || ::lseek(m_fd, static_cast<off_t>(target), SEEK_SET) < 0)
    return pos_type(off_type(-1));
  setg(m_data, m_data, m_data);
  return pos_type(target);
}

RegularFileStream::Buffer::pos_type
RegularFileStream::Buffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

RegularFileStream::RegularFileStream(const std::string& path)
    : std::istream(nullptr), m_buffer(path) {
  // The istream base is built before m_buffer and so starts with a null buffer, which sets badbit;
  // rdbuf clears that state.
  rdbuf(&m_buffer);
  if (!m_buffer.isOpen())
    setstate(std::ios_base::failbit);
}

RegularFileStream::~RegularFileStream() = default;

void RegularFileStream::close() {
  m_buffer.close();
  setstate(std::ios_base::failbit);
}

} // namespace io
} // namespace postdata
