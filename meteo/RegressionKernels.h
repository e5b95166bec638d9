#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "InterpolationKernels.h"
#include "core/Matrix.h"
#include "core/RegionSet.h"

// The per-cell arithmetic of the altitude regression and the re-fit of its
// zones: pure functions of their arguments, so the row loop may run them on
// any thread. Values are computed in double from the single-precision
// parameters and rounded once, in the order of the model's definition.
namespace interpolation {

// One region's regression of the step as the cells read it: a + b * z in
// three altitude zones (1 below h1, 2 up to h2, 3 above), element 0 spare;
// with the trend plane c0 + cx * x + cy * y in place of a1.
struct Regression {
  float a[4] = {};
  float b[4] = {};
  float h1 = 0, h2 = 0;
  float c0 = 0, cx = 0, cy = 0;
  bool valid = false;  // the region has a regression in this step
  bool trend = false;
};

// a1 and c0 count only at or above -L (a NaN is missing); any other value
// that is not finite leaves the region without a regression.
inline void SetValidity(Regression& p, float limit) {
  const float low = -limit;
  p.trend = p.c0 >= low;
  bool finite = std::isfinite(p.a[1]) && std::isfinite(p.h1) && std::isfinite(p.h2) &&
                std::isfinite(p.cx) && std::isfinite(p.cy) && (!p.trend || std::isfinite(p.c0));
  for (int k = 1; k <= 3; ++k) finite = finite && std::isfinite(p.b[k]);
  for (int k = 2; k <= 3; ++k) finite = finite && std::isfinite(p.a[k]);
  p.valid = p.a[1] >= low && finite;
}

// The value of one region at (x, y, z); z = h1 and z = h2 belong to zone 2.
inline float RegressionAt(const Regression& p, double x, double y, double z) {
  const int zone = z > p.h2 ? 3 : z < p.h1 ? 1 : 2;
  const double a = p.a[zone], b = p.b[zone];
  if (!p.trend) return static_cast<float>(a + b * z);
  const double t = static_cast<double>(p.c0) + static_cast<double>(p.cx) * x +
                   static_cast<double>(p.cy) * y;
  if (zone == 1) return static_cast<float>(t + b * z);
  return static_cast<float>(t - static_cast<double>(p.a[1]) + a + b * z);
}

// The region indices and weights of up to three layers and the region
// table; a layer without its region or weight grid is skipped. The indices
// are taken once from the region grids (RegionIndices), so the cells look
// up no region code.
struct RegionLayers {
  const uint8_t* index[4] = {};  // [1..3], per cell row * stride + col; 0: no region
  FloatMatrix weight[4] = {};
  size_t stride = 0;
  const RegionRecord* table = nullptr;  // [0..count]
  int32_t count = 0;                    // 0: no regions, region 1 everywhere

  int32_t IndexAt(int l, int32_t row, int32_t col) const {
    return index[l][static_cast<size_t>(row) * stride + static_cast<size_t>(col)];
  }
};

// Index of a region code stored as a float (truncated toward zero, then
// mapped); 0 for no region.
inline int32_t RegionIndex(float code, const int32_t* codeToIndex, int32_t largestCode) {
  if (!(code >= 1) || !(static_cast<double>(code) < largestCode + 1.0)) return 0;
  return codeToIndex[static_cast<int32_t>(code)];
}

// The region index of every cell of a region grid (rows and columns from
// 0), row * (ncols + 1) + col.
inline std::vector<uint8_t> RegionIndices(FloatMatrix region, int32_t nrows, int32_t ncols,
                                          const int32_t* codeToIndex, int32_t largestCode) {
  std::vector<uint8_t> cells(static_cast<size_t>(nrows + 1) * static_cast<size_t>(ncols + 1), 0);
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j)
      cells[static_cast<size_t>(i) * static_cast<size_t>(ncols + 1) + static_cast<size_t>(j)] =
          static_cast<uint8_t>(RegionIndex(region[i][j], codeToIndex, largestCode));
  return cells;
}

// The region of cell (row, col): its own, or for a cell outside every
// region the one whose centre is nearest (the lower index on a tie), whose
// centre cell then becomes (row, col).
inline int32_t ChosenRegion(const RegionLayers& g, int32_t& row, int32_t& col) {
  const int32_t own = g.index[1] != nullptr ? g.IndexAt(1, row, col) : 0;
  if (own > 0) return own;
  double best = 1e20;
  int32_t nearest = 1;
  for (int32_t k = 1; k <= g.count; ++k) {
    const double dr = g.table[k].meanRowExact - row, dc = g.table[k].meanColExact - col;
    const double d = dr * dr + dc * dc;
    if (d < best) {
      best = d;
      nearest = k;
    }
  }
  row = g.table[nearest].meanRow;
  col = g.table[nearest].meanCol;
  return nearest;
}

