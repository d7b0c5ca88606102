#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "loaders/file_loader.h"
#include "postdata_api.h"
#include "result_model/plot_data.h"
#include "result_model/smart_ptr.h"

namespace csv_reader {
class CSVValueReader;
class ParseError;
} // namespace csv_reader
namespace postdata {
namespace io {
class TextScanner;
}
} // namespace postdata

namespace postdatareader {

class CurveWrapper;

// Loader of every curve (time-history) file that is neither HDF5 nor kn3. The kind of a
// file comes from its extension (and, for energy group files, its content); the reader
// chosen by that kind fills the result, and a CSV reading is the last resort.
class POSTDATA_API CFLThLoader : public CFLFileLoader {
public:
  CFLThLoader();
  ~CFLThLoader() override;

  postdata::CDGenericData* fnLoadModel(const char* pcFile) override;
  // Curve files have no frames.
  int fnLoadNextFrame() override;

  // Unit taken from the bracketed end of a name: (unit, name without the bracket part).
  static std::pair<std::string, std::string> splitUnit(const std::string& text);
  // A unit is usable when, trimmed, it is not empty and does not begin with '/'.
  static bool isUsableUnit(const std::string& unit);
  // (unit, channel name) of a curve from its component text, falling back to the unit of
  // the signal text and finally to "-".
  static std::pair<std::string, std::string> unitAndName(const std::string& component,
                                                         const std::string& signal);

protected:
  // ---- reader choice (th_loader.cpp)
  using ReadMember = void (CFLThLoader::*)(const std::string& desc, const std::string& path);
  // One row of the reader table: which description it serves, a content test that must
  // also accept the file (or null), the reader, the reader name of a failure that gives
  // none of its own, and whether the sniffed CSV reading follows a failure.
  struct KindReader {
    const char* pcDescription;
    bool (*accepts)(const std::string& path);
    ReadMember read;
    const char* pcReaderName;
    bool bFallback;
  };
  // The reader of a file of this description (none: no known kind).
  static const KindReader& readerFor(const std::optional<std::string>& description,
                                     const std::string& path);
  // fnLoadModel inside the load boundary: opens the file and runs the chosen reader,
  // then the fallback.
  void loadFile(const char* pcFile, const KindReader*& pudReader, std::string& desc);
  // After a failed load: an error number, a reader name and a message, whatever the
  // reader left out.
  void giveReason(const KindReader* pudReader, const std::string& desc) noexcept;

  // ---- readers of the table: the generic layout, a file of no known kind and other DAT
  // files (th_loader.cpp); DIAdem data sets (diadem/diadem_loading.cpp: fills the result,
  // or leaves it null with the reader name and message of the failure); HDF4 files
  // (hdf4/hdf4_loading.cpp: the result, or null with the error message set)
  void readGenericFile(const std::string& desc, const std::string& path);
  void readChannelFile(const std::string& desc, const std::string& path);
  void readDiademFile(const std::string& desc, const std::string& path);
  void readDatFile(const std::string& desc, const std::string& path);
  void readHdf4File(const std::string& desc, const std::string& path);
  // Reader name of the failures the channel-file readers word themselves.
  static constexpr const char* kChannelReaderName = "channel-file reader";
  // ISO and CHN files, the first line choosing the variant (iso_channel.cpp)
  void readIsoFile(const std::string& desc, const std::string& path);
  void readChnListFile(const std::string& desc, const std::string& path);

  // ---- file kinds (th_loader.cpp)
  // Description text of a file kind, or none. May read the open file (energy group
  // test) and always leaves it rewound.
  std::optional<std::string> fileKindDescription(const std::string& extension);
  bool isEnergyGroupFile();

  // ---- generic ASCII time-history format (th_loader.cpp)
  void readTimeHistory(const std::string& desc);
  // One number of the data section; false for a token that is no number. At the end of
  // the input the read counts as successful and value is left unchanged.
  static bool readNumber(postdata::io::TextScanner& file, double& value);

  // ---- energy files (energy_reader.cpp)
  void readEnergyOutput(const std::string& desc, const std::string& path);
  void readEnergyGroupFile(const std::string& desc, const std::string& path);
  void readEnergyFile(const std::string& desc, const std::string& path, bool bGroupFile);

  // ---- ISO, CHN and DAT channel files (iso_channel.cpp). Each fills the result or sets
  // an error number and leaves the result null.
  void readIsoNameList(const std::string& desc, const std::string& path);
  void readInstrumentationList(const std::string& desc, const std::string& path);
  void readIsoFixedLayout(const std::string& desc, const std::string& path);
  void readIso4130(const std::string& desc, const std::string& path);
  void readChnFile(const std::string& path);
  void readDatChannelFiles(const std::string& desc, const std::string& path);
  // Both channel-list styles; bPlain selects the instrumentation-list keys.
  void readChannelListFile(const std::string& desc, const std::string& path, bool bPlain);
  // The open file, or else path opened into own; null (error 1105, result discarded)
  // when neither can be had.
  postdata::io::TextScanner* channelInput(std::unique_ptr<postdata::io::TextScanner>& own,
                                          const std::string& path);

  // ---- CSV files (csv/). loadCsv fills the result (making it when null) or throws
  // FileLoaderError.
  void loadCsv(const std::string& desc, const std::string& path,
               csv_reader::CSVValueReader& reader);
  postdata::CSmartPtr<csv_reader::CSVValueReader> detectCsvDialect(std::istream& in);

  // The CSV paths of fnLoadModel (th_csv_dispatch.cpp): a "CSV File" in the product's
  // own dialect, and the sniffed reading of a file that no other reader accepted; with
  // bReportFailure (a "CSV File" or a file of no kind) its failure on a line is told.
  void readKalvorCsv(const std::string& desc, const std::string& path);
  void readCsvFallback(const std::string& path, bool bReportFailure);
  void reportSniffedFailure(const csv_reader::ParseError& error);

  // ---- HDF4 curve files (hdf4/). Fills the result or throws FileLoaderError.
  void loadHdf4(const std::string& desc, const std::string& path);

  // ---- helpers shared by the readers
  // One plot group from a curve source (PlotDataCreator), added to the current result or
  // to a new one. When the builder throws, the result is deleted and null.
  void createFromCurves(CurveWrapper& source, const std::string& desc, const std::string& path);
  // The current result as plot data (null when there is none).
  postdata::CDPlotData* plotData() const;
  // Removes all groups of the current result, deletes it and sets it to null.
  void discardResult();

  // The open file: opened by fnLoadModel, null before the first load or after a reader
  // closed it. Readers rewind it before use.
  std::unique_ptr<postdata::io::TextScanner> m_pudFile;
  // Path given to the current fnLoadModel.
  std::string m_strPath;
  // Set by a reader whose failure ends the load without the CSV fallback.
  bool m_bSkipFallback = false;
};

} // namespace postdatareader
