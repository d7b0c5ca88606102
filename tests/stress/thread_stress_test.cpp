// Many threads, each with its own loaders and results, loading every kind of file at
// once: every result must equal the one-thread load of the same file. Run under
// ThreadSanitizer by the test command with a small count (POSTDATA_STRESS_ROUNDS).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/hdf5_lock.h"
#include "io/text_split.h"
#include "loaders/general/general_loader.h"
#include "result_model/animation_data.h"
#include "result_model/cfd/gasflow_coll.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "result_model/plot_data.h"

namespace {

namespace fs = std::filesystem;
using postdata::CADEntityCollection;
using postdata::CADEntityData;
using postdata::CADFeGasflowColl;
using postdata::CADFeModelColl;
using postdata::CADFePartColl;
using postdata::CADGeneric;

constexpr int kThreads = 8;

// FNV-1a over everything a script can read from a result.
class Digest {
public:
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) {
      m_hash ^= p[i];
      m_hash *= 1099511628211ull;
    }
  }
  template <class T> void value(T v) { bytes(&v, sizeof v); }
  void text(const char* s) {
    const std::string t = s != nullptr ? s : "<null>";
    value(t.size());
    bytes(t.data(), t.size());
  }
  template <class T> void array(const T* p, size_t n) {
    value(n);
    if (p != nullptr)
      bytes(p, n * sizeof(T));
  }
  uint64_t hash() const { return m_hash; }

private:
  uint64_t m_hash = 1469598103934665603ull;
};

void digestEntity(CADGeneric* entity, int frames, Digest& d) {
  d.text(entity->fnGetID());
  d.value(entity->fnGetDataType());
  d.value(entity->fnGetDataSubType());
  d.value(entity->fnGetOffset());
  if (auto* gasflow = dynamic_cast<CADFeGasflowColl*>(entity)) {
    // The mesh is generated per frame on the first query, on this thread.
    for (int f = 0; f < frames; ++f) {
      const unsigned nodes = gasflow->fnGetNrOfNodes(f);
      d.array(gasflow->fnGetNodeCoordinates(f), 3 * size_t(nodes));
      const unsigned elements = gasflow->fnGetNrOfElements(f);
      d.value(elements);
      for (unsigned e = 0; e < elements; ++e)
        d.array(gasflow->fnGetTopology(f, e), gasflow->fnGetNrOfTop());
    }
  } else if (auto* part = dynamic_cast<CADFePartColl*>(entity)) {
    const unsigned elements = part->fnGetNrOfElements(-1);
    d.value(elements);
    for (unsigned e = 0; e < elements; ++e) {
      d.value(part->fnGetElementId(e));
      d.array(part->fnGetTopology(0, e), part->fnGetNrOfTop());
    }
    const int contours = part->fnGetNoOfElementContourString();
    for (int c = 0; c < contours; ++c)
      d.text(part->fnGetElementContourString(c));
    for (int f = 0; f < part->fnGetNoOfContourFrames(); ++f)
      d.array(part->contourFrameData(f), size_t(contours) * elements);
    for (int f = 0; f < frames; ++f)
      d.array(part->fnGetFailed(f), part->fnGetNrOfFailed(f));
  } else if (auto* model = dynamic_cast<CADFeModelColl*>(entity)) {
    const size_t nodes = static_cast<size_t>(std::max(model->fnGetNoOfNodes(), 0));
    d.array(model->fnGetNodeIdPointer(), nodes);
    const int contours = model->fnGetNoOfNodeContourString();
    for (int c = 0; c < contours; ++c)
      d.text(model->fnGetNodeContourString(c));
    for (int f = 0; f < model->fnGetNoOfContourFrames(); ++f)
      d.array(model->contourFrameData(f), size_t(contours) * nodes);
  }
  if (auto* data = dynamic_cast<CADEntityData*>(entity))
    d.value(data->fnGetFrameDataSize());
  if (auto* collection = dynamic_cast<CADEntityCollection*>(entity)) {
    const int children = collection->fnGetNoOfEntities();
    d.value(children);
    for (int i = 0; i < children; ++i)
      digestEntity(collection->fnGetEntityData(i), frames, d);
  }
}

