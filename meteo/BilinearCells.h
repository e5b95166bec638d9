#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "InterpolationKernels.h"
#include "core/GridMemory.h"
#include "core/Matrix.h"
#include "core/ZoneSet.h"

// The bilinear kind and shares of every domain cell, kept from step to
// step: they depend only on the cell's position and its corner stations,
// so a step only weighs the four station values of each cell. The values
// are those of Bilinear to the bit, and where the corners give none the
// inverse distance stands in as it does for a single cell.
class BilinearCells {
 public:
  // For the domain cells (zone value not nodata) of rows 1..nrows, whose
  // rotated positions the grids x and y hold, their corners in corners
  // (row i's cell j at corners[i * stride + j]) and the stations of s in
  // the same frame.
  BilinearCells(int32_t nrows, const RowExtent* extents, FloatMatrix zoneGrid, float nodata,
                FloatMatrix x, FloatMatrix y, const interpolation::Corners* corners,
                size_t stride, const interpolation::StationView& s);
  // The bilinear values of the domain cells of row i from the station
  // values of s (the stations the cells were made for) into out[column];
  // the anisotropic inverse distance by rule where the corners give none,
  // with work as its work array (s.count + 1 values).
  void RowValues(int32_t i, const interpolation::StationView& s,
                 const interpolation::IdwRule& rule, double* work, float* out) const;

 private:
  struct Cell {
    interpolation::BilinearShares shares;
    interpolation::Corners corners;
    double x = 0, y = 0;  // m, rotated frame
    int32_t column = 0;
    interpolation::BilinearKind kind = interpolation::BilinearKind::None;
  };
  std::vector<size_t> rowFirst;  // [1..nrows + 1]: the first cell of the row
  GridVector<Cell> cells;
};
