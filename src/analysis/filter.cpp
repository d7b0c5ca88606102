#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/checks.h"

namespace postdata::analysis {

namespace detail {

void requireSamples(std::size_t n, std::size_t minimum, const char* what) {
  if (n < minimum)
    throw std::invalid_argument(std::string(what) + " has " + std::to_string(n) +
                                " samples, at least " + std::to_string(minimum) + " are needed");
}

void requireNonNull(const void* p, const char* what) {
  if (!p)
    throw std::invalid_argument(std::string(what) + " is missing");
}

void requireFinite(const double* v, std::size_t n, const char* what) {
  requireNonNull(v, what);
  // One branch-free pass; the index is looked up only after a failure.
  bool bad = false;
  for (std::size_t i = 0; i < n; ++i)
    bad |= !(v[i] - v[i] == 0.0);
  if (!bad)
    return;
  for (std::size_t i = 0; i < n; ++i)
    if (!(v[i] - v[i] == 0.0))
      throw std::invalid_argument(std::string(what) + " holds " + number(v[i]) + " at sample " +
                                  std::to_string(i));
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

} // namespace detail

using detail::number;

double uniformStep(const double* t, std::size_t n) {
  detail::requireSamples(n, 2, "the time axis");
  detail::requireFinite(t, n, "the time axis");
  const double dt = (t[n - 1] - t[0]) / static_cast<double>(n - 1);
  if (!(dt > 0.0))
    throw std::invalid_argument("the time axis does not increase (from " + number(t[0]) + " to " +
                                number(t[n - 1]) + ")");
  const double tolerance = 0.01 * dt;
  bool bad = false;
  for (std::size_t i = 1; i < n; ++i)
    bad |= std::fabs((t[i] - t[i - 1]) - dt) > tolerance;
  if (bad)
    for (std::size_t i = 1; i < n; ++i)
      if (std::fabs((t[i] - t[i - 1]) - dt) > tolerance)
        throw std::invalid_argument("the time axis is not sampled uniformly: step " +
                                    number(t[i] - t[i - 1]) + " at sample " + std::to_string(i) +
                                    " against " + number(dt));
  return dt;
}

CfcCoefficients cfcCoefficients(int cfc, double dt) {
  if (cfc != 60 && cfc != 180 && cfc != 600 && cfc != 1000)
    throw std::invalid_argument("CFC class " + std::to_string(cfc) +
                                " is not one of 60, 180, 600, 1000");
  if (!(dt > 0.0) || !std::isfinite(dt))
    throw std::invalid_argument("time step " + number(dt) + " is not positive");
  if (1.0 / dt <= 4.155 * cfc)
    throw std::invalid_argument("sample rate " + number(1.0 / dt) + " Hz is too low for CFC " +
                                std::to_string(cfc) + " (above " + number(4.155 * cfc) +
                                " Hz needed)");
  const double wd = 2.0 * M_PI * cfc * 2.0775;
  const double wa = std::sin(wd * dt / 2.0) / std::cos(wd * dt / 2.0);
  const double s2 = std::sqrt(2.0);
  const double den = 1.0 + s2 * wa + wa * wa;
  CfcCoefficients c{};
  c.a0 = wa * wa / den;
  c.a1 = 2.0 * c.a0;
  c.a2 = c.a0;
  c.b1 = -2.0 * (wa * wa - 1.0) / den;
  c.b2 = (-1.0 + s2 * wa - wa * wa) / den;
  return c;
}

namespace {

// One pass of the recursion over values taken relative to the pass's first value, which
// is the steady-state start: a constant gives exactly zero, and so exactly itself.
struct Pass {
  CfcCoefficients c;
  double offset;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  double step(double x) {
    const double z = x - offset;
    const double y = c.a0 * z + c.a1 * x1 + c.a2 * x2 + c.b1 * y1 + c.b2 * y2;
    x2 = x1;
    x1 = z;
    y2 = y1;
    y1 = y;
    return y + offset;
  }
};

} // namespace

void cfcFilter(const double* x, std::size_t n, double dt, int cfc, double* out) {
  detail::requireSamples(n, 2, "the curve");
  detail::requireFinite(x, n, "the curve");
  detail::requireNonNull(out, "the output");
  const CfcCoefficients c = cfcCoefficients(cfc, dt);
  const double tenMs = std::round(0.010 / dt);
  const std::size_t p =
      std::min<std::size_t>(n - 1, tenMs > 100.0 ? static_cast<std::size_t>(tenMs) : 100);

  // The reflected tail is read before out overwrites x (out may be x).
  std::vector<double> tail(p);
  const double last = x[n - 1];
  for (std::size_t k = 1; k <= p; ++k)
    tail[k - 1] = 2.0 * last - x[n - 1 - k];

  const double first = x[0];
  Pass forward{c, 2.0 * first - x[p]};
  for (std::size_t k = p; k >= 1; --k)
    forward.step(2.0 * first - x[k]);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = forward.step(x[i]);
  for (std::size_t k = 0; k < p; ++k)
    tail[k] = forward.step(tail[k]);

  Pass backward{c, tail[p - 1]};
  for (std::size_t k = p; k-- > 0;)
    backward.step(tail[k]);
  for (std::size_t i = n; i-- > 0;)
    out[i] = backward.step(out[i]);
}

void resultant(const double* const* components, std::size_t count, std::size_t n, double* out) {
  if (count == 0)
    throw std::invalid_argument("a resultant needs at least one component");
  detail::requireNonNull(components, "the components");
  detail::requireNonNull(out, "the output");
  for (std::size_t k = 0; k < count; ++k)
    detail::requireFinite(components[k], n, "a component");
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < count; ++k)
      sum += components[k][i] * components[k][i];
    out[i] = std::sqrt(sum);
  }
}

void resample(const double* x, const double* y, std::size_t n, const double* t, std::size_t m,
              double* out) {
  detail::requireSamples(n, 1, "the curve");
  detail::requireFinite(x, n, "the curve's x");
  detail::requireFinite(y, n, "the curve's y");
  detail::requireFinite(t, m, "the new x");
  detail::requireNonNull(out, "the output");
  for (std::size_t i = 1; i < n; ++i)
    if (x[i] < x[i - 1])
      throw std::invalid_argument("the curve's x decreases at sample " + std::to_string(i));
  std::size_t j = 0; // x[j] <= t < x[j+1] for the current t, searched from the last one
  for (std::size_t k = 0; k < m; ++k) {
    const double v = t[k];
    if (v <= x[0]) {
      out[k] = y[0];
      continue;
    }
    if (v >= x[n - 1]) {
      out[k] = y[n - 1];
      continue;
    }
    if (!(x[j] <= v && v < x[j + 1])) {
      // Binary search: t need not increase.
      std::size_t lo = 0, hi = n - 1;
      while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (x[mid] <= v)
          lo = mid;
        else
          hi = mid;
      }
      j = lo;
    }
    // numpy.interp's form, so that both give the same bits.
    const double slope = (y[j + 1] - y[j]) / (x[j + 1] - x[j]);
    out[k] = slope * (v - x[j]) + y[j];
  }
}

} // namespace postdata::analysis
