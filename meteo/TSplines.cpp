/*
 * Interpolates values on the nodes of a bent mesh to the cells of a grid with two passes of
 * natural cubic splines, first along mesh columns, then along rows. Both passes meet on a finer
 * working grid with step cellsize / divisor. The constructor maps the grid cells to working cells
 * once, so each interpolation evaluates only the positions that are needed. SplineColumns supplies
 * the second derivatives that Interpolate2D expects for the same values. The scratch arrays are
 * members shared by these calls, so one object cannot serve two calls at the same time.
 */
#include "TSplines.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "InterpolationKernels.h"

namespace {
constexpr int32_t kEqualKnots = 82;
// An end slope above Spline's threshold of 9.9e29, which selects a second derivative of 0 at that
// end instead of a given slope.
constexpr double kNatural = 1e30;
}  // namespace

TSplines::TSplines(std::ostream& stream, FloatMatrix meshXIn, FloatMatrix meshYIn,
                   FloatMatrix cellXIn, FloatMatrix cellYIn, int64_t rows, double x0In,
                   double y0In, double HIn, double VIn, double MIn, double xll, double yll,
                   double size, int64_t columns, int64_t gridRows, int64_t gridCols, double NIn,
                   double angleIn, double divisorIn, FloatMatrix zonesIn)
    : memory_handling(stream),
      meshX(meshXIn),
      meshY(meshYIn),
      cellX(cellXIn),
      cellY(cellYIn),
      zones(zonesIn),
      R(rows),
      C(columns),
      nrows(gridRows),
      ncols(gridCols),
      x0(x0In),
      y0(y0In),
      H(HIn),
      V(VIn),
      M(MIn),
      xllcorner(xll),
      yllcorner(yll),
      cellsize(size),
      N(NIn),
      angle(angleIn),
      divisor(divisorIn) {
  objectName = "TSplines";
  // The extent of every node, so that a column or row that bends a little
  // still lies inside the working grid.
  minX = maxX = x0;
  minY = maxY = y0;
  for (int64_t r = 1; r <= R; ++r)
    for (int64_t c = 1; c <= C; ++c) {
      minX = std::min<double>(minX, meshX[r][c]);
      maxX = std::max<double>(maxX, meshX[r][c]);
      minY = std::min<double>(minY, meshY[r][c]);
      maxY = std::max<double>(maxY, meshY[r][c]);
    }
  s = cellsize / divisor;
  // Both ends of the extent get a row or column: a height of 100 with s = 10 gives trunc(10.49999)
  // + 1 = 11 rows, at 0, 10, ... 100 above minY.
  WR = static_cast<int64_t>(std::trunc((maxY - minY) / s + 0.49999)) + 1;
  WC = static_cast<int64_t>(std::trunc((maxX - minX) / s + 0.49999)) + 1;
  try {
    FindWindow();
    const int64_t windowRows = rmax - rmin + 1, windowCols = cmax - cmin + 1;
    window = NewMatrix(0, std::max<int64_t>(windowRows, 0), 0, std::max<int64_t>(windowCols, 0));
    marks.assign(static_cast<size_t>(std::max<int64_t>(windowRows, 0) *
                                     std::max<int64_t>(windowCols, 0)),
                 0);
    MarkCells();
    columnValues = NewMatrix(0, WR + 2, 0, C + 2);
    rowY = NewDoubleMatrix(0, WR + 2, 0, C + 2);
    columnX = NewDoubleMatrix(0, WR + 2, 0, C + 2);
    const auto column = static_cast<size_t>(R + 2), row = static_cast<size_t>(C + 2);
    columnKnots.assign(column, 0);
    columnD2.assign(column, 0);
    columnY.assign(column, 0);
    rowKnots.assign(row, 0);
    rowD2.assign(row, 0);
    rowValues.assign(row, 0);
    sweep.assign(std::max(column, row), 0);
  } catch (...) {
    // The destructor does not run when a constructor throws, so the matrices made so far must be
    // released here.
    Free();
    throw;
  }
  x0r = x0;
  y0r = y0;
  Rotate(x0r, y0r, angle);
}

TSplines::~TSplines() { Free(); }

