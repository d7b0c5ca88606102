// CSV reading on arbitrary input: the same bytes as a ".csv" file (the program's own
// dialect, then the sniffed reading when that fails) and as a ".txt" file (which only
// the sniffed reading accepts).

#include <cstdint>
#include <memory>
#include <string>

#include "loaders/curves/th_loader.h"
#include "fuzz_support.h"

namespace {

void load(const std::string& path) {
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
    volatile double sink = fuzz_support::touchPlot(*plot);
    (void)sink;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::WorkDir dir("postdata_csv_fuzz");
  for (const char* name : {"in.csv", "in.txt"}) {
    const std::string path = dir.file(name);
    fuzz_support::writeFile(path, data, size);
    load(path);
  }
  return 0;
}
