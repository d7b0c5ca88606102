#include "loaders/curves/th_loader.h"

#include <exception>
#include <new>

#include "curve_readers/content_mismatch.h"
#include "curve_readers/csv/csv_reader.h"
#include "curve_readers/unit_rule.h"
#include "io/path_util.h"
#include "io/regular_file.h"
#include "io/text_scanner.h"

namespace postdatareader {

namespace {

// Reader name of the failures of the load itself (opening the file, choosing its kind).
constexpr const char* kLoaderName = "time-history loader";

} // namespace

CFLThLoader::CFLThLoader() = default;

CFLThLoader::~CFLThLoader() = default;

int CFLThLoader::fnLoadNextFrame() { return -1; }

std::pair<std::string, std::string> CFLThLoader::splitUnit(const std::string& text) {
  return units::splitUnit(text);
}

bool CFLThLoader::isUsableUnit(const std::string& unit) { return units::isUsableUnit(unit); }

std::pair<std::string, std::string> CFLThLoader::unitAndName(const std::string& component,
                                                             const std::string& signal) {
  return units::unitAndName(component, signal);
}

postdata::CDGenericData* CFLThLoader::fnLoadModel(const char* pcFile) {
  // The texts of an earlier load stay when this one succeeds without a report of its
  // own; a failure always leaves a reason of this load.
  std::string earlierReader;
  std::string earlierMessage;
  earlierReader.swap(m_strReaderName);
  earlierMessage.swap(m_strErrorMessage);

  m_pudFile.reset();
  m_pudDataFile = nullptr;
  m_strNote.clear();
  const CurveKind* kind = nullptr;
  std::string desc;
  try {
    m_strPath = pcFile ? pcFile : "";
    auto file = std::make_unique<postdata::io::TextScanner>();
    if (file->open(m_strPath)) {
      m_pudFile = std::move(file);
      kind = &kindOf(m_strPath, *m_pudFile);
      desc = kind->description ? kind->description : "";
    } else {
      // The reason tells a missing file from a refused one (folder, FIFO, device, loop).
      fail(FL_ERR_CANNOT_LOAD, kLoaderName,
           "Cannot open file: " + m_strPath + " (" +
               postdata::io::openFailureText(file->openError()) + ")");
    }
  } catch (const std::bad_alloc&) {
    kind = nullptr;
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    m_strReaderName = kLoaderName; // the texts are constants: nothing left to allocate
    m_strErrorMessage.clear();
  } catch (const std::exception& error) {
    kind = nullptr;
    fnSetErrorNum(FL_ERR_WRONG_FORMAT);
    try {
      fail(FL_ERR_WRONG_FORMAT, kLoaderName, error.what());
    } catch (...) {
    }
  }

  if (kind && !readAs(*kind, desc) && kind->fallback)
    readAs(sniffedCsvKind(kind->tellsSniffedFailure), sniffedCsvKind(false).description);
  if (m_pudDataFile) {
    if (m_strReaderName.empty() && m_strErrorMessage.empty()) {
      m_strReaderName.swap(earlierReader);
      m_strErrorMessage.swap(earlierMessage);
    }
    return handOut(m_pudDataFile);
  }
  wordReason(kind, desc);
  return nullptr;
}

bool CFLThLoader::readAs(const CurveKind& kind, const std::string& desc) noexcept {
  const char* text = nullptr;
  std::string worded;
  std::string plain; // a line's failure without its column
  int errorNumber = FL_ERR_WRONG_FORMAT;
  bool returned = false;
  try {
    try {
      (this->*kind.read)(desc, m_strPath);
      returned = true;
    } catch (const ContentMismatch& mismatch) {
      // No text of its own: the reason is worded once nothing else takes the file.
      errorNumber = mismatch.errorNumber();
    } catch (const FileLoaderError& error) {
      worded = error.what();
    } catch (const csv_reader::ParseError& error) {
      worded = kind.addsToReport ? error.textWithColumn() : std::string(error.what());
      plain = error.what();
    } catch (const std::bad_alloc& error) {
      worded = kind.namesFile ? "Error loading file " + m_strPath + " : " + error.what()
                              : "Not enough memory to read the file.";
    } catch (const std::exception& error) {
      worded = kind.namesFile ? "Error loading file " + m_strPath + " : " + error.what()
                              : std::string(error.what());
    } catch (...) {
      text = "The file could not be read.";
    }
  } catch (...) {
    // Out of memory while wording the failure: the error number still tells.
    worded.clear();
  }
  if (returned && m_pudDataFile) {
    // The reader gave a result; what it says of what it left out goes beside it.
    if (!m_strNote.empty() && kind.reader) {
      try {
        fail(m_iErrNum, kind.reader, m_strNote);
      } catch (...) {
      }
    }
    return true;
  }
  keep(nullptr);
  if (!kind.reader)
    return false;
  const int number = kind.keepsErrorNumber ? m_iErrNum : errorNumber;
  if (kind.addsToReport && plain.empty()) {
    // A following reading tells only a failure on a line; anything else leaves no trace.
  } else if (kind.addsToReport && !m_strErrorMessage.empty()) {
    // The earlier reading's report stays first; this one adds where it failed.
    try {
      if (m_strErrorMessage != plain) {
        const char* lineBreak = m_strErrorMessage.back() == '\n' ? "" : "\n";
        m_strErrorMessage += lineBreak + std::string("Read as delimited values: ") + worded;
      }
    } catch (...) {
    }
  } else if (text || !worded.empty()) {
    try {
      fail(number, kind.reader, text ? std::string(text) : worded);
    } catch (...) {
      fnSetErrorNum(number);
    }
  } else {
    fnSetErrorNum(number);
  }
  return false;
}

void CFLThLoader::keep(std::unique_ptr<postdata::CDGenericData> result, std::string note) {
  if (auto* plot = dynamic_cast<postdata::CDPlotData*>(m_pudDataFile))
    plot->fnRemoveAllPlotGroup();
  delete m_pudDataFile;
  m_pudDataFile = result.release();
  m_strNote = std::move(note);
}

postdata::io::TextScanner& CFLThLoader::input() {
  if (!m_pudFile)
    throw ContentMismatch(FL_ERR_CANNOT_LOAD);
  return *m_pudFile;
}

void CFLThLoader::wordReason(const CurveKind* kind, const std::string& desc) noexcept {
  if (m_iErrNum == FL_ERR_NONE)
    m_iErrNum = FL_ERR_WRONG_FORMAT;
  try {
    if (m_strReaderName.empty())
      m_strReaderName = kind ? kind->reader : kLoaderName;
    if (!m_strErrorMessage.empty())
      return;
    if (!kind)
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

} // namespace postdatareader
