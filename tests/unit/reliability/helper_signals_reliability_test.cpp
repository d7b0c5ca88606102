// The helper programs (the HDF4 reader, the IGES converter) under a host that ignores
// hang-ups, as one started by nohup does: hung up again and again while they run, they
// keep running, and both loads succeed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "loaders/curves/th_loader.h"
#include "fixtures/child_process.h"
#include "fixtures/hdf4_writer.h"
#include "fixtures/scratch_folder.h"
#include "loaders/general/general_loader.h"
#include "result_model/animation_data.h"
#include "result_model/plot_data.h"

namespace {

namespace fs = std::filesystem;

TEST(HelperSignals, AHostIgnoringHangUpsKeepsItsHelpersThroughThem) {
  postdata_test::ScratchFolder folder("postdata_hangup");
  ASSERT_TRUE(folder.ok());
  std::vector<hdf4_fixture::DataSet> sets;
  for (int k = 0; k < 20; ++k)
    sets.push_back(hdf4_fixture::curve("L" + std::to_string(k), "C", "g", "10000",
                                       hdf4_fixture::ramp(50000, k)));
  const std::string hdf4 = folder.path("curves.hdf");
  ASSERT_TRUE(hdf4_fixture::write(hdf4, sets));
  const std::string iges = folder.path("bracket.igs");
  fs::copy_file(fs::path(POSTDATA_SOURCE_DIR) / "examples" / "data" / "iges" / "bracket.igs", iges);

  postdata_test::ChildLimits limits;
  limits.dSeconds = 120;
  const postdata_test::ChildResult child = postdata_test::runInChild(
      [&] {
        // A process group of its own, as a terminal's session: a hang-up reaches every
        // process in it, the helpers included.
        setpgid(0, 0);
        signal(SIGHUP, SIG_IGN);
        std::atomic<bool> stop{false};
        std::thread hangUps([&] {
          while (!stop) {
            killpg(getpgrp(), SIGHUP);
            usleep(500);
          }
        });
        std::string said;
        int curves = 0;
        int models = 0;
        for (int round = 0; round < 3; ++round) {
          postdatareader::CFLThLoader curveLoader;
          std::unique_ptr<postdata::CDGenericData> plot(curveLoader.fnLoadModel(hdf4.c_str()));
          if (plot)
            ++curves;
          else
            said += curveLoader.errorMessage() + "\n";
          postdatareader::CFLGeneralLoader loader;
          std::unique_ptr<postdata::CDGenericData> model(loader.fnLoadModel(iges.c_str()));
          if (model)
            ++models;
          else
            said += loader.errorMessage() + "\n";
        }
        stop = true;
        hangUps.join();
        return std::to_string(curves) + " " + std::to_string(models) + "\n" + said;
      },
      limits);
  ASSERT_TRUE(child.exitedNormally()) << child.strOutput;
  EXPECT_EQ(child.strOutput, "3 3\n");
}

} // namespace
