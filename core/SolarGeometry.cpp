/*
 * Computes the sun's position and the split of a time step into day and night, from a cosine
 * declination and a monthly table of the equation of time. Clock time becomes solar time through
 * the distance to the reference meridian, 15 degrees to the hour, and that table. DaylightFraction
 * asks PolarState first, because SunriseSunset has only -1 to give where the sun does not cross
 * the horizon; otherwise it intersects the night with the step.
 */
#include "SolarGeometry.h"

#include <algorithm>
#include <cmath>

namespace {
// Keeps rounding from pushing an argument of acos or sqrt out of its domain.
double ClampUnit(double x) { return std::clamp(x, -1.0, 1.0); }
}  // namespace

int SolarGeometry::DayOfYear(int day, int month) const {
  int j = day;
  for (int m = 1; m < month && m <= 12; ++m) j += kDaysPerMonth[static_cast<size_t>(m)];
  return j;
}

double SolarGeometry::SolarDeclination(int day, int month) const {
  // The divisor is 365 / (2 pi), turning days into radians. Day 355 gives a full turn and the
  // minimum of -23.4 degrees.
  return -23.4 * std::cos((DayOfYear(day, month) + 10) / 58.09155423);
}

double SolarGeometry::EquationOfTime(int day, int month) const {
  const int m = std::clamp(month, 1, 12);
  const double length = kDaysPerMonth[static_cast<size_t>(m)];
  // Linear between the first days of two months, with weights that add up to 1: on day 16 of a
  // 31-day month 16/31 and 15/31. December reads element 13, the repeated January.
  return ((length - day + 1) / length) * kEquationOfTime[static_cast<size_t>(m)] / 60.0 +
         ((day - 1) / length) * kEquationOfTime[static_cast<size_t>(m) + 1] / 60.0;
}

double SolarGeometry::SunElevation(int day, int month, double lat, double lon,
                                   double hour) const {
  const double delta = Radians(SolarDeclination(day, month));
  const double phi = Radians(lat);
  const double t = hour - (referenceMeridian - lon) / 15.0 + EquationOfTime(day, month);
  const double cosz = ClampUnit(std::sin(phi) * std::sin(delta) +
                                std::cos(phi) * std::cos(delta) *
                                    std::cos((12.0 - t) * 15.0 * kPi / 180.0));
  const double z = std::acos(cosz) * 180.0 / kPi;
  return cosz >= 0 ? 90.0 - z : z - 90.0;
}

void SolarGeometry::SunPosition(int day, int month, double& azimuth, double& elevation,
                                double lat, double lon, double hour) const {
  const double phiDeg = std::fmod(lat, 360.0);
  const double lambda = std::fmod(lon, 360.0);
  const double delta = Radians(SolarDeclination(day, month));
  const double e = EquationOfTime(day, month);
  // Adding 24 before fmod lifts a slightly negative time, -0.5 to 23.5, so that the test for the
  // afternoon below still holds.
  const double t = std::fmod(hour - (referenceMeridian - lambda) / 15.0 + e + 24.0, 24.0);
  const double h = (12.0 - t) / 12.0 * kPi;
  const double phi = Radians(phiDeg);
  const double cosz =
      ClampUnit(std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(h));
  const double sinz = std::sqrt(std::max(0.0, 1.0 - cosz * cosz));
  elevation = kPi / 2.0 - std::acos(cosz);
  const double x =
      (std::sin(delta) * std::cos(phi) - std::sin(phi) * std::cos(delta) * std::cos(h)) / sinz;
  if (x > -1.0 && x < 1.0)
    azimuth = std::acos(x);
  else if (x >= 1.0)
    azimuth = 0.0;
  else
    azimuth = kPi;  // x <= -1 or not a number
  // acos covers only the eastern half, 0 to pi. After solar noon the angle is mirrored to the
  // west: 1.0 becomes about 5.28.
  if (t > 12.0) azimuth = 6.28318530718 - azimuth;
}

double SolarGeometry::CosIncidence(double a1, double z1, double a2, double z2) {
  // Angles are radians. The result is 1 for equal directions and negative when they are more than
  // 90 degrees apart.
  return std::cos(z1) * std::cos(z2) + std::sin(z1) * std::sin(z2) * std::cos(a2 - a1);
}

