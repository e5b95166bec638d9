/*
 * Computes slope and aspect of a cell from its four direct neighbours, and means over the up to
 * eight cells around it, either plain or as directions. Both means walk the neighbours through
 * ForNeighbours, which leaves out cells beyond the grid or equal to nodata, and pass a lambda that
 * gathers the sums. No state is kept between calls.
 */
#include "SlopeAspect.h"

#include <cmath>

namespace slopeaspect {
namespace {
constexpr double kDegreesPerRadian = 57.29577951307855;

// Neighbour offsets (row, column), north-east first and then clockwise.
constexpr int32_t kNeighbours[8][2] = {{-1, 1}, {0, 1},  {1, 1},   {1, 0},
                                       {1, -1}, {0, -1}, {-1, -1}, {-1, 0}};

template <typename Visit>
void ForNeighbours(const float* const* grid, int32_t nrows, int32_t ncols, int32_t row, int32_t col,
                   float nodata, Visit&& visit) {
  for (const auto& offset : kNeighbours) {
    const int32_t i = row + offset[0];
    const int32_t j = col + offset[1];
    // Rows and columns count from 1, so a corner cell has at most three neighbours.
    if (i < 1 || i > nrows || j < 1 || j > ncols) continue;
    const float v = grid[i][j];
    if (v != nodata) visit(v);
  }
}
}  // namespace

Terrain FromStencil(const Stencil& z, float cs) {
  const float dzdx = (z.east - z.west) / (2 * cs);
  const float dzdy = (z.north - z.south) / (2 * cs);
  Terrain t;
  if (dzdx != 0 || dzdy != 0)
    t.slope =
        static_cast<float>(std::atan(std::sqrt(dzdy * dzdy + dzdx * dzdx)) * kDegreesPerRadian);
  if (dzdx != 0) {
    const float angle = std::atan(dzdy / dzdx);
    // atan covers only half the circle; the sign of dzdx picks the half. Ground higher in the east
    // (dzdx > 0, dzdy 0) gives 0 + 180 + 90 = 270, a fall to the west.
    t.aspect = static_cast<float>(-angle * kDegreesPerRadian + 180 +
                                  static_cast<double>(dzdx / std::fabs(dzdx)) * 90);
  } else {
    t.aspect = dzdy > 0 ? 180.0f : 0.0f;
  }
  return t;
}

bool NeighbourMean(const float* const* grid, int32_t nrows, int32_t ncols, int32_t row, int32_t col,
                   float nodata, float& mean) {
  float sum = 0;
  float count = 0;
  ForNeighbours(grid, nrows, ncols, row, col, nodata, [&](float v) {
    sum += v;
    count += 1;
  });
  // Without a neighbour the caller's mean stays untouched.
  if (count > 0) mean = sum / count;
  return count > 0;
}

bool NeighbourDirectionMean(const float* const* grid, int32_t nrows, int32_t ncols, int32_t row,
                            int32_t col, float nodata, float& mean) {
  double east = 0;
  double north = 0;
  int32_t count = 0;
  ForNeighbours(grid, nrows, ncols, row, col, nodata, [&](float v) {
    const double angle = v / kDegreesPerRadian;
    east += std::sin(angle);
    north += std::cos(angle);
    ++count;
  });
  if (count == 0) return false;
  // Directions that cancel leave no direction; rounding keeps a trace of
  // the order of 1e-16 per neighbour.
  if (std::hypot(east, north) < 1e-9 * count) {
    mean = 0;
    return true;
  }
  // East comes before north, so the angle runs clockwise from north: 350 and 20 average to 5,
  // where a plain mean gives 185.
  double degrees = std::atan2(east, north) * kDegreesPerRadian;
  if (degrees < 0) degrees += 360;
  mean = static_cast<float>(degrees);
  if (mean >= 360.0f) mean = 0;  // just below 360 rounds up in float
  return true;
}

}  // namespace slopeaspect
