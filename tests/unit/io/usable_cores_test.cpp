#include "io/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "fixtures/temp_dir.h"
#include "io/text_split.h"

namespace {

TEST(UsableCores, CpuQuotaTexts) {
  struct Case {
    const char* text;
    unsigned cores;
  };
  const Case cases[] = {
      {"max 100000", 0},   {"100000 100000", 1}, {"150000 100000", 2},
      {"50000 100000", 1}, {"400000 100000", 4}, {"", 0},
      {"garbage", 0},      {"100000", 0},        {"-1 100000", 0},
      {"100000 0", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(postdata::io::coresOfCpuMax(c.text), c.cores) << "[" << c.text << "]";
  EXPECT_EQ(postdata::io::coresOfCfsQuota(-1, 100000), 0u);
  EXPECT_EQ(postdata::io::coresOfCfsQuota(200000, 100000), 2u);
  EXPECT_EQ(postdata::io::coresOfCfsQuota(200001, 100000), 3u);
}

// A cgroup tree in a folder: the process's cgroup file, a mount table and the quota files.
struct CgroupCase {
  const char* name;
  const char* procCgroup;
  const char* mountInfo; // mount points below the folder
  std::vector<std::pair<const char*, const char*>> files;
  unsigned cores;
};

TEST(UsableCores, QuotaFromTheProcessCgroupAndItsParents) {
  const char* v1Mounts = "37 36 0:33 / /cg/cpu rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
                         "39 36 0:35 / /cg/cpuset rw,relatime - cgroup cgroup rw,cpuset\n";
  const char* v2Mounts = "30 1 0:26 / /cg2 rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
  const CgroupCase cases[] = {
      {"v2 quota of the own cgroup",
       "0::/job\n",
       v2Mounts,
       {{"cg2/job/cpu.max", "250000 100000\n"}, {"cg2/cpu.max", "max 100000\n"}},
       3},
      {"v2 smaller quota of a parent",
       "0::/slice/job\n",
       v2Mounts,
       {{"cg2/slice/job/cpu.max", "max 100000\n"}, {"cg2/slice/cpu.max", "100000 100000\n"}},
       1},
      {"v2 without a quota", "0::/job\n", v2Mounts, {{"cg2/job/cpu.max", "max 100000\n"}}, 0},
      {"v1 quota, controllers listed together",
       "5:cpuset:/\n4:cpu,cpuacct:/batch\n",
       v1Mounts,
       {{"cg/cpu/batch/cpu.cfs_quota_us", "200000\n"},
        {"cg/cpu/batch/cpu.cfs_period_us", "100000\n"},
        {"cg/cpu/cpu.cfs_quota_us", "-1\n"},
        {"cg/cpu/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 no quota",
       "4:cpu,cpuacct:/\n",
       v1Mounts,
       {{"cg/cpu/cpu.cfs_quota_us", "-1\n"}, {"cg/cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a container's mount of its own cgroup",
       "0::/docker/abc\n",
       "30 1 0:26 /docker/abc /cg2 rw - cgroup2 cgroup2 rw\n",
       {{"cg2/cpu.max", "150000 100000\n"}},
       2},
      {"a mount of another container's cgroup",
       "0::/docker/abcd\n",
       "30 1 0:26 /docker/abc /cg2 rw - cgroup2 cgroup2 rw\n",
       {{"cg2/d/cpu.max", "150000 100000\n"}, {"cg2/cpu.max", "150000 100000\n"}},
       0},
      {"no cgroup file lines", "", v2Mounts, {}, 0},
      {"no cpu mount", "4:cpu:/\n", "", {}, 0},
  };
  for (const CgroupCase& c : cases) {
    const fixtures::TempDir dir;
    for (const auto& file : c.files) {
      std::filesystem::create_directories(
          std::filesystem::path(dir.file(file.first)).parent_path());
      dir.write(file.first, file.second);
    }
    EXPECT_EQ(postdata::io::cgroupQuotaCores(dir.write("cgroup", c.procCgroup),
                                             dir.write("mountinfo", c.mountInfo),
                                             dir.path().string()),
              c.cores)
        << c.name;
  }
}

// The first `count` CPUs of the current mask, or an empty set when it has fewer.
std::vector<int> firstCpus(unsigned count) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0)
    return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < count; ++cpu)
    if (CPU_ISSET(cpu, &mask))
      cpus.push_back(cpu);
  return cpus.size() == count ? cpus : std::vector<int>();
}

struct Planned {
  unsigned cores = 0;
  unsigned splitThreads = 0;
  unsigned helpers = 0;
  unsigned scanThreads = 0; // a scan of much work, at most 4 threads
  unsigned smallScan = 0;   // work for less than two threads
};

// What a process restricted to cpus plans: measured in a child, so that this process keeps
// its mask.
bool plannedOn(const std::vector<int>& cpus, Planned& planned) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
    return false;
  const pid_t child = fork();
  if (child == 0) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (int cpu : cpus)
      CPU_SET(cpu, &mask);
    Planned seen;
    if (sched_setaffinity(0, sizeof mask, &mask) == 0) {
      seen.cores = postdata::io::usableCores();
      seen.splitThreads = postdata::io::splitThreads(uint64_t(1) << 40, uint64_t(1) << 40);
      seen.helpers = postdata::io::helperThreads(3);
      seen.scanThreads = postdata::io::threadsForWork(size_t(1) << 40, 1000, 4);
      seen.smallScan = postdata::io::threadsForWork(1999, 1000, 4);
    }
    const bool written = write(pipeEnds[1], &seen, sizeof seen) == ssize_t(sizeof seen);
    _exit(written ? 0 : 1);
  }
  close(pipeEnds[1]);
  const bool read =
      child > 0 && ::read(pipeEnds[0], &planned, sizeof planned) == ssize_t(sizeof planned);
  close(pipeEnds[0]);
  int status = 0;
  if (child > 0)
    waitpid(child, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Pinned to one core (taskset -c 0), a large text file is read on the calling thread
// alone and no helper thread is started; on two, two threads share it.
TEST(UsableCores, ThreadsFollowTheAffinityMask) {
  Planned one;
  ASSERT_TRUE(plannedOn(firstCpus(1), one));
  EXPECT_EQ(one.cores, 1u);
  EXPECT_EQ(one.splitThreads, 1u);
  EXPECT_EQ(one.helpers, 0u);
  EXPECT_EQ(one.scanThreads, 1u);

  const std::vector<int> two = firstCpus(2);
  if (two.empty())
    GTEST_SKIP() << "fewer than two CPUs";
  Planned both;
  ASSERT_TRUE(plannedOn(two, both));
  EXPECT_EQ(both.cores, 2u);
  if (std::getenv("POSTDATA_TEXT_THREADS") == nullptr) {
    EXPECT_EQ(both.splitThreads, 2u);
  }
  EXPECT_EQ(both.helpers, 1u);
  EXPECT_EQ(both.scanThreads, 2u);
  EXPECT_EQ(both.smallScan, 1u);
}

TEST(UsableCores, NeverMoreThanTheMask) {
  const unsigned cores = postdata::io::usableCores();
  EXPECT_GE(cores, 1u);
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_LE(cores, unsigned(CPU_COUNT(&mask)));
  EXPECT_LE(postdata::io::splitThreads(uint64_t(1) << 40, uint64_t(1) << 40), cores);
}

} // namespace
