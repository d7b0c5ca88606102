// The HDF5 library's automatic error printing belongs to the host: loads switch it off
// for their own probes only and leave whatever the host set, through either API
// generation, on every thread, also while loads run on several threads at once.
#include <gtest/gtest.h>

#include <hdf5.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/hdf5_fixture.h"
#include "loaders/hdf5/hdf5_conventions.h"
#include "unit/loaders/hdf5/hdf5_test_support.h"

namespace {

using postdatareader::CFLHdf5Loader;
using postdatareader::hdf5::ErrorPrintingOff;

std::atomic<int> g_printed{0};

herr_t countingPrinter(hid_t, void*) {
  ++g_printed;
  return 0;
}
herr_t otherPrinter(hid_t, void*) { return 0; }
herr_t oldStylePrinter(void*) {
  ++g_printed;
  return 0;
}

// The calling thread's setting, as the host would ask for it.
struct Setting {
  bool version2 = true;
  H5E_auto2_t function2 = nullptr;
  H5E_auto1_t function1 = nullptr;
  void* data = nullptr;
};

Setting current() {
  Setting s;
  unsigned v2 = 1;
  H5Eauto_is_v2(H5E_DEFAULT, &v2);
  s.version2 = v2 != 0;
  if (s.version2)
    H5Eget_auto2(H5E_DEFAULT, &s.function2, &s.data);
  else
    H5Eget_auto1(&s.function1, &s.data);
  return s;
}

bool same(const Setting& a, const Setting& b) {
  return a.version2 == b.version2 && a.function2 == b.function2 && a.function1 == b.function1 &&
         a.data == b.data;
}

class Hdf5ErrorPrintingTest : public hdf5test::LoaderTest {
protected:
  void SetUp() override {
    hdf5test::LoaderTest::SetUp();
    m_saved = current();
    // A model whose probes fail on purpose: missing groups, attributes and datasets.
    m_strFile = path("probes.h5");
    hdf5_fixture::writeAnimation(m_strFile, 2);
    // An animation that names parts, bodies and frames it does not hold.
    m_strMissing = path("gaps.h5");
    hdf5_fixture::Writer w(m_strMissing);
    hid_t model = w.group(w.root(), "MODEL_0");
    w.text(model, "TYPE", "KALVOR_ANIMATION");
    w.integer(model, "NR_SYSTEM", 3);
    w.integer(model, "NR_BODY", 2);
    hid_t system = w.group(model, "SYSTEM_1");
    w.integer(system, "NR_FE_MODEL", 1);
    hid_t fe = w.group(system, "FE_MODEL_1");
    w.integer(fe, "NR_NODE", 3);
    w.integer(fe, "NR_PART", 2);
    w.integer(w.group(fe, "PART_1"), "NR_ELEM", 2);
    w.group(w.group(w.root(), "TIME_1"), "SYSTEM_1");
  }
  void TearDown() override {
    if (m_saved.version2)
      H5Eset_auto2(H5E_DEFAULT, m_saved.function2, m_saved.data);
    else
      H5Eset_auto1(m_saved.function1, m_saved.data);
    hdf5test::LoaderTest::TearDown();
  }

  // One load of each kind of file, every frame read.
  void loadEach() const {
    for (const std::string& file : {m_strFile, m_strMissing}) {
      CFLHdf5Loader loader;
      auto animation = loadAnimation(loader, file);
      if (animation) {
        animation->fnUpdateOffset();
        while (loader.fnLoadNextFrame() > 0) {
        }
      }
    }
  }

  Setting m_saved;
  std::string m_strFile;
  std::string m_strMissing;
};

TEST_F(Hdf5ErrorPrintingTest, TheHostsSettingOfEitherGenerationIsKept) {
  int data2 = 0;
  int data1 = 0;
  struct Case {
    const char* what;
    bool version2;
    H5E_auto2_t function2;
    H5E_auto1_t function1;
    void* data;
  };
  const Case cases[] = {
      {"the library's default", true, reinterpret_cast<H5E_auto2_t>(H5Eprint2), nullptr, stderr},
      {"a printer of the host", true, countingPrinter, nullptr, &data2},
      {"switched off by the host", true, nullptr, nullptr, nullptr},
      // Set through the 1.6 interface, which H5Eget_auto2 refuses to report.
      {"an old-style printer", false, nullptr, oldStylePrinter, &data1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.version2)
      H5Eset_auto2(H5E_DEFAULT, c.function2, c.data);
    else
      H5Eset_auto1(c.function1, c.data);
    const Setting before = current();
    g_printed = 0;
    loadEach();
    EXPECT_EQ(g_printed, 0); // the loads' own probes print nothing
    EXPECT_TRUE(same(current(), before));
  }
}

TEST_F(Hdf5ErrorPrintingTest, ASettingTheHostMakesWhileAGuardHoldsIsLeftAsItMadeIt) {
  int data = 0;
  H5Eset_auto2(H5E_DEFAULT, countingPrinter, &data);
  {
    ErrorPrintingOff outer;
    ErrorPrintingOff inner;
    H5Eset_auto2(H5E_DEFAULT, otherPrinter, nullptr);
  }
  Setting now = current();
  EXPECT_EQ(now.function2, &otherPrinter);
  EXPECT_EQ(now.data, nullptr);
  {
    ErrorPrintingOff outer;
    { ErrorPrintingOff inner; }
    EXPECT_EQ(current().function2, nullptr); // still off until the last one goes
  }
  EXPECT_EQ(current().function2, &otherPrinter);
}

TEST_F(Hdf5ErrorPrintingTest, LoadsOnSeveralThreadsLeaveEveryThreadsSetting) {
  int hostData = 0;
  H5Eset_auto2(H5E_DEFAULT, countingPrinter, &hostData);
  const Setting host = current();
  constexpr int kThreads = 4;
  std::vector<int> data(kThreads);
  std::vector<int> kept(kThreads, 0);
  std::vector<std::thread> threads;
  g_printed = 0;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread's own printer (or none), then loads side by side with the others.
      if (t % 2 == 0)
        H5Eset_auto2(H5E_DEFAULT, countingPrinter, &data[static_cast<size_t>(t)]);
      else
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
      const Setting mine = current();
      for (int round = 0; round < 20; ++round)
        loadEach();
      kept[static_cast<size_t>(t)] = same(current(), mine) ? 1 : 0;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(kept[static_cast<size_t>(t)], 1) << "thread " << t;
  EXPECT_TRUE(same(current(), host));
  EXPECT_EQ(g_printed, 0);
}

} // namespace
