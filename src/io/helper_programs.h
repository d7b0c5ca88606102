#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>

namespace postdata {
namespace io {

// Folder of the helper programs that go with this library (the converter, the HDF4
// reader): for code loaded from its build tree (the shared library, or a program that
// links the objects), buildFolder, where that program is built (empty when it is not);
// otherwise the bin folder of the installation the library lies in, found relative to
// the library so that a moved installation still finds it. Empty when neither is known.
std::string helperProgramFolder(const char* buildFolder);

// How a helper ended by a signal, in words: "was stopped by signal 1 (Hangup)".
std::string signalText(int signal);

// Starts a helper program, without a shell, with the file actions the caller adds, with
// an empty signal mask, the signals the host ignores still ignored (SIGHUP under nohup,
// an interpreter's SIGPIPE: the programs check every write) and every other one at its
// default, and with the caller's environment. The first failing step stops the rest;
// start() answers it.
class HelperSpawn {
public:
  HelperSpawn();
  ~HelperSpawn();
  HelperSpawn(const HelperSpawn&) = delete;
  HelperSpawn& operator=(const HelperSpawn&) = delete;

  void changeFolder(const char* folder);
  void open(int fd, const char* path, int flags, mode_t mode = 0);
  void duplicate(int from, int to);
  // Starts executable with argv (ending with nullptr); the descriptors from firstClosed on
  // that the host left open (pipes, sockets) are closed in the program. 0 or an errno.
  int start(const char* executable, char* const argv[], int firstClosed, pid_t& child);

private:
  posix_spawn_file_actions_t m_actions;
  posix_spawnattr_t m_attributes;
  bool m_bActions = false;
  bool m_bAttributes = false;
  int m_iError = 0;
};

} // namespace io
} // namespace postdata
