/*
 * Loads small kn3 texts, and companions holding contour values, from a private folder and checks
 * the entity tree, frame values, answers and error numbers they give. A test takes ownership of
 * what fnLoadModel returns, calls fnUpdateOffset to give the entities their places in a frame,
 * then calls fnLoadNextFrame to read and store frames. fnLoadFrame picks a stored frame, and
 * fnGetFrameData(0) then reads from it. Calling fnUpdateOffset late leaves the earlier frames
 * without values. Expected numbers come from the fixture functions or from tables in the tests.
 */
#include "loaders/kn3/kn3_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/kn3_files.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace fs = std::filesystem;
using namespace postdata;
using kn3test::value;
using postdatareader::CFLKn3Loader;

namespace {

class Kn3Files : public kn3test::TempDirTest {};

// The one top-level entity holds the rest as children. The pointer stays owned by the animation,
// and is null if that entity is not a collection.
CADEntityCollection* entitiesOf(CDAnimationData* anim) {
  return dynamic_cast<CADEntityCollection*>(anim->fnGetGenericEntity(0));
}

// Finds a child by position, because names repeat: the full model has two entities called Plane_1.
CADGeneric* child(CDAnimationData* anim, int i) { return entitiesOf(anim)->fnGetEntityData(i); }

// Loads every announced frame; answers the fnLoadNextFrame results.
std::vector<int> loadAllFrames(CFLKn3Loader& loader, int calls) {
  // Calls go on after a final answer, so a test can ask for more calls than there are frames and
  // see what follows the end.
  std::vector<int> answers;
  for (int i = 0; i < calls; ++i)
    answers.push_back(loader.fnLoadNextFrame());
  return answers;
}

// Children of "Entities" of the full model, in order.
struct EntityRow {
  const char* id;
  unsigned int type, sub, offset;
};
// Each offset is the previous one plus that entity's number of floats: the ellipsoid has 7, so the
// cylinder starts at 7; joint 87 + 14 = 101; point 101 + 10 = 111; FE model with 8 nodes of 3
// floats 111 + 24 = 135. Inserting a row shifts the offsets after it and the child indices used in
// the tests below.
const EntityRow kFullEntities[] = {
    {"Ellipsoid_1", 5, 25, 0},     {"Cylinder_1", 5, 22, 7}, {"Plane_1", 5, 24, 14},
    {"Plane_2", 5, 24, 23},        {"Plane_1", 5, 24, 32},   {"Kelvin_1", 8, 70, 41},
    {"Belt_1", 8, 67, 47},         {"Maxwell_1", 8, 71, 53}, {"Marker_1", 2, 2, 59},
    {"Acclerometer_1", 6, 26, 66}, {"Body_1", 1, 1, 73},     {"Body_2", 1, 1, 80},
    {"Joint_1", 7, 57, 87},        {"Point_1", 8, 72, 101},  {"FEModel_1", 10, 10, 111},
    {"Jet_2", 12, 34, 135},        {"Jet_3", 12, 33, 145},   {"Muscle_1", 5, 23, 155},
};
// The last offset, 155, plus the muscle's 7 floats.
constexpr unsigned int kFullFrameSize = 162;

} // namespace

