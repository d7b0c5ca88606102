// Reading doubles from text: the text scanner against the bare from_chars loop
// (bench/bare_loop.h) and a plain fscanf("%lf") loop, on one generated file.
//
//   bench_scanner [megabytes]     (default 100)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bare_loop.h"
#include "io/text_scanner.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What one pass of a reader yields. Count and checksum serve to prove that all readers saw the
// same numbers; the readers leave seconds at zero and best() fills it in.
struct Run {
  size_t count = 0;
  double checksum = 0.0;
  double seconds = 0.0;
};

// Numbers the way solver output writes them: fixed-width exponent form and plain
// decimals, several per line.
void writeInput(const fs::path& path, size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror("bench_scanner: cannot write input");
    std::exit(1);
  }
  // The fixed seed gives the same sequence of numbers in every run, so results can be compared
  // between runs.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> mant(-1.0, 1.0);
  std::uniform_int_distribution<int> ex(-12, 12);
  std::vector<char> line(256);
  size_t written = 0;
  // The size is checked between lines only, so the file ends with a whole line and may exceed the
  // requested bytes by less than one line.
  for (size_t row = 0; written < bytes; ++row) {
    int n = 0;
    for (int k = 0; k < 6; ++k) {
      double v = mant(rng) * std::pow(10.0, ex(rng));
      // Columns 3 and 6 are plain decimals and the others use exponent form. Dividing by 1e6 keeps
      // the decimals below about seven digits before the point, so six fields fit easily into the
      // 256 bytes.
      n += std::snprintf(line.data() + n, line.size() - n, k % 3 == 2 ? " %.6f" : " %14.7E",
                         k % 3 == 2 ? v / 1e6 : v);
    }
    line[n++] = '\n';
    std::fwrite(line.data(), 1, n, f);
    written += n;
  }
  std::fclose(f);
}

// Times f from outside, overwriting the seconds it returns, and keeps the fastest pass whole, so
// that count, checksum and time belong together.
template <typename F> Run best(int reps, F&& f) {
  Run b;
  for (int i = 0; i < reps; ++i) {
    auto t0 = Clock::now();
    Run r = f();
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (i == 0 || r.seconds < b.seconds)
      b = r;
  }
  return b;
}

std::vector<char> slurp(const fs::path& path) {
  std::vector<char> data(fs::file_size(path));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fread(data.data(), 1, data.size(), f) != data.size()) {
    std::perror("bench_scanner: cannot read input");
    std::exit(1);
  }
  std::fclose(f);
  return data;
}

} // namespace

int main(int argc, char** argv) {
  size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  if (mb == 0)
    mb = 100;
  std::string tmpl = (fs::temp_directory_path() / "bench_scanner_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("bench_scanner: mkdtemp");
    return 1;
  }
  fs::path dir = tmpl;
  fs::path input = dir / "numbers.txt";
  // The argument counts units of 1048576 bytes while the report uses 1e6, so 100 shows up as about
  // 104.9 MB.
  writeInput(input, mb << 20);
  const double megabytes = double(fs::file_size(input)) / 1e6;
  const int reps = 7;

  // Bare loop on bytes already in memory (the file read is not timed); the
  // scanner reads the file itself, block by block. The contenders run in
  // alternation and the best round of each counts, which evens out machine load.
  std::vector<char> bytes = slurp(input);
  auto bareOnce = [&] {
    auto r = postdata::bench::bareParseDoubles(bytes.data(), bytes.size());
    return Run{r.count, r.checksum, 0.0};
  };
  auto scanOnce = [&] {
    Run r;
    postdata::io::TextScanner s;
    // Opening happens inside the timed call, so the scanner's time includes its file access.
    if (!s.open(input.string()))
      std::exit(1);
    double v;
    while (s.readDouble(v)) {
      r.checksum += v;
      ++r.count;
    }
    return r;
  };
  auto batchOnce = [&] {
    Run r;
    postdata::io::TextScanner s;
    if (!s.open(input.string()))
      std::exit(1);
    double v[256];
    size_t n;
    // A batch may be shorter than 256, so only n values are used, and zero ends the loop. Adding
    // them one by one in file order keeps the sum comparable bit for bit with the other readers.
    while ((n = s.readDoubles(v, 256)) > 0) {
      for (size_t i = 0; i < n; ++i)
        r.checksum += v[i];
      r.count += n;
    }
    return r;
  };
  Run bare, scan, scanBatch;
  for (int round = 0; round < reps; ++round) {
    auto keep = [&](Run& b, Run r) {
      // Round 0 is always taken, because a fresh Run holds zero seconds and no real time would
      // beat that.
      if (round == 0 || r.seconds < b.seconds)
        b = r;
    };
    keep(bare, best(1, bareOnce));
    keep(scan, best(1, scanOnce));
    keep(scanBatch, best(1, batchOnce));
  }
  bytes.clear();
  bytes.shrink_to_fit();
  // Runs just once, after the rounds, so its time is a single sample and not a best of seven.
  Run libc = best(1, [&] {
    Run r;
    std::FILE* f = std::fopen(input.c_str(), "rb");
    double v;
    while (std::fscanf(f, "%lf", &v) == 1) {
      r.checksum += v;
      ++r.count;
    }
    std::fclose(f);
    return r;
  });
  fs::remove_all(dir);

  auto row = [&](const char* name, const Run& r) {
    // The ratio is relative speed: 1.00 for the bare loop itself, and 0.50 for a reader that takes
    // twice as long.
    std::printf("%-28s %10zu numbers  %8.1f MB/s  %6.3f s  ratio to bare %.2f\n", name, r.count,
                megabytes / r.seconds, r.seconds, bare.seconds / r.seconds);
  };
  std::printf("input: %.1f MB of numeric text\n", megabytes);
  row("bare from_chars loop", bare);
  row("TextScanner::readDouble", scan);
  row("TextScanner::readDoubles", scanBatch);
  row("fscanf(\"%lf\")", libc);
  std::printf("scanner vs fscanf: %.1fx faster\n", libc.seconds / scan.seconds);
  // Exact comparison of the sums works because every reader adds the same values in the same
  // order; one number parsed differently would normally show. A mismatch also sets the exit code
  // to 1.
  bool same = scan.count == bare.count && scan.checksum == bare.checksum &&
              scanBatch.count == bare.count && libc.count == bare.count &&
              scan.checksum == libc.checksum && scanBatch.checksum == libc.checksum;
  if (!same) {
    std::printf("MISMATCH: the readers disagree on the numbers read\n");
    return 1;
  }
  return 0;
}
