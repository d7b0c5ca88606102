// Bad HDF5 input: truncated files, datasets of the wrong type or shape, counts far
// beyond what the file holds, links back to an ancestor or into another file. Each
// gives a clean null or partial result with an error number (and a message where a file
// of ours is refused): no crash, no hang, no allocation from a count the file does not
// back.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fixtures/hdf5_fixture.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace {

using hdf5_fixture::counting;
using hdf5_fixture::Writer;
using postdata::CADEntityCollection;
using postdata::CDAnimationData;
using postdatareader::CFLHdf5Loader;

// Writes deliberately broken or inconsistent HDF5 files into a temporary directory and checks what
// the loader makes of them. A test fills a file inside an inner scope, so that Writer is destroyed
// before the loader opens the path. The shared loading helper then takes ownership of the returned
// model, steps through its frames and reports how many there were. The assertions that follow read
// counts, values and error numbers, and so fix which content is dropped, filled with zeros or cut
// down to what the file can back.
class Hdf5BadInputTest : public kn3test::TempDirTest {
protected:
  std::string path(const char* name) { return (dir / name).string(); }

  // Loads, steps through every frame and answers the animation (null when refused).
  std::unique_ptr<postdata::CDGenericData> loadAll(CFLHdf5Loader& loader, const std::string& file,
                                                   int* frames = nullptr) {
    // Takes ownership of the raw pointer at once. A refused file gives null, the cast below then
    // gives null too, and the caller gets null with a frame count of 0.
    std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
    int count = 0;
    if (auto* animation = dynamic_cast<CDAnimationData*>(result.get())) {
      animation->fnUpdateOffset();
      // A return of 0 or less ends the stepping. The limit of 100 makes a file that keeps offering
      // frames end as a wrong count instead of a hang.
      while (loader.fnLoadNextFrame() > 0 && count < 100)
        ++count;
    }
    if (frames != nullptr)
      *frames = count;
    return result;
  }

  // A model group of the animation kind with one system, ready for more content.
  static hid_t animationModel(Writer& w) {
    // The handle goes back to the caller, who must add SYSTEM_1 itself: NR_SYSTEM announces one
    // system but no group is created for it here.
    hid_t model = w.group(w.root(), "MODEL_0");
    w.text(model, "TYPE", "KALVOR_ANIMATION");
    w.integer(model, "NR_SYSTEM", 1);
    return model;
  }

  // Null when the entity is not a collection. The holder is dereferenced unchecked, so it must not
  // be null.
  static CADEntityCollection* child(CADEntityCollection* holder, int index) {
    return dynamic_cast<CADEntityCollection*>(holder->fnGetEntityData(index));
  }
};

// Refusing a cut file and loading part of it are both accepted. What is fixed is that stepping
// through the frames ends and that a refusal carries one of two error numbers and an empty
// message.
TEST_F(Hdf5BadInputTest, TruncatedFilesAtSeveralLengths) {
  const std::string whole = path("whole.h5");
  hdf5_fixture::writeAnimation(whole, 3);
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t size = bytes.size();
  // The first lengths end before, inside and right after the 8-byte HDF5 signature, the later ones
  // inside the content. No length may exceed size, because write copies that many bytes from the
  // buffer; size - 200 is unsigned and would wrap for a smaller file.
  for (size_t length : {size_t(0), size_t(4), size_t(8), size_t(100), size_t(512), size_t(2048),
                        size / 3, size / 2, size - 200, size - 1}) {
    const std::string cut = path("cut.h5");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it. Truncation removes the previous, possibly longer cut.
    std::ofstream(cut, std::ios::binary | std::ios::trunc).write(bytes.data(), length);
    // A fresh loader for each length, so the error number checked below belongs to this cut alone.
    CFLHdf5Loader loader;
    auto result = loadAll(loader, cut);
    if (!result) {
      EXPECT_TRUE(loader.fnGetErrorNum() == 1105 || loader.fnGetErrorNum() == 1107) << length;
      EXPECT_EQ(loader.errorMessage(), "") << length;
    }
  }
}