TEST_F(Kn3Files, FullModelEntitiesFramesAndAnswers) {
  CFLKn3Loader loader;
  const std::string path = write("model.kn3", kn3test::fullModel(3));
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 0);
  EXPECT_EQ(loader.fnGetDataFile(), result.get());
  EXPECT_EQ(anim->fnGetDataType(), FILE_DATATYPE_ANIMATION);
  EXPECT_STREQ(anim->fnGetFilePath(), path.c_str());
  EXPECT_TRUE(anim->isKn3Model());
  EXPECT_EQ(anim->fnGetNoOfFrames(), 3);
  EXPECT_EQ(loader.fnValidFrame(), 1);

  ASSERT_EQ(anim->fnGetNoOfEntities(), 1);
  auto* system = dynamic_cast<CADSystemColl*>(anim->fnGetGenericEntity(0));
  ASSERT_NE(system, nullptr);
  EXPECT_STREQ(system->fnGetID(), "Entities");
  EXPECT_EQ(system->fnGetDataType(), 19u);
  EXPECT_EQ(system->fnGetDataSubType(), 19u);
  EXPECT_TRUE(anim->fnGetHasFeElement());
  EXPECT_EQ(system->fnFirstIndexEntityDataType(1), -1); // no map until the host makes one

  anim->fnUpdateOffset();
  EXPECT_EQ(anim->fnGetFrameSize(), kFullFrameSize);
  ASSERT_EQ(system->fnGetNoOfEntities(), static_cast<int>(std::size(kFullEntities)));
  for (int i = 0; i < system->fnGetNoOfEntities(); ++i) {
    const EntityRow& row = kFullEntities[i];
    CADGeneric* e = system->fnGetEntityData(i);
    SCOPED_TRACE(row.id);
    EXPECT_STREQ(e->fnGetID(), row.id);
    EXPECT_EQ(e->fnGetDataType(), row.type);
    EXPECT_EQ(e->fnGetDataSubType(), row.sub);
    EXPECT_EQ(e->fnGetOffset(), row.offset);
    EXPECT_EQ(e->fnGetParent(), system);
  }

  const SystemCounts* counts = system->fnGetSystemCounts();
  ASSERT_NE(counts, nullptr);
  // The order must match actual below. The counts follow the header, not the tree: iJoints is 2,
  // the header's 5 halved and rounded down, though just one joint became an entity. iTotal is a
  // figure of its own, as the 19 entries before it add up to 16 and the tree has 18 children.
  const int expected[20] = {2, 2, 1, 1, 3, 1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 19};
  const int actual[20] = {counts->iBodies,
                          counts->iJoints,
                          counts->iEllipsoids,
                          counts->iCylinders,
                          counts->iPlanes,
                          counts->iMuscles,
                          counts->iCardanRestraints,
                          counts->iPointRestraints,
                          counts->iFlexTorRestraints,
                          counts->iKelvinRestraints,
                          counts->iMaxwellRestraints,
                          counts->iBelts,
                          counts->iBodySensors,
                          counts->iRelBodySensors,
                          counts->iSurfaceDistSensors,
                          counts->iAccelerometers,
                          counts->iMarkers,
                          counts->iReserved1,
                          counts->iReserved2,
                          counts->iTotal};
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(actual[i], expected[i]) << "count " << i;

  // Header dimensions of ellipsoids and cylinders.
  auto* ellipsoid = dynamic_cast<CADGeometryED*>(child(anim, 0));
  auto* cylinder = dynamic_cast<CADGeometryED*>(child(anim, 1));
  ASSERT_TRUE(ellipsoid && cylinder);
  ASSERT_EQ(ellipsoid->fnGetNoOfDimensions(), 4u);
  EXPECT_FLOAT_EQ(ellipsoid->fnGetDimension()[3], 0.4f);
  EXPECT_FLOAT_EQ(cylinder->fnGetDimension()[0], 1.1f);

  // The last frame answers -2 instead of 3, and later calls repeat -2 without storing anything, so
  // the stored count stays at 3.
  EXPECT_EQ(loadAllFrames(loader, 5), (std::vector<int>{1, 2, -2, -2, -2}));
  EXPECT_EQ(anim->fnGetNoOfStoredFrames(), 3);
  EXPECT_EQ(anim->fnGetTimeInfo(0), "0.012500");
  EXPECT_EQ(anim->fnGetTimeInfo(1), "0.020000"); // time after the title line
  EXPECT_EQ(anim->fnGetTimeInfo(2), "0.030000");

  // Values of every kind of entity in every frame, against the file's lines.
  struct Plain {
    int child, line, count;
  };
  // Children 12 and 14 to 16 are missing here because their values span several lines or are
  // reordered or computed; they get checks of their own below.
  const Plain plain[] = {
      {0, kn3test::kEllipsoid, 7},     {1, kn3test::kCylinder, 7}, {2, kn3test::kPlane3a, 9},
      {3, kn3test::kPlane3b, 9},       {4, kn3test::kPlane4, 9},   {5, kn3test::kKelvin, 6},
      {6, kn3test::kBelt, 6},          {7, kn3test::kMaxwell, 6},  {8, kn3test::kMarker, 7},
      {9, kn3test::kAccelerometer, 7}, {10, kn3test::kBody1, 7},   {11, kn3test::kBody2, 7},
      {13, kn3test::kPoint, 10},       {17, kn3test::kMuscle, 7}};
  for (int f = 1; f <= 3; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    // Frame numbers start at 1 in the fixture and at 0 in fnLoadFrame. The call must succeed
    // before values are read, as the pointers fetched below show the frame it selected.
    ASSERT_TRUE(anim->fnLoadFrame(f - 1));
    for (const Plain& p : plain) {
      float* v = dynamic_cast<CADEntityData*>(child(anim, p.child))->fnGetFrameData(0);
      ASSERT_NE(v, nullptr);
      for (int k = 0; k < p.count; ++k)
        EXPECT_EQ(v[k], value(f, p.line, k)) << child(anim, p.child)->fnGetID() << " " << k;
    }
    // Joint: a1 a2 a3, b1 b2 b3, a4..a7, b4..b7.
    float* joint = dynamic_cast<CADEntityData*>(child(anim, 12))->fnGetFrameData(0);
    const int a = kn3test::kJoint1, b = kn3test::kJoint1 + 1;
    // Slots 0 to 5 take the first three values of both lines, slots 6 to 13 the last four of each:
    // slot 10 is b4, which is value(f, b, 3).
    const float expectedJoint[14] = {value(f, a, 0), value(f, a, 1), value(f, a, 2), value(f, b, 0),
                                     value(f, b, 1), value(f, b, 2), value(f, a, 3), value(f, a, 4),
                                     value(f, a, 5), value(f, a, 6), value(f, b, 3), value(f, b, 4),
                                     value(f, b, 5), value(f, b, 6)};
    for (int k = 0; k < 14; ++k)
      EXPECT_EQ(joint[k], expectedJoint[k]) << k;
    // FE node coordinates.
    float* xyz = dynamic_cast<CADFeModelColl*>(child(anim, 14))->fnGetVertexPointer(0);
    // Node n starts at 3 * n, so node 7 ends at float 23 and the model fills 24 floats.
    for (int n = 0; n < 8; ++n)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(xyz[3 * n + k], value(f, kn3test::kFeNodes + n, k));
    // Jets: position, direction as differences, orientation, rectangular outlet values.
    for (int j = 0; j < 2; ++j) {
      const int l = j == 0 ? kn3test::kJetCircular : kn3test::kJetRectangular;
      float* jet = dynamic_cast<CADEntityData*>(child(anim, 15 + j))->fnGetFrameData(0);
      // Slots 7 to 9 stay zero for a circular jet. For a rectangular one they are 0.5, 0.25 and
      // 0.125, which binary floats hold exactly, so they can be compared without a tolerance.
      const float expectedJet[10] = {
          value(f, l, 0),  value(f, l, 1),   value(f, l, 2),   3, 3, 3, value(f, l, 6),
          j ? 0.5f : 0.0f, j ? 0.25f : 0.0f, j ? 0.125f : 0.0f};
      for (int k = 0; k < 10; ++k)
        EXPECT_EQ(jet[k], expectedJet[k]) << "jet " << j << " " << k;
    }
  }

  // Jet dimensions follow the last frame read; the muscle's is fixed at frame 1.
  auto* circular = dynamic_cast<CADGeometryED*>(child(anim, 15));
  auto* rectangular = dynamic_cast<CADGeometryED*>(child(anim, 16));
  auto* muscle = dynamic_cast<CADGeometryED*>(child(anim, 17));
  ASSERT_EQ(circular->fnGetNoOfDimensions(), 1u);
  EXPECT_FLOAT_EQ(circular->fnGetDimension()[0], 7.5f);
  ASSERT_EQ(rectangular->fnGetNoOfDimensions(), 2u);
  EXPECT_FLOAT_EQ(rectangular->fnGetDimension()[0], 12.0f);
  EXPECT_FLOAT_EQ(rectangular->fnGetDimension()[1], 24.0f);
  ASSERT_EQ(muscle->fnGetNoOfDimensions(), 1u);
  // Frame 3 was the last one read, so a muscle that followed the frames would show value(3, ...)
  // here.
  EXPECT_EQ(muscle->fnGetDimension()[0], value(1, kn3test::kMuscle, 6));
}

