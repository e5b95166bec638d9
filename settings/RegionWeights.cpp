#include "RegionWeights.h"

#include <algorithm>
#include <cmath>

namespace regionweights {
namespace {
// The region nearest so far among those met in the search disc.
struct Candidate {
  float code = 0;       // 0: none yet
  double distance = 0;  // in whole cells
  int32_t row = 0;
  int32_t col = 0;
  void Take(float v, double d, int32_t l, int32_t m) {
    code = v;
    distance = d;
    row = l;
    col = m;
  }
};

double Distance(int32_t row, int32_t col, const Candidate& c) {
  const double dr = row - c.row;
  const double dc = col - c.col;
  return std::sqrt(dr * dr + dc * dc);
}

// Weights of three meeting regions: each falls off with the distance to its
// nearest cell, the own region's with the distance to the nearer border.
void ThreeRegions(int32_t row, int32_t col, double r, const Candidate& second,
                  const Candidate& third, Blend& b) {
  const double d2 = Distance(row, col, second);
  const double d3 = Distance(row, col, third);
  double a = r - std::min(d2, d3);
  double bb = d2 + r;
  double c = d3 + r;
  if (a <= 0) a = 1;
  if (bb <= 0) bb = 1;
  if (c <= 0) c = 1;
  const double t = std::cos(std::min({a, bb, c}) / r * 1.5707963);
  const double base = (0.9 - 0.5 * t) / (2 * r);
  const double p1 = std::max(1 / a - base, 0.0);
  const double p2 = std::max(1 / bb - base, 0.0);
  const double p3 = std::max(1 / c - base, 0.0);
  const double sum = p1 + p2 + p3;
  if (!(sum > 0)) {  // cannot happen for r >= 1; keep the own region then
    b.weight2 = 1 - b.weight1;
    b.weight3 = 0;
    return;
  }
  b.weight1 = static_cast<float>(p1 / sum);
  b.weight2 = static_cast<float>(p2 / sum);
  if (b.weight1 + b.weight2 > 1) b.weight2 = 1 - b.weight1;
  b.weight3 = 1 - (b.weight1 + b.weight2);
}
}  // namespace

Blend AtCell(const float* const* regions, int32_t nrows, int32_t ncols, int32_t row, int32_t col,
             double radius, int32_t count, float nodata) {
  const float own = std::trunc(regions[row][col]);
  // The nearest distance of the second region starts at the radius in both
  // the own weight and its own; the own weight follows only that region.
  double ownDistance = radius;
  Candidate second{0, radius, row, col};
  Candidate third{0, radius, row, col};

  const auto rowReach = static_cast<int32_t>(std::min(radius, static_cast<double>(nrows)));
  const int32_t lastRow = std::min(row + rowReach, nrows);
  for (int32_t l = std::max(row - rowReach, 1); l <= lastRow; ++l) {
    const double dl = row - l;
    const double h = std::sqrt(radius * radius - dl * dl);
    const auto colReach = static_cast<int32_t>(std::min(h, static_cast<double>(ncols)));
    const int32_t lastCol = std::min(col + colReach, ncols);
    const float* values = regions[l];
    for (int32_t m = std::max(col - colReach, 1); m <= lastCol; ++m) {
      if (!(values[m] > nodata)) continue;
      const float v = std::trunc(values[m]);
      if (v == own) continue;
      const double dm = col - m;
      const double d = std::trunc(std::sqrt(dm * dm + dl * dl));
      if (second.code == 0) second.code = v;
      if (v == second.code) {
        if (ownDistance >= d) {
          ownDistance = d;
          second.Take(v, d, l, m);
        }
        continue;
      }
      if (count < 3) continue;
      if (third.code == 0) third.code = v;
      if (v == third.code) {
        if (third.distance >= d) third.Take(v, d, l, m);
        continue;
      }
      // A fourth region replaces the farther of the two when it lies nearer.
      if (third.distance > second.distance) {
        if (third.distance > d) third.Take(v, d, l, m);
      } else if (second.distance > d) {
        second.Take(v, d, l, m);
      }
    }
  }

  Blend b;
  b.weight1 = static_cast<float>(std::clamp(ownDistance / (2 * radius) + 0.5, 0.5, 1.0));
  b.region2 = second.code;
  if (count == 2) {
    b.weight2 = 1 - b.weight1;
    return b;
  }
  b.region3 = third.code;
  if (third.code > 0) {
    ThreeRegions(row, col, radius, second, third, b);
  } else {
    b.weight2 = second.code > 0 ? 1 - b.weight1 : 0;
    b.weight3 = 0;
  }
  return b;
}

}  // namespace regionweights
