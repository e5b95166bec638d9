#pragma once
#include <cstdint>

// Per-cell kernel of the regression-region blending: near a region border a
// cell takes up to two further regions with weights that fall off across
// the transition distance.
namespace regionweights {

// Regions (codes, 0 for none) and weights of one cell; the weights add up
// to 1.
struct Blend {
  float weight1 = 1;  // own region
  float region2 = 0;
  float weight2 = 0;
  float region3 = 0;
  float weight3 = 0;
};

// Blend of domain cell (row, col) among count (>= 2) regions. regions holds
// region codes (their whole-number part counts) and values at or below
// nodata for cells outside the domain; radius is the transition distance in
// cells (finite, > 0). Only cells within radius and within the grid are
// looked at, so the cost per cell is bounded by the grid's extent.
Blend AtCell(const float* const* regions, int32_t nrows, int32_t ncols, int32_t row, int32_t col,
             double radius, int32_t count, float nodata);

}  // namespace regionweights
