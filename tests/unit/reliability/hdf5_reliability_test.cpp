// HDF5 files that point outside themselves or multiply a model through links. A dataset
// whose values live in another file, a device or a FIFO is refused by name wherever it
// is read; a group reached by a second link, and counts that no file of this size can
// describe, refuse the file. Each load runs in a child process, so one that blocks or
// grows is stopped and seen; peak memory stays a small multiple of the file plus the
// result.
#include <gtest/gtest.h>

#include <hdf5.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/hdf5_fixture.h"
#include "fixtures/scratch_folder.h"
#include "loaders/general/general_loader.h"
#include "loaders/hdf5/hdf5_loader.h"
#include "result_model/animation_data.h"
#include "result_model/fe_collections.h"
#include "result_model/other_collections.h"
#include "result_model/plot_data.h"

namespace {

namespace fs = std::filesystem;
using hdf5_fixture::counting;
using hdf5_fixture::Writer;
using postdata::CADEntityCollection;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CDAnimationData;
using postdatareader::CFLGeneralLoader;
using postdatareader::CFLHdf5Loader;

// Where a dataset's values are kept when not in the file.
enum class Outside { Secret, DevZero, Fifo, Virtual };

class Hdf5Reliability : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.ok());
    // A file the loader must never hand out: its bytes would be "coordinates".
    m_strSecret = m_folder.write("secret.txt", std::string(4096, 'S'));
    m_strFifo = m_folder.path("fifo");
    ASSERT_EQ(mkfifo(m_strFifo.c_str(), 0600), 0);
    // The source of the virtual datasets: a plain dataset in another file.
    m_strSource = m_folder.path("source.h5");
    Writer w(m_strSource);
    w.floats(w.root(), "values", 8, 1 << 12, counting(8u << 12, 1));
  }

  std::string path(const std::string& name) const { return m_folder.path(name); }

  // A float dataset of rows x columns whose values are kept outside the file. The file
  // never writes them (fill time "never"), so the target is only ever read.
  void outsideFloats(hid_t parent, const char* name, hsize_t rows, hsize_t columns,
                     Outside where) const {
    const hsize_t dims[2] = {rows, columns};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_fill_time(create, H5D_FILL_TIME_NEVER);
    switch (where) {
    case Outside::Secret:
      H5Pset_external(create, m_strSecret.c_str(), 0, H5F_UNLIMITED);
      break;
    case Outside::DevZero:
      H5Pset_external(create, "/dev/zero", 0, H5F_UNLIMITED);
      break;
    case Outside::Fifo:
      H5Pset_external(create, m_strFifo.c_str(), 0, H5F_UNLIMITED);
      break;
    case Outside::Virtual: {
      const hsize_t sourceDims[2] = {8, 1 << 12};
      hid_t source = H5Screate_simple(2, sourceDims, nullptr);
      const hsize_t start[2] = {0, 0};
      const hsize_t count[2] = {rows < 8 ? rows : 8, columns < (1 << 12) ? columns : (1 << 12)};
      H5Sselect_hyperslab(source, H5S_SELECT_SET, start, nullptr, count, nullptr);
      H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
      H5Pset_virtual(create, space, m_strSource.c_str(), "/values", source);
      H5Sselect_all(space);
      H5Sclose(source);
      break;
    }
    }
    hid_t set = H5Dcreate2(parent, name, H5T_NATIVE_FLOAT, space, H5P_DEFAULT, create, H5P_DEFAULT);
    EXPECT_GE(set, 0) << name;
    H5Dclose(set);
    H5Pclose(create);
    H5Sclose(space);
  }

  postdata_test::ScratchFolder m_folder{"postdata_hdf5_rel"};
  std::string m_strSecret;
  std::string m_strFifo;
  std::string m_strSource;
};

// A model group of the animation kind with one body in system 0 and one system.
hid_t animationModel(Writer& w) {
  hid_t model = w.group(w.root(), "MODEL_0");
  w.text(model, "TYPE", "KALVOR_ANIMATION");
  w.integer(model, "NR_SYSTEM", 1);
  w.integer(model, "NR_BODY", 1);
  w.text(w.group(model, "BODY_1"), "ID", "Sled");
  return model;
}

