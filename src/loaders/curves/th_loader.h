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
}
namespace postdata {
namespace io {
class TextScanner;
}
} // namespace postdata

namespace postdatareader {

class CFLThLoader;

// One kind of curve file: how its files are recognised, who reads them and what their
// failure leaves. The kinds form one ordered table (th_kinds.cpp); the first kind whose
// extensions and content test accept a file reads it.
struct CurveKind {
  // Extension keys, separated by blanks and compared ignoring case: a key ending in '*'
  // matches every extension that begins with it, any other the whole extension. Null: the
  // kind is found by its content test alone.
  const char* extensions;
  // A test of the open file that must also accept it (null: none). Leaves it rewound.
  bool (*accepts)(postdata::io::TextScanner& file, const std::string& path);
  // The kind's description, the group ID of its curves. Null for files of no known kind.
  const char* description;
  // The loader's member that reads the file; it throws when it cannot.
  void (CFLThLoader::*read)(const std::string& desc, const std::string& path);
  // The reader name a failure reports (null: a failure leaves no trace).
  const char* reader;
  // Whether the sniffed CSV reading follows a failure.
  bool fallback;
  // Whether a failure keeps the error number the loader held (otherwise 1107, or the
  // number the reader gives).
  bool keepsErrorNumber;
  // Whether a failure of a library or of the plot builder is worded "Error loading file
  // <path> : <text>" (otherwise the text alone).
  bool namesFile;
  // Whether the sniffed CSV reading that follows a failure tells where it failed (for
  // the kinds whose own reading it is: CSV files and files of no kind).
  bool tellsSniffedFailure = false;
  // Whether this reading follows another one: its failure on a line is worded with the
  // column and added to the earlier reading's report, unless that report says the same.
  bool addsToReport = false;
};

// Loader of every curve (time-history) file that is neither HDF5 nor kn3. The kind of a
// file comes from its extension (and, for some kinds, its content); the reader of that
// kind builds the result, and a CSV reading is the last resort. The readers are functions
// in curve_readers/ that take the open input and return what they built or throw; the
// members below glue them to the loader, and one boundary (readAs) turns what they throw
// into the error number, reader name and message.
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

  // The kind of the file at path, open as file; never null (the last kind takes every
  // file). May read the file for a content test and leaves it rewound.
  static const CurveKind& kindOf(const std::string& path, postdata::io::TextScanner& file);
  // True when the file at path is of a known curve kind: a failure to read it is final
  // for a caller trying several loaders.
  static bool isCurveFile(const std::string& path);

protected:
  // ---- file kinds (th_kinds.cpp)
  // The ordered table of kinds and its size.
  static const CurveKind* kinds(size_t& count);
  // The sniffed CSV reading that follows a failed kind (told: after a kind whose own
  // reading it is, so that it tells where it failed).
  static const CurveKind& sniffedCsvKind(bool told);
  // Description text of the kind of a file with this extension (the open file is used for
  // the content tests), or none.
  std::optional<std::string> fileKindDescription(const std::string& extension);
  bool isEnergyGroupFile();

  // ---- readers of the kinds
  // A reader function of a path, or of the open file, as the reader of a kind: a format's
  // record names readPath<&fmt::readFile> and needs no member of its own.
  template <std::unique_ptr<postdata::CDPlotData> (*Read)(const std::string& desc,
                                                          const std::string& path)>
  void readPath(const std::string& desc, const std::string& path) {
    keep(Read(desc, path));
  }
  template <std::unique_ptr<postdata::CDPlotData> (*Read)(
      postdata::io::TextScanner& file, const std::string& desc, const std::string& path)>
  void readOpenFile(const std::string& desc, const std::string& path) {
    keep(Read(input(), desc, path));
  }
  // The members below (th_glue.cpp) are one line each onto the reader functions.
  // The generic layout, a file of no known kind, DAT headers of channel files (and their
  // refusal in multi-byte text).
  void readGenericFile(const std::string& desc, const std::string& path);
  void readChannelFile(const std::string& desc, const std::string& path);
  void readDatFile(const std::string& desc, const std::string& path);
  void refuseMultiByteDat(const std::string& desc, const std::string& path);
  // ISO and CHN files, the first line choosing the variant
  void readIsoFile(const std::string& desc, const std::string& path);
  void readChnListFile(const std::string& desc, const std::string& path);
  // The generic ASCII time-history format
  void readTimeHistory(const std::string& desc);
  // One number of the data section; false for a token that is no number. At the end of
  // the input the read counts as successful and value is left unchanged.
  static bool readNumber(postdata::io::TextScanner& file, double& value);
  // Energy files
  void readEnergyOutput(const std::string& desc, const std::string& path);
  void readEnergyGroupFile(const std::string& desc, const std::string& path);
  // ISO, CHN and DAT channel files
  void readIsoNameList(const std::string& desc, const std::string& path);
  void readInstrumentationList(const std::string& desc, const std::string& path);
  void readIsoFixedLayout(const std::string& desc, const std::string& path);
  void readIso4130(const std::string& desc, const std::string& path);
  void readChnFile(const std::string& path);
  void readDatChannelFiles(const std::string& desc, const std::string& path);
  // CSV files: the program's own dialect, the sniffed reading, and what both share
  void readKalvorCsv(const std::string& desc, const std::string& path);
  void readCsvFallback(const std::string& desc, const std::string& path);
  void loadCsv(const std::string& desc, const std::string& path,
               csv_reader::CSVValueReader& reader);
  postdata::CSmartPtr<csv_reader::CSVValueReader> detectCsvDialect(std::istream& in);
  // HDF4 curve files
  void loadHdf4(const std::string& desc, const std::string& path);

  // ---- the load (th_loader.cpp)
  // The one load boundary: runs the kind's reader and records what its failure leaves.
  // True when the reader gave a result.
  bool readAs(const CurveKind& kind, const std::string& desc) noexcept;
  // Takes what a reader built as the result, and what it says of what it left out.
  void keep(std::unique_ptr<postdata::CDGenericData> result, std::string note = std::string());
  // The open file; throws ContentMismatch (1105) when a reader closed it.
  postdata::io::TextScanner& input();
  // After a failed load: the reason of a failure whose reader left no text of its own.
  void wordReason(const CurveKind* kind, const std::string& desc) noexcept;

  // The open file: opened by fnLoadModel, null before the first load or after a reader
  // closed it. Readers rewind it before use.
  std::unique_ptr<postdata::io::TextScanner> m_pudFile;
  // Path given to the current fnLoadModel.
  std::string m_strPath;
  // What the reader of the current load says of what it left out (missing channels).
  std::string m_strNote;
};

} // namespace postdatareader
