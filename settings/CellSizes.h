#pragma once
#include <cmath>

// Per-cell kernels of the cell-size and coordinate grids. Extents are in
// the unit of cellsize, the relative area is the cell's area over
// cellsize * cellsize.
namespace cellsizes {

// Which of the three cell-size grids the control file gave.
struct GivenGrids {
  bool x = false;
  bool y = false;
  bool area = false;
};

// An extent fit to divide by: positive and finite.
inline bool UsableExtent(float extent) { return std::isfinite(extent) && extent > 0; }
// A relative area fit to weigh and derive extents from: positive and finite.
inline bool UsableArea(float area) { return std::isfinite(area) && area > 0; }

// Makes the extents x, y and the relative area of one domain cell agree
// with each other (cs: the nominal cellsize, positive). Given values stay as
// they are, the others are derived from them; a given x or y must be a
// UsableExtent, a given area a UsableArea. With one extent given and no
// area, the other extent is cs.
// Returns true when all three are given and the area exceeds x * y / cs^2
// by more than 0.00001.
bool MakeConsistent(const GivenGrids& given, float cs, float& x, float& y, float& area);

// What a cell adds to the coordinate of the cell after it: its own extent
// inside the domain (valid extents lie above nodata), cs elsewhere.
inline float CoordinateStep(float extent, float nodata, float cs) {
  return extent > nodata ? extent : cs;
}

}  // namespace cellsizes
