// One kind of load, repeated in one process and each timed: the first is what a user of
// the command line or a script that opens one file pays (fresh pages, nothing kept), the
// later ones what a long-lived process pays. bench/run_fresh.py runs it once per side in
// a fresh process, round by round.
//
//   bench_fresh_load curves <path> [loads]   CFLThLoader::fnLoadModel and the loader's
//       release (timed, as pypostdata.open releases it), the result freed before the next
//       load; also the peak memory the first load added (VmHWM) against
//       the bytes of the values it hands out
//   bench_fresh_load general <path> [loads]   the same through CFLGeneralLoader, which
//       picks the loader as pypostdata.open does
//   bench_fresh_load hdf5 <path> [loads]      CFLHdf5Loader: model, fnUpdateOffset, every
//       fnLoadNextFrame and the loader's release
//   bench_fresh_load general-animation <path> [loads]   the same through CFLGeneralLoader,
//       as pypostdata.open(path, frames="all")
//   bench_fresh_load bare <path> <offset> [loads]   the bare from_chars loop over the
//       file's bytes from offset on, already in memory
// Prints key=value pairs: load_1=... load_2=... (seconds), faults_1=... (minor page faults
// of each load), and more per mode.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "bare_loop.h"
#include "loaders/curves/th_loader.h"
#include "loaders/general/general_loader.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/plot_data.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Minor page faults of the process so far: a load writing into fresh pages pays one per
// 4 kB page.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Kilobytes of a /proc/self/status field (VmHWM, VmRSS).
double statusKilobytes(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  double kilobytes = 0;
  char line[256];
  const size_t length = std::strlen(field);
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      kilobytes = std::atof(line + length + 1);
      break;
    }
  if (status != nullptr)
    std::fclose(status);
  return kilobytes;
}

// Values of every curve (x and y), as bytes of doubles; 0 when nothing loaded.
double curveBytes(postdata::CDGenericData* data, double& checksum) {
  auto* plot = dynamic_cast<postdata::CDPlotData*>(data);
  if (plot == nullptr)
    return 0;
  double bytes = 0;
  const double* lastX = nullptr;
  for (size_t g = 0; g < plot->fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot->fnGetPlotGroup(int(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(int(s));
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(int(c));
        const unsigned n = curve->fnGetSize();
        const double* y = curve->fnGetYData();
        for (unsigned i = 0; i < n; ++i)
          checksum += y[i];
        bytes += 8.0 * n;
        if (curve->fnGetXData() != lastX) // a shared time axis counts once
          bytes += 8.0 * n;
        lastX = curve->fnGetXData();
      }
    }
  }
  return bytes;
}

template <typename Loader> int curves(const char* path, int loads) {
  for (int k = 1; k <= loads; ++k) {
    const double rssBefore = statusKilobytes("VmRSS");
    const long faults = minorFaults();
    const auto t0 = Clock::now();
    std::unique_ptr<postdata::CDGenericData> result;
    int error = 0;
    {
      // Released within the timing, as pypostdata.open releases it.
      Loader loader;
      result.reset(loader.fnLoadModel(path));
      error = loader.fnGetErrorNum();
    }
    const double seconds = since(t0);
    const long loadFaults = minorFaults() - faults;
    if (!result) {
      std::fprintf(stderr, "%s did not load: error %d\n", path, error);
      return 1;
    }
    double checksum = 0;
    const double bytes = curveBytes(result.get(), checksum);
    std::printf("load_%d=%.6f faults_%d=%ld ", k, seconds, k, loadFaults);
    if (k == 1)
      std::printf("peak_kb=%.0f result_kb=%.0f checksum=%.17g ",
                  statusKilobytes("VmHWM") - rssBefore, bytes / 1024.0, checksum);
  }
  std::printf("\n");
  return 0;
}

template <typename Loader> int animation(const char* path, int loads) {
  for (int k = 1; k <= loads; ++k) {
    const long faults = minorFaults();
    const auto t0 = Clock::now();
    std::unique_ptr<postdata::CDGenericData> result;
    double model = 0;
    int frames = 0;
    {
      // Released within the timing, as pypostdata.open(path, frames="all") releases it
      // after the last frame.
      Loader loader;
      result.reset(loader.fnLoadModel(path));
      auto* animation = dynamic_cast<postdata::CDAnimationData*>(result.get());
      if (animation == nullptr) {
        std::fprintf(stderr, "%s: not an animation\n", path);
        return 1;
      }
      animation->fnUpdateOffset();
      model = since(t0);
      while (loader.fnLoadNextFrame() > 0)
        ++frames;
    }
    const double seconds = since(t0);
    std::printf("load_%d=%.6f model_%d=%.6f faults_%d=%ld frames=%d ", k, seconds, k, model, k,
                minorFaults() - faults, frames);
  }
  std::printf("\n");
  return 0;
}

int bare(const char* path, size_t offset, int loads) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (offset > bytes.size())
    return 1;
  for (int k = 1; k <= loads; ++k) {
    const auto t0 = Clock::now();
    const postdata::bench::BareLoopResult r =
        postdata::bench::bareParseDoubles(bytes.data() + offset, bytes.size() - offset);
    std::printf("load_%d=%.6f count=%zu ", k, since(t0), r.count);
  }
  std::printf("\n");
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "curves")
    return curves<postdatareader::CFLThLoader>(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "general")
    return curves<postdatareader::CFLGeneralLoader>(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "hdf5")
    return animation<postdatareader::CFLHdf5Loader>(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "general-animation")
    return animation<postdatareader::CFLGeneralLoader>(argv[2], argc > 3 ? std::atoi(argv[3]) : 2);
  if (mode == "bare" && argc > 3)
    return bare(argv[2], std::strtoul(argv[3], nullptr, 10), argc > 4 ? std::atoi(argv[4]) : 2);
  std::fprintf(stderr,
               "usage: bench_fresh_load curves|general|hdf5|general-animation <path> [loads]\n"
               "       bench_fresh_load bare <path> <offset> [loads]\n");
  return 2;
}
