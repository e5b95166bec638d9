#pragma once
#include <cstdint>
#include <vector>

#include "core/Matrix.h"

// What the shadow tracing reads: the elevation model and the zone grid
// (1-based, row 1 north, column 1 west), which cells start a ray, and the
// highest valid elevation of the whole elevation model.
struct TerrainShadow {
  const float* const* elevation = nullptr;  // length unit of cellsize
  const float* const* zone = nullptr;       // a cell is in the domain when its zone is not nodata
  const std::vector<uint8_t>* startsRay = nullptr;  // [(row-1)*ncols + col-1]: domain cell with terrain
  int32_t nrows = 0;
  int32_t ncols = 0;
  float cellsize = 0;
  float highest = 0;  // highest valid elevation of the elevation model
  float nodata = -9999;

  // Sets shadow to 1 on every start cell that the terrain hides from a sun
  // at azimuth (radians clockwise from north) and elevation (radians).
  // Expects shadow 0 on the domain cells; with a low sun a blocked ray also
  // shades the domain cells it passed over. Runs on the calling thread.
  void Trace(double azimuth, double sunElevation, FloatMatrix shadow) const;
};