// An FE model of `nodes` nodes with their identifiers and one part of two QUAD elements.
hid_t feModel(Writer& w, hid_t system, const std::string& name, int nodes) {
  hid_t fe = w.group(system, name);
  w.text(fe, "ID", name);
  w.integer(fe, "NR_NODE", nodes);
  std::vector<int> ids(static_cast<size_t>(nodes));
  for (int k = 0; k < nodes; ++k)
    ids[static_cast<size_t>(k)] = k + 1;
  w.ints(fe, "NODE_ID", 1, static_cast<hsize_t>(nodes), ids);
  w.integer(fe, "NR_PART", 1);
  hid_t part = w.group(fe, "PART_1");
  w.text(part, "ID", "Skin");
  w.text(part, "ELMTYP", "QUAD");
  w.integer(part, "NR_ELEM", 2);
  w.ints(part, "ELEMENT_ID", 1, 2, {7, 8});
  w.ints(part, "TOPOLOGY", 4, 2, {1, 2, 2, 3, 3, 4, 4, 1});
  return fe;
}

// What a load through the general loader came to, every frame read: "loaded F" (F frames)
// or "refused N|reader|message" or "frame F failed N|reader|message", in a child.
std::string loadInChild(const std::string& file, double seconds = 10) {
  postdata_test::ChildLimits limits;
  limits.dSeconds = seconds;
  limits.uiMemoryBytes = std::size_t(2) << 30;
  const postdata_test::ChildResult child = postdata_test::runInChild(
      [&] {
        CFLGeneralLoader loader;
        std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
        const auto said = [&] {
          return std::to_string(loader.fnGetErrorNum()) + "|" + loader.readerName() + "|" +
                 loader.errorMessage();
        };
        if (!result)
          return "refused " + said();
        auto* animation = dynamic_cast<CDAnimationData*>(result.get());
        if (animation == nullptr)
          return std::string("loaded 0");
        animation->fnUpdateOffset();
        int frames = 0;
        for (int answer; (answer = loader.fnLoadNextFrame()) > 0;)
          ++frames;
        if (!loader.readerName().empty())
          return "frame " + std::to_string(frames + 1) + " failed " + said();
        return "loaded " + std::to_string(frames);
      },
      limits);
  if (child.bTimedOut)
    return "timed out";
  if (!child.exitedNormally())
    return "ended by signal " + std::to_string(child.iSignal) + ": " + child.strOutput;
  return child.strOutput;
}