TEST_F(Kn3Files, FeModelGroupsPartsAndNodes) {
  CFLKn3Loader loader;
  const std::string path = write("model.kn3", kn3test::fullModel(1));
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(anim, nullptr);
  auto* model = dynamic_cast<CADFeModelColl*>(child(anim, 14));
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ(model->fnGetID(), "FEModel_1");
  ASSERT_EQ(model->fnGetNoOfNodes(), 8);
  const unsigned int nodeIds[8] = {11, 12, 13, 14, 15, 16, 17, 18};
  for (unsigned int k = 0; k < 8; ++k)
    EXPECT_EQ(model->fnGetNodeId(k), nodeIds[k]);
  EXPECT_EQ(model->fnGetNoOfNodeContourString(), 0); // no companion

  struct PartRow {
    const char* type;
    unsigned int code, nodes, elements, firstId;
    std::vector<unsigned int> firstTopology;
  };
  // Topology holds the file's node numbers less one: element 201 is written with nodes 3 4 5 and
  // gives 2, 3, 4. In the collapsed SHELL4 the repeated node has to end up in the last two places.
  const PartRow parts[] = {{"SHELL4", 39, 4, 1, 101, {1, 2, 0, 0}}, // collapsed quad rotated
                           {"MEM3", 41, 3, 2, 201, {2, 3, 4}},
                           {"SOLID8", 35, 8, 1, 301, {0, 1, 2, 3, 4, 5, 6, 7}}};
  ASSERT_EQ(model->fnGetNoOfEntities(), 3);
  for (int p = 0; p < 3; ++p) {
    auto* part = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(p));
    ASSERT_NE(part, nullptr);
    SCOPED_TRACE(parts[p].type);
    EXPECT_STREQ(part->fnGetID(), "FEPart_1"); // numbered within each group
    EXPECT_EQ(part->fnGetDataType(), 11u);
    EXPECT_EQ(part->fnGetParent(), model);
    EXPECT_STREQ(part->fnGetElemType(), parts[p].type);
    EXPECT_EQ(part->fnGetElementType(), parts[p].code);
    EXPECT_EQ(part->fnGetNrOfTop(), parts[p].nodes);
    EXPECT_EQ(part->fnGetNrOfElements(0), parts[p].elements);
    EXPECT_EQ(part->fnGetElementId(0), parts[p].firstId);
    unsigned int* top = part->fnGetTopology(0, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(top, top + parts[p].nodes), parts[p].firstTopology);
    EXPECT_EQ(part->fnGetNoOfElementContourString(), 0);
  }
}

