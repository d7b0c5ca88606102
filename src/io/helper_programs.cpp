#include "io/helper_programs.h"

#include <dlfcn.h>

#include <filesystem>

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

} // namespace io
} // namespace postdata
