#include "TerrainShadow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <climits>
#include <limits>

namespace {

using Aim = TerrainShadow::Aim;

// One step of a ray: one cell along the major axis, and one along the minor
// axis whenever the accumulator runs out.
template <bool RowsMajor>
inline void Advance(const Aim& a, int32_t& r, int32_t& c, int32_t& accumulator) {
  if (RowsMajor)
    r += a.rowStep;
  else
    c += a.colStep;
  accumulator -= a.numerator;
  if (accumulator <= 0) {
    accumulator += a.denominator;
    if (RowsMajor)
      c += a.colStep;
    else
      r += a.rowStep;
  }
}

// The ray walks until the grid edge, until it has risen above the highest
// elevation, or until a cell rises above it.
template <bool RowsMajor>
int32_t Walk(const TerrainShadow& t, const Aim& a, int32_t r0, int32_t c0) {
  int32_t r = r0, c = c0;
  float height = t.elevation[r0][c0];
  int32_t accumulator = a.denominator / 2;
  int32_t steps = 0;
  while (r != a.lastRow && c != a.lastCol && height < t.highest) {
    height += a.gain;
    Advance<RowsMajor>(a, r, c, accumulator);
    ++steps;
    const float z = t.elevation[r][c];
    if (z != t.nodata && z > height) return steps;
  }
  return 0;
}

// The same walk on the copy of the elevation model along the moves all rays
// share, ending as soon as the ray has risen above all terrain ahead of it.
inline int32_t WalkAhead(const TerrainShadow& t, const Aim& a, int32_t r0, int32_t c0) {
  const ptrdiff_t start = static_cast<ptrdiff_t>(r0) * (static_cast<ptrdiff_t>(t.ncols) + 2) + c0;
  const float* z = t.flatElevation.data() + start;
  const float* high = a.ahead + start;
  const ptrdiff_t* offsets = a.offsets;
  // the walk ends at the last row or column, whichever comes first
  const int32_t rowsLeft = std::abs(a.lastRow - r0), colsLeft = std::abs(a.lastCol - c0);
  const int32_t steps = a.rowsMajor ? std::min(rowsLeft, a.stepsToMinor[colsLeft])
                                    : std::min(colsLeft, a.stepsToMinor[rowsLeft]);
  float height = z[0];
  for (int32_t i = 0; i < steps; ++i) {
    if (!(height < high[offsets[i]])) return 0;
    height += a.gain;
    const float h = z[offsets[i + 1]];
    if (h != t.nodata && h > height) return i + 1;
  }
  return 0;
}

// The quarter a ray heads to.
inline int32_t Quarter(int32_t rowStep, int32_t colStep) {
  return (rowStep > 0 ? 1 : 0) + (colStep > 0 ? 2 : 0);
}

}  // namespace

void TerrainShadow::FindHighs() {
  constexpr float none = std::numeric_limits<float>::lowest();
  const size_t width = static_cast<size_t>(ncols) + 2;
  const size_t cells = (static_cast<size_t>(nrows) + 2) * width;
  flatElevation.assign(cells, nodata);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c)
      flatElevation[static_cast<size_t>(r) * width + static_cast<size_t>(c)] = elevation[r][c];
  for (const int32_t rowStep : {-1, 1})
    for (const int32_t colStep : {-1, 1}) {
      std::vector<float>& high = ahead[Quarter(rowStep, colStep)];
      high.assign(cells, none);  // the border holds no terrain
      const ptrdiff_t w = static_cast<ptrdiff_t>(width);
      // from the edges the quarter heads to back toward the others
      for (int32_t i = 0; i < nrows; ++i) {
        const int32_t r = rowStep > 0 ? nrows - i : 1 + i;
        for (int32_t j = 0; j < ncols; ++j) {
          const int32_t c = colStep > 0 ? ncols - j : 1 + j;
          const ptrdiff_t o = r * w + c;
          const float z = flatElevation[static_cast<size_t>(o)];
          float h = std::max(high[static_cast<size_t>(o + rowStep * w)],
                             high[static_cast<size_t>(o + colStep)]);
          if (z != nodata) h = std::max(h, z);
          high[static_cast<size_t>(o)] = h;
        }
      }
    }
}

