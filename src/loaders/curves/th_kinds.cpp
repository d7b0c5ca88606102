// The kinds of curve file, in the order they are tried.
#include <cstdio>
#include <iterator>
#include <string_view>

#include "curve_readers/diadem/diadem_file.h"
#include "curve_readers/diadem/diadem_loading.h"
#include "curve_readers/energy/energy_reader.h"
#include "io/path_util.h"
#include "io/regular_file.h"
#include "io/text_scanner.h"
#include "io/text_util.h"
#include "loaders/curves/th_loader.h"

namespace postdatareader {

namespace {

// Descriptions that more than one kind carries.
constexpr const char* kDatFile = "DAT File";
constexpr const char* kLinearDisplacements = "Linear displacements";

// Reader names.
constexpr const char* kTimeHistoryReader = "time-history reader";
constexpr const char* kChannelReader = "channel-file reader";
constexpr const char* kCsvReader = "CSV reader";
constexpr const char* kDiademReader = "DIAdem curve reader";
constexpr const char* kEnergyReader = "energy reader";
constexpr const char* kHdf4Reader = "HDF4 curve reader";

bool isDiademDataSet(postdata::io::TextScanner&, const std::string& path) {
  return diadem::isDiademFile(path);
}

bool isEnergyGroup(postdata::io::TextScanner& file, const std::string&) {
  return energy::isEnergyGroupFile(file);
}

// Text in a multi-byte encoding starts with a byte of 128 or more.
bool firstByteHasHighBit(postdata::io::TextScanner&, const std::string& path) {
  std::FILE* stream = postdata::io::openRegularStream(path);
  if (!stream)
    return false;
  const int byte = std::fgetc(stream);
  std::fclose(stream);
  return byte != EOF && byte >= 128;
}

// True when one of the blank-separated keys matches the extension.
bool matchesExtension(const char* keys, const std::string& extension) {
  std::string_view rest(keys);
  while (!rest.empty()) {
    const size_t end = rest.find(' ');
    std::string_view key = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!key.empty() && key.back() == '*') {
      key.remove_suffix(1);
      if (postdata::io::startsWithNoCase(extension, key))
        return true;
    } else if (postdata::io::equalsNoCase(extension, key)) {
      return true;
    }
  }
  return false;
}

using L = CFLThLoader;

} // namespace