// The regression of cell (row, col) at (x, y, z), the regions of its layers
// blended by their weights; -L - 1 where a region of positive weight has
// no regression. Where no layer weighs, the chosen region's own value.
// ownValid tells whether the chosen region has a regression.
inline float CellRegression(const RegionLayers& g, const Regression* regions, double x, double y,
                            double z, int32_t row, int32_t col, float limit, bool& ownValid) {
  const float missing = MissingMarker(limit);
  if (g.count <= 0) {
    ownValid = regions[1].valid;
    return ownValid ? RegressionAt(regions[1], x, y, z) : missing;
  }
  int32_t r = row, c = col;
  const int32_t own = ChosenRegion(g, r, c);
  ownValid = regions[own].valid;
  float sum = 0;
  bool weighed = false;
  for (int l = 1; l <= 3; ++l) {
    if (g.index[l] == nullptr || g.weight[l] == nullptr) continue;
    const float w = g.weight[l][r][c];
    if (!(w > 0)) continue;
    const int32_t k = g.IndexAt(l, r, c);
    if (k == 0) continue;
    if (!regions[k].valid) return missing;
    sum = sum + w * RegressionAt(regions[k], x, y, z);
    weighed = true;
  }
  if (weighed) return sum;
  return ownValid ? RegressionAt(regions[own], x, y, z) : missing;
}

// The zone limits, intercepts and gradients that the precipitation
// correction re-fits (elements 1..3 used).
struct RegressionZones {
  float h1 = 0, h2 = 0;
  float a[4] = {};
  float b[4] = {};
};

// True when a1 is at or above -L and every value is finite.
inline bool HasRegression(const RegressionZones& p, float limit) {
  bool finite = std::isfinite(p.h1) && std::isfinite(p.h2);
  for (int k = 1; k <= 3; ++k) finite = finite && std::isfinite(p.a[k]) && std::isfinite(p.b[k]);
  return finite && p.a[1] >= -limit;
}

// Least-squares line of factor(z) * (a_k + b_k * z) sampled from zStart to
// zEnd every step (by repeated addition). Without a positive range the
// zone stays as it is (the samples would never end or be none) and false
// is returned. meanFactor, when given, takes the mean of the factors.
template <typename Factor>
inline bool FitZone(RegressionZones& p, int k, double zStart, double zEnd, double step,
                    Factor&& factor, double* meanFactor = nullptr) {
  if (!(zEnd > zStart) || !(step > 0)) return false;
  int32_t n = 0;
  double sz = 0, sy = 0, szy = 0, szz = 0, sf = 0;
  for (double z = zStart; z <= zEnd; z += step) {
    const double f = factor(z);
    const double y = f * (p.a[k] + p.b[k] * z);
    ++n;
    sz += z;
    sy += y;
    szy += z * y;
    szz += z * z;
    sf += f;
  }
  p.b[k] = static_cast<float>((n * szy - sz * sy) / (n * szz - sz * sz));
  p.a[k] = static_cast<float>((sy - p.b[k] * sz) / n);
  if (meanFactor != nullptr) *meanFactor = sf / n;
  return true;
}

// Re-fits the zones to factor(z) times the regression: the lower zone (zone
// 1 below h1, or zone 2 from 0 to h2 without a zone 1), the top zone from h2
// to the maximum elevation, then the middle zone as the line between the
// two, or, without a zone 1, h2 moved to where zones 2 and 3 meet. Where
// the catchment ends below h2 the top zone is not fitted and keeps the
// uncorrected line, so the middle zone is fitted itself, from h1 up to the
// top, and h2 stays. Returns the mean factor of the lower zone's samples
// (1 without samples), the factor a trend plane in place of a1 carries.
template <typename Factor>
inline double RefitZones(RegressionZones& p, float maxElevation, Factor&& factor) {
  double lowerFactor = 1;
  bool middleFitted = false;
  if (p.h1 > 0)
    FitZone(p, 1, 0, p.h1, p.h1 / 10.0, factor, &lowerFactor);
  else
    middleFitted = FitZone(p, 2, 0, p.h2, p.h2 / 10.0, factor, &lowerFactor);
  bool topFitted = false;
  if (maxElevation > p.h2) {
    const float range = maxElevation - p.h2;
    topFitted = FitZone(p, 3, p.h2, maxElevation, range / 10.0, factor);
  }
  if (p.h1 > 0) {
    if (topFitted) {
      if (p.h2 > p.h1) {
        p.b[2] = ((p.h2 * p.b[3] + p.a[3]) - (p.h1 * p.b[1] + p.a[1])) / (p.h2 - p.h1);
        p.a[2] = (p.b[1] - p.b[2]) * p.h1 + p.a[1];
      }
    } else {
      // Only a top at or below h1 leaves no cell above h1: then the zone's
      // own range.
      const double top = maxElevation > p.h1 ? static_cast<double>(maxElevation) : p.h2;
      FitZone(p, 2, p.h1, top, (top - p.h1) / 10.0, factor);
    }
  } else if (middleFitted && topFitted && std::fabs(p.b[3] - p.b[2]) > 0.0001) {
    p.h2 = (p.a[2] - p.a[3]) / (p.b[3] - p.b[2]);
  }
  return lowerFactor;
}

}  // namespace interpolation
