#include "loaders/kn3/kn3_loader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "io/text_scanner.h"
#include "loaders/kn3/companion_check.h"
#include "result_model/animation_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

namespace postdatareader {

using postdata::CADEntityCollection;
using postdata::CADEntityData;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CADGeneric;
using postdata::CADGeometryED;
using postdata::CADSystemColl;
using postdata::CDAnimationData;
using postdata::io::TextScanner;

namespace {

// Line reads of the format hold at most 1023 characters.
constexpr size_t kLineBuffer = 1024;

const char* const kKn3Tag = "KIN3,R5.2";
const char* const kCompanionTag = "FEMANI,R5.2";
const char* const kCircularOutlet = "CIRCULAR_OUTLET";
const char* const kRectangularOutlet = "RECTANGULAR_OUTLET";

enum CompanionKind { kNoCompanion = 0, kFeContours = 1, kContactContours = 2 };

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (size_t i = 0; i < n; ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i]))
      return false;
  }
  return true;
}

// Text after the last '.', or the whole path when it has none.
std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

int companionKindOf(const std::string& path) {
  std::string ext = extensionOf(path);
  if (equalsNoCase(ext, "fai"))
    return kFeContours;
  if (equalsNoCase(ext, "cntani"))
    return kContactContours;
  return kNoCompanion;
}

std::string numberedId(const char* word, long long number) {
  return std::string(word) + "_" + std::to_string(number);
}

struct ElementKind {
  const char* pcName;
  unsigned int uiNodes;
  unsigned int uiCode;
};

const ElementKind kElementKinds[] = {
    {"MASS1", 1, 38},  {"BEAM2", 2, 36},  {"TRUSS2", 2, 36}, {"USERL2", 2, 36}, {"FLEX1D2", 2, 36},
    {"MEM3", 3, 41},   {"MEM3NL", 3, 41}, {"USERP3", 3, 41}, {"TRIANG", 3, 41}, {"SHELL6", 3, 41},
    {"FACET6", 3, 41}, {"USERP4", 4, 39}, {"MEM4", 4, 39},   {"QUAD", 4, 39},   {"MEM4NL", 4, 39},
    {"SHELL4", 4, 39}, {"INTFC4", 4, 39}, {"SOLID1", 8, 35}, {"SOLID4", 8, 35}, {"SOLID8", 8, 35},
    {"USERV8", 8, 35},
};

const ElementKind* findElementKind(const std::string& name) {
  for (const ElementKind& kind : kElementKinds) {
    if (equalsNoCase(name, kind.pcName))
      return &kind;
  }
  return nullptr;
}

// Joint sub-type of a kn3 joint type code; 0 when the code has no entity.
unsigned int jointSubType(int code) {
  switch (code) {
  case 0:
  case 1:
    return 47;
  case 2:
    return 57;
  case 3:
    return 59;
  case 4:
    return 65;
  case 6:
    return 62;
  case 7:
    return 45;
  case 8:
    return 46;
  case 9:
    return 56;
  case 13:
    return 64;
  case 14:
    return 66;
  case 15:
    return 63;
  case 16:
    return 58;
  default:
    return 0;
  }
}

const std::vector<const char*> kFaiNodeContours = {
    "nodal internal forces X",  "nodal internal forces Y",  "nodal internal forces Z",
    "nodal external forces X",  "nodal external forces Y",  "nodal external forces Z",
    "nodal internal torques X", "nodal internal torques Y", "nodal internal torques Z",
    "nodal external torques X", "nodal external torques Y", "nodal external torques Z"};

const std::vector<const char*> kCntaniNodeContours = {
    "contact forces X",          "contact forces Y",          "contact forces Z",
    "contact stresses X",        "contact stresses Y",        "contact stresses Z",
    "Normal contact stresses X", "Normal contact stresses Y", "Normal contact stresses Z",
    "Shear contact stresses X",  "Shear contact stresses Y",  "Shear contact stresses Z"};

const std::vector<const char*> kMembraneContours = {"stress in xx-direction",
                                                    "stress in yy-direction",
                                                    "stress in xy-direction",
                                                    "Von Mises stress",
                                                    "effective plastic strain",
                                                    "pressure absolute",
                                                    "thickness",
                                                    "stretch in thread 1-direction",
                                                    "stretch in thread 2-direction",
                                                    "angle between the 2 threads"};

const std::vector<const char*> kShellContours = {"stress in xx-direction mid",
                                                 "stress in xx-direction inner",
                                                 "stress in xx-direction outer",
                                                 "stress in yy-direction mid",
                                                 "stress in yy-direction inner",
                                                 "stress in yy-direction outer",
                                                 "stress in xy-direction mid",
                                                 "stress in xy-direction inner",
                                                 "stress in xy-direction outer",
                                                 "Von Mises stress mid",
                                                 "Von Mises stress inner",
                                                 "Von Mises stress outer",
                                                 "effective plastic strain mid",
                                                 "effective plastic strain inner",
                                                 "effective plastic strain outer",
                                                 "pressure absolute",
                                                 "thickness",
                                                 "first damage parameter",
                                                 "second damage parameter",
                                                 "third damage parameter"};

