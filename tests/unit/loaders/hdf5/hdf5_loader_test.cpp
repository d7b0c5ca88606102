// The HDF5 loader on files written through the C API: counts and the recount, the
// numbered-group rules, failures, and the conventions' name cleaning and tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/hdf5_fixture.h"
#include "loaders/hdf5/hdf5_conventions.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "loaders/hdf5/hdf5_time_history.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"
#include "unit/loaders/hdf5/hdf5_test_support.h"

namespace {

using hdf5_fixture::counting;
using hdf5_fixture::Writer;
using postdata::CADEntityCollection;
using postdata::CADFailureED;
using postdata::CADFePartColl;
using postdata::CADSystemColl;
using postdata::CDAnimationData;
using postdatareader::CFLHdf5Loader;

// Checks the loader on well-formed files and, beside it, the naming rules it relies on. One group
// of tests loads a generated animation and compares entity counts, failures and frame values with
// numbers worked out from the written data. Another writes files by hand to fix when numbered
// groups are read and which type keywords are known. The tests of name, unit and channel rules
// call the functions directly and need no file.
class Hdf5LoaderTest : public hdf5test::LoaderTest {};

// The counts record must describe the entities really created, so belts are counted by segment and
// the total follows from that.
TEST_F(Hdf5LoaderTest, CountsRecordWithBeltRecount) {
  const std::string file = path("anim.h5");
  hdf5_fixture::writeAnimation(file, 2);
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  auto* system = dynamic_cast<CADSystemColl*>(animation->fnGetGenericEntity(1));
  ASSERT_NE(system, nullptr);
  const postdata::SystemCounts* counts = system->fnGetSystemCounts();
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->iBodies, 1);
  EXPECT_EQ(counts->iBelts, 5); // 3 + 2 segments, not NR_BELT = 2
  EXPECT_EQ(counts->iJoints, 1);
  // 1 body + 5 belt segments + 1 joint.
  EXPECT_EQ(counts->iTotal, 7);
  // Belt entities are named by their group.
  EXPECT_STREQ(system->fnGetEntityData(1)->fnGetID(), "Lap");
  // Indexes 1 to 3 are the three segments of "Lap" and index 4 is the first of "Shoulder", so
  // segments of one belt stay together in group order.
  EXPECT_STREQ(system->fnGetEntityData(3)->fnGetID(), "Lap");
  EXPECT_STREQ(system->fnGetEntityData(4)->fnGetID(), "Shoulder");
  auto* zero = dynamic_cast<CADSystemColl*>(animation->fnGetGenericEntity(0));
  EXPECT_EQ(zero->fnGetSystemCounts()->iTotal, 2);
}

// Failure is stored in different ways: a status per frame for straps and welds, a list of 0-based
// element indexes for parts.
TEST_F(Hdf5LoaderTest, FailuresOfStrapsWeldsAndElements) {
  const std::string file = path("anim.h5");
  hdf5_fixture::writeAnimation(file, 2);
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  animation->fnUpdateOffset();
  EXPECT_EQ(loader.fnLoadNextFrame(), 1);
  EXPECT_EQ(loader.fnLoadNextFrame(), 2);
  // Only two frames were written, so the third call reports the end with -1.
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  // The model is looked up by its ID. Its entities come in a fixed order that the indexes below
  // rely on: two straps, the part, then a collection of the welds.
  auto* model = collection(collection(animation->fnGetGenericEntity(1))->fnGetEntityData("Bag"));
  ASSERT_NE(model, nullptr);
  auto* strap1 = dynamic_cast<CADFailureED*>(model->fnGetEntityData(0));
  auto* strap2 = dynamic_cast<CADFailureED*>(model->fnGetEntityData(1));
  ASSERT_TRUE(strap1 && strap2);
  EXPECT_FALSE(strap1->fnGetFailureStatus(0));
  // A written value of 4 counts as failed and 3 does not, so a test for any nonzero value would be
  // wrong.
  EXPECT_TRUE(strap1->fnGetFailureStatus(1));  // value 4 in frame 2
  EXPECT_FALSE(strap2->fnGetFailureStatus(1)); // value 3

  auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(2));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->fnGetElementType(), 41u);
  ASSERT_EQ(part->fnGetNrOfFailed(0), 2u);
  EXPECT_EQ(part->fnGetFailed(0)[0], 2u);
  EXPECT_EQ(part->fnGetFailed(0)[1], 6u);
  // Second frame, first contour, eighth element, all given as 0-based indexes.
  EXPECT_FLOAT_EQ(part->fnGetContourValue(1, 0, 7), 2707.0f);

  auto* welds = collection(model->fnGetEntityData(3));
  ASSERT_NE(welds, nullptr);
  ASSERT_EQ(welds->fnGetNoOfEntities(), 2);
  EXPECT_EQ(welds->fnGetEntityData(0)->fnGetDataSubType(), 44u);
  EXPECT_TRUE(dynamic_cast<CADFailureED*>(welds->fnGetEntityData(0))->fnGetFailureStatus(0));
  EXPECT_FALSE(dynamic_cast<CADFailureED*>(welds->fnGetEntityData(1))->fnGetFailureStatus(0));
  // A 9-row weld position lands on its weld: column 1 of frame 1 starts at 1800 + 1.
  animation->fnLoadFrame(0);
  auto* weld = dynamic_cast<postdata::CADEntityData*>(welds->fnGetEntityData(1));
  EXPECT_FLOAT_EQ(weld->fnGetFrameData(0)[0], 1801.0f);
  // The dataset has 9 rows and 2 columns, so going down one column adds 2 per row: row 8 lies 8 *
  // 2 = 16 above row 0.
  EXPECT_FLOAT_EQ(weld->fnGetFrameData(0)[8], 1801.0f + 16.0f);
}

