/*
 * Checks the tree of plot groups, signals and curves, and the counted pointer through which curves
 * share their values. Adding a child returns its index, and lookups go by index, name or address.
 * Deep copy appends new children to whatever is there, while reload refreshes existing children
 * pair by pair; in both cases the curves share value arrays instead of duplicating them. Unique
 * naming then numbers placeholder dashes within one group or one signal.
 */
#include "result_model/plot_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postdata {
namespace {

// Builds a curve whose x values are the indices 0, 1, 2 and so on. Both vectors vanish on return,
// so the curve has to copy the values from the raw pointers. The caller receives the curve as a
// raw pointer and has to pass it on or delete it.
CDPlotCurve* fnCurve(const char* pcName, std::vector<double> vdY = {1, 2, 3}) {
  auto* pudCurve = new CDPlotCurve();
  std::vector<double> vdX(vdY.size());
  for (size_t i = 0; i < vdX.size(); ++i) {
    vdX[i] = static_cast<double>(i);
  }
  pudCurve->fnSetXYData(vdX.data(), vdY.data(), static_cast<unsigned int>(vdY.size()));
  pudCurve->fnSetChannelName(pcName);
  return pudCurve;
}

// Each curve is handed to the signal as it is created; an empty list gives a signal without
// curves.
CDPlotSignal* fnSignal(const char* pcID, std::vector<const char*> vpcCurves) {
  auto* pudSignal = new CDPlotSignal();
  pudSignal->fnSetPlotSignalID(pcID);
  for (const char* pcCurve : vpcCurves) {
    pudSignal->fnAddPlotCurve(fnCurve(pcCurve));
  }
  return pudSignal;
}

TEST(SmartPtr, CopiesShareOneCountAndTheLastReleaseFrees) {
  DoubleArraySmartPtrType udEmpty;
  EXPECT_EQ(udEmpty.get(), nullptr);
  // Even a pointer to nothing starts with a count of 1, which is what makes the count of 2 below
  // possible.
  EXPECT_EQ(udEmpty.useCount(), 1);

  DoubleArraySmartPtrType udA(new double[2]{1.0, 2.0});
  {
    DoubleArraySmartPtrType udB(udA);
    EXPECT_EQ(udA.useCount(), 2);
    DoubleArraySmartPtrType udC;
    udC = udB;
    EXPECT_EQ(udA.useCount(), 3);
    DoubleArraySmartPtrType& rudSame = udC;
    // Assigning a pointer to itself must leave the count at 3 and the array alive, even though
    // assignment normally gives up the old array.
    udC = rudSame;
    EXPECT_EQ(udA.useCount(), 3);
    // Reassignment moves one reference: udA's count drops from 3 to 2, and the empty pointer's
    // rises from 1 to 2.
    udC = udEmpty;
    EXPECT_EQ(udA.useCount(), 2);
    EXPECT_EQ(udEmpty.useCount(), 2);
  }
  // udB and udC left with the block, so only udA still holds the array.
  EXPECT_EQ(udA.useCount(), 1);
  EXPECT_EQ(udA[1], 2.0);
}

TEST(PlotCurve, DeepCopySharesValuesCopyConstructorDuplicatesThem) {
  std::unique_ptr<CDPlotCurve> pudA(fnCurve("A"));
  pudA->setScaleX(2.5);
  pudA->setIndex(4);
  pudA->fnSetUnits("m");
  pudA->setFilename("f.csv");
  pudA->setChannelCode("11HEAD0000H3ACXP");
  pudA->fnSetIsValid(false);

  CDPlotCurve udB;
  // The scale belongs to the target: it stays 7 after the deep copy, although the source has 2.5,
  // while index, units, file name, channel code and valid flag are taken over.
  udB.setScaleX(7.0);
  udB.fnDeepCopy(pudA.get());
  EXPECT_EQ(udB.fnGetXData(), pudA->fnGetXData());
  EXPECT_EQ(udB.fnGetSize(), 3u);
  EXPECT_EQ(udB.getScaleX(), 7.0);
  EXPECT_EQ(udB.getIndex(), 4u);
  EXPECT_STREQ(udB.fnGetUnits(), "m");
  EXPECT_EQ(udB.getFilename(), "f.csv");
  EXPECT_EQ(udB.channelCode(), "11HEAD0000H3ACXP");
  EXPECT_FALSE(udB.fnGetIsValid());
  // A write through one curve is visible in the other because both use the same array. Changing
  // values after a deep copy therefore changes both curves.
  pudA->fnGetXData()[0] = 42.0;
  EXPECT_EQ(udB.fnGetXData()[0], 42.0);

  // The copy constructor goes the other way: it duplicates the arrays, so udC keeps the 42 when
  // pudA is set back to 1, and it takes the scale along.
  CDPlotCurve udC(*pudA);
  EXPECT_NE(udC.fnGetXData(), pudA->fnGetXData());
  EXPECT_EQ(udC.fnGetXData()[0], 42.0);
  EXPECT_EQ(udC.getScaleX(), 2.5);
  EXPECT_EQ(udC.channelCode(), "11HEAD0000H3ACXP");
  EXPECT_FALSE(udC.fnGetIsValid());
  pudA->fnGetXData()[0] = 1.0;
  EXPECT_EQ(udC.fnGetXData()[0], 42.0);

  // The values outlive the curve they came from.
  pudA.reset();
  EXPECT_EQ(udB.fnGetYData()[2], 3.0);

  // Copying a curve onto itself must not release the values it is about to take.
  udB.fnDeepCopy(&udB);
  EXPECT_EQ(udB.fnGetSize(), 3u);

  CDPlotCurve udEmpty;
  EXPECT_EQ(udEmpty.fnGetXData(), nullptr);
  EXPECT_TRUE(udEmpty.fnGetIsValid());
  // Passing the counted pointers shares the arrays, in contrast to the raw pointers used in
  // fnCurve.
  udEmpty.fnSetXYData(udC.fnGetXDataPtr(), udC.fnGetYDataPtr(), 3);
  EXPECT_EQ(udEmpty.fnGetSize(), 3u);
  EXPECT_EQ(udEmpty.fnGetYData(), udC.fnGetYData());
}

TEST(PlotCurve, ReloadSharesValuesButKeepsValidFlagAndScale) {
  std::unique_ptr<CDPlotCurve> pudFresh(fnCurve("New", {7, 8}));
  // The fresh curve is marked invalid so that the check below can show that a reload keeps the
  // target's own valid flag, which a deep copy would overwrite.
  pudFresh->fnSetIsValid(false);
  pudFresh->setChannelCode("code");
  CDPlotCurve udOld;
  udOld.setScaleX(3.0);
  udOld.fnReload(pudFresh.get());
  EXPECT_STREQ(udOld.fnGetChannelName(), "New");
  EXPECT_EQ(udOld.channelCode(), "code");
  EXPECT_EQ(udOld.fnGetSize(), 2u);
  EXPECT_EQ(udOld.fnGetYData(), pudFresh->fnGetYData());
  EXPECT_TRUE(udOld.fnGetIsValid());
  EXPECT_EQ(udOld.getScaleX(), 3.0);
}

TEST(PlotData, GroupsSignalsCurvesAndLookups) {
  CDPlotData udPlot("a.csv");
  // A null child is refused with -1; otherwise the returned number is the index of the new child.
  EXPECT_EQ(udPlot.fnAddPlotGroup(nullptr), -1);
  auto* pudGroup = new CDPlotGroup();
  EXPECT_FALSE(pudGroup->fnHasGroupID());
  pudGroup->fnSetGroupID("G");
  EXPECT_EQ(udPlot.fnAddPlotGroup(pudGroup), 0);
  EXPECT_EQ(udPlot.fnAddPlotGroup(new CDPlotGroup()), 1);
  EXPECT_EQ(pudGroup->fnAddPlotSignal(fnSignal("S", {"c1", "c2"})), 0);
  EXPECT_EQ(pudGroup->fnAddPlotSignal(nullptr), -1);
  EXPECT_EQ(udPlot.fnGetPlotGroup("G"), pudGroup);
  // Group IDs are compared with regard to case, so g does not find G.
  EXPECT_EQ(udPlot.fnGetPlotGroup("g"), nullptr);
  EXPECT_EQ(udPlot.fnGetPlotGroup(2), nullptr);
  CDPlotSignal* pudSignal = pudGroup->fnGetPlotSignal("S");
  ASSERT_NE(pudSignal, nullptr);
  EXPECT_STREQ(pudSignal->fnGetPlotCurve("c2")->fnGetChannelName(), "c2");
  EXPECT_EQ(pudSignal->fnGetPlotCurve(2), nullptr);
  EXPECT_EQ(pudSignal->fnAddPlotCurve(nullptr), -1);

  CDPlotGroup udOtherGroup;
  // This signal has the same ID as the one in pudGroup but is another object. fnGetIndex goes by
  // address, so it must answer -1 for it.
  udOtherGroup.fnAddPlotSignal(fnSignal("S", {}));
  EXPECT_EQ(pudGroup->fnGetIndex(pudSignal), 0);
  EXPECT_EQ(pudGroup->fnGetIndex(udOtherGroup.fnGetPlotSignal(0)), -1);
  EXPECT_EQ(pudGroup->fnGetIndex(nullptr), -1);

  EXPECT_FALSE(udPlot.hasTimeUnit());
  udPlot.setTimeUnit(vexil::CTime::Milliseconds);
  EXPECT_TRUE(udPlot.hasTimeUnit());
  EXPECT_EQ(udPlot.timeUnit(), vexil::CTime::Milliseconds);

  udPlot.fnRemovePlotGroup(5);
  // Index 5 above is out of range and ignored. This call takes pudGroup out of the plot, so
  // neither it nor pudSignal is used from here on.
  udPlot.fnRemovePlotGroup(0);
  EXPECT_EQ(udPlot.fnPlotGroupSize(), 1u);
  udPlot.fnRemoveAllPlotGroup();
  EXPECT_EQ(udPlot.fnPlotGroupSize(), 0u);
}

TEST(PlotData, UniqueNamesNumberOnlyDashesPerGroupAndSignal) {
  CDPlotData udPlot;
  auto* pudGroup = new CDPlotGroup();
  // The first group mixes two dash signals with a named one, and the dash signals differ in having
  // three curves or one. The following groups cover a single dash signal and signals without
  // curves.
  pudGroup->fnAddPlotSignal(fnSignal("-", {"-", "-", "-"}));
  pudGroup->fnAddPlotSignal(fnSignal("A", {"X", "X"}));
  pudGroup->fnAddPlotSignal(fnSignal("-", {"-"}));
  udPlot.fnAddPlotGroup(pudGroup);
  auto* pudSingle = new CDPlotGroup();
  pudSingle->fnAddPlotSignal(fnSignal("-", {"-", "Y"}));
  udPlot.fnAddPlotGroup(pudSingle);
  auto* pudThird = new CDPlotGroup();
  pudThird->fnAddPlotSignal(fnSignal("-", {}));
  pudThird->fnAddPlotSignal(fnSignal("-", {}));
  udPlot.fnAddPlotGroup(pudThird);

  udPlot.createUniqueNames();

  EXPECT_STREQ(pudGroup->fnGetPlotSignal(0)->fnGetPlotSignalID(), "- <1>");
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(1)->fnGetPlotSignalID(), "A");
  // The number counts dashes, not positions: this is the third signal but only the second dash, so
  // it becomes <2>.
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(2)->fnGetPlotSignalID(), "- <2>");
  CDPlotSignal* pudDashes = pudGroup->fnGetPlotSignal(0);
  const char* apcExpected[] = {"- <1>", "- <2>", "- <3>"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(pudDashes->fnGetPlotCurve(i)->fnGetChannelName(), apcExpected[i]);
    // The curves' signal name follows the renamed signal, so it carries the number as well.
    EXPECT_STREQ(pudDashes->fnGetPlotCurve(i)->fnGetSignalName(), "- <1>");
  }
  // Two curves are both called X and stay that way; only dashes are numbered.
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(1)->fnGetPlotCurve(1)->fnGetChannelName(), "X");
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(1)->fnGetPlotCurve(1)->fnGetSignalName(), "A");
  // A signal with one curve keeps its dash.
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(2)->fnGetPlotCurve(0)->fnGetChannelName(), "-");
  EXPECT_STREQ(pudGroup->fnGetPlotSignal(2)->fnGetPlotCurve(0)->fnGetSignalName(), "- <2>");
  // A group with one signal keeps its dash; numbering restarts per group and signal.
  EXPECT_STREQ(pudSingle->fnGetPlotSignal(0)->fnGetPlotSignalID(), "-");
  EXPECT_STREQ(pudSingle->fnGetPlotSignal(0)->fnGetPlotCurve(0)->fnGetChannelName(), "- <1>");
  EXPECT_STREQ(pudThird->fnGetPlotSignal(1)->fnGetPlotSignalID(), "- <2>");
}