void digestPlot(postdata::CDPlotData& plot, Digest& d) {
  d.value(static_cast<int>(plot.timeUnit()));
  for (size_t g = 0; g < plot.fnPlotGroupSize(); ++g) {
    postdata::CDPlotGroup* group = plot.fnGetPlotGroup(static_cast<int>(g));
    d.text(group->fnGetGroupID());
    for (size_t s = 0; s < group->fnPlotSignalSize(); ++s) {
      postdata::CDPlotSignal* signal = group->fnGetPlotSignal(static_cast<int>(s));
      d.text(signal->fnGetPlotSignalID());
      for (size_t c = 0; c < signal->fnPlotCurveSize(); ++c) {
        postdata::CDPlotCurve* curve = signal->fnGetPlotCurve(static_cast<int>(c));
        d.text(curve->fnGetChannelName());
        d.text(curve->fnGetSignalName());
        d.text(curve->fnGetUnits());
        d.value(curve->fnGetIsValid());
        d.array(curve->fnGetXData(), curve->fnGetSize());
        d.array(curve->fnGetYData(), curve->fnGetSize());
      }
    }
  }
}

struct Outcome {
  bool loaded = false;
  int error = 0;
  std::string reader;
  std::string message;
  uint64_t hash = 0;
};

// Loads the file the way a script does (the general loader, then every frame) and digests
// the whole result.
Outcome loadAndDigest(const std::string& path) {
  Outcome out;
  postdatareader::CFLGeneralLoader loader;
  std::unique_ptr<postdata::CDGenericData> data(loader.fnLoadModel(path.c_str()));
  if (!data) {
    out.error = loader.fnGetErrorNum();
    out.reader = loader.readerName();
    out.message = loader.errorMessage();
    return out;
  }
  out.loaded = true;
  Digest d;
  d.value(data->fnGetDataType());
  if (auto* animation = dynamic_cast<postdata::CDAnimationData*>(data.get())) {
    animation->fnUpdateOffset();
    while (loader.fnLoadNextFrame() > 0) {
    }
    const int frames = animation->fnGetNoOfStoredFrames();
    d.value(frames);
    for (int f = 0; f < frames; ++f) {
      d.text(animation->fnGetTimeInfo(f).c_str());
      if (animation->fnLoadFrame(f, -1))
        d.array(animation->fnGetCurrentFrame().fnGetArray(),
                animation->fnGetCurrentFrame().fnGetSize());
    }
    for (int i = 0; i < animation->fnGetNoOfEntities(); ++i)
      digestEntity(animation->fnGetGenericEntity(i), frames, d);
  } else if (auto* plot = dynamic_cast<postdata::CDPlotData*>(data.get())) {
    digestPlot(*plot, d);
  }
  out.hash = d.hash();
  return out;
}

// Every file kind of the bundled samples: kn3 with its contour companions, HDF5
// animation, CFD, gas-flow and time-history files, generic ASCII and energy time
// histories, ISO/CHN/DAT channel lists, CSV, DIAdem, HDF4 and IGES geometry.
std::vector<std::string> sampleFiles() {
  const fs::path data = fs::path(POSTDATA_SOURCE_DIR) / "examples" / "data";
  const char* names[] = {
      "kn3/sled.kn3",
      "kn3/sled.fai",
      "kn3/sled.cntani",
      "hdf5/sled_anim.h5",
      "hdf5/sled_th.h5",
      "cfd/cfd_two_levels.h5",
      "cfd/gasflow_chambers.h5",
      "th/contact.energy",
      "th/contact.enggrp",
      "iso/sled.iso",
      "iso/fixed.iso",
      "iso/run4130.iso",
      "iso/dummy.chn",
      "iso/rig.dat",
      "iso/belt.c01",
      "csv/sled_run.csv",
      "csv/dummy_ms.csv",
      "csv/scope.tsv",
      "csv/logger.txt",
      "diadem/sled.dat",
      "hdf4/sled_test.hdf",
      "iges/bracket.igs",
  };
  std::vector<std::string> files;
  for (const char* name : names)
    files.push_back((data / name).string());
  // A file no loader reads: the failure must be the same on every thread too.
  files.push_back((data / "diadem" / "sled.001").string());
  return files;
}