// A number in NR_SYSTEM does not make the reader skip over a gap: SYSTEM_2 is missing, so SYSTEM_3
// is not reached.
TEST_F(Hdf5LoaderTest, NumberedGroupsStopAtTheFirstGapWhileTheModelIsRead) {
  const std::string file = path("gaps.h5");
  {
    Writer w(file);
    hid_t model = w.group(w.root(), "MODEL_0");
    w.text(model, "TYPE", "KALVOR_ANIMATION");
    w.integer(model, "NR_SYSTEM", 3);
    w.integer(model, "NR_FE_MODEL", 1); // system 0 never reads FE models
    w.text(w.group(model, "FE_MODEL_1"), "ID", "Ignored");
    w.integer(model, "NR_WELD", 1);
    // This weld is the only entity expected in system 0, since the FE model beside it is ignored.
    w.integer(w.group(model, "WELD_1"), "TYPE", 2);
    // A system whose counts are all 0 reads no rigid bodies, even when BODY_1 exists.
    hid_t one = w.group(model, "SYSTEM_1");
    w.text(one, "ID", "One");
    w.text(w.group(one, "BODY_1"), "ID", "Body");
    w.text(w.group(model, "SYSTEM_3"), "ID", "Three");
  }
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  // System 0 and "One". "Three" lies behind the gap.
  ASSERT_EQ(animation->fnGetNoOfEntities(), 2);
  auto* zero = collection(animation->fnGetGenericEntity(0));
  ASSERT_EQ(zero->fnGetNoOfEntities(), 1);
  EXPECT_EQ(zero->fnGetEntityData(0)->fnGetDataType(), 14u);
  EXPECT_STREQ(animation->fnGetGenericEntity(1)->fnGetID(), "One");
  EXPECT_EQ(collection(animation->fnGetGenericEntity(1))->fnGetNoOfEntities(), 0);
  // The file has no TIME groups, so a model without frames is valid and the first step already
  // reports the end.
  EXPECT_EQ(animation->fnGetNoOfFrames(), 0);
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);
}

