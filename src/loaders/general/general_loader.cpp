#include "loaders/general/general_loader.h"

#include "io/regular_file.h"
#include "loaders/curves/th_loader.h"
#include "loaders/general/cad_import.h"
#include "loaders/hdf5/hdf5_conventions.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "loaders/kn3/kn3_loader.h"
#include "loaders/kn3/kn3_probe.h"

namespace postdatareader {

namespace {

template <class Loader> std::unique_ptr<CFLFileLoader> makeLoader() {
  return std::make_unique<Loader>();
}

// One position of the search.
struct SearchStep {
  // "This file is mine": a failure of the step on a file it claims ends the search.
  bool (*claims)(const std::string& path);
  // Whether the step also runs on a file it does not claim.
  bool triesUnclaimed;
  // The loader of the attempt; null for the CAD import.
  std::unique_ptr<CFLFileLoader> (*make)();
};

// The search order, one attempt per position.
const SearchStep kSearchOrder[] = {
    // First: its signature test decides in a few bytes, and an HDF5 file must not reach
    // the curve loader, whose fallback reads anything that looks like numbers.
    {&hdf5::isHdf5File, false, &makeLoader<CFLHdf5Loader>},
    // Before the curves: a kn3 file says so in its first line, and a contour companion
    // without its kn3 file ends the search here with 1108 or 1109.
    {&kn3::isKn3Input, false, &makeLoader<CFLKn3Loader>},
    // It picks its reader by extension and finally tries a CSV reading of any delimited
    // text, so it runs on every file; only a file of a known curve kind is its own.
    {&CFLThLoader::isCurveFile, true, &makeLoader<CFLThLoader>},
    // Last: geometry that no loader reads, converted into a kn3 file.
    {&detail::isCadPath, false, nullptr},
};

// Error numbers a failed attempt passes on to the caller; its loader is kept with them.
bool isFinal(int errorNumber) {
  return errorNumber == FL_ERR_CNTANI_WITHOUT_KN3 || errorNumber == FL_ERR_FAI_WITHOUT_KN3 ||
         errorNumber == FL_ERR_CAD_CONVERSION;
}

} // namespace

CFLGeneralLoader::CFLGeneralLoader() = default;

CFLGeneralLoader::~CFLGeneralLoader() { fnReleaseSubLoader(); }

std::string CFLGeneralLoader::converterDirectory() const {
  return detail::converterDirectory(m_optConverterDir);
}

void CFLGeneralLoader::fnReleaseSubLoader() {
  // The loader first: it may still hold the converted file open.
  m_pudSubLoader.reset();
  m_pudConversion.reset();
}

postdata::CDGenericData* CFLGeneralLoader::fnLoadModel(const char* pcStrFile) {
  // The loader of the previous result goes first, with its conversion folder. What it
  // had to say belongs to that load, not to this one.
  fnReleaseSubLoader();
  postdata::CDGenericData* result = nullptr;
  if (!runReader(std::string(), FL_ERR_CANNOT_LOAD,
                 [&] { result = fnSearch(pcStrFile ? pcStrFile : ""); })) {
    fnReleaseSubLoader();
    return nullptr;
  }
  return result;
}

postdata::CDGenericData* CFLGeneralLoader::fnSearch(const std::string& path) {
  Report report;

  // Directories, FIFOs and devices are no loader's business: a probe could block.
  int openError = 0;
  if (!postdata::io::isReadableRegularFile(path, &openError)) {
    if (!detail::isCadPath(path)) {
      fail(FL_ERR_CANNOT_LOAD);
      return nullptr;
    }
    fail(FL_ERR_CAD_CONVERSION, detail::kConverterProgram,
         "Cannot read " + path + ": " + postdata::io::openFailureText(openError) + ".");
    return nullptr;
  }

  for (const SearchStep& step : kSearchOrder) {
    const bool claimed = step.claims(path);
    if (!claimed && !step.triesUnclaimed)
      continue;
    postdata::CDGenericData* result = nullptr;
    if (step.make) {
      m_pudSubLoader = step.make();
      result = m_pudSubLoader->fnLoadModel(path.c_str());
    } else {
      result = fnImportCad(path, report);
    }
    if (result) {
      handOut(result);
      m_bValidFrame = m_pudSubLoader->fnValidFrame() == 1;
      // A result can come with a report of what it lacks (channels a list names but the
      // folder does not hold): the caller sees it beside the result.
      if (!m_pudSubLoader->errorMessage().empty())
        fail(m_iErrNum, m_pudSubLoader->readerName(), m_pudSubLoader->errorMessage());
      return result;
    }
    // The hand-over: the reader name and message of the loader that failed last are the
    // search's (the CAD import words its own); the loader is kept only when its error
    // number is one the search ends with.
    if (step.make)
      report = {m_pudSubLoader->readerName(), m_pudSubLoader->errorMessage()};
    if (!isFinal(m_pudSubLoader->fnGetErrorNum()))
      fnReleaseSubLoader();
    if (claimed || m_pudSubLoader)
      break;
  }
  fail(m_pudSubLoader ? m_pudSubLoader->fnGetErrorNum() : FL_ERR_CANNOT_LOAD, report.strReader,
       report.strMessage);
  return nullptr;
}

postdata::CDGenericData* CFLGeneralLoader::fnImportCad(const std::string& path, Report& report) {
  std::string reason;
  std::unique_ptr<detail::CadConversion> conversion = detail::CadConversion::create(path, reason);
  if (conversion)
    conversion->run(converterDirectory(), m_udPos, reason);

  // Whatever the converter's status, only the kn3 file it leaves decides.
  auto kn3 = std::make_unique<CFLKn3Loader>();
  postdata::CDGenericData* result =
      conversion ? kn3->fnLoadModel(conversion->output().c_str()) : nullptr;
  if (result) {
    kn3->setConvertedFrom(conversion->input());
    result->fnSetFilePath(path.c_str());
    result->fnSetCadPos(m_udPos);
  } else {
    kn3->fnSetErrorNum(FL_ERR_CAD_CONVERSION);
    report.strReader = detail::kConverterProgram;
    report.strMessage =
        reason.empty() ? "The converted geometry of " + path + " cannot be loaded." : reason;
  }
  m_pudSubLoader = std::move(kn3);
  m_pudConversion = std::move(conversion);
  return result;
}

int CFLGeneralLoader::fnLoadNextFrame() {
  if (!m_pudSubLoader)
    return -1;
  try {
    const int frame = m_pudSubLoader->fnLoadNextFrame();
    m_bValidFrame = m_pudSubLoader->fnValidFrame() == 1;
    // A frame that failed, rather than the end of the frames, comes with a reader name.
    if (frame < 0 && !m_pudSubLoader->readerName().empty() &&
        !m_pudSubLoader->errorMessage().empty())
      fail(m_pudSubLoader->fnGetErrorNum(), m_pudSubLoader->readerName(),
           m_pudSubLoader->errorMessage());
    return frame;
  } catch (...) {
    return -1; // the loaders catch their own failures; nothing may reach the caller
  }
}

} // namespace postdatareader
