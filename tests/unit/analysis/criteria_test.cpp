// Injury criteria against closed forms and brute-force references written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "analysis/analysis.h"

namespace pa = postdata::analysis;

namespace {

std::vector<double> times(std::size_t n, double dt, double t0 = 0.0) {
  std::vector<double> t(n);
  for (std::size_t i = 0; i < n; ++i)
    t[i] = t0 + static_cast<double>(i) * dt;
  return t;
}

// Every pair within the window, the definition's formula on the cumulative trapezoid, the
// first strict maximum.
pa::HicResult bruteHic(const std::vector<double>& t, const std::vector<double>& a, double w) {
  std::vector<double> v(t.size(), 0.0);
  for (std::size_t k = 1; k < t.size(); ++k)
    v[k] = v[k - 1] + 0.5 * (a[k] + a[k - 1]) * (t[k] - t[k - 1]);
  pa::HicResult best{0.0, t[0], t[1], 0, 1};
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = i + 1; j < t.size() && t[j] - t[i] <= w * (1 + 1e-9); ++j) {
      const double mean = (v[j] - v[i]) / (t[j] - t[i]);
      const double value = mean > 0 ? (t[j] - t[i]) * std::pow(mean, 2.5) : 0.0;
      if (value > best.value)
        best = {value, t[i], t[j], i, j};
    }
  return best;
}

// A(t) = A sin(pi t / T) over [0, T]: best window symmetric, half-width x T / pi with
// tan x = 5x/3 when it fits, else the window itself.
double halfSineHic(double amplitude, double duration, double window) {
  double x = 1.0;
  for (int k = 0; k < 60; ++k) // Newton on tan x - 5x/3
    x -= (std::tan(x) - 5.0 * x / 3.0) / (1.0 / (std::cos(x) * std::cos(x)) - 5.0 / 3.0);
  if (2.0 * x * duration / M_PI <= window)
    return std::pow(amplitude, 2.5) * (2.0 * duration / M_PI) * std::pow(x, -1.5) *
           std::pow(std::sin(x), 2.5);
  return std::pow(window, -1.5) * std::pow(2.0 * amplitude * duration / M_PI, 2.5) *
         std::pow(std::sin(M_PI * window / (2.0 * duration)), 2.5);
}

} // namespace

TEST(Hic, HalfSinesMeetTheClosedForm) {
  struct Case {
    double amplitude, duration, window, rate;
  } cases[] = {
      {80.0, 0.020, 0.015, 1e5}, // window 0.670 T fits
      {60.0, 0.050, 0.015, 1e5}, // window-limited
      {60.0, 0.050, 0.036, 1e5}, // HIC36 fits
      {150.0, 0.008, 0.015, 2e5},
  };
  for (const Case& c : cases) {
    const std::size_t n = static_cast<std::size_t>(std::lround(c.duration * c.rate)) + 1;
    std::vector<double> t = times(n + 200, 1.0 / c.rate, -100.0 / c.rate), a(t.size());
    for (std::size_t i = 0; i < t.size(); ++i)
      a[i] = t[i] > 0 && t[i] < c.duration ? c.amplitude * std::sin(M_PI * t[i] / c.duration) : 0.0;
    const pa::HicResult r = pa::hic(t.data(), a.data(), t.size(), c.window);
    EXPECT_NEAR(r.value, halfSineHic(c.amplitude, c.duration, c.window), 2e-4 * r.value)
        << c.amplitude << " g over " << c.duration;
    EXPECT_NEAR(r.t1 + r.t2, c.duration, 2.0 / c.rate); // symmetric about T/2
  }
  EXPECT_NEAR(halfSineHic(80.0, 0.020, 0.015), 474.71, 0.01);
}

