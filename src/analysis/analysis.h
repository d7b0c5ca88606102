#pragma once
// Crash-test curve analysis on plain arrays: CFC filters, injury criteria and the
// ISO/TS 18571 objective rating of a comparison curve against a reference curve.
//
// Contract shared by every operation:
// - Arrays are double, time in seconds. Where a time array is taken it must be sampled
//   uniformly: dt = (t[n-1] - t[0]) / (n - 1) and every step within 1 % of dt (times read
//   from files are single precision).
// - Bad input (too few samples, NaN anywhere, non-uniform time, unequal lengths, a
//   parameter out of its range) throws std::invalid_argument with a message naming the
//   fault; nothing is written to an output array then.
// - No operation allocates per sample: at most a few work arrays of the input's length
//   are allocated once per call. Outputs are caller-provided; an output may be the input
//   array itself where the function says so.
// - The criteria never filter: the caller filters first (cfcFilter).

#include <cstddef>

#include "postdata_api.h"

namespace postdata::analysis {

// ---------------------------------------------------------------- sampling

// The uniform step of a time array, after the checks above (n >= 2, finite, uniform).
POSTDATA_API double uniformStep(const double* t, std::size_t n);

// ---------------------------------------------------------------- CFC filters

struct CfcCoefficients {
  double a0, a1, a2, b1, b2; // Y[t] = a0 X[t] + a1 X[t-1] + a2 X[t-2] + b1 Y[t-1] + b2 Y[t-2]
};

// Coefficients of one pass of the two-pole Butterworth low pass of class cfc (60, 180,
// 600 or 1000) at step dt in s; throws unless 1/dt > 4.155 * cfc.
POSTDATA_API CfcCoefficients cfcCoefficients(int cfc, double dt);

// Zero-phase CFC filter: point reflection of p = min(n-1, max(100, round(0.010/dt)))
// samples at each end, a forward pass started in steady state at the first extended
// value, a backward pass started the same way, the added samples dropped. out may be x.
// A constant stays exactly constant.
POSTDATA_API void cfcFilter(const double* x, std::size_t n, double dt, int cfc, double* out);

// ---------------------------------------------------------------- resultant, resample

// out[i] = sqrt(sum_k components[k][i]^2); out may be one of the components.
POSTDATA_API void resultant(const double* const* components, std::size_t count, std::size_t n,
                            double* out);

// Linear interpolation of (x, y) at t, numpy.interp semantics: outside [x[0], x[n-1]] the
// end values are held. x must not decrease.
POSTDATA_API void resample(const double* x, const double* y, std::size_t n, const double* t,
                           std::size_t m, double* out);

// ---------------------------------------------------------------- HIC

struct HicResult {
  double value;       // 0 when no window has a positive mean
  double t1, t2;      // times of the window
  std::size_t i1, i2; // sample indices of the window
};

// HIC of a resultant head acceleration a in g over times t in s: the maximum over sample
// pairs with t2 - t1 <= window * (1 + 1e-9) of (t2 - t1) * mean^2.5, the mean from the
// trapezoidal integral; pairs with a mean <= 0 give 0; on equal maxima the smallest t1,
// then the smallest t2 wins. Every pair is accounted for (rows whose bound cannot reach
// the best are skipped by that bound).
POSTDATA_API HicResult hic(const double* t, const double* a, std::size_t n, double window);

// ---------------------------------------------------------------- 3 ms

// The 3 ms level of |a| (same unit as a), k = ceil(0.003/dt - 1e-9) samples making 3 ms.
// Cumulative: the k-th largest |a|. Continuous: the maximum over runs of k consecutive
// samples of their minimum |a|. Throws when the curve is shorter than k samples.
POSTDATA_API double a3ms(const double* t, const double* a, std::size_t n, bool continuous);

// ---------------------------------------------------------------- Nij

struct NijConstants {
  double fzcTension, fzcCompression; // N
  double mycFlexion, mycExtension;   // Nm
  double d;                          // m, load cell to occipital condyle
};

enum class NijKind { NTE = 0, NTF = 1, NCE = 2, NCF = 3 };

struct NijResult {
  double value;
  NijKind kind;
  double time; // first time the value is reached
  double nte, ntf, nce, ncf;
  std::size_t index;
};

// Nij from upper neck Fx, Fz (N, tension > 0) and My (Nm, flexion > 0) over t in s.
POSTDATA_API NijResult nij(const double* t, const double* fx, const double* fz, const double* my,
                           std::size_t n, const NijConstants& constants);

// ---------------------------------------------------------------- VC

struct VcResult {
  double value; // m/s, the maximum of the signed product
  double time;
  std::size_t index;
};

// Viscous criterion of a deflection d in m over t in s (n >= 5): the maximum of
// scale * V * d / d0, V from the four-point difference (0 at the two samples at each end).
POSTDATA_API VcResult vc(const double* t, const double* d, std::size_t n, double scale, double d0);

// ---------------------------------------------------------------- tibia index, BrIC

// max over samples of sqrt(mx^2 + my^2) / mc + |fz| / fc (moments in Nm, force in N).
POSTDATA_API double tibiaIndex(const double* mx, const double* my, const double* fz, std::size_t n,
                               double mc, double fc);

// BrIC from the angular rate components in rad/s, each component's peak |w| on its own.
POSTDATA_API double bric(const double* wx, std::size_t nx, const double* wy, std::size_t ny,
                         const double* wz, std::size_t nz);

// ---------------------------------------------------------------- ISO/TS 18571

enum class Grade { Excellent = 0, Good = 1, Fair = 2, Poor = 3 };

struct Rating {
  double corridor, phase, magnitude, slope, overall;
  Grade grade;
  std::size_t shift;   // n_eps, the phase shift in samples
  std::size_t samples; // N, samples of the evaluation interval
};

POSTDATA_API Grade gradeOf(double overall);
POSTDATA_API const char* gradeName(Grade grade); // "excellent", "good", "fair", "poor"

// Rating of comparison c against reference r, both sampled at 10 kHz on the same n >= 100
// times.
POSTDATA_API Rating iso18571(const double* r, const double* c, std::size_t n);

// Samples of the 10 kHz grid over the common interval of two time axes (start at the
// later start, t_k = start + k * 1e-4 while t_k <= end + 1e-9); 0 when they do not overlap.
POSTDATA_API std::size_t iso18571GridSize(const double* xr, std::size_t nr, const double* xc,
                                          std::size_t nc);

// Both curves cut to the common interval, resampled to 10 kHz, then rated. The times must
// not decrease; fewer than 100 common samples throws.
POSTDATA_API Rating iso18571(const double* xr, const double* yr, std::size_t nr, const double* xc,
                             const double* yc, std::size_t nc);

} // namespace postdata::analysis
