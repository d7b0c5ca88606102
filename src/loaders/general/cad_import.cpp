#include "loaders/general/cad_import.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "io/helper_programs.h"

namespace fs = std::filesystem;

namespace postdatareader {
namespace detail {

namespace {

constexpr const char* kDiagnosticsFile = "converter-diagnostics.txt";
// Conversion folders are named by this and the process id of their owner.
constexpr const char* kFolderPrefix = "postdata-cad-";

// The folder temporary files go to, or the reason there is none.
bool temporaryRoot(fs::path& root, std::string& message) {
  std::error_code ec;
  const char* named = std::getenv("TMPDIR");
  if (named != nullptr && *named != '\0' && !fs::is_directory(fs::path(named), ec)) {
    message = std::string("No temporary folder for the conversion: ") + named +
              " (environment variable TMPDIR) " +
              (fs::exists(fs::path(named), ec) ? "is not a folder." : "does not exist.");
    return false;
  }
  root = fs::absolute(fs::temp_directory_path(ec), ec);
  if (ec) {
    message = "No temporary folder for the conversion: " + ec.message();
    return false;
  }
  return true;
}

// Removes the conversion folders of processes that ended without removing theirs
// (killed during an import): folders of this user whose owner process is gone.
void removeAbandonedFolders(const fs::path& root) {
  std::error_code ec;
  const size_t prefix = std::strlen(kFolderPrefix);
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix, kFolderPrefix) != 0)
      continue;
    const size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix || dash - prefix > 9 ||
        name.find_first_not_of("0123456789", prefix) != dash)
      continue;
    const pid_t owner = static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
    struct stat info {};
    if (owner <= 0 || owner == getpid() || lstat(it->path().c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
      continue;
    if (kill(owner, 0) == 0 || errno != ESRCH)
      continue; // alive, or not ours to ask about
    std::error_code removal;
    fs::remove_all(it->path(), removal); // links inside are removed, never followed
  }
}

// The name the converter's input link gets: the file's own (the converter puts it into
// the model's title line), with control characters, a line feed among them, as '_'.
std::string inputName(const fs::path& source) {
  std::string name = source.filename().string();
  if (name.size() > 200)
    name = "geometry" + name.substr(name.rfind('.'));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '_';
  }
  return name;
}

std::string formatValue(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The first line the converter printed on its error output, cut to a readable length.
std::string firstDiagnosticLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  for (int i = 0; i < 20 && std::getline(in, line); ++i) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    if (!line.empty())
      break;
  }
  if (line.size() > 400)
    line.resize(400);
  return line;
}

} // namespace

bool isCadPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos)
    return false;
  const char* ext = path.c_str() + dot + 1;
  return strcasecmp(ext, "igs") == 0 || strcasecmp(ext, "iges") == 0;
}

std::string converterDirectory(const std::optional<std::string>& setting) {
  if (setting)
    return *setting;
  // Set but empty is no folder named: the default one serves.
  if (const char* value = std::getenv(kConverterDirVariable); value != nullptr && *value != '\0')
    return value;
#ifdef POSTDATA_BUILD_CONVERTER_DIR
  return postdata::io::helperProgramFolder(POSTDATA_BUILD_CONVERTER_DIR);
#else
  return postdata::io::helperProgramFolder(nullptr);
#endif
}

std::vector<std::string> converterArguments(const std::string& input,
                                            const postdata::CADPOSITIONS& pos) {
  const double scale = pos.dScale;
  const std::pair<const char*, double> values[] = {
      {"-sx", scale},       {"-sy", scale},       {"-sz", scale},
      {"-tx", pos.dTransX}, {"-ty", pos.dTransY}, {"-tz", pos.dTransZ},
      {"-rx", pos.dRotX},   {"-ry", pos.dRotY},   {"-rz", pos.dRotZ}};
  std::vector<std::string> args = {"-i", input, "-iges", "-kn3"};
  for (const auto& option : values) {
    args.emplace_back(option.first);
    args.push_back(formatValue(option.second));
  }
  return args;
}

std::unique_ptr<CadConversion> CadConversion::create(const std::string& igesPath,
                                                     std::string& message) {
  std::error_code ec;
  // The converter runs in another working directory: the link must not be relative.
  const fs::path source = fs::absolute(fs::path(igesPath), ec);
  if (ec) {
    message = "Cannot resolve the path " + igesPath + ": " + ec.message();
    return nullptr;
  }
  fs::path root;
  if (!temporaryRoot(root, message))
    return nullptr;
  removeAbandonedFolders(root);
  std::string pattern = (root / (kFolderPrefix + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    message = "Cannot create a folder for the conversion in " + root.string() + ": " +
              std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<CadConversion> conversion(new CadConversion(pattern));

  // The input keeps the file's name, unless it is so long that the converter's names
  // beside it would not fit.
  conversion->m_strInput = (fs::path(pattern) / inputName(source)).string();
  conversion->m_strOutput =
      conversion->m_strInput.substr(0, conversion->m_strInput.rfind('.')) + ".kn3";
  fs::create_symlink(source, conversion->m_strInput, ec);
  if (ec) {
    message = "Cannot prepare the conversion of " + igesPath + ": " + ec.message();
    return nullptr;
  }
  return conversion;
}

CadConversion::~CadConversion() {
  std::error_code ec;
  fs::remove_all(m_strFolder, ec); // links are removed, never followed
}

bool CadConversion::run(const std::string& converterDir, const postdata::CADPOSITIONS& pos,
                        std::string& message) const {
  const std::string program(kConverterProgram);
  if (converterDir.empty()) {
    message = "No folder is set for the converter " + program + " (environment variable " +
              kConverterDirVariable + ").";
    return false;
  }
  std::error_code ec;
  const fs::path folder = fs::absolute(fs::path(converterDir), ec);
  if (ec || !fs::is_directory(folder, ec)) {
    message = "The converter folder " + converterDir + " is not a folder.";
    return false;
  }
  // Absolute, because the child resolves it after changing into the folder.
  const std::string executable = (folder / program).string();
  if (access(executable.c_str(), X_OK) != 0) {
    message = "No converter program " + executable + ": " + std::strerror(errno);
    return false;
  }

  std::vector<std::string> args = converterArguments(m_strInput, pos);
  args.insert(args.begin(), executable);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  const std::string diagnostics = (fs::path(m_strFolder) / kDiagnosticsFile).string();
  postdata::io::HelperSpawn spawn;
  spawn.changeFolder(folder.c_str());
  spawn.open(0, "/dev/null", O_RDONLY);
  spawn.open(1, "/dev/null", O_WRONLY);
  spawn.open(2, diagnostics.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = -1;
  const int error = spawn.start(executable.c_str(), argv.data(), 3, child);
  if (error != 0) {
    message = "Cannot start " + executable + ": " + std::strerror(error);
    return false;
  }

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) {
    // The host reaps its children itself (SIGCHLD ignored): only the output can tell.
    return true;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return true;
  const std::string printed = firstDiagnosticLine(diagnostics);
  if (WIFSIGNALED(status)) {
    // Stopped from outside (or by its own bounds, which it explains first).
    message = program + " " + postdata::io::signalText(WTERMSIG(status)) +
              (printed.empty() ? "." : ": " + printed);
    return false;
  }
  message = printed.empty()
                ? program + " ended with status " + std::to_string(WEXITSTATUS(status)) + "."
                : printed;
  return false;
}

} // namespace detail
} // namespace postdatareader