TEST(Hic, EqualsTheAllPairsSearch) {
  struct Case {
    const char* what;
    std::size_t n;
    double window;
    std::function<double(double)> a;
    bool jitter;
  } cases[] = {
      {"two pulses", 700, 0.015,
       [](double t) {
         return 70 * std::exp(-std::pow((t - 0.02) / 0.004, 2)) +
                90 * std::exp(-std::pow((t - 0.05) / 0.002, 2));
       },
       false},
      {"noise with negative parts", 600, 0.012,
       [](double t) { return 30 * std::sin(900 * t) + 20 * std::sin(37000 * t * t) + 5; }, false},
      {"single-precision time axis", 500, 0.015,
       [](double t) { return 50 * std::exp(-std::pow((t - 0.03) / 0.01, 2)); }, true},
      {"periodic: every period reaches the maximum", 2000, 0.015,
       [](double t) { return 60 * std::pow(std::sin(2 * M_PI * 25 * t), 2); }, false},
      {"plateau: every row near the maximum", 900, 0.015,
       [](double t) { return 50 + std::sin(1.0e6 * t * t) + 0.5 * std::sin(7000 * t); }, false},
      {"short window", 300, 0.0011, [](double t) { return 100 * std::fabs(std::sin(700 * t)); },
       false},
  };
  for (const Case& c : cases) {
    std::vector<double> t = times(c.n, 1e-4), a(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      if (c.jitter)
        t[i] = static_cast<double>(static_cast<float>(t[i] + 3e-7 * std::sin(3.0 * i)));
      a[i] = c.a(t[i]);
    }
    const pa::HicResult r = pa::hic(t.data(), a.data(), c.n, c.window);
    const pa::HicResult b = bruteHic(t, a, c.window);
    EXPECT_NEAR(r.value, b.value, 1e-9 * b.value) << c.what;
    EXPECT_EQ(r.i1, b.i1) << c.what;
    EXPECT_EQ(r.i2, b.i2) << c.what;
  }
}

TEST(Hic, TiesWindowEdgeAndNoPositiveMean) {
  // A constant on a binary time step: every full-width window ties exactly and the
  // earliest wins.
  const double step = 1.0 / 8192.0;
  std::vector<double> t = times(400, step), a(400, 50.0);
  pa::HicResult r = pa::hic(t.data(), a.data(), t.size(), 0.015);
  EXPECT_EQ(r.i1, 0u);
  EXPECT_EQ(r.i2, 122u); // 0.015 s = 122.88 steps
  EXPECT_EQ(r.value, 122 * step * std::pow(50.0, 2.5));
  // A window of exactly 150 steps of 1e-4 counts although its width rounds above 0.015.
  std::vector<double> grid = times(151, 1e-4), flat(151, 50.0);
  ASSERT_GT(grid[150] - grid[0], 0.015);
  r = pa::hic(grid.data(), flat.data(), grid.size(), 0.015);
  EXPECT_EQ(r.i2 - r.i1, 150u);

  std::fill(a.begin(), a.end(), -3.0);
  r = pa::hic(t.data(), a.data(), t.size(), 0.015);
  EXPECT_EQ(r.value, 0.0);
  EXPECT_EQ(r.i1, 0u);
  EXPECT_EQ(r.i2, 1u);

  EXPECT_THROW(pa::hic(t.data(), a.data(), t.size(), 5e-5), std::invalid_argument);
  EXPECT_THROW(pa::hic(t.data(), a.data(), 1, 0.015), std::invalid_argument);
  a[10] = NAN;
  EXPECT_THROW(pa::hic(t.data(), a.data(), t.size(), 0.015), std::invalid_argument);
  t[200] += 3e-6; // 3 % of the step
  std::fill(a.begin(), a.end(), 1.0);
  EXPECT_THROW(pa::hic(t.data(), a.data(), t.size(), 0.015), std::invalid_argument);
}