// Each dataset here contradicts its neighbours in type or shape, yet the model and its single
// frame must still load, with the usable values kept and the rest left out or zero.
TEST_F(Hdf5BadInputTest, DatasetsOfTheWrongTypeOrShape) {
  const std::string file = path("shapes.h5");
  {
    Writer w(file);
    hid_t model = animationModel(w);
    w.integer(model, "NR_BODY", 2);
    w.text(w.group(model, "BODY_1"), "ID", "A");
    w.text(w.group(model, "BODY_2"), "ID", "B");
    hid_t system = w.group(model, "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", 1);
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.integer(fe, "NR_NODE", 3);
    w.integer(fe, "NR_PART", 1);
    // The count promises two contour names, but the dataset under the same key holds numbers, so
    // the model must end up with no contour names at all.
    w.integer(fe, "CONTOUR_INFO", 2);
    w.floats(fe, "CONTOUR_INFO", 2, 2, {1, 2, 3, 4}); // numbers where names belong
    w.names(fe, "NODE_ID", {"a", "b", "c"});          // chars where ints belong
    hid_t part = w.group(fe, "PART_1");
    w.text(part, "ELMTYP", "QUAD");
    w.integer(part, "NR_ELEM", 2);
    w.floats(part, "ELEMENT_ID", 0, 2, {1.5f, 2.5f});
    w.ints(part, "TOPOLOGY", 0, 2, {1, 2}); // one row where four belong
    hid_t time = w.group(w.root(), "TIME_1");
    // Seven rows in one column hold 10 to 16, which is complete data for body A and nothing for
    // body B.
    w.floats(time, "BODY_POS_ORI", 7, 1, counting(7, 10)); // one column for two bodies
    hid_t frameSystem = w.group(time, "SYSTEM_1");
    hid_t frameModel = w.group(frameSystem, "FE_MODEL_1");
    // Row 0 is x with 100 to 104, row 1 is y with 105 to 109. The row for z is missing and there
    // are two columns more than NR_NODE.
    w.floats(frameModel, "COORDINATES", 2, 5, counting(10, 100)); // 2 rows, 5 columns
    hid_t framePart = w.group(frameModel, "PART_1");
    w.ints(framePart, "FAILED_ELEMENT", 1, 4, {0, -5, 2, 1000000000});
    // A three-dimensional dataset and a string dataset are no matrices.
    const hsize_t dims[3] = {7, 2, 2};
    hid_t space = H5Screate_simple(3, dims, nullptr);
    // The name starts like the group SYSTEM_1 but belongs to a dataset, so a lookup by prefix
    // would hit the wrong object.
    hid_t set = H5Dcreate2(time, "SYSTEM_1X", H5T_NATIVE_FLOAT, space, H5P_DEFAULT, H5P_DEFAULT,
                           H5P_DEFAULT);
    H5Dclose(set);
    H5Sclose(space);
    // The predefined string type is read-only, so a copy is made before its size is set, and the
    // copy has to be closed like any other handle.
    hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, 8);
    const hsize_t n = 2;
    space = H5Screate_simple(1, &n, nullptr);
    set =
        H5Dcreate2(frameSystem, "BODY_POS_ORI", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // Handles made by direct H5 calls are closed by hand, since an open object can keep the HDF5
    // file open beyond the life of Writer.
    H5Dclose(set);
    H5Sclose(space);
    H5Tclose(type);
  }
  CFLHdf5Loader loader;
  int frames = 0;
  auto result = loadAll(loader, file, &frames);
  auto* animation = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(frames, 1);
  animation->fnLoadFrame(0);
  // Entity 0 holds what lies directly under MODEL_0, here the bodies A and B. SYSTEM_1 follows as
  // entity 1.
  auto* zero = dynamic_cast<CADEntityCollection*>(animation->fnGetGenericEntity(0));
  auto* a = dynamic_cast<postdata::CADEntityData*>(zero->fnGetEntityData(0));
  auto* b = dynamic_cast<postdata::CADEntityData*>(zero->fnGetEntityData(1));
  EXPECT_FLOAT_EQ(a->fnGetFrameData(0)[6], 16.0f);
  EXPECT_FLOAT_EQ(b->fnGetFrameData(0)[0], 0.0f); // no column: zeros, not A's values shifted
  auto* model = dynamic_cast<postdata::CADFeModelColl*>(
      dynamic_cast<CADEntityCollection*>(animation->fnGetGenericEntity(1))->fnGetEntityData(0));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->fnGetNoOfNodeContourString(), 0);
  const float* xyz = model->fnGetVertexPointer(0);
  ASSERT_NE(xyz, nullptr);
  EXPECT_FLOAT_EQ(xyz[3], 101.0f); // x, y of node 1; z absent
  EXPECT_FLOAT_EQ(xyz[4], 106.0f);
  EXPECT_FLOAT_EQ(xyz[5], 0.0f);
  auto* part = dynamic_cast<postdata::CADFePartColl*>(model->fnGetEntityData(0));
  ASSERT_NE(part, nullptr);
  // Element indexes are 0-based while the file counts from 1, so index 1 is the second ID.
  EXPECT_EQ(part->fnGetElementId(1), 2u);  // converted from 2.5
  ASSERT_EQ(part->fnGetNrOfFailed(0), 1u); // only element 2 exists among 0, -5, 2, 10^9
  EXPECT_EQ(part->fnGetFailed(0)[0], 1u);
}

