/*
 * Checks the remaining collection classes: system counts, airbags with inflators and jets, and
 * welds with per-frame failure flags. The recurring theme is that a deep copy replaces what the
 * target held, duplicates owned records and arrays, and rebuilds children as their own class. The
 * airbag test also follows the vertex offset down through nested children.
 */
#include "result_model/other_collections.h"

#include <gtest/gtest.h>

namespace postdata {
namespace {

class OtherCollections : public ::testing::Test {
protected:
  CFrame udCur;
  CFrame udRef;
};

TEST_F(OtherCollections, SystemCountsAreCopiedIndependently) {
  CADSystemColl udSource(nullptr, "S", 19, 19, udCur, udRef);
  CADSystemColl udCopy(nullptr, "S", 19, 19, udCur, udRef);
  // The target starts with a record of its own so that copying from a source without one has to
  // remove it.
  udCopy.fnSetSystemCounts(new SystemCounts());
  udCopy.fnDeepCopy(&udSource, udCur, udRef);
  EXPECT_EQ(udCopy.fnGetSystemCounts(), nullptr);

  auto* pudCounts = new SystemCounts();
  pudCounts->iBodies = 3;
  pudCounts->iTotal = 9;
  udSource.fnSetSystemCounts(pudCounts);
  udSource.fnSetSystemCounts(pudCounts); // the same record again is kept, not freed
  udCopy.fnDeepCopy(&udSource, udCur, udRef);
  ASSERT_NE(udCopy.fnGetSystemCounts(), nullptr);
  // A different address with equal numbers means each collection has its own record, so releasing
  // one cannot affect the other.
  EXPECT_NE(udCopy.fnGetSystemCounts(), pudCounts);
  EXPECT_EQ(udCopy.fnGetSystemCounts()->iBodies, 3);
  EXPECT_EQ(udCopy.fnGetSystemCounts()->iTotal, 9);
}

TEST_F(OtherCollections, AirbagNodesComeBeforeItsChildren) {
  CADFeAirBagColl udBag(nullptr, "Bag", 17, 17, udCur, udRef);
  udBag.fnSetNoOfNodes(4);
  udBag.fnSetNodeId(3, 8);
  // Four nodes have indices 0 to 3, so this write past the end is dropped.
  udBag.fnSetNodeId(4, 9);
  EXPECT_EQ(udBag.fnGetNodeIdPointer()[3], 8u);
  auto* pudInflator = new CADFeInflatorColl(&udBag, "Inf", 18, 18, udCur, udRef);
  auto* pudJet = new CADGeometryED(pudInflator, "Jet", 12, 33, udCur, udRef);
  pudInflator->fnAddEntityData(pudJet);
  udBag.fnAddEntityData(pudInflator);
  unsigned int uiOffset = 0;
  // The bag's own 4 nodes take 12 floats and come first, so the jet, two levels down, starts at
  // 12. The jet's level adds 10 more, which gives the final offset 22.
  udBag.fnUpdateOffset(uiOffset);
  EXPECT_EQ(udBag.fnGetOffset(), 0u);
  EXPECT_EQ(pudJet->fnGetOffset(), 12u);
  EXPECT_EQ(uiOffset, 22u);

  CADFeAirBagColl udCopy(nullptr, "Bag", 17, 17, udCur, udRef);
  udCopy.fnDeepCopy(&udBag, udCur, udRef);
  EXPECT_EQ(udCopy.fnGetNoOfNodes(), 4u);
  EXPECT_EQ(udCopy.fnGetNodeIdPointer()[3], 8u);
  EXPECT_NE(udCopy.fnGetNodeIdPointer(), udBag.fnGetNodeIdPointer());
  // Children have to come back as their own classes at both levels, since a copy made as the base
  // class would lose what is particular to them.
  auto* pudCopyInflator = dynamic_cast<CADFeInflatorColl*>(udCopy.fnGetEntityData(0));
  ASSERT_NE(pudCopyInflator, nullptr);
  EXPECT_NE(dynamic_cast<CADGeometryED*>(pudCopyInflator->fnGetEntityData(0)), nullptr);
}

TEST_F(OtherCollections, FailureFlagsPerFrame) {
  CADFailureED udWeld(nullptr, "Weld", 14, 44, udCur, udRef);
  EXPECT_EQ(udWeld.fnGetFrameDataSize(), 9u);
  EXPECT_FALSE(udWeld.fnGetFailureStatus(0));
  EXPECT_FALSE(udWeld.fnHasFailureStatus(0));
  udWeld.fnSetFailureStatus(0, true);
  // The later false overwrites the true but still counts as a recorded status. That is why frame 0
  // answers false to the flag and true to the question whether one exists, while a frame without a
  // record answers false to both.
  udWeld.fnSetFailureStatus(0, false);
  udWeld.fnSetFailureStatus(2, true);
  EXPECT_FALSE(udWeld.fnGetFailureStatus(0));
  EXPECT_TRUE(udWeld.fnHasFailureStatus(0));
  EXPECT_TRUE(udWeld.fnGetFailureStatus(2));

  CADFailureED udCopy(nullptr, "x", 14, 44, udCur, udRef);
  // Frame 5 is set only in the target; it must be gone after the copy, which shows that the flags
  // are replaced and not merged.
  udCopy.fnSetFailureStatus(5, true);
  udCopy.fnDeepCopy(&udWeld, udCur, udRef);
  EXPECT_FALSE(udCopy.fnHasFailureStatus(5));
  EXPECT_TRUE(udCopy.fnGetFailureStatus(2));
  EXPECT_STREQ(udCopy.fnGetID(), "Weld");
}

TEST_F(OtherCollections, WeldCollectionCopiesKeepTheirClass) {
  CADFeWeldColl udWelds(nullptr, "Weld", 14, 14, udCur, udRef);
  udWelds.fnAddEntityData(new CADFailureED(&udWelds, "Weld", 14, 43, udCur, udRef));
  // The copy is held through the base pointer, so its class has to come from the object itself,
  // not from the caller.
  std::unique_ptr<CADGeneric> pudCopy(udWelds.fnMakeCopy(nullptr, udCur, udRef));
  ASSERT_NE(dynamic_cast<CADFeWeldColl*>(pudCopy.get()), nullptr);
  pudCopy->fnDeepCopy(&udWelds, udCur, udRef);
  auto* pudCopyWelds = dynamic_cast<CADEntityCollection*>(pudCopy.get());
  EXPECT_NE(dynamic_cast<CADFailureED*>(pudCopyWelds->fnGetEntityData(0)), nullptr);
}

} // namespace
} // namespace postdata
