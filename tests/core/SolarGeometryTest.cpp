#include <gtest/gtest.h>

#include <cmath>

#include "core/SolarGeometry.h"

namespace {

constexpr double kPi = SolarGeometry::kPi;

TEST(SolarGeometry, DeclinationAndEquationOfTime) {
  const SolarGeometry g(50, 10, 15);
  EXPECT_NEAR(g.SolarDeclination(1, 1), -23.4 * std::cos(11 / 58.09155423), 1e-12);
  EXPECT_NEAR(g.SolarDeclination(1, 1), -22.98, 0.01);
  EXPECT_NEAR(g.SolarDeclination(21, 6), 23.4, 0.1);
  EXPECT_DOUBLE_EQ(g.EquationOfTime(1, 1), -3.2 / 60);
  // linear between the first of the month and the first of the next month
  EXPECT_NEAR(g.EquationOfTime(15, 12), (17.0 / 31 * 11.3 + 14.0 / 31 * -3.2) / 60, 1e-12);
  EXPECT_NEAR(g.EquationOfTime(16, 2), (13.0 / 28 * -13.6 + 15.0 / 28 * -12.6) / 60, 1e-12);
}

TEST(SolarGeometry, SunriseSunsetAndPolarDays) {
  const SolarGeometry g(0, 15, 15);
  double rise = 0, set = 0;
  g.SunriseSunset(1, 1, rise, set, 0, 15);
  const double e = g.EquationOfTime(1, 1);
  EXPECT_NEAR(rise, 6 - e, 1e-12);
  EXPECT_NEAR(set, 18 - e, 1e-12);
  g.SunriseSunset(21, 6, rise, set, 80, 15);
  EXPECT_EQ(rise, -1);
  EXPECT_EQ(set, -1);
  EXPECT_EQ(g.PolarState(21, 6, 80), 1);
  EXPECT_EQ(g.PolarState(21, 12, 80), -1);
  EXPECT_EQ(g.PolarState(21, 6, 45), 0);
}

TEST(SolarGeometry, DayAndNightFractionsOfAStep) {
  struct Case {
    double latitude;
    int64_t hour;
    int day, month;
    float interval;
    float night, dayFraction;
    int flag;
  };
  const Case cases[] = {
      {0, 24, 1, 1, 1440, 0.5f, 0.5f, 0},   // daily step at the equator
      {80, 24, 21, 6, 1440, 0, 1, 0},       // polar day
      {80, 24, 21, 12, 1440, 1, 0, 1},      // polar night
      {80, 12, 21, 6, 60, 0, 1, 0},         // polar day, hourly
      {45, 3, 15, 3, 60, 1, 0, 1},          // hourly step wholly before sunrise
      {45, 12, 15, 3, 60, 0, 1, 0},         // hourly step at noon
  };
  for (const auto& c : cases) {
    const SolarGeometry g(c.latitude, 15, 15);
    const DaylightResult r = g.DaylightFraction(c.hour, c.day, c.month, 0, c.interval);
    EXPECT_NEAR(r.nightFraction, c.night, 1e-4) << c.latitude << " " << c.hour;
    EXPECT_NEAR(r.dayFraction, c.dayFraction, 1e-4) << c.latitude << " " << c.hour;
    EXPECT_EQ(r.nightFlag, c.flag) << c.latitude << " " << c.hour;
  }
}

TEST(SolarGeometry, AStepEndingExactlyAtSunsetCountsItsDaylight) {
  // reference meridian shifted so that sunset falls on a whole hour
  SolarGeometry g(0, 0, 0);
  const double e = g.EquationOfTime(1, 1);
  g.referenceMeridian = 15 * e;  // offset (ref - lon)/15 cancels the equation of time
  double rise = 0, set = 0;
  g.SunriseSunset(1, 1, rise, set, 0, 0);
  ASSERT_EQ(set, 18.0);
  const DaylightResult r = g.DaylightFraction(18, 1, 1, 0, 60);
  EXPECT_NEAR(r.dayFraction, 1, 1e-6);
  EXPECT_EQ(r.nightFlag, 0);
  const DaylightResult after = g.DaylightFraction(19, 1, 1, 0, 60);
  EXPECT_EQ(after.nightFlag, 1);
}

TEST(SolarGeometry, SunPositionAzimuthFromNorthThroughEast) {
  const SolarGeometry g(50, 15, 15);
  double az = 0, el = 0;
  // morning sun in the east, afternoon sun in the west
  g.SunPosition(21, 6, az, el, 50, 15, 8);
  EXPECT_GT(az, 0);
  EXPECT_LT(az, kPi);
  EXPECT_GT(el, 0);
  g.SunPosition(21, 6, az, el, 50, 15, 16);
  EXPECT_GT(az, kPi);
  // tropics at local solar noon with the sun north of the zenith: azimuth 0
  const double noon = 12 - g.EquationOfTime(21, 6);
  g.SunPosition(21, 6, az, el, 5, 15, noon);
  EXPECT_NEAR(az, 0, 1e-6);
  EXPECT_FALSE(std::isnan(el));
  // the sun exactly in the zenith never gives NaN
  const double delta = g.SolarDeclination(21, 6);
  g.SunPosition(21, 6, az, el, delta, 15, noon);
  EXPECT_FALSE(std::isnan(az));
  EXPECT_NEAR(el, kPi / 2, 1e-6);
  EXPECT_NEAR(g.SunElevation(21, 6, delta, 15, noon), 90, 1e-4);
  EXPECT_NEAR(SolarGeometry::CosIncidence(0, 0.3, 1, 0.3), 1 - std::sin(0.3) * std::sin(0.3) * (1 - std::cos(1.0)), 1e-12);
}

}  // namespace
