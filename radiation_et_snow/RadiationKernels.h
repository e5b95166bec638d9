#pragma once
#include <cmath>
#include <cstdint>

#include "core/Lanes.h"

// Per-cell and per-sub-step pieces of the radiation correction. Pure
// functions of their arguments: no allocation, no grid look-up.
namespace radiationkernel {

// Day and night within one sub-step of a computing step. Hours are local
// hours of the day.
struct SubStepDaylight {
  float nightBefore = 0;    // hours of night before sunrise within the sub-step
  float nightAfter = 0;     // hours of night after sunset within the sub-step
  float nightFraction = 0;  // of the sub-step length
  float dayFraction = 0;
  int32_t nightFlag = 1;  // 1: no sun in this sub-step
  float sunHour = 0;      // centre of the sub-step's daylight part
};

// Centre of the first sub-step of a step ending at stepEnd (local hours)
// of stepLength hours divided into n sub-steps, and the next centre.
inline float FirstCentre(float stepEnd, float stepLength, int32_t n) {
  return static_cast<float>(stepEnd - stepLength * (1 - 0.5 / n));
}
inline float NextCentre(float centre, float reciprocalOfN, float stepLength) {
  return static_cast<float>(centre + reciprocalOfN * stepLength);
}

// centre t and length d of the sub-step; sunrise and sunset already in [0, 24)
SubStepDaylight Daylight(float centre, float length, double sunrise, double sunset);

// Clear-sky direct radiation of a sub-step in Wh/m2 on a surface facing the
// sun, for its sub-step length (hours), day fraction and solar elevation
// (radians); 0 for a sun less than 0.017 radians above the horizon.
float ClearSkyRadiation(float length, float dayFraction, double elevation, double cosZenith);

// The sun of one sub-step as the cell loop needs it.
struct SubStepSky {
  double cosZenith = 1;
  double sinZenith = 0;
  double cosAzimuth = 1;
  double sinAzimuth = 0;
  float radiation = 0;  // Wh/m2 of the sub-step
  int32_t nightFlag = 1;
};

// Slope and aspect of a cell, their cosines and sines taken once at
// construction from the angles in radians rounded to float. A cell without
// slope or aspect counts as flat (1, 0, 1, 0).
struct CellTerrain {
  double cosSlope = 1;
  double sinSlope = 0;
  double cosAspect = 1;
  double sinAspect = 0;
};

// The most a cell takes of a day sub-step (Wh/m2): five times the
// flat-surface share, rounded to float.
inline float CapOf(const SubStepSky& sky) {
  return static_cast<float>(sky.radiation * 5 * sky.cosZenith);
}

// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// The sun of a day sub-step in every lane; cap is the sub-step's CapOf.
template <class D>
struct SkyLanes {
  D cosZenith, sinZenith, cosAzimuth, sinAzimuth, radiation, cap, limit;
};
template <class D>
inline __attribute__((always_inline)) SkyLanes<D> SkyLanesOf(const SubStepSky& sky, float cap) {
  using lanes::Broadcast;
  return {Broadcast<D>(sky.cosZenith),  Broadcast<D>(sky.sinZenith),
          Broadcast<D>(sky.cosAzimuth), Broadcast<D>(sky.sinAzimuth),
          Broadcast<D>(sky.radiation),  Broadcast<D>(cap),
          Broadcast<D>(5 * sky.cosZenith)};
}

// The radiation (Wh/m2) of day sub-step cells: 0 in shadow (shadow value
// 0.5 or more) or on a slope facing away from the sun; the flat-surface
// share when overcast; at most 5 times the flat-surface share. Without
// branches, so that cells side by side take it as vectors; a float value
// before its rounding.
template <class D, class M>
inline __attribute__((always_inline)) D DayContributionOf(const SkyLanes<D>& sky,
                                                          const D& cosSlope, const D& sinSlope,
                                                          const D& cosAspect, const D& sinAspect,
                                                          const D& shadow, const M& overcast) {
  // cos(azimuth - aspect) from the hoisted sines and cosines
  const D cosDifference = sky.cosAzimuth * cosAspect + sky.sinAzimuth * sinAspect;
  const D c = cosSlope * sky.cosZenith + sinSlope * sky.sinZenith * cosDifference;
  const D share = lanes::Select(overcast, sky.cosZenith, c);
  const D received = lanes::Select(share > sky.limit, sky.cap, sky.radiation * share);
  return lanes::Select((shadow >= 0.5) | (c <= 0), D{}, received);
}

#pragma GCC diagnostic pop

// The same of one cell.
inline float DayContribution(const SubStepSky& sky, float cap, const CellTerrain& cell,
                             float shadow, bool overcast) {
  return static_cast<float>(DayContributionOf(SkyLanesOf<double>(sky, cap), cell.cosSlope,
                                              cell.sinSlope, cell.cosAspect, cell.sinAspect,
                                              static_cast<double>(shadow), overcast));
}

// The cell's radiation in one sub-step (Wh/m2): none at night, else its
// day contribution.
inline float Contribution(const SubStepSky& sky, const CellTerrain& cell, float shadow,
                          bool overcast) {
  if (sky.nightFlag != 0) return 0.0f;
  return DayContribution(sky, CapOf(sky), cell, shadow, overcast);
}

// Temperature corrected for exposition (degrees C) from the temperature t,
// relative sunshine s (0..1), factor f, spread a and weight w (1 when the
// factor came from a step with clear-sky radiation, else 0). The logarithm
// is floored at ln 0.2; a cell without temperature or sunshine keeps t.
inline float CorrectedTemperature(float t, float s, float f, float a, float w, float nodata) {
  if (t == nodata || s == nodata) return t;
  if (f > 0.2f) return t + a * std::log(f) * s;
  return t + w * a * (-1.6094f) * s;
}

}  // namespace radiationkernel