int rounds() {
  const char* text = std::getenv("POSTDATA_STRESS_ROUNDS");
  const int n = text != nullptr ? std::atoi(text) : 0;
  return n > 0 ? n : 4;
}

TEST(ThreadStress, EveryFileKindLoadsOnManyThreadsAsOnOne) {
  std::vector<std::string> files;
  std::vector<Outcome> expected;
  for (const std::string& path : sampleFiles()) {
    Outcome one = loadAndDigest(path);
    // A build without the converter program cannot load IGES geometry at all.
    if (!one.loaded && path.size() > 4 && path.compare(path.size() - 4, 4, ".igs") == 0)
      continue;
    files.push_back(path);
    expected.push_back(one);
  }
  ASSERT_GE(files.size(), 20u);
  // The digests tell the files apart, so a wrong result cannot pass for a right one.
  std::map<uint64_t, std::string> seen;
  for (size_t i = 0; i < files.size(); ++i)
    if (expected[i].loaded) {
      EXPECT_TRUE(seen.emplace(expected[i].hash, files[i]).second)
          << files[i] << " digests as " << seen[expected[i].hash];
    }

  // The threads also split their text reads (from the first byte on), as large files do.
  postdata::io::setSplitOverride(3, 1);
  const int n = rounds();
  std::atomic<int> mismatches{0};
  std::vector<std::string> reports(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<size_t> order(files.size());
      for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
      for (int r = 0; r < n; ++r) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t i : order) {
          const Outcome got = loadAndDigest(files[i]);
          const Outcome& want = expected[i];
          if (got.loaded != want.loaded || got.hash != want.hash || got.error != want.error ||
              got.reader != want.reader || got.message != want.message) {
            ++mismatches;
            if (reports[t].empty())
              reports[t] = files[i] + ": error " + std::to_string(got.error) + " " + got.message;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  postdata::io::setSplitOverride(0, 0);
  for (const std::string& report : reports)
    EXPECT_TRUE(report.empty()) << report;
  EXPECT_EQ(mismatches.load(), 0) << kThreads << " threads x " << n << " rounds of " << files.size()
                                  << " files";
  std::printf("%d threads x %d rounds of %zu files\n", kThreads, n, files.size());
}

// With the lock on, a load waits while another thread is inside HDF5: the load of an HDF5
// file, and the load of any other file too, which the general loader first probes for
// the HDF5 signature.
TEST(ThreadStress, LockedBuildKeepsHdf5LoadsOutWhileHeld) {
  if (!postdata::io::kHdf5Serialised)
    GTEST_SKIP() << "HDF5 is thread-safe and the build did not force the lock";
#if POSTDATA_HDF5_LOCK
  const fs::path data = fs::path(POSTDATA_SOURCE_DIR) / "examples" / "data";
  for (const char* name : {"hdf5/sled_anim.h5", "csv/sled_run.csv"}) {
    const std::string path = (data / name).string();
    std::future<Outcome> load;
    {
      const postdata::io::Hdf5Guard held;
      load = std::async(std::launch::async, [&] { return loadAndDigest(path); });
      EXPECT_EQ(load.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << name;
    }
    const Outcome got = load.get();
    EXPECT_TRUE(got.loaded) << name;
    EXPECT_EQ(got.hash, loadAndDigest(path).hash) << name;
  }
#endif
}

} // namespace
