#include "TerrainShadow.h"

#include <algorithm>
#include <cmath>

#include "core/ErrorCode.h"

namespace {
struct Cell {
  int32_t row = 0;
  int32_t col = 0;
};
}  // namespace

void TerrainShadow::Trace(double a, double e, FloatMatrix shadow) const {
  int32_t colStep = 1, rowStep = -1;  // -1 moves north, +1 east
  if (a <= 1.570796326795) {
    colStep = 1;
    rowStep = -1;
  } else if (a <= 3.14159265359) {
    colStep = 1;
    rowStep = 1;
  } else if (a <= 4.7123889803850005) {
    colStep = -1;
    rowStep = 1;
  } else {
    colStep = -1;
    rowStep = -1;
  }
  const bool lowSun = e <= 0.3;  // long rays: a blocked ray shades its whole path
  const bool rowsMajor = std::fabs(std::cos(a)) > 0.707106781;
  int32_t numerator = 0, denominator = 0;
  float gain = 0;  // height gain per step along the major axis
  if (rowsMajor) {
    numerator = static_cast<int32_t>(std::fabs(nrows * std::sin(a) / std::cos(a)));
    denominator = nrows;
    gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::cos(a)));
  } else {
    numerator = static_cast<int32_t>(std::fabs(ncols * std::cos(a) / std::sin(a)));
    denominator = ncols;
    gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::sin(a)));
  }
  const int32_t lastRow = rowStep < 0 ? 1 : nrows;
  const int32_t lastCol = colStep > 0 ? ncols : 1;
  // A ray moves one cell along the major axis per step, so its path holds
  // at most one cell per row or column of that axis.
  std::vector<Cell> path(lowSun ? static_cast<size_t>(std::max(nrows, ncols)) + 1 : 0);

  // Start cells from the side away from the sun, so that cells shaded by an
  // earlier ray's path end at once.
  const int32_t firstRow = rowStep < 0 ? nrows : 1;
  const int32_t firstCol = colStep > 0 ? 1 : ncols;
  for (int32_t ri = 0; ri < nrows; ++ri) {
    const int32_t r0 = firstRow + ri * rowStep;
    for (int32_t ci = 0; ci < ncols; ++ci) {
      const int32_t c0 = firstCol + ci * colStep;
      if ((*startsRay)[static_cast<size_t>(r0 - 1) * static_cast<size_t>(ncols) +
                       static_cast<size_t>(c0 - 1)] == 0)
        continue;
      int32_t r = r0, c = c0;
      float height = elevation[r0][c0];
      int32_t accumulator = denominator / 2;
      size_t length = 0;
      if (lowSun) path[length++] = Cell{r0, c0};
      while (r != lastRow && c != lastCol && height < highest && shadow[r0][c0] < 0.5f) {
        height += gain;
        if (rowsMajor)
          r += rowStep;
        else
          c += colStep;
        accumulator -= numerator;
        if (accumulator <= 0) {
          accumulator += denominator;
          if (rowsMajor)
            c += colStep;
          else
            r += rowStep;
        }
        if (lowSun) {
          if (length >= path.size()) throw ErrorCode(errcode::OtherException);
          path[length++] = Cell{r, c};
        }
        const float z = elevation[r][c];
        if (z != nodata && z > height) {
          if (!lowSun) {
            shadow[r0][c0] = 1;
          } else {
            // the start cell and the domain cells the ray passed over
            for (size_t k = 0; k + 1 < length; ++k)
              if (zone[path[k].row][path[k].col] != nodata) shadow[path[k].row][path[k].col] = 1;
          }
          break;
        }
      }
    }
  }
}
