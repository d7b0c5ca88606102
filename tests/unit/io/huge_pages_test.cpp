#include "io/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "io/value_arrays.h"
#include "postdata.h"

using namespace postdata;

namespace {

bool fnAligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % io::kHugePageBytes == 0; }

// The VmFlags of the mapping that holds address, from /proc/self/smaps ("" when not found).
std::string fnMappingFlags(const void* p) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  std::ifstream udSmaps("/proc/self/smaps");
  std::string strLine;
  bool bInside = false;
  while (std::getline(udSmaps, strLine)) {
    uintptr_t uiBegin = 0, uiEnd = 0;
    char cDash = 0;
    std::istringstream udRange(strLine);
    if (udRange >> std::hex >> uiBegin >> cDash >> uiEnd && cDash == '-') {
      // The end address is exclusive. Lines that are not address ranges leave the state alone, so
      // the VmFlags line is judged by the range line above it.
      bInside = address >= uiBegin && address < uiEnd;
    } else if (bInside && strLine.compare(0, 8, "VmFlags:") == 0) {
      // The added blank lets a search for " hg " also find the flag at the end of the line.
      return strLine.substr(8) + " ";
    }
  }
  return "";
}

bool fnKernelOffersHugePages() {
  struct stat udInfo;
  return stat("/sys/kernel/mm/transparent_hugepage/enabled", &udInfo) == 0;
}

} // namespace

bool fnAdviceAsked() {
  const char* pcValue = std::getenv("POSTDATA_HUGE_PAGES");
  return pcValue != nullptr && std::string(pcValue) == "1";
}

// Fresh memory is advised only where huge pages pay on a first touch, or when asked for.
TEST(HugePages, LargeArraysStartOnAHugePageAndAreAdvisedWhereTheyPay) {
  const size_t uiCount = (3 * io::kHugePageBytes) / sizeof(float) + 5;
  std::vector<float> vfValues(uiCount);
  for (size_t i = 0; i < uiCount; ++i) {
    vfValues[i] = static_cast<float>(i);
  }

  CFrame udFrame;
  ASSERT_TRUE(udFrame.fnSetData(vfValues.data(), static_cast<unsigned int>(uiCount)));
  CFrame udSmall;
  ASSERT_TRUE(udSmall.fnSetData(vfValues.data(), 3));

  CFrame udCur, udRef;
  CADFePartColl udPart(nullptr, "P", 11, 11, udCur, udRef);
  udPart.fnSetNrOfElements(static_cast<unsigned int>(uiCount));
  std::string strName = "X";
  udPart.fnAddElementContourString(&strName[0]);
  ASSERT_TRUE(udPart.fnAddElementContourFrameData(vfValues.data()));
  CADFeModelColl udModel(nullptr, "FE", 10, 10, udCur, udRef);
  udModel.fnSetNoOfNodes(static_cast<int>(uiCount));
  udModel.fnAddNodeContourString("X");
  ASSERT_TRUE(udModel.fnAddNodeContourFrameData(vfValues.data()));

  for (const float* pfArray : {static_cast<const float*>(udFrame.fnGetArray()),
                               udPart.contourFrameData(0), udModel.contourFrameData(0)}) {
    ASSERT_NE(pfArray, nullptr);
    EXPECT_TRUE(fnAligned(pfArray));
    EXPECT_EQ(pfArray[uiCount - 1], static_cast<float>(uiCount - 1));
    if (fnKernelOffersHugePages()) {
      EXPECT_EQ(fnMappingFlags(pfArray).find(" hg ") != std::string::npos,
                io::hugePagesPayOnFirstTouch())
          << fnMappingFlags(pfArray);
    }
  }
  EXPECT_EQ(udSmall.fnGetData(2)[0], 2.0f);
  float fMin = 0, fMax = 0;
  udPart.fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax);
  EXPECT_EQ(fMin, 0.0f);
  EXPECT_EQ(fMax, static_cast<float>(uiCount - 1));
}

// The setting is read once per process: the test above runs again in children with it.
TEST(HugePages, TheEnvironmentDecides) {
  if (std::getenv("POSTDATA_HUGE_PAGES") != nullptr) {
    EXPECT_EQ(io::hugePagesPayOnFirstTouch(), fnAdviceAsked());
    return;
  }
  for (const char* pcSetting : {"1", "0"}) {
    const std::string strCommand =
        std::string("POSTDATA_HUGE_PAGES=") + pcSetting + " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=HugePages.LargeArraysStartOnAHugePageAndAreAdvisedWhereTheyPay:"
        "HugePages.TheEnvironmentDecides >/dev/null 2>&1";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << pcSetting;
  }
}

// A large array released serves the next request of about its size (no page to fault in
// again); a request much smaller or larger gets memory of its own.
TEST(HugePages, AReleasedLargeArrayServesTheNextOfAboutItsSize) {
  if (io::keepReleasedBytes() < 8 * io::kHugePageBytes)
    GTEST_SKIP() << "nothing is kept in this build";
  const size_t uiBytes = 7 * io::kHugePageBytes + 12345; // a size no other test uses
  char* pcFirst = static_cast<char*>(io::allocateLarge(uiBytes));
  pcFirst[uiBytes - 1] = 'x';
  io::releaseLarge(pcFirst);
  void* pSmall = io::allocateLarge(uiBytes / 2);
  EXPECT_NE(pSmall, pcFirst);
  void* pAgain = io::allocateLarge(uiBytes - 100);
  EXPECT_EQ(pAgain, pcFirst);
  EXPECT_TRUE(fnAligned(pAgain));
  void* pLarger = io::allocateLarge(uiBytes + 1);
  EXPECT_NE(pLarger, pcFirst);
  for (void* p : {pSmall, pAgain, pLarger})
    io::releaseLarge(p);
}

// The frames of a small model (a few hundred kB each) are kept as well.
TEST(HugePages, AReleasedFrameArrayOfAFewHundredKilobytesServesTheNext) {
  if (io::keepReleasedBytes() < 8 * io::kHugePageBytes)
    GTEST_SKIP() << "nothing is kept in this build";
  const size_t uiBytes = 400000 + 4321; // a size no other test uses
  char* pcFirst = static_cast<char*>(io::allocateLarge(uiBytes));
  pcFirst[uiBytes - 1] = 'x';
  io::releaseLarge(pcFirst);
  void* pAgain = io::allocateLarge(uiBytes - 8);
  EXPECT_EQ(pAgain, pcFirst);
  io::releaseLarge(pAgain);
}

TEST(HugePages, FreePageReportingIsTheFifthFeatureBit) {
  EXPECT_TRUE(io::reportsFreePages("0110010100000000"));
  EXPECT_FALSE(io::reportsFreePages("0110000100000000"));
  EXPECT_FALSE(io::reportsFreePages("01100"));
  EXPECT_FALSE(io::reportsFreePages(""));
}

TEST(HugePages, AdviceOnlyTouchesWholeBlocksInsideTheArray) {
  // Neither a null pointer, an empty range nor a range without a whole 2 MiB block may
  // reach madvise; the call is a hint and must never disturb the memory.
  io::adviseHugePages(nullptr, 0);
  io::adviseHugePages(nullptr, io::kHugePageBytes * 4);
  std::vector<char> vcSmall(4096, 'a');
  io::adviseHugePages(vcSmall.data(), vcSmall.size());
  EXPECT_EQ(vcSmall[4095], 'a');
  // A size of zero still returns a pointer that has to be released.
  void* pData = io::allocateLarge(0);
  ASSERT_NE(pData, nullptr);
  io::releaseLarge(pData);
}
