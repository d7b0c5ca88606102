// Times the first, uncached fnGetMinMaxValues over all frames of an FE part (over elements)
// and an FE model (over nodes), for one contour and for the resultant of three.
//
//   bench_minmax [items=1000000] [frames=20] [repeats=3]
//
// Values are an integer hash of their position, which bench/run_minmax.py reproduces
// exactly with numpy: value(c, f, i) = fnValue((c * frames + f) * items + i).
// Output: one "key=value" line per figure; times are the best of the repeats, each on a
// fresh copy so that no answer comes from the cache.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "postdata.h"

using namespace postdata;

namespace {

float fnValue(uint64_t uiPosition) {
  uint32_t h = static_cast<uint32_t>(uiPosition) * 2654435761u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  const int32_t iSigned = static_cast<int32_t>(h) >> 8;
  return static_cast<float>(iSigned) * (1.0f / 65536.0f);
}

// One frame: contours X, Y, Z one after the other, items values each.
std::vector<float> fnFrame(size_t uiItems, size_t uiFrames, size_t f) {
  std::vector<float> vfFrame(3 * uiItems);
  for (size_t c = 0; c < 3; ++c) {
    const uint64_t uiBase = (static_cast<uint64_t>(c) * uiFrames + f) * uiItems;
    for (size_t i = 0; i < uiItems; ++i) {
      vfFrame[c * uiItems + i] = fnValue(uiBase + i);
    }
  }
  return vfFrame;
}

uint32_t fnBits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

double fnSeconds(const std::function<void()>& fnWork) {
  const auto tStart = std::chrono::steady_clock::now();
  fnWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

void fnReport(const char* pcName, double dSeconds, float fMin, float fMax) {
  std::printf("%s_s=%.6f\n%s_min=%.9g\n%s_max=%.9g\n%s_bits=%08x,%08x\n", pcName, dSeconds, pcName,
              fMin, pcName, fMax, pcName, fnBits(fMin), fnBits(fMax));
}

// Runs the all-frames query on fresh copies of rudSource and reports the best time.
template <typename Coll>
void fnTime(const char* pcName, Coll& rudSource, bool bResultant, int iRepeats, CFrame& rudCur,
            CFrame& rudRef) {
  double dBest = 1e300;
  float fMin = 0.0f, fMax = 0.0f;
  for (int r = 0; r < iRepeats; ++r) {
    std::unique_ptr<CADGeneric> pudCopy(rudSource.fnMakeCopy(nullptr, rudCur, rudRef));
    pudCopy->fnDeepCopy(&rudSource, rudCur, rudRef);
    auto* pudColl = static_cast<Coll*>(pudCopy.get());
    const double dSeconds =
        fnSeconds([&] { pudColl->fnGetMinMaxValues(bResultant, 0, 1, 2, fMin, fMax); });
    dBest = dSeconds < dBest ? dSeconds : dBest;
  }
  fnReport(pcName, dBest, fMin, fMax);
}

} // namespace

int main(int argc, char** argv) {
  const size_t uiItems = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
  const size_t uiFrames = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
  const int iRepeats = argc > 3 ? std::atoi(argv[3]) : 3;
  if (uiItems == 0 || uiFrames == 0 || iRepeats < 1) {
    std::fprintf(stderr, "usage: bench_minmax [items] [frames] [repeats]\n");
    return 2;
  }

  CFrame udCur, udRef;
  CADFeModelColl udModel(nullptr, "FE", 10, 10, udCur, udRef);
  udModel.fnSetNoOfNodes(static_cast<int>(uiItems));
  CADFePartColl udPart(&udModel, "P", 11, 11, udCur, udRef);
  udPart.fnSetNrOfElements(static_cast<unsigned int>(uiItems));
  for (const char* pcName : {"X", "Y", "Z"}) {
    std::string strName = pcName;
    udPart.fnAddElementContourString(&strName[0]);
    udModel.fnAddNodeContourString(strName);
  }
  for (size_t f = 0; f < uiFrames; ++f) {
    std::vector<float> vfFrame = fnFrame(uiItems, uiFrames, f);
    udPart.fnAddElementContourFrameData(vfFrame.data());
    udModel.fnAddNodeContourFrameData(vfFrame.data());
  }
  std::printf("items=%zu\nframes=%zu\n", uiItems, uiFrames);

  fnTime("part_scalar", udPart, false, iRepeats, udCur, udRef);
  fnTime("part_resultant", udPart, true, iRepeats, udCur, udRef);
  fnTime("model_scalar", udModel, false, iRepeats, udCur, udRef);
  fnTime("model_resultant", udModel, true, iRepeats, udCur, udRef);
  return 0;
}
