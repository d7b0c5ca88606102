// HDF4 curve reading on arbitrary input, through the time-history loader (".hdf").
// The HDF4 library reads in a child process and is not instrumented: its own faults
// end only that child (reported on standard error), and coverage guidance comes from
// the structural check and the reader around it.

#include <cstdint>
#include <memory>
#include <string>

#include "loaders/curves/th_loader.h"
#include "fuzz_support.h"

// The library leaks its records of files it failed to open: a known fault of its own.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdf.so\nleak:libmfhdf.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::WorkDir dir("postdata_hdf4_fuzz");
  const std::string path = dir.file("in.hdf");
  fuzz_support::writeFile(path, data, size);
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
    volatile double sink = fuzz_support::touchPlot(*plot);
    (void)sink;
  }
  return 0;
}
