#include "curve_readers/th_data_section.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "curve_readers/th_loader.h"
#include "io/huge_pages.h"
#include "io/text_split.h"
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

namespace {

// Numbers in a buffer of huge pages, grown by doubling.
class NumberBuffer {
public:
  explicit NumberBuffer(size_t uiCapacity) { grow(std::max<size_t>(uiCapacity, 16)); }
  ~NumberBuffer() { postdata::io::releaseLarge(m_pdValues); }
  NumberBuffer(const NumberBuffer&) = delete;
  NumberBuffer& operator=(const NumberBuffer&) = delete;

  void push(double dValue) {
    if (m_uiSize == m_uiCapacity)
      grow(2 * m_uiCapacity);
    m_pdValues[m_uiSize++] = dValue;
  }
  const double* data() const { return m_pdValues; }
  size_t size() const { return m_uiSize; }

private:
  void grow(size_t uiCapacity) {
    auto* pdGrown = static_cast<double*>(postdata::io::allocateLarge(uiCapacity * sizeof(double)));
    if (m_uiSize > 0)
      std::memcpy(pdGrown, m_pdValues, m_uiSize * sizeof(double));
    postdata::io::releaseLarge(m_pdValues);
    m_pdValues = pdGrown;
    m_uiCapacity = uiCapacity;
  }

  double* m_pdValues = nullptr;
  size_t m_uiSize = 0;
  size_t m_uiCapacity = 0;
};

// What one piece of a split data section read: its numbers up to the first word that is
// none, and how the read ended. Aligned so that no two pieces share a cache line.
struct alignas(64) SectionPiece {
  std::unique_ptr<NumberBuffer> pudNumbers;
  bool bNotANumber = false; // stopped at a word that is no number
  bool bEof = false;        // the last read ran into the end of the data (last piece only)
  bool bUnread = false;     // the text could not be read
};

// Reads a piece block by block; a block ends at a line feed, where no number is cut.
void readSectionPiece(const postdata::io::SplitSource& udSource, uint64_t uiBegin, uint64_t uiEnd,
                      bool bInfWords, SectionPiece& rudPiece) {
  // Room for numbers of about eight bytes; huge pages never written cost nothing.
  auto pudNumbers = std::make_unique<NumberBuffer>(static_cast<size_t>((uiEnd - uiBegin) / 8));
  NumberBuffer& rudNumbers = *pudNumbers;
  bool bStopped = false;
  const bool bRead = postdata::io::readLineBlocks(
      udSource, uiBegin, uiEnd, 0, [&](const char* pcText, size_t uiSize) {
        postdata::io::TextScanner udText;
        udText.openMemory(pcText, uiSize);
        DataSectionReader udReader(udText);
        for (;;) {
          double dValue = 0.0;
          const DataSectionReader::Result eResult = udReader.next(dValue, bInfWords);
          if (eResult == DataSectionReader::Number) {
            rudNumbers.push(dValue);
            if (!udReader.eof())
              continue;
            bStopped = rudPiece.bEof = true; // a number that ended the data
          } else if (eResult == DataSectionReader::NotANumber) {
            bStopped = rudPiece.bNotANumber = true;
            rudPiece.bEof = udReader.eof();
          }
          return !bStopped;
        }
      });
  rudPiece.bUnread = !bRead;
  rudPiece.pudNumbers = std::move(pudNumbers);
}

// The data section read in pieces on several threads; the pieces are cut at line starts,
// where no number can be cut. The numbers of all pieces in file order make the same
// stream the one-thread loop reads, so the steps follow from their count and how the
// stream ended. 1 or 0 as readDataSection answers; -1 to read on one thread instead.
int readSplitSection(postdata::io::TextScanner& file, const postdata::io::SplitSource& udSource,
                     unsigned uiThreads, ThTable& rudTable, bool bInfWords) {
  const uint64_t uiBegin = file.tell();
  const uint64_t uiEnd = udSource.size;
  const std::vector<uint64_t> vuiCuts =
      postdata::io::cutAtLines(udSource, uiBegin, uiEnd, uiThreads);
  if (vuiCuts.size() < 3)
    return -1;
  const size_t uiPieces = vuiCuts.size() - 1;
  std::vector<SectionPiece> vudPieces(uiPieces);
  std::vector<std::exception_ptr> vFailures;
  postdata::io::runPieces(
      uiPieces,
      [&](size_t i) {
        readSectionPiece(udSource, vuiCuts[i], vuiCuts[i + 1], bInfWords, vudPieces[i]);
      },
      vFailures);

  // The first piece in file order that stops the stream decides.
  const size_t uiPerStep = rudTable.vstrSignals.size() * rudTable.vstrComponents.size();
  const uint64_t uiStride = uint64_t(uiPerStep) + 1;
  std::vector<uint64_t> vuiFirst(uiPieces, 0); // index of each piece's first number
  uint64_t uiNumbers = 0;
  size_t uiLast = 0;
  for (size_t i = 0; i < uiPieces; ++i) {
    if (vFailures[i])
      std::rethrow_exception(vFailures[i]);
    if (vudPieces[i].bUnread)
      return -1;
    vuiFirst[i] = uiNumbers;
    uiNumbers += vudPieces[i].pudNumbers->size();
    uiLast = i;
    if (vudPieces[i].bNotANumber)
      break;
  }
  const SectionPiece& rudLast = vudPieces[uiLast];
  uint64_t uiSteps = uiNumbers / uiStride;
  if (rudLast.bNotANumber) {
    // A word in place of a time value ends the section only at the end of the data.
    if (uiNumbers % uiStride != 0 || !rudLast.bEof)
      return 0;
  } else if (uiPerStep == 0) {
    // A time value that ran into the end of the data is dropped.
    uiSteps -= rudLast.bEof && uiSteps > 0 ? 1 : 0;
  } else if (uiNumbers % uiStride > 1 || (uiNumbers % uiStride == 1 && !rudLast.bEof)) {
    ++uiSteps; // a last step cut short; its missing values read as zeros
  }
  if (uiSteps > std::numeric_limits<size_t>::max() / sizeof(double))
    throw std::bad_alloc();
  const size_t uiRows = static_cast<size_t>(uiSteps);
  rudTable.vpdColumns.resize(uiPerStep);
  rudTable.vdTimes.assign(uiRows, 0.0);
  if (uiRows > 0) {
    growColumns(rudTable, 0, uiRows);
    for (std::unique_ptr<double[]>& rpdColumn : rudTable.vpdColumns)
      rpdColumn[uiRows - 1] = 0.0; // where a cut-short step has no value
  }

  // Every piece puts its numbers into the time values and columns.
  std::vector<double*> vpdPlaces{rudTable.vdTimes.data()}; // where each place of a step goes
  for (std::unique_ptr<double[]>& rpdColumn : rudTable.vpdColumns)
    vpdPlaces.push_back(rpdColumn.get());
  const uint64_t uiWanted = uiSteps * uiStride;
  postdata::io::runPieces(
      uiLast + 1,
      [&](size_t i) {
        const NumberBuffer& rudNumbers = *vudPieces[i].pudNumbers;
        const double* pdNumbers = rudNumbers.data();
        const uint64_t uiFirst = vuiFirst[i];
        const size_t uiCount = static_cast<size_t>(
            std::min<uint64_t>(rudNumbers.size(), uiWanted - std::min(uiWanted, uiFirst)));
        size_t uiStep = static_cast<size_t>(uiFirst / uiStride);
        size_t uiPlace = static_cast<size_t>(uiFirst % uiStride);
        for (size_t k = 0; k < uiCount; ++k) {
          vpdPlaces[uiPlace][uiStep] = pdNumbers[k];
          if (++uiPlace == uiStride) {
            uiPlace = 0;
            ++uiStep;
          }
        }
        vudPieces[i].pudNumbers.reset();
      },
      vFailures);
  for (const std::exception_ptr& pFailure : vFailures)
    if (pFailure)
      std::rethrow_exception(pFailure);
  rudTable.uiThreads = uiThreads;
  // Where the one-thread loop leaves the file: at its end.
  file.seek(uiEnd);
  file.peek();
  return 1;
}

} // namespace

