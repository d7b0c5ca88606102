#include "result_model/contour_min_max.h"
#include "result_model/fe_collections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace postdata {
namespace {

// The frames are declared before udModel because members are constructed in declaration order and
// destroyed in reverse. The model is handed both frames and later reads vertices through udCur, so
// they have to exist before it and outlast it.
class FePart : public ::testing::Test {
protected:
  CFrame udCur;
  CFrame udRef;
  CADFeModelColl udModel{nullptr, "FE", 10, 10, udCur, udRef};

  // A part with the given contour names and element count.
  std::unique_ptr<CADFePartColl> fnPart(unsigned int uiElements,
                                        std::vector<std::string> vstrNames = {"C"}) {
    // udModel is the parent, which is where the parent type 10 read back by the tests comes from;
    // the part's own type is 11.
    auto pudPart = std::make_unique<CADFePartColl>(&udModel, "P", 11, 11, udCur, udRef);
    pudPart->fnSetNrOfElements(uiElements);
    for (std::string& strName : vstrNames) {
      // The names vector is gone once this function returns, yet tests read the names afterwards,
      // so the part has to keep its own characters.
      pudPart->fnAddElementContourString(&strName[0]);
    }
    return pudPart;
  }
};

// Compares representations instead of values: with == the zeros 0.0f and -0.0f would count as
// equal, and a NaN would differ from itself.
bool fnSameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(FePart, TopologyRotatesCollapsedQuadsAndSolids) {
  struct Case {
    std::vector<unsigned int> vuiNodes;
    std::vector<unsigned int> vuiStored;
  };
  const Case aCases[] = {
      {{5, 5, 7, 9}, {6, 8, 4, 4}},
      {{5, 7, 7, 9}, {8, 4, 6, 6}},
      {{9, 5, 7, 9}, {4, 6, 8, 8}},
      {{5, 7, 9, 9}, {4, 6, 8, 8}},
      {{1, 2, 3, 4}, {0, 1, 2, 3}},
      {{1, 2, 3, 4, 4, 4, 4, 4}, {0, 1, 2, 0, 3, 3, 3, 3}},
      {{1, 2, 3, 4, 5, 5, 5, 5}, {0, 1, 2, 3, 4, 4, 4, 4}},
      {{4, 5, 6}, {3, 4, 5}},
  };
  for (const Case& c : aCases) {
    auto pudPart = fnPart(2);
    // Count and nodes per element may come in either order.
    pudPart->fnSetNrOfTop(static_cast<unsigned int>(c.vuiNodes.size()));
    std::vector<unsigned int> vuiNodes = c.vuiNodes;
    pudPart->fnSetTopology(1, vuiNodes.data());
    const unsigned int* puiRow = pudPart->fnGetTopology(0, 1);
    EXPECT_NE(puiRow, nullptr);
    if (puiRow) {
      EXPECT_EQ(std::vector<unsigned int>(puiRow, puiRow + vuiNodes.size()), c.vuiStored);
    }
  }

  // Out-of-range elements are ignored.
  auto pudPart = std::make_unique<CADFePartColl>(&udModel, "P", 11, 11, udCur, udRef);
  pudPart->fnSetNrOfTop(3);
  pudPart->fnSetNrOfElements(1);
  unsigned int auiNodes[] = {1, 2, 3};
  pudPart->fnSetTopology(1, auiNodes);
  pudPart->fnSetTopology(0, nullptr);
  EXPECT_EQ(pudPart->fnGetTopology(0, 1), nullptr);
  EXPECT_EQ(pudPart->fnGetTopology(0, 0)[2], 0u);
  pudPart->fnSetElementId(0, 42);
  pudPart->fnSetElementId(1, 43);
  EXPECT_EQ(pudPart->fnGetElementId(0), 42u);
  EXPECT_EQ(pudPart->fnGetElementId(1), 0u);
  EXPECT_EQ(pudPart->fnGetParentType(), 10u);
}

TEST_F(FePart, MinMaxOfScalarAndResultantInOneFrame) {
  auto pudPart = fnPart(3, {"X", "Y", "Z"});
  // A frame stores one contour after the other, so contour c of element k sits at c * 3 + k. The Y
  // value of element 0 is therefore at index 3, which is the 4.
  float afFrame[] = {3, -1, 2, /*Y*/ 4, 0, 0, /*Z*/ 0, 0, 0};
  ASSERT_TRUE(pudPart->fnAddElementContourFrameData(afFrame));
  float fMin = 1, fMax = 1;
  pudPart->fnGetMinMaxValues(false, 0, 1, 2, fMin, fMax, 0);
  EXPECT_EQ(fMin, -1.0f);
  EXPECT_EQ(fMax, 3.0f);
  // The resultant is formed per element before the range is taken: (3,4,0) gives 5, (-1,0,0) gives
  // 1 and (2,0,0) gives 2, hence 1 to 5.
  pudPart->fnGetMinMaxValues(true, 0, 1, 2, fMin, fMax, 0);
  EXPECT_EQ(fMin, 1.0f);
  EXPECT_EQ(fMax, 5.0f);
  EXPECT_EQ(pudPart->fnGetContourValue(0, 1, 0), 4.0f);
  // Element 3 is past the end and must answer 0. Flat index 3 of the frame holds 4, the first Y
  // value, so a missing check on the element index would show up here.
  EXPECT_EQ(pudPart->fnGetContourValue(0, 0, 3), 0.0f);
  EXPECT_EQ(pudPart->fnGetContourValue(1, 0, 0), 0.0f);
  EXPECT_EQ(pudPart->fnGetContourValue(-1, 0, 0), 0.0f);
}

TEST_F(FePart, MinMaxWithoutDataOrOutOfRangeAnswersZero) {
  auto pudPart = fnPart(2);
  // Starting from 7 proves that the query writes both outputs even when it has nothing to report.
  float fMin = 7, fMax = 7;
  pudPart->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax);
  EXPECT_EQ(fMin, 0.0f);
  EXPECT_EQ(fMax, 0.0f);
  EXPECT_EQ(pudPart->fnGetContourValue(0, 0, 0), 0.0f);

