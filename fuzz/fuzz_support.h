// Helpers shared by the fuzz targets: a private folder for the inputs, writing an input
// to a file, and reading every value of a plot result the way a host would.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/temp_dir.h"
#include "result_model/animation_data.h"
#include "result_model/energy_data.h"
#include "result_model/entity.h"
#include "result_model/plot_data.h"

namespace fuzz_support {

// A temporary folder of this process, removed when the process ends normally.
using WorkDir = fixtures::TempDir;

inline void writeFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::abort();
  }
  std::fclose(f);
}

// Sum of every curve value and link count, so that the sanitizers see each array read.
inline double touchPlot(postdata::CDPlotData& plot) {
  double sum = 0;
  for (size_t g = 0; g < plot.fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot.fnGetPlotGroup(static_cast<int>(g));
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
        for (unsigned k = 0; k < curve->fnGetSize(); ++k) {
          sum += curve->fnGetXData()[k] + curve->fnGetYData()[k];
        }
      }
    }
  }
  if (auto* energy = dynamic_cast<postdata::CDEnergyData*>(&plot)) {
    for (const postdata::CDEnergyLink& link : energy->links()) {
      sum += static_cast<double>(link.pudMaster->pudGroup->fnPlotSignalSize() +
                                 link.vpudSlaves.size());
    }
  }
  return sum;
}

// Loads path with an animation loader, appends up to maxFrames frames, then selects each of
// the first four stored frames in turn and hands every entity of the tree (collections
// walked) to touch(entity, frame). Answers the result, whatever its kind.
template <class Loader, class Touch>
std::unique_ptr<postdata::CDGenericData> loadAndWalkFrames(Loader& loader, const std::string& path,
                                                           int maxFrames, Touch touch) {
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  auto* anim = dynamic_cast<postdata::CDAnimationData*>(result.get());
  if (anim == nullptr)
    return result;
  anim->fnUpdateOffset();
  for (int i = 0; i < maxFrames && loader.fnLoadNextFrame() > 0; ++i) {
  }
  auto walk = [&](auto& self, postdata::CADGeneric* entity, int frame) -> void {
    touch(entity, frame);
    if (auto* coll = dynamic_cast<postdata::CADEntityCollection*>(entity))
      for (int i = 0; i < coll->fnGetNoOfEntities(); ++i)
        self(self, coll->fnGetEntityData(i), frame);
  };
  for (int f = 0; f < anim->fnGetNoOfStoredFrames() && f < 4; ++f) {
    anim->fnLoadFrame(f, 0);
    for (int e = 0; e < anim->fnGetNoOfEntities(); ++e)
      walk(walk, anim->fnGetGenericEntity(e), f);
  }
  return result;
}

} // namespace fuzz_support
