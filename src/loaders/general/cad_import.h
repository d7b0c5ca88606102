#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result_model/generic_data.h"

namespace postdatareader {
namespace detail {

// Name of the converter program that turns IGES geometry into a kn3 file.
constexpr const char* kConverterProgram = "CadImporterTest";
// Environment variable naming the folder that holds the converter.
constexpr const char* kConverterDirVariable = "POSTDATA_CONVERTER_DIR";

// True when the text after the path's last '.' is "igs" or "iges", in any case.
bool isCadPath(const std::string& path);

// The folder the converter is started in and taken from: the setting when one is made,
// else POSTDATA_CONVERTER_DIR when it is set and not empty, else the bin folder of the installation
// the library was loaded from, or the build tree's converter folder for a library that
// is loaded from its build tree. Empty when none of these applies.
std::string converterDirectory(const std::optional<std::string>& setting);

// The converter's arguments after the program name: -i, the input, -iges, -kn3, the
// scale three times (-sx -sy -sz), the translations (-tx -ty -tz) and the rotations
// (-rx -ry -rz). Values are written in the shortest form that reads back to the same
// double, independent of the process's locale.
std::vector<std::string> converterArguments(const std::string& input,
                                            const postdata::CADPOSITIONS& pos);

// One CAD import's private working folder. The user's IGES file is only read: the
// converter gets a link to it inside the folder, so the kn3 file it writes next to its
// input lands in the folder too, and a file of that name beside the user's IGES file is
// never read, overwritten or deleted. The folder and everything in it go with this
// object, and nothing else.
class CadConversion {
public:
  // Makes the folder (under the system's temporary folder, "postdata-cad-<pid>-...")
  // and the link to the IGES file, whose path is made absolute first; folders of this
  // user left there by processes that are gone are removed first. Null, with the reason
  // in message, on failure.
  static std::unique_ptr<CadConversion> create(const std::string& igesPath, std::string& message);
  ~CadConversion();
  CadConversion(const CadConversion&) = delete;
  CadConversion& operator=(const CadConversion&) = delete;

  // The converter's input (the link) and the kn3 file it is expected to write.
  const std::string& input() const { return m_strInput; }
  const std::string& output() const { return m_strOutput; }

  // Starts the converter in converterDir as a child process (no shell, the caller's
  // working directory untouched) and waits for it. True when it ended with status 0;
  // otherwise message says why (its first line of diagnostics when it printed one).
  bool run(const std::string& converterDir, const postdata::CADPOSITIONS& pos,
           std::string& message) const;

private:
  explicit CadConversion(std::string folder) : m_strFolder(std::move(folder)) {}

  std::string m_strFolder;
  std::string m_strInput;
  std::string m_strOutput;
};

} // namespace detail
} // namespace postdatareader
