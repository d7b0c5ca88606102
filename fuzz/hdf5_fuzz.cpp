// HDF5 result files of every kind. The input is written to a private temporary file,
// loaded, every frame it announces is read, and what a host would look at is read
// back: frame values, contours with their minima and maxima, failures and curves.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"

namespace {

void touch(postdata::CADGeneric* entity, int frame) {
  if (auto* data = dynamic_cast<postdata::CADEntityData*>(entity)) {
    if (float* v = data->fnGetFrameData(0))
      for (unsigned i = 0; i < data->fnGetFrameDataSize(); ++i)
        (void)*(volatile float*)(v + i);
  }
  float lo = 0, hi = 0;
  if (auto* model = dynamic_cast<postdata::CADFeModelColl*>(entity)) {
    if (model->fnGetNoOfNodeContourString() > 0)
      model->fnGetMinMaxValues(false, 0, -1, -1, lo, hi, frame);
    if (const float* xyz = model->fnGetVertexPointer(0))
      (void)*(volatile float*)(xyz + 3 * model->fnGetNoOfNodes() - 1);
  }
  if (auto* part = dynamic_cast<postdata::CADFePartColl*>(entity)) {
    if (part->fnGetNoOfElementContourString() > 0)
      part->fnGetMinMaxValues(false, part->fnGetNoOfElementContourString() - 1, -1, -1, lo, hi,
                              frame);
    const unsigned failed = part->fnGetNrOfFailed(frame);
    const unsigned* list = part->fnGetFailed(frame);
    for (unsigned i = 0; list != nullptr && i < failed; ++i)
      (void)*(volatile unsigned*)(list + i);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::WorkDir dir("postdata_hdf5_fuzz");
  const std::string path = dir.file("input.h5");
  fuzz_support::writeFile(path, data, size);
  {
    postdatareader::CFLHdf5Loader loader;
    std::unique_ptr<postdata::CDGenericData> result =
        fuzz_support::loadAndWalkFrames(loader, path, 16, touch);
    if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
      volatile double sink = fuzz_support::touchPlot(*plot);
      (void)sink;
    }
  }
  std::remove(path.c_str());
  return 0;
}