TEST_F(Hdf5BadInputTest, AbsurdCountsAreRefused) {
  const std::string file = path("counts.h5");
  {
    Writer w(file);
    hid_t model = animationModel(w);
    w.integer(model, "NR_BODY", INT_MAX);
    w.text(w.group(model, "BODY_1"), "ID", "Only");
    hid_t system = w.group(model, "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", INT_MAX);
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.integer(fe, "NR_STRAP", INT_MAX);
    w.integer(fe, "NR_NODE", INT_MAX);
    w.integer(fe, "NR_PART", 1);
    w.integer(fe, "CONTOUR_INFO", INT_MAX);
    w.names(fe, "CONTOUR_INFO", {"nodal velocities"});
    // Declared with 2^40 columns, but no chunk was ever written.
    const hsize_t dims[2] = {1, hsize_t(1) << 40};
    const hsize_t chunk[2] = {1, 1024};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t plist = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(plist, 2, chunk);
    hid_t set = H5Dcreate2(fe, "NODE_ID", H5T_NATIVE_INT, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    H5Dclose(set);
    hid_t part = w.group(fe, "PART_1");
    w.text(part, "ELMTYP", "SOLID8");
    w.integer(part, "NR_ELEM", INT_MAX);
    set = H5Dcreate2(part, "ELEMENT_ID", H5T_NATIVE_INT, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    H5Dclose(set);
    hid_t time = w.group(w.root(), "TIME_1");
    set = H5Dcreate2(w.group(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "PART_1"),
                     "FAILED_ELEMENT", H5T_NATIVE_INT, space, H5P_DEFAULT, plist, H5P_DEFAULT);
    H5Dclose(set);
    H5Pclose(plist);
    H5Sclose(space);
  }
  const auto start = std::chrono::steady_clock::now();
  CFLHdf5Loader loader;
  auto result = loadAll(loader, file);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The first count no file of this size can describe refuses it, by name.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1107);
  EXPECT_EQ(loader.readerName(), "HDF5 reader");
  EXPECT_NE(loader.errorMessage().find("\"NR_STRAP\" 2147483647 of "
                                       "\"/MODEL_0/SYSTEM_1/FE_MODEL_1\""),
            std::string::npos)
      << loader.errorMessage();
}

TEST_F(Hdf5BadInputTest, LinksBackToAnAncestorAndIntoAnotherFile) {
  const std::string other = path("other.h5");
  hdf5_fixture::writeAnimation(other, 1);
  const std::string file = path("links.h5");
  {
    Writer w(file);
    hid_t model = animationModel(w);
    hid_t system = w.group(model, "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", 1);
    w.integer(system, "NR_WELD", 1);
    // Hard links to ancestors: a weld is the root, the first frame is the root.
    H5Lcreate_hard(w.root(), "/", system, "WELD_1", H5P_DEFAULT, H5P_DEFAULT);
    H5Lcreate_soft("/MODEL_0", model, "SYSTEM_2", H5P_DEFAULT, H5P_DEFAULT);
    H5Lcreate_hard(w.root(), "/", w.root(), "TIME_1", H5P_DEFAULT, H5P_DEFAULT);
    H5Lcreate_external(other.c_str(), "/TIME_1", w.root(), "TIME_2", H5P_DEFAULT, H5P_DEFAULT);
  }
  CFLHdf5Loader loader;
  int frames = 0;
  auto result = loadAll(loader, file, &frames);
  auto* animation = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->fnGetNoOfEntities(), 2); // the soft link SYSTEM_2 is not followed
  EXPECT_EQ(animation->fnGetNoOfFrames(), 1);   // nor the external TIME_2
  EXPECT_EQ(frames, 1);

  // A model group that lives in another file is not read.
  const std::string external = path("external.h5");
  {
    Writer w(external);
    H5Lcreate_external(other.c_str(), "/MODEL_0", w.root(), "MODEL_0", H5P_DEFAULT, H5P_DEFAULT);
  }
  CFLHdf5Loader second;
  EXPECT_EQ(second.fnLoadModel(external.c_str()), nullptr);
  EXPECT_EQ(second.fnGetErrorNum(), 1107);
  EXPECT_EQ(second.readerName(), "");

  // The model group reached again as an FE model is the same group read twice.
  const std::string again = path("ancestor.h5");
  {
    Writer w(again);
    hid_t model = animationModel(w);
    hid_t system = w.group(model, "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", 1);
    H5Lcreate_hard(w.root(), "/MODEL_0", system, "FE_MODEL_1", H5P_DEFAULT, H5P_DEFAULT);
  }
  CFLHdf5Loader third;
  EXPECT_EQ(third.fnLoadModel(again.c_str()), nullptr);
  EXPECT_EQ(third.readerName(), "HDF5 reader");
  EXPECT_NE(third.errorMessage().find("\"/MODEL_0/SYSTEM_1/FE_MODEL_1\" is one read before"),
            std::string::npos)
      << third.errorMessage();
}

