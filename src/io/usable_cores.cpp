#include "io/usable_cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace postdata {
namespace io {

namespace {

// The whole of a small file, or "" where it cannot be read; with firstLine, only up to
// its first line feed (one read for the one-line files of a cgroup).
std::string readFileText(const std::string& path, bool firstLine = false) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0 || text.size() > (size_t(1) << 20))
      break;
    text.append(buffer, static_cast<size_t>(got));
    if (firstLine && std::memchr(buffer, '\n', static_cast<size_t>(got)) != nullptr)
      break;
  }
  close(fd);
  return text;
}

// The first line of a small file.
std::string readSmallFile(const std::string& path) {
  std::string text = readFileText(path, true);
  const size_t end = text.find('\n');
  if (end != std::string::npos)
    text.resize(end);
  return text;
}

// Calls line(text) for every line of text.
template <typename Line> void forEachLine(const std::string& text, Line line) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos)
      end = text.size();
    if (line(text.substr(begin, end - begin)))
      return;
    begin = end + 1;
  }
}

// The next field of text after pos, separated by sep; false when there is none.
bool nextField(const std::string& text, size_t& pos, char sep, std::string& field) {
  while (sep == ' ' && pos < text.size() && text[pos] == ' ')
    ++pos;
  if (pos >= text.size())
    return false;
  size_t end = text.find(sep, pos);
  if (end == std::string::npos)
    end = text.size();
  field = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

// A cgroup hierarchy's folder for this process: where it is mounted, and the process's
// folder below the mount's root. Empty when not found.
struct CgroupFolder {
  std::string mountPoint;
  std::string relative; // "" or "/a/b"
};

bool hasWord(const std::string& list, const char* word) {
  size_t pos = 0;
  std::string item;
  while (nextField(list, pos, ',', item))
    if (item == word)
      return true;
  return false;
}

// Where the process's cgroup files are; a test points them elsewhere.
struct CgroupSources {
  std::string procCgroup;
  std::string mountInfo;
  std::string prefix; // before every mount point
};

// v2: the line "0::/path"; v1: the line whose controllers include "cpu".
bool findCgroupPath(const CgroupSources& sources, bool v2, std::string& path) {
  bool found = false;
  forEachLine(readFileText(sources.procCgroup), [&](const std::string& line) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
      return false;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (v2 ? (id == "0" && controllers.empty()) : hasWord(controllers, "cpu")) {
      path = line.substr(second + 1);
      found = true;
    }
    return found;
  });
  return found;
}

bool findCgroupFolder(const CgroupSources& sources, bool v2, CgroupFolder& folder) {
  std::string path;
  if (!findCgroupPath(sources, v2, path))
    return false;
  bool found = false;
  forEachLine(readFileText(sources.mountInfo), [&](const std::string& line) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos)
      return false;
    const std::string before = line.substr(0, dash);
    const std::string after = line.substr(dash + 3);
    std::string id, parent, device, root, mountPoint, type, source, options;
    size_t at = 0;
    if (!nextField(before, at, ' ', id) || !nextField(before, at, ' ', parent) ||
        !nextField(before, at, ' ', device) || !nextField(before, at, ' ', root) ||
        !nextField(before, at, ' ', mountPoint))
      return false;
    at = 0;
    if (!nextField(after, at, ' ', type) || !nextField(after, at, ' ', source))
      return false;
    nextField(after, at, ' ', options);
    if (v2 ? type != "cgroup2" : (type != "cgroup" || !hasWord(options, "cpu")))
      return false;
    // The process's folder lies below the mount's root (a container mounts its own).
    if (root == "/")
      root.clear();
    if (path.compare(0, root.size(), root) != 0 ||
        (path.size() > root.size() && path[root.size()] != '/'))
      return false;
    folder.mountPoint = sources.prefix + mountPoint;
    folder.relative = path.substr(root.size());
    if (folder.relative == "/")
      folder.relative.clear();
    found = true;
    return true;
  });
  return found;
}

