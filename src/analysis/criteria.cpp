#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/checks.h"

namespace postdata::analysis {

using detail::number;

namespace {

// Pairs of a row whose area exceeds its lag's threshold; a count in double so that the
// loop vectorises on plain SSE2 (and with AVX2 where the processor has it).
// Not under ThreadSanitizer: the clones' resolver runs while the program is relocated,
// before the sanitizer's runtime is up, and its instrumented code crashes there.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) &&       \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
double
countAbove(const double* __restrict v, const double* __restrict limit, std::size_t count,
           double base) {
  double hits = 0.0;
  for (std::size_t k = 0; k < count; ++k)
    hits += v[k] - base > limit[k] ? 1.0 : 0.0;
  return hits;
}

} // namespace

HicResult hic(const double* t, const double* a, std::size_t n, double window) {
  uniformStep(t, n);
  detail::requireFinite(a, n, "the acceleration");
  if (!(window > 0.0) || !std::isfinite(window))
    throw std::invalid_argument("HIC window " + number(window) + " is not positive");
  const double widest = window * (1.0 + 1e-9);
  if (t[1] - t[0] > widest)
    throw std::invalid_argument("HIC window " + number(window) + " s is shorter than the step " +
                                number(t[1] - t[0]) + " s");

  // Cumulative trapezoid; the integral over a pair is a difference of two entries.
  std::vector<double> v(n);
  v[0] = 0.0;
  for (std::size_t j = 1; j < n; ++j)
    v[j] = v[j - 1] + 0.5 * (a[j] + a[j - 1]) * (t[j] - t[j - 1]);

  // last[i]: the last sample j with t[j] - t[i] within the window (times increase).
  // peak[i]: the largest a over samples i..last[i], by a monotone queue.
  std::vector<std::size_t> last(n);
  std::vector<double> peak(n);
  {
    std::vector<std::size_t> queue(n);
    std::size_t head = 0, tail = 0, next = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (; next < n && t[next] - t[i] <= widest; ++next) {
        while (tail > head && a[queue[tail - 1]] <= a[next])
          --tail;
        queue[tail++] = next;
      }
      while (queue[head] < i)
        ++head;
      last[i] = next - 1;
      peak[i] = a[queue[head]];
    }
  }

  // The pairs (i, first .. final) in order, exactly.
  auto scanPairs = [&](std::size_t i, std::size_t first, std::size_t final, HicResult& best) {
    const double vi = v[i];
    const double ti = t[i];
    for (std::size_t j = first; j <= final; ++j) {
      const double area = v[j] - vi;
      if (!(area > 0.0))
        continue;
      const double w = t[j] - ti;
      // value^2 = area^5 / w^3: compared without a power, which is computed for the few
      // pairs that may win.
      const double area2 = area * area;
      const double limit = best.value * best.value * (1.0 - 1e-12);
      if (area2 * area2 * area < limit * w * w * w)
        continue;
      const double value = w * std::pow(area / w, 2.5);
      if (value > best.value) {
        best.value = value;
        best.i1 = i;
        best.i2 = j;
      }
    }
  };
  auto scanRow = [&](std::size_t i, HicResult& best) { scanPairs(i, i + 1, last[i], best); };

  // A first estimate from the windows around the highest sample lets the full scan skip
  // the rows that cannot reach it.
  std::size_t top = 0;
  for (std::size_t i = 1; i < n; ++i)
    if (a[i] > a[top])
      top = i;
  HicResult seed{0.0, 0.0, 0.0, 0, 1};
  for (std::size_t i = top; i-- > 0 && last[i] >= top;)
    scanRow(i, seed);
  scanRow(top, seed);
  const double skipBelow = seed.value * (1.0 - 1e-12);