// Brackets and other special characters are dropped and repeated blanks shrink to the first one.
// The order matters around a dropped character: the blank before it stays, as in "a #b", while the
// blank after it goes, as in "a# b". A name made only of special characters becomes empty.
TEST(Hdf5Conventions, NameCleaning) {
  const std::pair<const char*, const char*> cases[] = {
      {"(Force X)", "Force X"},
      {"Force  X", "Force X"},
      {"a#b", "ab"},
      {"a #b", "a b"},
      {"  [N]  ", "N"},
      {"#$%", ""},
      {"", ""},
      {"a\t\tb", "a\tb"},
      {"x-y_z", "x-y_z"},
      {"Force X [N]", "Force X N"},
      {"a# b", "ab"},
      {"nodal  velocities", "nodal velocities"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(postdatareader::hdf5::cleanName(c.first), c.second) << c.first;
}

// Both functions split one label: unitOf takes the bracketed part and channelOf what is left. They
// differ on text without brackets, where the unit is "-" and the channel is the text itself.
TEST(Hdf5Conventions, UnitAndChannelRules) {
  using postdatareader::hdf5::channelOf;
  using postdatareader::hdf5::unitOf;
  EXPECT_EQ(unitOf("Force [N]"), "(N)");
  EXPECT_EQ(unitOf("Kinetic (A)"), "(A)");
  EXPECT_EQ(unitOf("plain"), "-");
  EXPECT_EQ(unitOf(""), "-");
  // The unit reaches from the first opening to the last closing bracket. Only these two outer ones
  // turn round; the brackets between them stay as written.
  EXPECT_EQ(unitOf("a [b] (c]"), "(b] (c)");
  // Only the bracketed part is cut out, so the blanks on both sides of it remain and stand next to
  // each other.
  EXPECT_EQ(channelOf("Force [N] x"), "Force  x");
  EXPECT_EQ(channelOf(""), "-");
  EXPECT_EQ(channelOf("plain"), "plain");
}

// The pair behind each keyword is the element type and the number of nodes per element, with {0,
// 0} for an unknown keyword. Element keywords match in either case, as "beam2" and "Shell6" show,
// but a trailing blank makes "SHELL4 " unknown.
TEST_F(Hdf5LoaderTest, ElementTypesAndJointKeywords) {
  const std::pair<const char*, std::pair<unsigned, unsigned>> types[] = {
      {"MASS1", {38, 1}},  {"beam2", {37, 3}},  {"TRUSS2", {36, 2}}, {"USERL2", {36, 2}},
      {"MEM3", {41, 3}},   {"MEM3NL", {41, 3}}, {"USERP3", {41, 3}}, {"SHELL3", {41, 3}},
      {"TRIANG", {41, 3}}, {"USERP4", {39, 4}}, {"MEM4", {39, 4}},   {"QUAD", {39, 4}},
      {"MEM4NL", {39, 4}}, {"SHELL4", {39, 4}}, {"INTFC4", {39, 4}}, {"Shell6", {42, 6}},
      {"FACET6", {42, 6}}, {"SOLID1", {35, 8}}, {"SOLID8", {35, 8}}, {"USERV8", {35, 8}},
      {"SOLID4", {40, 4}}, {"FLEX1D2", {0, 0}}, {"SHELL4 ", {0, 0}},
  };
  // Joint keywords, unlike element keywords, depend on case: "revo(lute)" is known and "REVOLUTE"
  // is not. A 0 stands for a joint that must not appear in the system.
  const std::pair<const char*, unsigned> joints[] = {
      {"revo(lute)", 57}, {"REVOLUTE", 0}, {"FREE_EULER", 49}, {"univ_tran", 66}, {"", 0}};
  const std::string file = path("types.h5");
  {
    Writer w(file);
    hid_t model = w.group(w.root(), "MODEL_0");
    w.text(model, "TYPE", "KALVOR_ANIMATION");
    w.integer(model, "NR_SYSTEM", 1);
    hid_t system = w.group(model, "SYSTEM_1");
    // The count is 1 although five joint groups follow, and NR_PART below is 1 for 23 parts. All
    // of them are expected, so a count above 0 opens the reading and the numbered groups decide
    // how many there are.
    w.integer(system, "NR_JOINT", 1);
    w.integer(system, "NR_FE_MODEL", 1);
    int j = 1;
    for (const auto& joint : joints) {
      hid_t g = w.group(system, "JOINT_" + std::to_string(j++));
      // The keyword doubles as the ID, so the checks below can find each joint by name even though
      // unknown ones leave no entity and shift the indexes.
      w.text(g, "ID", joint.first);
      w.text(g, "TYPE", joint.first);
    }
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.text(fe, "ID", "Model");
    w.integer(fe, "NR_PART", 1);
    int p = 1;
    for (const auto& type : types) {
      hid_t g = w.group(fe, "PART_" + std::to_string(p++));
      w.text(g, "ID", type.first);
      w.text(g, "ELMTYP", type.first);
      w.integer(g, "NR_ELEM", 1);
      w.ints(g, "ELEMENT_ID", 0, 1, {5});
    }
  }
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  auto* system = collection(animation->fnGetGenericEntity(1));
  for (const auto& joint : joints) {
    auto* entity = system->fnGetEntityData(joint.first);
    if (joint.second == 0) {
      EXPECT_EQ(entity, nullptr) << joint.first;
    } else {
      ASSERT_NE(entity, nullptr) << joint.first;
      EXPECT_EQ(entity->fnGetDataSubType(), joint.second) << joint.first;
    }
  }
  // The FE model comes after the joints, so it is the last entity however many joints were
  // dropped.
  auto* model = collection(system->fnGetEntityData(system->fnGetNoOfEntities() - 1));
  ASSERT_NE(model, nullptr);
  // An unknown element type keeps its place as a part, unlike an unknown joint, so index i of the
  // table is also index i in the model.
  ASSERT_EQ(model->fnGetNoOfEntities(), static_cast<int>(std::size(types)));
  for (size_t i = 0; i < std::size(types); ++i) {
    auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(static_cast<int>(i)));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->fnGetElementType(), types[i].second.first) << types[i].first;
    EXPECT_EQ(part->fnGetNrOfTop(), types[i].second.second) << types[i].first;
    // A part of unknown type has no elements, although the file gives it one with an ID.
    EXPECT_EQ(part->fnGetNrOfElements(0), types[i].second.first ? 1u : 0u) << types[i].first;
  }
}