TEST(A3ms, CumulativeAndContinuousLevels) {
  // Background 10 g; pulses (start, samples, level); 10 kHz: 3 ms = 30 samples.
  struct Pulse {
    std::size_t start, length;
    double level;
  };
  struct Case {
    const char* what;
    std::vector<Pulse> pulses;
    double cumulative, continuous;
  } cases[] = {
      {"one long pulse", {{100, 40, 60.0}}, 60.0, 60.0},
      {"two pulses of 20 samples", {{100, 20, 60.0}, {300, 20, 60.0}}, 60.0, 10.0},
      {"exactly 30 samples", {{50, 30, -80.0}}, 80.0, 80.0},
      {"29 samples", {{50, 29, 80.0}}, 10.0, 10.0},
      {"stairs", {{100, 10, 90.0}, {110, 25, 70.0}}, 70.0, 70.0},
  };
  for (const Case& c : cases) {
    std::vector<double> t = times(1000, 1e-4), a(1000, 10.0);
    for (const Pulse& p : c.pulses)
      std::fill(a.begin() + static_cast<long>(p.start),
                a.begin() + static_cast<long>(p.start + p.length), p.level);
    EXPECT_EQ(pa::a3ms(t.data(), a.data(), a.size(), false), c.cumulative) << c.what;
    EXPECT_EQ(pa::a3ms(t.data(), a.data(), a.size(), true), c.continuous) << c.what;
  }
  // Against the definitions on a smooth curve at 12.5 kHz (k = ceil(37.5) = 38).
  std::vector<double> t = times(2000, 8e-5), a(2000);
  for (std::size_t i = 0; i < a.size(); ++i)
    a[i] = 60 * std::sin(400 * t[i]) + 15 * std::sin(5100 * t[i]);
  std::vector<double> sorted(a.size());
  std::transform(a.begin(), a.end(), sorted.begin(), [](double v) { return std::fabs(v); });
  std::sort(sorted.rbegin(), sorted.rend());
  EXPECT_EQ(pa::a3ms(t.data(), a.data(), a.size(), false), sorted[37]);
  double clip = 0;
  for (std::size_t i = 0; i + 38 <= a.size(); ++i) {
    double m = 1e300;
    for (std::size_t k = i; k < i + 38; ++k)
      m = std::min(m, std::fabs(a[k]));
    clip = std::max(clip, m);
  }
  EXPECT_EQ(pa::a3ms(t.data(), a.data(), a.size(), true), clip);
  EXPECT_THROW(pa::a3ms(t.data(), a.data(), 37, false), std::invalid_argument);

  // A 10 kHz axis formed in single precision (as channel files form it) is 30 samples a
  // 3 ms: a plateau of 30 samples at 80 and one at 60 holds 80 for 3 ms.
  const float step = 1e-4f;
  std::vector<double> ts(400), plateau(400, 0.0);
  for (std::size_t i = 0; i < ts.size(); ++i)
    ts[i] = static_cast<double>(static_cast<float>(i) * step);
  for (std::size_t i = 100; i < 131; ++i)
    plateau[i] = i < 130 ? 80.0 : 60.0;
  EXPECT_EQ(pa::a3ms(ts.data(), plateau.data(), plateau.size(), false), 80.0);
  EXPECT_EQ(pa::a3ms(ts.data(), plateau.data(), plateau.size(), true), 80.0);
}