TEST_F(Kn3Files, ElementTypesWithoutPartListAndUnknownTypes) {
  // Two groups of one part each (case-insensitive names), then a model whose part list
  // is empty, then an unknown element type that ends the model description.
  const std::string head = "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 1 0 0 3 0 0 0\n";
  // The first number of a model is its node count, and the node ids close the model: here 1 and 2.
  const std::string model1 = " 2 2 2\n 1 2\ntruss2\n 1 1\n 1\n 7 1 2\nMass1\n 1 2\n 1\n 8 2\n"
                             " 1\n 2\n";
  // Even with no parts the model has to be read up to its node id, 3, or the next model would
  // start at the wrong line.
  const std::string model2 = " 1 2 0\nWHATEVER\n 5\nSHELL4\n 9\n 3\n";
  const std::string model3 = " 1 1 1\n 1\nHEX27\n 1 1\n 1\n 9 1 1 1\n 1\n";
  // After the body's line come four node lines: 2 + 1 + 1 nodes for the three models.
  const std::string frame = " 1.0\n 1 2 3 4 5 6 7\n 1 2 3\n 4 5 6\n 7 8 9\n 10 11 12\n";
  CFLKn3Loader loader;
  const std::string path = write("m.kn3", head + model1 + model2 + model3 + frame);
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(anim, nullptr);
  // Body, FEModel_1, FEModel_2, FEModel_3 (kept as far as it was read).
  ASSERT_EQ(entitiesOf(anim)->fnGetNoOfEntities(), 4);
  auto* m1 = dynamic_cast<CADFeModelColl*>(child(anim, 1));
  auto* m2 = dynamic_cast<CADFeModelColl*>(child(anim, 2));
  auto* m3 = dynamic_cast<CADFeModelColl*>(child(anim, 3));
  ASSERT_TRUE(m1 && m2 && m3);
  ASSERT_EQ(m1->fnGetNoOfEntities(), 2);
  auto* truss = dynamic_cast<CADFePartColl*>(m1->fnGetEntityData(0));
  auto* mass = dynamic_cast<CADFePartColl*>(m1->fnGetEntityData(1));
  EXPECT_EQ(truss->fnGetElementType(), 36u);
  EXPECT_EQ(truss->fnGetNrOfTop(), 2u);
  // The type is matched without regard to case, but the name keeps the file's spelling.
  EXPECT_STREQ(truss->fnGetElemType(), "truss2");
  EXPECT_EQ(mass->fnGetElementType(), 38u);
  EXPECT_EQ(mass->fnGetNrOfTop(), 1u);
  EXPECT_EQ(m1->fnGetNodeId(1), 2u);
  EXPECT_EQ(m2->fnGetNoOfEntities(), 0); // an empty part list creates no parts
  EXPECT_EQ(m2->fnGetNodeId(0), 3u);
  // HEX27 stops the reading, so the third model has its node count but no part.
  EXPECT_EQ(m3->fnGetNoOfEntities(), 0);
  EXPECT_EQ(m3->fnGetNoOfNodes(), 1);
}