TerrainShadow::Aim TerrainShadow::AimAt(double a, double e, Moves* moves) const {
  Aim aim;
  if (a <= 1.570796326795) {
    aim.colStep = 1;
    aim.rowStep = -1;
  } else if (a <= 3.14159265359) {
    aim.colStep = 1;
    aim.rowStep = 1;
  } else if (a <= 4.7123889803850005) {
    aim.colStep = -1;
    aim.rowStep = 1;
  } else {
    aim.colStep = -1;
    aim.rowStep = -1;
  }
  aim.lowSun = e <= 0.3;
  aim.rowsMajor = std::fabs(std::cos(a)) > 0.707106781;
  if (aim.rowsMajor) {
    aim.numerator = static_cast<int32_t>(std::fabs(nrows * std::sin(a) / std::cos(a)));
    aim.denominator = nrows;
    aim.gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::cos(a)));
  } else {
    aim.numerator = static_cast<int32_t>(std::fabs(ncols * std::cos(a) / std::sin(a)));
    aim.denominator = ncols;
    aim.gain = static_cast<float>(std::tan(e) * std::fabs(cellsize / std::sin(a)));
  }
  aim.lastRow = aim.rowStep < 0 ? 1 : nrows;
  aim.lastCol = aim.colStep > 0 ? ncols : 1;
  // A sinking ray (sun below the horizon) may still be blocked after it
  // passed the highs: it keeps to the highest elevation alone.
  if (flatElevation.empty() || !(aim.gain >= 0) || moves == nullptr) return aim;
  aim.ahead = ahead[Quarter(aim.rowStep, aim.colStep)].data();
  const ptrdiff_t width = static_cast<ptrdiff_t>(ncols) + 2;
  const ptrdiff_t majorStep = aim.rowsMajor ? aim.rowStep * width : aim.colStep;
  const ptrdiff_t minorStep = aim.rowsMajor ? aim.colStep : aim.rowStep * width;
  const int32_t majorCells = aim.rowsMajor ? nrows : ncols;
  const int32_t minorCells = aim.rowsMajor ? ncols : nrows;
  moves->offsets.assign(static_cast<size_t>(majorCells) + 1, 0);
  moves->stepsToMinor.assign(static_cast<size_t>(minorCells) + 1, INT32_MAX);
  moves->stepsToMinor[0] = 0;
  ptrdiff_t offset = 0;
  int32_t accumulator = aim.denominator / 2, minorMoves = 0;
  for (int32_t i = 1; i < majorCells; ++i) {
    offset += majorStep;
    accumulator -= aim.numerator;
    if (accumulator <= 0) {
      accumulator += aim.denominator;
      offset += minorStep;
      if (++minorMoves <= minorCells) moves->stepsToMinor[static_cast<size_t>(minorMoves)] = i;
    }
    moves->offsets[static_cast<size_t>(i)] = offset;
  }
  aim.offsets = moves->offsets.data();
  aim.stepsToMinor = moves->stepsToMinor.data();
  return aim;
}

int32_t TerrainShadow::BlockedAfter(const Aim& a, int32_t r0, int32_t c0) const {
  if (a.ahead != nullptr) return WalkAhead(*this, a, r0, c0);
  return a.rowsMajor ? Walk<true>(*this, a, r0, c0) : Walk<false>(*this, a, r0, c0);
}

void TerrainShadow::ShadeRow(const Aim& a, int32_t row, FloatMatrix shadow) const {
  const uint8_t* starts = startsRay->data() + static_cast<size_t>(row - 1) * static_cast<size_t>(ncols) - 1;
  float* shade = shadow[row];
  for (int32_t c = 1; c <= ncols; ++c)
    if (starts[c] != 0 && BlockedAfter(a, row, c) > 0) shade[c] = 1;
}

void TerrainShadow::BlockedRow(const Aim& a, int32_t row, int32_t* steps) const {
  const size_t first = static_cast<size_t>(row - 1) * static_cast<size_t>(ncols);
  const uint8_t* starts = startsRay->data() + first - 1;
  int32_t* out = steps + first - 1;
  for (int32_t c = 1; c <= ncols; ++c) out[c] = starts[c] != 0 ? BlockedAfter(a, row, c) : 0;
}

void TerrainShadow::ShadePaths(const Aim& a, const int32_t* steps, FloatMatrix shadow) const {
  // Start cells from the side away from the sun, so that cells shaded by an
  // earlier ray's path end at once.
  const int32_t firstRow = a.rowStep < 0 ? nrows : 1;
  const int32_t firstCol = a.colStep > 0 ? 1 : ncols;
  for (int32_t ri = 0; ri < nrows; ++ri) {
    const int32_t r0 = firstRow + ri * a.rowStep;
    const int32_t* rowSteps = steps + static_cast<size_t>(r0 - 1) * static_cast<size_t>(ncols) - 1;
    for (int32_t ci = 0; ci < ncols; ++ci) {
      const int32_t c0 = firstCol + ci * a.colStep;
      const int32_t blockedAfter = rowSteps[c0];
      if (blockedAfter == 0 || shadow[r0][c0] >= 0.5f) continue;
      // the start cell and the domain cells before the blocking one
      int32_t r = r0, c = c0;
      int32_t accumulator = a.denominator / 2;
      for (int32_t k = 0;; ++k) {
        if (zone[r][c] != nodata) shadow[r][c] = 1;
        if (k + 1 >= blockedAfter) break;
        if (a.rowsMajor)
          Advance<true>(a, r, c, accumulator);
        else
          Advance<false>(a, r, c, accumulator);
      }
    }
  }
}

void TerrainShadow::Trace(double azimuth, double sunElevation, FloatMatrix shadow) const {
  Moves moves;
  const Aim aim = AimAt(azimuth, sunElevation, &moves);
  if (!aim.lowSun) {
    for (int32_t r = 1; r <= nrows; ++r) ShadeRow(aim, r, shadow);
    return;
  }
  std::vector<int32_t> steps(static_cast<size_t>(nrows) * static_cast<size_t>(ncols));
  for (int32_t r = 1; r <= nrows; ++r) BlockedRow(aim, r, steps.data());
  ShadePaths(aim, steps.data(), shadow);
}
