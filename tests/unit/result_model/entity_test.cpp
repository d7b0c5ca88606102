/*
 * Checks the entity tree: how many floats an entity takes in a frame, how collections add, find
 * and remove children, and how trees are printed and copied. Entities hold no frame values
 * themselves. fnUpdateOffset gives them a start position, and they read at that position through
 * the CFrame objects passed at construction. Offsets must therefore be assigned before a view is
 * read, and lookup by type needs its map built first.
 */
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"

#include <gtest/gtest.h>

#include <string>

namespace postdata {
namespace {

class EntityTree : public ::testing::Test {
protected:
  // Entities keep using these frames after construction, so a view set later on udCur reaches the
  // whole tree. As fixture members they outlive the collections declared in the test bodies.
  CFrame udCur;
  CFrame udRef;

  // Passing the parent does not insert the leaf; that takes a separate fnAddEntityData call.
  CADEntityData* fnLeaf(CADGeneric* pudParent, const char* pcID, unsigned int uiType,
                        unsigned int uiSub) {
    return new CADEntityData(pudParent, pcID, uiType, uiSub, udCur, udRef);
  }
};

TEST(EntityKinds, FloatsPerFrameFollowTheKindTable) {
  struct Case {
    unsigned int uiType, uiSub, uiFloats;
  };
  // Some types depend on the sub-type: type 8 gives 6 floats for 67, 10 for 68 and 0 for the
  // unlisted 99. Zero means the entity takes no room in a frame.
  const Case aCases[] = {
      {1, 1, 7},   {2, 99, 7},  {6, 26, 7},  {5, 24, 9},   {5, 22, 7},  {5, 25, 7},
      {5, 21, 0},  {7, 45, 14}, {7, 66, 14}, {8, 67, 6},   {8, 71, 6},  {8, 68, 10},
      {8, 72, 10}, {8, 99, 0},  {9, 73, 6},  {12, 33, 10}, {13, 13, 6}, {14, 43, 6},
      {14, 44, 9}, {14, 14, 0}, {10, 10, 0}, {11, 11, 0},  {19, 19, 0}, {17, 17, 0},
  };
  for (const Case& c : aCases) {
    EXPECT_EQ(fnFloatsPerFrame(c.uiType, c.uiSub), c.uiFloats) << c.uiType << "/" << c.uiSub;
  }
}

TEST(EntityKinds, JointKeywordsMatchWholeTextWithoutCase) {
  EXPECT_EQ(fnJointSubTypeFromKeyword("REVO(LUTE)"), 57u);
  EXPECT_EQ(fnJointSubTypeFromKeyword("revo(lute)"), 57u);
  EXPECT_EQ(fnJointSubTypeFromKeyword("BRAC(KET)"), 45u);
  EXPECT_EQ(fnJointSubTypeFromKeyword("UNIV_TRAN"), 66u);
  // The parentheses belong to the keyword, so the plain word fails. Zero is the result for no
  // match.
  EXPECT_EQ(fnJointSubTypeFromKeyword("REVOLUTE"), 0u);
  EXPECT_EQ(fnJointSubTypeFromKeyword(""), 0u);
}

TEST_F(EntityTree, AddRemoveAndLookup) {
  CADSystemColl udSystem(nullptr, "Entities", 19, 19, udCur, udRef);
  // The return value is the number of children after the call, or -1 when a null entity is
  // refused.
  EXPECT_EQ(udSystem.fnAddEntityData(nullptr), -1);
  EXPECT_EQ(udSystem.fnGetNoOfEntities(), 0);
  EXPECT_EQ(udSystem.fnAddEntityData(fnLeaf(&udSystem, "Joint_1", 7, 45)), 1);
  EXPECT_EQ(udSystem.fnAddEntityData(fnLeaf(&udSystem, "Body_1", 1, 1)), 2);
  EXPECT_EQ(udSystem.fnAddEntityData(fnLeaf(&udSystem, "Joint_2", 7, 57)), 3);

  EXPECT_EQ(udSystem.fnFirstIndexEntityDataType(7), -1);
  // Type lookup answers -1 until this call. With joints at 0 and 2, the map then yields the lower
  // index, 0.
  udSystem.fnCreateMap();
  EXPECT_EQ(udSystem.fnFirstIndexEntityDataType(7), 0);
  EXPECT_EQ(udSystem.fnFirstIndexEntityDataType(1), 1);
  EXPECT_EQ(udSystem.fnFirstIndexEntityDataType(10), -1);

  EXPECT_EQ(udSystem.fnGetEntityData("Body_1"), udSystem.fnGetEntityData(1));
  // IDs are compared with case, unlike the joint keywords.
  EXPECT_EQ(udSystem.fnGetEntityData("body_1"), nullptr);
  EXPECT_EQ(udSystem.fnGetEntityData(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(udSystem.fnGetEntityData(-1), nullptr);
  EXPECT_EQ(udSystem.fnGetEntityData(3), nullptr);

  EXPECT_FALSE(udSystem.fnGetHasFeModel());
  udSystem.fnAddEntityData(new CADFeModelColl(&udSystem, "FE", 10, 10, udCur, udRef));
  EXPECT_TRUE(udSystem.fnGetHasFeModel());
  // Index 3 is the FE model just added. The flag is not taken back when the model leaves.
  udSystem.fnRemoveEntityData(3);
  EXPECT_TRUE(udSystem.fnGetHasFeModel());
  udSystem.fnRemoveEntityData(0);
  // An index past the end is ignored, so two of the original three children remain.
  udSystem.fnRemoveEntityData(7);
  EXPECT_EQ(udSystem.fnGetNoOfEntities(), 2);
  EXPECT_STREQ(udSystem.fnGetEntityData(0)->fnGetID(), "Body_1");
  // The map reflects the children at the time it was made.
  EXPECT_EQ(udSystem.fnFirstIndexEntityDataType(1), 1);
}

TEST_F(EntityTree, OffsetsAreDepthFirstAndFrameDataReadsTheCurrentView) {
  CADSystemColl udSystem(nullptr, "S", 19, 19, udCur, udRef);
  CADEntityData* pudJoint = fnLeaf(&udSystem, "J", 7, 45);
  CADEntityData* pudBody = fnLeaf(&udSystem, "B", 1, 1);
  CADEntityData* pudRestraint = fnLeaf(&udSystem, "R", 8, 99);
  CADEntityData* pudBelt = fnLeaf(&udSystem, "Belt", 8, 67);
  udSystem.fnAddEntityData(pudJoint);
  udSystem.fnAddEntityData(pudBody);
  udSystem.fnAddEntityData(pudRestraint);
  udSystem.fnAddEntityData(pudBelt);

  unsigned int uiOffset = 0;
  // uiOffset is a running total. J takes 0 to 13, B takes 14 to 20, R takes nothing, and Belt
  // starts at the same 21 and ends at 26, which leaves 27.
  udSystem.fnUpdateOffset(uiOffset);
  EXPECT_EQ(pudJoint->fnGetOffset(), 0u);
  EXPECT_EQ(pudBody->fnGetOffset(), 14u);
  EXPECT_EQ(pudRestraint->fnGetOffset(), 21u);
  EXPECT_EQ(pudBelt->fnGetOffset(), 21u);
  EXPECT_EQ(uiOffset, 27u);

  EXPECT_EQ(pudBody->fnGetFrameData(0), nullptr);
  std::vector<float> vfFrame(27);
  // Each float equals its own index, so a value read back shows the offset it came from.
  for (size_t i = 0; i < vfFrame.size(); ++i) {
    vfFrame[i] = static_cast<float>(i);
  }
  udCur.fnSetView(vfFrame.data(), 27);
  ASSERT_NE(pudBody->fnGetFrameData(0), nullptr);
  // The frame argument makes no difference here: 0 and 5 give the same address in the current
  // view.
  EXPECT_EQ(pudBody->fnGetFrameData(5), pudBody->fnGetFrameData(0));
  EXPECT_EQ(*pudBody->fnGetFrameData(0), 14.0f);
  EXPECT_EQ(pudBody->fnGetRefFrameData(), nullptr);
  // Fourteen floats end exactly where the body's data begins, so it gets null rather than a
  // pointer past the view.
  udCur.fnSetView(vfFrame.data(), 14);
  EXPECT_EQ(pudBody->fnGetFrameData(0), nullptr);
  // The frame outlives vfFrame, so its view is dropped before the buffer goes away.
  udCur.fnReset();
}

TEST_F(EntityTree, HierarchyPrintout) {
  CADSystemColl udSystem(nullptr, "S", 19, 19, udCur, udRef);
  auto* pudModel = new CADFeModelColl(&udSystem, "FE", 10, 10, udCur, udRef);
  // Two nodes take six floats, three per node, which is why B is printed with offset 6.
  pudModel->fnSetNoOfNodes(2);
  pudModel->fnAddEntityData(new CADFePartColl(pudModel, "P", 11, 11, udCur, udRef));
  udSystem.fnAddEntityData(pudModel);
  udSystem.fnAddEntityData(fnLeaf(&udSystem, "B", 1, 1));
  unsigned int uiOffset = 0;
  udSystem.fnUpdateOffset(uiOffset);

  ::testing::internal::CaptureStdout();
  udSystem.fnPrintHierarchy();
  std::fflush(stdout);
  const std::string strOut = ::testing::internal::GetCapturedStdout();
  const std::string strStars(39, '*');
  // The model's text has no line break, so the line for B follows it directly. The part inside the
  // model prints nothing.
  EXPECT_EQ(strOut, "Entity Collection - Type 19 Offset 0 \n" + strStars +
                        "FE-ModelGenericEntity - Type 1 Offset 6 \n" + strStars);
}

TEST_F(EntityTree, DeepCopyRebuildsClassesAndRefreshesSameShapeInPlace) {
  CADSystemColl udSource(nullptr, "S", 19, 19, udCur, udRef);
  auto* pudSurface = new CADGeometryED(&udSource, "Ell", 5, 25, udCur, udRef);
  std::vector<float> vfDims = {1.5f, 2.5f, 3.5f};
  pudSurface->fnSetDimension(vfDims);
  auto* pudModel = new CADFeModelColl(&udSource, "FE", 10, 10, udCur, udRef);
  pudModel->fnAddEntityData(new CADFePartColl(pudModel, "P", 11, 11, udCur, udRef));
  udSource.fnAddEntityData(fnLeaf(&udSource, "B", 1, 1));
  udSource.fnAddEntityData(pudSurface);
  udSource.fnAddEntityData(pudModel);
  unsigned int uiOffset = 0;
  udSource.fnUpdateOffset(uiOffset);

  CFrame udCopyCur, udCopyRef;
  // fnMakeCopy returns an object of the same class without children, and fnDeepCopy fills it
  // afterwards.
  std::unique_ptr<CADGeneric> pudCopy(udSource.fnMakeCopy(nullptr, udCopyCur, udCopyRef));
  auto* pudCopySystem = dynamic_cast<CADSystemColl*>(pudCopy.get());
  ASSERT_NE(pudCopySystem, nullptr);
  EXPECT_EQ(pudCopySystem->fnGetNoOfEntities(), 0);
  pudCopy->fnDeepCopy(&udSource, udCopyCur, udCopyRef);

  ASSERT_EQ(pudCopySystem->fnGetNoOfEntities(), 3);
  EXPECT_TRUE(pudCopySystem->fnGetHasFeModel());
  // The type map is ready without a call to fnCreateMap on the copy.
  EXPECT_EQ(pudCopySystem->fnFirstIndexEntityDataType(10), 2);
  auto* pudCopySurface = dynamic_cast<CADGeometryED*>(pudCopySystem->fnGetEntityData(1));
  ASSERT_NE(pudCopySurface, nullptr);
  EXPECT_EQ(pudCopySurface->fnGetParent(), pudCopySystem);
  // The offset comes over with the copy: seven floats of B precede the surface.
  EXPECT_EQ(pudCopySurface->fnGetOffset(), 7u);
  ASSERT_EQ(pudCopySurface->fnGetNoOfDimensions(), 3u);
  EXPECT_NE(pudCopySurface->fnGetDimension(), pudSurface->fnGetDimension());
  EXPECT_EQ(pudCopySurface->fnGetDimension()[2], 3.5f);
  auto* pudCopyModel = dynamic_cast<CADFeModelColl*>(pudCopySystem->fnGetEntityData(2));
  ASSERT_NE(pudCopyModel, nullptr);
  EXPECT_NE(dynamic_cast<CADFePartColl*>(pudCopyModel->fnGetEntityData(0)), nullptr);

  // The copy reads through the frames it was made with, not the source's.
  std::vector<float> vfFrame(14, 1.0f);
  udCopyCur.fnSetView(vfFrame.data(), 14);
  EXPECT_EQ(pudCopySurface->fnGetFrameData(0), vfFrame.data() + 7);
  EXPECT_EQ(pudSurface->fnGetFrameData(0), nullptr);
  udCopyCur.fnReset();

  // Deep-copying again onto the same shape reuses the children; extra ones stay.
  pudCopySystem->fnAddEntityData(fnLeaf(pudCopySystem, "Extra", 2, 2));
  vfDims = {9.0f};
  pudSurface->fnSetDimension(vfDims);
  // The first three children match the source by position and class, so they are updated in place.
  // The surface keeps its address while its dimensions shrink from three to one.
  pudCopy->fnDeepCopy(&udSource, udCopyCur, udCopyRef);
  EXPECT_EQ(pudCopySystem->fnGetNoOfEntities(), 4);
  EXPECT_EQ(pudCopySystem->fnGetEntityData(1), pudCopySurface);
  EXPECT_EQ(pudCopySurface->fnGetNoOfDimensions(), 1u);
  EXPECT_EQ(pudCopySurface->fnGetDimension()[0], 9.0f);
}

TEST_F(EntityTree, DeepCopyFromAnotherClassCopiesTheCommonPart) {
  CADGeometryED udSurface(nullptr, "Ell", 5, 25, udCur, udRef);
  std::vector<float> vfDims = {1.0f};
  udSurface.fnSetDimension(vfDims);
  CADSystemColl udSystem(nullptr, "S", 19, 19, udCur, udRef);
  udSystem.fnAddEntityData(fnLeaf(&udSystem, "B", 1, 1));

  // Only the shared part, such as the ID, is taken over. The surface keeps its one dimension, and
  // in the reverse direction the system keeps its child.
  udSurface.fnDeepCopy(&udSystem, udCur, udRef);
  EXPECT_STREQ(udSurface.fnGetID(), "S");
  EXPECT_EQ(udSurface.fnGetNoOfDimensions(), 1u);
  udSystem.fnDeepCopy(&udSurface, udCur, udRef);
  EXPECT_EQ(udSystem.fnGetNoOfEntities(), 1);
  udSystem.fnDeepCopy(nullptr, udCur, udRef);
  // Copying from null or from itself must leave the children alone.
  udSystem.fnDeepCopy(&udSystem, udCur, udRef);
  EXPECT_EQ(udSystem.fnGetNoOfEntities(), 1);
}

} // namespace
} // namespace postdata
