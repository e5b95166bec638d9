#include "RootZone.h"

#include <algorithm>

bool RescaleRootZone(float rootDepthBefore, float rootDepthAfter, float nodata,
                     RootZoneWater& w) noexcept {
  auto usable = [nodata](float v) { return v > 0 && v != nodata && v < 1.0e30f; };
  if (!usable(rootDepthBefore) || !usable(rootDepthAfter) || !usable(w.capacity)) return false;
  const float cOld = w.capacity;
  const float cNew = cOld * rootDepthAfter / rootDepthBefore;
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
