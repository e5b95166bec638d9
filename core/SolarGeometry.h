#pragma once
#include <array>
#include <cstdint>

#include "StepDate.h"

// Day and night within one time step, as the evapotranspiration and snow
// models need them.
struct DaylightResult {
  double sunrise = 0;  // hours of the day, 0..24
  double sunset = 0;
  float nightBefore = 0;  // night hours before sunrise within the step
  float nightAfter = 0;   // night hours after sunset within the step
  float nightFraction = 0;
  float dayFraction = 0;
  int32_t nightFlag = 0;
};

// Position of the sun and length of the day for one site. Angles in and out
// of the trigonometric functions are radians converted with the model's own
// value of pi; longitudes count positive to the east; the reference meridian
// is that of the data's clock time.
class SolarGeometry {
 public:
  static constexpr double kPi = 3.141592653;
  // Equation of time in minutes at the first day of each month, December in
  // front and January again at the end.
  static constexpr std::array<double, 14> kEquationOfTime{
      11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10.0, 16.4, 11.3, -3.2};

  SolarGeometry() = default;
  SolarGeometry(double latitudeDegrees, double longitudeDegrees, double meridianDegrees)
      : latitude(latitudeDegrees),
        longitude(longitudeDegrees),
        referenceMeridian(meridianDegrees) {}

  // degrees
  double SolarDeclination(int day, int month) const;
  // hours
  double EquationOfTime(int day, int month) const;
  // degrees; below the horizon the depth of the sun as a positive angle
  double SunElevation(int day, int month, double lat, double lon, double hour) const;
  // radians: azimuth from north through east (0..2 pi), elevation negative
  // below the horizon
  void SunPosition(int day, int month, double& azimuth, double& elevation, double lat,
                   double lon, double hour) const;
  static double CosIncidence(double azimuth1, double zenith1, double azimuth2, double zenith2);
  // hours of the day; -1 and -1 for polar day and polar night
  void SunriseSunset(int day, int month, double& sunrise, double& sunset, double lat,
                     double lon) const;
  // +1 polar day, -1 polar night, 0 otherwise
  int PolarState(int day, int month, double lat) const;
  // Day and night fractions of the step that ends at hour + hourShift, of
  // intervalMinutes length (24 hours at most).
  DaylightResult DaylightFraction(int64_t hour, int day, int month, float hourShift,
                                  float intervalMinutes) const;

  double latitude = 0;  // degrees
  double longitude = 0;
  double referenceMeridian = 0;

 private:
  int DayOfYear(int day, int month) const;
  double Radians(double degrees) const { return degrees * kPi / 180.0; }
};
