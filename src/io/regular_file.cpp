/*
 * Opens a path for reading only if it leads to a regular file, and turns failures into errno
 * values and short texts. openRegularFile does the work: it opens without blocking, checks the
 * descriptor with fstat, then restores blocking reads. The stream and yes/no variants call it and
 * pass its error on, then wrap or close the descriptor they got.
 */
#include "io/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace postdata {
namespace io {

int openRegularFile(const std::string& path, int* error) noexcept {
  int reason = 0;
  int fd = -1;
  if (path.empty()) {
    reason = ENOENT;
  } else {
    // O_NONBLOCK keeps open() of a FIFO without writer from waiting forever.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      reason = errno;
    } else {
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        reason = errno;
      } else if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      } else {
        // Regular files never block; plain blocking reads from here on.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
          reason = errno;
      }
      // The reason was noted before close can change errno; the caller gets -1 and has nothing to
      // close.
      if (reason != 0) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  if (error)
    *error = reason;
  return fd;
}

std::FILE* openRegularStream(const std::string& path, int* error) noexcept {
  const int fd = openRegularFile(path, error);
  if (fd < 0)
    return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it is still open
  // here and must be closed, after errno is saved.
  std::FILE* file = ::fdopen(fd, "rb");
  if (!file) {
    if (error)
      *error = errno;
    ::close(fd);
  }
  return file;
}

bool isReadableRegularFile(const std::string& path, int* error) noexcept {
  const int fd = openRegularFile(path, error);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

std::string openFailureText(int error) {
  switch (error) {
  case 0:
    return "no error";
  case ENOENT:
    return "no such file";
  case EACCES:
  case EPERM:
    return "permission denied";
  case ELOOP:
    return "too many levels of symbolic links";
  case EISDIR:
    return "is a directory";
  case EINVAL:
    return "not a regular file";
  case ENOTDIR:
    return "a folder in the path is not a folder";
  case ENAMETOOLONG:
    return "file name too long";
  default:
    return std::strerror(error);
  }
}

} // namespace io
} // namespace postdata