int SolarGeometry::PolarState(int day, int month, double lat) const {
  const double phi = Radians(std::fmod(lat, 360.0));
  const double delta = Radians(SolarDeclination(day, month));
  // The product of both tangents passes 1 when the sun stays up: at declination 23.4, latitude 70
  // gives about 1.19, latitude 60 about 0.75.
  const double x = (std::sin(phi) / std::cos(phi)) * (std::sin(delta) / std::cos(delta));
  if (std::isnan(x)) return 0;
  if (x > 1.0) return 1;
  if (x < -1.0) return -1;
  return 0;
}

void SolarGeometry::SunriseSunset(int day, int month, double& sunrise, double& sunset, double lat,
                                  double lon) const {
  const double e = EquationOfTime(day, month);
  const double delta = Radians(SolarDeclination(day, month));
  const double phi = Radians(std::fmod(lat, 360.0));
  const double lambda = std::fmod(lon, 360.0);
  const double x = (std::sin(phi) / std::cos(phi)) * (std::sin(delta) / std::cos(delta));
  if (std::isnan(x) || std::fabs(x) > 1.0) {
    sunrise = sunset = -1.0;
    return;
  }
  // Hours from solar midnight to sunrise: x = 0.5 gives 4, so sunrise at 4 and sunset at 20 solar
  // time.
  const double w = x == 0.0 ? 6.0 : (12.0 / kPi) * std::acos(x);
  const double offset = (referenceMeridian - lambda) / 15.0;
  // Solar to clock time, the reverse of the shift in SunPosition, hence e is subtracted here.
  sunrise = offset + w - e;
  sunset = offset + (24.0 - w) - e;
}

DaylightResult SolarGeometry::DaylightFraction(int64_t hour, int day, int month,
                                               float hourShift, float intervalMinutes) const {
  DaylightResult r;
  const float stepHours = intervalMinutes / 60.0f;
  // Without sunrise or sunset the whole step is day or night.
  if (const int polar = PolarState(day, month, latitude); polar != 0) {
    r.sunrise = r.sunset = 23.0;
    r.nightFraction = polar > 0 ? 0.0f : 1.0f;
    r.dayFraction = 1.0f - r.nightFraction;
    r.nightFlag = polar > 0 ? 0 : 1;
    if (polar < 0) r.nightBefore = intervalMinutes > 1440 ? 24.0f : stepHours;
    return r;
  }
  double rise = 0, set = 0;
  SunriseSunset(day, month, rise, set, latitude, longitude);
  const double e = static_cast<double>(hour) + hourShift;
  const double b = intervalMinutes > 1440 ? e - 24.0 : e - stepHours;
  // Wraps into 0..24. A sunset past midnight, 24.3, becomes 0.3 and falls before sunrise, which
  // selects the second branch below.
  rise = std::fmod(24.0 + rise, 24.0);
  set = std::fmod(24.0 + set, 24.0);
  r.sunrise = rise;
  r.sunset = set;

  // For a day step from 0 to 24 with sunrise 6 and sunset 18, a is 6 and c becomes 6, so n is 0.5.
  const double a = (b <= rise && rise < e) ? rise - b : 0.0;
  double c = 0;
  if (set > rise) {
    // a step that ends exactly at sunset is all daylight after sunrise
    if (rise < e && e <= set)
      c = 0;
    else if (b < set && set < e)
      c = e - set;
    else
      c = stepHours;
  } else {
    // Here night lies between set and rise: with set 0.5 and rise 3, the step from 1 to 2 reaches
    // the last case and is all night.
    if (set > e)
      c = 0;
    else if (b < set && set <= e)
      c = e - set;
    else
      c = rise > e ? stepHours : 0;
  }
  r.nightBefore = static_cast<float>(a);
  r.nightAfter = static_cast<float>(c);
  const double length = intervalMinutes > 1440 ? 24.0 : stepHours;
  float n = static_cast<float>((a + c) / length);
  if (n > 1) n -= 1;
  // A remnant of daylight under 5 percent counts as full night, while nightBefore and nightAfter
  // keep their computed hours.
  if (n > 0.95f) {
    r.nightFraction = 1;
    r.dayFraction = 0;
    r.nightFlag = 1;
  } else {
    r.nightFraction = n;
    r.dayFraction = 1 - n;
    r.nightFlag = r.dayFraction < 0.05f ? 1 : 0;
  }
  return r;
}
