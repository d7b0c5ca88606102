// The loader's readers: each hands the open input to a reader function and keeps what it
// built. What a reader throws goes to the load boundary (CFLThLoader::readAs).
#include "curve_readers/channels/channel_files.h"
#include "curve_readers/content_mismatch.h"
#include "curve_readers/csv/csv_loading.h"
#include "curve_readers/energy/energy_reader.h"
#include "curve_readers/generic/time_history.h"
#include "curve_readers/hdf4/hdf4_loading.h"
#include "io/file_loader_error.h"
#include "io/text_util.h"
#include "loaders/curves/th_loader.h"

namespace postdatareader {

using postdata::io::equalsNoCase;

void CFLThLoader::readGenericFile(const std::string& desc, const std::string&) {
  readTimeHistory(desc);
}

void CFLThLoader::readTimeHistory(const std::string& desc) {
  keep(generic::readTimeHistory(input(), desc, m_strPath));
}

bool CFLThLoader::readNumber(postdata::io::TextScanner& file, double& value) {
  return generic::readNumber(file, value);
}

void CFLThLoader::readChannelFile(const std::string&, const std::string& path) {
  readChnFile(path);
}

void CFLThLoader::readChnFile(const std::string& path) {
  // The channel file is closed afterwards, also when it is the loader's open file.
  const std::unique_ptr<postdata::io::TextScanner> file = std::move(m_pudFile);
  keep(file ? channels::readChannelFile(*file, path) : channels::readChannelFile(path));
}

// The first line chooses the variant of an "ISO File" and a "CHN File".
void CFLThLoader::readIsoFile(const std::string& desc, const std::string& path) {
  if (equalsNoCase(channels::firstWordOfFirstLine(input()), "Name")) {
    readIsoNameList(desc, path);
    return;
  }
  try {
    readIsoFixedLayout(desc, path);
    return;
  } catch (const ContentMismatch&) {
    // Not a fixed layout: the file may still be an ISO 4130 main file.
  }
  // The second reading starts from a clean error number.
  fnSetErrorNum(FL_ERR_NONE);
  readIso4130(desc, path);
}

void CFLThLoader::readChnListFile(const std::string& desc, const std::string& path) {
  if (equalsNoCase(channels::firstWordOfFirstLine(input()), "Instrumentation"))
    readInstrumentationList(desc, path);
  else
    readIsoNameList(desc, path);
}

void CFLThLoader::readIsoNameList(const std::string& desc, const std::string& path) {
  std::string note;
  auto plot = channels::readChannelList(input(), desc, path, false, note);
  keep(std::move(plot), std::move(note));
}

void CFLThLoader::readInstrumentationList(const std::string& desc, const std::string& path) {
  std::string note;
  auto plot = channels::readChannelList(input(), desc, path, true, note);
  keep(std::move(plot), std::move(note));
}

void CFLThLoader::readIsoFixedLayout(const std::string& desc, const std::string& path) {
  keep(channels::readFixedLayout(input(), desc, path));
}

void CFLThLoader::readIso4130(const std::string& desc, const std::string& path) {
  keep(channels::readIso4130(desc, path));
}

void CFLThLoader::readDatChannelFiles(const std::string& desc, const std::string& path) {
  keep(channels::readDatChannelFiles(input(), desc, path));
}

void CFLThLoader::readDatFile(const std::string& desc, const std::string& path) {
  readDatChannelFiles(desc, path);
}

void CFLThLoader::refuseMultiByteDat(const std::string& desc, const std::string& path) {
  if (!channels::hasGlobalHeader(input()))
    throw FileLoaderError("Cannot read a multi-byte character or unicode file.");
  readDatChannelFiles(desc, path);
}

void CFLThLoader::readEnergyOutput(const std::string& desc, const std::string& path) {
  keep(energy::readEnergyFile(input(), desc, path, false));
}

void CFLThLoader::readEnergyGroupFile(const std::string& desc, const std::string& path) {
  keep(energy::readEnergyFile(input(), desc, path, true));
}

void CFLThLoader::readKalvorCsv(const std::string& desc, const std::string& path) {
  csv_reader::CSVKalvorReader reader(4, ',', false);
  loadCsv(desc, path, reader);
}

void CFLThLoader::readCsvFallback(const std::string& desc, const std::string& path) {
  keep(csv::readSniffed(desc, path));
}

void CFLThLoader::loadCsv(const std::string& desc, const std::string& path,
                          csv_reader::CSVValueReader& reader) {
  keep(csv::readColumns(desc, path, reader));
}

postdata::CSmartPtr<csv_reader::CSVValueReader> CFLThLoader::detectCsvDialect(std::istream& in) {
  return csv::detectDialect(in);
}

void CFLThLoader::loadHdf4(const std::string& desc, const std::string& path) {
  std::string note;
  auto plot = hdf4::readCurveFile(desc, path, note);
  keep(std::move(plot), std::move(note));
}

} // namespace postdatareader
