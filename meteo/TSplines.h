#pragma once
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "core/memory_handling.h"

// Bicubic splines over a station mesh of R rows x C columns whose axes are
// the coordinate axes (the rotated frame of the mesh): natural splines along
// every mesh column are evaluated at a regular set of working rows, natural
// splines along every working row at the working columns, and the working
// cells are copied to the grid cells that fall on them. A missing value
// splits a spline; nothing is interpolated across it.
//
// Inside the object the one missing marker is M; the model's nodata N
// appears only in the grid written by WindowToGrid. Everything is allocated
// at construction; a step only overwrites.
class TSplines : public memory_handling {
 public:
  // meshX, meshY: rotated node coordinates [1..R][1..C], row 1 the top of
  // every column; cellX, cellY: the coordinates in use of every grid cell;
  // zones the zone grid or null. None of them is owned.
  TSplines(std::ostream& out, FloatMatrix meshX, FloatMatrix meshY, FloatMatrix cellX,
           FloatMatrix cellY, int64_t R, double x0, double y0, double H, double V, double M,
           double xllcorner, double yllcorner, double cellsize, int64_t C, int64_t nrows,
           int64_t ncols, double N, double angle, double divisor, FloatMatrix zones);
  ~TSplines() override;

  // Rotates (x, y) in place about the grid's corner by minus angle.
  virtual void Rotate(double& x, double& y, double angle) const;
  // Second derivatives d2[lo..hi] of the cubic spline through x[lo..hi],
  // y[lo..hi]; an end slope above 9.9e29 is a natural end.
  virtual void Spline(const double* x, const float* y, int64_t lo, int64_t hi, double* d2,
                      double slopeLo, double slopeHi);
  // The spline through the knots x[1..n] at xq into out, or fallback where
  // xq lies outside the knots or a bracketing value is below miss + 0.01.
  // klo and khi are kept from one call to the next (positions in order).
  // Two bracketing knots at one position: message and 82.
  virtual void Evaluate(const double* x, const float* y, int64_t& klo, int64_t& khi,
                        const double* d2, double xq, double miss, float fallback, int64_t n,
                        float& out);
  // The second derivatives of every mesh column's runs of valid values.
  virtual void SplineColumns(FloatMatrix values, FloatMatrix d2);
  // The grid of both spline passes into out (model geometry).
  virtual void Interpolate2D(FloatMatrix values, FloatMatrix d2, FloatMatrix out);
  virtual void FindWindow();
  virtual void WindowToGrid(FloatMatrix out);
  virtual void MarkCells();

  int64_t WorkingRows() const { return WR; }
  int64_t WorkingColumns() const { return WC; }
  // An empty window (no valid cell) has rmin > rmax.
  int64_t WindowFirstRow() const { return rmin; }
  int64_t WindowLastRow() const { return rmax; }
  int64_t WindowFirstColumn() const { return cmin; }
  int64_t WindowLastColumn() const { return cmax; }

 private:
  bool ValidCell(int64_t i, int64_t j) const;
  // The working cell of grid cell (i, j): false when it lies outside the
  // working grid.
  bool WorkingCell(int64_t i, int64_t j, int64_t& wr, int64_t& wc) const;
  bool InWindow(int64_t wr, int64_t wc) const {
    return wr >= rmin && wr <= rmax && wc >= cmin && wc <= cmax;
  }
  void Free();
  // Splines every run of valid values of knots 1..n; a missing value becomes
  // the marker M, its second derivative too.
  void SplineRuns(const double* knots, float* values, double* d2, int64_t n);

  FloatMatrix meshX, meshY, cellX, cellY, zones;
  int64_t R, C, nrows, ncols;
  double x0, y0, H, V, M, xllcorner, yllcorner, cellsize, N, angle, divisor;
  double minX = 0, maxX = 0, minY = 0, maxY = 0, s = 0;
  int64_t WR = 0, WC = 0;
  int64_t rmin = 1, rmax = 0, cmin = 1, cmax = 0;
  double x0r = 0, y0r = 0;  // the origin node rotated once more

  FloatMatrix window = nullptr;       // [1..rmax-rmin+1][1..cmax-cmin+1]
  std::vector<int16_t> marks;         // per window cell, row by row
  std::vector<float*> cellWindow;     // per grid cell: its window value, null for none
  FloatMatrix columnValues = nullptr; // [1..WR+2][1..C+2]
  DoubleMatrix rowY = nullptr;        // y of every working row
  DoubleMatrix columnX = nullptr;     // x of every mesh column at every working row
  std::vector<double> columnKnots, columnD2, rowKnots, rowD2, sweep;
  std::vector<float> columnY, rowValues;
};
