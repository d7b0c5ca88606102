#include "loaders/kn3/kn3_internal.h"

#include <cstdio>
#include <string>

#include "loaders/kn3/companion_check.h"

namespace postdatareader {

using namespace kn3;

CFLKn3Loader::CFLKn3Loader() : m_pudTotals(new TotalsKn3()) {}

CFLKn3Loader::~CFLKn3Loader() {
  fnReleaseFiles();
  fnReleaseTables();
  fnDeleteConvertedFile();
}

void CFLKn3Loader::fnReleaseFiles() {
  m_pudKn3File.reset();
  m_pudCompanionFile.reset();
  m_iCompanionActive = 0;
}

void CFLKn3Loader::fnReleaseTables() {
  std::vector<int>().swap(m_viJointTypes);
  std::vector<std::array<float, 4>>().swap(m_vafEllipsoidParams);
  std::vector<std::array<float, 4>>().swap(m_vafCylinderParams);
  std::vector<FeModelEntry>().swap(m_vudFeModels);
  std::vector<int>().swap(m_viJetEntities);
  std::vector<float>().swap(m_vfFrameBuffer);
  std::vector<float>().swap(m_vfContourTable);
  m_iFirstMuscle = -1;
}

// The converter writes its kn3 file next to the CAD file; it is temporary and goes
// with the loader that read it.
void CFLKn3Loader::fnDeleteConvertedFile() {
  if (m_strConvertedFrom.empty())
    return;
  const std::string ext = postdata::io::extension(m_strConvertedFrom);
  if (equalsNoCase(ext, "igs") || equalsNoCase(ext, "iges"))
    std::remove(postdata::io::replaceExtension(m_strConvertedFrom, "kn3").c_str());
  m_strConvertedFrom.clear();
}

// Files, tables and the link to the last result go; the result stays with its caller.
void CFLKn3Loader::fnForgetLoad() {
  fnReleaseFiles();
  fnReleaseTables();
  m_pudAnimation = nullptr;
  m_iCurrentFrame = -1;
  m_iFrameCount = 0;
}

postdata::CDGenericData* CFLKn3Loader::fnLoadModel(const char* pcStrFile) {
  LoadContext ctx;
  postdata::CDGenericData* result = nullptr;
  // No reader name: the reason of a kn3 failure travels in its error number alone.
  if (runReader(std::string(), FL_ERR_WRONG_FORMAT, [&] { result = fnLoad(pcStrFile, ctx); }))
    return result;
  // Out of memory while building: nothing of this load survives.
  delete ctx.pudAnimation;
  ctx.vpudPendingModels.clear();
  fnForgetLoad();
  return nullptr;
}

postdata::CDGenericData* CFLKn3Loader::fnLoad(const char* pcStrFile, LoadContext& ctx) {
  // Start afresh: the earlier result stays with its caller, its files and tables go.
  fnForgetLoad();
  fnDeleteConvertedFile();
  m_bValidFrame = true;
  if (kn3::isCompanionTimeMismatchText(errorMessage()))
    clearErrorMessage();
  m_iCompanionKind = kNoCompanion;
  m_strKn3Path.clear();
  *m_pudTotals = TotalsKn3();

  if (!pcStrFile) {
    fail(FL_ERR_CANNOT_LOAD);
    return nullptr;
  }
  const std::string path(pcStrFile);
  m_pudKn3File.reset(new TextScanner());
  if (!m_pudKn3File->open(path)) {
    fnReleaseFiles();
    fail(FL_ERR_CANNOT_LOAD);
    return nullptr;
  }

  int kind = companionKindOf(path);
  if (kind != kNoCompanion) {
    m_pudKn3File->close();
    if (!m_pudKn3File->open(postdata::io::replaceExtension(path, "kn3"))) {
      fnReleaseFiles();
      fail(kind == kFeContours ? FL_ERR_FAI_WITHOUT_KN3 : FL_ERR_CNTANI_WITHOUT_KN3);
      return nullptr;
    }
    m_pudCompanionFile.reset(new TextScanner());
    if (!m_pudCompanionFile->open(path)) {
      fnReleaseFiles();
      fail(FL_ERR_CANNOT_LOAD);
      return nullptr;
    }
    m_iCompanionKind = kind;
    m_iCompanionActive = 1;
  }

  ctx.pudAnimation = new CDAnimationData(path.c_str(), postdata::FILE_DATATYPE_ANIMATION);
  CDAnimationData& anim = *ctx.pudAnimation;
  {
    std::unique_ptr<CADSystemColl> entities(
        new CADSystemColl(nullptr, "Entities", postdata::ENTITY_SYSTEM, postdata::SUBTYPE_SYSTEM,
                          anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame()));
    anim.fnAddGenericEntity(entities.get());
    (void)entities.release(); // owned by the result now
  }
  ctx.pudEntities = dynamic_cast<CADSystemColl*>(anim.fnGetGenericEntity(0));

  if (!fnReadModelDescription(ctx)) {
    delete ctx.pudAnimation;
    ctx.pudAnimation = nullptr;
    fnReleaseFiles();
    fnReleaseTables();
    fail(FL_ERR_WRONG_FORMAT);
    return nullptr;
  }

  m_iFrameCount = fnCountFrames();
  anim.fnSetNoOfFrames(m_iFrameCount);
  fnBuildEntities(ctx);

  m_iCurrentFrame = 0;
  if (kind == kNoCompanion) {
    m_strKn3Path = path;
    anim.setKn3Model(true);
  }
  m_pudAnimation = ctx.pudAnimation;
  handOut(ctx.pudAnimation);
  ctx.pudAnimation = nullptr;
  return m_pudDataFile;
}

} // namespace postdatareader
