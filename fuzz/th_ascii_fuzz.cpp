// Generic ASCII time-history and energy files through the time-history loader. The first
// byte selects the extension (and so the reader); the rest is the file's content. The
// file is written to a private temporary folder and loaded, and every curve is read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "curve_readers/th_loader.h"
#include "result_model/energy_data.h"
#include "result_model/plot_data.h"

namespace {

// Generic kinds, both energy kinds, the content test ("grp" is no key) and a whole-match row.
const char* const kExtensions[] = {"aac", "energy", "enggrp", "grp", "lvl", "tst", "bds", "fhs"};

const std::filesystem::path& workDir() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("postdata_th_ascii_fuzz_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size)
      std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

double touch(postdata::CDPlotData& plot) {
  double sum = 0;
  for (size_t g = 0; g < plot.fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot.fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
        for (unsigned k = 0; k < curve->fnGetSize(); ++k)
          sum += curve->fnGetXData()[k] + curve->fnGetYData()[k];
      }
    }
  }
  if (auto* energy = dynamic_cast<postdata::CDEnergyData*>(&plot))
    for (const postdata::CDEnergyLink& link : energy->links())
      sum += link.pudMaster->pudGroup->fnPlotSignalSize() + link.vpudSlaves.size();
  return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t kinds = sizeof(kExtensions) / sizeof(kExtensions[0]);
  const std::string path =
      (workDir() / (std::string("in.") + kExtensions[data[0] % kinds])).string();
  writeFile(path, data + 1, size - 1);
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
    volatile double sink = touch(*plot);
    (void)sink;
  }
  std::remove(path.c_str());
  return 0;
}