// The smallest quota of the folder and every folder above it up to the mount point.
template <typename Read> unsigned smallestOnTheWayUp(const CgroupFolder& folder, Read read) {
  unsigned smallest = 0;
  std::string relative = folder.relative;
  for (;;) {
    const unsigned cores = read(folder.mountPoint + relative);
    if (cores != 0)
      smallest = smallest == 0 ? cores : std::min(smallest, cores);
    if (relative.empty())
      return smallest;
    relative.erase(relative.rfind('/'));
  }
}

unsigned quotaCores(const CgroupSources& sources) {
  CgroupFolder folder;
  if (findCgroupFolder(sources, true, folder)) {
    const unsigned cores = smallestOnTheWayUp(folder, [](const std::string& dir) {
      return coresOfCpuMax(readSmallFile(dir + "/cpu.max").c_str());
    });
    if (cores != 0)
      return cores;
  }
  if (findCgroupFolder(sources, false, folder)) {
    return smallestOnTheWayUp(folder, [](const std::string& dir) {
      const std::string quota = readSmallFile(dir + "/cpu.cfs_quota_us");
      if (quota.empty() || std::atoll(quota.c_str()) <= 0)
        return 0u; // -1: no quota, and no period to read
      const std::string period = readSmallFile(dir + "/cpu.cfs_period_us");
      if (period.empty())
        return 0u;
      return coresOfCfsQuota(std::atoll(quota.c_str()), std::atoll(period.c_str()));
    });
  }
  return 0;
}

unsigned maskCores() {
  // A mask for more CPUs than cpu_set_t holds needs a larger set.
  for (size_t cpus = CPU_SETSIZE; cpus <= (size_t(1) << 16); cpus *= 2) {
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::vector<unsigned char> set(bytes);
    cpu_set_t* mask = reinterpret_cast<cpu_set_t*>(set.data());
    if (sched_getaffinity(0, bytes, mask) == 0)
      return static_cast<unsigned>(CPU_COUNT_S(bytes, mask));
    if (errno != EINVAL)
      break;
  }
  return 0;
}

} // namespace

unsigned coresOfCfsQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0)
    return 0; // -1: no quota
  const long long cores = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<long long>(cores, 1 << 16));
}

unsigned coresOfCpuMax(const char* text) {
  if (text == nullptr || std::strncmp(text, "max", 3) == 0)
    return 0;
  char* end = nullptr;
  const long long quota = std::strtoll(text, &end, 10);
  if (end == text || *end != ' ')
    return 0;
  const char* periodText = end + 1;
  const long long period = std::strtoll(periodText, &end, 10);
  if (end == periodText)
    return 0;
  return coresOfCfsQuota(quota, period);
}

unsigned cgroupQuotaCores(const std::string& procCgroup, const std::string& mountInfo,
                          const std::string& prefix) {
  return quotaCores(CgroupSources{procCgroup, mountInfo, prefix});
}

unsigned usableCores() {
  unsigned uiCores = maskCores();
  if (uiCores == 0)
    uiCores = std::thread::hardware_concurrency();
  if (uiCores == 1)
    return 1; // no quota lowers it further
  static const unsigned uiQuota = cgroupQuotaCores("/proc/self/cgroup", "/proc/self/mountinfo", "");
  if (uiQuota != 0)
    uiCores = uiCores == 0 ? uiQuota : std::min(uiCores, uiQuota);
  return std::max(1u, uiCores);
}

unsigned threadsForWork(size_t units, size_t unitsPerThread, unsigned most) {
  const size_t worth = units / std::max<size_t>(unitsPerThread, 1);
  return static_cast<unsigned>(std::max<size_t>(1, std::min<size_t>({usableCores(), most, worth})));
}

unsigned helperThreads(unsigned wanted) { return std::min(wanted, usableCores() - 1); }

} // namespace io
} // namespace postdata
