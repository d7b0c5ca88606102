// Loading a large numeric CSV file through the sniffed path of the time-history loader
// (dialect detection, value reader, plot-data builder), against the bare from_chars
// loop over the same bytes. bench/run_csv.py drives it and adds pandas.read_csv.
//
//   bench_csv generate <path> <rows> <columns>
//   bench_csv time <path> [repeats]        prints key=value pairs

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "curve_readers/th_loader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int generate(const char* path, long rows, int columns) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror("bench_csv: cannot write the input");
    return 1;
  }
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-2000.0, 2000.0);
  std::vector<char> line(64 + 32 * static_cast<size_t>(columns));
  for (long r = 0; r < rows; ++r) {
    int n = std::snprintf(line.data(), line.size(), "%.5f", static_cast<double>(r) * 1e-5);
    for (int c = 1; c < columns; ++c) {
      n += std::snprintf(line.data() + n, line.size() - n, c % 4 == 3 ? ",%.6e" : ",%.6f",
                         value(rng));
    }
    line[n++] = '\n';
    std::fwrite(line.data(), 1, n, f);
  }
  std::fclose(f);
  return 0;
}

struct Run {
  size_t count = 0;
  double checksum = 0.0;
  double seconds = 0.0;
};

// Best of the repeats; a work that times itself reports its own seconds.
template <typename F> Run best(int repeats, F&& work) {
  Run b;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = Clock::now();
    Run r = work();
    if (r.seconds == 0.0) {
      r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    if (i == 0 || r.seconds < b.seconds) {
      b = r;
    }
  }
  return b;
}

// Times the load alone: checking the result and freeing it come afterwards.
Run loadOnce(const char* path) {
  postdatareader::CFLThLoader loader;
  const auto t0 = Clock::now();
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path));
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
  if (plot == nullptr || plot->fnPlotGroupSize() != 1) {
    std::fprintf(stderr, "bench_csv: the file did not load\n");
    std::exit(1);
  }
  postdata::CDPlotGroup* group = plot->fnGetPlotGroup(0);
  bool first = true;
  for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
    postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
    for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
      postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
      const unsigned n = curve->fnGetSize();
      for (unsigned i = 0; i < n; ++i) {
        r.checksum += curve->fnGetYData()[i];
        if (first) {
          r.checksum += curve->fnGetXData()[i];
        }
      }
      r.count += static_cast<size_t>(n) * (first ? 2 : 1);
      first = false;
    }
  }
  return r;
}

std::vector<char> slurp(const char* path) {
  std::vector<char> data(fs::file_size(path));
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr || std::fread(data.data(), 1, data.size(), f) != data.size()) {
    std::perror("bench_csv: cannot read the input");
    std::exit(1);
  }
  std::fclose(f);
  return data;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 5) {
    return generate(argv[2], std::atol(argv[3]), std::atoi(argv[4]));
  }
  if (mode != "time" || argc < 3) {
    std::fprintf(stderr, "usage: bench_csv generate <path> <rows> <columns>\n"
                         "       bench_csv time <path> [repeats]\n");
    return 2;
  }
  const char* path = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;

  const Run ours = best(repeats, [&] { return loadOnce(path); });
  const std::vector<char> bytes = slurp(path);
  const Run bare = best(repeats, [&] {
    const postdata::bench::BareLoopResult b =
        postdata::bench::bareParseDoubles(bytes.data(), bytes.size());
    return Run{b.count, b.checksum, 0.0};
  });

  std::printf("megabytes=%.3f\n", megabytes);
  std::printf("ours_seconds=%.6f\nours_count=%zu\nours_checksum=%.17g\n", ours.seconds, ours.count,
              ours.checksum);
  std::printf("bare_seconds=%.6f\nbare_count=%zu\nbare_checksum=%.17g\n", bare.seconds, bare.count,
              bare.checksum);
  return ours.count == bare.count ? 0 : 3;
}
