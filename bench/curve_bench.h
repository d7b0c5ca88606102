// Timing helpers shared by the curve-file benchmarks: best-of-N runs and one timed load
// through the time-history loader with a checksum over the values it produced.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bare_loop.h"

#include "loaders/curves/th_loader.h"
#include "io/text_split.h"
#include "result_model/plot_data.h"

namespace postdata {
namespace bench {

using Clock = std::chrono::steady_clock;

struct Run {
  size_t count = 0;
  double checksum = 0.0;
  double seconds = 0.0;
  long faults = 0;        // minor page faults of the process during the load
  double cpuSeconds = 0.; // user and system time of all its threads during the load
};

struct Usage {
  long faults = 0;
  double cpuSeconds = 0.0;
};

inline Usage processUsage() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return Usage{ru.ru_minflt, seconds(ru.ru_utime) + seconds(ru.ru_stime)};
}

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

// Best of repeats runs of two works, alternately which goes first (round decides the
// first order), so that neither always finds the machine in the state the other left.
template <typename A, typename B>
void bestOfPairs(int repeats, int round, A&& first, B&& second, Run& a, Run& b) {
  for (int i = 0; i < repeats; ++i) {
    if ((i + round) % 2 == 0) {
      const Run ra = best(1, first);
      const Run rb = best(1, second);
      a = i == 0 || ra.seconds < a.seconds ? ra : a;
      b = i == 0 || rb.seconds < b.seconds ? rb : b;
    } else {
      const Run rb = best(1, second);
      const Run ra = best(1, first);
      a = i == 0 || ra.seconds < a.seconds ? ra : a;
      b = i == 0 || rb.seconds < b.seconds ? rb : b;
    }
  }
}

// Times the load alone; checking the result and freeing it come afterwards. The checksum
// covers every y value and the time values once, like the bare loop over the same table.
inline Run loadCurvesOnce(const char* name, const char* path) {
  postdatareader::CFLThLoader loader;
  const Usage u0 = processUsage();
  const auto t0 = Clock::now();
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path));
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const Usage u1 = processUsage();
  r.faults = u1.faults - u0.faults;
  r.cpuSeconds = u1.cpuSeconds - u0.cpuSeconds;
  auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get());
  if (plot == nullptr || plot->fnPlotGroupSize() != 1) {
    std::fprintf(stderr, "%s: the file did not load\n", name);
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

// The bare loop over bytes in memory, cut at line feeds into parts parsed side by side
// on as many threads: the speed-up the machine itself gives perfectly parallel parsing
// at the time, against which a split load's speed-up is read.
inline Run bareOnThreads(const std::string& bytes, unsigned parts) {
  std::vector<size_t> cuts{0};
  for (unsigned i = 1; i < parts; ++i) {
    const size_t share = std::max(cuts.back(), bytes.size() / parts * i);
    const size_t feed = bytes.find('\n', share);
    cuts.push_back(feed == std::string::npos ? bytes.size() : feed + 1);
  }
  cuts.push_back(bytes.size());
  std::vector<BareLoopResult> results(parts);
  const auto t0 = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned i = 1; i < parts; ++i)
    workers.emplace_back(
        [&, i] { results[i] = bareParseDoubles(bytes.data() + cuts[i], cuts[i + 1] - cuts[i]); });
  results[0] = bareParseDoubles(bytes.data(), cuts[1]);
  for (std::thread& worker : workers)
    worker.join();
  Run r;
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (const BareLoopResult& part : results) {
    r.count += part.count;
    r.checksum += part.checksum;
  }
  return r;
}

// The load on one thread against the split load on threads threads, best of repeats
// each, alternately which goes first, and the same for the bare loop over the file's
// bytes; prints key=value pairs. Non-zero when the two loads differ.
inline int timeThreads(const char* name, const char* path, int repeats, int round,
                       unsigned threads) {
  auto loadOn = [&](unsigned n) {
    return [=] {
      postdata::io::setSplitOverride(n, 0);
      const Run r = loadCurvesOnce(name, path);
      postdata::io::setSplitOverride(0, 0);
      return r;
    };
  };
  Run one;
  Run many;
  bestOfPairs(repeats, round, loadOn(1), loadOn(threads), one, many);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Run bareOne;
  Run bareMany;
  bestOfPairs(
      repeats, round, [&] { return bareOnThreads(bytes, 1); },
      [&] { return bareOnThreads(bytes, threads); }, bareOne, bareMany);
  std::printf("bare_one_seconds=%.6f bare_many_seconds=%.6f\n", bareOne.seconds, bareMany.seconds);
  std::printf("one_seconds=%.6f one_count=%zu one_checksum=%.17g one_faults=%ld one_cpu=%.6f\n",
              one.seconds, one.count, one.checksum, one.faults, one.cpuSeconds);
  std::printf("many_seconds=%.6f many_count=%zu many_checksum=%.17g many_faults=%ld "
              "many_cpu=%.6f threads=%u\n",
              many.seconds, many.count, many.checksum, many.faults, many.cpuSeconds, threads);
  if (one.count != many.count || one.checksum != many.checksum) {
    std::fprintf(stderr, "%s: the split load differs from the one-thread load\n", name);
    return 3;
  }
  return 0;
}

} // namespace bench
} // namespace postdata
