// CFC filters against an independent formulation of the same filter, the response
// corridor of each class and measured sine responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "analysis/analysis.h"

namespace pa = postdata::analysis;

namespace {

// The filter as the J211 equations and the extension rule state it, written as a
// transposed direct form II with a steady-state start (what lfilter with lfilter_zi
// does), over an explicitly built extended series.
std::vector<double> referenceFilter(const std::vector<double>& x, double dt, int cfc) {
  const double wd = 2.0 * M_PI * cfc * 2.0775;
  const double wa = std::tan(wd * dt / 2.0);
  const double den = 1.0 + std::sqrt(2.0) * wa + wa * wa;
  const double b[3] = {wa * wa / den, 2.0 * wa * wa / den, wa * wa / den};
  const double a[3] = {1.0, 2.0 * (wa * wa - 1.0) / den,
                       -(-1.0 + std::sqrt(2.0) * wa - wa * wa) / den};
  const std::size_t n = x.size();
  const std::size_t p = std::min<std::size_t>(n - 1, std::max<long>(100, std::lround(0.010 / dt)));
  std::vector<double> e;
  for (std::size_t k = p; k >= 1; --k)
    e.push_back(2.0 * x[0] - x[k]);
  e.insert(e.end(), x.begin(), x.end());
  for (std::size_t k = 1; k <= p; ++k)
    e.push_back(2.0 * x[n - 1] - x[n - 1 - k]);
  auto pass = [&](std::vector<double>& v) {
    // Steady-state state for a constant input v[0] (output v[0]).
    const double y0 = v[0];
    double z1 = y0 - b[0] * y0;
    double z2 = b[2] * y0 - a[2] * y0;
    for (double& s : v) {
      const double in = s;
      const double out = b[0] * in + z1;
      z1 = b[1] * in - a[1] * out + z2;
      z2 = b[2] * in - a[2] * out;
      s = out;
    }
  };
  pass(e);
  std::reverse(e.begin(), e.end());
  pass(e);
  std::reverse(e.begin(), e.end());
  return std::vector<double>(e.begin() + static_cast<long>(p),
                             e.begin() + static_cast<long>(p + n));
}

// |H(e^{jwT})|^2: the gain of the forward-backward filter at f.
double zeroPhaseGain(int cfc, double dt, double f) {
  const pa::CfcCoefficients c = pa::cfcCoefficients(cfc, dt);
  const std::complex<double> z = std::polar(1.0, -2.0 * M_PI * f * dt);
  const std::complex<double> h = (c.a0 + c.a1 * z + c.a2 * z * z) / (1.0 - c.b1 * z - c.b2 * z * z);
  return std::norm(h);
}

double db(double gain) { return 20.0 * std::log10(gain); }

std::vector<double> testSignal(std::size_t n, double dt) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * dt;
    x[i] = 40.0 * std::exp(-std::pow((t - 0.03) / 0.008, 2)) +
           3.0 * std::sin(2.0 * M_PI * 900.0 * t) + std::sin(1.3e7 * t * t) + 5.0 * t;
  }
  return x;
}

} // namespace

struct FilterCase {
  int cfc;
  double rate;
};

class CfcClass : public ::testing::TestWithParam<FilterCase> {};

TEST_P(CfcClass, MatchesTheDirectFormAtBothEndsAndInside) {
  const auto [cfc, rate] = GetParam();
  for (std::size_t n : {2u, 3u, 50u, 101u, 4000u}) {
    const std::vector<double> x = testSignal(n, 1.0 / rate);
    std::vector<double> out(n);
    pa::cfcFilter(x.data(), n, 1.0 / rate, cfc, out.data());
    const std::vector<double> ref = referenceFilter(x, 1.0 / rate, cfc);
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(out[i], ref[i], 1e-9 * (1.0 + std::fabs(ref[i]))) << "n " << n << " i " << i;
    // In place gives the same.
    std::vector<double> inPlace = x;
    pa::cfcFilter(inPlace.data(), n, 1.0 / rate, cfc, inPlace.data());
    EXPECT_EQ(inPlace, out);
  }
}

