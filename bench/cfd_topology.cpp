// Times fnGenTopology of the gas-flow collection on a generated adaptive-mesh frame, beside a
// bare loop that writes one hexahedron per cell (the least any mesh of these cells costs:
// no subdivision, no numbering, no merging). Rounds alternate between the two.
//
//   bench_cfd_topology [slots=12] [rounds=7] [cold]
//
// The frame is a box of slots x slots x slots level-0 blocks (CLEVEL 3, 512 cells each),
// blocks split by a position hash to levels 1 and 2 and balanced so that face neighbours differ by
// at most one level. A second frame repeats that layout 2 x 2 times: the cost must grow
// linearly.
// Peak memory is the rise of the resident set's high-water mark during one generation,
// against the bytes of the mesh it made (element records and node coordinates).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "../tests/fixtures/cfd_frame_builder.h"
#include "postdata.h"

using namespace postdata;
using testing_cfd::BlockBox;

namespace {

constexpr unsigned int kCLevel = 3;

long fnStatusKb(const char* pcKey) {
  FILE* pFile = std::fopen("/proc/self/status", "r");
  if (!pFile)
    return -1;
  char acLine[256];
  long lValue = -1;
  const size_t uiKey = std::strlen(pcKey);
  while (std::fgets(acLine, sizeof acLine, pFile)) {
    if (std::strncmp(acLine, pcKey, uiKey) == 0) {
      lValue = std::strtol(acLine + uiKey, nullptr, 10);
      break;
    }
  }
  std::fclose(pFile);
  return lValue;
}

// Resets the high-water mark to the current resident set (Linux 4.0 and later).
bool fnResetPeak() {
  FILE* pFile = std::fopen("/proc/self/clear_refs", "w");
  if (!pFile)
    return false;
  const bool bDone = std::fputs("5", pFile) >= 0;
  return std::fclose(pFile) == 0 && bDone;
}

// Splits decided by a hash of the block's position taken modulo the period (in level-0
// slots), so a box of 2 x 2 periods repeats the layout of one period four times.
BlockBox fnMakeBox(int iW, int iH, int iD, int iPeriod) {
  BlockBox udBox(iW, iH, iD, 2);
  for (int iLevel = 0; iLevel < 2; ++iLevel) {
    std::vector<int> vToSplit;
    const int iWrap = iPeriod << iLevel;
    for (size_t i = 0; i < udBox.blocks().size(); ++i) {
      const testing_cfd::Block_t& B = udBox.blocks()[i];
      if (B.iLevel != iLevel)
        continue;
      uint32_t h = static_cast<uint32_t>(B.aiPos[0] % iWrap) * 73856093u ^
                   static_cast<uint32_t>(B.aiPos[1] % iWrap) * 19349663u ^
                   static_cast<uint32_t>(B.aiPos[2] % iWrap) * 83492791u ^
                   static_cast<uint32_t>(iLevel) * 2654435761u;
      h ^= h >> 13;
      h *= 0x5bd1e995u;
      h ^= h >> 15;
      const double dUniform = static_cast<double>(h) / 4294967296.0;
      if (dUniform < (iLevel == 0 ? 0.02 : 0.03))
        vToSplit.push_back(static_cast<int>(i));
    }
    for (int i : vToSplit)
      udBox.fnSplit(i);
    udBox.fnBalance();
  }
  return udBox;
}

// Blocks that touch a finer block across a face, an edge or a corner.
size_t fnTouchingFiner(const BlockBox& rudBox) {
  size_t uiCount = 0;
  const int iRes = 1 << rudBox.maxLevel();
  for (const testing_cfd::Block_t& B : rudBox.blocks()) {
    const int s = iRes >> B.iLevel;
    bool bTouch = false;
    for (int z = B.aiPos[2] * s - 1; z <= (B.aiPos[2] + 1) * s && !bTouch; ++z)
      for (int y = B.aiPos[1] * s - 1; y <= (B.aiPos[1] + 1) * s && !bTouch; ++y)
        for (int x = B.aiPos[0] * s - 1; x <= (B.aiPos[0] + 1) * s && !bTouch; ++x) {
          const int j = rudBox.fnOwner(x, y, z);
          bTouch = j >= 0 && rudBox.blocks()[static_cast<size_t>(j)].iLevel > B.iLevel;
        }
    uiCount += bTouch ? 1 : 0;
  }
  return uiCount;
}

// Blocks with a finer face neighbour.
size_t fnFaceTouchingFiner(const BlockBox& rudBox) {
  std::vector<bool> vbTouch(rudBox.blocks().size(), false);
  for (const testing_cfd::FaceLink_t& udLink : rudBox.fnLinks()) {
    if (udLink.iRelation == 1)
      vbTouch[static_cast<size_t>(udLink.B - 1)] = true;
    if (udLink.iRelation == 2)
      vbTouch[static_cast<size_t>(udLink.A - 1)] = true;
  }
  return static_cast<size_t>(std::count(vbTouch.begin(), vbTouch.end(), true));
}

double fnSeconds(const std::chrono::steady_clock::time_point& tStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

// One element per cell on each block's own grid: 8 corner numbers and the cell index.
size_t fnBareLoop(CADFeGasflowColl& rudColl, std::vector<unsigned int>& rvuiOut) {
  const unsigned int uiCells = rudColl.fnGetNrOfCells(0);
  const unsigned int n = 1u << kCLevel;
  const unsigned int n1 = n + 1;
  rvuiOut.resize(static_cast<size_t>(uiCells) * 9);
  unsigned int* p = rvuiOut.data();
  const int* piCells = rudColl.fnGetCellBlock(0, 0); // the records lie one after the other
  for (unsigned int i = 0; i < uiCells; ++i) {
    const int* piCell = piCells + 2 * static_cast<size_t>(i);
    const unsigned int k = static_cast<unsigned int>(piCell[0]) - 1;
    const unsigned int uiBase = (static_cast<unsigned int>(piCell[1]) - 1) * n1 * n1 * n1;
    const unsigned int d = uiBase + k % n + ((k / n) % n) * n1 + (k / (n * n)) * n1 * n1;
    const unsigned int l = n1 * n1;
    const unsigned int a[9] = {d,         d + 1,          d + n1 + 1, d + n1, d + l,
                               d + 1 + l, d + n1 + 1 + l, d + n1 + l, i};
    std::memcpy(p, a, sizeof a);
    p += 9;
  }
  return rvuiOut.size();
}

struct Figures {
  unsigned int uiCells = 0, uiElements = 0, uiNodes = 0;
  size_t uiBlocks = 0, uiTouching = 0, uiFaceTouching = 0;
  std::vector<double> vdOurs, vdBare;
  double dPeakRatio = 0;
  long lPeakKb = 0;
};

double fnMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  std::unique_ptr<CADFeGasflowColl> pudColl;
  Figures udFig;
};

void fnSetUp(Case& rudCase, int iW, int iH, int iD, int iPeriod, CFrame& rudCur, CFrame& rudRef) {
  rudCase.pudColl = std::make_unique<CADFeGasflowColl>(nullptr, "CFD AMR", 11, 76, rudCur, rudRef);
  std::string strName = "T";
  rudCase.pudColl->fnAddElementContourString(&strName[0]);
  const BlockBox udBox = fnMakeBox(iW, iH, iD, iPeriod);
  const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
  udBox.fnStore(*rudCase.pudColl, 0, kCLevel, 0.25f, afOrigin,
                [](unsigned int k, unsigned int) { return static_cast<float>(k % 97); });
  rudCase.udFig.uiBlocks = udBox.blocks().size();
  rudCase.udFig.uiTouching = fnTouchingFiner(udBox);
  rudCase.udFig.uiFaceTouching = fnFaceTouchingFiner(udBox);
  rudCase.udFig.uiCells = rudCase.pudColl->fnGetNrOfCells(0);
}

// One round: our generation, then the bare loop over the same cells.
void fnRound(Case& rudCase) {
  std::vector<unsigned int> vuiBare;
  auto t0 = std::chrono::steady_clock::now();
  rudCase.pudColl->fnGenTopology(0);
  rudCase.udFig.vdOurs.push_back(fnSeconds(t0));
  t0 = std::chrono::steady_clock::now();
  static volatile size_t uiSink = 0;
  uiSink = uiSink + fnBareLoop(*rudCase.pudColl, vuiBare);
  rudCase.udFig.vdBare.push_back(fnSeconds(t0));
}

// Peak: the rise of the high-water mark while one generation runs, measured on a copy
// after the original collection and its mesh are gone and freed memory went back.
void fnMeasurePeak(Case& rudCase, CFrame& rudCur, CFrame& rudRef) {
  Figures& rudFig = rudCase.udFig;
  rudFig.uiElements = rudCase.pudColl->fnGetNrOfElements(0);
  rudFig.uiNodes = rudCase.pudColl->fnGetNrOfNodes(0);
  CADFeGasflowColl udFresh(nullptr, "CFD AMR", 11, 76, rudCur, rudRef);
  udFresh.fnDeepCopy(rudCase.pudColl.get(), rudCur, rudRef);
  rudCase.pudColl.reset();
  malloc_trim(0);
  const long lBefore = fnStatusKb("VmRSS:");
  if (fnResetPeak()) {
    udFresh.fnGenTopology(0);
    rudFig.lPeakKb = fnStatusKb("VmHWM:") - lBefore;
    const double dMeshKb = (static_cast<double>(rudFig.uiElements) * 9 * 4 +
                            static_cast<double>(rudFig.uiNodes) * 12) /
                           1024.0;
    rudFig.dPeakRatio = static_cast<double>(rudFig.lPeakKb) / dMeshKb;
  }
}

void fnPrint(const char* pcName, const Figures& f) {
  std::vector<double> vdRatio;
  for (size_t i = 0; i < f.vdOurs.size(); ++i)
    vdRatio.push_back(f.vdOurs[i] / f.vdBare[i]);
  std::sort(vdRatio.begin(), vdRatio.end());
  const double dMedian = fnMedian(f.vdOurs);
  std::printf("%s: cells=%u blocks=%zu, touching a finer block: %.0f%% across a face, %.0f%% "
              "across a face, edge or corner; elements=%u nodes=%u\n",
              pcName, f.uiCells, f.uiBlocks,
              100.0 * static_cast<double>(f.uiFaceTouching) / static_cast<double>(f.uiBlocks),
              100.0 * static_cast<double>(f.uiTouching) / static_cast<double>(f.uiBlocks),
              f.uiElements, f.uiNodes);
  std::printf("%s: fnGenTopology median %.4f s (min %.4f, max %.4f) = %.2f M cells/s\n", pcName,
              dMedian, *std::min_element(f.vdOurs.begin(), f.vdOurs.end()),
              *std::max_element(f.vdOurs.begin(), f.vdOurs.end()), f.uiCells / dMedian / 1e6);
  std::printf("%s: bare loop median %.4f s; ours/bare per round: min %.2f median %.2f max %.2f\n",
              pcName, fnMedian(f.vdBare), vdRatio.front(), vdRatio[vdRatio.size() / 2],
              vdRatio.back());
  std::printf("%s: peak rise %.1f MB = %.2f x the mesh (%.1f MB)\n", pcName, f.lPeakKb / 1024.0,
              f.dPeakRatio,
              (static_cast<double>(f.uiElements) * 36 + static_cast<double>(f.uiNodes) * 12) /
                  1048576.0);
}

} // namespace

