#pragma once
#include <type_traits>

// The 12 floats at the start of a binary or layered grid file: geometry,
// then the statistics of the valid cells. In a layered grid the statistics
// are 0 and the last value is the index of the top layer.
struct GridHeader {
  float ncols = 0;
  float nrows = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float nodata = 0;
  float count = 0;  // weighted count of the valid cells
  float minimum = 0;
  float maximum = 0;
  float sum = 0;
  float mean = 0;
  float stddev = 0;  // layered grid: top layer
};
static_assert(std::is_standard_layout_v<GridHeader> && sizeof(GridHeader) == 12 * sizeof(float),
              "the header is read and written as 12 consecutive floats");

constexpr long kGridHeaderBytes = sizeof(GridHeader);
constexpr long kGridStatsOffset = 6 * sizeof(float);  // count .. stddev
