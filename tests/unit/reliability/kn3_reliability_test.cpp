// The kn3 loader after its caller deleted the result, and contour companions whose frame
// blocks do not line up with the kn3 frames.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "fixtures/child_process.h"
#include "fixtures/kn3_files.h"
#include "loaders/curves/th_loader.h"
#include "loaders/general/general_loader.h"
#include "loaders/kn3/kn3_loader.h"
#include "result_model/animation_data.h"
#include "result_model/entity.h"
#include "result_model/fe_collections.h"
#include "unit/loaders/kn3/kn3_temp_dir.h"

namespace {

using postdata::CADEntityCollection;
using postdata::CADFeModelColl;
using postdata::CDAnimationData;
using postdata::CDGenericData;
using postdatareader::CFLKn3Loader;

class Kn3Reliability : public kn3test::TempDirTest {};

CADFeModelColl* feModel(CDAnimationData* anim) {
  auto* entities = dynamic_cast<CADEntityCollection*>(anim->fnGetGenericEntity(0));
  return entities ? dynamic_cast<CADFeModelColl*>(entities->fnGetEntityData(14)) : nullptr;
}

// Under the address sanitizer a write into the deleted result fails this test at once.
TEST_F(Kn3Reliability, LoaderLearnsThatItsResultWasDeleted) {
  struct Row {
    const char* what;
    int framesBefore; // frames appended before the caller deletes the result
    bool updateOffset;
    bool keepCopy; // a copy of the result lives on; it is not the loader's result
  };
  const Row rows[] = {
      {"right after the load", 0, false, false},
      {"after the offsets, before a frame", 0, true, false},
      {"after one frame", 1, true, false},
      {"after every frame", 3, true, false},
      {"a copy survives", 1, true, true},
  };
  const std::string path = write("model.kn3", kn3test::fullModel(4));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CFLKn3Loader loader;
    auto* anim = dynamic_cast<CDAnimationData*>(loader.fnLoadModel(path.c_str()));
    ASSERT_NE(anim, nullptr);
    if (row.updateOffset)
      anim->fnUpdateOffset();
    for (int f = 1; f <= row.framesBefore; ++f)
      ASSERT_EQ(loader.fnLoadNextFrame(), f);
    std::unique_ptr<CDGenericData> copy(row.keepCopy ? anim->fnMakeCopy() : nullptr);
    ASSERT_EQ(loader.fnGetDataFile(), anim);
    delete anim;

    EXPECT_EQ(loader.fnGetDataFile(), nullptr);
    EXPECT_EQ(loader.fnLoadNextFrame(), -1);
    EXPECT_EQ(loader.fnLoadNextFrame(), -1);
    EXPECT_EQ(loader.fnGetDataFile(), nullptr);

    // The loader stays usable for the next file.
    std::unique_ptr<CDGenericData> again(loader.fnLoadModel(path.c_str()));
    auto* second = dynamic_cast<CDAnimationData*>(again.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(loader.fnGetDataFile(), second);
    second->fnUpdateOffset();
    EXPECT_EQ(loader.fnLoadNextFrame(), 1);
    EXPECT_EQ(second->fnGetNoOfStoredFrames(), 1);
  }
}

TEST_F(Kn3Reliability, CurveLoaderForgetsADeletedResult) {
  const std::string path = write("curve.csv", "time,a\n0,1\n1,2\n");
  postdatareader::CFLThLoader loader;
  CDGenericData* result = loader.fnLoadModel(path.c_str());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(loader.fnGetDataFile(), result);
  delete result;
  EXPECT_EQ(loader.fnGetDataFile(), nullptr);
  EXPECT_EQ(loader.fnLoadNextFrame(), -1);
}

// Companion blocks hold one time and the frame's values; a block with a value too few or
// too many shifts all later ones. The first time that differs from its kn3 frame ends
// contour reading with a message; the kn3 frames all load.
TEST_F(Kn3Reliability, CompanionFrameTimesMustMatchTheKn3Frames) {
  const std::string good = kn3test::fullCompanion(3);
  const std::string secondTime = "\n " + std::to_string(20.0) + "\n";
  const std::string firstValue = " " + std::to_string(int(kn3test::nodeContour(1, 0, 0)));
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Row {
    const char* what;
    std::string companion;
    int contourFrames;
    bool message;
  };
  const Row rows[] = {
      {"matching times", good, 3, false},
      // The missing value is taken from frame 2's time; frame 2 then reads a value as
      // its time and stops the companion.
      {"a value missing in frame 1", edited(firstValue, ""), 1, true},
      {"a value extra in frame 1", edited(firstValue, firstValue + " 7"), 1, true},
      {"frame 2 with another time", edited(secondTime, "\n 25.0\n"), 1, true},
      {"a time that only differs in its digits", edited(secondTime, "\n 2.0000000E+01\n"), 3,
       false},
  };
  write("model.kn3", kn3test::fullModel(3));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = write("model.fai", row.companion);
    CFLKn3Loader loader;
    std::unique_ptr<CDGenericData> result(loader.fnLoadModel(path.c_str()));
    auto* anim = dynamic_cast<CDAnimationData*>(result.get());
    ASSERT_NE(anim, nullptr);
    anim->fnUpdateOffset();
    EXPECT_EQ(loader.fnLoadNextFrame(), 1);
    EXPECT_EQ(loader.fnLoadNextFrame(), 2);
    EXPECT_EQ(loader.fnLoadNextFrame(), -2);
    EXPECT_EQ(anim->fnGetNoOfStoredFrames(), 3);
    ASSERT_NE(feModel(anim), nullptr);
    EXPECT_EQ(feModel(anim)->fnGetNoOfContourFrames(), row.contourFrames);
    EXPECT_EQ(loader.fnGetErrorNum(), 0);
    if (row.message) {
      EXPECT_EQ(loader.errorMessage().rfind("Contour file " + path + ": frame 2 has time", 0), 0u)
          << loader.errorMessage();
    } else {
      EXPECT_EQ(loader.errorMessage(), "");
    }
    // The next load of the loader starts without the message; a failed one keeps it empty.
    EXPECT_EQ(loader.fnLoadModel((dir / "missing.kn3").string().c_str()), nullptr);
    EXPECT_EQ(loader.errorMessage(), "");
    // Frame 1's first node contour, as written.
    if (row.contourFrames > 0 && row.companion == good) {
      EXPECT_EQ(feModel(anim)->fnGetContourValue(0, 0, 0), kn3test::nodeContour(1, 0, 0));
    }
  }
}

} // namespace