const std::vector<const char*> kSolidContours = {
    "stress in xx-direction",  "stress in yy-direction",   "stress in zz-direction",
    "stress in xy-direction",  "stress in yz-direction",   "stress in zx-direction",
    "Von Mises stress",        "effective plastic strain", "first damage parameter",
    "second damage parameter", "third damage parameter"};

bool isMembrane(const std::string& type) {
  return type == "MEM3" || type == "MEM3NL" || type == "MEM4" || type == "MEM4NL";
}

// Element contour names by the exact element type word; null for types without any.
const std::vector<const char*>* elementContoursFor(const std::string& type) {
  if (isMembrane(type))
    return &kMembraneContours;
  if (type == "SHELL4" || type == "SHELL6" || type == "FACET6" || type == "INTFC4")
    return &kShellContours;
  if (type == "SOLID1" || type == "SOLID4" || type == "SOLID8")
    return &kSolidContours;
  return nullptr;
}

uint64_t bytesLeft(const TextScanner& s) {
  uint64_t size = s.size();
  uint64_t pos = s.tell();
  return pos < size ? size - pos : 0;
}

// Reads n reals into out. A value that cannot be read becomes 0 and the read goes on
// where the C library would; answers the number of values actually read.
size_t readValues(TextScanner& s, float* out, size_t n) {
  size_t got = s.readFloats(out, n);
  size_t ok = got;
  for (size_t i = got; i < n; ++i) {
    if (s.eof()) {
      std::fill(out + i, out + n, 0.0f);
      break;
    }
    if (s.readFloat(out[i]))
      ++ok;
    else
      out[i] = 0.0f;
  }
  return ok;
}

// A time line whose remainder is a word rather than a number is a title line.
bool isTitleRest(const std::string& rest) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\n' ||
                             rest[i] == '\r' || rest[i] == '\v' || rest[i] == '\f'))
    ++i;
  if (i == rest.size())
    return false;
  TextScanner probe;
  probe.openMemory(rest.data() + i, rest.size() - i);
  float value = 0.0f;
  return !probe.readFloat(value);
}

// Reads the time that opens a frame, passing over a title line; false when no time
// can be read.
bool readFrameTime(TextScanner& s, float& time, std::string& line) {
  if (!s.readFloat(time))
    return false;
  s.readLine(line, kLineBuffer);
  if (isTitleRest(line)) {
    if (!s.readFloat(time))
      return false;
    s.readLine(line, kLineBuffer);
  }
  return true;
}

// Entity counts of the rows of a frame, negative counts taken as none.
struct RowCounts {
  long long ellipsoid, cylinder, plane3, plane4, kelvin, belt, maxwell, marker, accel, body, joint,
      point, jet, muscle;
};

RowCounts rowCountsOf(const TotalsKn3& t) {
  auto c = [](int v) { return v > 0 ? static_cast<long long>(v) : 0LL; };
  return {c(t.iEllipsoid), c(t.iCylinder), c(t.iPlane3), c(t.iPlane4),        c(t.iKelvin),
          c(t.iBelt),      c(t.iMaxwell),  c(t.iMarker), c(t.iAccelerometer), c(t.iBody),
          c(t.iJoint),     c(t.iPoint),    c(t.iJet),    c(t.iMuscle)};
}

// Smallest number of bytes one frame of these entities takes in a file: every value
// needs a character and a separator.
long long minimalFrameBytes(const RowCounts& r) {
  return 14 * (r.ellipsoid + r.cylinder + r.marker + r.accel + r.body + r.muscle) + 18 * r.plane3 +
         24 * r.plane4 + 12 * (r.kelvin + r.belt + r.maxwell) + 28 * r.joint + 20 * r.point +
         16 * r.jet;
}

long long totalEntities(const RowCounts& r) {
  return r.ellipsoid + r.cylinder + r.plane3 + r.plane4 + r.kelvin + r.belt + r.maxwell + r.marker +
         r.accel + r.body + r.joint + r.point + r.jet + r.muscle;
}

// Entities a file may announce without holding a frame of them (a model written
// before its first frame); a few megabytes of entity objects at most.
constexpr long long kUnbackedEntities = 10000;

template <typename T, typename... Args>
T* addEntity(CADEntityCollection* pudParent, int* piIndex, Args&&... args) {
  std::unique_ptr<T> entity(new T(std::forward<Args>(args)...));
  int count = pudParent->fnAddEntityData(entity.get());
  T* raw = entity.release();
  if (piIndex)
    *piIndex = count - 1;
  return raw;
}

} // namespace

