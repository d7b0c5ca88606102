#include "result_model/curve_ranges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace postdata {
namespace {

// The sequential answer: NaN when the curve holds one or nothing.
std::pair<double, double> expected(const std::vector<double>& values) {
  if (values.empty()) {
    return {NAN, NAN};
  }
  double lo = values[0];
  double hi = values[0];
  for (const double v : values) {
    if (std::isnan(v)) {
      return {NAN, NAN};
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

void same(double got, double wanted, const std::string& what) {
  if (std::isnan(wanted)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  } else {
    EXPECT_EQ(got, wanted) << what;
  }
}

// Curves of every length around the vector width, extremes and NaN in the vector part and
// in the tail, in several signals and groups, and curves long enough for several threads.
TEST(CurveValueRanges, OnePassGivesTheSequentialMinimumAndMaximum) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::vector<double>> cases = {{}, {4.5}, {-inf, inf}, {2, NAN, 1}};
  for (const size_t n : {7u, 8u, 9u, 15u, 16u, 17u, 31u, 1001u}) {
    for (const size_t at : {size_t(0), n / 2, n - 1}) {
      std::vector<double> values(n);
      for (size_t k = 0; k < n; ++k) {
        values[k] = std::sin(double(k)) * 10;
      }
      values[at] = -50;
      cases.push_back(values);
      values[at] = 50;
      cases.push_back(values);
      values[at] = NAN;
      cases.push_back(values);
    }
  }
  std::vector<double> large(700000);
  for (size_t k = 0; k < large.size(); ++k) {
    large[k] = std::cos(double(k) * 0.001) * 3;
  }
  for (const size_t at : {size_t(3), size_t(350001), large.size() - 1}) {
    std::vector<double> values = large;
    values[at] = -7;
    cases.push_back(values);
    values[at + (at > 3 ? -1 : 1)] = 9;
    cases.push_back(values);
  }

  CDPlotData plot("ranges");
  for (size_t g = 0; g < 2; ++g) {
    auto* group = new CDPlotGroup();
    plot.fnAddPlotGroup(group);
    for (size_t s = 0; s < 3; ++s) {
      auto* signal = new CDPlotSignal();
      group->fnAddPlotSignal(signal);
      for (size_t i = g * 3 + s; i < cases.size(); i += 6) {
        auto* curve = new CDPlotCurve();
        curve->fnSetXYData(cases[i].data(), cases[i].data(), unsigned(cases[i].size()));
        signal->fnAddPlotCurve(curve);
      }
    }
  }
  std::vector<const std::vector<double>*> order;
  for (size_t g = 0; g < 2; ++g) {
    for (size_t s = 0; s < 3; ++s) {
      for (size_t i = g * 3 + s; i < cases.size(); i += 6) {
        order.push_back(&cases[i]);
      }
    }
  }
  const std::vector<double> ranges = curveValueRanges(plot);
  ASSERT_EQ(ranges.size(), 2 * order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto wanted = expected(*order[i]);
    same(ranges[2 * i], wanted.first, "min of curve " + std::to_string(i));
    same(ranges[2 * i + 1], wanted.second, "max of curve " + std::to_string(i));
  }
}

} // namespace
} // namespace postdata
