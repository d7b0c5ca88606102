// kn3 animation files with an optional contour companion. The first byte selects the
// companion kind (none, "fai", "cntani"); the rest is the kn3 text, followed after a
// line "==" by the companion text. Both are written to a private temporary folder,
// loaded, and every announced frame is read and viewed.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"

namespace {

// Reads what the host would read of every FE collection in the current frame.
void touch(postdata::CADGeneric* entity) {
  if (auto* data = dynamic_cast<postdata::CADEntityData*>(entity)) {
    if (float* v = data->fnGetFrameData(0))
      (void)*(volatile float*)v;
  }
  if (auto* model = dynamic_cast<postdata::CADFeModelColl*>(entity)) {
    float lo = 0, hi = 0;
    if (model->fnGetNoOfNodeContourString() > 0)
      model->fnGetMinMaxValues(false, 0, -1, -1, lo, hi, -1);
  }
  if (auto* part = dynamic_cast<postdata::CADFePartColl*>(entity)) {
    float lo = 0, hi = 0;
    if (part->fnGetNoOfElementContourString() > 0)
      part->fnGetMinMaxValues(false, 0, -1, -1, lo, hi, -1);
  }
  if (auto* coll = dynamic_cast<postdata::CADEntityCollection*>(entity)) {
    for (int i = 0; i < coll->fnGetNoOfEntities(); ++i)
      touch(coll->fnGetEntityData(i));
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  const int kind = data[0] % 3;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t textSize = size - 1;
  const std::string all(text, textSize);
  size_t split = all.find("\n==\n");
  const size_t kn3Size = split == std::string::npos ? textSize : split + 1;
  const size_t companionAt = split == std::string::npos ? textSize : split + 4;

  static const fuzz_support::WorkDir dir("postdata_kn3_fuzz");
  const std::string base = dir.file("input");
  const std::string kn3 = base + ".kn3";
  const std::string companion = base + (kind == 1 ? ".fai" : ".cntani");
  fuzz_support::writeFile(kn3, text, kn3Size);
  if (kind != 0)
    fuzz_support::writeFile(companion, text + companionAt, textSize - companionAt);

  {
    postdatareader::CFLKn3Loader loader;
    loader.fnAppendContour(companion.c_str());
    std::unique_ptr<postdata::CDGenericData> result(
        loader.fnLoadModel(kind == 0 ? kn3.c_str() : companion.c_str()));
    if (auto* anim = dynamic_cast<postdata::CDAnimationData*>(result.get())) {
      anim->fnUpdateOffset();
      const int frames = anim->fnGetNoOfFrames();
      for (int i = 0; i <= frames && i < 64; ++i) {
        if (loader.fnLoadNextFrame() < 1)
          break;
      }
      for (int f = 0; f < anim->fnGetNoOfStoredFrames() && f < 4; ++f) {
        anim->fnLoadFrame(f, 0);
        for (int e = 0; e < anim->fnGetNoOfEntities(); ++e)
          touch(anim->fnGetGenericEntity(e));
      }
    }
  }
  std::remove(kn3.c_str());
  std::remove(companion.c_str());
  return 0;
}