void TSplines::Free() {
  // The bounds must match those of the allocation in the constructor, so rmin, rmax, cmin and cmax
  // may not change while the window exists.
  if (window != nullptr)
    FreeMatrix(window, 0, std::max<int64_t>(rmax - rmin + 1, 0), 0,
               std::max<int64_t>(cmax - cmin + 1, 0));
  window = nullptr;
  if (columnValues != nullptr) FreeMatrix(columnValues, 0, WR + 2, 0, C + 2);
  columnValues = nullptr;
  if (rowY != nullptr) FreeDoubleMatrix(rowY, 0, WR + 2, 0, C + 2);
  rowY = nullptr;
  if (columnX != nullptr) FreeDoubleMatrix(columnX, 0, WR + 2, 0, C + 2);
  columnX = nullptr;
}

void TSplines::Rotate(double& x, double& y, double a) const {
  const double dx = x - xllcorner, dy = y - yllcorner;
  const double r = std::sqrt(dx * dx + dy * dy);
  const double phi = interpolation::CornerAngle(dx, dy) - a;
  x = std::cos(phi) * r + xllcorner;
  y = std::sin(phi) * r + yllcorner;
}

bool TSplines::ValidCell(int64_t i, int64_t j) const {
  // Coordinates far below nodata are real positions; only nodata itself is none.
  if (zones != nullptr && zones[i][j] == static_cast<float>(N)) return false;
  // N is narrowed to float because the grids hold floats: a nodata value that float cannot hold
  // exactly would never compare equal as a double.
  return cellX[i][j] != static_cast<float>(N) && cellY[i][j] != static_cast<float>(N);
}

// Row 1 has the highest y. Rows round to the nearest position and columns round down: with minX =
// minY = 0, s = 10 and WR = 11, a cell at x = 46, y = 46 gets column 5 (x = 40) and row 6 (y =
// 50).
bool TSplines::WorkingCell(int64_t i, int64_t j, int64_t& wr, int64_t& wc) const {
  const double r = static_cast<double>(WR) - std::trunc((cellY[i][j] - minY) / s + 0.4999);
  const double c = std::trunc((cellX[i][j] - minX) / s) + 1;
  // Checked in double before the casts, and written so that NaN fails too; neither NaN nor a huge
  // value could be converted to an integer.
  if (!(r >= 1 && r <= static_cast<double>(WR) && c >= 1 && c <= static_cast<double>(WC)))
    return false;
  wr = static_cast<int64_t>(r);
  wc = static_cast<int64_t>(c);
  return true;
}

void TSplines::FindWindow() {
  rmin = WR;
  rmax = 1;
  cmin = WC;
  cmax = 1;
  bool any = false;
  for (int64_t i = 1; i <= nrows; ++i)
    for (int64_t j = 1; j <= ncols; ++j) {
      int64_t wr = 0, wc = 0;
      if (!ValidCell(i, j) || !WorkingCell(i, j, wr, wc)) continue;
      any = true;
      rmin = std::min(rmin, wr);
      rmax = std::max(rmax, wr);
      cmin = std::min(cmin, wc);
      cmax = std::max(cmax, wc);
    }
  if (!any) {
    // An empty window has its last row and column before the first, so the loops over it do
    // nothing.
    rmin = cmin = 1;
    rmax = cmax = 0;
    return;
  }
  if (cmin > 1) --cmin;
  if (cmax < WC) ++cmax;
  if (rmin > 1) --rmin;
  if (rmax < WR) ++rmax;
}

void TSplines::MarkCells() {
  const int64_t windowCols = cmax - cmin + 1;
  // Pointers straight into the window, null for a cell without a working position. Cells that
  // share a working cell share its pointer, and its value is computed once. The window must
  // therefore exist before this runs and stay in place.
  cellWindow.assign(static_cast<size_t>((nrows + 1) * (ncols + 1)), nullptr);
  for (int64_t i = 1; i <= nrows; ++i)
    for (int64_t j = 1; j <= ncols; ++j) {
      int64_t wr = 0, wc = 0;
      if (!ValidCell(i, j) || !WorkingCell(i, j, wr, wc) || !InWindow(wr, wc)) continue;
      marks[static_cast<size_t>((wr - rmin) * windowCols + (wc - cmin))] = 1;
      cellWindow[static_cast<size_t>(i * (ncols + 1) + j)] = &window[wr - rmin + 1][wc - cmin + 1];
    }
}

