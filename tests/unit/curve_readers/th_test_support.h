#pragma once

#include <memory>
#include <string>

#include "curve_readers/content_mismatch.h"
#include "curve_readers/generic/time_history.h"
#include "fixtures/temp_dir.h"
#include "io/text_scanner.h"
#include "loaders/curves/th_loader.h"
#include "result_model/plot_data.h"

namespace th_test {

// A folder of its own per test, removed afterwards.
using TempDir = fixtures::TempDir;

// A text held in memory and open as a scanner, as a reader is handed a file.
class MemoryFile {
public:
  explicit MemoryFile(std::string text) : m_text(std::move(text)) {
    m_file.openMemory(m_text.data(), m_text.size());
  }
  postdata::io::TextScanner& file() { return m_file; }

private:
  std::string m_text;
  postdata::io::TextScanner m_file;
};

// What a reader gave: its result, or the error number it refused the file with.
struct GenericRead {
  std::unique_ptr<postdata::CDPlotData> plot;
  int error = 0;
};

// Runs the generic reader on text.
inline GenericRead readGeneric(const std::string& text, const std::string& desc = "Test kind") {
  MemoryFile input(text);
  GenericRead read;
  try {
    read.plot = postdatareader::generic::readTimeHistory(input.file(), desc, "memory.aac");
  } catch (const postdatareader::ContentMismatch& mismatch) {
    read.error = mismatch.errorNumber();
  }
  return read;
}

// Owns what fnLoadModel returned.
inline std::unique_ptr<postdata::CDPlotData> load(postdatareader::CFLThLoader& loader,
                                                  const std::string& path) {
  postdata::CDGenericData* data = loader.fnLoadModel(path.c_str());
  auto* plot = dynamic_cast<postdata::CDPlotData*>(data);
  if (data && !plot)
    delete data;
  return std::unique_ptr<postdata::CDPlotData>(plot);
}

// Generic time-history text: two title lines, counts, names, then the rows as given.
inline std::string genericText(const std::string& counts, const std::string& names,
                               const std::string& rows) {
  return "title line\nsecond line\n" + counts + "\n" + names + rows;
}

} // namespace th_test
