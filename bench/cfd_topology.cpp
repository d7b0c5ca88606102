// Times fnGenTopology of the gas-flow collection on a generated adaptive-mesh frame, beside a
// bare loop that writes one hexahedron per cell (the least any mesh of these cells costs:
// no subdivision, no numbering, no merging). Rounds alternate between the two.
//
//   bench_cfd_topology [slots=12] [rounds=7]
//
// Every measurement runs in a child forked from the same set-up state, so each one starts
// from the same heap and takes its pages fresh from the kernel: a small frame never reuses
// pages a larger one freed. The four measurements of a round turn their order round by round.
//
// The frame is a box of slots x slots x slots level-0 blocks (CLEVEL 3, 512 cells each),
// blocks split by a position hash to levels 1 and 2 and balanced so that face neighbours differ by
// at most one level. A second frame repeats that layout 2 x 2 times: the cost must grow
// linearly.
// Peak memory is the rise of the resident set's high-water mark during one generation (in
// its child), against the bytes of the mesh it made (element records and node coordinates).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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

double fnMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Sample {
  double dSeconds = -1;
  long lPeakKb = -1;
  unsigned int uiElements = 0, uiNodes = 0;
};

// Runs fn in a child forked from this process and returns what it measured: the time of fn
// and the rise of the resident set's high-water mark while it ran.
Sample fnInChild(const std::function<void(Sample&)>& fn) {
  int aiPipe[2];
  if (pipe(aiPipe) != 0) {
    return Sample();
  }
  const pid_t iPid = fork();
  if (iPid == 0) {
    close(aiPipe[0]);
    Sample udSample;
    const long lBefore = fnStatusKb("VmRSS:");
    const bool bPeak = fnResetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    fn(udSample);
    udSample.dSeconds = fnSeconds(t0);
    udSample.lPeakKb = bPeak ? fnStatusKb("VmHWM:") - lBefore : -1;
    const ssize_t iWritten = write(aiPipe[1], &udSample, sizeof udSample);
    _exit(iWritten == static_cast<ssize_t>(sizeof udSample) ? 0 : 1);
  }
  close(aiPipe[1]);
  Sample udSample;
  if (iPid > 0) {
    if (read(aiPipe[0], &udSample, sizeof udSample) != static_cast<ssize_t>(sizeof udSample)) {
      udSample = Sample();
    }
    int iStatus = 0;
    waitpid(iPid, &iStatus, 0);
  }
  close(aiPipe[0]);
  return udSample;
}

struct Case {
  std::unique_ptr<CADFeGasflowColl> pudColl;
  unsigned int uiCells = 0, uiElements = 0, uiNodes = 0;
  size_t uiBlocks = 0, uiTouching = 0, uiFaceTouching = 0;
  std::vector<double> vdOurs, vdBare, vdPeakKb;
};

void fnSetUp(Case& rudCase, int iW, int iH, int iD, int iPeriod, CFrame& rudCur, CFrame& rudRef) {
  rudCase.pudColl = std::make_unique<CADFeGasflowColl>(nullptr, "CFD AMR", 11, 76, rudCur, rudRef);
  std::string strName = "T";
  rudCase.pudColl->fnAddElementContourString(&strName[0]);
  const BlockBox udBox = fnMakeBox(iW, iH, iD, iPeriod);
  const float afOrigin[3] = {0.0f, 0.0f, 0.0f};
  udBox.fnStore(*rudCase.pudColl, 0, kCLevel, 0.25f, afOrigin,
                [](unsigned int k, unsigned int) { return static_cast<float>(k % 97); });
  rudCase.uiBlocks = udBox.blocks().size();
  rudCase.uiTouching = fnTouchingFiner(udBox);
  rudCase.uiFaceTouching = fnFaceTouchingFiner(udBox);
  rudCase.uiCells = rudCase.pudColl->fnGetNrOfCells(0);
}

void fnMeasureOurs(Case& rudCase) {
  const Sample udSample = fnInChild([&](Sample& rudOut) {
    rudCase.pudColl->fnGenTopology(0);
    rudOut.uiElements = rudCase.pudColl->fnGetNrOfElements(0);
    rudOut.uiNodes = rudCase.pudColl->fnGetNrOfNodes(0);
  });
  rudCase.vdOurs.push_back(udSample.dSeconds);
  rudCase.vdPeakKb.push_back(static_cast<double>(udSample.lPeakKb));
  rudCase.uiElements = udSample.uiElements;
  rudCase.uiNodes = udSample.uiNodes;
}

