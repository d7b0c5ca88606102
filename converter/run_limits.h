#pragma once

#include <cstddef>

namespace cadimport {

// Bounds of one conversion. A hostile file can make the geometry kernel run for minutes
// or allocate gigabytes; the converter stops instead, with a message that says which
// bound was hit. The environment variables POSTDATA_CONVERTER_CPU_SECONDS and
// POSTDATA_CONVERTER_MEMORY_MB change the defaults (for tests and very large models).
struct RunLimits {
  unsigned int uiCpuSeconds = 120;
  std::size_t uiMemoryMegabytes = 2048;
};

RunLimits runLimitsFromEnvironment();

// Sets the CPU-time and address-space limits of this process (the latter not under the
// address sanitizer, which needs terabytes of address space) and a handler that reports
// the CPU bound on standard error before the process ends with status 1.
void applyRunLimits(const RunLimits& limits);

// True when the address space came close to its bound: a failure then is the bound's.
bool memoryLimitReached();

// The message for a conversion that ran out of its memory bound.
const char* memoryLimitText();

} // namespace cadimport