TEST_F(Kn3Files, JointTypeCodes) {
  // Every listed code gives its sub-type; 5, 10 and -1 give no entity, and their
  // values take no place in the frame.
  const int codes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, -1};
  // Read side by side with codes; 0 means that no entity is expected.
  const unsigned int subs[] = {47, 47, 57, 59, 65, 0, 62, 45, 46, 56, 0, 64, 66, 63, 58, 0};
  const int n = static_cast<int>(std::size(codes));
  // The header counts two lines per joint, hence 2 * n, which is 32 for the 16 codes.
  std::string text =
      "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 1 " + std::to_string(2 * n) + " 0 0 0 0 0\n";
  for (int code : codes)
    text += " 9 " + std::to_string(code) + "\n";
  text += " 1.0\n" + kn3test::valueLine(1, 1, 7);
  for (int j = 0; j < n; ++j)
    text += kn3test::valueLine(1, 2 + 2 * j, 7) + kn3test::valueLine(1, 3 + 2 * j, 7);

  CFLKn3Loader loader;
  std::unique_ptr<CDGenericData> result(loader.fnLoadModel(write("j.kn3", text).c_str()));
  auto* anim = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(anim, nullptr);
  anim->fnUpdateOffset();
  EXPECT_EQ(loader.fnLoadNextFrame(), -2);
  ASSERT_TRUE(anim->fnLoadFrame(0));
  // Child 0 is the body. next moves only for codes that give an entity, while names keep the
  // file's count: code 6 is the sixth joint child but is called Joint_7.
  int next = 1;
  for (int j = 0; j < n; ++j) {
    if (subs[j] == 0)
      continue;
    SCOPED_TRACE(codes[j]);
    auto* joint = dynamic_cast<CADEntityData*>(child(anim, next++));
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->fnGetID(), "Joint_" + std::to_string(j + 1));
    EXPECT_EQ(joint->fnGetDataType(), 7u);
    EXPECT_EQ(joint->fnGetDataSubType(), subs[j]);
    EXPECT_EQ(joint->fnGetFrameData(0)[0], value(1, 2 + 2 * j, 0));
    EXPECT_EQ(joint->fnGetFrameData(0)[13], value(1, 3 + 2 * j, 6));
  }
  EXPECT_EQ(entitiesOf(anim)->fnGetNoOfEntities(), next);
  // Thirteen joints remain, so next is 14 and the frame has 7 + 14 * 13 = 189 floats.
  EXPECT_EQ(anim->fnGetFrameSize(), 7u + 14u * (next - 1));
}

TEST_F(Kn3Files, HeaderCounts) {
  struct Row {
    const char* counts;
    int bodies, joints;
  };
  // Bodies are the sum of the 9th and 10th counts, 2 + 3 = 5, and joints are half of the 11th,
  // rounded down: 13 gives 6. A negative 9th count is accepted while the sum is not negative: -1 +
  // 1 gives 0 bodies.
  const Row rows[] = {{" 0 0 0 0 0 0 0 0 2 3 12 0 0 0 0 0", 5, 6},
                      {" 0 0 0 0 0 0 0 0 0 1 13 0 0 0 0 0", 1, 6},
                      {" 0 0 0 0 0 0 0 0 -1 1 1 0 0 0 0 0", 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.counts);
    std::string text = std::string("KIN3,R5.2\n\n\n") + row.counts + "\n";
    // Joint type 2 gives an entity, so the number of children is bodies plus joints.
    for (int j = 0; j < row.joints; ++j)
      text += " 1 2\n";
    CFLKn3Loader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(write("c.kn3", text).c_str()));
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    ASSERT_NE(anim, nullptr);
    auto* system = dynamic_cast<CADSystemColl*>(anim->fnGetGenericEntity(0));
    EXPECT_EQ(system->fnGetSystemCounts()->iBodies, row.bodies);
    EXPECT_EQ(system->fnGetSystemCounts()->iJoints, row.joints);
    EXPECT_EQ(system->fnGetNoOfEntities(), row.bodies + row.joints);
    // No frame in the file: the load succeeds and no frame is delivered.
    EXPECT_EQ(anim->fnGetNoOfFrames(), 0);
    // Without frames the answer is 0, not -2, and the file still counts as valid.
    EXPECT_EQ(loadAllFrames(loader, 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(loader.fnValidFrame(), 1);
  }
}

TEST_F(Kn3Files, CutLastFrame) {
  const std::string full = kn3test::fullModel(3);
  const std::string two = kn3test::fullModel(2);
  struct Row {
    const char* what;
    std::string text;
    int frames, valid;
  };
  // A frame counts once its values are complete. A time with no values after it makes the end
  // invalid, while mere blanks there do not, and a missing final newline loses nothing.
  const Row rows[] = {
      {"cut inside the third frame", full.substr(0, full.size() - 200), 2, -1},
      {"ends after the third time", two + " 30.0\n", 2, -1},
      {"ends before the third time", two + "  \n", 2, 1},
      {"last line without newline", full.substr(0, full.size() - 1), 3, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CFLKn3Loader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(write("cut.kn3", row.text).c_str()));
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->fnGetNoOfFrames(), row.frames);
    EXPECT_EQ(loader.fnValidFrame(), row.valid);
    anim->fnUpdateOffset();
    std::vector<int> expected;
    // Two frames give 1, -2 and three give 1, 2, -2: the last frame has -2 in place of its number.
    for (int f = 1; f < row.frames; ++f)
      expected.push_back(f);
    expected.push_back(-2);
    EXPECT_EQ(loadAllFrames(loader, row.frames), expected);
    EXPECT_EQ(anim->fnGetNoOfStoredFrames(), row.frames);
  }
}