const CurveKind* CFLThLoader::kinds(size_t& count) {
  // Columns: extensions, content test, description, reader, reader name, CSV fallback,
  // keeps the error number, names the file in library failures, the fallback tells where
  // it failed (false where not given). One record a line.
  // clang-format off
  static const CurveKind kKinds[] = {
      // The program's own time-history outputs, each found by its extension alone and
      // read as the generic layout; a file that turns out to be plain delimited numbers
      // is still read by the sniffed CSV reading.
      {"aac*", nullptr, "Angular accelerations", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"avl*", nullptr, "Angular velocities", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"can*", nullptr, "Cardan restraint angles", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"cntfrc*", nullptr, "contact loads", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"cogout*", nullptr, "centre of gravity output file", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"control*", nullptr, "sensor and control file", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"dvl*", nullptr, "Distance between 2 points and its time derivative", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"durinj*", nullptr, "Duration injury", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      // Energy output: contact lines regrouped per object; without a master-slave link
      // the reader itself falls back to the generic layout.
      {"energy*", nullptr, "Energy output", &L::readEnergyOutput, kEnergyReader, true, false, false},
      {"engmat*", nullptr, "FEM Material Energy output", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"secfor*", nullptr, "Cross section forces", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"fhs*", nullptr, "FEM time-history output", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"fan*", nullptr, "Flexion-torsion restraint angles", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"frc*", nullptr, "Belt and restraint forces", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"injury*", nullptr, "Injury", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"jac*", nullptr, "Joint accelerations", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"jps*", nullptr, "Joint positions", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"jvl*", nullptr, "Joint velocities", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"lac*", nullptr, "Linear accelerations", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      // "lps" is matched whole; no extension matches both keys, so they share a position.
      {"lds* lps", nullptr, kLinearDisplacements, &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"lvl*", nullptr, "Linear velocities", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"msl*", nullptr, "Muscle data", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"out*", nullptr, "Retractor / pretensioner / load limiter / tying", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"pen*", nullptr, "Contact Penetration/Area", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"ptr*", nullptr, "Extra point-restraint output", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"rtf*", nullptr, "Joint constraint forces", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"rtt*", nullptr, "Joint constraint torques", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"rds*", nullptr, "Relative displacements", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"rlg*", nullptr, "Relative elongation and elongation", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"tst*", nullptr, "Integration time step", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"tq1*", nullptr, "Cardan restraint torques", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"tq2*", nullptr, "Flexion-torsion restraint torques", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"tq3*", nullptr, "Dynamic joint loads", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"tyr*", nullptr, "Tyre output data", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"intern*", nullptr, "Six dof restraint data", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      // The program's own CSV dialect. Its failure keeps the error number and is worded as
      // the CSV reading words it; the sniffed reading still follows and tells where it
      // failed.
      {"csv*", nullptr, "CSV File", &L::readKalvorCsv, kCsvReader, true, true, true, true},
      // Instrumentation lists and name lists; the first line tells.
      {"chn*", nullptr, "CHN File", &L::readChnListFile, kChannelReader, true, false, false},
      // Name lists, fixed layouts and ISO 4130 main files; the first line tells.
      {"iso", nullptr, "ISO File", &L::readIsoFile, kChannelReader, true, false, false},
      // A DAT file whose first line announces a DIAdem data set; its failure is final.
      {"dat", &isDiademDataSet, kDatFile, &L::readPath<&diadem::readDataSet>, kDiademReader, false, true, false},
      // Multi-byte text (a first byte of 128 or more) is read only when it is a header of
      // channel files; anything else in it is refused for good.
      {"dat", &firstByteHasHighBit, kDatFile, &L::refuseMultiByteDat, kDiademReader, false, false, false},
      // Any other DAT file is a header of channel files.
      {"dat", nullptr, kDatFile, &L::readDatFile, kChannelReader, true, false, false},
      {"aps", nullptr, "Angular positions", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"ads", nullptr, "Angular displacements", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      {"bds", nullptr, "Body state", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      // Found by its content (master, slave, from and to in a signal line), not its name,
      // and only after every extension above: any extension below reaches this test.
      {nullptr, &isEnergyGroup, "Energy Group File", &L::readEnergyGroupFile, kEnergyReader, true, false, false},
      // An "enggrp" file that fails the content test above is read as the generic layout.
      {"enggrp", nullptr, "Group Energy Output", &L::readGenericFile, kTimeHistoryReader, true, false, false},
      // Binary files: a CSV reading has nothing to find there, so the failure is final; it
      // keeps the error number and names the file.
      {"hdf*", nullptr, "HDF4 File", &L::loadHdf4, kHdf4Reader, false, true, true},
      // A file of no known kind may still be a single channel file; last, as it takes
      // every file. The sniffed reading is then the file's own, and tells where it failed.
      {nullptr, nullptr, nullptr, &L::readChannelFile, kChannelReader, true, false, false, true},
  };
  // clang-format on
  count = std::size(kKinds);
  return kKinds;
}

const CurveKind& CFLThLoader::sniffedCsvKind(bool told) {
  // Without a trace, the failed reader's report stays; told, a failure on a line is added
  // to that report.
  // clang-format off
  static const CurveKind kSilent = {nullptr, nullptr, "NEW CSV File", &L::readCsvFallback, nullptr, false, true, true};
  static const CurveKind kTold = {nullptr, nullptr, "NEW CSV File", &L::readCsvFallback, kCsvReader, false, true, true, false, true};
  // clang-format on
  return told ? kTold : kSilent;
}

const CurveKind& CFLThLoader::kindOf(const std::string& path, postdata::io::TextScanner& file) {
  const std::string extension = postdata::io::extension(path);
  size_t count = 0;
  const CurveKind* table = kinds(count);
  for (size_t i = 0; i + 1 < count; ++i) {
    const CurveKind& kind = table[i];
    if (kind.extensions && !matchesExtension(kind.extensions, extension))
      continue;
    if (!kind.accepts || kind.accepts(file, path))
      return kind;
  }
  return table[count - 1];
}

bool CFLThLoader::isCurveFile(const std::string& path) {
  postdata::io::TextScanner file;
  if (!file.open(path))
    return false;
  return kindOf(path, file).description != nullptr;
}

std::optional<std::string> CFLThLoader::fileKindDescription(const std::string& extension) {
  if (!m_pudFile)
    return std::nullopt;
  const CurveKind& kind = kindOf("." + extension, *m_pudFile);
  return kind.description ? std::optional<std::string>(kind.description) : std::nullopt;
}

bool CFLThLoader::isEnergyGroupFile() { return m_pudFile && energy::isEnergyGroupFile(*m_pudFile); }

} // namespace postdatareader
