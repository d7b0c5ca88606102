// The figures of shared_cases.txt, which the Python tests check through pypostdata.analysis
// on the same inputs: both forms answer the same.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis.h"

namespace pa = postdata::analysis;

namespace {

using Fields = std::map<std::string, std::string>;

std::map<std::string, Fields> readCases() {
  std::ifstream in(POSTDATA_SOURCE_DIR "/tests/unit/analysis/shared_cases.txt");
  std::map<std::string, Fields> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string op, field;
    words >> op;
    while (words >> field) {
      const auto eq = field.find('=');
      cases[op][field.substr(0, eq)] = field.substr(eq + 1);
    }
  }
  return cases;
}

double pulse(double t) {
  return 40 * std::exp(-std::pow((t - 0.03) / 0.008, 2)) + 3 * std::sin(2 * M_PI * 900 * t) +
         std::sin(1.3e7 * t * t);
}

void expectNear(double value, const Fields& f, const std::string& key) {
  const double expected = std::stod(f.at(key));
  EXPECT_NEAR(value, expected, 1e-9 * (1.0 + std::fabs(expected))) << key;
}

} // namespace

TEST(SharedCases, TheCoreGivesTheRecordedFigures) {
  const auto cases = readCases();
  ASSERT_EQ(cases.size(), 9u);
  const std::size_t n = 3000;
  std::vector<double> t(n), p(n), out(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = static_cast<double>(i) * 1e-4;
    p[i] = pulse(t[i]);
  }
  auto scaled = [&](double k, double offset) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = k * p[i] + offset;
    return v;
  };
  for (int cls : {1000, 60}) {
    const Fields& f = cases.at("cfc" + std::to_string(cls));
    pa::cfcFilter(p.data(), n, 1e-4, cls, out.data());
    double total = 0;
    for (double v : out)
      total += v;
    expectNear(out[0], f, "first");
    expectNear(out[1500], f, "middle");
    expectNear(out[n - 1], f, "last");
    expectNear(total, f, "total");
  }
  const pa::HicResult h = pa::hic(t.data(), p.data(), n, 0.015);
  expectNear(h.value, cases.at("hic15"), "value");
  EXPECT_EQ(std::to_string(h.i1), cases.at("hic15").at("i1"));
  EXPECT_EQ(std::to_string(h.i2), cases.at("hic15").at("i2"));
  expectNear(pa::a3ms(t.data(), p.data(), n, false), cases.at("a3ms"), "cumulative");
  expectNear(pa::a3ms(t.data(), p.data(), n, true), cases.at("a3ms"), "continuous");

  const auto fx = scaled(10, 0), fz = scaled(100, -2000), my = scaled(3, -40);
  const pa::NijResult r =
      pa::nij(t.data(), fx.data(), fz.data(), my.data(), n, {6806, 6160, 310, 135, 0.01778});
  const Fields& nij = cases.at("nij");
  expectNear(r.value, nij, "value");
  expectNear(r.nte, nij, "nte");
  expectNear(r.ntf, nij, "ntf");
  expectNear(r.nce, nij, "nce");
  expectNear(r.ncf, nij, "ncf");
  EXPECT_EQ(nij.at("kind"), "NCE");
  EXPECT_EQ(r.kind, pa::NijKind::NCE);
  EXPECT_EQ(std::to_string(r.index), nij.at("index"));

  const auto d = scaled(1e-3, 0);
  const pa::VcResult v = pa::vc(t.data(), d.data(), n, 1.3, 0.229);
  expectNear(v.value, cases.at("vc"), "value");
  EXPECT_EQ(std::to_string(v.index), cases.at("vc").at("index"));

  const auto mx = scaled(4, 0), mym = scaled(2, 0), fzt = scaled(300, 0);
  expectNear(pa::tibiaIndex(mx.data(), mym.data(), fzt.data(), n, 225, 35900), cases.at("tibia"),
             "value");
  const auto wx = scaled(0.5, 0), wy = scaled(1.0 / 3.0, 0), wz = scaled(0.25, 0);
  expectNear(pa::bric(wx.data(), n, wy.data(), n, wz.data(), n), cases.at("bric"), "value");

  std::vector<double> c(n);
  for (std::size_t i = 0; i < n; ++i)
    c[i] = 1.1 * pulse(t[i] - 0.002);
  const pa::Rating rating = pa::iso18571(p.data(), c.data(), n);
  const Fields& iso = cases.at("iso18571");
  for (auto [key, value] : {std::pair{"corridor", rating.corridor},
                            {"phase", rating.phase},
                            {"magnitude", rating.magnitude},
                            {"slope", rating.slope},
                            {"overall", rating.overall}})
    expectNear(value, iso, key);
  EXPECT_EQ(iso.at("grade"), pa::gradeName(rating.grade));
  EXPECT_EQ(std::to_string(rating.shift), iso.at("shift"));
}
