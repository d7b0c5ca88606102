#include "io/helper_programs.h"

#include <dlfcn.h>
#include <signal.h>
#include <string.h>

#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

namespace postdata {
namespace io {

namespace {

// Folder of the file this library was loaded from, empty when it cannot be told.
fs::path libraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&helperProgramFolder), &info) == 0 || !info.dli_fname)
    return {};
  std::error_code ec;
  fs::path file(info.dli_fname);
  // The main program may be named as it was started, relative to a working directory
  // that has changed since: the kernel knows where it lies.
  if (file.is_relative())
    file = fs::read_symlink("/proc/self/exe", ec);
  fs::path folder = fs::canonical(file, ec).parent_path();
  return ec ? fs::path() : folder;
}

// True when folder lies in tree or is tree itself (both made canonical).
[[maybe_unused]] bool insideFolder(const fs::path& folder, const char* tree) {
  if (folder.empty() || !tree || !*tree)
    return false;
  std::error_code ec;
  const fs::path root = fs::canonical(fs::path(tree), ec);
  if (ec)
    return false;
  const fs::path rest = folder.lexically_relative(root);
  return !rest.empty() && *rest.begin() != "..";
}

} // namespace

std::string helperProgramFolder(const char* buildFolder) {
  const fs::path library = libraryFolder();
#ifdef POSTDATA_BUILD_TREE_DIR
  // Code loaded from its build tree uses the programs built beside it.
  if (insideFolder(library, POSTDATA_BUILD_TREE_DIR))
    return buildFolder ? std::string(buildFolder) : std::string();
#else
  (void)buildFolder;
#endif
#ifdef POSTDATA_LIB_TO_BIN
  if (!library.empty())
    return (library / POSTDATA_LIB_TO_BIN).lexically_normal().string();
#endif
  return std::string();
}

std::string signalText(int signal) {
  const char* name = strsignal(signal);
  std::string text = "was stopped by signal " + std::to_string(signal);
  if (name != nullptr && *name != '\0')
    text += std::string(" (") + name + ")";
  return text;
}

HelperSpawn::HelperSpawn() {
  m_iError = posix_spawn_file_actions_init(&m_actions);
  m_bActions = m_iError == 0;
  if (m_iError == 0)
    m_iError = posix_spawnattr_init(&m_attributes);
  m_bAttributes = m_bActions && m_iError == 0;
}

HelperSpawn::~HelperSpawn() {
  if (m_bActions)
    posix_spawn_file_actions_destroy(&m_actions);
  if (m_bAttributes)
    posix_spawnattr_destroy(&m_attributes);
}

void HelperSpawn::changeFolder(const char* folder) {
  if (m_iError == 0)
    m_iError = posix_spawn_file_actions_addchdir_np(&m_actions, folder);
}

void HelperSpawn::open(int fd, const char* path, int flags, mode_t mode) {
  if (m_iError == 0)
    m_iError = posix_spawn_file_actions_addopen(&m_actions, fd, path, flags, mode);
}

void HelperSpawn::duplicate(int from, int to) {
  if (m_iError == 0)
    m_iError = posix_spawn_file_actions_adddup2(&m_actions, from, to);
}

int HelperSpawn::start(const char* executable, char* const argv[], int firstClosed, pid_t& child) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  if (m_iError == 0)
    m_iError = posix_spawn_file_actions_addclosefrom_np(&m_actions, firstClosed);
#else
  (void)firstClosed;
#endif
  // Handled signals fall back to their default in the program anyway; the ones the host
  // ignores stay ignored (a host under nohup keeps its helpers alive on a hang-up), every
  // other one is set to its default.
  sigset_t reset, none;
  sigemptyset(&reset);
  sigemptyset(&none);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
      sigaddset(&reset, sig);
  }
  if (m_iError == 0)
    m_iError = posix_spawnattr_setsigdefault(&m_attributes, &reset);
  if (m_iError == 0)
    m_iError = posix_spawnattr_setsigmask(&m_attributes, &none);
  if (m_iError == 0)
    m_iError =
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (m_iError == 0)
    m_iError = posix_spawn(&child, executable, &m_actions, &m_attributes, argv, environ);
  return m_iError;
}

} // namespace io
} // namespace postdata
