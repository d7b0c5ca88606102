// Times the first, uncached fnGetMinMaxValues over all frames of an FE part (over elements)
// and an FE model (over nodes), for one contour and for the resultant of three.
//
//   bench_minmax serve [items=1000000] [frames=20]
//
// Builds the collections once, then answers every "time" line on stdin with one line of
// key=value fields: each case timed once on a fresh deep copy, so that no answer comes from
// the cache. bench/run_minmax.py drives it round by round against numpy.
// Values are an integer hash of their position, which bench/run_minmax.py reproduces
// exactly with numpy: value(c, f, i) = fnValue((c * frames + f) * items + i).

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
  std::printf("%s_s=%.6f %s_bits=%08x,%08x ", pcName, dSeconds, pcName, fnBits(fMin), fnBits(fMax));
}

// Runs the all-frames query once on a fresh copy of rudSource.
template <typename Coll>
void fnTime(const char* pcName, Coll& rudSource, bool bResultant, CFrame& rudCur, CFrame& rudRef) {
  float fMin = 0.0f, fMax = 0.0f;
  std::unique_ptr<CADGeneric> pudCopy(rudSource.fnMakeCopy(nullptr, rudCur, rudRef));
  pudCopy->fnDeepCopy(&rudSource, rudCur, rudRef);
  auto* pudColl = static_cast<Coll*>(pudCopy.get());
  const double dSeconds =
      fnSeconds([&] { pudColl->fnGetMinMaxValues(bResultant, 0, 1, 2, fMin, fMax); });
  fnReport(pcName, dSeconds, fMin, fMax);
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "serve") != 0) {
    std::fprintf(stderr, "usage: bench_minmax serve [items] [frames]\n");
    return 2;
  }
  const size_t uiItems = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
  const size_t uiFrames = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20;
  if (uiItems == 0 || uiFrames == 0) {
    std::fprintf(stderr, "usage: bench_minmax serve [items] [frames]\n");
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

  char acLine[64];
  while (std::fgets(acLine, sizeof acLine, stdin)) {
    if (std::strncmp(acLine, "time", 4) != 0) {
      continue;
    }
    fnTime("part_scalar", udPart, false, udCur, udRef);
    fnTime("part_resultant", udPart, true, udCur, udRef);
    fnTime("model_scalar", udModel, false, udCur, udRef);
    fnTime("model_resultant", udModel, true, udCur, udRef);
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