// Sequential writer into the frame buffer; values beyond its size are dropped.
struct CFLKn3Loader::FrameSink {
  float* pfData = nullptr;
  size_t uiSize = 0;
  size_t uiPos = 0;

  void put(float v) {
    if (uiPos < uiSize)
      pfData[uiPos] = v;
    ++uiPos;
  }
  void put(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
      put(v[i]);
  }
};

struct CFLKn3Loader::LoadContext {
  CDAnimationData* pudAnimation = nullptr;
  CADSystemColl* pudEntities = nullptr;
  // FE models of the header, owned here until entity building adds them to "Entities".
  std::vector<std::unique_ptr<CADFeModelColl>> vpudPendingModels;
};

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
  size_t dot = m_strConvertedFrom.rfind('.');
  if (dot != std::string::npos) {
    std::string ext = m_strConvertedFrom.substr(dot + 1);
    if (equalsNoCase(ext, "igs") || equalsNoCase(ext, "iges")) {
      std::string kn3 = m_strConvertedFrom.substr(0, dot + 1) + "kn3";
      std::remove(kn3.c_str());
    }
  }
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
  try {
    return fnLoad(pcStrFile, ctx);
  } catch (...) {
    // Out of memory while building: nothing of this load survives.
    delete ctx.pudAnimation;
    ctx.vpudPendingModels.clear();
    fnForgetLoad();
    m_iErrNum = FL_ERR_WRONG_FORMAT;
    return nullptr;
  }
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
    m_iErrNum = FL_ERR_CANNOT_LOAD;
    return nullptr;
  }
  const std::string path(pcStrFile);
  m_pudKn3File.reset(new TextScanner());
  if (!m_pudKn3File->open(path)) {
    fnReleaseFiles();
    m_iErrNum = FL_ERR_CANNOT_LOAD;
    return nullptr;
  }

  int kind = companionKindOf(path);
  if (kind != kNoCompanion) {
    m_pudKn3File->close();
    size_t dot = path.rfind('.');
    std::string kn3Path = path.substr(0, dot) + ".kn3";
    if (!m_pudKn3File->open(kn3Path)) {
      fnReleaseFiles();
      m_iErrNum = kind == kFeContours ? FL_ERR_FAI_WITHOUT_KN3 : FL_ERR_CNTANI_WITHOUT_KN3;
      return nullptr;
    }
    m_pudCompanionFile.reset(new TextScanner());
    if (!m_pudCompanionFile->open(path)) {
      fnReleaseFiles();
      m_iErrNum = FL_ERR_CANNOT_LOAD;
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
    m_iErrNum = FL_ERR_WRONG_FORMAT;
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

bool CFLKn3Loader::fnReadModelDescription(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  std::string line;

  if (m_iCompanionActive) {
    std::string first;
    if (!m_pudCompanionFile->readLine(first, kLineBuffer) ||
        first.find(kCompanionTag) == std::string::npos)
      m_iCompanionActive = 0;
  }

  if (!s.readLine(line, kLineBuffer) || line.find(kKn3Tag) == std::string::npos)
    return false;
  s.readLine(line, kLineBuffer);
  s.readLine(line, kLineBuffer);

  int counts[16];
  for (int& c : counts) {
    if (!s.readInt(c))
      return false;
  }
  s.skipLine();

  TotalsKn3& t = *m_pudTotals;
  t.iEllipsoid = counts[0];
  t.iPlane3 = counts[1];
  t.iPlane4 = counts[2];
  t.iKelvin = counts[3];
  t.iBelt = counts[4];
  t.iMaxwell = counts[5];
  t.iMarker = counts[6];
  t.iAccelerometer = counts[7];
  long long bodies = static_cast<long long>(counts[9]) + counts[8];
  t.iJoint = counts[10] / 2;
  t.iPoint = counts[11];
  t.iFemodel = counts[12];
  t.iCylinder = counts[13];
  t.iJet = counts[14];
  t.iMuscle = counts[15];

  long long sum = static_cast<long long>(t.iEllipsoid) + t.iPlane3 + t.iPlane4 + t.iKelvin +
                  t.iBelt + t.iMaxwell + t.iMarker + t.iAccelerometer + bodies + t.iJoint +
                  t.iPoint + t.iFemodel + t.iCylinder + t.iJet + t.iMuscle;
  if (sum < 0 || bodies > std::numeric_limits<int>::max() ||
      bodies < std::numeric_limits<int>::min())
    return false;
  t.iBody = static_cast<int>(bodies);

  // Every entity has values in each frame. Beyond a modest number, entities that one
  // frame could not even hold in the whole file are not believed.
  const RowCounts rows = rowCountsOf(t);
  if (totalEntities(rows) > kUnbackedEntities &&
      static_cast<unsigned long long>(minimalFrameBytes(rows)) > s.size())
    return false;

  auto* counted = new postdata::SystemCounts();
  counted->iBodies = t.iBody;
  counted->iJoints = t.iJoint;
  counted->iEllipsoids = t.iEllipsoid;
  counted->iCylinders = t.iCylinder;
  counted->iPlanes = t.iPlane3 + t.iPlane4;
  counted->iMuscles = t.iMuscle;
  counted->iPointRestraints = t.iPoint;
  counted->iKelvinRestraints = t.iKelvin;
  counted->iMaxwellRestraints = t.iMaxwell;
  counted->iBelts = t.iBelt;
  counted->iAccelerometers = t.iAccelerometer;
  counted->iMarkers = t.iMarker;
  counted->iTotal =
      static_cast<int>(static_cast<long long>(t.iBody) + t.iJoint + t.iEllipsoid + t.iCylinder +
                       t.iPlane3 + t.iPlane4 + t.iMuscle + t.iPoint + t.iKelvin + t.iMaxwell +
                       t.iBelt + t.iAccelerometer + t.iMarker + t.iJet);
  ctx.pudEntities->fnSetSystemCounts(counted);

  // From here on a block the file does not hold ends the model description; the
  // result keeps what was read.
  m_viJointTypes.assign(static_cast<size_t>(rows.joint), -1);
  m_vafEllipsoidParams.assign(static_cast<size_t>(rows.ellipsoid), {0.0f, 0.0f, 0.0f, 0.0f});
  m_vafCylinderParams.assign(static_cast<size_t>(rows.cylinder), {0.0f, 0.0f, 0.0f, 0.0f});
  for (auto& type : m_viJointTypes) {
    int first = 0;
    if (!s.readInt(first) || !s.readInt(type)) {
      type = -1;
      return true;
    }
  }
  for (auto& params : m_vafEllipsoidParams) {
    if (readValues(s, params.data(), 4) != 4)
      return true;
  }
  for (auto& params : m_vafCylinderParams) {
    if (readValues(s, params.data(), 4) != 4)
      return true;
  }
  fnReadFeModels(ctx);
  return true;
}

void CFLKn3Loader::fnReadFeModels(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  CDAnimationData& anim = *ctx.pudAnimation;
  std::string word;

  for (int m = 1; m <= m_pudTotals->iFemodel; ++m) {
    int nodes = 0, groups = 0, partList = 0;
    if (!s.readInt(nodes) || !s.readInt(groups) || !s.readInt(partList))
      return;

    std::unique_ptr<CADFeModelColl> owned(new CADFeModelColl(
        ctx.pudEntities, numberedId("FEModel", m).c_str(), postdata::ENTITY_FE_MODEL,
        postdata::SUBTYPE_FE_MODEL, anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame()));
    CADFeModelColl* model = owned.get();
    ctx.vpudPendingModels.push_back(std::move(owned));
    m_vudFeModels.push_back(FeModelEntry());
    FeModelEntry& entry = m_vudFeModels.back();

    int flag = 0;
    if (m_iCompanionActive && !m_pudCompanionFile->readInt(flag)) {
      m_iCompanionActive = 0;
      flag = 0;
    }
    if (flag == 1 || flag == 3) {
      const auto& names =
          m_iCompanionKind == kContactContours ? kCntaniNodeContours : kFaiNodeContours;
      for (const char* name : names) {
        model->fnAddNodeContourString(name);
        anim.fnAddNodeContourString(name);
      }
    }
    const bool elementContours = flag == 2 || flag == 3;

    // Node lines follow the groups, each at least two characters long.
    if (nodes < 0 || groups < 0 || partList < 0 ||
        2ULL * static_cast<unsigned long long>(nodes) > bytesLeft(s))
      return;
    model->fnSetNoOfNodes(nodes);
    entry.iNoOfNodes = nodes;

    if (partList != 0) {
      for (int k = 0; k < partList; ++k) {
        int ignored = 0;
        if (!s.readInt(ignored))
          return;
      }
      s.skipLine();
      for (int g = 0; g < groups; ++g) {
        if (!s.readWord(word, kLineBuffer - 1))
          return;
        s.skipLine();
        const ElementKind* kindOfElement = findElementKind(word);
        if (!kindOfElement)
          return; // an element type this reader does not know ends the description
        int parts = 0;
        if (!s.readInt(parts) || parts < 0)
          return;
        for (int p = 0; p < parts; ++p) {
          int ignored = 0;
          if (!s.readInt(ignored))
            return;
        }
        for (int p = 1; p <= parts; ++p) {
          int elements = 0;
          if (!s.readInt(elements) || elements < 0)
            return;
          const unsigned int n = kindOfElement->uiNodes;
          // n + 1 integers per element, each a digit and a separator at least.
          if (2ULL * (n + 1) * static_cast<unsigned long long>(elements) > bytesLeft(s))
            return;
          CADFePartColl* part = addEntity<CADFePartColl>(
              model, nullptr, model, numberedId("FEPart", p).c_str(), postdata::ENTITY_FE_PART,
              postdata::SUBTYPE_FE_PART, anim.fnGetCurrentFrame(), anim.fnGetReferenceFrame());
          std::vector<char> typeName(word.begin(), word.end());
          typeName.push_back('\0');
          part->fnSetElemType(typeName.data());
          part->fnSetNrOfTop(n);
          part->fnSetNrOfElements(static_cast<unsigned int>(elements));
          part->fnSetElementType(kindOfElement->uiCode);
          if (elementContours) {
            if (const auto* names = elementContoursFor(word)) {
              for (const char* name : *names) {
                std::string copy(name);
                part->fnAddElementContourString(&copy[0]);
                anim.fnAddElementContourString(&copy[0]);
              }
            }
          }
          unsigned int topology[8];
          for (int e = 0; e < elements; ++e) {
            int id = 0;
            if (!s.readInt(id))
              return;
            for (unsigned int i = 0; i < n; ++i) {
              int node = 0;
              if (!s.readInt(node))
                return;
              topology[i] = static_cast<unsigned int>(node);
            }
            part->fnSetElementId(static_cast<unsigned int>(e), static_cast<unsigned int>(id));
            part->fnSetTopology(static_cast<unsigned int>(e), topology);
          }
        }
        s.skipLine();
      }
    } else {
      for (int g = 0; g < groups; ++g) {
        int ignored = 0;
        if (!s.readWord(word, kLineBuffer - 1))
          return;
        s.skipLine();
        if (!s.readInt(ignored))
          return;
        s.skipLine();
      }
    }

    for (int k = 0; k < nodes; ++k) {
      s.get();
      int id = 0;
      if (!s.readInt(id))
        return;
      s.skipLine();
      model->fnSetNodeId(static_cast<unsigned int>(k), static_cast<unsigned int>(id));
    }
  }
}

long long CFLKn3Loader::fnFrameLineCount() const {
  const RowCounts r = rowCountsOf(*m_pudTotals);
  long long lines = r.ellipsoid + r.cylinder + r.plane3 + r.plane4 + r.kelvin + r.belt + r.maxwell +
                    r.marker + r.accel + r.body + 2 * r.joint + r.point + 2 * r.jet + r.muscle;
  for (const FeModelEntry& fe : m_vudFeModels)
    lines += fe.iNoOfNodes;
  return lines;
}

int CFLKn3Loader::fnCountFrames() {
  TextScanner& s = *m_pudKn3File;
  const uint64_t start = s.tell();
  const long long lines = fnFrameLineCount();
  std::string timeLine;
  int count = 0;
  while (count < std::numeric_limits<int>::max()) {
    float time = 0.0f;
    if (!readFrameTime(s, time, timeLine))
      break;
    // Line reads of 1023 characters: a longer line takes several.
    if (s.skipLines(static_cast<uint64_t>(lines), kLineBuffer) < static_cast<uint64_t>(lines)) {
      m_bValidFrame = false;
      break;
    }
    ++count;
  }
  s.seek(start);
  return count;
}

void CFLKn3Loader::fnBuildEntities(LoadContext& ctx) {
  TextScanner& s = *m_pudKn3File;
  const uint64_t start = s.tell();
  std::string timeLine;
  float time = 0.0f;
  readFrameTime(s, time, timeLine);
  FrameSink discard;
  fnReadFrameValues(discard, &ctx);
  s.seek(start);
}

void CFLKn3Loader::fnReadFrameValues(FrameSink& sink, LoadContext* pBuild) {
  TextScanner& s = *m_pudKn3File;
  const RowCounts r = rowCountsOf(*m_pudTotals);
  CADSystemColl* entities = pBuild ? pBuild->pudEntities : nullptr;
  postdata::CFrame* cur = pBuild ? &pBuild->pudAnimation->fnGetCurrentFrame() : nullptr;
  postdata::CFrame* ref = pBuild ? &pBuild->pudAnimation->fnGetReferenceFrame() : nullptr;
  float v[16];

  auto geometry = [&](const char* word, long long n, unsigned int sub) {
    return addEntity<CADGeometryED>(entities, nullptr, entities, numberedId(word, n).c_str(),
                                    postdata::ENTITY_SURFACE, sub, *cur, *ref);
  };
  auto plain = [&](const char* word, long long n, unsigned int type, unsigned int sub) {
    addEntity<CADEntityData>(entities, nullptr, entities, numberedId(word, n).c_str(), type, sub,
                             *cur, *ref);
  };
  // A row of entities whose values are stored as read.
  auto simpleRow = [&](long long count, size_t values, const char* word, unsigned int type,
                       unsigned int sub) {
    for (long long i = 1; i <= count; ++i) {
      if (entities)
        plain(word, i, type, sub);
      readValues(s, v, values);
      sink.put(v, values);
    }
  };

  for (long long i = 1; i <= r.ellipsoid; ++i) {
    if (entities) {
      std::vector<float> dims(m_vafEllipsoidParams[i - 1].begin(),
                              m_vafEllipsoidParams[i - 1].end());
      geometry("Ellipsoid", i, postdata::SUBTYPE_ELLIPSOID)->fnSetDimension(dims);
    }
    readValues(s, v, 7);
    sink.put(v, 7);
  }
  for (long long i = 1; i <= r.cylinder; ++i) {
    if (entities) {
      std::vector<float> dims(m_vafCylinderParams[i - 1].begin(), m_vafCylinderParams[i - 1].end());
      geometry("Cylinder", i, postdata::SUBTYPE_CYLINDER)->fnSetDimension(dims);
    }
    readValues(s, v, 7);
    sink.put(v, 7);
  }
  for (long long i = 1; i <= r.plane3; ++i) {
    if (entities)
      geometry("Plane", i, postdata::SUBTYPE_PLANE);
    readValues(s, v, 9);
    sink.put(v, 9);
  }
  for (long long i = 1; i <= r.plane4; ++i) {
    if (entities)
      geometry("Plane", i, postdata::SUBTYPE_PLANE);
    readValues(s, v, 9);
    s.skipLine();
    sink.put(v, 9);
  }
  simpleRow(r.kelvin, 6, "Kelvin", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_KELVIN);
  simpleRow(r.belt, 6, "Belt", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_BELT);
  simpleRow(r.maxwell, 6, "Maxwell", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_MAXWELL);
  simpleRow(r.marker, 7, "Marker", postdata::ENTITY_MARKER, postdata::SUBTYPE_MARKER);
  simpleRow(r.accel, 7, "Acclerometer", postdata::ENTITY_ACCELEROMETER,
            postdata::SUBTYPE_ACCELEROMETER);
  simpleRow(r.body, 7, "Body", postdata::ENTITY_BODY, postdata::SUBTYPE_BODY);

  for (long long j = 1; j <= r.joint; ++j) {
    const int code = static_cast<size_t>(j - 1) < m_viJointTypes.size()
                         ? m_viJointTypes[static_cast<size_t>(j - 1)]
                         : -1;
    const unsigned int sub = jointSubType(code);
    if (entities && sub != 0)
      plain("Joint", j, postdata::ENTITY_JOINT, sub);
    float* a = v;
    float* b = v + 7;
    readValues(s, a, 7);
    s.skipLine();
    readValues(s, b, 7);
    s.skipLine();
    // A joint without an entity has no place in the frame.
    if (sub != 0) {
      sink.put(a, 3);
      sink.put(b, 3);
      sink.put(a + 3, 4);
      sink.put(b + 3, 4);
    }
  }
  simpleRow(r.point, 10, "Point", postdata::ENTITY_RESTRAINT, postdata::SUBTYPE_POINT);

  for (size_t m = 0; m < m_vudFeModels.size(); ++m) {
    FeModelEntry& fe = m_vudFeModels[m];
    if (entities) {
      std::unique_ptr<CADFeModelColl>& pending = pBuild->vpudPendingModels[m];
      fe.iEntityIndex = entities->fnAddEntityData(pending.get()) - 1;
      (void)pending.release(); // owned by "Entities" now
    }
    fnReadNodeCoordinates(sink, static_cast<size_t>(fe.iNoOfNodes) * 3);
  }

  if (!pBuild && m_iCompanionActive)
    fnReadContours();

  CADEntityCollection* tree = fnEntities();
  if (entities)
    m_viJetEntities.assign(static_cast<size_t>(r.jet), -1);
  for (long long j = 1; j <= r.jet; ++j) {
    readValues(s, v, 7);
    s.skipLine();
    float q[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::string word;
    unsigned int outlet = 0;
    readValues(s, q, 1);
    if (s.readFloat(q[1])) {
      readValues(s, q + 2, 3);
      if (s.readWord(word, kLineBuffer - 1) && word == kRectangularOutlet)
        outlet = postdata::SUBTYPE_JET_RECT;
    } else if (s.readWord(word, kLineBuffer - 1) && word == kCircularOutlet) {
      outlet = postdata::SUBTYPE_JET_CIRC;
    }
    s.skipLine();

    const size_t slot = static_cast<size_t>(j - 1);
    if (entities) {
      if (outlet != 0) {
        int index = -1;
        addEntity<CADGeometryED>(entities, &index, entities, numberedId("Jet", j).c_str(),
                                 postdata::ENTITY_JET, outlet, *cur, *ref);
        m_viJetEntities[slot] = index;
      }
      continue;
    }
    if (slot >= m_viJetEntities.size() || m_viJetEntities[slot] < 0)
      continue; // a jet without entity stores nothing
    auto* jet =
        tree ? dynamic_cast<CADGeometryED*>(tree->fnGetEntityData(m_viJetEntities[slot])) : nullptr;
    if (jet && jet->fnGetDataType() != postdata::ENTITY_JET)
      jet = nullptr;
    float stored[10] = {v[0],        v[1], v[2], v[3] - v[0], v[4] - v[1],
                        v[5] - v[2], v[6], 0.0f, 0.0f,        0.0f};
    if (outlet == postdata::SUBTYPE_JET_CIRC) {
      std::vector<float> dims{q[0]};
      if (jet)
        jet->fnSetDimension(dims);
    } else if (outlet == postdata::SUBTYPE_JET_RECT) {
      std::vector<float> dims{q[3], q[4]};
      if (jet)
        jet->fnSetDimension(dims);
      stored[7] = q[0];
      stored[8] = q[1];
      stored[9] = q[2];
    }
    sink.put(stored, 10);
  }

  for (long long i = 1; i <= r.muscle; ++i) {
    if (entities) {
      geometry("Muscle", i, postdata::SUBTYPE_MUSCLE);
      if (i == 1)
        m_iFirstMuscle = entities->fnGetNoOfEntities() - 1;
    }
    readValues(s, v, 7);
    s.skipLine();
    if (entities)
      continue;
    sink.put(v, 7);
    if (m_iCurrentFrame == 1 && tree && m_iFirstMuscle >= 0) {
      auto* muscle = dynamic_cast<CADGeometryED*>(
          tree->fnGetEntityData(static_cast<int>(m_iFirstMuscle + i - 1)));
      if (muscle && muscle->fnGetDataType() == postdata::ENTITY_SURFACE &&
          muscle->fnGetDataSubType() == postdata::SUBTYPE_MUSCLE) {
        std::vector<float> dims{v[6]};
        muscle->fnSetDimension(dims);
      }
    }
  }
}

void CFLKn3Loader::fnReadNodeCoordinates(FrameSink& sink, size_t count) {
  TextScanner& s = *m_pudKn3File;
  if (sink.uiPos <= sink.uiSize && count <= sink.uiSize - sink.uiPos) {
    readValues(s, sink.pfData + sink.uiPos, count);
    sink.uiPos += count;
    return;
  }
  // The values do not fit the frame: read them all, keep what fits.
  float chunk[3 * 512];
  while (count > 0) {
    size_t n = std::min(count, sizeof chunk / sizeof chunk[0]);
    readValues(s, chunk, n);
    sink.put(chunk, n);
    count -= n;
  }
}

CADEntityCollection* CFLKn3Loader::fnEntities() {
  if (!m_pudAnimation)
    return nullptr;
  return dynamic_cast<CADEntityCollection*>(m_pudAnimation->fnGetGenericEntity(0));
}

void CFLKn3Loader::fnReadContours() {
  TextScanner& c = *m_pudCompanionFile;
  CADEntityCollection* tree = fnEntities();
  // The collections copy what they are handed, so one table serves every frame.
  std::vector<float>& table = m_vfContourTable;
  std::vector<float> values;
  // A read the companion cannot satisfy ends contour reading for good.
  auto fits = [&](unsigned long long count) {
    if (count == 0 || 2 * count - 1 <= bytesLeft(c))
      return true;
    m_iCompanionActive = 0;
    return false;
  };

  for (const FeModelEntry& fe : m_vudFeModels) {
    if (!m_iCompanionActive)
      return;
    auto* model =
        tree ? dynamic_cast<CADFeModelColl*>(tree->fnGetEntityData(fe.iEntityIndex)) : nullptr;
    if (!model)
      continue;

    const long long nodes = model->fnGetNoOfNodes();
    const long long contours = model->fnGetNoOfNodeContourString();
    if (nodes > 0 && contours > 0) {
      const long long perNode = (contours + 2) / 3 * 3;
      if (!fits(static_cast<unsigned long long>(nodes * perNode)))
        return;
      table.resize(static_cast<size_t>(nodes * contours));
      values.resize(static_cast<size_t>(perNode));
      for (long long n = 0; n < nodes; ++n) {
        if (readValues(c, values.data(), values.size()) != values.size()) {
          m_iCompanionActive = 0;
          return;
        }
        for (long long k = 0; k < contours; ++k)
          table[static_cast<size_t>(k * nodes + n)] = values[static_cast<size_t>(k)];
      }
      model->fnAddNodeContourFrameData(table.data());
    }

    for (int p = 0; p < model->fnGetNoOfEntities(); ++p) {
      auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(p));
      if (!part)
        continue;
      const long long count = part->fnGetNoOfElementContourString();
      const long long elements = part->fnGetNrOfElements(0);
      if (count <= 0 || elements <= 0)
        continue;
      size_t perElement = 0;
      if ((count == 10 && isMembrane(part->fnGetElemType())) || count == 20)
        perElement = 15;
      else if (count == 11)
        perElement = 12;
      if (perElement == 0)
        continue;
      if (!fits(static_cast<unsigned long long>(elements) * perElement))
        return;
      table.resize(static_cast<size_t>(elements * count));
      float t[15];
      auto at = [&](long long contour, long long e) -> float& {
        return table[static_cast<size_t>(contour * elements + e)];
      };
      for (long long e = 0; e < elements; ++e) {
        if (readValues(c, t, perElement) != perElement) {
          m_iCompanionActive = 0;
          return;
        }
        if (count == 10) {
          for (int k = 0; k < 5; ++k) {
            at(k, e) = t[k];
            at(5 + k, e) = t[10 + k];
          }
        } else if (count == 20) {
          for (int k = 0; k < 5; ++k) {
            const float outer = t[k], inner = t[5 + k];
            at(3LL * k, e) = (outer + inner) * 0.5f;
            at(3LL * k + 1, e) = inner;
            at(3LL * k + 2, e) = outer;
            at(15 + k, e) = t[10 + k];
          }
        } else {
          for (int k = 0; k < 6; ++k)
            at(k, e) = t[3 + k];
          at(6, e) = t[0];
          at(7, e) = t[2];
          for (int k = 0; k < 3; ++k)
            at(8 + k, e) = t[9 + k];
        }
      }
      part->fnAddElementContourFrameData(table.data());
    }
  }
}

bool CFLKn3Loader::fnReadFrame() {
  TextScanner& s = *m_pudKn3File;
  std::string timeLine;
  float time = 0.0f;
  const bool haveTime = !s.eof() && readFrameTime(s, time, timeLine);
  if (m_iCompanionActive) {
    float companionTime = 0.0f;
    if (m_pudCompanionFile->eof() || !m_pudCompanionFile->readFloat(companionTime)) {
      m_iCompanionActive = 0;
    } else if (haveTime && !kn3::companionTimeMatches(time, companionTime)) {
      // A block of the companion does not belong to this frame: its values would be
      // shifted into the wrong entries. The kn3 frames go on without contours.
      m_iCompanionActive = 0;
      setErrorMessage(kn3::companionTimeMismatchText(m_pudAnimation->fnGetFilePath(),
                                                     m_iCurrentFrame, time, companionTime));
    }
  }
  if (!haveTime) {
    std::vector<int>().swap(m_viJointTypes);
    std::vector<std::array<float, 4>>().swap(m_vafEllipsoidParams);
    std::vector<std::array<float, 4>>().swap(m_vafCylinderParams);
    m_iCurrentFrame = -1;
    return false;
  }

  char text[512];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(time) / 1000.0);
  m_pudAnimation->fnAddTimeInfo(text, m_iCurrentFrame);

  // Sized from the result at every frame, so that an fnUpdateOffset after the first
  // frame cannot leave the buffer smaller than the frames it is copied into.
  const size_t frameSize = m_pudAnimation->fnGetFrameSize();
  if (m_vfFrameBuffer.size() != frameSize)
    m_vfFrameBuffer.assign(frameSize, 0.0f);
  FrameSink sink;
  sink.pfData = m_vfFrameBuffer.data();
  sink.uiSize = m_vfFrameBuffer.size();
  fnReadFrameValues(sink, nullptr);

  float none = 0.0f;
  m_pudAnimation->fnAddFrameData(frameSize ? m_vfFrameBuffer.data() : &none);
  return true;
}

int CFLKn3Loader::fnLoadNextFrame() {
  try {
    if (m_pudAnimation && !resultAlive()) {
      // The caller deleted the result: no frame has anywhere to go.
      fnForgetLoad();
      return -1;
    }
    if (m_iCurrentFrame != -1 && m_iCurrentFrame < m_iFrameCount && m_pudAnimation &&
        m_pudKn3File) {
      ++m_iCurrentFrame;
      fnReadFrame();
    }
    if (m_iCurrentFrame == m_iFrameCount && m_iCurrentFrame != 0)
      return -2;
    return m_iCurrentFrame;
  } catch (...) {
    m_iCurrentFrame = -1;
    return -1;
  }
}

int CFLKn3Loader::fnAppendContour(const char* pcStrFile) {
  try {
    if (!pcStrFile)
      return 0;
    const std::string path(pcStrFile);
    if (companionKindOf(path) == kNoCompanion)
      return 1;
    TextScanner file;
    if (!file.open(path))
      return 0;
    std::string first;
    if (!file.readLine(first, kLineBuffer))
      return 0;
    return first.find(kCompanionTag) != std::string::npos ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

} // namespace postdatareader