TEST_F(Kn3Files, ContourCompanions) {
  struct Row {
    const char* extension;
    const char* firstNodeContour;
    const char* lastNodeContour;
  };
  const Row rows[] = {
      {"fai", "nodal internal forces X", "nodal external torques Z"},
      {"cntani", "contact forces X", "Shear contact stresses Z"},
      {"FAI", "nodal internal forces X", "nodal external torques Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extension);
    write("model.kn3", kn3test::fullModel(3));
    // The companion ends after two frames: the third frame loads without contours.
    const std::string companion =
        write(std::string("model.") + row.extension, kn3test::fullCompanion(2));
    CFLKn3Loader loader;
    // The companion's path is what gets loaded; the loader finds model.kn3 beside it by the shared
    // stem, and the result keeps the companion's path.
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(companion.c_str()));
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    ASSERT_NE(anim, nullptr);
    EXPECT_STREQ(anim->fnGetFilePath(), companion.c_str());
    EXPECT_FALSE(anim->isKn3Model());
    auto* model = dynamic_cast<CADFeModelColl*>(child(anim, 14));
    ASSERT_EQ(model->fnGetNoOfNodeContourString(), 12);
    EXPECT_STREQ(model->fnGetNodeContourString(0), row.firstNodeContour);
    EXPECT_STREQ(model->fnGetNodeContourString(11), row.lastNodeContour);
    EXPECT_STREQ(anim->fnGetNodeContourString(11), row.lastNodeContour);
    EXPECT_EQ(anim->fnGetNodeContourString(12), nullptr);

    auto* shell = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(0));
    auto* membrane = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(1));
    auto* solid = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(2));
    EXPECT_EQ(shell->fnGetNoOfElementContourString(), 20);
    EXPECT_STREQ(shell->fnGetElementContourString(19), "third damage parameter");
    EXPECT_EQ(membrane->fnGetNoOfElementContourString(), 10);
    EXPECT_STREQ(membrane->fnGetElementContourString(9), "angle between the 2 threads");
    EXPECT_EQ(solid->fnGetNoOfElementContourString(), 11);
    EXPECT_STREQ(solid->fnGetElementContourString(2), "stress in zz-direction");
    EXPECT_STREQ(anim->fnGetElementContourString(0), "stress in xx-direction mid");

    anim->fnUpdateOffset();
    // The frame count comes from the model, so a companion that ends early costs contours but no
    // frames.
    EXPECT_EQ(loadAllFrames(loader, 3), (std::vector<int>{1, 2, -2}));
    EXPECT_EQ(model->fnGetNoOfContourFrames(), 2);
    EXPECT_EQ(solid->fnGetNoOfContourFrames(), 2);
    for (int f = 1; f <= 2; ++f) {
      SCOPED_TRACE(f);
      using kn3test::elementContour;
      using kn3test::nodeContour;
      // The first and last node with the first, sixth and last contour are enough to expose a
      // shifted row or column.
      for (int n : {0, 7})
        for (int c : {0, 5, 11})
          EXPECT_EQ(model->fnGetContourValue(f - 1, c, n), nodeContour(f, n, c));
      // Shells: mid = mean of outer and inner, then inner, outer; the rest as read.
      auto s = [&](int k) { return elementContour(f, 0, 0, k); };
      // Shell elements have 15 values. The first five are outer and the next five inner; each pair
      // becomes three contours, and the last five follow unchanged, which makes 20. Contours 0 to
      // 2 come from values 0 and 5, contours 12 to 14 from values 4 and 9, and contour 15 is value
      // 10.
      EXPECT_FLOAT_EQ(shell->fnGetContourValue(f - 1, 0, 0), (s(0) + s(5)) * 0.5f);
      EXPECT_EQ(shell->fnGetContourValue(f - 1, 1, 0), s(5));
      EXPECT_EQ(shell->fnGetContourValue(f - 1, 2, 0), s(0));
      EXPECT_FLOAT_EQ(shell->fnGetContourValue(f - 1, 12, 0), (s(4) + s(9)) * 0.5f);
      EXPECT_EQ(shell->fnGetContourValue(f - 1, 14, 0), s(4));
      EXPECT_EQ(shell->fnGetContourValue(f - 1, 15, 0), s(10));
      EXPECT_EQ(shell->fnGetContourValue(f - 1, 19, 0), s(14));
      // Membranes: values 6 to 10 of 15 are dropped.
      for (int e = 0; e < 2; ++e) {
        // Contours 0 to 4 are values 0 to 4, and contours 5 to 9 are values 10 to 14, a shift of
        // five.
        EXPECT_EQ(membrane->fnGetContourValue(f - 1, 0, e), elementContour(f, 1, e, 0));
        EXPECT_EQ(membrane->fnGetContourValue(f - 1, 4, e), elementContour(f, 1, e, 4));
        EXPECT_EQ(membrane->fnGetContourValue(f - 1, 5, e), elementContour(f, 1, e, 10));
        EXPECT_EQ(membrane->fnGetContourValue(f - 1, 9, e), elementContour(f, 1, e, 14));
      }
      // Solids: t3..t8, t0, t2, t9..t11.
      const int solidSource[11] = {3, 4, 5, 6, 7, 8, 0, 2, 9, 10, 11};
      for (int c = 0; c < 11; ++c)
        EXPECT_EQ(solid->fnGetContourValue(f - 1, c, 0), elementContour(f, 2, 0, solidSource[c]));
    }
  }
}