TEST(PlotData, DeepCopyAppendsAndReloadRefreshesPairwise) {
  CDPlotData udSource("s.csv");
  udSource.setTimeUnit(vexil::CTime::Seconds);
  for (const char* pcGroup : {"G0", "G1"}) {
    auto* pudGroup = new CDPlotGroup();
    pudGroup->fnSetGroupID(pcGroup);
    pudGroup->fnAddPlotSignal(fnSignal("S", {"c"}));
    udSource.fnAddPlotGroup(pudGroup);
  }
  // The new object already has the file path but gets its groups only through the fnDeepCopy call
  // below.
  std::unique_ptr<CDGenericData> pudCopyBase(udSource.fnMakeCopy());
  auto* pudCopy = dynamic_cast<CDPlotData*>(pudCopyBase.get());
  ASSERT_NE(pudCopy, nullptr);
  EXPECT_STREQ(pudCopy->fnGetFilePath(), "s.csv");
  pudCopy->fnDeepCopy(&udSource);
  ASSERT_EQ(pudCopy->fnPlotGroupSize(), 2u);
  EXPECT_TRUE(pudCopy->hasTimeUnit());
  CDPlotCurve* pudCopied = pudCopy->fnGetPlotGroup(1)->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  CDPlotCurve* pudOriginal = udSource.fnGetPlotGroup(1)->fnGetPlotSignal(0)->fnGetPlotCurve(0);
  // The curve objects are separate while their y values are the same array.
  EXPECT_NE(pudCopied, pudOriginal);
  EXPECT_EQ(pudCopied->fnGetYData(), pudOriginal->fnGetYData());

  // A fresh load with one group: only group 0 is refreshed, nothing is added or removed.
  CDPlotData udFresh("s.csv");
  auto* pudFreshGroup = new CDPlotGroup();
  pudFreshGroup->fnSetGroupID("New");
  // The signal brings one curve more than its counterpart in the copy, so the reload meets a
  // surplus at the curve level too.
  auto* pudFreshSignal = fnSignal("S2", {"d", "extra"});
  pudFreshGroup->fnAddPlotSignal(pudFreshSignal);
  udFresh.fnAddPlotGroup(pudFreshGroup);
  udFresh.fnSetNoOfFrames(12);
  // Children are paired by index at each level. Group 0 takes the new ID, signal and first curve;
  // group 1 has no partner and keeps G1, and the curve named extra is left out, so the signal
  // still has one curve.
  pudCopy->fnReload(&udFresh);
  EXPECT_EQ(pudCopy->fnPlotGroupSize(), 2u);
  EXPECT_STREQ(pudCopy->fnGetPlotGroup(0)->fnGetGroupID(), "New");
  EXPECT_STREQ(pudCopy->fnGetPlotGroup(1)->fnGetGroupID(), "G1");
  CDPlotSignal* pudReloaded = pudCopy->fnGetPlotGroup(0)->fnGetPlotSignal(0);
  EXPECT_STREQ(pudReloaded->fnGetPlotSignalID(), "S2");
  EXPECT_EQ(pudReloaded->fnPlotCurveSize(), 1u);
  EXPECT_STREQ(pudReloaded->fnGetPlotCurve(0)->fnGetChannelName(), "d");
  EXPECT_EQ(pudCopy->fnGetNoOfFrames(), 12);

  // Existing children stay in front of deep-copied ones.
  CDPlotSignal udTarget;
  udTarget.fnAddPlotCurve(fnCurve("first"));
  // The two copied curves go behind the existing one, giving three, while the signal ID is
  // overwritten. Copying twice into the same target would therefore double the children.
  udTarget.fnDeepCopy(pudFreshSignal);
  ASSERT_EQ(udTarget.fnPlotCurveSize(), 3u);
  EXPECT_STREQ(udTarget.fnGetPlotCurve(0)->fnGetChannelName(), "first");
  EXPECT_STREQ(udTarget.fnGetPlotSignalID(), "S2");
}

} // namespace
} // namespace postdata
