/*
 * Finds the point in [0, 1] where the cubic turns or, for lower degrees, where the quadratic or
 * line is zero, choosing the form by the highest nonzero coefficient. The threshold is written
 * only with Found; otherwise the caller's value stays.
 */
#include "EvapotranspirationSettings.h"

#include <cmath>

namespace {

bool InUnitRange(float r) { return r >= 0.0f && r <= 1.0f; }

// The upper, else the lower of -p/2 +- sqrt(p^2/4 - q) that lies in [0, 1].
bool PickRoot(float p, float q, float& threshold) {
  // For p = -1 and q = 0.1875, D is 0.0625 and the roots are 0.75 and 0.25, so 0.75 is taken.
  const float D = p * p / 4 - q;
  if (D > 0) {
    const float root = std::sqrt(D);
    if (const float upper = -p / 2 + root; InUnitRange(upper)) {
      threshold = upper;
      return true;
    }
    if (const float lower = -p / 2 - root; InUnitRange(lower)) {
      threshold = lower;
      return true;
    }
    return false;
  }
  if (D == 0 && InUnitRange(-p / 2)) {
    threshold = -p / 2;
    return true;
  }
  return false;
}

}  // namespace

SSDThresholdResult FindSSDThreshold(const std::array<float, 4>& CS, float& threshold) {
  if (CS[3] != 0) {
    // the stationary points of the cubic
    const float p = 2 * CS[2] / (3 * CS[3]);
    // The derivative divided by 3 CS[3], since PickRoot expects a leading coefficient of 1.
    const float q = CS[1] / (3 * CS[3]);
    return PickRoot(p, q, threshold) ? SSDThresholdResult::Found
                                     : SSDThresholdResult::NoRootInRange;
  }
  if (CS[2] != 0) {
    const float p = CS[1] / CS[2];
    const float q = CS[0] / CS[2];
    return PickRoot(p, q, threshold) ? SSDThresholdResult::Found
                                     : SSDThresholdResult::NoRootInRange;
  }
  if (CS[1] != 0) {
    const float r = -CS[0] / CS[1];
    if (!InUnitRange(r)) return SSDThresholdResult::NoRootInRange;
    threshold = r;
    return SSDThresholdResult::Found;
  }
  return SSDThresholdResult::NoRelation;
}
