#include "curve_readers/th_data_section.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "curve_readers/th_loader.h"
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
  for (postdata::io::ValueArrayPtr& rpdColumn : rudTable.vpdColumns) {
    postdata::io::ValueArrayPtr pdNew(postdata::io::newValueArray(uiCapacity));
    if (uiSteps)
      std::copy(rpdColumn.get(), rpdColumn.get() + uiSteps, pdNew.get());
    rpdColumn = std::move(pdNew);
  }
  rudTable.uiCapacity = uiCapacity;
}

// What one piece of a split data section read: its numbers up to the first word that is
// none, and how the read ended. Aligned so that no two pieces share a cache line.
struct alignas(64) SectionPiece {
  std::vector<double> vdNumbers; // until they are placed
  uint64_t uiFirst = 0;          // index of the piece's first number in the whole section
  uint64_t uiNumbers = 0;        // numbers read
  bool bNotANumber = false;      // stopped at a word that is no number
  bool bEof = false;             // the last read ran into the end of the data (last piece only)
  bool bUnread = false;          // the text could not be read
  bool bPlaced = false;          // its numbers are in their places
};

// Where the numbers of the section go: number k of the section is place k mod stride of
// step k / stride, place 0 the time value and place p the column p - 1.
struct SectionPlaces {
  std::vector<double*> vpdPlaces;
  uint64_t uiStride = 1;
  uint64_t uiSteps = 0; // steps there is room for
};

// Words between white space (as isSpace sees it), 64 bytes at a time where it can.
uint64_t countWords(const char* pcText, size_t uiSize) {
  uint64_t uiWords = 0;
  uint64_t uiSpaceBefore = 1; // a sample starts after a line feed
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i vBlank = _mm_set1_epi8(' ');
  const __m128i vTab = _mm_set1_epi8('\t');
  const __m128i vRange = _mm_set1_epi8('\r' - '\t');
  for (; i + 64 <= uiSize; i += 64) {
    uint64_t uiSpaces = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pcText + i + 16 * k));
      const __m128i vControl = _mm_sub_epi8(v, vTab); // '\t' to '\r' become 0 to 4
      const __m128i vSpace = _mm_or_si128(_mm_cmpeq_epi8(v, vBlank),
                                          _mm_cmpeq_epi8(_mm_min_epu8(vControl, vRange), vControl));
      uiSpaces |= uint64_t(unsigned(_mm_movemask_epi8(vSpace))) << (16 * k);
    }
    uiWords += unsigned(__builtin_popcountll(~uiSpaces & ((uiSpaces << 1) | uiSpaceBefore)));
    uiSpaceBefore = uiSpaces >> 63;
  }
#endif
  for (; i < uiSize; ++i) {
    const uint64_t uiSpace = postdata::io::isSpace(pcText[i]) ? 1 : 0;
    uiWords += uiSpaceBefore & (uiSpace ^ 1);
    uiSpaceBefore = uiSpace;
  }
  return uiWords;
}

// Columns with room for uiCapacity steps that hold uiSteps are copied to their exact size
// before curves take them.
bool holdsTooMuch(size_t uiCapacity, size_t uiSteps) {
  return uiCapacity > uiSteps + uiSteps / 8 + 16;
}

// Words per byte in samples spread over [uiBegin, uiEnd) (a word cut at a sample's edge
// counts as one); negative on a read error.
double wordsPerByte(const postdata::io::SplitSource& udSource, uint64_t uiBegin, uint64_t uiEnd) {
  uint64_t uiWords = 0;
  uint64_t uiBytes = 0;
  if (!postdata::io::sampleText(udSource, uiBegin, uiEnd,
                                [&](const char* pcText, size_t uiSize, uint64_t) {
                                  uiWords += countWords(pcText, uiSize);
                                  uiBytes += uiSize;
                                }))
    return -1.0;
  return static_cast<double>(uiWords) / static_cast<double>(std::max<uint64_t>(1, uiBytes));
}

// Numbers the text of uiBytes bytes is planned to give, with some to spare.
uint64_t plannedNumbers(double dPerByte, uint64_t uiBytes) {
  return static_cast<uint64_t>(dPerByte * static_cast<double>(uiBytes) * 1.1) + 64;
}

