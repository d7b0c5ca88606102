/*
 * Checks the data common to loaded results, such as path, type, frame count, reference count and
 * placement, and the frame class that holds a float array. A result can take over another's
 * contents in two ways, by deep copy or by reload, which differ in whether the reference count
 * comes along. A frame either has its own array or views one that belongs to someone else, and the
 * tests pin down when the array is kept, replaced or left alone.
 */
#include "result_model/animation_data.h"
#include "result_model/plot_data.h"

#include <gtest/gtest.h>

namespace postdata {
namespace {

TEST(GenericData, NewResultDefaults) {
  CDPlotData udPlot;
  EXPECT_EQ(udPlot.fnGetRefCount(), 1);
  EXPECT_EQ(udPlot.fnGetNoOfFrames(), 0);
  EXPECT_EQ(udPlot.fnGetModificationTime(), 0u);
  EXPECT_EQ(udPlot.fnGetDataType(), FILE_DATATYPE_PLOT);
  ASSERT_NE(udPlot.fnGetFilePath(), nullptr);
  EXPECT_STREQ(udPlot.fnGetFilePath(), "");
  const CADPOSITIONS udPos = udPlot.fnGetCadPos();
  EXPECT_EQ(udPos.dTransX, 0.0);
  EXPECT_EQ(udPos.dRotZ, 0.0);
  EXPECT_EQ(udPos.dScale, 0.001);

  // The count starts at 1 and is a plain number: two decrements take it to -1 without a stop at
  // zero, and the object stays usable.
  udPlot.fnDecrementRefCount();
  udPlot.fnDecrementRefCount();
  EXPECT_EQ(udPlot.fnGetRefCount(), -1);
  // A null path is accepted, and the getter still answers a string afterwards instead of a null
  // pointer.
  udPlot.fnSetFilePath(nullptr);
  EXPECT_STREQ(udPlot.fnGetFilePath(), "");
}

TEST(GenericData, DeepCopyTakesRefCountReloadKeepsItAndBothKeepPositions) {
  CDAnimationData udSource("a.kn3", FILE_DATATYPE_GASFLOW);
  // Two increments on top of the initial 1 give the 3 expected in the copy.
  udSource.fnIncrementRefCount();
  udSource.fnIncrementRefCount();
  udSource.fnSetNoOfFrames(4);
  udSource.fnSetModificationTime(77);
  CADPOSITIONS udSourcePos;
  udSourcePos.dTransX = 5.0;
  udSource.fnSetCadPos(udSourcePos);

  CADPOSITIONS udTargetPos;
  udTargetPos.dScale = 2.0;

  CDAnimationData udCopy("other", FILE_DATATYPE_ANIMATION);
  // The target gets its own placement first, so the checks can tell keeping it (scale 2,
  // translation 0) from taking the source's translation of 5.
  udCopy.fnSetCadPos(udTargetPos);
  udCopy.fnDeepCopy(&udSource);
  EXPECT_EQ(udCopy.fnGetRefCount(), 3);
  EXPECT_STREQ(udCopy.fnGetFilePath(), "a.kn3");
  EXPECT_EQ(udCopy.fnGetDataType(), FILE_DATATYPE_GASFLOW);
  EXPECT_EQ(udCopy.fnGetNoOfFrames(), 4);
  EXPECT_EQ(udCopy.fnGetModificationTime(), 77u);
  EXPECT_EQ(udCopy.fnGetCadPos().dScale, 2.0);
  EXPECT_EQ(udCopy.fnGetCadPos().dTransX, 0.0);

  CDAnimationData udReloaded("x");
  udReloaded.fnSetCadPos(udTargetPos);
  udReloaded.fnReload(&udSource);
  // Unlike the deep copy, a reload leaves the target's count at 1, so whoever holds the result
  // stays counted correctly.
  EXPECT_EQ(udReloaded.fnGetRefCount(), 1);
  EXPECT_STREQ(udReloaded.fnGetFilePath(), "a.kn3");
  EXPECT_EQ(udReloaded.fnGetDataType(), FILE_DATATYPE_GASFLOW);
  EXPECT_EQ(udReloaded.fnGetNoOfFrames(), 4);
  EXPECT_EQ(udReloaded.fnGetCadPos().dScale, 2.0);
}

TEST(Frame, SetDataReusesSameSizeAndReplacesOtherSize) {
  CFrame udFrame;
  EXPECT_EQ(udFrame.fnGetData(0), nullptr);
  EXPECT_FALSE(udFrame.fnSetData(nullptr, 0));

  const float afThree[] = {1, 2, 3};
  ASSERT_TRUE(udFrame.fnSetData(afThree, 3));
  float* pfFirst = udFrame.fnGetData(0);
  const float afOther[] = {4, 5, 6};
  ASSERT_TRUE(udFrame.fnSetData(afOther, 3));
  // With an unchanged size the values are written into the existing array, so pointers handed out
  // earlier remain valid and see the new values.
  EXPECT_EQ(udFrame.fnGetData(0), pfFirst);
  EXPECT_EQ(*udFrame.fnGetData(2), 6.0f);
  EXPECT_EQ(udFrame.fnGetData(3), nullptr);

  // Shrinking from its own values reads them before the old array is released.
  ASSERT_TRUE(udFrame.fnSetData(udFrame.fnGetData(1), 2));
  EXPECT_EQ(udFrame.fnGetSize(), 2u);
  EXPECT_EQ(*udFrame.fnGetData(0), 5.0f);
  EXPECT_EQ(*udFrame.fnGetData(1), 6.0f);
  EXPECT_EQ(udFrame.fnGetData(2), nullptr);
}

TEST(Frame, ViewNeverReleasesTheSharedArray) {
  const float afValues[] = {1, 2, 3};
  CFrame udStored;
  udStored.fnSetData(afValues, 3);
  {
    CFrame udView;
    udView.fnSetView(udStored.fnGetArray(), udStored.fnGetSize());
    // Equal addresses show that the view reads the stored array itself, not a copy.
    EXPECT_EQ(udView.fnGetData(1), udStored.fnGetData(1));
    // Another size gives the view an array of its own; the stored one stays intact.
    const float afFour[] = {9, 9, 9, 9};
    udView.fnSetData(afFour, 4);
    EXPECT_NE(udView.fnGetArray(), udStored.fnGetArray());
  }
  // Read after the view has been destroyed, so neither replacing the view's data nor its
  // destructor may have touched the stored array.
  EXPECT_EQ(*udStored.fnGetData(2), 3.0f);
}

} // namespace
} // namespace postdata
