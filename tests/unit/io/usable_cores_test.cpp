#include "io/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
