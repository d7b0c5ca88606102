#pragma once

#include <memory>
#include <optional>
#include <string>

#include "loaders/file_loader.h"

namespace postdatareader {

namespace detail {
class CadConversion;
}

// The loader scripts normally use: tries the concrete loaders in a fixed order and keeps
// the first result; an IGES file (".igs"/".iges", any case) that none of them reads is
// converted into a kn3 file by the converter program CadImporterTest and loaded from it.
// Frames are then delivered by the loader that produced the result.
//
// Failures: 1108 / 1109 for a kn3 contour companion without its kn3 file, 1113 for an
// IGES file whose conversion does not load, 1105 for everything else, with the reader
// name and message of the curve loader when it left one. Only regular files are read.
//
// The CAD import converts in a private temporary folder made for it and only reads the
// IGES file; the folder and what the converter wrote there are deleted at the next
// fnLoadModel or with the loader. The converter runs as a child process in its own
// folder (see converterDirectory), never through a shell.
class POSTDATA_API CFLGeneralLoader : public CFLFileLoader {
public:
  CFLGeneralLoader();
  ~CFLGeneralLoader() override;

  postdata::CDGenericData* fnLoadModel(const char* pcStrFile) override;
  // The answer of the loader that produced the last result (frame number, or negative
  // at the end); -1 when there is none. A frame that failed (-1 with that loader's reader
  // name and message) leaves its error number, reader name and message here too.
  int fnLoadNextFrame() override;

  // Folder of the converter program, overriding the environment variable
  // POSTDATA_CONVERTER_DIR and the installation's bin folder. An empty or unusable
  // folder makes every CAD import fail with 1113.
  void setConverterDirectory(const std::string& dir) { m_optConverterDir = dir; }
  // The folder the next CAD import uses; empty when none is known.
  std::string converterDirectory() const;

private:
  postdata::CDGenericData* fnSearch(const std::string& path);
  // Reader name and message that a failed search ends with.
  struct Report {
    std::string strReader;
    std::string strMessage;
  };
  // The CAD import; on failure the report says why.
  postdata::CDGenericData* fnImportCad(const std::string& path, Report& report);
  void fnReleaseSubLoader();

  // The loader of the last attempt that was not discarded, and the conversion folder
  // that its kn3 file lies in (CAD imports only). The loader goes first.
  std::unique_ptr<CFLFileLoader> m_pudSubLoader;
  std::unique_ptr<detail::CadConversion> m_pudConversion;
  std::optional<std::string> m_optConverterDir;
};

} // namespace postdatareader
