#pragma once
// Shared by the files of the kn3 loader; not installed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/path_util.h"
#include "io/text_scanner.h"
#include "io/text_util.h"
#include "loaders/kn3/kn3_loader.h"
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

namespace kn3 {

using postdata::io::equalsNoCase;

// Line reads of the format hold at most 1023 characters.
constexpr size_t kLineBuffer = 1024;

const char* const kKn3Tag = "KIN3,R5.2";
const char* const kCompanionTag = "FEMANI,R5.2";
const char* const kCircularOutlet = "CIRCULAR_OUTLET";
const char* const kRectangularOutlet = "RECTANGULAR_OUTLET";

enum CompanionKind { kNoCompanion = 0, kFeContours = 1, kContactContours = 2 };

int companionKindOf(const std::string& path);
std::string numberedId(const char* word, long long number);

struct ElementKind {
  const char* pcName;
  unsigned int uiNodes;
  unsigned int uiCode;
};

const ElementKind* findElementKind(const std::string& name);
// Joint sub-type of a kn3 joint type code; 0 when the code has no entity.
unsigned int jointSubType(int code);
extern const std::vector<const char*> kFaiNodeContours;
extern const std::vector<const char*> kCntaniNodeContours;
bool isMembrane(const std::string& type);
// Element contour names by the exact element type word; null for types without any.
const std::vector<const char*>* elementContoursFor(const std::string& type);

uint64_t bytesLeft(const TextScanner& s);
// Reads n reals into out. A value that cannot be read becomes 0 and the read goes on
// where the C library would; answers the number of values actually read.
size_t readValues(TextScanner& s, float* out, size_t n);
// Reads the time that opens a frame, passing over a title line; false when no time
// can be read.
bool readFrameTime(TextScanner& s, float& time, std::string& line);

// Entity counts of the rows of a frame, negative counts taken as none.
struct RowCounts {
  long long ellipsoid, cylinder, plane3, plane4, kelvin, belt, maxwell, marker, accel, body, joint,
      point, jet, muscle;
};

RowCounts rowCountsOf(const TotalsKn3& t);
// Smallest number of bytes one frame of these entities takes in a file: every value
// needs a character and a separator.
long long minimalFrameBytes(const RowCounts& r);
long long totalEntities(const RowCounts& r);

template <typename T, typename... Args>
T* addEntity(CADEntityCollection* pudParent, int* piIndex, Args&&... args) {
  std::unique_ptr<T> entity(new T(std::forward<Args>(args)...));
  int count = pudParent->fnAddEntityData(entity.get());
  T* raw = entity.release();
  if (piIndex)
    *piIndex = count - 1;
  return raw;
}

} // namespace kn3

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

} // namespace postdatareader
