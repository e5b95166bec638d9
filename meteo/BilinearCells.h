#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "InterpolationKernels.h"
#include "core/GridMemory.h"
#include "core/Matrix.h"
#include "core/ZoneSet.h"

// Where every domain cell lies in its corners' square, kept from step to
// step: it, and so the cell's bilinear shares, depend only on the cell's
// position and its corner stations, so a step only makes the shares and
// weighs four station values of each cell. The cells of one mesh
// square share their corners, whose values a step gathers once
// (TakeValues). The values are those of Bilinear to the bit, and where the
// corners give none the inverse distance stands in as it does for a
// single cell.
class BilinearCells {
 public:
  // For the domain cells (zone value not nodata) of rows 1..nrows, whose
  // rotated positions the grids x and y hold, their corners in corners
  // (row i's cell j at corners[i * stride + j]) and the stations of s in
  // the same frame.
  BilinearCells(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid, float nodata,
                FloatMatrix x, FloatMatrix y, const interpolation::Corners* corners,
                size_t stride, const interpolation::StationView& s);
  // The corners' values of the step from the station values of s (the
  // stations the cells were made for); before the rows.
  void TakeValues(const interpolation::StationView& s);
  // The bilinear values of the domain cells of row i into out[column],
  // from the values TakeValues took; where the corners give none, the
  // anisotropic inverse distance by rule of s at the cell's position in
  // the rows x and y, work the scratch of its one-cell kernel (s.count + 1
  // values).
  void RowValues(int32_t i, const interpolation::StationView& s,
                 const interpolation::IdwRule& rule, const float* x, const float* y,
                 double* work, float* out) const;

 private:
  // The corners of cells, in the order the cells first name them, and
  // their values of the step.
  struct Square {
    interpolation::Corners corners;
    interpolation::BilinearKind kind = interpolation::BilinearKind::None;
    bool usable = false;  // the corners give a value at the step
    double ul = 0, ur = 0, ll = 0, lr = 0;
  };
  // Neighbouring cells of a row with the same corners: cells first..first
  // + count - 1, at columns column.., so that a step takes their square's
  // values and its way once for all of them.
  struct Run {
    int32_t square = 0;
    int32_t column = 0;
    int32_t count = 0;
    size_t first = 0;
  };
  std::vector<Square> squares;
  std::vector<size_t> rowRun;  // [1..nrows + 1]: the first run of the row
  std::vector<Run> runs;
  // Per cell, in the order of the runs: where it lies in its square (half
  // the bytes of its shares, which a step makes from it).
  GridVector<interpolation::SquarePosition> positions;
};