TEST_F(Hdf5Reliability, DatasetsKeptOutsideTheFileAreRefusedByName) {
  // Each place a dataset is read: the model, a frame read through the library, node
  // coordinates read straight from the file (met first as what backs the node count),
  // a time history's values.
  enum class Place { NodeIds, Topology, BodyFrame, Coordinates, TimeHistory, CfdCells };
  struct Row {
    Place place;
    Outside where;
    const char* dataset;
    const char* outcome; // how the load ends
  };
  const char* const ext = "keeps its values in other files (external storage); it is not read.";
  const char* const vds =
      "is a virtual dataset, whose values come from other datasets or files; it is not read.";
  const Row rows[] = {
      {Place::NodeIds, Outside::Secret, "/MODEL_0/SYSTEM_1/FE_MODEL_1/NODE_ID", "refused"},
      {Place::NodeIds, Outside::Virtual, "/MODEL_0/SYSTEM_1/FE_MODEL_1/NODE_ID", "refused"},
      {Place::Topology, Outside::Fifo, "/MODEL_0/SYSTEM_1/FE_MODEL_1/PART_1/TOPOLOGY", "refused"},
      {Place::BodyFrame, Outside::Secret, "/TIME_1/BODY_POS_ORI", "frame 1 failed"},
      {Place::BodyFrame, Outside::Virtual, "/TIME_1/BODY_POS_ORI", "frame 1 failed"},
      {Place::Coordinates, Outside::Secret, "/TIME_1/SYSTEM_1/FE_MODEL_1/COORDINATES", "refused"},
      {Place::Coordinates, Outside::DevZero, "/TIME_1/SYSTEM_1/FE_MODEL_1/COORDINATES", "refused"},
      {Place::Coordinates, Outside::Fifo, "/TIME_1/SYSTEM_1/FE_MODEL_1/COORDINATES", "refused"},
      {Place::Coordinates, Outside::Virtual, "/TIME_1/SYSTEM_1/FE_MODEL_1/COORDINATES", "refused"},
      {Place::TimeHistory, Outside::Secret, "/MODEL_0/Angular velocities/SIGNAL_0/Y_VALUES",
       "refused"},
      {Place::TimeHistory, Outside::DevZero, "/MODEL_0/Angular velocities/SIGNAL_0/Y_VALUES",
       "refused"},
      {Place::TimeHistory, Outside::Virtual, "/MODEL_0/Angular velocities/SIGNAL_0/Y_VALUES",
       "refused"},
      // The adaptive-mesh cells of a solver process, declared 2 x 2^28 on /dev/zero.
      {Place::CfdCells, Outside::DevZero, "/TIME_1/SYSTEM_1/FE_MODEL_1/CFD_AMR_1/PROC_2/CELL_BLOCK",
       "frame 1 failed"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dataset + std::string(" ") + std::to_string(static_cast<int>(row.where)));
    const std::string file = path("outside" + std::to_string(index++) + ".h5");
    if (row.place == Place::CfdCells) {
      fs::copy_file(fs::path(POSTDATA_SOURCE_DIR) / "fuzz" / "corpus" / "cfd" / "cfd_two_levels.h5",
                    file);
      hid_t open = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      hid_t proc = H5Gopen2(open, "/TIME_1/SYSTEM_1/FE_MODEL_1/CFD_AMR_1/PROC_2", H5P_DEFAULT);
      H5Ldelete(proc, "CELL_BLOCK", H5P_DEFAULT);
      outsideFloats(proc, "CELL_BLOCK", 2, 1u << 28, row.where);
      H5Gclose(proc);
      H5Fclose(open);
    }
    if (row.place != Place::CfdCells) {
      Writer w(file);
      if (row.place == Place::TimeHistory) {
        hid_t model = w.group(w.root(), "MODEL_0");
        w.text(model, "TYPE", "KALVOR_TIME_HISTORY");
        hid_t kind = w.group(model, "Angular velocities");
        w.integer(kind, "NR_COMP", 2);
        w.names(kind, "COMP", {"x (m)", "y (m)"});
        w.floats(kind, "X_VALUES", 1, 1000, counting(1000, 0));
        hid_t signal = w.group(kind, "SIGNAL_0");
        w.text(signal, "ID", "Sled");
        outsideFloats(signal, "Y_VALUES", 2, row.where == Outside::DevZero ? 1u << 28 : 1000,
                      row.where);
      } else {
        hid_t model = animationModel(w);
        hid_t system = w.group(model, "SYSTEM_1");
        w.integer(system, "NR_FE_MODEL", 1);
        hid_t fe = w.group(system, "FE_MODEL_1");
        w.integer(fe, "NR_NODE", 4);
        if (row.place == Place::NodeIds)
          outsideFloats(fe, "NODE_ID", 1, 4, row.where);
        w.integer(fe, "NR_PART", 1);
        hid_t part = w.group(fe, "PART_1");
        w.text(part, "ELMTYP", "QUAD");
        w.integer(part, "NR_ELEM", 1);
        if (row.place == Place::Topology)
          outsideFloats(part, "TOPOLOGY", 4, 1, row.where);
        hid_t time = w.group(w.root(), "TIME_1");
        if (row.place == Place::BodyFrame)
          outsideFloats(time, "BODY_POS_ORI", 7, 1, row.where);
        else
          w.floats(time, "BODY_POS_ORI", 7, 1, counting(7, 1));
        hid_t frameModel = w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1");
        if (row.place == Place::Coordinates)
          // On /dev/zero a declared extent of 3 x 2^28 floats (3 GB) is never read.
          outsideFloats(frameModel, "COORDINATES", 3, row.where == Outside::DevZero ? 1u << 28 : 4,
                        row.where);
        else
          w.floats(frameModel, "COORDINATES", 3, 4, counting(12, 0));
      }
    }
    const std::string got = loadInChild(file);
    const bool virtualLayout = row.where == Outside::Virtual;
    // A refused file ends the general loader's search (1105); a frame fails on its content.
    const std::string error = std::string(row.outcome) == "refused" ? "1105" : "1107";
    EXPECT_EQ(got, std::string(row.outcome) + " " + error + "|HDF5 reader|The dataset \"" +
                       row.dataset + "\" " + (virtualLayout ? vds : ext));
  }
}

