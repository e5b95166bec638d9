/*
 * Splits a sub-step into night and day; the day fraction then scales the clear-sky radiation.
 */
#include "RadiationKernels.h"

namespace radiationkernel {

SubStepDaylight Daylight(float t, float d, double q, double p) {
  SubStepDaylight r;
  const float start = static_cast<float>(t - d / 2);
  const float end = static_cast<float>(t + d / 2);
  r.nightBefore = (start <= q && end > q) ? static_cast<float>(q - start) : 0.0f;
  if (p > q) {
    // A sub-step wholly before sunrise also ends in the last branch, as all night.
    if (p > end && end > q)
      r.nightAfter = 0;
    else if (p > start && end > p)
      r.nightAfter = static_cast<float>(end - p);
    else
      r.nightAfter = d;
  } else {
    if (p > end)
      r.nightAfter = 0;
    else if (p > start)
      r.nightAfter = static_cast<float>(end - p);
    else if (q > end)
      r.nightAfter = d;
    else
      r.nightAfter = 0;
  }
  float v = (r.nightBefore + r.nightAfter) / d;
  if (v > 1) v -= 1;
  if (v > 0.95f) {
    r.nightFraction = 1;
    r.dayFraction = 0;
    r.nightFlag = 1;
    return r;
  }
  r.nightFraction = v;
  r.dayFraction = 1 - v;
  if (r.dayFraction < 0.05f) {
    r.nightFlag = 1;
    return r;
  }
  r.nightFlag = 0;
  // Middle of the daylight part: t 6, d 2 and sunrise 6 give nightBefore 1 and v 0.5, so 6 - 0.5 +
  // 1 = 6.5.
  r.sunHour = t - d * v / 2 + r.nightBefore;
  return r;
}

float ClearSkyRadiation(float d, float dayFraction, double elevation, double cosZenith) {
  // Returns before the division by cosZenith, which nears 0 at the horizon.
  if (elevation <= 0.017) return 0.0f;
  return static_cast<float>(d * dayFraction * 1367 * std::pow(0.86, 0.9 / cosZenith));
}

}  // namespace radiationkernel