// Contour frames are read in place: slots of a missing dataset and the items a narrower
// dataset does not reach read as 0, as in a table of zeros.
TEST_F(Hdf5LoaderTest, ContourSlotsNoDatasetReachesAreZero) {
  const std::string file = path("contours.h5");
  {
    Writer w(file);
    hid_t model = w.group(w.root(), "MODEL_0");
    w.text(model, "TYPE", "KALVOR_ANIMATION");
    w.text(model, "VERSION", "V1");
    w.integer(model, "NR_SYSTEM", 1);
    hid_t system = w.group(model, "SYSTEM_1");
    w.text(system, "ID", "Occupant");
    w.integer(system, "NR_FE_MODEL", 1);
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.text(fe, "ID", "Bag");
    w.integer(fe, "NR_NODE", 4);
    w.integer(fe, "NR_PART", 1);
    w.ints(fe, "NODE_ID", 1, 4, {1, 2, 3, 4});
    w.integer(fe, "CONTOUR_INFO", 3);
    w.names(fe, "CONTOUR_INFO", {"nodal velocities", "nodal accelerations", "contact forces"});
    hid_t part = w.group(fe, "PART_1");
    w.text(part, "ID", "Panel");
    w.text(part, "ELMTYP", "SHELL3");
    w.integer(part, "NR_ELEM", 8);
    w.ints(part, "ELEMENT_ID", 0, 8, {11, 12, 13, 14, 15, 16, 17, 18});
    w.integer(part, "CONTOUR_INFO", 1);
    w.names(part, "CONTOUR_INFO", {"thickness"});
    for (int n = 1; n <= 2; ++n) {
      hid_t time = w.group(w.root(), "TIME_" + std::to_string(n));
      w.real(time, "TIME", 0.001f * static_cast<float>(n));
      hid_t frameModel = w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1");
      w.floats(frameModel, "COORDINATES", 3, 4, counting(12, 1.0f));
      w.floats(frameModel, "nodal velocities", 3, 4, counting(12, 100.0f * n));
      w.floats(frameModel, "contact forces", 3, 2, counting(6, 200.0f * n)); // 2 of 4 nodes
      w.floats(w.group(frameModel, "PART_1"), "thickness", 1, 5, counting(5, 300.0f * n));
    }
  }
  CFLHdf5Loader loader;
  auto animation = loadAnimation(loader, file);
  ASSERT_TRUE(animation);
  animation->fnUpdateOffset();
  ASSERT_EQ(loader.fnLoadNextFrame(), 1);
  ASSERT_EQ(loader.fnLoadNextFrame(), 2);
  auto* system = collection(animation->fnGetGenericEntity(1));
  ASSERT_NE(system, nullptr);
  auto* model = dynamic_cast<postdata::CADFeModelColl*>(
      system->fnGetEntityData(system->fnGetNoOfEntities() - 1));
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->fnGetNoOfNodeContourString(), 9);
  auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(0));
  ASSERT_NE(part, nullptr);
  for (int f = 0; f < 2; ++f) {
    const float n = static_cast<float>(f + 1);
    for (int c = 0; c < 9; ++c)
      for (int k = 0; k < 4; ++k) {
        float expected = 0.0f;
        if (c < 3)
          expected = 100.0f * n + static_cast<float>(4 * c + k);
        else if (c >= 6 && k < 2)
          expected = 200.0f * n + static_cast<float>(2 * (c - 6) + k);
        EXPECT_EQ(model->fnGetContourValue(f, c, k), expected) << f << " " << c << " " << k;
      }
    for (int e = 0; e < 8; ++e)
      EXPECT_EQ(part->fnGetContourValue(f, 0, e), e < 5 ? 300.0f * n + static_cast<float>(e) : 0.0f)
          << f << " " << e;
  }
}

} // namespace

