// Loading a large numeric CSV file through the sniffed path of the time-history loader
// (dialect detection, value reader, plot-data builder), against the bare from_chars
// loop over the same bytes. bench/run_csv.py drives it and adds pandas.read_csv.
//
//   bench_csv generate <path> <rows> <columns> [short|long]
//       short: 6 decimals, every fourth column with an exponent; long: 17 significant
//       digits with exponents
//   bench_csv time <path> [repeats] [round]   prints key=value pairs; ours and the bare
//       loop alternate, the round's parity deciding which goes first
//   bench_csv threads <path> [repeats] [round] [threads]   the load on one thread against
//       the load split over threads threads (default 4), alternating the same way

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "curve_bench.h"
#include "loaders/curves/th_loader.h"

namespace fs = std::filesystem;
using postdata::bench::Clock;
using postdata::bench::loadCurvesOnce;
using postdata::bench::Run;

namespace {

int generate(const char* path, long rows, int columns, bool longNumbers) {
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
      const char* format = longNumbers ? ",%.16e" : c % 4 == 3 ? ",%.6e" : ",%.6f";
      n += std::snprintf(line.data() + n, line.size() - n, format, value(rng));
    }
    line[n++] = '\n';
    std::fwrite(line.data(), 1, n, f);
  }
  std::fclose(f);
  return 0;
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
  if (mode == "generate" && (argc == 5 || argc == 6)) {
    return generate(argv[2], std::atol(argv[3]), std::atoi(argv[4]),
                    argc == 6 && std::string(argv[5]) == "long");
  }
  if (mode == "threads" && argc >= 3) {
    return postdata::bench::timeThreads("bench_csv", argv[2], argc > 3 ? std::atoi(argv[3]) : 3,
                                        argc > 4 ? std::atoi(argv[4]) : 0,
                                        argc > 5 ? unsigned(std::atoi(argv[5])) : 4u);
  }
  if (mode != "time" || argc < 3) {
    std::fprintf(stderr, "usage: bench_csv generate <path> <rows> <columns> [short|long]\n"
                         "       bench_csv time <path> [repeats] [round]\n"
                         "       bench_csv threads <path> [repeats] [round] [threads]\n");
    return 2;
  }
  const char* path = argv[2];
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const double megabytes = static_cast<double>(fs::file_size(path)) / 1e6;

  const int round = argc > 4 ? std::atoi(argv[4]) : 0;
  const std::vector<char> bytes = slurp(path);
  Run ours;
  Run bare;
  postdata::bench::bestOfPairs(
      repeats, round, [&] { return loadCurvesOnce("bench_csv", path); },
      [&] {
        const postdata::bench::BareLoopResult b =
            postdata::bench::bareParseDoubles(bytes.data(), bytes.size());
        return Run{b.count, b.checksum, 0.0};
      },
      ours, bare);

  std::printf("megabytes=%.3f\n", megabytes);
  std::printf("ours_seconds=%.6f\nours_count=%zu\nours_checksum=%.17g\n", ours.seconds, ours.count,
              ours.checksum);
  std::printf("bare_seconds=%.6f\nbare_count=%zu\nbare_checksum=%.17g\n", bare.seconds, bare.count,
              bare.checksum);
  return ours.count == bare.count ? 0 : 3;
}
