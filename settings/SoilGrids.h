#pragma once
#include <cstdint>

#include "CodeGrids.h"

// Per-cell kernels of the soil-parameter grids; the soil type of a cell is
// its index in the soil table after the soil code check.
namespace soilgrids {

// The soil-table index 1..count of a "soil_types" value (truncated); 0 for
// a value that is no index.
inline int32_t SoilIndex(float value, int32_t count) {
  int32_t s = 0;
  if (!codegrids::CodeOfValue(value, s) || s < 1 || s > count) return 0;
  return s;
}

// "available_soil_moisture" (mm): root depth (m) x field capacity (% of
// volume) x 10, in 32-bit float.
inline float AvailableSoilMoisture(float rootDepth, float fieldCapacity) {
  return rootDepth * fieldCapacity * 10.0f;
}

// "fillable_porosity" (-): the maximum water content (% of volume) x 0.01.
inline float FillablePorosity(float maximumContent) {
  return static_cast<float>(static_cast<double>(maximumContent) * 0.01);
}

}  // namespace soilgrids
