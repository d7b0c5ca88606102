// CSV reading on arbitrary input: the same bytes as a ".csv" file (the program's own
// dialect, then the sniffed reading when that fails) and as a ".txt" file (which only
// the sniffed reading accepts).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "curve_readers/th_loader.h"

namespace {

class WorkDir {
public:
  WorkDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "csv_fuzz_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    m_path = pattern;
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

private:
  std::string m_path;
};

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::abort();
  }
  if (size > 0 && std::fwrite(data, 1, size, f) != size) {
    std::abort();
  }
  std::fclose(f);
}

void load(const std::string& path) {
  postdatareader::CFLThLoader loader;
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(path.c_str()));
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(result.get())) {
    // Walk the result so that every curve's arrays are read once.
    double sum = 0;
    for (size_t g = 0; g < plot->fnPlotGroupSize(); ++g) {
      postdata::CDPlotGroup* group = plot->fnGetPlotGroup(static_cast<int>(g));
      for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
        postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
        for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
          postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
          for (unsigned i = 0; i < curve->fnGetSize(); ++i) {
            sum += curve->fnGetXData()[i] + curve->fnGetYData()[i];
          }
        }
      }
    }
    volatile double sink = sum;
    (void)sink;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const WorkDir dir;
  for (const char* name : {"/in.csv", "/in.txt"}) {
    const std::string path = dir.path() + name;
    writeFile(path, data, size);
    load(path);
  }
  return 0;
}
