// Loading a large generic ASCII time-history file through CFLThLoader::fnLoadModel,
// against the bare from_chars loop over the bytes of its number table.
// bench/run_th_ascii.py drives it and adds pandas.read_csv(sep=r"\s+").
//
//   bench_th_ascii generate <path> <signals> <components> <steps>
//   bench_th_ascii time <path> [repeats] [round]   prints key=value pairs; ours and the
//       bare loop alternate, the round's parity deciding which goes first
//   bench_th_ascii threads <path> [repeats] [round] [threads]   the load on one thread
//       against the load split over threads threads (default 4), alternating the same way

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "curve_bench.h"
#include "loaders/curves/th_loader.h"

using postdata::bench::Clock;
using postdata::bench::loadCurvesOnce;
using postdata::bench::Run;

namespace {

int generate(const char* path, int signals, int components, long steps) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) {
    std::perror("bench_th_ascii: cannot write the input");
    return 1;
  }
  std::fprintf(f, "Linear accelerations\nbenchmark run\n%d %d\n", signals, components);
  for (int s = 0; s < signals; ++s)
    std::fprintf(f, "Body %d [m/s2]\n", s + 1);
  for (int c = 0; c < components; ++c)
    std::fprintf(f, "Component %d\n", c + 1);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> value(-2000.0, 2000.0);
  const size_t perStep = static_cast<size_t>(signals) * static_cast<size_t>(components);
  std::vector<char> line(64 + 24 * perStep);
  for (long k = 0; k < steps; ++k) {
    int n = std::snprintf(line.data(), line.size(), "%.6e", static_cast<double>(k) * 1e-4);
    for (size_t i = 0; i < perStep; ++i)
      n += std::snprintf(line.data() + n, line.size() - n, i % 3 == 2 ? " %.6e" : " %.5f",
                         value(rng));
    line[n++] = '\n';
    std::fwrite(line.data(), 1, n, f);
  }
  std::fclose(f);
  return 0;
}

// Offset of the number table: after two title lines, the counts and the name lines.
size_t tableOffset(const std::string& bytes) {
  size_t pos = 0;
  auto nextLine = [&]() { pos = bytes.find('\n', pos) + 1; };
  nextLine();
  nextLine();
  const int signals = std::atoi(bytes.c_str() + pos);
  const int components = std::atoi(bytes.c_str() + bytes.find(' ', pos));
  nextLine();
  for (int i = 0; i < signals + components; ++i)
    nextLine();
  return pos;
}

int timeAll(const char* path, int repeats, int round) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t offset = tableOffset(bytes);
  // The bare loop gets the bytes in memory: reading the file is not part of its time.
  Run ours;
  Run bare;
  postdata::bench::bestOfPairs(
      repeats, round, [&] { return loadCurvesOnce("bench_th_ascii", path); },
      [&] {
        const auto t0 = Clock::now();
        postdata::bench::BareLoopResult res =
            postdata::bench::bareParseDoubles(bytes.data() + offset, bytes.size() - offset);
        Run r;
        r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        r.count = res.count;
        r.checksum = res.checksum;
        return r;
      },
      ours, bare);

  std::printf("megabytes=%.3f table_offset=%zu\n", bytes.size() / 1e6, offset);
  std::printf("ours_seconds=%.6f ours_count=%zu ours_checksum=%.17g\n", ours.seconds, ours.count,
              ours.checksum);
  std::printf("bare_seconds=%.6f bare_count=%zu bare_checksum=%.17g\n", bare.seconds, bare.count,
              bare.checksum);
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 6)
    return generate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]));
  if (mode == "time" && argc >= 3)
    return timeAll(argv[2], argc > 3 ? std::atoi(argv[3]) : 3, argc > 4 ? std::atoi(argv[4]) : 0);
  if (mode == "threads" && argc >= 3)
    return postdata::bench::timeThreads(
        "bench_th_ascii", argv[2], argc > 3 ? std::atoi(argv[3]) : 3,
        argc > 4 ? std::atoi(argv[4]) : 0, argc > 5 ? unsigned(std::atoi(argv[5])) : 4u);
  std::fprintf(stderr, "usage: bench_th_ascii generate <path> <signals> <components> <steps>\n"
                       "       bench_th_ascii time <path> [repeats] [round]\n"
                       "       bench_th_ascii threads <path> [repeats] [round] [threads]\n");
  return 2;
}