  float afFrame[] = {5, 6};
  pudPart->fnAddElementContourFrameData(afFrame);
  // The part has the single contour 0. The rows ask for contour 1, for a negative contour, and for
  // resultants whose z or y component does not exist; one bad component is enough to make the
  // whole resultant query answer zero.
  const int aaiQueries[][4] = {
      // resultant, x, y, z with frame index 0, then frame indices past the end and below -1
      {0, 1, -1, -1},
      {0, -1, -1, -1},
      {1, 0, 0, 3},
      {1, 0, -1, 0},
  };
  for (const auto& q : aaiQueries) {
    fMin = fMax = 7;
    pudPart->fnGetMinMaxValues(q[0] != 0, q[1], q[2], q[3], fMin, fMax, 0);
    EXPECT_EQ(fMin, 0.0f);
    EXPECT_EQ(fMax, 0.0f);
  }
  for (int iFrame : {1, -2}) {
    fMin = fMax = 7;
    pudPart->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax, iFrame);
    EXPECT_EQ(fMin, 0.0f);
    EXPECT_EQ(fMax, 0.0f);
  }
  EXPECT_EQ(pudPart->fnAddElementContourFrameData(nullptr), false);
}

TEST_F(FePart, AllFramesQueryGetsANewKeyWhenAFrameIsAppended) {
  auto pudPart = fnPart(1);
  float fTwo = 2, fFive = 5, fMinusOne = -1;
  pudPart->fnAddElementContourFrameData(&fTwo);
  pudPart->fnAddElementContourFrameData(&fFive);
  float fMin = 0, fMax = 0;
  pudPart->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax);
  EXPECT_EQ(fMin, 2.0f);
  EXPECT_EQ(fMax, 5.0f);
  // The same all-frames query was answered with 2 to 5 just before. The appended -1 has to widen
  // it, so the earlier answer must not be reused for the longer range of frames.
  pudPart->fnAddElementContourFrameData(&fMinusOne);
  pudPart->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax);
  EXPECT_EQ(fMin, -1.0f);
  EXPECT_EQ(fMax, 5.0f);
  // Naming a frame limits the range to it; with one element, minimum and maximum are then the same
  // value.
  pudPart->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax, 1);
  EXPECT_EQ(fMin, 5.0f);
  EXPECT_EQ(fMax, 5.0f);
}

