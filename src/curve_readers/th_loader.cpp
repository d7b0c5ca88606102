#include "curve_readers/th_loader.h"

#include <cstdio>
#include <exception>

#include "curve_readers/diadem_probe.h"
#include "curve_readers/th_data_section.h"
#include "io/path_util.h"
#include "io/regular_file.h"
#include "io/text_util.h"

namespace postdatareader {

namespace {

using postdata::io::equalsNoCase;

struct FileKind {
  const char* pcKey;
  bool bPrefix; // the extension only has to begin with the key
  const char* pcDescription;
};

// Descriptions that choose a reader of their own (see CFLThLoader::readerFor); every
// other description is read as a generic time-history file.
constexpr const char* kCsvFile = "CSV File";
constexpr const char* kIsoFile = "ISO File";
constexpr const char* kChnFile = "CHN File";
constexpr const char* kDatFile = "DAT File";
constexpr const char* kEnergyOutput = "Energy output";
constexpr const char* kEnergyGroupDescription = "Energy Group File";
constexpr const char* kHdf4File = "HDF4 File";

// Extensions tried before the energy-group content test, in order.
constexpr FileKind kKindsBeforeContentTest[] = {
    {"aac", true, "Angular accelerations"},
    {"avl", true, "Angular velocities"},
    {"can", true, "Cardan restraint angles"},
    {"cntfrc", true, "contact loads"},
    {"cogout", true, "centre of gravity output file"},
    {"control", true, "sensor and control file"},
    {"dvl", true, "Distance between 2 points and its time derivative"},
    {"durinj", true, "Duration injury"},
    {"energy", true, kEnergyOutput},
    {"engmat", true, "FEM Material Energy output"},
    {"secfor", true, "Cross section forces"},
    {"fhs", true, "FEM time-history output"},
    {"fan", true, "Flexion-torsion restraint angles"},
    {"frc", true, "Belt and restraint forces"},
    {"injury", true, "Injury"},
    {"jac", true, "Joint accelerations"},
    {"jps", true, "Joint positions"},
    {"jvl", true, "Joint velocities"},
    {"lac", true, "Linear accelerations"},
    {"lds", true, "Linear displacements"},
    {"lvl", true, "Linear velocities"},
    {"msl", true, "Muscle data"},
    {"out", true, "Retractor / pretensioner / load limiter / tying"},
    {"pen", true, "Contact Penetration/Area"},
    {"ptr", true, "Extra point-restraint output"},
    {"rtf", true, "Joint constraint forces"},
    {"rtt", true, "Joint constraint torques"},
    {"rds", true, "Relative displacements"},
    {"rlg", true, "Relative elongation and elongation"},
    {"tst", true, "Integration time step"},
    {"tq1", true, "Cardan restraint torques"},
    {"tq2", true, "Flexion-torsion restraint torques"},
    {"tq3", true, "Dynamic joint loads"},
    {"tyr", true, "Tyre output data"},
    {"intern", true, "Six dof restraint data"},
    {"csv", true, kCsvFile},
    {"chn", true, kChnFile},
    {"iso", false, kIsoFile},
    {"dat", false, kDatFile},
    {"aps", false, "Angular positions"},
    {"ads", false, "Angular displacements"},
    {"bds", false, "Body state"},
    {"lps", false, "Linear displacements"},
};

// Extensions tried after the content test.
constexpr FileKind kKindsAfterContentTest[] = {
    {"enggrp", false, "Group Energy Output"},
    {"hdf", true, kHdf4File},
};

// Reader names for failures whose reader gives no name of its own.
constexpr const char* kLoaderName = "time-history loader";
constexpr const char* kTimeHistoryReaderName = "time-history reader";
constexpr const char* kCsvReaderName = "CSV reader";
constexpr const char* kDiademReaderName = "DIAdem curve reader";
constexpr const char* kEnergyReaderName = "energy reader";
constexpr const char* kHdf4ReaderName = "HDF4 curve reader";

bool matches(const FileKind& udKind, const std::string& extension) {
  return udKind.bPrefix ? postdata::io::startsWithNoCase(extension, udKind.pcKey)
                        : equalsNoCase(extension, udKind.pcKey);
}

// Text in a multi-byte encoding starts with a byte of 128 or more.
bool firstByteHasHighBit(const std::string& path) {
  std::FILE* pudFile = postdata::io::openRegularStream(path);
  if (!pudFile)
    return false;
  const int iByte = std::fgetc(pudFile);
  std::fclose(pudFile);
  return iByte != EOF && iByte >= 128;
}

bool containsAll(const std::string& line, std::initializer_list<const char*> words) {
  for (const char* pcWord : words)
    if (line.find(pcWord) == std::string::npos)
      return false;
  return true;
}

} // namespace

const CFLThLoader::KindReader& CFLThLoader::readerFor(const std::optional<std::string>& description,
                                                      const std::string& path) {
  // A file of no known kind may still be a single channel file.
  static const KindReader kNoKind = {nullptr, nullptr, &CFLThLoader::readChannelFile,
                                     kChannelReaderName, true};
  // Every description without a row of its own names a generic time-history file.
  static const KindReader kGeneric = {nullptr, nullptr, &CFLThLoader::readGenericFile,
                                      kTimeHistoryReaderName, true};
  // The first row whose description matches (ignoring case) and whose content test, if
  // any, accepts the file reads it.
  static const KindReader kReaders[] = {
      // The program's own CSV dialect; the sniffed reading still follows its failure.
      {kCsvFile, nullptr, &CFLThLoader::readKalvorCsv, kCsvReaderName, true},
      // Name lists, fixed layouts and ISO 4130 main files; the first line tells.
      {kIsoFile, nullptr, &CFLThLoader::readIsoFile, kChannelReaderName, true},
      // Instrumentation lists and name lists; the first line tells.
      {kChnFile, nullptr, &CFLThLoader::readChnListFile, kChannelReaderName, true},
      // A DAT file whose first line announces a DIAdem data set; its failure is final.
      {kDatFile, &diadem::isDiademFile, &CFLThLoader::readDiademFile, kDiademReaderName, false},
      // Any other DAT file is a header of channel files.
      {kDatFile, nullptr, &CFLThLoader::readDatFile, kChannelReaderName, true},
      // Energy output; the reader itself falls back to the generic layout.
      {kEnergyOutput, nullptr, &CFLThLoader::readEnergyOutput, kEnergyReaderName, true},
      // Found by its content (master, slave, from and to in a signal line), not its name.
      {kEnergyGroupDescription, nullptr, &CFLThLoader::readEnergyGroupFile, kEnergyReaderName,
       true},
      // Binary files: a CSV reading has nothing to find there, so its failure is final.
      {kHdf4File, nullptr, &CFLThLoader::readHdf4File, kHdf4ReaderName, false},
  };
  if (!description)
    return kNoKind;
  for (const KindReader& udReader : kReaders)
    if (equalsNoCase(*description, udReader.pcDescription) &&
        (!udReader.accepts || udReader.accepts(path)))
      return udReader;
  return kGeneric;
}

CFLThLoader::CFLThLoader() = default;

CFLThLoader::~CFLThLoader() = default;

int CFLThLoader::fnLoadNextFrame() { return -1; }

postdata::CDPlotData* CFLThLoader::plotData() const {
  return dynamic_cast<postdata::CDPlotData*>(m_pudDataFile);
}

void CFLThLoader::discardResult() {
  if (postdata::CDPlotData* pudPlot = plotData())
    pudPlot->fnRemoveAllPlotGroup();
  delete m_pudDataFile;
  m_pudDataFile = nullptr;
}

postdata::CDGenericData* CFLThLoader::fnLoadModel(const char* pcFile) {
  // The texts of an earlier load stay when this one succeeds without a report of its
  // own; a failure always leaves a reason of this load.
  std::string earlierReader;
  std::string earlierMessage;
  earlierReader.swap(m_strReaderName);
  earlierMessage.swap(m_strErrorMessage);

  const KindReader* pudReader = nullptr;
  std::string desc;
  if (!runReader(kLoaderName, FL_ERR_WRONG_FORMAT, [&] { loadFile(pcFile, pudReader, desc); }))
    discardResult();
  if (m_pudDataFile) {
    if (m_strReaderName.empty() && m_strErrorMessage.empty()) {
      m_strReaderName.swap(earlierReader);
      m_strErrorMessage.swap(earlierMessage);
    }
    return handOut(m_pudDataFile);
  }
  giveReason(pudReader, desc);
  return nullptr;
}

void CFLThLoader::loadFile(const char* pcFile, const KindReader*& pudReader, std::string& desc) {
  m_pudFile.reset();
  m_pudDataFile = nullptr;
  m_bSkipFallback = false;
  m_strPath = pcFile ? pcFile : "";
  const std::string& path = m_strPath;

  auto pudFile = std::make_unique<postdata::io::TextScanner>();
  if (!pudFile->open(path)) {
    // The reason tells a missing file from a refused one (folder, FIFO, device, loop).
    fail(FL_ERR_CANNOT_LOAD, kLoaderName,
         "Cannot open file: " + path + " (" + postdata::io::openFailureText(pudFile->openError()) +
             ")");
    return;
  }
  m_pudFile = std::move(pudFile);

  const std::optional<std::string> description = fileKindDescription(postdata::io::extension(path));
  desc = description.value_or(std::string());
  pudReader = &readerFor(description, path);
  const KindReader& udReader = *pudReader;

  m_pudDataFile = new postdata::CDPlotData(path.c_str());
  // A reader that gives up by an exception (memory included) has not read the file.
  if (!runReader(udReader.pcReaderName, FL_ERR_WRONG_FORMAT,
                 [&] { (this->*udReader.read)(desc, path); }))
    discardResult();
  if (m_pudDataFile || !udReader.bFallback || m_bSkipFallback)
    return;
  readCsvFallback(path, !description || equalsNoCase(*description, kCsvFile));
}

void CFLThLoader::giveReason(const KindReader* pudReader, const std::string& desc) noexcept {
  if (m_iErrNum == FL_ERR_NONE)
    m_iErrNum = FL_ERR_WRONG_FORMAT;
  try {
    if (m_strReaderName.empty())
      m_strReaderName = pudReader ? pudReader->pcReaderName : kLoaderName;
    if (!m_strErrorMessage.empty())
      return;
    if (!pudReader)
      m_strErrorMessage = "Cannot open file: " + m_strPath;
    else if (m_iErrNum == FL_ERR_CANNOT_LOAD)
      m_strErrorMessage =
          "Error loading file " + m_strPath + " : a file it needs cannot be opened.";
    else if (desc.empty())
      m_strErrorMessage =
          "Error loading file " + m_strPath + " : the content matches no curve format.";
    else
      m_strErrorMessage = "Error loading file " + m_strPath +
                          " : the content does not match the format of " + desc + ".";
  } catch (...) {
    // Out of memory while wording the reason: the error number still tells.
  }
}

void CFLThLoader::readGenericFile(const std::string& desc, const std::string&) {
  readTimeHistory(desc);
}

void CFLThLoader::readChannelFile(const std::string&, const std::string& path) {
  readChnFile(path);
}

void CFLThLoader::readDatFile(const std::string& desc, const std::string& path) {
  readDatChannelFiles(desc, path);
  if (!m_pudDataFile && firstByteHasHighBit(path)) {
    fail(m_iErrNum != FL_ERR_NONE ? m_iErrNum : FL_ERR_WRONG_FORMAT, kDiademReaderName,
         "Cannot read a multi-byte character or unicode file.");
    m_bSkipFallback = true;
  }
}

std::optional<std::string> CFLThLoader::fileKindDescription(const std::string& extension) {
  for (const FileKind& udKind : kKindsBeforeContentTest)
    if (matches(udKind, extension))
      return std::string(udKind.pcDescription);
  if (isEnergyGroupFile())
    return std::string(kEnergyGroupDescription);
  for (const FileKind& udKind : kKindsAfterContentTest)
    if (matches(udKind, extension))
      return std::string(udKind.pcDescription);
  return std::nullopt;
}

bool CFLThLoader::isEnergyGroupFile() {
  if (!m_pudFile)
    return false;
  postdata::io::TextScanner& file = *m_pudFile;
  file.rewind();
  const detail::ThHeader udHeader = detail::readThHeader(file);
  bool bFound = false;
  if (udHeader.iSignals != 0 || udHeader.iComponents != 0) {
    // A negative count reads no line; the loop ends at the end of the file at the latest.
    for (int i = 0; i < udHeader.iSignals && !bFound && !file.atEnd(); ++i)
      bFound = containsAll(detail::readNameLine(file), {"master", "slave", "from", "to"});
  }
  file.rewind();
  return bFound;
}

void CFLThLoader::readTimeHistory(const std::string& desc) {
  postdata::CDPlotData* pudPlot = plotData();
  if (!pudPlot || !m_pudFile) {
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    discardResult();
    return;
  }
  postdata::io::TextScanner& file = *m_pudFile;
  file.rewind();
  pudPlot->setTimeUnit(vexil::CTime::Milliseconds);
  auto* pudGroup = new postdata::CDPlotGroup;
  pudPlot->fnAddPlotGroup(pudGroup);
  pudGroup->fnSetGroupID(desc.c_str());

  detail::ThTable udTable;
  if (!detail::readThTable(file, udTable, true)) {
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    discardResult();
    return;
  }
  detail::addTableCurves(*pudGroup, udTable, m_strPath, true);
}

bool CFLThLoader::readNumber(postdata::io::TextScanner& file, double& value) {
  // The data loops keep one reader for the whole section; a single read hands back
  // whatever the reader took beyond the number.
  detail::DataSectionReader udReader(file);
  const detail::DataSectionReader::Result eResult = udReader.next(value, true);
  const bool bEof = udReader.eof();
  file.seek(udReader.offset());
  if (bEof)
    file.get(); // leaves the end-of-file state the read ran into
  return eResult != detail::DataSectionReader::NotANumber;
}

std::pair<std::string, std::string> CFLThLoader::splitUnit(const std::string& text) {
  for (const char* pcPair : {"()", "[]"}) {
    const size_t uiOpen = text.rfind(pcPair[0]);
    const size_t uiClose = text.rfind(pcPair[1]);
    if (uiOpen != std::string::npos && uiClose != std::string::npos && uiOpen < uiClose)
      return {text.substr(uiOpen + 1, uiClose - uiOpen - 1),
              text.substr(0, uiOpen) + text.substr(uiClose + 1)};
  }
  return {std::string(), text};
}

bool CFLThLoader::isUsableUnit(const std::string& unit) {
  const std::string_view trimmed = postdata::io::trimLeft(unit);
  return !trimmed.empty() && trimmed.front() != '/';
}

std::pair<std::string, std::string> CFLThLoader::unitAndName(const std::string& component,
                                                             const std::string& signal) {
  std::pair<std::string, std::string> udComponent = splitUnit(component);
  if (isUsableUnit(udComponent.first))
    return udComponent;
  std::pair<std::string, std::string> udSignal = splitUnit(signal);
  if (isUsableUnit(udSignal.first))
    return {udSignal.first, component};
  return {"-", component};
}

} // namespace postdatareader
