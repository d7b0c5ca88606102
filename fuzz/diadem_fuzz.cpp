// DIAdem data sets on arbitrary input: the bytes up to the first 0x1E are the header
// "in.dat"; the parts after it are the data files "1", "2" and "3" in the same folder
// (a header names them in field 211). The set is loaded through the time-history loader
// and read channel by channel through DiademFile.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "curve_readers/diadem/diadem_file.h"
#include "loaders/curves/th_loader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::WorkDir dir("postdata_diadem_fuzz");
  const std::string header = dir.file("in.dat");
  const char* const dataNames[] = {"1", "2", "3"};
  for (const char* name : dataNames)
    std::remove(dir.file(name).c_str());

  size_t begin = 0;
  size_t part = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i != size && data[i] != 0x1E)
      continue;
    const std::string path = part == 0 ? header : dir.file(dataNames[part - 1]);
    fuzz_support::writeFile(path, data + begin, i - begin);
    begin = i + 1;
    if (++part == 4)
      break;
  }

  {
    postdatareader::CFLThLoader loader;
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(header.c_str()));
    if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
      volatile double sink = fuzz_support::touchPlot(*plot);
      (void)sink;
    }
  }
  try {
    postdatareader::diadem::DiademFile file(header);
    double sum = 0;
    for (unsigned i = 0; i < file.channelCount(); ++i) {
      try {
        for (double v : file.channelValues(i))
          sum += v;
      } catch (const std::exception&) {
      }
    }
    volatile double sink = sum;
    (void)sink;
  } catch (const std::exception&) {
  }
  return 0;
}