TEST_F(FePart, DeepCopyEmptiesTheCache) {
  auto pudPart = fnPart(2);
  float afFrame[] = {1, 2};
  pudPart->fnAddElementContourFrameData(afFrame);
  auto pudOther = fnPart(2);
  float afOther[] = {-3, 9};
  pudOther->fnAddElementContourFrameData(afOther);
  float fMin = 0, fMax = 0;
  // This query has to come before the copy: it gives the part a chance to remember -3 for contour
  // 0 in frame 0, the very question asked again afterwards.
  pudOther->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax, 0);
  EXPECT_EQ(fMin, -3.0f);
  pudOther->fnDeepCopy(pudPart.get(), udCur, udRef);
  // The answer must now come from the copied values 1 and 2, not from what was remembered for the
  // old ones.
  pudOther->fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax, 0);
  EXPECT_EQ(fMin, 1.0f);
  EXPECT_EQ(fMax, 2.0f);
}

TEST(MinMaxKey, OrdersOnContoursThenFrames) {
  const MinMaxCompare_t udLess;
  // The first two fields are the frame range and the rest are the contours. udA sorts before udB
  // although its frames 5 to 9 are later, because contour 0 is compared with contour 1 first. Only
  // with equal contours, as in udB and udC, do the frames decide.
  const MinMaxInfo_t udA{5, 9, 0, -1, -1};
  const MinMaxInfo_t udB{0, 0, 1, -1, -1};
  const MinMaxInfo_t udC{0, 3, 1, -1, -1};
  EXPECT_TRUE(udLess(udA, udB));
  EXPECT_FALSE(udLess(udB, udA));
  EXPECT_TRUE(udLess(udB, udC));
  // A key must not be less than itself, or the comparison would not be a strict weak ordering and
  // ordered containers could not rely on it.
  EXPECT_FALSE(udLess(udC, udC));
}

// The sequential algorithm the fast scan must reproduce bit for bit (apart from NaN in the
// very first value, which the scan skips like any other NaN).
void fnReferenceMinMax(const std::vector<std::vector<float>>& rvvfFrames, size_t uiCount,
                       bool bResultant, float& rMin, float& rMax) {
  auto fnValue = [&](size_t f, size_t k) {
    const std::vector<float>& v = rvvfFrames[f];
    if (!bResultant) {
      return v[k];
    }
    const float x = v[k], y = v[uiCount + k], z = v[2 * uiCount + k];
    // The additions run in the order y, x, z on purpose of the bit comparison: float sums round
    // after each step, so another order could change the last bit.
    const float s = y * y + x * x + z * z;
    return static_cast<float>(std::sqrt(static_cast<double>(s)));
  };
  // The first value seeds both results and the comparisons below are strict, so of two equal
  // values, such as 0.0f and -0.0f, the one met first stays.
  rMin = rMax = fnValue(0, 0);
  for (size_t f = 0; f < rvvfFrames.size(); ++f) {
    for (size_t k = 0; k < uiCount; ++k) {
      const float v = fnValue(f, k);
      if (v < rMin)
        rMin = v;
      if (v > rMax)
        rMax = v;
    }
  }
}