// Solves the tridiagonal system for the second derivatives: the forward sweep keeps its factors in
// d2 and the right-hand side in u, and the backward loop turns them into the result. Knots 0, 1, 2
// with values 0, 1, 0 and natural ends give d2 = 0, -3, 0. A single knot gets 0.
void TSplines::Spline(const double* x, const float* y, int64_t lo, int64_t hi, double* d2,
                      double slopeLo, double slopeHi) {
  if (hi <= lo) {
    if (hi == lo) d2[lo] = 0;
    return;
  }
  double* u = sweep.data();
  const auto dy = [&](int64_t i) { return static_cast<double>(y[i + 1]) - y[i]; };
  if (slopeLo > 9.9e29) {
    d2[lo] = u[lo] = 0;
  } else {
    const double h = x[lo + 1] - x[lo];
    d2[lo] = -0.5;
    u[lo] = (3 / h) * (dy(lo) / h - slopeLo);
  }
  for (int64_t i = lo + 1; i <= hi - 1; ++i) {
    const double sigma = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sigma * d2[i - 1] + 2;
    d2[i] = (sigma - 1) / p;
    u[i] = dy(i) / (x[i + 1] - x[i]) - dy(i - 1) / (x[i] - x[i - 1]);
    u[i] = (6 * u[i] / (x[i + 1] - x[i - 1]) - sigma * u[i - 1]) / p;
  }
  if (slopeHi > 9.9e29) {
    d2[hi] = 0;
  } else {
    const double h = x[hi] - x[hi - 1];
    const double qn = 0.5;
    const double un = (3 / h) * (slopeHi - dy(hi - 1) / h);
    d2[hi] = (un - qn * u[hi - 1]) / (qn * d2[hi - 1] + 1);
  }
  for (int64_t i = hi - 1; i >= lo; --i) d2[i] = d2[i] * d2[i + 1] + u[i];
}

void TSplines::Evaluate(const double* x, const float* y, int64_t& klo, int64_t& khi,
                        const double* d2, double xq, double miss, float fallback, int64_t n,
                        float& result) {
  while (klo > 0 && x[klo] > xq) --klo;
  // Position 0 lies below every knot, whatever value element 0 holds.
  while (klo < n && (klo <= 0 || xq >= x[klo]) && x[klo + 1] <= xq) ++klo;
  // klo and khi are kept between calls, so a sequence of neighbouring queries moves them only a
  // little. Past the last knot khi reaches n + 1, where the callers put a missing value that leads
  // to the fallback.
  khi = klo + 1;
  while (khi <= n && xq > x[khi]) ++khi;
  const double t = miss + 0.01;
  if (klo <= 0 || khi > n + 1 || klo > n || khi <= 1 || y[klo] < t || y[khi] < t ||
      d2[klo] < t || d2[khi] < t) {
    result = fallback;
    return;
  }
  const double h = x[khi] - x[klo];
  if (h == 0) {
    *out << "The two input coordinates " << x[klo] << " (index " << klo << ") \n"
         << "and " << x[khi] << " (index " << khi
         << ") for the 1-D-Splineevaluation are the same!\n";
    throw ErrorCode(kEqualKnots);
  }
  // The linear part plus the cubic correction: for knots 0 and 1, values 0 and 1, d2 = 0 and -3,
  // the query 0.5 gives 0.5 + 0.1875 = 0.6875.
  const double a = (x[khi] - xq) / h, b = (xq - x[klo]) / h;
  result = static_cast<float>(a * y[klo] + b * y[khi] +
                              ((a * a * a - a) * d2[klo] + (b * b * b - b) * d2[khi]) * (h * h) /
                                  6);
}

// Splines each unbroken run of valid values by itself, so no curve bridges a gap: with only knot 3
// of 5 missing, the runs are 1..2 and 4..5. The extra pass at n + 1 closes a run that reaches the
// end. Missing knots get M in both arrays, which makes Evaluate fall back beside them.
void TSplines::SplineRuns(const double* knots, float* values, double* d2, int64_t n) {
  const double t = M + 0.01;
  int64_t a = 0;  // first knot of the current run, 0 outside one
  for (int64_t k = 1; k <= n + 1; ++k) {
    if (k <= n && values[k] >= t) {
      if (a == 0) a = k;
      continue;
    }
    if (a != 0) Spline(knots, values, a, k - 1, d2, kNatural, kNatural);
    a = 0;
    if (k <= n) {
      values[k] = static_cast<float>(M);
      d2[k] = M;
    }
  }
}

