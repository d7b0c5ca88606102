// The two CSV paths of the time-history loader.
#include "io/regular_stream.h"

#include "curve_readers/csv/csv_reader.h"
#include "loaders/curves/th_loader.h"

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

void CFLThLoader::readCsvFallback(const std::string& path) {
  // The fallback leaves no reader name or message: the failed reader's stay.
  try {
    postdata::io::RegularFileStream in(path);
    if (!in)
      throw FileLoaderError("Cannot open file: " + path);
    postdata::CSmartPtr<csv_reader::CSVValueReader> pudReader = detectCsvDialect(in);
    in.close();
    if (!pudReader)
      throw FileLoaderError("Cannot read file: " + path);
    loadCsv("NEW CSV File", path, *pudReader);
  } catch (const FileLoaderError&) {
    discardResult();
  }
}

} // namespace postdatareader
