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

double DataSectionReader::outOfRangeValue(const char* pcBegin, const char* pcEnd) {
  const char* pc = pcBegin;
  const bool bNegative = (pc < pcEnd && *pc == '-');
  if (pc < pcEnd && (*pc == '-' || *pc == '+'))
    ++pc;
  // Decimal magnitude of the first significant digit decides overflow or underflow.
  long long llIntDigits = 0;    // integer digits from the first non-zero one
  long long llLeadingZeros = 0; // zeros after the point before the first non-zero digit
  bool bFraction = false;
  for (; pc < pcEnd && *pc != 'e' && *pc != 'E'; ++pc) {
    if (*pc == '.')
      bFraction = true;
    else if (!bFraction && (llIntDigits > 0 || *pc != '0'))
      llIntDigits = std::min(llIntDigits + 1, 1LL << 40);
    else if (bFraction && llIntDigits == 0 && *pc == '0' && llLeadingZeros >= 0)
      llLeadingZeros = std::min(llLeadingZeros + 1, 1LL << 40);
    else if (bFraction && llIntDigits == 0 && llLeadingZeros >= 0)
      llLeadingZeros = -llLeadingZeros - 1; // first significant digit seen
  }
  const long long llMagnitude =
      llIntDigits > 0 ? llIntDigits - 1 : (llLeadingZeros < 0 ? llLeadingZeros : -(1LL << 40));
  long long llExponent = 0;
  if (pc < pcEnd) {
    ++pc;
    bool bNegExp = false;
    if (pc < pcEnd && (*pc == '-' || *pc == '+'))
      bNegExp = (*pc++ == '-');
    for (; pc < pcEnd && isDigit(*pc); ++pc)
      if (llExponent < (1LL << 40))
        llExponent = llExponent * 10 + (*pc - '0');
    if (bNegExp)
      llExponent = -llExponent;
  }
  const double dMagnitude =
      (llMagnitude + llExponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return bNegative ? -dMagnitude : dMagnitude;
}

void DataSectionReader::refill() {
  if (m_uiPos >= m_strBuf.size()) {
    // Everything consumed: read the next piece straight into the buffer.
    m_uiPos = 0;
    m_uiTokenEnd = 0;
    if (!m_rudFile.readLine(m_strBuf, kPiece)) {
      m_strBuf.clear();
      m_bSourceDone = true;
    }
    return;
  }
  // A token runs past the end of the buffer: keep it and append the next piece.
  m_strBuf.erase(0, m_uiPos);
  m_uiPos = 0;
  m_uiTokenEnd = 0;
  if (m_rudFile.readLine(m_strPiece, kPiece))
    m_strBuf += m_strPiece;
  else
    m_bSourceDone = true;
}

bool readDataSection(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords) {
  const size_t uiPerStep = rudTable.vstrSignals.size() * rudTable.vstrComponents.size();
  const uint64_t uiStart = file.tell();
  const uint64_t uiLeft = bytesLeft(file);
  DataSectionReader udReader(file);
  bool bReserved = false;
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
    rudTable.vdTimes.push_back(dTime);
    for (size_t ui = 0; ui < uiPerStep; ++ui) {
      double dValue = 0.0;
      if (udReader.next(dValue, bInfWords) == DataSectionReader::NotANumber)
        return false;
      rudTable.vdValues.push_back(dValue);
    }
    if (!bReserved) {
      // Size the tables from the bytes the first step took; every value takes at least
      // two bytes, so the estimate never exceeds what the file can hold.
      bReserved = true;
      const uint64_t uiStep = std::max<uint64_t>(1, udReader.offset() - uiStart);
      const uint64_t uiSteps = uiLeft / uiStep + 2;
      const uint64_t uiValues = std::min<uint64_t>(uiSteps * uiPerStep, uiLeft / 2 + uiPerStep);
      rudTable.vdTimes.reserve(static_cast<size_t>(std::min<uint64_t>(uiSteps, uiLeft / 2 + 1)));
      rudTable.vdValues.reserve(static_cast<size_t>(uiValues));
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

postdata::DoubleArraySmartPtrType newArray(size_t uiSize) {
  std::unique_ptr<double[]> pdValues(new double[uiSize]);
  postdata::DoubleArraySmartPtrType pdShared(pdValues.get());
  pdValues.release();
  return pdShared;
}

} // namespace

void addTableCurves(postdata::CDPlotGroup& rudGroup, const ThTable& rudTable,
                    const std::string& strPath, bool bSignalUnits) {
  const size_t uiSignals = rudTable.vstrSignals.size();
  const size_t uiComponents = rudTable.vstrComponents.size();
  const size_t uiCurves = uiSignals * uiComponents;
  const size_t uiSteps = rudTable.vdTimes.size();
  const double* pdValues = rudTable.vdValues.data();

  // Curve-major copies of the step-major table, transposed in blocks of steps so that
  // reads and writes both stay in cache.
  std::vector<postdata::DoubleArraySmartPtrType> vpdY;
  vpdY.reserve(uiCurves);
  for (size_t ui = 0; ui < uiCurves; ++ui)
    vpdY.push_back(newArray(uiSteps));
  constexpr size_t kBlock = 32;
  for (size_t uiK0 = 0; uiK0 < uiSteps; uiK0 += kBlock) {
    const size_t uiK1 = std::min(uiSteps, uiK0 + kBlock);
    for (size_t uiCurve = 0; uiCurve < uiCurves; ++uiCurve) {
      double* pdY = vpdY[uiCurve].get();
      for (size_t uiK = uiK0; uiK < uiK1; ++uiK)
        pdY[uiK] = pdValues[uiK * uiCurves + uiCurve];
    }
  }

  const std::string strGroupID = rudGroup.fnGetGroupID();
  const std::string strNoSignal;
  for (size_t uiSignal = 0; uiSignal < uiSignals; ++uiSignal) {
    auto* pudSignal = new postdata::CDPlotSignal;
    rudGroup.fnAddPlotSignal(pudSignal);
    pudSignal->fnSetPlotSignalID(rudTable.vstrSignals[uiSignal].c_str());
    const std::string strSignalID = pudSignal->fnGetPlotSignalID();
    for (size_t uiComponent = 0; uiComponent < uiComponents; ++uiComponent) {
      auto pudCurve = std::make_unique<postdata::CDPlotCurve>();
      postdata::DoubleArraySmartPtrType pdX = newArray(uiSteps);
      std::copy(rudTable.vdTimes.begin(), rudTable.vdTimes.end(), pdX.get());
      pudCurve->fnSetXYData(pdX, vpdY[uiSignal * uiComponents + uiComponent],
                            static_cast<unsigned int>(uiSteps));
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
}

} // namespace detail
} // namespace postdatareader