// One loader goes through both halves: after refusing a null name it must still load a real file.
TEST_F(Hdf5BadInputTest, NullAndNegativeInput) {
  CFLHdf5Loader loader;
  EXPECT_EQ(loader.fnLoadModel(nullptr), nullptr);
  EXPECT_EQ(loader.fnGetErrorNum(), 1105);
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);
  const std::string file = path("negative.h5");
  {
    Writer w(file);
    hid_t model = animationModel(w);
    hid_t system = w.group(model, "SYSTEM_1");
    // Negative counts do not hide the groups: BELT_1 and FE_MODEL_1 are still expected in the
    // result below.
    w.integer(system, "NR_FE_MODEL", -1);
    w.integer(system, "NR_BELT", -3);
    hid_t belt = w.group(system, "BELT_1");
    // One column of six rows is one belt segment, and this is where the belt count of 1 comes
    // from, not from NR_BELT.
    w.floats(belt, "SEGMENTS", 6, 1, counting(6, 0));
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.integer(fe, "NR_NODE", -5);
    w.integer(fe, "NR_STRAP", -2);
    w.integer(fe, "NR_PART", 1);
    hid_t part = w.group(fe, "PART_1");
    w.integer(part, "NR_ELEM", -1);
  }
  std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
  auto* animation = dynamic_cast<CDAnimationData*>(result.get());
  ASSERT_NE(animation, nullptr);
  auto* system = dynamic_cast<postdata::CADSystemColl*>(animation->fnGetGenericEntity(1));
  ASSERT_EQ(system->fnGetNoOfEntities(), 2); // one belt segment and the FE model
  EXPECT_EQ(system->fnGetSystemCounts()->iBelts, 1);
  auto* model = child(system, 1);
  EXPECT_EQ(model->fnGetNoOfEntities(), 0); // no straps, and no part for NR_ELEM < 1
}

} // namespace