TEST(ContourScan, MatchesTheSequentialScanOnRandomValues) {
  std::mt19937 udRandom(7);
  std::uniform_real_distribution<float> udValue(-1e3f, 1e3f);
  // The counts sit just below, on and just above 16 and 32, so block-wise processing has to cope
  // with no remainder, a single leftover and an almost full one. Count 1 leaves no room for a
  // block.
  for (size_t uiCount : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 65u, 1000u}) {
    // Three frames with room for three contours each; the scalar query reads only the first third
    // of a frame.
    std::vector<std::vector<float>> vvfFrames(3, std::vector<float>(3 * uiCount));
    for (auto& vfFrame : vvfFrames) {
      for (float& f : vfFrame) {
        f = udValue(udRandom);
      }
    }
    for (bool bResultant : {false, true}) {
      float fMin = 0, fMax = 0, fRefMin = 0, fRefMax = 0;
      // The frame range 0 to 2 includes its last index, so it covers the same three frames as the
      // reference loop.
      ASSERT_TRUE(
          detail::fnScanContourMinMax(vvfFrames, 0, 2, uiCount, bResultant, 0, 1, 2, fMin, fMax));
      fnReferenceMinMax(vvfFrames, uiCount, bResultant, fRefMin, fRefMax);
      EXPECT_TRUE(fnSameBits(fMin, fRefMin)) << uiCount << " " << fMin << " " << fRefMin;
      EXPECT_TRUE(fnSameBits(fMax, fRefMax)) << uiCount << " " << fMax << " " << fRefMax;
    }
  }
}

TEST(ContourScan, SignedZerosKeepTheFirstOneMetAndNanIsSkipped) {
  const float fNan = std::numeric_limits<float>::quiet_NaN();
  const float fInf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> vfValues; // one frame, one contour
    float fMin, fMax;
  };
  const Case aCases[] = {
      {{0.0f, -0.0f, 1.0f}, 0.0f, 1.0f},
      {{1.0f, -0.0f, 0.0f}, -0.0f, 1.0f},
      {{-1.0f, -0.0f, 0.0f}, -1.0f, -0.0f},
      {{-1.0f, 0.0f, -0.0f}, -1.0f, 0.0f},
      // 20 values so that zeros land in different lanes of the scan
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0.0f, 5, -0.0f}, 0.0f, 5.0f},
      {{5, -0.0f, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 0.0f, 5, 5}, -0.0f, 5.0f},
      {{2.0f, fNan, -3.0f}, -3.0f, 2.0f},
      {{fNan, 4.0f, -3.0f}, -3.0f, 4.0f},
      {{-fInf, fNan, fInf}, -fInf, fInf},
  };
  std::vector<Case> vudCases(std::begin(aCases), std::end(aCases));
  // 70 values: zeros and NaN land in the wide lanes of the scan and in its tail.
  Case udWide{std::vector<float>(70, 7.0f), -0.0f, 7.0f};
  udWide.vfValues[35] = -0.0f;
  udWide.vfValues[38] = 0.0f;
  udWide.vfValues[40] = fNan;
  udWide.vfValues[69] = fNan;
  vudCases.push_back(udWide);
  udWide.vfValues[3] = 0.0f;
  udWide.vfValues[66] = -8.0f;
  udWide.fMin = -8.0f;
  vudCases.push_back(udWide);
  udWide.vfValues[66] = 8.0f;
  udWide.fMin = 0.0f;
  udWide.fMax = 8.0f;
  vudCases.push_back(udWide);
  for (const Case& c : vudCases) {
    std::vector<std::vector<float>> vvfFrames = {c.vfValues};
    float fMin = 9, fMax = 9;
    EXPECT_TRUE(detail::fnScanContourMinMax(vvfFrames, 0, 0, c.vfValues.size(), false, 0, -1, -1,
                                            fMin, fMax));
    EXPECT_TRUE(fnSameBits(fMin, c.fMin)) << fMin;
    EXPECT_TRUE(fnSameBits(fMax, c.fMax)) << fMax;
  }

  std::vector<std::vector<float>> vvfAllNan = {{fNan, fNan}, {fNan, fNan}};
  float fMin = 0, fMax = 0;
  ASSERT_TRUE(detail::fnScanContourMinMax(vvfAllNan, 0, 1, 2, false, 0, -1, -1, fMin, fMax));
  EXPECT_TRUE(std::isnan(fMin));
  EXPECT_TRUE(std::isnan(fMax));
  std::vector<std::vector<float>> vvfResultant = {{fNan, 3.0f, fNan, 4.0f, fNan, 0.0f}};
  ASSERT_TRUE(detail::fnScanContourMinMax(vvfResultant, 0, 0, 2, true, 0, 1, 2, fMin, fMax));
  EXPECT_EQ(fMin, 5.0f);
  EXPECT_EQ(fMax, 5.0f);
}