namespace {

// Memory running out part-way through a kn3 file's frames: the frame fails and says so
// (a reader name and message), instead of looking like the end of the frames.
TEST_F(Kn3Reliability, RunningOutOfMemoryInTheFramesSaysSo) {
  if (postdata_test::underAddressSanitizer())
    GTEST_SKIP() << "address-space limits cannot be used under the sanitizer";
  const std::string file = (dir / "long.kn3").string();
  std::ofstream(file) << kn3test::fullModel(20000);
  postdata_test::ChildLimits limits;
  limits.dSeconds = 60;
  limits.uiMemoryBytes = 0; // set inside, at what the process holds once the model is read
  const postdata_test::ChildResult child = postdata_test::runInChild(
      [&] {
        postdatareader::CFLGeneralLoader loader;
        std::unique_ptr<CDGenericData> result(loader.fnLoadModel(file.c_str()));
        auto* animation = dynamic_cast<CDAnimationData*>(result.get());
        if (animation == nullptr)
          return std::string("not loaded");
        animation->fnUpdateOffset();
        postdata_test::limitAddressSpaceTo(1 << 20);
        int frames = 0;
        int answer = 0;
        while ((answer = loader.fnLoadNextFrame()) > 0)
          ++frames;
        return std::to_string(frames) + " " + std::to_string(answer) + " " +
               std::to_string(loader.fnGetErrorNum()) + "|" + loader.readerName() + "|" +
               loader.errorMessage();
      },
      limits);
  ASSERT_TRUE(child.exitedNormally()) << child.strOutput;
  const int frames = std::atoi(child.strOutput.c_str());
  ASSERT_LT(frames, 20000) << child.strOutput;
  EXPECT_EQ(child.strOutput, std::to_string(frames) +
                                 " -1 1105|kn3 reader|Not enough memory to "
                                 "read frame " +
                                 std::to_string(frames + 1) + ".");
}

} // namespace
