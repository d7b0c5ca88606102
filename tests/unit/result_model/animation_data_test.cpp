/*
 * Tests an animation container that joins a tree of entities with a list of stored frames, where a
 * frame is one flat float array. Entities are built with references to the container's current and
 * reference CFrame, so fnLoadFrame switches the data that the whole tree reads. The helper fnBuild
 * adds the tree first, then computes offsets, then stores frames, because the offsets decide the
 * frame size. The tests cover selection, filling in place, streaming with holds, name lists, deep
 * copies and reloads. Values encode frame and position, so a wrong offset or a wrong frame shows
 * up as a wrong number.
 */
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace postdata {
namespace {

// A system with a joint and a body (21 floats per frame) and n stored frames whose
// value at position i of frame f is 100 f + i.
void fnBuild(CDAnimationData& rudAnim, int iFrames) {
  CFrame& rudCur = rudAnim.fnGetCurrentFrame();
  CFrame& rudRef = rudAnim.fnGetReferenceFrame();
  // The entity takes both CFrame references at construction. That is how a later fnLoadFrame on
  // the container reaches it without a walk over the tree.
  auto* pudSystem = new CADSystemColl(nullptr, "Entities", 19, 19, rudCur, rudRef);
  pudSystem->fnAddEntityData(new CADEntityData(pudSystem, "Joint_1", 7, 45, rudCur, rudRef));
  pudSystem->fnAddEntityData(new CADEntityData(pudSystem, "Body_1", 1, 1, rudCur, rudRef));
  rudAnim.fnAddGenericEntity(pudSystem);
  rudAnim.fnSetNoOfFrames(iFrames);
  // Must come after the entities are added and before fnGetFrameSize. It lays the joint in front
  // of the body, which puts the body's first float at index 14 of the 21.
  rudAnim.fnUpdateOffset();
  std::vector<float> vfFrame(rudAnim.fnGetFrameSize());
  for (int f = 0; f < iFrames; ++f) {
    for (size_t i = 0; i < vfFrame.size(); ++i) {
      // Frame 2 at index 14 holds 100 * 2 + 14 = 214, the number that later tests expect as the
      // body's first value.
      vfFrame[i] = static_cast<float>(100 * f + static_cast<int>(i));
    }
    rudAnim.fnAddFrameData(vfFrame.data());
  }
}

// Looks the body up by its ID in the first top-level entity and returns null if either cast fails.
// Several callers dereference the result directly, so they depend on fnBuild having run and on the
// ID still being "Body_1".
CADEntityData* fnBody(CDAnimationData& rudAnim) {
  auto* pudSystem = dynamic_cast<CADEntityCollection*>(rudAnim.fnGetGenericEntity(0));
  return pudSystem ? dynamic_cast<CADEntityData*>(pudSystem->fnGetEntityData("Body_1")) : nullptr;
}

TEST(AnimationData, EmptyAnimation) {
  CDAnimationData udAnim("a.kn3");
  EXPECT_EQ(udAnim.fnGetDataType(), FILE_DATATYPE_ANIMATION);
  EXPECT_EQ(udAnim.fnGetFrameSize(), 0u);
  EXPECT_FALSE(udAnim.fnLoadFrame(0));
  // Index -1 means no selection, so it succeeds even with nothing stored, while frame 0 fails
  // because it does not exist yet.
  EXPECT_TRUE(udAnim.fnLoadFrame(-1));
  EXPECT_EQ(udAnim.fnGetCurrentFrame().fnGetArray(), nullptr);
  EXPECT_EQ(udAnim.fnGetReferenceFrame().fnGetArray(), nullptr);
  EXPECT_EQ(udAnim.fnAddGenericEntity(nullptr), 0);
  EXPECT_EQ(udAnim.fnGetGenericEntity(0), nullptr);
  EXPECT_EQ(udAnim.fnGetGenericEntity(-1), nullptr);

  // With no layout a frame is stored without data.
  const float afValue[] = {1.0f};
  // The return value is the number of floats stored, here 0, yet the frame still takes a slot and
  // the stored count rises to 1.
  EXPECT_EQ(udAnim.fnAddFrameData(afValue), 0u);
  EXPECT_EQ(udAnim.fnGetNoOfStoredFrames(), 1);
}

TEST(AnimationData, FrameStorageIsAZeroedStoredFrameFilledInPlace) {
  CDAnimationData udAnim("a.h5");
  // Without a layout a frame is stored without data, as fnAddFrameData stores it.
  EXPECT_EQ(udAnim.fnAddFrameStorage(), nullptr);
  EXPECT_EQ(udAnim.fnGetNoOfStoredFrames(), 1);

  CDAnimationData udFilled("a.h5");
  fnBuild(udFilled, 1);
  // fnBuild stored frame 0, so this storage becomes frame 1. The pointer leads into the
  // container's own array, not into a staging buffer.
  float* pfFrame = udFilled.fnAddFrameStorage();
  ASSERT_NE(pfFrame, nullptr);
  EXPECT_EQ(udFilled.fnGetNoOfStoredFrames(), 2);
  const std::vector<float> vfValues(pfFrame, pfFrame + udFilled.fnGetFrameSize());
  EXPECT_EQ(vfValues, std::vector<float>(21, 0.0f));
  // Index 14 is the body's first float. Writing it before the frame is selected shows that no
  // later commit call is needed.
  pfFrame[14] = 7.0f;
  ASSERT_TRUE(udFilled.fnLoadFrame(1, 0));
  // Comparing pointers rather than values proves that selection exposes the stored array itself.
  // The reference stays on frame 0, whose body value is 14.
  EXPECT_EQ(udFilled.fnGetCurrentFrame().fnGetArray(), pfFrame);
  EXPECT_EQ(*fnBody(udFilled)->fnGetFrameData(0), 7.0f);
  EXPECT_EQ(*fnBody(udFilled)->fnGetRefFrameData(), 14.0f);
}

TEST(AnimationData, StreamingReleasesUnheldFramesAndReusesTheirArray) {
  CDAnimationData udAnim("a.h5");
  fnBuild(udAnim, 2);
  // Keeping every frame stays the default.
  EXPECT_FALSE(udAnim.fnGetStreamFrames());
  EXPECT_FALSE(udAnim.fnIsFrameReleased(0));
  // Switched on after two frames are stored, so both are still present here. Releasing starts with
  // the next frame added.
  udAnim.fnSetStreamFrames(true);
  const unsigned int uiSize = udAnim.fnGetFrameSize();
  ASSERT_TRUE(udAnim.fnLoadFrame(1));
  // Kept to recognise the array later: once frame 1 is released, the same address should come back
  // as frame 2.
  float* pfFrame1 = udAnim.fnGetCurrentFrame().fnGetArray();
  udAnim.fnHoldFrame(0);

  // The next frame releases frame 1 (nobody holds it), clears the selection that showed it
  // and fills its array again, zeroed; the held frame 0 stays as it was.
  float* pfFrame2 = udAnim.fnAddFrameStorage();
  EXPECT_EQ(pfFrame2, pfFrame1);
  EXPECT_TRUE(std::all_of(pfFrame2, pfFrame2 + uiSize, [](float f) { return f == 0.0f; }));
  EXPECT_TRUE(udAnim.fnIsFrameReleased(1));
  EXPECT_FALSE(udAnim.fnIsFrameReleased(0));
  EXPECT_EQ(udAnim.fnGetCurrentFrameIndex(), -1);
  EXPECT_EQ(udAnim.fnGetCurrentFrame().fnGetArray(), nullptr);
  EXPECT_FALSE(udAnim.fnLoadFrame(1));
  ASSERT_TRUE(udAnim.fnLoadFrame(0));
  EXPECT_EQ(fnBody(udAnim)->fnGetFrameData(0)[0], 14.0f);

  // Letting go of an older frame releases it at once; the newest stays whatever happens.
  udAnim.fnLetGoFrame(0);
  EXPECT_TRUE(udAnim.fnIsFrameReleased(0));
  EXPECT_EQ(udAnim.fnGetCurrentFrameIndex(), -1);
  // One hold followed by two releases checks that a surplus fnLetGoFrame does no harm. Frame 2 is
  // the newest, so it stays loadable without a hold.
  udAnim.fnHoldFrame(2);
  udAnim.fnLetGoFrame(2);
  udAnim.fnLetGoFrame(2);
  EXPECT_FALSE(udAnim.fnIsFrameReleased(2));
  ASSERT_TRUE(udAnim.fnLoadFrame(2));
  // Released slots still count: frames 0 and 1 are gone, but frame 2 keeps its index and the total
  // remains 3.
  EXPECT_EQ(udAnim.fnGetNoOfStoredFrames(), 3);

  // A copy keeps the released slots released and its own copy of the rest.
  udAnim.fnSetNoOfFrames(3);
  std::unique_ptr<CDGenericData> pudCopy(udAnim.fnMakeCopy());
  pudCopy->fnDeepCopy(&udAnim);
  auto& rudCopy = dynamic_cast<CDAnimationData&>(*pudCopy);
  EXPECT_TRUE(rudCopy.fnIsFrameReleased(0));
  EXPECT_TRUE(rudCopy.fnIsFrameReleased(1));
  ASSERT_TRUE(rudCopy.fnLoadFrame(2));
  EXPECT_NE(rudCopy.fnGetCurrentFrame().fnGetArray(), pfFrame2);

  // Unfilled storage takes the spare array (frame 0's) as it is: the loader writes it all.
  float* pfFrame3 = udAnim.fnAddFrameStorageUnfilled();
  EXPECT_TRUE(udAnim.fnIsFrameReleased(2));
  ASSERT_NE(pfFrame3, nullptr);
  // The value 14 is left over from frame 0, whose array was set aside when it was let go. A caller
  // of the unfilled variant must therefore write the full frame and cannot count on zeros.
  EXPECT_EQ(pfFrame3[14], 14.0f);
  ASSERT_TRUE(udAnim.fnLoadFrame(3));
  EXPECT_EQ(udAnim.fnGetCurrentFrame().fnGetSize(), uiSize);
}

TEST(AnimationData, KeepingEveryFrameIgnoresHolds) {
  CDAnimationData udAnim("a.kn3");
  fnBuild(udAnim, 3);
  // With streaming off, holds have no effect on lifetime. The calls include an unheld frame and an
  // index past the end to show that they are harmless.
  udAnim.fnHoldFrame(0);
  udAnim.fnLetGoFrame(0);
  udAnim.fnLetGoFrame(1); // never held
  udAnim.fnHoldFrame(7);  // not stored
  udAnim.fnAddFrameStorage();
  // Unfilled storage is a new array of the frame size.
  float* pfUnfilled = udAnim.fnAddFrameStorageUnfilled();
  ASSERT_NE(pfUnfilled, nullptr);
  // Frames 0 to 2 come from fnBuild and fnAddFrameStorage took index 3, so the unfilled one is
  // frame 4.
  ASSERT_TRUE(udAnim.fnLoadFrame(4));
  EXPECT_EQ(udAnim.fnGetCurrentFrame().fnGetArray(), pfUnfilled);
  EXPECT_EQ(udAnim.fnGetCurrentFrame().fnGetSize(), udAnim.fnGetFrameSize());
  for (int f = 0; f < 3; ++f) {
    EXPECT_FALSE(udAnim.fnIsFrameReleased(f));
    ASSERT_TRUE(udAnim.fnLoadFrame(f));
    EXPECT_EQ(fnBody(udAnim)->fnGetFrameData(0)[0], static_cast<float>(100 * f + 14));
  }
}

TEST(AnimationData, FrameSelectionIsSeenByEveryEntity) {
  CDAnimationData udAnim("a.kn3");
  fnBuild(udAnim, 3);
  ASSERT_EQ(udAnim.fnGetFrameSize(), 21u);
  CADEntityData* pudBody = fnBody(udAnim);
  ASSERT_NE(pudBody, nullptr);
  // Before a selection there is no current array, so the entity answers null rather than pointing
  // at an offset from nothing.
  EXPECT_EQ(pudBody->fnGetFrameData(0), nullptr);

  EXPECT_TRUE(udAnim.fnLoadFrame(2, 0));
  EXPECT_EQ(*pudBody->fnGetFrameData(0), 214.0f);
  EXPECT_EQ(*pudBody->fnGetRefFrameData(), 14.0f);

  // The two indices are handled separately: frame 1 is valid and gets selected, reference 5 is not
  // and leaves frame 0 in place. The false result therefore does not mean that nothing changed.
  EXPECT_FALSE(udAnim.fnLoadFrame(1, 5));
  EXPECT_EQ(udAnim.fnGetCurrentFrameIndex(), 1);
  EXPECT_EQ(udAnim.fnGetReferenceFrameIndex(), 0);
  EXPECT_EQ(*pudBody->fnGetFrameData(0), 114.0f);
  EXPECT_EQ(*pudBody->fnGetRefFrameData(), 14.0f);

  // Here the current index itself is out of range, so the earlier selection of frame 1 survives.
  EXPECT_FALSE(udAnim.fnLoadFrame(-2));
  EXPECT_FALSE(udAnim.fnLoadFrame(3));
  EXPECT_EQ(udAnim.fnGetCurrentFrameIndex(), 1);
  // Without a second argument the reference is left as it was, at frame 0.
  EXPECT_TRUE(udAnim.fnLoadFrame(1));
  EXPECT_EQ(udAnim.fnGetReferenceFrameIndex(), 0);
}

TEST(AnimationData, TimeTextsAndContourNames) {
  CDAnimationData udAnim("a.kn3");
  char acT0[] = "0.000000", acT1[] = "0.001000", acT2[] = "0.002000", acNew[] = "9.0";
  udAnim.fnAddTimeInfo(acT0, 0);
  udAnim.fnAddTimeInfo(acT1, 1);
  // Index 7 lies past the end of a two-entry list, so the text is appended at index 2 and no gap
  // is filled.
  udAnim.fnAddTimeInfo(acT2, 7);
  EXPECT_EQ(udAnim.fnGetTimeInfo(2), "0.002000");
  // An index inside the list replaces its text, whereas -1 below appends, which makes "9.0" appear
  // at both 1 and 3.
  udAnim.fnAddTimeInfo(acNew, 1);
  EXPECT_EQ(udAnim.fnGetTimeInfo(1), "9.0");
  udAnim.fnAddTimeInfo(acNew, -1);
  EXPECT_EQ(udAnim.fnGetTimeInfo(3), "9.0");
  EXPECT_EQ(udAnim.fnGetTimeInfo(4), "");
  EXPECT_EQ(udAnim.fnGetTimeInfo(-1), "");

  udAnim.fnAddNodeContourString("STRESS");
  // Adding a name twice keeps one entry. fnSetNodeContourStrings below takes the list as given, so
  // the second "A" survives at index 2.
  udAnim.fnAddNodeContourString("STRESS");
  EXPECT_STREQ(udAnim.fnGetNodeContourString(0), "STRESS");
  EXPECT_EQ(udAnim.fnGetNodeContourString(1), nullptr);
  char acA[] = "A", acB[] = "B";
  std::vector<char*> vpcNames = {acA, acB, acA};
  udAnim.fnSetNodeContourStrings(vpcNames);
  EXPECT_STREQ(udAnim.fnGetNodeContourString(2), "A");
  udAnim.fnAddElementContourString(acB);
  udAnim.fnAddElementContourString(acB);
  udAnim.fnAddElementContourString(nullptr);
  EXPECT_STREQ(udAnim.fnGetElementContourString(0), "B");
  EXPECT_EQ(udAnim.fnGetElementContourString(1), nullptr);
}

TEST(AnimationData, HasFeElementOnlyForModelsDirectlyInTopLevelSystems) {
  CDAnimationData udAnim("a.kn3");
  CFrame& rudCur = udAnim.fnGetCurrentFrame();
  CFrame& rudRef = udAnim.fnGetReferenceFrame();
  auto* pudSystem = new CADSystemColl(nullptr, "S", 19, 19, rudCur, rudRef);
  auto* pudAirbag = new CADFeAirBagColl(pudSystem, "Bag", 17, 17, rudCur, rudRef);
  // This model sits one level deeper, inside the airbag, and must not count. The direct child
  // added later turns the answer to true.
  pudAirbag->fnAddEntityData(new CADFeModelColl(pudAirbag, "FE", 10, 10, rudCur, rudRef));
  pudSystem->fnAddEntityData(pudAirbag);
  udAnim.fnAddGenericEntity(pudSystem);
  EXPECT_FALSE(udAnim.fnGetHasFeElement());
  pudSystem->fnAddEntityData(new CADFeModelColl(pudSystem, "FE2", 10, 10, rudCur, rudRef));
  EXPECT_TRUE(udAnim.fnGetHasFeElement());
}

TEST(AnimationData, DeepCopyIsIndependentAndUnselected) {
  CDAnimationData udSource("g.h5", FILE_DATATYPE_GASFLOW);
  fnBuild(udSource, 2);
  char acT[] = "0.5", acV[] = "v1";
  udSource.fnAddTimeInfo(acT, 0);
  udSource.fnSetVersionOfModel(acV);
  udSource.fnAddNodeContourString("N");
  udSource.fnLoadFrame(1, 0);

  std::unique_ptr<CDGenericData> pudCopyBase(udSource.fnMakeCopy());
  auto* pudCopy = dynamic_cast<CDAnimationData*>(pudCopyBase.get());
  ASSERT_NE(pudCopy, nullptr);
  // fnMakeCopy yields a bare object with the default type. The type, tree, frames and texts arrive
  // with fnDeepCopy, so both calls are needed in this order.
  EXPECT_EQ(pudCopy->fnGetDataType(), FILE_DATATYPE_ANIMATION);
  pudCopy->fnDeepCopy(&udSource);
  EXPECT_EQ(pudCopy->fnGetDataType(), FILE_DATATYPE_GASFLOW);
  EXPECT_EQ(pudCopy->fnGetFrameSize(), 21u);
  EXPECT_EQ(pudCopy->fnGetNoOfStoredFrames(), 2);
  // The source has frame 1 selected, but the copy starts without a selection, so its entities
  // cannot point into the source's arrays.
  EXPECT_EQ(pudCopy->fnGetCurrentFrameIndex(), -1);
  EXPECT_EQ(pudCopy->fnGetTimeInfo(0), "0.5");
  EXPECT_STREQ(pudCopy->fnGetVersionOfModel(), "v1");
  EXPECT_STREQ(pudCopy->fnGetNodeContourString(0), "N");

  CADEntityData* pudBody = fnBody(*pudCopy);
  ASSERT_NE(pudBody, nullptr);
  EXPECT_EQ(pudBody->fnGetOffset(), 14u);
  EXPECT_EQ(pudBody->fnGetFrameData(0), nullptr);
  ASSERT_TRUE(pudCopy->fnLoadFrame(1));
  // Both sides show frame 1 now, so different addresses with the same value 114 prove separate
  // storage.
  EXPECT_NE(pudBody->fnGetFrameData(0), fnBody(udSource)->fnGetFrameData(0));
  EXPECT_EQ(*pudBody->fnGetFrameData(0), 114.0f);
}

TEST(AnimationData, ReloadRefreshesFramesAndTreeInPlace) {
  CDAnimationData udTarget("a.kn3");
  fnBuild(udTarget, 1);
  // This pointer is held across the reload to check that entities are updated as objects and not
  // replaced, which callers with stored pointers rely on.
  CADEntityData* pudBody = fnBody(udTarget);
  udTarget.fnLoadFrame(0, 0);

  CDAnimationData udFresh("a.kn3");
  fnBuild(udFresh, 3);
  fnBody(udFresh)->fnSetID("Renamed");
  udTarget.fnReload(&udFresh);

  EXPECT_EQ(udTarget.fnGetNoOfStoredFrames(), 3);
  EXPECT_EQ(udTarget.fnGetNoOfFrames(), 3);
  // The old selection pointed into frames that the reload replaces, so it is cleared and must be
  // made again.
  EXPECT_EQ(udTarget.fnGetCurrentFrameIndex(), -1);
  EXPECT_EQ(udTarget.fnGetCurrentFrame().fnGetArray(), nullptr);
  auto* pudSystem = dynamic_cast<CADEntityCollection*>(udTarget.fnGetGenericEntity(0));
  EXPECT_EQ(pudSystem->fnGetEntityData(1), pudBody);
  EXPECT_STREQ(pudBody->fnGetID(), "Renamed");
  ASSERT_TRUE(udTarget.fnLoadFrame(2));
  EXPECT_EQ(*pudBody->fnGetFrameData(0), 214.0f);

  // A source announcing more frames than it stores, or of another class, is no hazard.
  udFresh.fnSetNoOfFrames(10);
  udTarget.fnReload(&udFresh);
  EXPECT_EQ(udTarget.fnGetNoOfStoredFrames(), 3);
  CDAnimationData udNoTree("b");
  udTarget.fnReload(&udNoTree);
  // The source has no entities, and the target keeps its own system instead of losing its tree.
  EXPECT_EQ(udTarget.fnGetNoOfEntities(), 1);
}

} // namespace
} // namespace postdata