TEST(ContourScan, LargeFramesScannedInPiecesGiveTheSequentialAnswer) {
  // Enough values for the scan to run in pieces on several threads where there are cores;
  // pieces cut across frames, and zeros and NaN fall in pieces other than the first.
  const float fNan = std::numeric_limits<float>::quiet_NaN();
  const size_t uiCount = 1200007;
  std::mt19937 udRandom(11);
  std::uniform_real_distribution<float> udValue(1.0f, 1e3f);
  std::vector<std::vector<float>> vvfFrames(2, std::vector<float>(3 * uiCount));
  for (auto& vfFrame : vvfFrames) {
    for (float& f : vfFrame) {
      f = udValue(udRandom);
    }
    for (size_t k = 0; k < vfFrame.size(); k += 99991) {
      vfFrame[k] = fNan;
    }
  }
  vvfFrames[1][uiCount - 3] = -250.5f; // the minimum, late in the last frame's contour
  for (bool bResultant : {false, true}) {
    float fMin = 0, fMax = 0, fRefMin = 0, fRefMax = 0;
    // The reference takes its start from the first value, which must not be NaN for it.
    std::vector<std::vector<float>> vvfReference = vvfFrames;
    vvfReference[0][0] = vvfReference[0][1];
    vvfReference[0][uiCount] = vvfReference[0][uiCount + 1];
    vvfReference[0][2 * uiCount] = vvfReference[0][2 * uiCount + 1];
    vvfFrames[0][0] = vvfReference[0][0];
    vvfFrames[0][uiCount] = vvfReference[0][uiCount];
    vvfFrames[0][2 * uiCount] = vvfReference[0][2 * uiCount];
    ASSERT_TRUE(
        detail::fnScanContourMinMax(vvfFrames, 0, 1, uiCount, bResultant, 0, 1, 2, fMin, fMax));
    fnReferenceMinMax(vvfReference, uiCount, bResultant, fRefMin, fRefMax);
    EXPECT_TRUE(fnSameBits(fMin, fRefMin)) << bResultant << " " << fMin << " " << fRefMin;
    EXPECT_TRUE(fnSameBits(fMax, fRefMax)) << bResultant << " " << fMax << " " << fRefMax;
  }
  // Signed zeros: the first one met decides, though a later piece finds the other first.
  std::vector<std::vector<float>> vvfZeros(2, std::vector<float>(uiCount, 5.0f));
  vvfZeros[0][uiCount / 2] = -0.0f;
  vvfZeros[1][uiCount - 1] = 0.0f;
  float fMin = 9, fMax = 9;
  ASSERT_TRUE(detail::fnScanContourMinMax(vvfZeros, 0, 1, uiCount, false, 0, -1, -1, fMin, fMax));
  EXPECT_TRUE(fnSameBits(fMin, -0.0f));
  EXPECT_EQ(fMax, 5.0f);
  // Nothing but NaN: the first value.
  std::vector<std::vector<float>> vvfNan(2, std::vector<float>(uiCount, fNan));
  ASSERT_TRUE(detail::fnScanContourMinMax(vvfNan, 0, 1, uiCount, false, 0, -1, -1, fMin, fMax));
  EXPECT_TRUE(std::isnan(fMin));
  EXPECT_TRUE(std::isnan(fMax));
}

