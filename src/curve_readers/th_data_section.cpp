#include "curve_readers/th_data_section.h"

#include <climits>
#include <cmath>
#include <memory>

#include "curve_readers/th_loader.h"
#include "result_model/plot_data.h"

namespace postdatareader {
namespace detail {

namespace {
constexpr size_t kLineBuffer = 1024;
}

ThHeader readThHeader(postdata::io::TextScanner& file) {
  std::string strLine;
  file.readLine(strLine, kLineBuffer);
  file.readLine(strLine, kLineBuffer);
  ThHeader udHeader;
  int iSignals = 0;
  int iComponents = 0;
  if (file.readInt(iSignals)) {
    udHeader.iSignals = iSignals;
    if (file.readInt(iComponents))
      udHeader.iComponents = iComponents;
  }
  file.skipLine();
  return udHeader;
}

std::string readNameLine(postdata::io::TextScanner& file) {
  std::string strLine;
  if (!file.readLine(strLine, kLineBuffer))
    return std::string();
  const size_t uiCut = strLine.find_first_of("\n\r");
  if (uiCut != std::string::npos)
    strLine.resize(uiCut);
  const size_t uiLast = strLine.find_last_not_of(' ');
  strLine.resize(uiLast == std::string::npos ? 0 : uiLast + 1);
  return strLine;
}

bool countsFitFile(postdata::io::TextScanner& file, int iSignals, int iComponents) {
  if (iSignals < 0 || iComponents < 0)
    return false;
  const uint64_t uiNames = uint64_t(iSignals) + uint64_t(iComponents);
  const uint64_t uiCurves = uint64_t(iSignals) * uint64_t(iComponents);
  return uiNames <= bytesLeft(file) && uiCurves <= file.size();
}

bool DataSectionReader::refill() {
  if (m_bSourceDone)
    return false;
  // The unparsed rest (a token cut at the end of the window) stays in front of new data.
  m_rudFile.consumeTo(m_pcPos);
  for (;;) {
    const char* pcLast = nullptr;
    m_rudFile.window(m_pcWindow, pcLast);
    m_pcPos = m_pcWindow;
    // Only up to the last white space is safe to parse; a window without any holds a
    // token that goes on beyond it.
    for (const char* pc = pcLast; pc > m_pcWindow; --pc) {
      if (isSpace(pc[-1])) {
        m_pcLimit = pc;
        return true;
      }
    }
    if (!m_rudFile.extend()) {
      m_bSourceDone = true;
      m_rudFile.window(m_pcWindow, pcLast);
      m_pcPos = m_pcWindow;
      m_pcLimit = pcLast;
      return m_pcLimit > m_pcPos;
    }
  }
}

namespace {

// Gives every column room for uiCapacity steps, keeping the first uiSteps values.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
void growColumns(ThTable& rudTable, size_t uiSteps, size_t uiCapacity) {
  for (std::unique_ptr<double[]>& rpdColumn : rudTable.vpdColumns) {
    std::unique_ptr<double[]> pdNew(new double[uiCapacity]);
    if (uiSteps)
      std::copy(rpdColumn.get(), rpdColumn.get() + uiSteps, pdNew.get());
    rpdColumn = std::move(pdNew);
  }
  rudTable.uiCapacity = uiCapacity;
}

} // namespace

bool readDataSection(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords) {
  const size_t uiPerStep = rudTable.vstrSignals.size() * rudTable.vstrComponents.size();
  const uint64_t uiStart = file.tell();
  const uint64_t uiLeft = bytesLeft(file);
  // Every value but those completing the last row takes at least two bytes.
  const uint64_t uiMaxSteps = uiLeft / (2 * std::max<uint64_t>(1, uiPerStep + 1)) + 2;
  rudTable.vpdColumns.resize(uiPerStep);
  DataSectionReader udReader(file);
  while (!udReader.eof()) {
    double dTime = 0.0;
    const DataSectionReader::Result eTime = udReader.next(dTime, bInfWords);
    if (eTime == DataSectionReader::NotANumber) {
      if (!udReader.eof())
        return false;
      break;
    }
    if (eTime == DataSectionReader::End || udReader.eof())
      break;
    const size_t uiStep = rudTable.vdTimes.size();
    if (uiStep == rudTable.uiCapacity) {
      size_t uiCapacity = uiStep * 2;
      if (uiStep == 0) {
        uiCapacity = 1;
      } else if (uiStep == 1) {
        // Size the columns from the bytes the first step took.
        const uint64_t uiBytes = std::max<uint64_t>(1, udReader.offset() - uiStart);
        uiCapacity = static_cast<size_t>(uiLeft / uiBytes + uiLeft / uiBytes / 32 + 16);
      }
      uiCapacity = static_cast<size_t>(std::min<uint64_t>(uiCapacity, uiMaxSteps));
      uiCapacity = std::max(uiCapacity, uiStep + 1);
      growColumns(rudTable, uiStep, uiCapacity);
      rudTable.vdTimes.reserve(uiCapacity);
    }
    rudTable.vdTimes.push_back(dTime);
    for (size_t ui = 0; ui < uiPerStep; ++ui) {
      double dValue = 0.0;
      if (udReader.next(dValue, bInfWords) == DataSectionReader::NotANumber)
        return false;
      rudTable.vpdColumns[ui][uiStep] = dValue;
    }
  }
  return true;
}

bool readThTable(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords) {
  const ThHeader udHeader = readThHeader(file);
  if (udHeader.iSignals == 0 && udHeader.iComponents == 0)
    return false;
  if (!countsFitFile(file, udHeader.iSignals, udHeader.iComponents))
    return false;
  rudTable.vstrSignals.reserve(size_t(udHeader.iSignals));
  for (int i = 0; i < udHeader.iSignals; ++i)
    rudTable.vstrSignals.push_back(readNameLine(file));
  rudTable.vstrComponents.reserve(size_t(udHeader.iComponents));
  for (int i = 0; i < udHeader.iComponents; ++i)
    rudTable.vstrComponents.push_back(readNameLine(file));
  if (!readDataSection(file, rudTable, bInfWords))
    return false;
  // A curve holds at most UINT_MAX samples.
  return rudTable.vdTimes.size() <= UINT_MAX;
}

namespace {

// Hands an owned array to a reference count.
postdata::DoubleArraySmartPtrType adopt(std::unique_ptr<double[]>& rpdValues) {
  postdata::DoubleArraySmartPtrType pdShared(rpdValues.get());
  rpdValues.release();
  return pdShared;
}

postdata::DoubleArraySmartPtrType newArray(size_t uiSize) {
  std::unique_ptr<double[]> pdValues(new double[uiSize]);
  return adopt(pdValues);
}

} // namespace

void addTableCurves(postdata::CDPlotGroup& rudGroup, ThTable& rudTable, const std::string& strPath,
                    bool bSignalUnits) {
  const size_t uiSignals = rudTable.vstrSignals.size();
  const size_t uiComponents = rudTable.vstrComponents.size();
  const size_t uiSteps = rudTable.vdTimes.size();
  const bool bShrink = rudTable.uiCapacity > uiSteps + uiSteps / 8 + 16;

  const std::string strGroupID = rudGroup.fnGetGroupID();
  const std::string strNoSignal;
  for (size_t uiSignal = 0; uiSignal < uiSignals; ++uiSignal) {
    auto* pudSignal = new postdata::CDPlotSignal;
    rudGroup.fnAddPlotSignal(pudSignal);
    pudSignal->fnSetPlotSignalID(rudTable.vstrSignals[uiSignal].c_str());
    const std::string strSignalID = pudSignal->fnGetPlotSignalID();
    for (size_t uiComponent = 0; uiComponent < uiComponents; ++uiComponent) {
      auto pudCurve = std::make_unique<postdata::CDPlotCurve>();
      std::unique_ptr<double[]>& rpdColumn =
          rudTable.vpdColumns[uiSignal * uiComponents + uiComponent];
      if (!rpdColumn || bShrink) {
        // A column sized by a too generous estimate gives back what it does not need.
        std::unique_ptr<double[]> pdExact(new double[uiSteps]);
        if (rpdColumn)
          std::copy(rpdColumn.get(), rpdColumn.get() + uiSteps, pdExact.get());
        rpdColumn = std::move(pdExact);
      }
      postdata::DoubleArraySmartPtrType pdY = adopt(rpdColumn);
      postdata::DoubleArraySmartPtrType pdX = newArray(uiSteps);
      std::copy(rudTable.vdTimes.begin(), rudTable.vdTimes.end(), pdX.get());
      pudCurve->fnSetXYData(pdX, pdY, static_cast<unsigned int>(uiSteps));
      const std::pair<std::string, std::string> udUnitName =
          CFLThLoader::unitAndName(rudTable.vstrComponents[uiComponent],
                                   bSignalUnits ? rudTable.vstrSignals[uiSignal] : strNoSignal);
      pudCurve->fnSetUnits(udUnitName.first.c_str());
      pudCurve->fnSetChannelName(udUnitName.second.c_str());
      pudCurve->fnSetSignalName(strSignalID.c_str());
      pudCurve->fnSetGroupName(strGroupID.c_str());
      pudCurve->setFilename(strPath);
      pudSignal->fnAddPlotCurve(pudCurve.release());
    }
  }
  rudTable.vpdColumns.clear();
  rudTable.uiCapacity = 0;
}

} // namespace detail
} // namespace postdatareader
