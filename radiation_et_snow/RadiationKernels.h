#pragma once
#include <cmath>
#include <cstdint>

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

// The cell's radiation in one sub-step (Wh/m2): 0 at night, in shadow
// (shadow value 0.5 or more) or on a slope facing away from the sun; the
// flat-surface share when overcast; at most 5 times the flat-surface share.
inline float Contribution(const SubStepSky& sky, const CellTerrain& cell, float shadow,
                          bool overcast) {
  if (sky.nightFlag != 0 || shadow >= 0.5f) return 0.0f;
  // cos(azimuth - aspect) from the hoisted sines and cosines
  const double cosDifference = sky.cosAzimuth * cell.cosAspect + sky.sinAzimuth * cell.sinAspect;
  double c = cell.cosSlope * sky.cosZenith + cell.sinSlope * sky.sinZenith * cosDifference;
  if (c <= 0) return 0.0f;
  if (overcast) c = sky.cosZenith;
  if (c > 5 * sky.cosZenith) return static_cast<float>(sky.radiation * 5 * sky.cosZenith);
  return static_cast<float>(sky.radiation * c);
}

// Contribution of a day sub-step without branches, for cell loops that run
// as vectors: the same value as Contribution, with cap the sub-step's
// static_cast<float>(sky.radiation * 5 * sky.cosZenith).
inline float DayContribution(const SubStepSky& sky, float cap, const CellTerrain& cell,
                             float shadow, bool overcast) {
  const double cosDifference = sky.cosAzimuth * cell.cosAspect + sky.sinAzimuth * cell.sinAspect;
  const double c = cell.cosSlope * sky.cosZenith + cell.sinSlope * sky.sinZenith * cosDifference;
  const double share = overcast ? sky.cosZenith : c;
  const float received =
      share > 5 * sky.cosZenith ? cap : static_cast<float>(sky.radiation * share);
  return shadow >= 0.5f || c <= 0 ? 0.0f : received;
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
