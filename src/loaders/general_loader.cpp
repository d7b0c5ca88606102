#include "loaders/general_loader.h"

#include <iterator>

#include "curve_readers/th_loader.h"
#include "io/regular_file.h"
#include "loaders/cad_import.h"
#include "loaders/kn3/kn3_loader.h"
#ifdef POSTDATA_WITH_HDF5_LOADER
#include "loaders/hdf5/hdf5_loader.h"
#endif

namespace postdatareader {

namespace {

using SubLoaderFactory = std::unique_ptr<CFLFileLoader> (*)();

template <class Loader> std::unique_ptr<CFLFileLoader> makeLoader() {
  return std::make_unique<Loader>();
}

// The search order, one attempt per position; the CAD import follows as the last attempt.
// A loader that refuses a file leaves nothing the search passes on except 1108/1109 and
// a message, so a position costs only its refusal.
const SubLoaderFactory kSearchOrder[] = {
#ifdef POSTDATA_WITH_HDF5_LOADER
    // First: its signature test decides in a few bytes, and an HDF5 file must not reach
    // the curve loader, whose fallback reads anything that looks like numbers.
    &makeLoader<CFLHdf5Loader>,
#endif
    // Before the curves: a kn3 file says so in its first line, and a contour companion
    // without its kn3 file ends the search here with 1108 or 1109.
    &makeLoader<CFLKn3Loader>,
    // Last: it picks its reader by extension and finally tries a CSV reading of any
    // delimited text, so it would take files that belong to the loaders above.
    &makeLoader<CFLThLoader>,
};

constexpr size_t kSubLoaderAttempts = std::size(kSearchOrder);

bool endsSearch(int errorNumber) {
  return errorNumber == FL_ERR_CNTANI_WITHOUT_KN3 || errorNumber == FL_ERR_FAI_WITHOUT_KN3;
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

  const bool cadPath = detail::isCadPath(path);
  for (size_t attempt = 0; attempt <= kSubLoaderAttempts; ++attempt) {
    // The previous attempt's loader hands over its message; one that has something to
    // say ends the search. Not before the CAD import of an IGES file: the curve loader
    // words every failure, and its reasons for geometry text say nothing.
    if (m_pudSubLoader) {
      report.strMessage = m_pudSubLoader->errorMessage();
      report.strReader = report.strMessage.empty() ? std::string() : m_pudSubLoader->readerName();
      fnReleaseSubLoader();
      if (!report.strMessage.empty() && !(cadPath && attempt == kSubLoaderAttempts))
        break;
    }
    postdata::CDGenericData* result = nullptr;
    if (attempt < kSubLoaderAttempts) {
      m_pudSubLoader = kSearchOrder[attempt]();
      result = m_pudSubLoader->fnLoadModel(path.c_str());
    } else if (cadPath) {
      result = fnImportCad(path, report);
    }
    if (result) {
      handOut(result);
      m_bValidFrame = m_pudSubLoader->fnValidFrame() == 1;
      return result;
    }
    if (m_pudSubLoader && endsSearch(m_pudSubLoader->fnGetErrorNum()))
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