int main(int argc, char** argv) {
  const int iSlots = argc > 1 ? std::atoi(argv[1]) : 12;
  const int iRounds = argc > 2 ? std::atoi(argv[2]) : 7;
  const bool bCold = argc > 3 && std::strcmp(argv[3], "cold") == 0;
  if (!bCold) {
    // Freed memory stays with the process, so every round after the first times the
    // generation itself rather than the kernel handing out fresh pages: the smaller frame
    // would otherwise reuse the pages the larger one left behind.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  }
  if (iSlots < 1 || iRounds < 1) {
    std::fprintf(stderr, "usage: bench_cfd_topology [slots] [rounds]\n");
    return 2;
  }
  CFrame udCur, udRef;
  Case udOne, udFour;
  fnSetUp(udOne, iSlots, iSlots, iSlots, iSlots, udCur, udRef);
  fnSetUp(udFour, 2 * iSlots, 2 * iSlots, iSlots, iSlots, udCur, udRef);
  // The two sizes alternate round by round, so load from other processes touches both.
  std::vector<double> vdScaling;
  for (int r = 0; r < iRounds; ++r) {
    fnRound(udOne);
    fnRound(udFour);
    vdScaling.push_back(udFour.udFig.vdOurs.back() / udOne.udFig.vdOurs.back());
  }
  fnMeasurePeak(udOne, udCur, udRef);
  fnMeasurePeak(udFour, udCur, udRef);
  fnPrint("1x", udOne.udFig);
  fnPrint("4x", udFour.udFig);
  std::sort(vdScaling.begin(), vdScaling.end());
  std::printf("scaling (%s heap): %.2f x the cells; time 4x/1x per round: min %.2f median %.2f "
              "max %.2f; first rounds %.2f\n",
              bCold ? "default" : "retained",
              static_cast<double>(udFour.udFig.uiCells) / udOne.udFig.uiCells, vdScaling.front(),
              vdScaling[vdScaling.size() / 2], vdScaling.back(),
              udFour.udFig.vdOurs.front() / udOne.udFig.vdOurs.front());
  return 0;
}
