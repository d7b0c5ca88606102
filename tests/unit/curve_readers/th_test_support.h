#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "loaders/curves/th_loader.h"
#include "fixtures/temp_dir.h"
#include "io/text_scanner.h"
#include "result_model/plot_data.h"

namespace th_test {

// A folder of its own per test, removed afterwards.
using TempDir = fixtures::TempDir;

// Opens the loader's internals to the tests.
class Loader : public postdatareader::CFLThLoader {
public:
  using CFLThLoader::fileKindDescription;
  using CFLThLoader::isEnergyGroupFile;
  using CFLThLoader::readNumber;

  // Makes text the open file, as fnLoadModel would after opening a file at path.
  void useText(const std::string& text, const std::string& path = "memory.aac") {
    m_strText = text;
    m_pudFile = std::make_unique<postdata::io::TextScanner>();
    m_pudFile->openMemory(m_strText.data(), m_strText.size());
    m_strPath = path;
  }
  // Runs the generic reader on text; the result (or null) is handed to the caller.
  std::unique_ptr<postdata::CDPlotData> readGeneric(const std::string& text,
                                                    const std::string& desc = "Test kind") {
    useText(text);
    m_pudDataFile = new postdata::CDPlotData(m_strPath.c_str());
    readTimeHistory(desc);
    return takeResult();
  }
  std::unique_ptr<postdata::CDPlotData> takeResult() {
    auto* pudPlot = plotData();
    m_pudDataFile = nullptr;
    return std::unique_ptr<postdata::CDPlotData>(pudPlot);
  }
  postdata::io::TextScanner* openFile() { return m_pudFile.get(); }

private:
  std::string m_strText;
};

// Owns what fnLoadModel returned.
inline std::unique_ptr<postdata::CDPlotData> load(postdatareader::CFLThLoader& loader,
                                                  const std::string& path) {
  postdata::CDGenericData* pudData = loader.fnLoadModel(path.c_str());
  auto* pudPlot = dynamic_cast<postdata::CDPlotData*>(pudData);
  if (pudData && !pudPlot)
    delete pudData;
  return std::unique_ptr<postdata::CDPlotData>(pudPlot);
}

// Generic time-history text: two title lines, counts, names, then the rows as given.
inline std::string genericText(const std::string& counts, const std::string& names,
                               const std::string& rows) {
  return "title line\nsecond line\n" + counts + "\n" + names + rows;
}

} // namespace th_test
