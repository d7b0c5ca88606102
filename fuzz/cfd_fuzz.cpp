// Adaptive-mesh (CFD) and gas-flow HDF5 files. The input is written to a private temporary
// file and loaded; every frame it announces is read, and each gas-flow collection's mesh
// is generated and walked: counts, topology, node coordinates, contour values per element
// and the minima and maxima of the cell values.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/cfd/gasflow_coll.h"

namespace {

void touch(postdata::CADGeneric* entity, int frame) {
  if (auto* gas = dynamic_cast<postdata::CADFeGasflowColl*>(entity)) {
    gas->setDiagnosticSink(postdata::CfdDiagnosticSink());
    const unsigned elements = gas->fnGetNrOfElements(frame);
    const unsigned nodes = gas->fnGetNrOfNodes(frame);
    const float* xyz = gas->fnGetNodeCoordinates(frame);
    for (unsigned e = 0; e < elements; ++e) {
      const unsigned* top = gas->fnGetTopology(frame, e);
      for (int c = 0; top != nullptr && c < 8; ++c) {
        if (top[c] >= nodes)
          __builtin_trap(); // an element naming a node that does not exist
        if (xyz != nullptr)
          (void)*(volatile const float*)(xyz + 3 * top[c] + 2);
      }
      (void)gas->fnGetContourValue(frame, 0, static_cast<int>(e));
    }
    float lo = 0, hi = 0;
    gas->fnGetMinMaxValues(false, 0, -1, -1, lo, hi, -1);
    gas->fnGetMinMaxValues(true, 0, 1, 2, lo, hi, frame);
  }
  if (auto* part = dynamic_cast<postdata::CADFePartColl*>(entity)) {
    const unsigned failed = part->fnGetNrOfFailed(frame);
    const unsigned* list = part->fnGetFailed(frame);
    for (unsigned i = 0; list != nullptr && i < failed; ++i)
      (void)*(volatile const unsigned*)(list + i);
    for (int c = 0; c < part->fnGetNoOfElementContourString() && c < 4; ++c)
      (void)part->fnGetContourValue(frame, c, 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::WorkDir dir("postdata_cfd_fuzz");
  const std::string path = dir.file("input.h5");
  fuzz_support::writeFile(path, data, size);
  {
    postdatareader::CFLHdf5Loader loader;
    fuzz_support::loadAndWalkFrames(loader, path, 8, touch);
  }
  std::remove(path.c_str());
  return 0;
}
