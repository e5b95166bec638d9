#pragma once
#include <algorithm>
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
// Inline, so that the vegetation update's cell loop takes it in place.
// A capacity or root depth the move can work with.
inline bool RootZoneUsable(float v, float nodata) noexcept {
  return (v > 0) & (v != nodata) & (v < 1.0e30f);
}

// The root zone's capacity (mm) for roots of rootDepthAfter that had
// capacity with roots of rootDepthBefore (m).
inline float RescaledCapacity(float capacity, float rootDepthBefore,
                              float rootDepthAfter) noexcept {
  return capacity * rootDepthAfter / rootDepthBefore;
}

// Whether RescaleRootZone keeps a cell's capacity and moves no water: it
// then gives true and only sets moistureOld to moisture. No branch, so that
// a loop of it takes several cells at once.
inline bool RescaleKeepsWater(float rootDepthBefore, float rootDepthAfter, float nodata,
                              float capacity, float belowCapacity) noexcept {
  const float cNew = RescaledCapacity(capacity, rootDepthBefore, rootDepthAfter);
  const unsigned keeps = unsigned{RootZoneUsable(rootDepthBefore, nodata)} &
                         unsigned{RootZoneUsable(rootDepthAfter, nodata)} &
                         unsigned{RootZoneUsable(capacity, nodata)} & unsigned{cNew == capacity} &
                         unsigned{!(cNew > belowCapacity + capacity)};
  return keeps != 0;
}

inline bool RescaleRootZone(float rootDepthBefore, float rootDepthAfter, float nodata,
                            RootZoneWater& w) noexcept {
  auto usable = [nodata](float v) { return RootZoneUsable(v, nodata); };
  if (!usable(rootDepthBefore) || !usable(rootDepthAfter) || !usable(w.capacity)) return false;
  const float cOld = w.capacity;
  const float cNew = RescaledCapacity(cOld, rootDepthBefore, rootDepthAfter);
  if (!usable(cNew)) return false;
  w.capacity = cNew;
  float& theta = w.moisture;
  float& below = w.belowCapacity;
  float& thetaBelow = w.belowMoisture;
  if (cNew > cOld && cNew <= below + cOld) {
    theta = (cOld * theta + (cNew - cOld) * thetaBelow) / cNew;
    below = below - (cNew - cOld);
  } else if (cNew > below + cOld) {
    theta = ((theta - 1) * cOld + below * (thetaBelow - 1) + cNew) / cNew;
    below = 0;
    thetaBelow = 1;
  } else if (cNew < cOld) {
    thetaBelow = (below * thetaBelow + (cOld - cNew) * theta) / (below + cOld - cNew);
    below = below + (cOld - cNew);
  }
  // An unchanged capacity leaves the partition alone: the soil step lets it
  // fall below 0 where the water table is below the roots, and a restart
  // reads it back as written.
  if (cNew == cOld) {
    w.moistureOld = theta;
    return true;
  }
  const double partition =
      static_cast<double>(cOld) * (static_cast<double>(w.saturatedPartition) - 1.0) /
          static_cast<double>(cNew) +
      1.0;
  w.saturatedPartition = static_cast<float>(std::clamp(partition, 0.0, 1.0));
  w.moistureOld = theta;
  return true;
}
