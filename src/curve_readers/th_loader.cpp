#include "curve_readers/th_loader.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "curve_readers/diadem_probe.h"
#include "curve_readers/th_data_section.h"
#include "io/regular_file.h"

namespace postdatareader {

namespace {

struct FileKind {
  const char* pcKey;
  bool bPrefix; // the extension only has to begin with the key
  const char* pcDescription;
};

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
    {"energy", true, "Energy output"},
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
    {"csv", true, "CSV File"},
    {"chn", true, "CHN File"},
    {"iso", false, "ISO File"},
    {"dat", false, "DAT File"},
    {"aps", false, "Angular positions"},
    {"ads", false, "Angular displacements"},
    {"bds", false, "Body state"},
    {"lps", false, "Linear displacements"},
};

constexpr const char* kEnergyGroupDescription = "Energy Group File";

// Extensions tried after the content test.
constexpr FileKind kKindsAfterContentTest[] = {
    {"enggrp", false, "Group Energy Output"},
    {"hdf", true, "HDF4 File"},
};

constexpr const char* kDiademReaderName = "DIAdem curve reader";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(const std::string& a, const char* b) {
  const size_t uiLen = std::strlen(b);
  if (a.size() != uiLen)
    return false;
  for (size_t ui = 0; ui < uiLen; ++ui)
    if (lowerAscii(a[ui]) != lowerAscii(b[ui]))
      return false;
  return true;
}

bool beginsWithIgnoreCase(const std::string& text, const char* prefix) {
  const size_t uiLen = std::strlen(prefix);
  if (text.size() < uiLen)
    return false;
  for (size_t ui = 0; ui < uiLen; ++ui)
    if (lowerAscii(text[ui]) != lowerAscii(prefix[ui]))
      return false;
  return true;
}

bool matches(const FileKind& udKind, const std::string& extension) {
  return udKind.bPrefix ? beginsWithIgnoreCase(extension, udKind.pcKey)
                        : equalsIgnoreCase(extension, udKind.pcKey);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// First white-space-delimited word of the open file's first line (at most 49 characters).
std::string firstWordOfFirstLine(postdata::io::TextScanner& file) {
  file.rewind();
  std::string strLine;
  file.readLine(strLine, 50);
  size_t uiBegin = 0;
  while (uiBegin < strLine.size() && isBlank(strLine[uiBegin]))
    ++uiBegin;
  size_t uiEnd = uiBegin;
  while (uiEnd < strLine.size() && !isBlank(strLine[uiEnd]))
    ++uiEnd;
  return strLine.substr(uiBegin, uiEnd - uiBegin);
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
  try {
    m_pudFile.reset();
    m_pudDataFile = nullptr;
    m_strPath = pcFile ? pcFile : "";
    const std::string& path = m_strPath;

    auto pudFile = std::make_unique<postdata::io::TextScanner>();
    if (!pudFile->open(path)) {
      // The reason tells a missing file from a refused one (folder, FIFO, device, loop).
      fail(FL_ERR_CANNOT_LOAD, std::string(),
           "Cannot open file: " + path + " (" +
               postdata::io::openFailureText(pudFile->openError()) + ")");
      return nullptr;
    }
    m_pudFile = std::move(pudFile);

    const size_t uiDot = path.rfind('.');
    const std::string extension =
        uiDot == std::string::npos ? std::string() : path.substr(uiDot + 1);
    const std::optional<std::string> description = fileKindDescription(extension);

    try {
      m_pudDataFile = new postdata::CDPlotData(path.c_str());
      if (!description) {
        readChnFile(path);
      } else {
        const std::string& desc = *description;
        if (equalsIgnoreCase(desc, "CSV File")) {
          readKalvorCsv(desc, path);
        } else if (equalsIgnoreCase(desc, "ISO File")) {
          if (equalsIgnoreCase(firstWordOfFirstLine(*m_pudFile), "Name")) {
            readIsoNameList(desc, path);
          } else {
            readIsoFixedLayout(desc, path);
            if (!m_pudDataFile) {
              m_pudDataFile = new postdata::CDPlotData(path.c_str());
              fnSetErrorNum(FL_ERR_NONE);
              readIso4130(desc, path);
            }
          }
        } else if (equalsIgnoreCase(desc, "CHN File")) {
          if (equalsIgnoreCase(firstWordOfFirstLine(*m_pudFile), "Instrumentation"))
            readInstrumentationList(desc, path);
          else
            readIsoNameList(desc, path);
        } else if (equalsIgnoreCase(desc, "DAT File")) {
          if (diadem::isDiademFile(path)) {
            // The data-set reader is not part of this build; answer as its failure would.
            discardResult();
            setReaderName(kDiademReaderName);
            setErrorMessage("Cannot load " + path +
                            " : reading DIAdem data sets is not supported.");
            return nullptr;
          }
          readDatChannelFiles(desc, path);
          if (!m_pudDataFile && firstByteHasHighBit(path)) {
            setReaderName(kDiademReaderName);
            setErrorMessage("Cannot read a multi-byte character or unicode file.");
            return nullptr;
          }
        } else if (equalsIgnoreCase(desc, "Energy output")) {
          readEnergyOutput(desc, path);
        } else if (equalsIgnoreCase(desc, kEnergyGroupDescription)) {
          readEnergyGroupFile(desc, path);
        } else if (equalsIgnoreCase(desc, "HDF4 File")) {
          // The HDF4 reader is not part of this build; answer as its failure would.
          discardResult();
          setErrorMessage("Error loading file " + path +
                          " : reading HDF4 curve files is not supported.");
          return nullptr;
        } else {
          readTimeHistory(desc);
        }
      }
    } catch (const std::exception&) {
      // A reader that gives up by an exception (memory included) has not read the file;
      // the fallback below still gets its chance.
      discardResult();
      fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    }

    if (m_pudDataFile)
      return handOut(m_pudDataFile);
    readCsvFallback(path);
    return handOut(m_pudDataFile);
  } catch (...) {
    discardResult();
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    return nullptr;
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
  const char* const pcBlanks = " \t\n\r\v\f";
  const size_t uiFirst = unit.find_first_not_of(pcBlanks);
  return uiFirst != std::string::npos && unit[uiFirst] != '/';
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
