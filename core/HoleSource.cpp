/*
 * Widens the search window step by step and returns the first cell holding data.
 */
#include "HoleSource.h"

#include <algorithm>

HoleSource FindHoleSource(const FloatMatrix grid, int32_t nrows, int32_t ncols, int32_t row,
                          int32_t col, float nodata, int32_t maxDistance) {
  for (int32_t d = 1; d <= maxDistance; ++d) {
    for (int32_t k = 0; k <= 2 * d; ++k) {
      const int32_t r = row - d + k;
      if (r < 1 || r > nrows) continue;
      const int32_t last = std::min(col + k, ncols);
      for (int32_t c = std::max(col - k, 1); c <= last; ++c)
        if (grid[r][c] != nodata) return HoleSource{true, r, c};
    }
  }
  // Reached also when maxDistance is below 1: found is false, row and col are 0.
  return {};
}