bool readDataSection(postdata::io::TextScanner& file, ThTable& rudTable, bool bInfWords) {
  const size_t uiPerStep = rudTable.vstrSignals.size() * rudTable.vstrComponents.size();
  const uint64_t uiStart = file.tell();
  const uint64_t uiLeft = bytesLeft(file);
  const postdata::io::SplitSource udSource = file.splitSource();
  if (udSource.usable()) {
    const unsigned uiThreads = postdata::io::splitThreads(file.size(), uiLeft);
    if (uiThreads > 1) {
      const int iSplit = readSplitSection(file, udSource, uiThreads, rudTable, bInfWords);
      if (iSplit >= 0)
        return iSplit == 1;
    }
  }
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

  // The time values go to every curve; a table read on several threads copies them so too.
  std::vector<postdata::DoubleArraySmartPtrType> vpdTimes(uiSignals * uiComponents);
  if (rudTable.uiThreads > 1 && !vpdTimes.empty()) {
    for (postdata::DoubleArraySmartPtrType& rpdX : vpdTimes)
      rpdX = newArray(uiSteps);
    const size_t uiParts = std::min<size_t>(rudTable.uiThreads, vpdTimes.size());
    std::vector<std::exception_ptr> vFailures;
    postdata::io::runPieces(
        uiParts,
        [&](size_t i) {
          for (size_t k = vpdTimes.size() * i / uiParts; k < vpdTimes.size() * (i + 1) / uiParts;
               ++k)
            std::copy(rudTable.vdTimes.begin(), rudTable.vdTimes.end(), vpdTimes[k].get());
        },
        vFailures);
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
      postdata::DoubleArraySmartPtrType pdX = vpdTimes[uiSignal * uiComponents + uiComponent];
      if (!pdX) {
        pdX = newArray(uiSteps);
        std::copy(rudTable.vdTimes.begin(), rudTable.vdTimes.end(), pdX.get());
      }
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
