// Generic ASCII time-history and energy files through the time-history loader. The first
// byte selects the extension (and so the reader); the rest is the file's content. The
// file is written to a private temporary folder and loaded, and every curve is read.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "loaders/curves/th_loader.h"
#include "fuzz_support.h"

namespace {

// Generic kinds, both energy kinds, the content test ("grp" is no key) and a whole-match row.
const char* const kExtensions[] = {"aac", "energy", "enggrp", "grp", "lvl", "tst", "bds", "fhs"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const size_t kinds = sizeof(kExtensions) / sizeof(kExtensions[0]);
  static const fuzz_support::WorkDir dir("postdata_th_ascii_fuzz");
  const std::string path = dir.file(std::string("in.") + kExtensions[data[0] % kinds]);
  fuzz_support::writeFile(path, data + 1, size - 1);
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
    volatile double sink = fuzz_support::touchPlot(*plot);
    (void)sink;
  }
  std::remove(path.c_str());
  return 0;
}