void TSplines::SplineColumns(FloatMatrix values, FloatMatrix d2) {
  double* knots = columnKnots.data();
  float* y = columnY.data();
  double* second = columnD2.data();
  for (int64_t c = 1; c <= C; ++c) {
    // The knots fall with r here, while Interpolate2D reverses them to rise. The second
    // derivatives carry over unchanged, because reversing the direction flips the sign of both
    // divisions by a knot distance.
    for (int64_t r = 1; r <= R; ++r) {
      knots[r] = meshY[r][c];
      y[r] = values[r][c];
    }
    SplineRuns(knots, y, second, R);
    for (int64_t r = 1; r <= R; ++r) d2[r][c] = static_cast<float>(second[r]);
  }
}

void TSplines::Interpolate2D(FloatMatrix values, FloatMatrix d2, FloatMatrix result) {
  const auto missing = static_cast<float>(M);
  // Columns: each column's spline at every working row.
  double* knots = columnKnots.data();
  float* y = columnY.data();
  double* second = columnD2.data();
  for (int64_t c = 1; c <= C; ++c) {
    for (int64_t r = 1; r <= R; ++r) {
      const int64_t k = R - r + 1;
      knots[k] = meshY[r][c];
      y[k] = values[r][c];
      second[k] = d2[r][c];
    }
    knots[0] = knots[R + 1] = M;
    y[0] = y[R + 1] = missing;
    second[0] = second[R + 1] = M;
    int64_t klo = 1, khi = 1, m = 2;
    for (int64_t wr = 1; wr <= WR; ++wr) {
      const double yw = minY + static_cast<double>(WR - wr) * s;
      rowY[wr][c] = yw;
      if (m < R && yw < meshY[m][c]) ++m;
      double xw = meshX[R][c];  // a mesh of one row has no second node
      if (m <= R) {
        // The share of the way from node m - 1 down to node m: between y = 100 and y = 80, yw = 95
        // gives f = 0.25. The mesh columns may bend, so each working row needs these x positions
        // as its own knots.
        const double f = (yw - meshY[m - 1][c]) / (static_cast<double>(meshY[m][c]) - meshY[m - 1][c]);
        xw = (1 - f) * meshX[m - 1][c] + f * meshX[m][c];
      }
      columnX[wr][c] = xw;
      Evaluate(knots, y, klo, khi, second, yw, M, missing, R, columnValues[wr][c]);
    }
  }
  // Rows: each working row's spline at the marked working columns.
  const int64_t windowCols = cmax - cmin + 1;
  double* rk = rowKnots.data();
  float* rv = rowValues.data();
  double* rd = rowD2.data();
  for (int64_t wr = rmin; wr <= rmax; ++wr) {
    for (int64_t c = 1; c <= C; ++c) {
      rk[c] = columnX[wr][c];
      rv[c] = columnValues[wr][c];
    }
    SplineRuns(rk, rv, rd, C);
    rk[0] = rk[C + 1] = M;
    rv[0] = rv[C + 1] = missing;
    rd[0] = rd[C + 1] = M;
    int64_t klo = 1, khi = 1;
    float* w = window[wr - rmin + 1];
    const int16_t* mark = &marks[static_cast<size_t>((wr - rmin) * windowCols)];
    for (int64_t wc = cmin; wc <= cmax; ++wc) {
      // Unmarked window entries are left unset; WindowToGrid never reads them, as its pointers
      // lead only to marked ones.
      if (mark[wc - cmin] == 0) continue;
      // The cells mapped to working column wc lie at its own position.
      const double xw = minX + static_cast<double>(wc - 1) * s;
      Evaluate(rk, rv, klo, khi, rd, xw, M, missing, C, w[wc - cmin + 1]);
    }
  }
  WindowToGrid(result);
}

void TSplines::WindowToGrid(FloatMatrix result) {
  const auto nodata = static_cast<float>(N);
  // The splines mark gaps with M but the grid uses N, so values below this bound are translated on
  // the way out, as are cells without a pointer.
  const auto t = static_cast<float>(M + 0.01);
  for (int64_t i = 1; i <= nrows; ++i) {
    float* row = result[i];
    const float* const* cells = &cellWindow[static_cast<size_t>(i * (ncols + 1))];
    for (int64_t j = 1; j <= ncols; ++j) {
      const float* v = cells[j];
      row[j] = v == nullptr || *v < t ? nodata : *v;
    }
  }
}