TEST_F(Kn3Files, CompanionFlagsAndIgnoredCompanions) {
  write("model.kn3", kn3test::fullModel(1));
  const std::string full = kn3test::fullCompanion(1);
  struct Row {
    const char* what;
    std::string companion;
    int nodeContours, shellContours, nodeFrames, shellFrames;
  };
  std::string flag1 = full, flag2 = full;
  flag1.replace(full.find("\n 3\n"), 4, "\n 1\n");
  flag2.replace(full.find("\n 3\n"), 4, "\n 2\n");
  // Flag 1: only the node values follow; flag 2: only the element values.
  flag1 =
      flag1.substr(0, flag1.find(" " + std::to_string(int(kn3test::elementContour(1, 0, 0, 0)))));
  // Builds the flag 2 file by hand: tag, flag and time 12.5, then the text from the first element
  // value on. The cuts look for that value with its leading blank, so it must not occur earlier in
  // the companion.
  std::string elementsOnly =
      "FEMANI,R5.2\n 2\n 12.5\n" +
      full.substr(full.find(" " + std::to_string(int(kn3test::elementContour(1, 0, 0, 0)))));
  // The numbers are node names, shell names, node frames and shell frames. Once the tag is found
  // the flag decides the names, so they exist even when the file ends before any value; a frame
  // counts only when its values are there. In the last row the cut falls in the node values, so
  // the shells get no frame either.
  const Row rows[] = {
      {"node contours only", flag1, 12, 0, 1, 0},
      {"element contours only", elementsOnly, 0, 20, 0, 1},
      {"flag 0", "FEMANI,R5.2\n 0\n 10.0\n", 0, 0, 0, 0},
      {"no FEMANI line", "FEMANI R5.2\n 3\n 10.0\n", 0, 0, 0, 0},
      {"empty companion", "", 0, 0, 0, 0},
      {"ends before the first frame", "FEMANI,R5.2\n 3\n", 12, 20, 0, 0},
      {"ends inside the node values", full.substr(0, full.size() / 3), 12, 20, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = write("model.fai", row.companion);
    CFLKn3Loader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    ASSERT_NE(anim, nullptr);
    auto* model = dynamic_cast<CADFeModelColl*>(child(anim, 14));
    auto* shell = dynamic_cast<CADFePartColl*>(model->fnGetEntityData(0));
    EXPECT_EQ(model->fnGetNoOfNodeContourString(), row.nodeContours);
    EXPECT_EQ(shell->fnGetNoOfElementContourString(), row.shellContours);
    anim->fnUpdateOffset();
    EXPECT_EQ(loader.fnLoadNextFrame(), -2);
    EXPECT_EQ(anim->fnGetNoOfStoredFrames(), 1);
    EXPECT_EQ(model->fnGetNoOfContourFrames(), row.nodeFrames);
    EXPECT_EQ(shell->fnGetNoOfContourFrames(), row.shellFrames);
  }
}

TEST_F(Kn3Files, Refusals) {
  const std::string good = kn3test::fullModel(1);
  struct Row {
    const char* what;
    const char* file;
    std::string content; // empty: the file is not written
    const char* load;
    int error;
  };
  const std::string noTag = "KIN3 R5.2\n" + good.substr(good.find('\n') + 1);
  // 1105 is for a path that does not exist, 1108 and 1109 for a cntani or fai file without its
  // kn3, and 1107 for refused content. A sum of -3 + 1 = -2 bodies is negative, 2147483648 is one
  // more than a 32-bit int holds, and 2000000000 fits an int but cannot be met by so short a file.
  const Row rows[] = {
      {"missing file", nullptr, "", "none.kn3", 1105},
      {"missing companion", nullptr, "", "none.fai", 1105},
      {"fai without its kn3", "lone.fai", "FEMANI,R5.2\n", "lone.fai", 1109},
      {"cntani without its kn3", "lone.cntani", "FEMANI,R5.2\n", "lone.cntani", 1108},
      {"empty file", "empty.kn3", "", "empty.kn3", 1107},
      {"first line without tag", "tag.kn3", noTag, "tag.kn3", 1107},
      {"tag on the second line", "late.kn3", "header\nKIN3,R5.2\n\n 0\n", "late.kn3", 1107},
      {"15 counts", "short.kn3", "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 1 0 0 0 0 0\n", "short.kn3",
       1107},
      {"word among the counts", "word.kn3", "KIN3,R5.2\n\n\n 0 0 0 0 x 0 0 0 0 1 0 0 0 0 0 0\n",
       "word.kn3", 1107},
      {"negative sum", "neg.kn3", "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 -3 1 2 0 0 0 0 0\n", "neg.kn3",
       1107},
      {"count of 2^31", "big.kn3", "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 2147483648 0 0 0 0 0 0\n",
       "big.kn3", 1107},
      {"count beyond the file", "many.kn3",
       "KIN3,R5.2\n\n\n 0 0 0 0 0 0 0 0 0 2000000000 0 0 0 0 0 0\n", "many.kn3", 1107},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A null name leaves the file out; the empty-file row has a name and so writes zero bytes.
    if (row.file)
      write(row.file, row.content);
    CFLKn3Loader loader;
    const std::string path = (dir / row.load).string();
    EXPECT_EQ(loader.fnLoadModel(path.c_str()), nullptr);
    EXPECT_EQ(loader.fnGetErrorNum(), row.error);
    // After a refusal the loader holds no result, so the next frame call has nothing to fill and
    // answers -1.
    EXPECT_EQ(loader.fnGetDataFile(), nullptr);
    EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  }
}

TEST_F(Kn3Files, AppendContourCheck) {
  write("good.fai", "xx FEMANI,R5.2 yy\n");
  write("bad.cntani", "FEMANI\nFEMANI,R5.2\n");
  write("empty.fai", "");
  struct Row {
    const char* file;
    int answer;
  };
  // The tag counts anywhere in the first line, but not on the second. The file matters only for
  // companion extensions: missing.kn3 and noextension do not exist and still answer 1.
  const Row rows[] = {{"good.fai", 1},    {"bad.cntani", 0},  {"empty.fai", 0},
                      {"missing.fai", 0}, {"missing.kn3", 1}, {"noextension", 1}};
  CFLKn3Loader loader;
  for (const Row& row : rows)
    EXPECT_EQ(loader.fnAppendContour((dir / row.file).string().c_str()), row.answer) << row.file;
  EXPECT_EQ(loader.fnGetDataFile(), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 0);
}

TEST_F(Kn3Files, ReloadAndFramesWithoutOffsets) {
  const std::string path = write("model.kn3", kn3test::fullModel(3));
  CFLKn3Loader loader;
  std::unique_ptr<CDGenericData> first(loader.fnLoadModel(path.c_str()));
  auto* anim1 = dynamic_cast<CDAnimationData*>(first.get());
  ASSERT_NE(anim1, nullptr);
  // Frames before fnUpdateOffset carry no values; a later fnUpdateOffset takes effect at
  // the next frame.
  EXPECT_EQ(loader.fnLoadNextFrame(), 1);
  anim1->fnUpdateOffset();
  EXPECT_EQ(loader.fnLoadNextFrame(), 2);
  // Index 1 is the second frame, the first one read with offsets in place.
  ASSERT_TRUE(anim1->fnLoadFrame(1));
  EXPECT_EQ(dynamic_cast<CADEntityData*>(child(anim1, 10))->fnGetFrameData(0)[0],
            value(2, kn3test::kBody1, 0));
  ASSERT_TRUE(anim1->fnLoadFrame(0));
  // Offsets are not applied to frames already stored, so this one stays without values.
  EXPECT_EQ(dynamic_cast<CADEntityData*>(child(anim1, 10))->fnGetFrameData(0), nullptr);

  // A second load starts afresh; the first result keeps its frames.
  std::unique_ptr<CDGenericData> second(loader.fnLoadModel(path.c_str()));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second.get(), first.get());
  dynamic_cast<CDAnimationData*>(second.get())->fnUpdateOffset();
  EXPECT_EQ(loadAllFrames(loader, 3), (std::vector<int>{1, 2, -2}));
  // Still 2: the three frames just loaded went to the second result.
  EXPECT_EQ(anim1->fnGetNoOfStoredFrames(), 2);
}

TEST_F(Kn3Files, ConvertedFileIsDeletedWithItsLoader) {
  const std::string kn3 = write("part.kn3", kn3test::fullModel(1));
  const std::string kept = write("other.kn3", kn3test::fullModel(1));
  std::unique_ptr<CDGenericData> result;
  {
    CFLKn3Loader loader;
    result.reset(loader.fnLoadModel(kn3.c_str()));
    ASSERT_NE(result, nullptr);
    result->fnSetFilePath((dir / "part.IGS").string().c_str());
    // Marks the loaded kn3 as the product of a conversion; the loader's destructor at the end of
    // this block then deletes it.
    loader.setConvertedFrom((dir / "part.IGS").string());
    result.reset(); // the caller may drop the result before the loader
  }
  EXPECT_FALSE(fs::exists(kn3));
  {
    CFLKn3Loader loader;
    // Without setConvertedFrom the loader leaves its file alone. Here too the result goes first,
    // as other is declared after the loader and so destroyed before it.
    std::unique_ptr<CDGenericData> other(loader.fnLoadModel(kept.c_str()));
    ASSERT_NE(other, nullptr);
  }
  EXPECT_TRUE(fs::exists(kept));
}