// The numbers of one block of a piece, appended to the piece's; false once the stream
// stopped in it. Flattened so that the number reading is inlined here as in the
// one-thread loop, not called per number.
__attribute__((flatten)) bool readPieceBlock(const char* pcText, size_t uiSize, bool bInfWords,
                                             SectionPiece& rudPiece) {
  std::vector<double>& rvdNumbers = rudPiece.vdNumbers;
  bool bStopped = false;
  postdata::io::TextScanner udText;
  udText.openMemory(pcText, uiSize);
  DataSectionReader udReader(udText);
  for (;;) {
    double dValue = 0.0;
    const DataSectionReader::Result eResult = udReader.next(dValue, bInfWords);
    if (eResult == DataSectionReader::Number) {
      rvdNumbers.push_back(dValue);
      if (!udReader.eof())
        continue;
      bStopped = rudPiece.bEof = true; // a number that ended the data
    } else if (eResult == DataSectionReader::NotANumber) {
      bStopped = rudPiece.bNotANumber = true;
      rudPiece.bEof = udReader.eof();
    }
    return !bStopped;
  }
}

// Reads a piece block by block (a block ends at a line feed, where no number is cut) into
// its own numbers.
void readSectionPiece(const postdata::io::SplitSource& udSource, uint64_t uiBegin, uint64_t uiEnd,
                      bool bInfWords, uint64_t uiPlanned, SectionPiece& rudPiece) {
  rudPiece.vdNumbers.reserve(static_cast<size_t>(uiPlanned));
  const bool bRead = postdata::io::readLineBlocks(
      udSource, uiBegin, uiEnd, 0,
      [&](const char* pcText, size_t uiSize) {
        return readPieceBlock(pcText, uiSize, bInfWords, rudPiece);
      },
      static_cast<size_t>(std::min<uint64_t>(uiEnd - uiBegin + 1, uint64_t(1) << 20)));
  rudPiece.uiNumbers = rudPiece.vdNumbers.size();
  rudPiece.bUnread = !bRead;
}

// Puts a piece's numbers in their places from its first on and frees them. Whole steps go
// eight at a time, column by column, so that each column gets a cache line's worth at once
// instead of one value in every column by turns.
void placeNumbers(const SectionPlaces& udPlaces, SectionPiece& rudPiece) {
  constexpr size_t kTile = 8;
  const size_t uiStride = static_cast<size_t>(udPlaces.uiStride);
  double* const* const ppdPlaces = udPlaces.vpdPlaces.data();
  const double* const pdNumbers = rudPiece.vdNumbers.data();
  const size_t uiCount = rudPiece.vdNumbers.size();
  size_t uiStep = static_cast<size_t>(rudPiece.uiFirst / uiStride);
  size_t uiPlace = static_cast<size_t>(rudPiece.uiFirst % uiStride);
  size_t j = 0;
  auto placeOne = [&] {
    ppdPlaces[uiPlace][uiStep] = pdNumbers[j++];
    if (++uiPlace == uiStride) {
      uiPlace = 0;
      ++uiStep;
    }
  };
  while (j < uiCount && uiPlace != 0)
    placeOne();
  for (; uiCount - j >= kTile * uiStride; j += kTile * uiStride, uiStep += kTile) {
    for (size_t p = 0; p < uiStride; ++p) {
      double* const pdTo = ppdPlaces[p] + uiStep;
      const double* const pdFrom = pdNumbers + j + p;
      for (size_t t = 0; t < kTile; ++t)
        pdTo[t] = pdFrom[t * uiStride];
    }
  }
  while (j < uiCount)
    placeOne();
  rudPiece.bPlaced = true;
  rudPiece.vdNumbers.clear();
}