TEST_P(CfcClass, ResponseLiesInTheCorridor) {
  const auto [cfc, rate] = GetParam();
  const double dt = 1.0 / rate;
  const double fh = cfc, fn = cfc == 1000  ? 1650.0
                              : cfc == 600 ? 1000.0
                              : cfc == 180 ? 300.0
                                           : 100.0;
  EXPECT_NEAR(db(zeroPhaseGain(cfc, dt, 0.0)), 0.0, 1e-12);
  double previous = 0.0;
  for (double f = 0.1; f < rate / 2.0; f *= 1.01) {
    const double g = db(zeroPhaseGain(cfc, dt, f));
    if (f <= 0.1 * fh)
      EXPECT_LE(std::fabs(g), 0.5) << f;
    else if (f <= fh) {
      EXPECT_LE(g, 0.5) << f;
      EXPECT_GE(g, -1.0) << f;
    } else if (f <= fn) {
      EXPECT_LE(g, 0.5) << f;
      EXPECT_GE(g, -4.0) << f;
    } else
      EXPECT_LT(g, previous) << f; // strictly falling beyond FN
    previous = g;
  }
}

TEST_P(CfcClass, SinesComeOutWithTheExactGainAndNoPhase) {
  const auto [cfc, rate] = GetParam();
  const double dt = 1.0 / rate;
  const std::size_t n = static_cast<std::size_t>(rate); // one second
  for (double ratio : {0.05, 0.3, 1.0, 1.65, 3.0}) {
    const double f = ratio * cfc;
    if (f >= rate / 2.5)
      continue;
    std::vector<double> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i)
      x[i] = std::sin(2.0 * M_PI * f * static_cast<double>(i) * dt);
    pa::cfcFilter(x.data(), n, dt, cfc, y.data());
    // Least squares of y = s sin + c cos over the middle half, away from the ends.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = n / 4; i < 3 * n / 4; ++i) {
      const double w = 2.0 * M_PI * f * static_cast<double>(i) * dt;
      const double s = std::sin(w), c = std::cos(w);
      ss += s * s, cc += c * c, sc += s * c, ys += y[i] * s, yc += y[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
    const double measured = db(std::hypot(a, b)), exact = db(zeroPhaseGain(cfc, dt, f));
    EXPECT_NEAR(measured, exact, 0.02) << "CFC " << cfc << " at " << f << " Hz";
    EXPECT_NEAR(std::atan2(b, a), 0.0, 2e-3) << "CFC " << cfc << " at " << f << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, CfcClass,
                         ::testing::Values(FilterCase{60, 10000.0}, FilterCase{180, 10000.0},
                                           FilterCase{600, 10000.0}, FilterCase{1000, 10000.0},
                                           FilterCase{1000, 20000.0}, FilterCase{60, 1000.0}));

TEST(CfcFilter, ConstantStaysExactlyAndRampStraight) {
  const std::size_t n = 5000;
  std::vector<double> x(n, 9.81), y(n);
  for (int cfc : {60, 180, 600, 1000}) {
    pa::cfcFilter(x.data(), n, 1e-4, cfc, y.data());
    for (double v : y)
      ASSERT_EQ(v, 9.81);
  }
  std::vector<double> ramp(n);
  for (std::size_t i = 0; i < n; ++i)
    ramp[i] = 1.0 + 3e-4 * static_cast<double>(i);
  for (int cfc : {60, 180, 600, 1000}) {
    pa::cfcFilter(ramp.data(), n, 1e-4, cfc, y.data());
    for (std::size_t i = 0; i < n; ++i)
      ASSERT_NEAR(y[i], ramp[i], 3e-5) << cfc << " " << i;
  }
}

TEST(CfcFilter, CoefficientsHaveUnitGainAtZeroAndTheJ211Factor) {
  const pa::CfcCoefficients c = pa::cfcCoefficients(1000, 1e-4);
  EXPECT_NEAR(c.a0 + c.a1 + c.a2, 1.0 - c.b1 - c.b2, 1e-15);
  // wd = 2 pi CFC 2.0775 (J211): the forward-backward CFC 1000 filter at 10 kHz is -2.35 dB
  // at 1650 Hz; the 2.0833 of ISO 6487 would give -2.31 dB.
  EXPECT_NEAR(db(zeroPhaseGain(1000, 1e-4, 1650.0)), -2.345, 0.002);
  const double wa = std::tan(2.0 * M_PI * 1000 * 2.0775 * 1e-4 / 2.0);
  EXPECT_NEAR(c.a0, wa * wa / (1.0 + std::sqrt(2.0) * wa + wa * wa), 1e-15);
}

TEST(CfcFilter, RefusesWhatItCannotFilter) {
  std::vector<double> x(100, 1.0), y(100);
  struct Case {
    const char* what;
    int cfc;
    double dt;
    std::size_t n;
    double bad;
  } cases[] = {
      {"class outside the four", 100, 1e-4, 100, 0.0},
      {"rate exactly 4.155 x CFC", 1000, 1.0 / 4155.0, 100, 0.0},
      {"rate below 4.155 x CFC", 60, 1.0 / 200.0, 100, 0.0},
      {"negative step", 60, -1e-4, 100, 0.0},
      {"one sample", 60, 1e-4, 1, 0.0},
      {"NaN", 60, 1e-4, 100, NAN},
  };
  for (const Case& c : cases) {
    std::vector<double> in = x;
    if (std::isnan(c.bad))
      in[37] = c.bad;
    EXPECT_THROW(pa::cfcFilter(in.data(), c.n, c.dt, c.cfc, y.data()), std::invalid_argument)
        << c.what;
  }
  // A rate between 4.155 and 10 x CFC is the caller's choice.
  EXPECT_NO_THROW(pa::cfcFilter(x.data(), 100, 1.0 / 4200.0, 1000, y.data()));
}

TEST(UniformStep, AcceptsOnePercentAndRefusesMore) {
  std::vector<double> t(200);
  for (std::size_t i = 0; i < t.size(); ++i)
    t[i] = static_cast<double>(static_cast<float>(i * 1e-4)); // single-precision times
  EXPECT_NEAR(pa::uniformStep(t.data(), t.size()), 1e-4, 1e-9);
  t[100] += 0.02e-4;
  EXPECT_THROW(pa::uniformStep(t.data(), t.size()), std::invalid_argument);
  const double flat[] = {1.0, 1.0, 1.0};
  EXPECT_THROW(pa::uniformStep(flat, 3), std::invalid_argument);
  EXPECT_THROW(pa::uniformStep(flat, 1), std::invalid_argument);
}

TEST(Resample, FollowsInterpSemantics) {
  const double x[] = {0.0, 1.0, 1.0, 3.0};
  const double y[] = {0.0, 10.0, 20.0, 40.0};
  const double t[] = {-1.0, 0.5, 1.0, 2.0, 3.0, 7.0, 0.25};
  const double expected[] = {0.0, 5.0, 20.0, 30.0, 40.0, 40.0, 2.5};
  double out[7];
  pa::resample(x, y, 4, t, 7, out);
  for (int i = 0; i < 7; ++i)
    EXPECT_DOUBLE_EQ(out[i], expected[i]) << i;
  const double down[] = {0.0, 2.0, 1.0};
  EXPECT_THROW(pa::resample(down, y, 3, t, 7, out), std::invalid_argument);
}

TEST(Resultant, SumOfSquaresPerSample) {
  const double a[] = {3.0, 0.0, -1.0}, b[] = {4.0, 0.0, 1.0}, c[] = {0.0, 2.0, 1.0};
  const double* parts[] = {a, b, c};
  double out[3];
  pa::resultant(parts, 3, 3, out);
  EXPECT_DOUBLE_EQ(out[0], 5.0);
  EXPECT_DOUBLE_EQ(out[1], 2.0);
  EXPECT_DOUBLE_EQ(out[2], std::sqrt(3.0));
  EXPECT_THROW(pa::resultant(parts, 0, 3, out), std::invalid_argument);
}
