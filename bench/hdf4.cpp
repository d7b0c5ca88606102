// Loading an HDF4 curve file through the time-history loader (SD interface, attributes,
// widening to double, time axis, plot-data builder). bench/run_hdf4.py drives it round
// by round against pyhdf reading every data set of the same file.
//
//   bench_hdf4 time <path>     one timed load; prints key=value pairs
//   bench_hdf4 serve <path>    one timed load per line read from standard input, so that
//                              the loads run in one long-lived process like the peer's

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "curve_bench.h"

namespace {

void timeOnce(const char* path) {
  const postdata::bench::Run run = postdata::bench::loadCurvesOnce("bench_hdf4", path);
  std::printf("ours_seconds=%.9f ours_count=%zu ours_checksum=%.17g\n", run.seconds, run.count,
              run.checksum);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "time") == 0) {
    timeOnce(argv[2]);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) {
    std::string line;
    while (std::getline(std::cin, line)) {
      timeOnce(argv[2]);
    }
    return 0;
  }
  std::fprintf(stderr, "usage: bench_hdf4 time|serve <path>\n");
  return 2;
}
