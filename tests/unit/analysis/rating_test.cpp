// ISO/TS 18571 rating: the published example ratings and the rules of each score.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "analysis/analysis.h"

namespace pa = postdata::analysis;

namespace {

std::vector<double> grid(std::size_t n, double t0 = 0.0) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i)
    t[i] = t0 + static_cast<double>(i) * 1e-4;
  return t;
}

} // namespace

TEST(Iso18571, PublishedExampleRatings) {
  const std::vector<double> tau = grid(1500);
  std::vector<double> s(1500), scaled(1500);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = std::sin(20.0 * tau[i]);
    scaled[i] = 1.3 * s[i];
  }
  // (1) C = 1.3 T on the same times.
  pa::Rating r = pa::iso18571(tau.data(), s.data(), 1500, tau.data(), scaled.data(), 1500);
  EXPECT_NEAR(r.corridor, 0.478, 5e-4);
  EXPECT_EQ(r.phase, 1.0);
  EXPECT_NEAR(r.magnitude, 0.760, 5e-4);
  EXPECT_NEAR(r.slope, 0.850, 5e-4);
  EXPECT_NEAR(r.overall, 0.713, 5e-4);
  EXPECT_EQ(r.grade, pa::Grade::Fair);
  // (2) the same sine on times shifted by 0.02 s and 0.03 s: 1400 common samples, C lags
  // by 100 samples.
  const std::vector<double> tr = grid(1500, 0.02), tc = grid(1500, 0.03);
  r = pa::iso18571(tr.data(), s.data(), 1500, tc.data(), s.data(), 1500);
  EXPECT_EQ(r.samples, 1400u);
  EXPECT_EQ(r.shift, 100u);
  EXPECT_NEAR(r.corridor, 0.716, 5e-4);
  EXPECT_NEAR(r.phase, 0.643, 5e-4);
  EXPECT_NEAR(r.magnitude, 1.0, 1e-12);
  EXPECT_NEAR(r.slope, 1.0, 1e-12);
  EXPECT_NEAR(r.overall, 0.815, 5e-4);
  EXPECT_EQ(r.grade, pa::Grade::Good);
}

TEST(Iso18571, IdenticalCurvesAndShiftDirections) {
  std::vector<double> r(1000), c(1000);
  for (std::size_t i = 0; i < r.size(); ++i)
    r[i] = std::exp(-std::pow((static_cast<double>(i) - 400.0) / 60.0, 2));
  pa::Rating same = pa::iso18571(r.data(), r.data(), r.size());
  EXPECT_EQ(same.corridor, 1.0);
  EXPECT_EQ(same.phase, 1.0);
  EXPECT_EQ(same.magnitude, 1.0);
  EXPECT_EQ(same.slope, 1.0);
  EXPECT_EQ(same.grade, pa::Grade::Excellent);
  // The comparison early by 50 samples (moved right to match) and late by 50 (left).
  for (int lag : {-50, 50}) {
    for (std::size_t i = 0; i < c.size(); ++i)
      c[i] = std::exp(-std::pow((static_cast<double>(i) - 400.0 - lag) / 60.0, 2));
    const pa::Rating x = pa::iso18571(r.data(), c.data(), r.size());
    EXPECT_EQ(x.shift, 50u) << lag;
    EXPECT_DOUBLE_EQ(x.phase, (200.0 - 50.0) / 200.0) << lag;
    EXPECT_NEAR(x.magnitude, 1.0, 1e-9) << lag;
  }
  // A shift beyond 20 % of the interval scores 0 for the phase.
  for (std::size_t i = 0; i < c.size(); ++i)
    c[i] = std::exp(-std::pow((static_cast<double>(i) - 650.0) / 60.0, 2));
  EXPECT_EQ(pa::iso18571(r.data(), c.data(), r.size()).phase, 0.0);
}

TEST(Iso18571, GradeBoundaries) {
  struct Case {
    double overall;
    pa::Grade grade;
    const char* name;
  } cases[] = {
      {1.0, pa::Grade::Excellent, "excellent"}, {0.9400001, pa::Grade::Excellent, "excellent"},
      {0.94, pa::Grade::Good, "good"},          {0.8000001, pa::Grade::Good, "good"},
      {0.80, pa::Grade::Fair, "fair"},          {0.5800001, pa::Grade::Fair, "fair"},
      {0.58, pa::Grade::Poor, "poor"},          {0.0, pa::Grade::Poor, "poor"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pa::gradeOf(c.overall), c.grade) << c.overall;
    EXPECT_STREQ(pa::gradeName(pa::gradeOf(c.overall)), c.name);
  }
}

TEST(Iso18571, GridAndRefusals) {
  // Common interval [0.03, 0.1699] on a 10 kHz grid from its start.
  const std::vector<double> a = grid(1500, 0.02), b = grid(1500, 0.03);
  EXPECT_EQ(pa::iso18571GridSize(a.data(), a.size(), b.data(), b.size()), 1400u);
  const std::vector<double> late = grid(50, 0.2);
  EXPECT_EQ(pa::iso18571GridSize(a.data(), a.size(), late.data(), late.size()), 0u);
  std::vector<double> y(1500, 1.0);
  // 99 common samples are too few, 100 are enough.
  const std::vector<double> t99 = grid(99, 0.02), t100 = grid(100, 0.02);
  EXPECT_THROW(pa::iso18571(a.data(), y.data(), 1500, t99.data(), y.data(), 99),
               std::invalid_argument);
  EXPECT_NO_THROW(pa::iso18571(a.data(), y.data(), 1500, t100.data(), y.data(), 100));
  y[3] = NAN;
  EXPECT_THROW(pa::iso18571(y.data(), y.data(), 1500), std::invalid_argument);
}
