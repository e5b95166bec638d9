#pragma once
#include <cstdint>

// The soil water of one cell around the root zone: the root zone's
// capacity and relative moisture, the soil below it (capacity and relative
// moisture), the saturated partition of the root zone and the soil model's
// copy of the root-zone moisture.
struct RootZoneWater {
  float capacity = 0;            // mm, available_soil_moisture
  float moisture = 0;            // 1 = full, soil_storage
  float belowCapacity = 0;       // mm, inaktive_field_capacity
  float belowMoisture = 0;       // 1 = full, inaktive_soil_moisture
  float saturatedPartition = 0;  // 0..1
  float moistureOld = 0;         // soil_storage_old
};

// Moves water between the root zone and the soil below it when the largest
// root depth of the cell changes from rootDepthBefore to rootDepthAfter (m):
// a deeper root zone takes capacity and its water from below, a shallower
// one leaves them there. Cells without a usable capacity or root depth
// (nodata, 0 or below) are left as they are; false then.
bool RescaleRootZone(float rootDepthBefore, float rootDepthAfter, float nodata,
                     RootZoneWater& w) noexcept;
