/*
 * Checks the snow kernels on single cells, without grids, control file or model object. CellMelt
 * adds one share of the precipitation to a pack, refreezes liquid water where the method does so,
 * and returns the melt without taking it out of the solid storage. PackStep carries a whole step
 * through, with one share or with a night and a day share, and yields outflow, rates, snow days
 * and age. The pack is changed in place, so the tests set it up anew before each independent call.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "radiation_et_snow/SnowKernels.h"

namespace {

namespace sk = snowkernel;

// Common parameters, with n as the steps per day. RMFMIN and RMFMAX stay unset because these tests
// hand the melt factor of the day to the kernels directly.
sk::Settings Method(int32_t method, float n = 1) {
  sk::Settings s;
  s.method = method;
  s.transzone = 1;
  s.t0r = 0;
  s.t0 = 0;
  s.cwh = 0.1f;
  s.crfr = 0.5f;
  s.c0 = 3;
  s.c1 = 1.5f;
  s.c2 = 0.5f;
  s.albedoMin = 0.45f;
  s.albedoMax = 0.9f;
  s.stepsPerDay = n;
  return s;
}

// Wind and vapour pressure have harmless defaults, so that a test names them only where its method
// reads them.
sk::Weather Rain(float p, float u = 2, float e = 8) {
  sk::Weather w;
  w.precipitation = p;
  w.wind = u;
  w.vapour = e;
  return w;
}

// ---- melt of one share ----------------------------------------------------

TEST(SnowCellMelt, MeltByMethodStepLengthAndWeather) {
  struct Case {
    const char* what;
    int32_t method;
    float n, t, p, rmf, factor;
    bool hasFactor;
    float melt;
  };
  // Hourly values are the daily ones over 24: 3 * 5 = 15 becomes 0.625. The factor 1.4 lifts the
  // dry melt of 15 to 18, not to 21, so it acts on only part of it. Precipitation of exactly 2.4 /
  // n still counts as dry, and that limit shrinks with the step length.
  const Case cases[] = {
      {"degree-day, daily", 1, 1, 5, 0, 1, 0, false, 15},
      {"degree-day, hourly", 1, 24, 5, 0, 1, 0, false, 0.625f},
      {"temperature and wind", 2, 1, 5, 0, 1, 0, false, (1.5f + 0.5f * 2) * 5},
      {"dry weather", 3, 1, 5, 0, 3, 0, false, 15},
      {"dry weather with the factor 1.4", 3, 1, 5, 0, 3, 1.4f, true, 18},
      {"dry weather at exactly 2.4 / n", 3, 1, 5, 2.4f, 3, 0, false, 15},
      {"dry weather at exactly 2.4 / n, hourly", 3, 24, 5, 2.4f / 24, 3, 0, false, 15.0f / 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    sk::Weather w = Rain(k.p);
    w.factor = k.factor;
    w.hasFactor = k.hasFactor;
    sk::Pack pack{50, 0, 0};
    const sk::Share share = sk::CellMelt(Method(k.method, k.n), w, k.rmf, k.t, 1, pack);
    EXPECT_FLOAT_EQ(share.melt, k.melt);
    // The solid storage is still 50 although melt was returned: the caller takes the melt out.
    EXPECT_FLOAT_EQ(pack.solid, 50);  // T above T0R + transzone: rain
    EXPECT_FLOAT_EQ(pack.liquid, k.p);
  }
}

TEST(SnowCellMelt, WetWeatherUsesTheSaturationVapourPressureOrTheCellsVapourPressure) {
  EXPECT_NEAR(sk::SaturationVaporPressure(3), 7.7988, 5e-5);
  EXPECT_FLOAT_EQ(sk::SaturationVaporPressure(0), 6.1078f);
  sk::Pack pack{50, 0, 0};
  const sk::Share wet = sk::CellMelt(Method(3), Rain(20), 1, 3, 1, pack);
  EXPECT_NEAR(wet.melt, 18.2276, 5e-4);
  // T itself, not T - T0: a threshold of 1 changes nothing
  sk::Settings shifted = Method(3);
  shifted.t0 = 1;
  // The call before has added 20 mm of rain to the pack, so each comparison starts from a fresh
  // one.
  pack = {50, 0, 0};
  EXPECT_FLOAT_EQ(sk::CellMelt(shifted, Rain(20), 1, 3, 1, pack).melt, wet.melt);
  // method 4 reads e in place of es; above 4 it acts as 4
  for (const int32_t method : {4, 7}) {
    pack = {50, 0, 0};
    const float es = sk::SaturationVaporPressure(3);
    EXPECT_FLOAT_EQ(sk::CellMelt(Method(method), Rain(20, 2, es), 1, 3, 1, pack).melt, wet.melt);
    pack = {50, 0, 0};
    // 6.11 lies below the saturation value of about 7.80 at 3 degrees, and less vapour pressure
    // must give less melt.
    EXPECT_LT(sk::CellMelt(Method(method), Rain(20, 2, 6.11f), 1, 3, 1, pack).melt, wet.melt);
  }
}

TEST(SnowCellMelt, RefreezingMovesLiquidWaterUpToItsAmount) {
  struct Case {
    int32_t method;
    float liquid, t, solidAfter, liquidAfter;
  };
  // CRFR 0.5, RMF 2, T0 0
  for (const Case k : {Case{3, 10, -4, 24, 6}, Case{4, 10, -4, 24, 6}, Case{3, 3, -4, 23, 0},
                       Case{3, 10, 0, 20, 10}, Case{1, 10, -4, 20, 10}, Case{2, 10, -4, 20, 10}}) {
    SCOPED_TRACE(testing::Message() << k.method << " " << k.liquid << " " << k.t);
    sk::Pack pack{20, k.liquid, 0};
    const sk::Share share = sk::CellMelt(Method(k.method), Rain(0), 2, k.t, 1, pack);
    EXPECT_EQ(share.melt, 0);
    EXPECT_FLOAT_EQ(pack.solid, k.solidAfter);
    EXPECT_FLOAT_EQ(pack.liquid, k.liquidAfter);
  }
}

TEST(SnowCellMelt, SnowFractionAcrossTheTransitionAndOnLakes) {
  sk::Settings s = Method(1);
  s.t0r = 1;
  // Without a transition the fraction is a step: all snow up to and including T0R, all rain above.
  s.transzone = 0;  // no division
  EXPECT_EQ(sk::SnowFraction(s, 1, false), 1);
  EXPECT_EQ(sk::SnowFraction(s, 1.001f, false), 0);
  // The transition now runs from -1 to 3, so at 2 degrees the fraction is (3 - 2) / 4 = 0.25.
  s.transzone = 2;
  EXPECT_EQ(sk::SnowFraction(s, 1, false), 0.5f);
  EXPECT_EQ(sk::SnowFraction(s, 3, false), 0);
  EXPECT_EQ(sk::SnowFraction(s, -1, false), 1);
  EXPECT_FLOAT_EQ(sk::SnowFraction(s, 2, false), 0.25f);
  // Precipitation on a lake is rain at any temperature, even at -20.
  EXPECT_EQ(sk::SnowFraction(s, -20, true), 0);
  sk::Weather lake = Rain(8);
  lake.lake = true;
  sk::Pack pack;
  sk::CellMelt(s, lake, 1, -20, 1, pack);
  EXPECT_EQ(pack.solid, 0);
  EXPECT_EQ(pack.liquid, 8);
}

TEST(SnowCellMelt, WithoutAPackOrAtT0NothingMelts) {
  for (const float t : {0.0f, 5.0f, 20.0f}) {
    sk::Pack pack;
    EXPECT_EQ(sk::CellMelt(Method(3), Rain(0), 1, t, 1, pack).melt, 0) << t;
  }
  sk::Pack pack{10, 0, 0};
  EXPECT_EQ(sk::CellMelt(Method(1), Rain(0), 1, 0, 1, pack).melt, 0);
  // a share of 0 adds nothing and melts nothing
  pack = {10, 0, 0};
  const sk::Share none = sk::CellMelt(Method(1), Rain(6), 1, -5, 0, pack);
  EXPECT_EQ(none.melt, 0);
  EXPECT_EQ(none.snow, 0);
  EXPECT_EQ(pack.solid, 10);
}

// The value -9999 must not enter the formulas. Read as a temperature it would look like a hard
// frost and freeze the 2 mm of liquid water, which the refreezing case rules out.
TEST(SnowCellMelt, NodataInputsMeltNothingAndNodataPrecipitationCountsAsNothing) {
  constexpr float X = -9999;
  struct Case {
    const char* what;
    int32_t method;
    float t, p, u, e;
  };
  for (const Case k : {Case{"temperature", 1, X, 0, 2, 8}, Case{"wind, method 2", 2, 5, 0, X, 8},
                       Case{"wind, method 3", 3, 5, 20, X, 8},
                       Case{"vapour pressure, method 4", 4, 5, 20, 2, X},
                       Case{"temperature, refreezing", 3, X, 0, 2, 8}}) {
    SCOPED_TRACE(k.what);
    sk::Pack pack{30, 2, 0};
    const sk::Share share = sk::CellMelt(Method(k.method), Rain(k.p, k.u, k.e), 1, k.t, 1, pack);
    EXPECT_EQ(share.melt, 0);
    // Only melt and refreezing are skipped; valid precipitation still reaches the pack.
    EXPECT_EQ(pack.liquid + pack.solid, 32 + k.p);
    EXPECT_EQ(pack.liquid, k.t == X ? 2 : 2 + k.p);  // a nodata temperature: snow
  }
  sk::Pack pack{30, 2, 0};
  const sk::Share share = sk::CellMelt(Method(1), Rain(X), 1, 5, 1, pack);
  EXPECT_EQ(pack.solid, 30);
  EXPECT_EQ(pack.liquid, 2);
  // The temperature is valid here, so the melt is the usual 3 * 5 although the precipitation is
  // missing.
  EXPECT_EQ(share.melt, 15);
  const sk::StepOut o = sk::PackStep(Method(1), Rain(X), 1, -5, -5, false, 0, 1, pack);
  EXPECT_EQ(o.snowRate, 0);
  EXPECT_EQ(o.rainRate, 0);
}

// ---- step of a snow-pack cell --------------------------------------------------

TEST(SnowPackStep, MeltIsNotRoundedToWholeMillimetres) {
  // hourly, C0 3, T - T0 5: 0.625 mm a step, 15 mm in 24 steps, as in one daily step
  sk::Pack hourly{100, 0, 0};
  sk::Settings s = Method(1, 24);
  // No water is held back, so the melt of each step leaves as outflow in that step. Rounding 0.625
  // to whole millimetres would give 24 mm a day instead of 15.
  s.cwh = 0;
  float out = 0;
  for (int k = 0; k < 24; ++k) out += sk::PackStep(s, Rain(0), 1, 5, 5, false, 0, 1, hourly).outflow;
  sk::Pack daily{100, 0, 0};
  s.stepsPerDay = 1;
  const float once = sk::PackStep(s, Rain(0), 1, 5, 5, false, 0, 1, daily).outflow;
  EXPECT_FLOAT_EQ(once, 15);
  EXPECT_FLOAT_EQ(out, 15);
  EXPECT_FLOAT_EQ(hourly.solid, 85);

  // a split step: night 0.9 and day 0.9 melt 1.8
  sk::Settings split = Method(1);
  split.c0 = 1.8f;
  split.cwh = 0;
  sk::Pack pack{50, 0, 0};
  const sk::StepOut o = sk::PackStep(split, Rain(0), 1, 1, 1, true, 0.5f, 0.5f, pack);
  EXPECT_FLOAT_EQ(o.outflow, 1.8f);
  EXPECT_FLOAT_EQ(o.meltOnly, 1.8f);
  EXPECT_FLOAT_EQ(pack.solid, 48.2f);
}

TEST(SnowPackStep, MeltStopsAtTheSolidStorageAndTheCapacityIsNotRounded) {
  sk::Settings s = Method(1);
  s.c0 = 2;  // T 5: melt 10
  s.cwh = 0.1f;
  // The potential melt of 10 exceeds the 7.6 in store. With no solid left the capacity is 0 as
  // well, so all of it runs off.
  sk::Pack small{7.6f, 0, 0};
  const sk::StepOut o = sk::PackStep(s, Rain(0), 1, 5, 5, false, 0, 1, small);
  EXPECT_EQ(small.solid, 0);
  EXPECT_FLOAT_EQ(o.outflow, 7.6f);
  EXPECT_FLOAT_EQ(small.liquid, 0);

  // SSNOW 95 after the melt, CWH 0.1, SLIQ 12: capacity 9.5, outflow 2.5
  s.c0 = 1;  // T 5: melt 5
  sk::Pack big{100, 7, 0};
  const sk::StepOut p = sk::PackStep(s, Rain(0), 1, 5, 5, false, 0, 1, big);
  EXPECT_FLOAT_EQ(big.solid, 95);
  EXPECT_FLOAT_EQ(big.liquid, 9.5f);
  EXPECT_FLOAT_EQ(p.outflow, 2.5f);
  EXPECT_FLOAT_EQ(p.meltOnly, 2.5f);
}

TEST(SnowPackStep, ANegativeMeltFreezesAtMostTheLiquidWater) {
  // wet weather with T0 below 0 and T between T0 and 0: a negative melt
  sk::Settings s = Method(3);
  s.t0 = -3;
  // The rain threshold moves down too; otherwise the precipitation at -2 would fall as snow. The
  // 2.5 mm lie just above 2.4, which makes the weather wet.
  s.t0r = -3;
  s.transzone = 0;
  sk::Pack pack{40, 0.5f, 0};
  // CellMelt alters its pack, so the melt is measured on a copy.
  sk::Pack probe = pack;
  const float melt = sk::CellMelt(s, Rain(2.5f, 0, 0), 1, -2, 1, probe).melt;
  // Makes sure that the limit is really needed: 0.5 + 2.5 = 3 mm can freeze, which takes the solid
  // storage from 40 to 43.
  ASSERT_LT(melt, -0.5f - 2.5f);  // more than the liquid water, rain included
  const sk::StepOut o = sk::PackStep(s, Rain(2.5f, 0, 0), 1, -2, -2, false, 0, 1, pack);
  EXPECT_EQ(pack.liquid, 0);
  EXPECT_FLOAT_EQ(pack.solid, 43);
  EXPECT_EQ(o.outflow, 0);
}

TEST(SnowPackStep, SplitStepRatesAreWhatEnteredThePack) {
  sk::Settings s = Method(1);
  s.transzone = 2;  // night at -1: f 0.75; day at 1: f 0.25
  sk::Pack pack{0, 0, 0};
  const sk::StepOut o = sk::PackStep(s, Rain(8), 1, 1, -1, true, 0.25f, 0.75f, pack);
  // Each share brings its own snow fraction: 1.5 mm from the night and 1.5 mm from the day, so 3
  // mm of snow and 5 mm of rain.
  EXPECT_FLOAT_EQ(o.snowRate, 0.75f * 8 * 0.25f + 0.25f * 8 * 0.75f);
  EXPECT_FLOAT_EQ(o.rainRate, 8 - o.snowRate);
  EXPECT_FLOAT_EQ(pack.solid + pack.liquid + o.outflow, 8);
  // night fraction 1: the night share adds everything, the day share nothing
  sk::Pack night{0, 0, 0};
  const sk::StepOut n = sk::PackStep(s, Rain(8), 1, 10, -5, true, 1, 0, night);
  EXPECT_EQ(n.snowRate, 8);
  EXPECT_EQ(n.rainRate, 0);
  EXPECT_EQ(night.solid, 8);
}

TEST(SnowPackStep, SnowDaysAgeAndAlbedo) {
  sk::Settings s = Method(1);
  s.cwh = 0;
  struct Case {
    const char* what;
    float solid, p, t, age;
    float days, ageAfter;
    bool snowAlbedo;
  };
  // T -5 (no melt); p on a cold day is snow
  for (const Case k : {Case{"exactly 5 mm", 5, 0, -5, 2, 0, 3, false},
                       Case{"above 5 mm", 5.5f, 0, -5, 2, 1, 3, true},
                       Case{"fresh snow", 10, 2, -5, 2, 1, 0, true},
                       Case{"exactly 1 mm of snow", 10, 1, -5, 2, 1, 3, true},
                       Case{"warm precipitation", 10, 2, 1.5f, 2, 1, 3, true}}) {
    SCOPED_TRACE(k.what);
    sk::Pack pack{k.solid, 0, k.age};
    sk::Settings cold = s;
    // Keeps the warm case from melting, so that only the precipitation type matters.
    cold.c0 = 0;
    const sk::StepOut o = sk::PackStep(cold, Rain(k.p), 1, k.t, k.t, false, 0, 1, pack);
    EXPECT_EQ(o.daysSnow, k.days);
    EXPECT_EQ(pack.age, k.ageAfter);
    EXPECT_EQ(o.snowAlbedo, k.snowAlbedo);
  }
  EXPECT_NEAR(sk::SnowAlbedo(s, 5, 0), 0.696965, 1e-6);
  EXPECT_NEAR(sk::SnowAlbedo(s, 5, -3), 0.696965, 1e-6);
  EXPECT_NEAR(sk::SnowAlbedo(s, 5, 0.1f), 0.800460, 1e-6);
  EXPECT_FLOAT_EQ(sk::SnowAlbedo(s, 0, -3), 0.9f);
  // hourly steps count 1/24 day
  sk::Pack pack{20, 0, 0};
  sk::Settings hourly = Method(1, 24);
  EXPECT_FLOAT_EQ(sk::PackStep(hourly, Rain(0), 1, -5, -5, false, 0, 1, pack).daysSnow,
                  1.0f / 24);
}

// The empty pack has no capacity to hold water, and the rain must not be counted as melt.
TEST(SnowPackStep, ASnowFreeCellPassesAllItsRainOn) {
  sk::Pack pack;
  const sk::StepOut o = sk::PackStep(Method(3), Rain(12), 1, 8, 8, false, 0, 1, pack);
  EXPECT_EQ(o.outflow, 12);
  EXPECT_EQ(o.meltOnly, 0);
  EXPECT_EQ(o.rainRate, 12);
  EXPECT_EQ(pack.liquid, 0);
  EXPECT_EQ(pack.solid, 0);
}

// ---- seasonal factors ------------------------------------------------------

TEST(SnowSeasons, FactorsOverTheYear) {
  EXPECT_EQ(sk::SeasonalDayOfYear(21, 3), 80);
  EXPECT_EQ(sk::SeasonalDayOfYear(31, 12), 365);
  EXPECT_EQ(sk::SeasonalDayOfYear(1, 3), 60);  // February always 28 days
  EXPECT_EQ(sk::SeasonalFactor(2, 1, 80), 2);
  // The factor is a sine around the mean that passes through it on day 80. Day 1 lies 79 days
  // earlier, and sin(-2 pi * 79 / 365) is -0.97785. The extremes 3 and 1 fall close to days 171
  // and 354.
  EXPECT_NEAR(sk::SeasonalFactor(2, 1, 1), 2 - 0.97785, 1e-5);
  EXPECT_NEAR(sk::SeasonalFactor(2, 1, 171), 3.0000, 5e-5);
  EXPECT_NEAR(sk::SeasonalFactor(2, 1, 354), 1.0000, 5e-5);
}

}  // namespace
