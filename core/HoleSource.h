#pragma once
#include <cstdint>

#include "Matrix.h"

// Where a nodata hole takes its value from.
struct HoleSource {
  bool found = false;
  int32_t row = 0;
  int32_t col = 0;
};

// Searches the windows of distance d = 1..maxDistance around the hole at
// (row, col) for the first cell whose value is not nodata. The window of
// distance d is a triangle with its apex d rows above the hole: row
// row-d+k (k = 0..2d) is examined over the columns col-k..col+k, rows top to
// bottom, columns left to right. Cells outside 1..nrows, 1..ncols are
// skipped. So a cell at offset (dr, dc) is first met at distance
// max(1, |dr|, |dc| - dr).
HoleSource FindHoleSource(const FloatMatrix grid, int32_t nrows, int32_t ncols, int32_t row,
                          int32_t col, float nodata, int32_t maxDistance);
