#pragma once
// The cores this process may run on: what a thread count is planned from. The number of
// cores the machine has (std::thread::hardware_concurrency) overstates it under an
// affinity mask (taskset, a batch system) or a container's CPU quota, and threads beyond
// it only take turns on the same cores.

#include <cstddef>
#include <string>

namespace postdata {
namespace io {

// The CPUs of the calling thread's affinity mask, lowered to the cgroup CPU quota
// (cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us, rounded up to whole
// cores); at least 1. The mask is asked on every call, the quota once per process.
unsigned usableCores();

// For a fixed pool of at most wanted threads besides the calling one: how many helper
// threads to start (0 where the process has one core).
unsigned helperThreads(unsigned wanted);

// Threads for work of units units, each thread worth unitsPerThread of them (fewer are
// done before a thread would have started): at most most and the usable cores, at least 1.
unsigned threadsForWork(size_t units, size_t unitsPerThread, unsigned most);

// Parses a cgroup v2 "cpu.max" text ("max 100000", "150000 100000"): the cores the quota
// gives, rounded up, or 0 for no quota or text it cannot read.
unsigned coresOfCpuMax(const char* text);
// The same from cgroup v1 cpu.cfs_quota_us and cpu.cfs_period_us values.
unsigned coresOfCfsQuota(long long quota, long long period);
// The cores the CPU quota of the process's cgroup gives (the smallest along the path up to
// the hierarchy's root; v2 first, then v1), 0 for none: from the files procCgroup
// (/proc/self/cgroup) and mountInfo (/proc/self/mountinfo), every mount point behind
// prefix ("" for the real ones).
unsigned cgroupQuotaCores(const std::string& procCgroup, const std::string& mountInfo,
                          const std::string& prefix);

} // namespace io
} // namespace postdata
