#include "io/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace postdata {
namespace io {

namespace {

std::string readSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return in || in.eof() ? text : std::string();
}

// A cgroup hierarchy's folder for this process: where it is mounted, and the process's
// folder below the mount's root. Empty when not found.
struct CgroupFolder {
  std::string mountPoint;
  std::string relative; // "" or "/a/b"
};

bool hasWord(const std::string& list, const char* word) {
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ','))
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
  std::ifstream in(sources.procCgroup);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
      continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    if (v2 ? (id == "0" && controllers.empty()) : hasWord(controllers, "cpu")) {
      path = line.substr(second + 1);
      return true;
    }
  }
  return false;
}

bool findCgroupFolder(const CgroupSources& sources, bool v2, CgroupFolder& folder) {
  std::string path;
  if (!findCgroupPath(sources, v2, path))
    return false;
  std::ifstream in(sources.mountInfo);
  std::string line;
  while (std::getline(in, line)) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos)
      continue;
    std::stringstream before(line.substr(0, dash));
    std::stringstream after(line.substr(dash + 3));
    std::string id, parent, device, root, mountPoint, type, source, options;
    if (!(before >> id >> parent >> device >> root >> mountPoint) || !(after >> type >> source))
      continue;
    after >> options;
    if (v2 ? type != "cgroup2" : (type != "cgroup" || !hasWord(options, "cpu")))
      continue;
    // The process's folder lies below the mount's root (a container mounts its own).
    if (root == "/")
      root.clear();
    if (path.compare(0, root.size(), root) != 0 ||
        (path.size() > root.size() && path[root.size()] != '/'))
      continue;
    folder.mountPoint = sources.prefix + mountPoint;
    folder.relative = path.substr(root.size());
    if (folder.relative == "/")
      folder.relative.clear();
    return true;
  }
  return false;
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
      const std::string period = readSmallFile(dir + "/cpu.cfs_period_us");
      if (quota.empty() || period.empty())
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
  static const unsigned uiQuota = cgroupQuotaCores("/proc/self/cgroup", "/proc/self/mountinfo", "");
  unsigned uiCores = maskCores();
  if (uiCores == 0)
    uiCores = std::thread::hardware_concurrency();
  if (uiQuota != 0)
    uiCores = uiCores == 0 ? uiQuota : std::min(uiCores, uiQuota);
  return std::max(1u, uiCores);
}

unsigned helperThreads(unsigned wanted) { return std::min(wanted, usableCores() - 1); }

} // namespace io
} // namespace postdata