  // A pair beats `level` only if area > level^0.4 * w^0.6; with w >= lag * (shortest step)
  // one threshold per lag gives a test of one subtraction and one comparison per pair,
  // and only rows that pass it are scanned exactly.
  double shortest = t[1] - t[0];
  for (std::size_t i = 2; i < n; ++i)
    shortest = std::min(shortest, t[i] - t[i - 1]);
  std::size_t lags = 0;
  for (std::size_t i = 0; i < n; ++i)
    lags = std::max(lags, last[i] - i);
  std::vector<double> threshold(lags + 1, 0.0);
  double thresholdLevel = -1.0;
  auto setThresholds = [&](double level) {
    thresholdLevel = level;
    const double scale = std::pow(level, 0.4) * (1.0 - 1e-9);
    for (std::size_t k = 1; k <= lags; ++k)
      threshold[k] = scale * std::pow(static_cast<double>(k) * shortest, 0.6);
  };

  // vmax[i]: the largest v over samples i .. i + kBlock - 1 (cut at the end), by doubling.
  constexpr std::size_t kBlock = 16;
  std::vector<double> vmax(v);
  for (std::size_t span = 1; span < kBlock; span *= 2)
    for (std::size_t i = 0; i < n; ++i)
      vmax[i] = std::max(vmax[i], vmax[std::min(i + span, n - 1)]);

  HicResult best{0.0, 0.0, 0.0, 0, 1};
  // widest * peak^2.5 < skipBelow, without a power per row.
  const double peakBelow = skipBelow > 0.0 ? std::pow(skipBelow / widest, 0.4) * (1.0 - 1e-9) : 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (peak[i] < peakBelow)
      continue;
    const double level = std::max(skipBelow, best.value * (1.0 - 1e-12));
    if (level != thresholdLevel)
      setThresholds(level);
    const double vi = v[i];
    const double* vj = v.data() + i;
    const std::size_t count = last[i] - i;
    // The thresholds grow with the lag, so a block of lags whose largest v stays within
    // its first lag's threshold holds no pair that passes.
    // Blocks that pass both screens are scanned exactly, in order of the lag; pairs
    // outside them stay below the level.
    for (std::size_t k0 = 1; k0 <= count; k0 += kBlock) {
      if (!(vmax[i + k0] - vi > threshold[k0]))
        continue;
      const std::size_t width = std::min(kBlock, count - k0 + 1);
      if (countAbove(vj + k0, threshold.data() + k0, width, vi) > 0.0)
        scanPairs(i, i + k0, i + k0 + width - 1, best);
    }
  }
  best.t1 = t[best.i1];
  best.t2 = t[best.i2];
  return best;
}

double a3ms(const double* t, const double* a, std::size_t n, bool continuous) {
  const double dt = uniformStep(t, n);
  detail::requireFinite(a, n, "the acceleration");
  // The tolerance takes in time axes formed in single precision, as channel files give
  // them: a 10 kHz step read as 9.99999975e-05 s still makes 30 samples, not 31.
  const double exact = 0.003 / dt;
  const double samples = std::ceil(exact - 1e-6 * exact);
  const std::size_t k = samples < 1.0 ? 1 : static_cast<std::size_t>(samples);
  if (k > n)
    throw std::invalid_argument("the curve lasts " + std::to_string(n) + " samples, 3 ms are " +
                                std::to_string(k));
  if (!continuous) {
    std::vector<double> level(n);
    for (std::size_t i = 0; i < n; ++i)
      level[i] = std::fabs(a[i]);
    std::nth_element(level.begin(), level.begin() + static_cast<std::ptrdiff_t>(k - 1), level.end(),
                     [](double x, double y) { return x > y; });
    return level[k - 1];
  }
  // Sliding minimum over k samples by a monotone queue of indices.
  std::vector<std::size_t> queue(n);
  std::size_t head = 0, tail = 0;
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = std::fabs(a[i]);
    while (tail > head && std::fabs(a[queue[tail - 1]]) >= v)
      --tail;
    queue[tail++] = i;
    if (queue[head] + k <= i)
      ++head;
    if (i + 1 >= k)
      best = std::max(best, std::fabs(a[queue[head]]));
  }
  return best;
}

