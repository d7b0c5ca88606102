#pragma once

#include <istream>
#include <streambuf>
#include <string>

namespace postdata {
namespace io {

// An input stream over a regular file, opened the way openRegularFile opens it: a FIFO,
// device or folder leaves the stream failed at once instead of blocking in open or
// feeding endless bytes. Seeking works as on a std::ifstream opened for reading.
class RegularFileStream : public std::istream {
public:
  explicit RegularFileStream(const std::string& path);
  ~RegularFileStream() override;
  RegularFileStream(const RegularFileStream&) = delete;
  RegularFileStream& operator=(const RegularFileStream&) = delete;

  // The errno value of a failed open (0 when the file is open).
  int openError() const { return m_buffer.openError(); }
  // The open file's descriptor, -1 when none is open; for reads apart from the stream.
  int descriptor() const { return m_buffer.descriptor(); }
  void close();

private:
  class Buffer : public std::streambuf {
  public:
    explicit Buffer(const std::string& path);
    ~Buffer() override;
    bool isOpen() const { return m_fd >= 0; }
    int openError() const { return m_error; }
    int descriptor() const { return m_fd; }
    void close();

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* s, std::streamsize n) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  private:
    static constexpr std::size_t kBlock = 1 << 16;
    int m_fd = -1;
    int m_error = 0;
    char m_data[kBlock];
  };
  Buffer m_buffer;
};

} // namespace io
} // namespace postdata