TEST_F(Hdf5Reliability, PeakMemoryOfFilesThatPointOutsideOrMultiplyThroughLinks) {
  if (postdata_test::underAddressSanitizer())
    GTEST_SKIP() << "the sanitizer's shadow memory and quarantine hide the load's own figure";
  constexpr int kNodes = 20000;
  constexpr int kLinks = 2000;
  struct Row {
    const char* what;
    std::function<void(Writer&)> write;
    const char* outcome;
    const char* says; // part of the message
  };
  const std::vector<Row> rows = {
      {"one FE model of 20,000 nodes, 3 frames",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", 1);
         feModel(w, system, "FE_MODEL_1", kNodes);
         for (int n = 1; n <= 3; ++n) {
           hid_t time = w.group(w.root(), "TIME_" + std::to_string(n));
           w.floats(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "COORDINATES", 3, kNodes,
                    counting(3 * kNodes, static_cast<float>(n)));
         }
       },
       "loaded", ""},
      {"2,000 links to that FE model",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", kLinks);
         hid_t fe = feModel(w, system, "FE_MODEL_1", kNodes);
         for (int k = 2; k <= kLinks; ++k)
           H5Lcreate_hard(fe, ".", system, ("FE_MODEL_" + std::to_string(k)).c_str(), H5P_DEFAULT,
                          H5P_DEFAULT);
         hid_t time = w.group(w.root(), "TIME_1");
         w.floats(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "COORDINATES", 3, kNodes,
                  counting(3 * kNodes, 0));
       },
       "refused", "\"/MODEL_0/SYSTEM_1/FE_MODEL_2\" is one read before, reached by a second link"},
      {"2,000 FE models sharing one node-identifier dataset",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", kLinks);
         hid_t first = feModel(w, system, "FE_MODEL_1", kNodes);
         for (int k = 2; k <= kLinks; ++k) {
           hid_t fe = w.group(system, "FE_MODEL_" + std::to_string(k));
           w.integer(fe, "NR_NODE", kNodes);
           H5Lcreate_hard(first, "NODE_ID", fe, "NODE_ID", H5P_DEFAULT, H5P_DEFAULT);
         }
       },
       "refused", "The count \"NR_NODE\" 20000 of \"/MODEL_0/SYSTEM_1/FE_MODEL_"},
      {"2,000 FE models of 20,000 nodes and no data",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", kLinks);
         for (int k = 1; k <= kLinks; ++k)
           w.integer(w.group(system, "FE_MODEL_" + std::to_string(k)), "NR_NODE", kNodes);
       },
       "refused", "The count \"NR_NODE\" 20000 of \"/MODEL_0/SYSTEM_1/FE_MODEL_"},
      {"2,000 links to one frame group",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", 1);
         feModel(w, system, "FE_MODEL_1", kNodes);
         hid_t time = w.group(w.root(), "TIME_1");
         w.floats(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "COORDINATES", 3, kNodes,
                  counting(3 * kNodes, 0));
         for (int n = 2; n <= kLinks; ++n)
           H5Lcreate_hard(time, ".", w.root(), ("TIME_" + std::to_string(n)).c_str(), H5P_DEFAULT,
                          H5P_DEFAULT);
       },
       "refused", "\"/TIME_2\" is one read before, reached by a second link"},
      {"time history: 2,000 links to one signal of 20,000 samples",
       [&](Writer& w) {
         hid_t model = w.group(w.root(), "MODEL_0");
         w.text(model, "TYPE", "KALVOR_TIME_HISTORY");
         hid_t kind = w.group(model, "Angular velocities");
         w.integer(kind, "NR_COMP", 3);
         w.names(kind, "COMP", {"x (m)", "y (m)", "z (m)"});
         w.floats(kind, "X_VALUES", 1, kNodes, counting(kNodes, 0));
         hid_t signal = w.group(kind, "SIGNAL_0");
         w.text(signal, "ID", "Sled");
         w.floats(signal, "Y_VALUES", 3, kNodes, counting(3 * kNodes, 0));
         for (int k = 1; k < kLinks; ++k)
           H5Lcreate_hard(signal, ".", kind, ("SIGNAL_" + std::to_string(k)).c_str(), H5P_DEFAULT,
                          H5P_DEFAULT);
       },
       "refused",
       "\"/MODEL_0/Angular velocities/SIGNAL_1\" is one read before, reached by a second link"},
      {"coordinates of 3 x 2^28 floats on /dev/zero",
       [&](Writer& w) {
         hid_t system = w.group(animationModel(w), "SYSTEM_1");
         w.integer(system, "NR_FE_MODEL", 1);
         feModel(w, system, "FE_MODEL_1", kNodes);
         hid_t time = w.group(w.root(), "TIME_1");
         outsideFloats(w.group(w.group(time, "SYSTEM_1"), "FE_MODEL_1"), "COORDINATES", 3, 1u << 28,
                       Outside::DevZero);
       },
       "refused", "external storage"},
  };
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string file = path("links" + std::to_string(index++) + ".h5");
    {
      Writer w(file);
      row.write(w);
    }
    const long long fileBytes = static_cast<long long>(fs::file_size(file));
    std::string said;
    const postdata_test::Measure measure =
        postdata_test::measureLoad([&](const std::function<void()>& report) {
          CFLHdf5Loader loader;
          std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
          if (auto* animation = dynamic_cast<CDAnimationData*>(result.get())) {
            animation->fnUpdateOffset();
            while (loader.fnLoadNextFrame() > 0) {
            }
          }
          report();
          return result != nullptr;
        });
    ASSERT_GE(measure.peak, 0) << measure.outcome;
    EXPECT_EQ(measure.outcome, row.outcome);
    // The library's caches and the reader's slice blocks, a few times the file at most.
    const long long bound = 4 * fileBytes + 2 * measure.result + (16 << 20);
    EXPECT_LE(measure.peak, bound) << "file " << fileBytes << " result " << measure.result;
    std::printf("[ memory ] %-56s file %9lld B  result %10lld B  peak %10lld B\n", row.what,
                fileBytes, measure.result, measure.peak);
    if (*row.says != '\0') {
      CFLHdf5Loader loader;
      std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
      if (auto* animation = dynamic_cast<CDAnimationData*>(result.get())) {
        animation->fnUpdateOffset();
        while (loader.fnLoadNextFrame() > 0) {
        }
      }
      EXPECT_NE(loader.errorMessage().find(row.says), std::string::npos) << loader.errorMessage();
      EXPECT_EQ(loader.readerName(), "HDF5 reader");
    }
  }
}