TEST(Nij, ModesZeroSignsAndFirstTime) {
  const pa::NijConstants h350{6806, 6160, 310, 135, 0.01778};
  struct Case {
    const char* what;
    double fx, fz, my;
    pa::NijKind kind;
  } cases[] = {
      {"tension extension", 0, 3000, -50, pa::NijKind::NTE},
      {"tension flexion", 0, 3000, 100, pa::NijKind::NTF},
      {"compression extension", 0, -3000, -50, pa::NijKind::NCE},
      {"compression flexion", 0, -3000, 100, pa::NijKind::NCF},
      {"zero force counts as tension", 0, 0, 100, pa::NijKind::NTF},
      {"zero moment counts as flexion", 0, -10, 0, pa::NijKind::NCF},
      {"Fx turns flexion into extension at the condyle", 2000, 1000, 20, pa::NijKind::NTE},
  };
  for (const Case& c : cases) {
    std::vector<double> t = times(5, 1e-4), fx(5, 0.0), fz(5, 0.0), my(5, 0.0);
    fx[2] = c.fx, fz[2] = c.fz, my[2] = c.my;
    const pa::NijResult r = pa::nij(t.data(), fx.data(), fz.data(), my.data(), 5, h350);
    const double moc = c.my - 0.01778 * c.fx;
    const double expected = std::fabs(c.fz) / (c.fz >= 0 ? 6806.0 : 6160.0) +
                            std::fabs(moc) / (moc >= 0 ? 310.0 : 135.0);
    EXPECT_EQ(r.kind, c.kind) << c.what;
    if (expected > 0) {
      EXPECT_DOUBLE_EQ(r.value, expected) << c.what;
      EXPECT_EQ(r.index, 2u) << c.what;
    }
    const double modes[] = {r.nte, r.ntf, r.nce, r.ncf};
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(modes[k], k == static_cast<int>(c.kind) ? r.value : 0.0) << c.what << " " << k;
  }
  // Modes kept apart; the value reached twice is timed at its first sample; d overrides.
  const double t[] = {0.0, 0.001, 0.002, 0.003, 0.004};
  const double fx[] = {0, 0, 0, 0, 0}, fz[] = {6806, -6160, 6806, 0, -3080};
  const double my[] = {0, 0, 0, -135, -67.5};
  const pa::NijResult r = pa::nij(t, fx, fz, my, 5, h350);
  EXPECT_DOUBLE_EQ(r.value, 1.0);
  EXPECT_EQ(r.time, 0.0);
  EXPECT_DOUBLE_EQ(r.ntf, 1.0);
  EXPECT_DOUBLE_EQ(r.nte, 1.0);
  EXPECT_DOUBLE_EQ(r.ncf, 1.0);
  EXPECT_DOUBLE_EQ(r.nce, 1.0);
  pa::NijConstants far = h350;
  far.d = 0.1;
  const double fx2[] = {-1000, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(pa::nij(t, fx2, fz, my, 5, far).ntf, 1.0 + 100.0 / 310.0);
}

TEST(Vc, SineDeflectionAndSignedMaximum) {
  // D = A sin(w t): V D = A^2 w sin(2 w t) / 2, maximum A^2 w / 2 at w t = pi / 4.
  const double amplitude = 0.05, omega = 40.0, dt = 1e-4;
  std::vector<double> t = times(700, dt), d(700); // the first half wave
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = amplitude * std::sin(omega * t[i]);
  for (double sign : {1.0, -1.0}) { // either sign convention for compression
    std::vector<double> s(d);
    for (double& v : s)
      v *= sign;
    const pa::VcResult r = pa::vc(t.data(), s.data(), s.size(), 1.3, 0.229);
    EXPECT_NEAR(r.value, 1.3 * amplitude * amplitude * omega / 2.0 / 0.229, 1e-5 * r.value);
    EXPECT_NEAR(r.time, M_PI / 4.0 / omega, dt);
  }
  // Loading over 40 ms, unloading over 4 ms (half cosines): V D peaks at u = 2 pi / 3 of
  // the loading with sin u (1 - cos u) = 1.299; |V C| would take the unloading, 10x faster.
  std::vector<double> tt = times(600, dt), tri(600, 0.0);
  for (std::size_t i = 0; i < tri.size(); ++i) {
    const double u = tt[i];
    tri[i] = u <= 0.04    ? 0.02 * (1 - std::cos(M_PI * u / 0.04))
             : u <= 0.044 ? 0.02 * (1 + std::cos(M_PI * (u - 0.04) / 0.004))
                          : 0.0;
  }
  const pa::VcResult r = pa::vc(tt.data(), tri.data(), tri.size(), 1.0, 0.14);
  const double loading = 0.02 * 0.02 * (M_PI / 0.04) * std::sin(2 * M_PI / 3) * 1.5 / 0.14;
  EXPECT_NEAR(r.value, loading, 1e-4 * loading);
  EXPECT_NEAR(r.time, 0.04 * 2.0 / 3.0, dt);
  EXPECT_THROW(pa::vc(tt.data(), tri.data(), 4, 1.0, 0.14), std::invalid_argument);
}

TEST(TibiaIndexAndBric, PerSampleSumAndSeparatePeaks) {
  // Peaks of moment and force at different samples: the index is not their sum.
  const double mx[] = {0, 180, 0, 0}, my[] = {0, 135, 0, 0}, fz[] = {0, 0, -35900, 0};
  EXPECT_DOUBLE_EQ(pa::tibiaIndex(mx, my, fz, 4, 225, 35900), 1.0);
  const double fz2[] = {0, 17950, 0, 0};
  EXPECT_DOUBLE_EQ(pa::tibiaIndex(mx, my, fz2, 4, 225, 35900), 1.5);

  const double wx[] = {0, -66.25, 3}, wy[] = {10, 0}, wz[] = {0, 0, 0, 42.87};
  EXPECT_DOUBLE_EQ(pa::bric(wx, 3, wy, 2, wz, 4), std::sqrt(1.0 + std::pow(10 / 56.45, 2) + 1.0));
  EXPECT_THROW(pa::bric(wx, 1, wy, 2, wz, 4), std::invalid_argument);
}
