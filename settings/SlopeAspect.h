#pragma once
#include <cstdint>

// Per-cell kernels of the slope and aspect grids. Row 1 is the northernmost
// row, column 1 the westernmost; elevations and cellsize share one length
// unit; angles are in degrees.
namespace slopeaspect {

// The four direct neighbours of a cell's elevation.
struct Stencil {
  float north = 0;
  float west = 0;
  float east = 0;
  float south = 0;
};

struct Terrain {
  float slope = 0;   // inclination, 0 for a flat cell
  float aspect = 0;  // direction the terrain falls to, clockwise from north; 0 for a flat cell
};

// An elevation at or below nodata is missing, whatever nodata its file had.
inline bool StencilComplete(const Stencil& z, float nodata) {
  return z.north > nodata && z.west > nodata && z.east > nodata && z.south > nodata;
}

// Slope and aspect by central differences over a complete stencil; cs the
// cellsize.
Terrain FromStencil(const Stencil& z, float cs);

// Plain mean of the neighbours of cell (row, col) that lie inside rows
// 1..nrows and columns 1..ncols and differ from nodata; false when there is
// none.
bool NeighbourMean(const float* const* grid, int32_t nrows, int32_t ncols, int32_t row, int32_t col,
                   float nodata, float& mean);

// The same neighbours averaged as directions (mean of their unit vectors),
// in [0, 360); neighbours that cancel each other give 0, as a flat cell.
bool NeighbourDirectionMean(const float* const* grid, int32_t nrows, int32_t ncols, int32_t row,
                            int32_t col, float nodata, float& mean);

}  // namespace slopeaspect