// A solver process of an adaptive-mesh frame reached by 2,000 links would count its
// blocks and cells once per link: the frame fails, naming the second link.
TEST_F(Hdf5Reliability, ASolverProcessReachedTwiceFailsItsFrame) {
  const std::string file = path("processes.h5");
  fs::copy_file(fs::path(POSTDATA_SOURCE_DIR) / "fuzz" / "corpus" / "cfd" / "cfd_two_levels.h5",
                file);
  hid_t open = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  hid_t cfd = H5Gopen2(open, "/TIME_1/SYSTEM_1/FE_MODEL_1/CFD_AMR_1", H5P_DEFAULT);
  for (int k = 3; k <= 2000; ++k)
    H5Lcreate_hard(cfd, "PROC_2", cfd, ("PROC_" + std::to_string(k)).c_str(), H5P_DEFAULT,
                   H5P_DEFAULT);
  H5Gclose(cfd);
  H5Fclose(open);
  EXPECT_EQ(loadInChild(file),
            "frame 1 failed 1107|HDF5 reader|The group "
            "\"/TIME_1/SYSTEM_1/FE_MODEL_1/CFD_AMR_1/PROC_3\" is one read before, reached by a "
            "second link; it is not read again.");
}

// Out of memory part-way through the frames: the frame fails, says so, and no frame is
// read after it; the general loader hands the failure on.
TEST_F(Hdf5Reliability, RunningOutOfMemoryInTheFramesFailsTheLoad) {
  if (postdata_test::underAddressSanitizer())
    GTEST_SKIP() << "address-space limits cannot be used under the sanitizer";
  // 1,000,000 nodes backed by compressed identifiers: 12 MB per frame from a small file.
  constexpr hsize_t kNodes = 1000000;
  const std::string file = path("frames.h5");
  {
    Writer w(file);
    hid_t system = w.group(animationModel(w), "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", 1);
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.integer(fe, "NR_NODE", static_cast<int>(kNodes));
    const hsize_t dims[2] = {1, kNodes};
    const hsize_t chunk[2] = {1, 1 << 16};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t create = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(create, 2, chunk);
    H5Pset_deflate(create, 9);
    hid_t set = H5Dcreate2(fe, "NODE_ID", H5T_NATIVE_INT, space, H5P_DEFAULT, create, H5P_DEFAULT);
    std::vector<int> ids(kNodes, 1);
    H5Dwrite(set, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, ids.data());
    H5Dclose(set);
    H5Pclose(create);
    H5Sclose(space);
    for (int n = 1; n <= 40; ++n)
      w.real(w.group(w.root(), "TIME_" + std::to_string(n)), "TIME", static_cast<float>(n));
  }
  ASSERT_LT(fs::file_size(file), 200000u);
  postdata_test::ChildLimits limits;
  limits.dSeconds = 60;
  limits.uiMemoryBytes = 0; // set inside, above what the process holds already
  const postdata_test::ChildResult child = postdata_test::runInChild(
      [&] {
        CFLGeneralLoader loader;
        std::unique_ptr<postdata::CDGenericData> result(loader.fnLoadModel(file.c_str()));
        auto* animation = dynamic_cast<CDAnimationData*>(result.get());
        if (animation == nullptr)
          return std::string("not loaded: ") + loader.errorMessage();
        animation->fnUpdateOffset();
        // Room for about five frames.
        postdata_test::limitAddressSpaceTo(64 << 20);
        int frames = 0;
        int answer = 0;
        while ((answer = loader.fnLoadNextFrame()) > 0)
          ++frames;
        const int after = loader.fnLoadNextFrame();
        std::ostringstream out;
        out << frames << " " << answer << " " << after << " " << loader.fnGetErrorNum() << "|"
            << loader.readerName() << "|" << loader.errorMessage() << "|"
            << animation->fnGetNoOfStoredFrames();
        return out.str();
      },
      limits);
  ASSERT_TRUE(child.exitedNormally()) << child.strOutput;
  int frames = -1;
  std::istringstream in(child.strOutput);
  in >> frames;
  EXPECT_GT(frames, 0) << child.strOutput;
  EXPECT_LT(frames, 40) << child.strOutput;
  // Every frame that answered is stored, and none for the one that failed.
  EXPECT_EQ(child.strOutput, std::to_string(frames) +
                                 " -1 -1 1105|HDF5 reader|Not enough memory to read the file.|" +
                                 std::to_string(frames));
}

} // namespace
