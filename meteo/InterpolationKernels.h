#pragma once
#include <cmath>
#include <cstdint>

#include "core/Lanes.h"

// The per-cell arithmetic of the interpolation methods: pure functions of
// their arguments that only write the work array they are given (null: no
// work array), so the row loop may run them on any thread. Every float and
// double step is kept in the order of the model's definition; results must
// not depend on how a compiler would like to regroup them.
namespace interpolation {

inline constexpr double kHalfPi = 1.570796326795;
inline constexpr double kPi = 3.14159265359;

// The stations of one file as the kernels read them, at positions 1..count.
struct StationView {
  int32_t count = 0;
  const double* x = nullptr;
  const double* y = nullptr;
  const double* value = nullptr;
  float limit = 0;  // L: a value below -L is missing
};

// The distance weighting of a variable.
struct IdwRule {
  int32_t code = 2000;    // floor(weight * 1000): 2000 is 1/d^2, 1000 is 1/d, else d^-w
  float weight = 2;
  float maxDistance = 0;  // already squared for the 1/d^2 rule
  float ratio = 1;        // b/a of the anisotropic form
};

// Scaling and the four limit values of a variable's section.
struct Limits {
  float scaling = 1;
  float lower = 0;
  float below = 0;
  float upper = 0;
  float above = 0;
};

inline float MissingMarker(float limit) { return -limit - 1.0f; }
inline bool IsMissing(double v, float limit) { return v < -static_cast<double>(limit); }

// Weight of a station at squared distance q by the weight code; 0 beyond
// the maximum distance, and a station on the position counts as 1 away.
// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The weight of the 1/d^2 rule (weight code 2000) at squared distance q,
// of any lane type: a station on the position counts as 1 away, one beyond
// the maximum distance weighs 0.
template <class D>
inline __attribute__((always_inline)) D InverseSquareWeightOf(const D& q, double maxDistance) {
  const D one = lanes::Broadcast<D>(1.0);
  const D d = lanes::Select(q == 0, one, q);
  return lanes::Select(d > maxDistance, lanes::Broadcast<D>(0.0), one / d);
}

// Squared distance of the station at (sx, sy) from the positions (x, y) of
// any lane type; with kAnisotropic the x difference shrinks by ratio.
template <bool kAnisotropic, class D>
inline __attribute__((always_inline)) D SquaredDistanceOf(double sx, double sy, const D& x,
                                                          const D& y, double ratio) {
  D dx = sx - x;
  if constexpr (kAnisotropic) dx = dx * ratio;
  const D dy = sy - y;
  return dx * dx + dy * dy;
}

#pragma GCC diagnostic pop

inline double DistanceWeight(double q, int32_t code, double maxDistance, double exponent) {
  if (code == 2000) return InverseSquareWeightOf(q, maxDistance);
  if (code == 1000) {
    const double d = q == 0 ? 1.0 : std::sqrt(q);
    return d > maxDistance ? 0.0 : 1 / d;
  }
  const double d = q <= 0 ? 1.0 : std::sqrt(q);
  return d <= maxDistance ? std::pow(d, exponent) : 0.0;
}

// Squared distance of station k from (x, y); with kAnisotropic the x
// difference shrinks by ratio.
template <bool kAnisotropic>
inline double SquaredDistance(const StationView& s, int32_t k, double x, double y, double ratio) {
  return SquaredDistanceOf<kAnisotropic>(s.x[k], s.y[k], x, y, ratio);
}

// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Inverse distance weighting of positions of any lane type D from the
// stations of s with a value, weightOf(k) the weight of station k at them;
// with a work array (one position) each station's weight, 0 without a
// value. -L - 1 where the weights sum to 0.
template <class D, class WeightOf>
inline __attribute__((always_inline)) lanes::FloatsOf<D> IdwOf(const StationView& s,
                                                                WeightOf&& weightOf,
                                                                double* work) {
  using F = lanes::FloatsOf<D>;
  const double limit = -static_cast<double>(s.limit);
  const D zero = lanes::Broadcast<D>(0.0);
  F total = lanes::Broadcast<F>(0.0);
  D weighted = zero;
  for (int32_t k = 1; k <= s.count; ++k) {
    const double v = s.value[k];
    D w = zero;
    if (v >= limit) {
      w = weightOf(k);
      total = lanes::Narrow(lanes::Wide(total) + w);
      // A weight of 0 adds exactly nothing, so the sum needs no second pass.
      weighted += lanes::Select(w > 0, w * v, zero);
    }
    if constexpr (lanes::kScalar<D>)
      if (work != nullptr) work[k] = w;
  }
  return lanes::Select(total == 0, lanes::Broadcast<F>(MissingMarker(s.limit)),
                       lanes::Narrow(weighted / lanes::Wide(total)));
}

// The inverse distance squared (weight code 2000) at the positions (x, y)
// of any lane type, each lane as Idw gives it for its position.
template <bool kAnisotropic, class D>
inline __attribute__((always_inline)) lanes::FloatsOf<D> IdwSquaredOf(const StationView& s,
                                                                       const D& x, const D& y,
                                                                       const IdwRule& rule) {
  const double maxDistance = rule.maxDistance;
  const double ratio = rule.ratio;
  return IdwOf<D>(
      s,
      [&](int32_t k) {
        return InverseSquareWeightOf(SquaredDistanceOf<kAnisotropic>(s.x[k], s.y[k], x, y, ratio),
                                     maxDistance);
      },
      nullptr);
}

#pragma GCC diagnostic pop

// Inverse distance weighting at (x, y); with kAnisotropic the coordinates are
// rotated ones and x distances shrink by b/a. -L - 1 without a station
// within the maximum distance.
template <bool kAnisotropic>
inline float Idw(const StationView& s, double x, double y, const IdwRule& rule, double* work) {
  const double maxDistance = rule.maxDistance;
  const double ratio = rule.ratio;
  const double exponent = -static_cast<double>(rule.weight);
  return IdwOf<double>(
      s,
      [&](int32_t k) {
        return DistanceWeight(SquaredDistance<kAnisotropic>(s, k, x, y, ratio), rule.code,
                              maxDistance, exponent);
      },
      work);
}

// Inverse distance squared (weight code 2000) for kCells positions at once,
// each exactly as Idw gives it: the single-precision running weight sum of
// one position is a chain of dependent steps, and independent positions
// side by side keep the processor busy. No work array.
template <bool kAnisotropic, int kCells>
inline void IdwSquaredBatch(const StationView& s, const double* x, const double* y,
                            const IdwRule& rule, float* result) {
  const double limit = -static_cast<double>(s.limit);
  const double maxDistance = rule.maxDistance;
  const double ratio = rule.ratio;
  float total[kCells] = {};
  double weighted[kCells] = {};
  for (int32_t k = 1; k <= s.count; ++k) {
    const double v = s.value[k];
    if (v < limit) continue;
    const double sx = s.x[k], sy = s.y[k];
    for (int c = 0; c < kCells; ++c) {
      double dx = sx - x[c];
      if constexpr (kAnisotropic) dx = dx * ratio;
      const double dy = sy - y[c];
      double q = dx * dx + dy * dy;
      q = q == 0 ? 1.0 : q;
      const double w = q > maxDistance ? 0.0 : 1 / q;
      total[c] = static_cast<float>(total[c] + w);
      weighted[c] += w > 0 ? w * v : 0.0;
    }
  }
  for (int c = 0; c < kCells; ++c)
    result[c] = total[c] == 0 ? MissingMarker(s.limit)
                              : static_cast<float>(weighted[c] / total[c]);
}

// The value of the nearest valid station; on equal distance the later one.
inline float Thiessen(const StationView& s, double x, double y, double* work) {
  double result = MissingMarker(s.limit);
  float best = 1e20f;
  for (int32_t k = 1; k <= s.count; ++k) {
    if (IsMissing(s.value[k], s.limit)) continue;
    const double dx = s.x[k] - x;
    const double dy = s.y[k] - y;
    const double q = dx * dx + dy * dy;
    if (work != nullptr) work[k] = q;
    if (q <= best) {
      result = s.value[k];
      best = static_cast<float>(q);
    }
  }
  return static_cast<float>(result);
}

// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The station nearest to each of the positions (x[v], y[v]) of any lane
// type, into station[v], by squared distance from the stations at
// sx[1..n], sy[1..n]; on equal distance the first, 0 where none lies nearer
// than 1e30. The V vectors read each station once. A lane's station number
// is exact in double.
template <class D, size_t V>
inline __attribute__((always_inline)) void NearestStationsOf(const double* sx, const double* sy,
                                                             int32_t n, const D (&x)[V],
                                                             const D (&y)[V], D (&station)[V]) {
  D best[V];
  for (size_t v = 0; v < V; ++v) {
    best[v] = lanes::Broadcast<D>(1e30);
    station[v] = lanes::Broadcast<D>(0.0);
  }
  const D one = lanes::Broadcast<D>(1.0);
  D number = lanes::Broadcast<D>(0.0);
  for (int32_t k = 1; k <= n; ++k) {
    number = number + one;  // k
    for (size_t v = 0; v < V; ++v) {
      const D dx = sx[k] - x[v], dy = sy[k] - y[v];
      const D d = dx * dx + dy * dy;
      const auto nearer = d < best[v];
      best[v] = lanes::Select(nearer, d, best[v]);
      station[v] = lanes::Select(nearer, number, station[v]);
    }
  }
}

// NearestStationsOf for one position of any lane type.
template <class D>
inline __attribute__((always_inline)) D NearestStationOf(const double* sx, const double* sy,
                                                         int32_t n, const D& x, const D& y) {
  const D xs[1] = {x}, ys[1] = {y};
  D station[1];
  NearestStationsOf(sx, sy, n, xs, ys, station);
  return station[0];
}

#pragma GCC diagnostic pop

// NearestStationOf for the cells first..last of a row at the positions
// x[column], y[column], into nearest[column].
void NearestStationsOfRow(const double* sx, const double* sy, int32_t n, const float* x,
                          const float* y, int32_t first, int32_t last, int32_t* nearest);

// The four look-up stations of a cell; 0 where none was found.
struct Corners {
  int32_t ur = 0, ul = 0, ll = 0, lr = 0;
};

// How a cell's corners give its bilinear value: blended from the four,
// taken from the one station they all are, or not at all (a corner not
// found, or a mesh without extent), so that the inverse distance stands in.
enum class BilinearKind : uint8_t { Blend, Single, None };

// The shares of the corners ul, ur, ll and lr in a blend.
struct BilinearShares {
  double ul = 0, ur = 0, ll = 0, lr = 0;
};

// Where a position lies in its corners' square: u from ul towards ur, t
// from ul towards ll, as fractions of the sides.
struct SquarePosition {
  double u = 0, t = 0;
};

// The shares of the corners at the position p.
inline BilinearShares SharesAt(const SquarePosition& p) {
  const double u = p.u, t = p.t;
  return BilinearShares{(1 - u) * (1 - t), u * (1 - t), (1 - u) * t, u * t};
}

// The kind of the corners c at the rotated position (x, y) and, for a
// blend, where it lies in their square; they depend on the positions
// alone, not on the station values.
inline BilinearKind BilinearPositionOf(const StationView& s, const Corners& c, double x,
                                       double y, SquarePosition& position) {
  if (c.ur == c.ul && c.ul == c.ll && c.ll == c.lr)
    return c.ul == 0 ? BilinearKind::None : BilinearKind::Single;
  if (c.ur == 0 || c.ul == 0 || c.ll == 0 || c.lr == 0) return BilinearKind::None;
  const double dX = s.x[c.ur] - s.x[c.ul];
  const double dY = s.y[c.ll] - s.y[c.ul];
  if (dX == 0 || dY == 0) return BilinearKind::None;
  position.u = (x - s.x[c.ul]) / dX;
  position.t = (y - s.y[c.ul]) / dY;
  return BilinearKind::Blend;
}

// The kind of the corners c at the rotated position (x, y) and, for a
// blend, their shares.
inline BilinearKind BilinearSharesOf(const StationView& s, const Corners& c, double x, double y,
                                     BilinearShares& shares) {
  SquarePosition position;
  const BilinearKind kind = BilinearPositionOf(s, c, x, y, position);
  if (kind == BilinearKind::Blend) shares = SharesAt(position);
  return kind;
}

// True when the corners c of the kind give a value from the station values
// of s: a kind with a value and no corner's value missing.
inline bool BilinearUsable(const StationView& s, const Corners& c, BilinearKind kind) {
  const auto missing = [&](int32_t k) { return IsMissing(s.value[k], s.limit); };
  if (kind == BilinearKind::Single) return !missing(c.ul);
  return kind == BilinearKind::Blend && !missing(c.ur) && !missing(c.ul) && !missing(c.ll) &&
         !missing(c.lr);
}

// The blend of the corner values ul, ur, ll and lr by their shares.
inline float BilinearBlend(const BilinearShares& shares, double ul, double ur, double ll,
                           double lr) {
  return static_cast<float>(shares.ul * ul + shares.ur * ur + shares.ll * ll + shares.lr * lr);
}

// The bilinear value of the corners c of the kind and shares that
// BilinearSharesOf gave. False where the inverse distance has to stand in:
// no value by the kind, or a corner's value missing.
inline bool BilinearOf(const StationView& s, const Corners& c, BilinearKind kind,
                       const BilinearShares& shares, float& value) {
  if (!BilinearUsable(s, c, kind)) return false;
  value = kind == BilinearKind::Single
              ? static_cast<float>(s.value[c.ul])
              : BilinearBlend(shares, s.value[c.ul], s.value[c.ur], s.value[c.ll], s.value[c.lr]);
  return true;
}

// Bilinear value between the four corners at the rotated position (x, y).
// False where the inverse distance has to stand in: a corner missing or
// not found, or a mesh without extent.
inline bool Bilinear(const StationView& s, const Corners& c, double x, double y, float& value) {
  BilinearShares shares;
  const BilinearKind kind = BilinearSharesOf(s, c, x, y, shares);
  return BilinearOf(s, c, kind, shares, value);
}

// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Replacement below the lower or above the upper limit; NaN passes.
template <class F>
inline __attribute__((always_inline)) F ApplyLimitsOf(const F& v, const Limits& l) {
  using lanes::Broadcast;
  return lanes::Select(v < l.lower, Broadcast<F>(l.below),
                       lanes::Select(v > l.upper, Broadcast<F>(l.above), v));
}
inline float ApplyLimits(float v, const Limits& l) { return ApplyLimitsOf(v, l); }

// A cell's value v as interpolated, cell its value so far: a missing value
// (below -limit) gets the limits alone and, still missing, the cell keeps
// its value; any other value is scaled and limited by post. Each cell
// takes every way and keeps its own, so that several cells go at once.
// IsMissing in single precision: -limit is a float, so the comparison of a
// float with it is the same.
template <class F>
inline __attribute__((always_inline)) F FinishedValueOf(const F& v, const F& cell, float limit,
                                                        const Limits& limits, float scaling,
                                                        const Limits& post) {
  const float below = -limit;
  const F limited = ApplyLimitsOf(v, limits);
  const F done = ApplyLimitsOf(v * scaling, post);
  const F kept = lanes::Select(limited < below, cell, limited);
  return lanes::Select(v < below, kept, done);
}

#pragma GCC diagnostic pop

inline float FinishedValue(float v, float cell, float limit, const Limits& limits, float scaling,
                           const Limits& post) {
  return FinishedValueOf(v, cell, limit, limits, scaling, post);
}

// A row's cells first..last after their method's values, without
// scenarios or reports: outside the domain (zone nodata) nodata, else
// their FinishedValue.
void FinishRowValues(const float* zones, const float* values, float* cells, int32_t first,
                     int32_t last, float nodata, float limit, const Limits& limits, float scaling,
                     const Limits& post);

// Angle of (dx, dy) seen from the grid's corner; straight up or down when
// dx is exactly 0.
inline double CornerAngle(double dx, double dy) {
  if (dx == 0) return dy > 0 ? kHalfPi : -kHalfPi;
  return std::atan2(dy, dx);
}

// A cell or point (single precision) rotated about the corner by -slope;
// differences and distance in single precision.
inline void RotatePoint(float x, float y, float xll, float yll, float slope, float& xr,
                        float& yr) {
  const float dx = x - xll;
  const float dy = y - yll;
  const float r = static_cast<float>(std::sqrt(static_cast<double>(dx) * dx +
                                               static_cast<double>(dy) * dy));
  const double angle = CornerAngle(dx, dy) - static_cast<double>(slope);
  xr = static_cast<float>(std::cos(angle) * r + xll);
  yr = static_cast<float>(std::sin(angle) * r + yll);
}

// A station (double precision) rotated the same way; radius is its
// distance from the corner.
inline void RotateStation(double x, double y, float xll, float yll, float slope, double& xr,
                          double& yr, double& radius) {
  const double dx = x - xll;
  const double dy = y - yll;
  radius = std::sqrt(dx * dx + dy * dy);
  const double angle = CornerAngle(dx, dy) - static_cast<double>(slope);
  xr = std::cos(angle) * radius + xll;
  yr = std::sin(angle) * radius + yll;
}

// Value of the day of a monthly scenario row (columns 3..14 January to
// December) for day and month 1..12; days[1..12] the month lengths.
inline float ScenarioDayValue(const float* row, int64_t day, int64_t month, const int32_t* days) {
  const auto at = [&](int64_t m) { return row[m + 2]; };
  if (day < 16) {
    const int64_t previous = month == 1 ? 12 : month - 1;
    const float D = static_cast<float>(days[previous]);
    const float d = static_cast<float>(day);
    return (D - 16 + d) / D * at(month) + (16 - d) / D * at(previous);
  }
  const int64_t next = month == 12 ? 1 : month + 1;
  const float D = static_cast<float>(days[month]);
  const float d = static_cast<float>(day);
  return (d - 15) / D * at(next) + (15 - d + D) / D * at(month);
}

// A month above 12 as the scenario reads it.
inline int64_t ScenarioMonth(int64_t month) { return month > 12 ? (month - 1) % 12 + 1 : month; }

}  // namespace interpolation