TEST_F(FePart, FailureListsPerFrame) {
  auto pudPart = fnPart(10);
  unsigned int auiList[] = {4, 7, 9};
  EXPECT_EQ(pudPart->fnGetNrOfFailed(2), 0u);
  EXPECT_EQ(pudPart->fnGetFailed(2), nullptr);
  // A count of zero stores nothing readable: the getter keeps answering null even though a list
  // was passed.
  pudPart->fnSetFailure(2, 0, auiList);
  EXPECT_EQ(pudPart->fnGetNrOfFailed(2), 0u);
  EXPECT_EQ(pudPart->fnGetFailed(2), nullptr);
  pudPart->fnSetFailure(2, 3, auiList);
  // Changing the caller's array after the call shows that the part holds a copy of the list.
  auiList[0] = 99;
  ASSERT_EQ(pudPart->fnGetNrOfFailed(2), 3u);
  EXPECT_EQ(std::vector<unsigned int>(pudPart->fnGetFailed(2), pudPart->fnGetFailed(2) + 3),
            (std::vector<unsigned int>{4, 7, 9}));
  // A null list clears the frame's earlier three entries, whatever count comes with it.
  pudPart->fnSetFailure(2, 2, nullptr);
  EXPECT_EQ(pudPart->fnGetNrOfFailed(2), 0u);
}

TEST_F(FePart, ContourNames) {
  // Repeated names are kept as separate contours, so the position of a name stays in step with the
  // order of adding.
  auto pudPart = fnPart(1, {"A", "A", "B"});
  EXPECT_EQ(pudPart->fnGetNoOfElementContourString(), 3);
  // A null name adds nothing and the current count is returned.
  EXPECT_EQ(pudPart->fnAddElementContourString(nullptr), 3);
  EXPECT_EQ(pudPart->fnGetContourIndex("B"), 2);
  EXPECT_EQ(pudPart->fnGetContourIndex(nullptr), -1);
  // Removing contour 0 moves the others down, so B goes from index 2 to 1; index 5 does not exist
  // and is ignored.
  pudPart->fnRemoveElementContourString(0);
  pudPart->fnRemoveElementContourString(5);
  EXPECT_STREQ(pudPart->fnGetElementContourString(1), "B");
  EXPECT_EQ(pudPart->fnGetElementContourString(2), nullptr);
  EXPECT_EQ(pudPart->fnGetContourData(0, 0), nullptr);

  EXPECT_EQ(udModel.fnAddNodeContourString(""), 0);
  EXPECT_EQ(udModel.fnAddNodeContourString("N"), 1);
  EXPECT_EQ(udModel.fnAddNodeContourString("N"), 2);
  // A lookup by name finds the first of the equal entries.
  EXPECT_EQ(udModel.fnGetContourIndex("N"), 0);
}

TEST_F(FePart, DeepCopyIsIndependent) {
  auto pudSource = fnPart(2, {"S"});
  pudSource->fnSetNrOfTop(2);
  pudSource->fnSetElementType(36);
  char acType[] = "TRUSS2";
  pudSource->fnSetElemType(acType);
  unsigned int auiNodes[] = {3, 4};
  pudSource->fnSetTopology(1, auiNodes);
  pudSource->fnSetElementId(1, 77);
  unsigned int uiFailed = 1;
  pudSource->fnSetFailure(0, 1, &uiFailed);
  float afFrame[] = {1, 2};
  pudSource->fnAddElementContourFrameData(afFrame);

  // fnMakeCopy yields an object of the same class without the elements; fnDeepCopy has to follow
  // to fill it. The caller owns the result.
  std::unique_ptr<CADGeneric> pudCopyBase(pudSource->fnMakeCopy(nullptr, udCur, udRef));
  auto* pudCopy = dynamic_cast<CADFePartColl*>(pudCopyBase.get());
  ASSERT_NE(pudCopy, nullptr);
  EXPECT_EQ(pudCopy->fnGetNrOfElements(0), 0u);
  pudCopy->fnDeepCopy(pudSource.get(), udCur, udRef);
  // The source is destroyed before the checks, so a copy that still pointed into its arrays would
  // not get through them reliably.
  pudSource.reset();

  EXPECT_EQ(pudCopy->fnGetNrOfElements(0), 2u);
  EXPECT_EQ(pudCopy->fnGetNrOfTop(), 2u);
  // The copy was made with a null parent, so the 10 is carried over from the source.
  EXPECT_EQ(pudCopy->fnGetParentType(), 10u);
  EXPECT_EQ(pudCopy->fnGetElementType(), 36u);
  EXPECT_STREQ(pudCopy->fnGetElemType(), "TRUSS2");
  EXPECT_EQ(pudCopy->fnGetTopology(0, 1)[1], 3u);
  EXPECT_EQ(pudCopy->fnGetElementId(1), 77u);
  EXPECT_EQ(pudCopy->fnGetNrOfFailed(0), 1u);
  EXPECT_STREQ(pudCopy->fnGetElementContourString(0), "S");
  EXPECT_EQ(pudCopy->fnGetContourValue(0, 0, 1), 2.0f);
}

