#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/checks.h"

namespace postdata::analysis {

namespace {

constexpr double kStep = 1e-4; // 10 kHz, the sampling the rating is defined on

double corridorScore(const double* r, const double* c, std::size_t n) {
  double norm = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    norm = std::max(norm, std::fabs(r[i]));
  const double inner = 0.05 * norm, outer = 0.50 * norm;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::fabs(r[i] - c[i]);
    if (d <= inner)
      sum += 1.0;
    else if (d < outer) {
      const double s = (outer - d) / (outer - inner);
      sum += s * s;
    }
  }
  return sum / static_cast<double>(n);
}

// Pearson correlation of r[0..m) and c[0..m); NaN when either part is constant.
double pearson(const double* r, const double* c, std::size_t m) {
  double mr = 0.0, mc = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    mr += r[i];
    mc += c[i];
  }
  mr /= static_cast<double>(m);
  mc /= static_cast<double>(m);
  double rc = 0.0, rr = 0.0, cc = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    const double dr = r[i] - mr, dc = c[i] - mc;
    rc += dr * dc;
    rr += dr * dr;
    cc += dc * dc;
  }
  return rc / std::sqrt(rr * cc);
}

// DTW along the Sakoe-Chiba band |i - j| <= band of cost (c_i - r_j)^2, path from (0, 0) to
// (m-1, m-1); answers sum |c_i - r_j| / sum |r_j| over the path's pairs.
double warpedError(const double* r, const double* c, std::size_t m, std::size_t band) {
  const std::size_t width = 2 * band + 1;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> cost(m * width, inf); // row i, column j - i + band
  auto at = [&](std::size_t i, std::size_t j) -> double& { return cost[i * width + j + band - i]; };
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t jlo = i > band ? i - band : 0;
    const std::size_t jhi = std::min(m - 1, i + band);
    for (std::size_t j = jlo; j <= jhi; ++j) {
      const double d = c[i] - r[j];
      double before;
      if (i == 0 && j == 0)
        before = 0.0;
      else {
        before = inf;
        if (i > 0 && j > 0)
          before = at(i - 1, j - 1);
        if (i > 0 && j + 1 <= i + band) // (i-1, j) lies in row i-1's band
          before = std::min(before, at(i - 1, j));
        if (j > jlo)
          before = std::min(before, at(i, j - 1));
      }
      at(i, j) = before + d * d;
    }
  }
  // Back from the last pair: the diagonal step on ties, then (i-1, j), then (i, j-1).
  double err = 0.0, ref = 0.0;
  std::size_t i = m - 1, j = m - 1;
  for (;;) {
    err += std::fabs(c[i] - r[j]);
    ref += std::fabs(r[j]);
    if (i == 0 && j == 0)
      break;
    if (i == 0) {
      --j;
      continue;
    }
    if (j == 0) {
      --i;
      continue;
    }
    const double diag = at(i - 1, j - 1);
    const double up = j + 1 <= i + band ? at(i - 1, j) : inf;
    const double left = j - 1 + band >= i ? at(i, j - 1) : inf;
    if (diag <= up && diag <= left) {
      --i;
      --j;
    } else if (up <= left)
      --i;
    else
      --j;
  }
  if (err == 0.0)
    return 0.0;
  return ref > 0.0 ? err / ref : inf;
}

// Central differences (one-sided at the ends), then the centred moving average over
// min(4, i, m-1-i) neighbours on each side (9 points inside, 7, 5, 3, 1 towards the ends).
void smoothedSlope(const double* v, std::size_t m, std::vector<double>& d, std::vector<double>& s) {
  d.resize(m);
  s.resize(m);
  d[0] = (v[1] - v[0]) / kStep;
  d[m - 1] = (v[m - 1] - v[m - 2]) / kStep;
  for (std::size_t i = 1; i + 1 < m; ++i)
    d[i] = (v[i + 1] - v[i - 1]) / (2.0 * kStep);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t h = std::min<std::size_t>({4, i, m - 1 - i});
    double sum = 0.0;
    for (std::size_t k = i - h; k <= i + h; ++k)
      sum += d[k];
    s[i] = sum / static_cast<double>(2 * h + 1);
  }
}

double clip01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

} // namespace

Grade gradeOf(double overall) {
  if (overall > 0.94)
    return Grade::Excellent;
  if (overall > 0.80)
    return Grade::Good;
  if (overall > 0.58)
    return Grade::Fair;
  return Grade::Poor;
}

