// The two CSV paths of the time-history loader.
#include "io/regular_stream.h"

#include <cctype>

#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/th_loader.h"

namespace postdatareader {

void CFLThLoader::readKalvorCsv(const std::string& desc, const std::string& path) {
  csv_reader::CSVKalvorReader udReader(4, ',', false);
  try {
    loadCsv(desc, path, udReader);
  } catch (const FileLoaderError& e) {
    setReaderName("CSV reader");
    setErrorMessage(e.what());
    discardResult();
  }
}

void CFLThLoader::readCsvFallback(const std::string& path, bool bReportFailure) {
  // The fallback leaves no reader name or message of its own, except where it is the
  // reading of the file's kind: then a failure on a line is told too.
  postdata::CSmartPtr<csv_reader::CSVValueReader> pudReader;
  try {
    postdata::io::RegularFileStream in(path);
    if (!in)
      throw FileLoaderError("Cannot open file: " + path);
    pudReader = detectCsvDialect(in);
    in.close();
    if (!pudReader)
      throw FileLoaderError("Cannot read file: " + path);
    loadCsv("NEW CSV File", path, *pudReader);
  } catch (const FileLoaderError&) {
    discardResult();
    // Told only where the text reads as delimited values: rows of numbers after the first
    // (a failure on or before it only says that there are none) and a separator that is
    // no letter or digit (such a guess splits text that is something else).
    const csv_reader::ParseError* pudError = pudReader ? pudReader->lastError() : nullptr;
    if (bReportFailure && pudError && pudError->line() > pudReader->linesToSkip() + 1 &&
        !std::isalnum(static_cast<unsigned char>(pudReader->separator())))
      reportSniffedFailure(*pudError);
  }
}

void CFLThLoader::reportSniffedFailure(const csv_reader::ParseError& error) {
  if (m_strErrorMessage.empty()) {
    setReaderName("CSV reader");
    setErrorMessage(error.textWithColumn());
  } else if (m_strErrorMessage != error.what()) {
    const char* pcBreak = m_strErrorMessage.back() == '\n' ? "" : "\n";
    setErrorMessage(m_strErrorMessage + pcBreak +
                    "Read as delimited values: " + error.textWithColumn());
  }
}

} // namespace postdatareader