namespace {

// Counts as the file gives them, where no dataset (or only part of one) backs them: the
// model the counts describe, as long as a file of this size can describe it.
TEST_F(Hdf5LoaderTest, CountsAsTheFileGivesThemWithoutDatasetsBehindThem) {
  struct Case {
    const char* what;
    int nodes;
    std::vector<int> nodeIds; // "NODE_ID" of the FE model; empty: none
    int elements;
    std::vector<int> elementIds;  // "ELEMENT_ID" of the part; empty: none
    std::vector<int> topology;    // "TOPOLOGY", 4 rows; empty: none
    unsigned int expectNodeId1;   // identifier of node 1 (0-based)
    unsigned int expectElementId; // identifier of element 1
    unsigned int expectTopology;  // first node of element 1 (from 0); 0: none given
  };
  const Case cases[] = {
      {"nodes without identifiers or coordinates", 4, {}, 1, {9}, {}, 0, 0, 0},
      {"fewer identifiers than nodes", 10, {5, 6, 7}, 1, {9}, {}, 6, 0, 0},
      {"fewer element identifiers than elements", 4, {}, 5, {11, 12}, {}, 0, 12, 0},
      {"topology only, for three of five elements",
       4,
       {},
       5,
       {},
       {1, 2, 3, 2, 3, 4, 3, 4, 1, 4, 1, 2},
       0,
       0,
       1},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path(("counts" + std::to_string(index++) + ".h5").c_str());
    {
      Writer w(file);
      hid_t model = w.group(w.root(), "MODEL_0");
      w.text(model, "TYPE", "KALVOR_ANIMATION");
      w.integer(model, "NR_SYSTEM", 1);
      hid_t system = w.group(model, "SYSTEM_1");
      w.integer(system, "NR_FE_MODEL", 1);
      hid_t fe = w.group(system, "FE_MODEL_1");
      w.integer(fe, "NR_NODE", c.nodes);
      if (!c.nodeIds.empty())
        w.ints(fe, "NODE_ID", 1, c.nodeIds.size(), c.nodeIds);
      w.integer(fe, "CONTOUR_INFO", 2);
      w.names(fe, "CONTOUR_INFO", {"nodal velocities", "contact forces"});
      w.integer(fe, "NR_PART", 1);
      hid_t part = w.group(fe, "PART_1");
      w.text(part, "ID", "Skin");
      w.text(part, "ELMTYP", "QUAD");
      w.integer(part, "NR_ELEM", c.elements);
      if (!c.elementIds.empty())
        w.ints(part, "ELEMENT_ID", 1, c.elementIds.size(), c.elementIds);
      if (!c.topology.empty())
        w.ints(part, "TOPOLOGY", 4, c.topology.size() / 4, c.topology);
      // A frame of the FE model without any dataset: no coordinates back the nodes.
      w.group(w.group(w.group(w.root(), "TIME_1"), "SYSTEM_1"), "FE_MODEL_1");
    }
    CFLHdf5Loader loader;
    auto animation = loadAnimation(loader, file);
    ASSERT_TRUE(animation) << loader.errorMessage();
    auto* model = dynamic_cast<postdata::CADFeModelColl*>(
        collection(animation->fnGetGenericEntity(1))->fnGetEntityData(0));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->fnGetNoOfNodes(), static_cast<unsigned int>(c.nodes));
    EXPECT_EQ(model->fnGetNodeId(1), c.expectNodeId1);
    EXPECT_EQ(model->fnGetNodeId(static_cast<unsigned int>(c.nodes) - 1), 0u); // none given
    ASSERT_EQ(model->fnGetNoOfNodeContourString(), 6);
    EXPECT_STREQ(model->fnGetNodeContourString(3), "contact forces X");
    auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(0));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->fnGetNrOfElements(0), static_cast<unsigned int>(c.elements));
    EXPECT_EQ(part->fnGetElementId(1), c.expectElementId);
    if (c.expectTopology != 0)
      EXPECT_EQ(part->fnGetTopology(0, 1)[0], c.expectTopology);
    // The frame holds every node: three floats each, zeros where the file gives none.
    animation->fnUpdateOffset();
    ASSERT_EQ(loader.fnLoadNextFrame(), 1);
    animation->fnLoadFrame(0);
    const float* xyz = model->fnGetVertexPointer(0);
    ASSERT_NE(xyz, nullptr);
    EXPECT_EQ(xyz[3 * c.nodes - 1], 0.0f);
  }
}

} // namespace
