// Loading an HDF4 curve file through the time-history loader (SD interface, attributes,
// widening to double, time axis, plot-data builder). bench/run_hdf4.py drives it round
// by round against pyhdf reading every data set of the same file.
//
//   bench_hdf4 time <path>     one timed load; prints key=value pairs
//   bench_hdf4 serve <path> [curves samples]
//                              one timed load per line read from standard input, so that
//                              the loads run in one long-lived process like the peer's;
//                              with curves and samples, each line also times the bare loop
//                              that writes as many fresh curve arrays of that length

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "curve_bench.h"
#include "fresh_memory.h"

namespace {

void timeOnce(const char* path, size_t arrays, size_t samples) {
  const postdata::bench::Run run = postdata::bench::loadCurvesOnce("bench_hdf4", path);
  std::printf("ours_seconds=%.9f ours_count=%zu ours_checksum=%.17g", run.seconds, run.count,
              run.checksum);
  if (arrays != 0) {
    std::printf(" fresh_seconds=%.9f", postdata::bench::freshArraysSeconds(arrays, samples));
  }
  std::printf("\n");
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "time") == 0) {
    timeOnce(argv[2], 0, 0);
    return 0;
  }
  if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "serve") == 0) {
    const size_t arrays = argc == 5 ? std::strtoul(argv[3], nullptr, 10) : 0;
    const size_t samples = argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 0;
    std::string line;
    while (std::getline(std::cin, line)) {
      timeOnce(argv[2], arrays, samples);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: bench_hdf4 time|serve <path> [curves samples]\n");
  return 2;
}