TEST_F(FePart, ModelNodesVerticesAndDeepCopy) {
  udModel.fnSetNoOfNodes(3);
  udModel.fnSetNodeId(2, 30);
  // Node indices run from 0 to 2 here, so index 3 is dropped and reads as 0.
  udModel.fnSetNodeId(3, 40);
  EXPECT_EQ(udModel.fnGetNodeId(2), 30u);
  EXPECT_EQ(udModel.fnGetNodeId(3), 0u);
  udModel.fnAddNodeContourString("N");
  float afNodes[] = {-2, 8, 1};
  udModel.fnAddNodeContourFrameData(afNodes);
  float fMin = 0, fMax = 0;
  udModel.fnGetMinMaxValues(false, 0, -1, -1, fMin, fMax);
  EXPECT_EQ(fMin, -2.0f);
  EXPECT_EQ(fMax, 8.0f);
  EXPECT_EQ(udModel.fnGetContourValue(0, 0, 1), 8.0f);

  auto* pudPart = new CADFePartColl(&udModel, "P", 11, 11, udCur, udRef);
  udModel.fnAddEntityData(pudPart);
  unsigned int uiOffset = 4;
  // Three nodes with three coordinates take 9 floats. Starting at 4, the model's vertices fill 4
  // to 12, the part begins at 13, and the running offset comes back as 13 because the part adds
  // none of its own.
  udModel.fnUpdateOffset(uiOffset);
  EXPECT_EQ(udModel.fnGetOffset(), 4u);
  EXPECT_EQ(pudPart->fnGetOffset(), 13u);
  EXPECT_EQ(uiOffset, 13u);

  EXPECT_EQ(udModel.fnGetVertexPointer(0), nullptr);
  // 13 floats are exactly the model's offset 4 plus its 9 coordinates.
  std::vector<float> vfFrame(13, 0.5f);
  udCur.fnSetView(vfFrame.data(), 13);
  // The pointer is the start of the viewed array plus the model's offset; the argument does not
  // shift it.
  EXPECT_EQ(udModel.fnGetVertexPointer(3), vfFrame.data() + 4);
  EXPECT_EQ(udModel.fnGetRFVertexPointer(), nullptr);
  // udCur belongs to the fixture and outlives the local vfFrame, so the view is given up before
  // the array goes away.
  udCur.fnReset();

  CADFeModelColl udCopy(nullptr, "x", 10, 10, udCur, udRef);
  udCopy.fnDeepCopy(&udModel, udCur, udRef);
  EXPECT_EQ(udCopy.fnGetNoOfNodes(), 3);
  EXPECT_EQ(udCopy.fnGetNodeId(2), 30u);
  EXPECT_NE(udCopy.fnGetNodeIdPointer(), udModel.fnGetNodeIdPointer());
  EXPECT_EQ(udCopy.fnGetContourValue(0, 0, 0), -2.0f);
  ASSERT_EQ(udCopy.fnGetNoOfEntities(), 1);
  EXPECT_NE(dynamic_cast<CADFePartColl*>(udCopy.fnGetEntityData(0)), nullptr);

  // A negative count is taken as zero, and the node ID array goes with it.
  udModel.fnSetNoOfNodes(-5);
  EXPECT_EQ(udModel.fnGetNoOfNodes(), 0);
  EXPECT_EQ(udModel.fnGetNodeIdPointer(), nullptr);
}

} // namespace
} // namespace postdata