void fnMeasureBare(Case& rudCase) {
  const Sample udSample = fnInChild([&](Sample&) {
    std::vector<unsigned int> vuiBare;
    static volatile size_t uiSink = 0;
    uiSink = uiSink + fnBareLoop(*rudCase.pudColl, vuiBare);
  });
  rudCase.vdBare.push_back(udSample.dSeconds);
}

double fnMeshMb(const Case& c) {
  return (static_cast<double>(c.uiElements) * 36 + static_cast<double>(c.uiNodes) * 12) / 1048576.0;
}

void fnPrint(const char* pcName, const Case& c) {
  std::vector<double> vdRatio;
  for (size_t i = 0; i < c.vdOurs.size(); ++i)
    vdRatio.push_back(c.vdOurs[i] / c.vdBare[i]);
  std::sort(vdRatio.begin(), vdRatio.end());
  const double dMedian = fnMedian(c.vdOurs);
  std::printf("%s: cells=%u blocks=%zu, touching a finer block: %.0f%% across a face, %.0f%% "
              "across a face, edge or corner; elements=%u nodes=%u\n",
              pcName, c.uiCells, c.uiBlocks,
              100.0 * static_cast<double>(c.uiFaceTouching) / static_cast<double>(c.uiBlocks),
              100.0 * static_cast<double>(c.uiTouching) / static_cast<double>(c.uiBlocks),
              c.uiElements, c.uiNodes);
  std::printf("%s: fnGenTopology median %.4f s (min %.4f, max %.4f) = %.2f M cells/s\n", pcName,
              dMedian, *std::min_element(c.vdOurs.begin(), c.vdOurs.end()),
              *std::max_element(c.vdOurs.begin(), c.vdOurs.end()), c.uiCells / dMedian / 1e6);
  std::printf("%s: bare loop median %.4f s; ours/bare per round: min %.2f median %.2f max %.2f\n",
              pcName, fnMedian(c.vdBare), vdRatio.front(), vdRatio[vdRatio.size() / 2],
              vdRatio.back());
  const double dPeakMb = fnMedian(c.vdPeakKb) / 1024.0;
  std::printf("%s: peak rise median %.1f MB = %.2f x the mesh (%.1f MB)\n", pcName, dPeakMb,
              dPeakMb / fnMeshMb(c), fnMeshMb(c));
}

} // namespace

int main(int argc, char** argv) {
  const int iSlots = argc > 1 ? std::atoi(argv[1]) : 12;
  const int iRounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if (iSlots < 1 || iRounds < 1) {
    std::fprintf(stderr, "usage: bench_cfd_topology [slots] [rounds]\n");
    return 2;
  }
  CFrame udCur, udRef;
  Case udOne, udFour;
  fnSetUp(udOne, iSlots, iSlots, iSlots, iSlots, udCur, udRef);
  fnSetUp(udFour, 2 * iSlots, 2 * iSlots, iSlots, iSlots, udCur, udRef);
  const std::function<void()> afnSteps[4] = {
      [&] { fnMeasureOurs(udOne); }, [&] { fnMeasureBare(udOne); }, [&] { fnMeasureOurs(udFour); },
      [&] { fnMeasureBare(udFour); }};
  std::vector<double> vdScaling;
  for (int r = 0; r < iRounds; ++r) {
    for (int k = 0; k < 4; ++k)
      afnSteps[(r + k) % 4]();
    vdScaling.push_back(udFour.vdOurs.back() / udOne.vdOurs.back());
  }
  if (udOne.uiElements == 0 || udFour.uiElements == 0) {
    std::fprintf(stderr, "bench_cfd_topology: a measurement failed\n");
    return 1;
  }
  fnPrint("1x", udOne);
  fnPrint("4x", udFour);
  std::sort(vdScaling.begin(), vdScaling.end());
  std::printf("scaling (fresh child per measurement): %.2f x the cells; time 4x/1x per round: "
              "min %.2f median %.2f max %.2f\n",
              static_cast<double>(udFour.uiCells) / udOne.uiCells, vdScaling.front(),
              vdScaling[vdScaling.size() / 2], vdScaling.back());
  return 0;
}
