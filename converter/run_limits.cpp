#include "run_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cadimport {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Written once before the limits are set; the signal handler only reads them.
char g_acCpuText[160];
char g_acMemoryText[160];
unsigned long long g_uiMemoryLimitKb = 0;

extern "C" void onCpuLimit(int) {
  const ssize_t n = ::write(STDERR_FILENO, g_acCpuText, std::strlen(g_acCpuText));
  (void)n;
  _exit(1);
}

unsigned long long fromEnvironment(const char* pcName, unsigned long long ullDefault) {
  const char* pcValue = std::getenv(pcName);
  if (!pcValue || !*pcValue)
    return ullDefault;
  char* pcEnd = nullptr;
  const unsigned long long ull = std::strtoull(pcValue, &pcEnd, 10);
  return (*pcEnd == '\0' && ull > 0) ? ull : ullDefault;
}

// Never raises a limit the caller set lower.
void lowerLimit(int iResource, rlim_t uiSoft, rlim_t uiHard) {
  struct rlimit udNow {};
  if (getrlimit(iResource, &udNow) != 0)
    return;
  if (udNow.rlim_max != RLIM_INFINITY && udNow.rlim_max < uiHard)
    uiHard = udNow.rlim_max;
  if (udNow.rlim_cur != RLIM_INFINITY && udNow.rlim_cur < uiSoft)
    uiSoft = udNow.rlim_cur;
  if (uiSoft > uiHard)
    uiSoft = uiHard;
  struct rlimit udNew {
    uiSoft, uiHard
  };
  setrlimit(iResource, &udNew);
}

} // namespace

RunLimits runLimitsFromEnvironment() {
  RunLimits udLimits;
  udLimits.uiCpuSeconds = static_cast<unsigned int>(
      fromEnvironment("POSTDATA_CONVERTER_CPU_SECONDS", udLimits.uiCpuSeconds));
  udLimits.uiMemoryMegabytes = static_cast<std::size_t>(
      fromEnvironment("POSTDATA_CONVERTER_MEMORY_MB", udLimits.uiMemoryMegabytes));
  return udLimits;
}

void applyRunLimits(const RunLimits& limits) {
  std::snprintf(g_acCpuText, sizeof g_acCpuText,
                "CadImporterTest: the conversion was stopped after %u s of CPU time (its "
                "limit)\n",
                limits.uiCpuSeconds);
  std::snprintf(g_acMemoryText, sizeof g_acMemoryText,
                "the conversion needs more memory than its limit of %zu MB",
                limits.uiMemoryMegabytes);
  struct sigaction udAction {};
  udAction.sa_handler = onCpuLimit;
  sigemptyset(&udAction.sa_mask);
  sigaction(SIGXCPU, &udAction, nullptr);
  // The soft limit raises SIGXCPU; the hard one, a little later, ends the process for
  // good should the handler not run.
  lowerLimit(RLIMIT_CPU, limits.uiCpuSeconds, limits.uiCpuSeconds + 5);
  if (!kAddressSanitizer) {
    const rlim_t uiBytes = static_cast<rlim_t>(limits.uiMemoryMegabytes) << 20;
    lowerLimit(RLIMIT_AS, uiBytes, uiBytes);
    struct rlimit udNow {};
    if (getrlimit(RLIMIT_AS, &udNow) == 0 && udNow.rlim_cur != RLIM_INFINITY)
      g_uiMemoryLimitKb = udNow.rlim_cur >> 10;
  }
}

bool memoryLimitReached() {
  if (kAddressSanitizer || g_uiMemoryLimitKb == 0)
    return false;
  // The kernel turns many allocation failures into quiet empty results; the peak of the
  // address space tells whether the bound was what stopped it.
  std::FILE* pStatus = std::fopen("/proc/self/status", "r");
  if (!pStatus)
    return false;
  char acLine[256];
  unsigned long long ullPeakKb = 0;
  while (std::fgets(acLine, sizeof acLine, pStatus))
    if (std::sscanf(acLine, "VmPeak: %llu kB", &ullPeakKb) == 1)
      break;
  std::fclose(pStatus);
  return ullPeakKb >= g_uiMemoryLimitKb / 10 * 9;
}

const char* memoryLimitText() { return g_acMemoryText[0] ? g_acMemoryText : "not enough memory"; }

} // namespace cadimport