const char* gradeName(Grade grade) {
  switch (grade) {
  case Grade::Excellent:
    return "excellent";
  case Grade::Good:
    return "good";
  case Grade::Fair:
    return "fair";
  case Grade::Poor:
    break;
  }
  return "poor";
}

Rating iso18571(const double* r, const double* c, std::size_t n) {
  detail::requireSamples(n, 100, "the evaluation interval");
  detail::requireFinite(r, n, "the reference curve");
  detail::requireFinite(c, n, "the comparison curve");
  Rating out{};
  out.samples = n;
  out.corridor = corridorScore(r, c, n);

  // Phase: shifts up to 20 % of the interval, C moved left then right; a shift replaces
  // the best only with a strictly larger correlation.
  const double allowed = 0.2 * static_cast<double>(n);
  const std::size_t maxShift = static_cast<std::size_t>(std::floor(allowed));
  double bestRho = pearson(r, c, n);
  std::size_t shift = 0;
  bool left = true;
  for (std::size_t m = 1; m <= maxShift && m < n - 1; ++m) {
    const double rhoLeft = pearson(r, c + m, n - m);
    if (rhoLeft > bestRho || (std::isnan(bestRho) && !std::isnan(rhoLeft))) {
      bestRho = rhoLeft;
      shift = m;
      left = true;
    }
    const double rhoRight = pearson(r + m, c, n - m);
    if (rhoRight > bestRho) {
      bestRho = rhoRight;
      shift = m;
      left = false;
    }
  }
  out.shift = shift;
  out.phase = shift == 0 ? 1.0
              : static_cast<double>(shift) >= allowed
                  ? 0.0
                  : (allowed - static_cast<double>(shift)) / allowed;
  const std::size_t ns = n - shift;
  const double* rs = left ? r : r + shift;
  const double* cs = left ? c + shift : c;

  // Magnitude by DTW within a band of ceil(0.1 * Ns) - 1 samples.
  const std::size_t band = (ns + 9) / 10 - 1;
  const double magErr = warpedError(rs, cs, ns, band);
  out.magnitude = magErr == 0.0 ? 1.0 : magErr >= 0.5 ? 0.0 : (0.5 - magErr) / 0.5;

  std::vector<double> d, sr, sc;
  smoothedSlope(rs, ns, d, sr);
  smoothedSlope(cs, ns, d, sc);
  double num = 0.0, den = 0.0;
  for (std::size_t i = 0; i < ns; ++i) {
    num += std::fabs(sc[i] - sr[i]);
    den += std::fabs(sr[i]);
  }
  const double slopeErr = num == 0.0 ? 0.0 : den > 0.0 ? num / den : HUGE_VAL;
  out.slope = clip01((2.0 - slopeErr) / 2.0);

  out.overall = 0.4 * out.corridor + 0.2 * out.phase + 0.2 * out.magnitude + 0.2 * out.slope;
  out.grade = gradeOf(out.overall);
  return out;
}

std::size_t iso18571GridSize(const double* xr, std::size_t nr, const double* xc, std::size_t nc) {
  if (!xr || !xc || nr == 0 || nc == 0)
    return 0;
  const double start = std::max(xr[0], xc[0]);
  const double end = std::min(xr[nr - 1], xc[nc - 1]) + 1e-9;
  if (!(end >= start))
    return 0;
  auto count = static_cast<std::size_t>(std::floor((end - start) / kStep)) + 1;
  // The grid's own rounding decides the last sample.
  while (count > 0 && start + static_cast<double>(count - 1) * kStep > end)
    --count;
  while (start + static_cast<double>(count) * kStep <= end)
    ++count;
  return count;
}

Rating iso18571(const double* xr, const double* yr, std::size_t nr, const double* xc,
                const double* yc, std::size_t nc) {
  detail::requireSamples(nr, 2, "the reference curve");
  detail::requireSamples(nc, 2, "the comparison curve");
  detail::requireFinite(xr, nr, "the reference curve's time");
  detail::requireFinite(xc, nc, "the comparison curve's time");
  const std::size_t n = iso18571GridSize(xr, nr, xc, nc);
  if (n < 100)
    throw std::invalid_argument("the curves share " + std::to_string(n) +
                                " samples at 10 kHz, at least 100 (10 ms) are needed");
  const double start = std::max(xr[0], xc[0]);
  std::vector<double> grid(n), r(n), c(n);
  for (std::size_t k = 0; k < n; ++k)
    grid[k] = start + static_cast<double>(k) * kStep;
  resample(xr, yr, nr, grid.data(), n, r.data());
  resample(xc, yc, nc, grid.data(), n, c.data());
  return iso18571(r.data(), c.data(), n);
}

} // namespace postdata::analysis