NijResult nij(const double* t, const double* fx, const double* fz, const double* my, std::size_t n,
              const NijConstants& c) {
  uniformStep(t, n);
  detail::requireFinite(fx, n, "Fx");
  detail::requireFinite(fz, n, "Fz");
  detail::requireFinite(my, n, "My");
  const double constants[] = {c.fzcTension, c.fzcCompression, c.mycFlexion, c.mycExtension};
  for (double v : constants)
    if (!(v > 0.0) || !std::isfinite(v))
      throw std::invalid_argument("Nij critical value " + number(v) + " is not positive");
  if (!std::isfinite(c.d))
    throw std::invalid_argument("Nij condyle distance " + number(c.d) + " is not finite");
  NijResult r{0.0, NijKind::NTE, t[0], 0.0, 0.0, 0.0, 0.0, 0};
  double* modes[] = {&r.nte, &r.ntf, &r.nce, &r.ncf};
  bool seen = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double moment = my[i] - c.d * fx[i];
    const bool tension = fz[i] >= 0.0;
    const bool flexion = moment >= 0.0;
    const double value = std::fabs(fz[i]) / (tension ? c.fzcTension : c.fzcCompression) +
                         std::fabs(moment) / (flexion ? c.mycFlexion : c.mycExtension);
    const int mode = (tension ? 0 : 2) + (flexion ? 1 : 0);
    *modes[mode] = std::max(*modes[mode], value);
    if (!seen || value > r.value) {
      seen = true;
      r.value = value;
      r.kind = static_cast<NijKind>(mode);
      r.time = t[i];
      r.index = i;
    }
  }
  return r;
}

VcResult vc(const double* t, const double* d, std::size_t n, double scale, double d0) {
  detail::requireSamples(n, 5, "the deflection");
  const double dt = uniformStep(t, n);
  detail::requireFinite(d, n, "the deflection");
  if (!(d0 > 0.0) || !std::isfinite(d0) || !std::isfinite(scale))
    throw std::invalid_argument("VC constants scale " + number(scale) + ", d0 " + number(d0) +
                                " are not usable (d0 must be positive)");
  // The two samples at each end have V = 0 and so a product of 0.
  VcResult r{0.0, t[0], 0};
  for (std::size_t i = 2; i + 2 < n; ++i) {
    const double v = (8.0 * (d[i + 1] - d[i - 1]) - (d[i + 2] - d[i - 2])) / (12.0 * dt);
    const double value = scale * v * (d[i] / d0);
    if (value > r.value) {
      r.value = value;
      r.time = t[i];
      r.index = i;
    }
  }
  return r;
}

double tibiaIndex(const double* mx, const double* my, const double* fz, std::size_t n, double mc,
                  double fc) {
  detail::requireSamples(n, 2, "the tibia curves");
  detail::requireFinite(mx, n, "Mx");
  detail::requireFinite(my, n, "My");
  detail::requireFinite(fz, n, "Fz");
  if (!(mc > 0.0) || !(fc > 0.0) || !std::isfinite(mc) || !std::isfinite(fc))
    throw std::invalid_argument("tibia index critical values " + number(mc) + ", " + number(fc) +
                                " are not positive");
  double best = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    best = std::max(best, std::sqrt(mx[i] * mx[i] + my[i] * my[i]) / mc + std::fabs(fz[i]) / fc);
  return best;
}

double bric(const double* wx, std::size_t nx, const double* wy, std::size_t ny, const double* wz,
            std::size_t nz) {
  const double* w[] = {wx, wy, wz};
  const std::size_t count[] = {nx, ny, nz};
  const char* names[] = {"wx", "wy", "wz"};
  const double critical[] = {66.25, 56.45, 42.87};
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    detail::requireSamples(count[k], 2, names[k]);
    detail::requireFinite(w[k], count[k], names[k]);
    double peak = 0.0;
    for (std::size_t i = 0; i < count[k]; ++i)
      peak = std::max(peak, std::fabs(w[k][i]));
    sum += (peak / critical[k]) * (peak / critical[k]);
  }
  return std::sqrt(sum);
}

} // namespace postdata::analysis
