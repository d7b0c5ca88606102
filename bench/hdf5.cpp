// Peak memory of an HDF5 animation load: fnLoadModel, fnUpdateOffset and every
// fnLoadNextFrame of one file, against the bytes the result stores per frame (frame
// arrays and node and element contour tables). Timing against h5py is in run_hdf5.py.
//
// Usage: bench_hdf5 peak <file>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"

namespace {

// The high-water mark of this process image (ru_maxrss would carry the parent's over exec).
double peakMegabytes() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  double kilobytes = 0;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %lf", &kilobytes) == 1)
      break;
  }
  if (status != nullptr)
    std::fclose(status);
  return kilobytes / 1024.0;
}

// Bytes of the contour tables stored per frame in the collection and below it.
double contourBytesPerFrame(postdata::CADGeneric* entity) {
  double bytes = 0;
  if (auto* model = dynamic_cast<postdata::CADFeModelColl*>(entity))
    bytes += 4.0 * model->fnGetNoOfNodes() * model->fnGetNoOfNodeContourString();
  if (auto* part = dynamic_cast<postdata::CADFePartColl*>(entity))
    bytes += 4.0 * part->fnGetNrOfElements(0) * part->fnGetNoOfElementContourString();
  if (auto* coll = dynamic_cast<postdata::CADEntityCollection*>(entity))
    for (int i = 0; i < coll->fnGetNoOfEntities(); ++i)
      bytes += contourBytesPerFrame(coll->fnGetEntityData(i));
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "peak") != 0) {
    std::fprintf(stderr, "usage: %s peak <file>\n", argv[0]);
    return 2;
  }
  const double before = peakMegabytes();
  postdatareader::CFLHdf5Loader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(argv[2]));
  auto* animation = dynamic_cast<postdata::CDAnimationData*>(result.get());
  if (animation == nullptr) {
    std::fprintf(stderr, "not an animation: error %d\n", loader.fnGetErrorNum());
    return 1;
  }
  animation->fnUpdateOffset();
  int frames = 0;
  while (loader.fnLoadNextFrame() > 0)
    ++frames;
  const double peak = peakMegabytes() - before;
  double perFrame = 4.0 * animation->fnGetFrameSize();
  for (int e = 0; e < animation->fnGetNoOfEntities(); ++e)
    perFrame += contourBytesPerFrame(animation->fnGetGenericEntity(e));
  const double stored = perFrame * frames / (1024.0 * 1024.0);
  std::printf("peak memory %.1f MB for %d frames storing %.1f MB: ratio %.3f (goal <= 1.1)\n", peak,
              frames, stored, peak / stored);
  return 0;
}