// Room for uiSteps steps in the table, and where the numbers go.
SectionPlaces makePlaces(ThTable& rudTable, uint64_t uiStride, uint64_t uiSteps) {
  if (uiSteps > std::numeric_limits<size_t>::max() / sizeof(double))
    throw std::bad_alloc();
  const size_t uiRows = static_cast<size_t>(uiSteps);
  rudTable.vdTimes.assign(uiRows, 0.0);
  rudTable.vpdColumns.resize(static_cast<size_t>(uiStride - 1));
  if (uiRows > 0)
    growColumns(rudTable, 0, uiRows);
  SectionPlaces udPlaces;
  udPlaces.uiStride = uiStride;
  udPlaces.uiSteps = uiSteps;
  udPlaces.vpdPlaces.push_back(rudTable.vdTimes.data());
  for (postdata::io::ValueArrayPtr& rpdColumn : rudTable.vpdColumns)
    udPlaces.vpdPlaces.push_back(rpdColumn.get());
  return udPlaces;
}

// The data section read in pieces on several threads; the pieces are cut at line starts,
// where no number can be cut. The numbers of all pieces in file order make the same
// stream the one-thread loop reads, so the steps follow from their count and how the
// stream ended. Each piece reads its numbers on its own; in file order, as soon as the
// numbers before a piece are known, its numbers go to their places in columns planned
// from samples of the text. 1 or 0 as readDataSection answers; -1 to read on one thread
// instead (with the table as it was).
int readSplitSection(postdata::io::TextScanner& file, const postdata::io::SplitSource& udSource,
                     unsigned uiThreads, ThTable& rudTable, bool bInfWords) {
  const uint64_t uiBegin = file.tell();
  const uint64_t uiEnd = udSource.size;
  const uint64_t uiWanted = std::max<uint64_t>(uiThreads * postdata::io::kPiecesPerThread,
                                               (uiEnd - uiBegin) / postdata::io::kSplitPieceText);
  const std::vector<uint64_t> vuiCuts = postdata::io::cutAtLines(
      udSource, uiBegin, uiEnd, static_cast<unsigned>(std::min<uint64_t>(uiWanted, UINT_MAX)));
  const double dPerByte = vuiCuts.size() < 3 ? -1.0 : wordsPerByte(udSource, uiBegin, uiEnd);
  if (dPerByte < 0.0)
    return -1;
  const size_t uiPieces = vuiCuts.size() - 1;
  const size_t uiPerStep = rudTable.vstrSignals.size() * rudTable.vstrComponents.size();
  const uint64_t uiStride = uint64_t(uiPerStep) + 1;
  std::vector<SectionPiece> vudPieces(uiPieces);
  const SectionPlaces udPlaces =
      makePlaces(rudTable, uiStride, plannedNumbers(dPerByte, uiEnd - uiBegin) / uiStride + 1);

  uint64_t uiPlaced = 0; // numbers joined
  // The number buffers of placed pieces serve the pieces still to read: a fresh buffer for
  // every piece would be faulted in anew each time.
  std::mutex udSpareMutex;
  std::vector<std::vector<double>> vvdSpare;
  std::vector<std::exception_ptr> vFailures;
  postdata::io::runInOrder(
      uiPieces,
      [&](size_t i) {
        {
          const std::lock_guard<std::mutex> udLock(udSpareMutex);
          if (!vvdSpare.empty()) {
            vudPieces[i].vdNumbers.swap(vvdSpare.back());
            vvdSpare.pop_back();
          }
        }
        readSectionPiece(udSource, vuiCuts[i], vuiCuts[i + 1], bInfWords,
                         plannedNumbers(dPerByte, vuiCuts[i + 1] - vuiCuts[i]), vudPieces[i]);
      },
      [&](size_t i) {
        SectionPiece& rudPiece = vudPieces[i];
        // Room for every step begun, and a step cut short at the end.
        if (rudPiece.bUnread || (uiPlaced + rudPiece.uiNumbers) / uiStride >= udPlaces.uiSteps)
          return postdata::io::PieceJoin::Stop;
        rudPiece.uiFirst = uiPlaced;
        uiPlaced += rudPiece.uiNumbers;
        return rudPiece.bNotANumber ? postdata::io::PieceJoin::PlaceLast
                                    : postdata::io::PieceJoin::Place;
      },
      [&](size_t i) {
        placeNumbers(udPlaces, vudPieces[i]);
        const std::lock_guard<std::mutex> udLock(udSpareMutex);
        try {
          vvdSpare.push_back(std::move(vudPieces[i].vdNumbers));
        } catch (const std::bad_alloc&) {
          std::vector<double>().swap(vudPieces[i].vdNumbers); // freed instead
        }
      },
      vFailures, uiThreads);
  size_t uiLast = 0;
  for (size_t i = 0; i < uiPieces; ++i) {
    if (vFailures[i])
      std::rethrow_exception(vFailures[i]);
    if (!vudPieces[i].bPlaced) {
      // Not read, or more numbers than planned: the one thread reads from the table as it was.
      rudTable.vdTimes = std::vector<double>();
      rudTable.vpdColumns.clear();
      rudTable.uiCapacity = 0;
      return -1;
    }
    uiLast = i;
    if (vudPieces[i].bNotANumber)
      break;
  }

  const SectionPiece& rudLast = vudPieces[uiLast];
  const uint64_t uiNumbers = uiPlaced;
  uint64_t uiSteps = uiNumbers / uiStride;
  if (rudLast.bNotANumber) {
    // A word in place of a time value ends the section only at the end of the data.
    if (uiNumbers % uiStride != 0 || !rudLast.bEof)
      return 0;
  } else if (uiPerStep == 0) {
    // A time value that ran into the end of the data is dropped.
    uiSteps -= rudLast.bEof && uiSteps > 0 ? 1 : 0;
  } else if (uiNumbers % uiStride > 1 || (uiNumbers % uiStride == 1 && !rudLast.bEof)) {
    // A last step cut short; its missing values read as zeros.
    for (uint64_t k = uiNumbers % uiStride; k < uiStride; ++k)
      udPlaces.vpdPlaces[static_cast<size_t>(k)][static_cast<size_t>(uiSteps)] = 0.0;
    ++uiSteps;
  }
  rudTable.vdTimes.resize(static_cast<size_t>(uiSteps));
  rudTable.uiThreads = uiThreads;
  if (holdsTooMuch(rudTable.uiCapacity, rudTable.vdTimes.size())) {
    // Planned too generously: the columns get their exact size here on all threads, not
    // later on one.
    const size_t uiRows = rudTable.vdTimes.size();
    std::vector<postdata::io::ValueArrayPtr>& rvpdColumns = rudTable.vpdColumns;
    const size_t uiParts = std::min<size_t>(uiThreads, rvpdColumns.size());
    postdata::io::runPieces(
        uiParts,
        [&](size_t uiPart) {
          for (size_t k = rvpdColumns.size() * uiPart / uiParts;
               k < rvpdColumns.size() * (uiPart + 1) / uiParts; ++k) {
            postdata::io::ValueArrayPtr pdExact(postdata::io::newValueArray(uiRows));
            std::copy(rvpdColumns[k].get(), rvpdColumns[k].get() + uiRows, pdExact.get());
            rvpdColumns[k] = std::move(pdExact);
          }
        },
        vFailures);
    for (const std::exception_ptr& pFailure : vFailures)
      if (pFailure)
        std::rethrow_exception(pFailure);
    rudTable.uiCapacity = uiRows;
  }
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
postdata::DoubleArraySmartPtrType adopt(postdata::io::ValueArrayPtr& rpdValues) {
  postdata::DoubleArraySmartPtrType pdShared(rpdValues.get());
  rpdValues.release();
  return pdShared;
}

postdata::DoubleArraySmartPtrType newArray(size_t uiSize) {
  postdata::io::ValueArrayPtr pdValues(postdata::io::newValueArray(uiSize));
  return adopt(pdValues);
}

} // namespace

void addTableCurves(postdata::CDPlotGroup& rudGroup, ThTable& rudTable, const std::string& strPath,
                    bool bSignalUnits) {
  const size_t uiSignals = rudTable.vstrSignals.size();
  const size_t uiComponents = rudTable.vstrComponents.size();
  const size_t uiSteps = rudTable.vdTimes.size();
  const bool bShrink = holdsTooMuch(rudTable.uiCapacity, uiSteps);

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
      postdata::io::ValueArrayPtr& rpdColumn =
          rudTable.vpdColumns[uiSignal * uiComponents + uiComponent];
      if (!rpdColumn || bShrink) {
        // A column sized by a too generous estimate gives back what it does not need.
        postdata::io::ValueArrayPtr pdExact(postdata::io::newValueArray(uiSteps));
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
