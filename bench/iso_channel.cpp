// Times the channel-file loader on a channel list against the bare number-parsing loop
// over the channel file's bytes, alternately which goes first (ROUND's parity decides the
// first order). Usage: bench_iso_channel MAIN CHANNEL [REPEATS] [ROUND]
// Prints key=value lines for bench/run_iso.py, which adds the numpy timing.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "loaders/curves/th_loader.h"
#include "result_model/plot_data.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MAIN CHANNEL [REPEATS] [ROUND]\n", argv[0]);
    return 2;
  }
  // At least one round always runs, even for "0" or text that atoi turns into 0, so the best times
  // below never stay at their 1e300 start value.
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const int round = argc > 4 ? std::atoi(argv[4]) : 0;

  // The channel file is read whole before any timing, so the bare loop is charged for parsing
  // only, while the loader gets just a path and pays for its own file access.
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());

  double bestLoader = 1e300;
  double bestBare = 1e300;
  unsigned int samples = 0;
  double checksum = 0.0;
  size_t bareCount = 0;
  auto timeBare = [&] {
    const auto t0 = std::chrono::steady_clock::now();
    postdata::bench::BareLoopResult bare =
        postdata::bench::bareParseDoubles(bytes.data(), bytes.size());
    bestBare = std::min(bestBare, seconds(t0));
    bareCount = bare.count;
  };
  for (int r = 0; r < repeats; ++r) {
    // With round 0 the loader goes first in r = 0 and the bare loop in r = 1; round 1 swaps that,
    // so neither side always profits from caches the other has warmed.
    const bool bareFirst = (r + round) % 2 == 1;
    if (bareFirst) {
      timeBare();
    }
    // The clock covers constructing the loader and loading, and is read before the result is
    // checked or summed.
    auto t0 = std::chrono::steady_clock::now();
    postdatareader::CFLThLoader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(argv[1]));
    bestLoader = std::min(bestLoader, seconds(t0));
    auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
    if (plot == nullptr || plot->fnGetPlotGroup(0) == nullptr ||
        plot->fnGetPlotGroup(0)->fnGetPlotSignal(0) == nullptr) {
      std::fprintf(stderr, "load failed, error %d\n", loader.fnGetErrorNum());
      return 1;
    }
    postdata::CDPlotCurve* curve = plot->fnGetPlotGroup(0)->fnGetPlotSignal(0)->fnGetPlotCurve(0);
    samples = curve->fnGetSize();
    // Reset in each round, so the printed checksum is the sum of one curve and not of all repeats.
    checksum = 0.0;
    for (unsigned int k = 0; k < samples; ++k) {
      checksum += curve->fnGetYData()[k];
    }
    if (!bareFirst) {
      timeBare();
    }
  }
  std::printf("bytes=%zu\nsamples=%u\nchecksum=%.17g\nloader_seconds=%.6f\n", bytes.size(), samples,
              checksum, bestLoader);
  std::printf("bare_numbers=%zu\nbare_seconds=%.6f\n", bareCount, bestBare);
  return 0;
}
