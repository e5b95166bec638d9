/*
 * Tests the radiation correction from its single formulas up to whole steps on a small terrain.
 * The kernel tests compare sub-step daylight, clear-sky radiation, cell contribution and corrected
 * temperature with worked values. The fixture tests write a control file, construct the object and
 * drive it through TimeStep, which sums the contributions of the sub-steps for each cell and
 * relates them to the flat-surface sum. Results are read from grids the object registers in the
 * shared store, so ClearMemory has to come before the fixture is reset. Several tests compare raw
 * bytes, because the faster ways of computing must give the same floats as the plain ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "RadiationCatchment.h"
#include "core/SolarGeometry.h"
#include "radiation_et_snow/RadiationKernels.h"
#include "radiation_et_snow/expokorrklasse.h"

namespace {

namespace rk = radiationkernel;
// Nodata marker; in the zone grid it puts a cell outside the domain.
constexpr float X = -9999;

class RadiationCorrection : public RadiationCatchment {
 protected:
  // 3 x 4 cells, the last cell of row 3 outside the domain.
  void MakeSmall(float slope = 0, float aspect = 180) {
    Make(3, 4, [](int32_t r, int32_t c) { return r == 3 && c == 4 ? X : 1.0f; }, 500, slope,
         aspect);
  }
  // Writes the section and builds the object; null unless it starts.
  std::unique_ptr<expokorrklasse> Start(const std::string& section) {
    // The control file has to exist before the constructor runs, because Args names it and the
    // constructor takes its settings from there.
    WriteControl(section);
    // Starting at -1 means that a constructor which leaves the code untouched counts as a failure
    // too.
    int32_t error = -1;
    auto r = std::make_unique<expokorrklasse>(error, out, Args());
    EXPECT_EQ(error, 0) << out.str();
    return error == 0 ? std::move(r) : nullptr;
  }
  // The object is given this stream for its messages; the tests search it and clear it between
  // cases.
  std::ostringstream out;
};

// ---- construction ---------------------------------------------------------

TEST_F(RadiationCorrection, MethodsOutsideOneToFourActAsTwoAndOnlyTwoAndFourCorrectTemperature) {
  struct Case {
    int32_t method, acting;
    bool corrected;
  };
  // Numbers outside 1 to 4 must act as 2, including 0 and negative ones. The presence of the
  // "corr_temperature" grid tells whether the acting method corrects temperature.
  for (const Case k : {Case{0, 2, true}, Case{5, 2, true}, Case{-1, 2, true}, Case{1, 1, false},
                       Case{2, 2, true}, Case{3, 3, false}, Case{4, 4, true}}) {
    SCOPED_TRACE(k.method);
    Reset();
    MakeSmall();
    AddGrid("temperature", 5);
    const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, k.method, 1, 24));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Method(), k.acting);
    EXPECT_EQ(r->FindGrid("corr_temperature") != 0, k.corrected);
    // Takes the object's grids out of the store before the next Reset empties it and frees the
    // fixture's own matrices.
    r->ClearMemory();
  }
}

TEST_F(RadiationCorrection, RegistersItsGridsInTheFirstFreeEntriesNodataOutsideZeroInside) {
  MakeSmall();
  // Make fills entries 1 to 4, so temperature is entry 5 and the object's own grids follow from 6
  // on.
  const int32_t t = AddGrid("temperature", 5);
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, 2, 1, 24, 1, 1, 1));
  ASSERT_TRUE(r);
  EXPECT_NE(out.str().find("file expokorr, compiled at "), std::string::npos);
  EXPECT_EQ(r->FindGrid("radiation_correction"), t + 1);
  EXPECT_EQ(r->FindGrid("Shadow"), t + 2);
  EXPECT_EQ(r->FindGrid("corr_temperature"), t + 3);
  EXPECT_EQ(r->FindGrid("temperature_night"), t + 4);
  EXPECT_EQ(store[t + 1].fileName, "exkorr.grd");
  EXPECT_EQ(store[t + 2].fileName, "shadow.grd");
  EXPECT_EQ(store[t + 3].fileName, "tkorr.grd");
  for (int32_t i = t + 1; i <= t + 3; ++i) {
    EXPECT_EQ(store[i].writeMode, 1);
    EXPECT_EQ(Grid(i)[3][4], X) << i;
    EXPECT_EQ(Grid(i)[1][1], 0) << i;
    EXPECT_EQ(Grid(i)[3][3], 0) << i;
  }
  // With switch 1 the caller is handed the factor grid itself; the next test shows that switch 2
  // gives null for the same grid.
  EXPECT_EQ(r->GetRadiationCorrection(), Grid(t + 1));
  r->ClearMemory();
  for (const char* name : {"radiation_correction", "Shadow", "corr_temperature",
                           "temperature_night"})
    EXPECT_EQ(r->FindGrid(name), 0) << name;
}

TEST_F(RadiationCorrection, SwitchTwoComputesButHandsNoFactorOn) {
  MakeSmall();
  const std::unique_ptr<expokorrklasse> r = Start(Section(2, 1440, 3, 1, 24));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetRadiationCorrection(), nullptr);
  // The factor is still computed with switch 2: flat unshaded cells get 1 in the grid although the
  // getter gives nothing.
  r->TimeStep(24, 21, 6, 1995);
  EXPECT_NEAR(Grid(r->FindGrid("radiation_correction"))[1][1], 1, 1e-6);
  r->ClearMemory();
}

TEST_F(RadiationCorrection, MissingTerrainGridsAndTooFewSubStepsEndTheStartUp) {
  Make(3, 4, [](int32_t, int32_t) { return 1.0f; });
  // Takes the aspect out of the store only; its matrix stays in the list grids and is freed by
  // Reset.
  owner.ReleaseGrid(3);  // slope_aspect
  WriteControl(Section(1, 1440, 2, 1, 24));
  int32_t error = -1;
  {
    expokorrklasse r(error, out, Args());
    EXPECT_EQ(error, 33);
    EXPECT_NE(out.str().find("slope_aspect"), std::string::npos) << out.str();
  }
  // Entry 3 borrows the matrix of entry 4, so the terrain is complete again and the number of
  // sub-steps is the one thing left to refuse.
  owner.RegisterGrid(3, "a.grd", Grid(4), nullptr, 1, "slope_aspect", 0);
  for (int32_t n : {0, -3}) {
    out.str("");
    WriteControl(Section(1, 1440, 2, 1, n));
    expokorrklasse r(error, out, Args());
    EXPECT_EQ(error, 10) << n;
    EXPECT_NE(out.str().find("number of splittings for radiation_correction is " +
                             std::to_string(n)),
              std::string::npos)
        << out.str();
  }
  owner.ReleaseGrid(3);
}

// ---- sub-step kernels -------------------------------------------------------

TEST(RadiationSubStep, NightPartsFractionsAndTheHourOfTheSun) {
  struct Case {
    const char* what;
    float centre, length;
    double rise, set;
    float before, after, night, sunHour;
  };
  // A sub-step covers centre plus and minus half its length. The hour ending at 7 runs from 6 to
  // 7; sunrise at 6.25 leaves 0.25 hours of night, and the sun hour is the middle of the lit part,
  // (6.25 + 7) / 2 = 6.625. For the whole day, 6 + 6 dark hours of 24 give 0.5.
  for (const Case k : {Case{"a day in one sub-step", 12, 24, 6, 18, 6, 6, 0.5f, 12},
                       Case{"an hour ending at 7", 6.5f, 1, 6.25, 18, 0.25f, 0, 0.25f, 6.625f},
                       Case{"an hour ending at 19", 18.5f, 1, 6.25, 18.5, 0, 0.5f, 0.5f, 18.25f},
                       Case{"noon hour", 12.5f, 1, 6, 18, 0, 0, 0, 12.5f}}) {
    SCOPED_TRACE(k.what);
    const rk::SubStepDaylight d = rk::Daylight(k.centre, k.length, k.rise, k.set);
    EXPECT_FLOAT_EQ(d.nightBefore, k.before);
    EXPECT_FLOAT_EQ(d.nightAfter, k.after);
    EXPECT_FLOAT_EQ(d.nightFraction, k.night);
    EXPECT_FLOAT_EQ(d.dayFraction, 1 - k.night);
    // A sub-step that is partly dark still counts as day; the flag is set when no part of it is
    // lit.
    EXPECT_EQ(d.nightFlag, 0);
    EXPECT_FLOAT_EQ(d.sunHour, k.sunHour);
  }
  // Before sunrise and after sunset the sub-step is night.
  EXPECT_EQ(rk::Daylight(2.5f, 1, 6, 18).nightFlag, 1);
  EXPECT_EQ(rk::Daylight(21.5f, 1, 6, 18).nightFlag, 1);
}

TEST(RadiationSubStep, ClearSkyRadiationOfADayInOneSubStep) {
  // The cosine of the zenith is the sine of the elevation, here about 0.84. The result scales with
  // the length of the sub-step and its lit share, 24 * 0.5 = 12 hours.
  const double elevation = 1.0, cz = std::cos(SolarGeometry::kPi / 2 - elevation);
  EXPECT_FLOAT_EQ(rk::ClearSkyRadiation(24, 0.5f, elevation, cz),
                  static_cast<float>(24 * 0.5 * 1367 * std::pow(0.86, 0.9 / cz)));
  // An elevation of 0.017 radians, just under one degree, gives exactly 0 even though the cosine
  // passed in is 1.
  EXPECT_EQ(rk::ClearSkyRadiation(1, 1, 0.017, 1), 0);
}

TEST(RadiationSubStep, TwentyFourSubStepsOfADayAreCentredOnTheHalfHours) {
  const float reciprocal = 1.0f / 24;
  // Starts at 0.5 and moves on by 24 * (1 / 24) = 1 hour per call. The centre is carried along as
  // a float, so rounding adds up, hence the tolerance of 1e-4.
  float t = rk::FirstCentre(24, 24, 24);
  for (int k = 0; k < 24; ++k) {
    EXPECT_NEAR(t, k + 0.5, 1e-4) << k;
    t = rk::NextCentre(t, reciprocal, 24);
  }
}

TEST(RadiationCellKernel, CorrectedTemperatureFloorsTheLogarithm) {
  struct Case {
    float f, s, w, expected;
  };
  const float t = 10;
  // The correction is spread * sunshine * ln(factor), with the factor not below 0.2: for 0.1 that
  // is 2 * 0.5 * ln(0.2) = -1.6094, for 1.3 it is ln(1.3) = 0.26236. A weight of 0 leaves the
  // temperature unchanged even with factor 0, where the logarithm has no value.
  for (const Case k : {Case{0.1f, 0.5f, 1, t - 1.6094f}, Case{1.3f, 0.5f, 1, t + 0.26236f},
                       Case{0.2f, 1, 1, t - 2 * 1.6094f}, Case{0, 0.5f, 0, t},
                       Case{1, 0.7f, 1, t}}) {
    SCOPED_TRACE(k.f);
    EXPECT_NEAR(rk::CorrectedTemperature(t, k.s, k.f, 2, k.w, X), k.expected, 1e-5);
  }
  // Nodata temperature stays nodata, while nodata sunshine leaves a valid temperature as it is.
  EXPECT_EQ(rk::CorrectedTemperature(X, 0.5f, 1.3f, 2, 1, X), X);
  EXPECT_EQ(rk::CorrectedTemperature(4, X, 1.3f, 2, 1, X), 4);
}

// A daylight sub-step with its sun position given in radians. The sines and cosines are worked out
// once here, as the cell kernel expects them.
rk::SubStepSky Sky(double azimuth, double zenith, float radiation) {
  rk::SubStepSky s;
  s.cosZenith = std::cos(zenith);
  s.sinZenith = std::sin(zenith);
  s.cosAzimuth = std::cos(azimuth);
  s.sinAzimuth = std::sin(azimuth);
  s.radiation = radiation;
  s.nightFlag = 0;
  return s;
}

// Slope and aspect go through float before the sines and cosines are taken. The direct formula
// below rounds its angles in the same way, so the comparison measures the formula and not the
// input.
rk::CellTerrain Terrain(double slopeDegrees, double aspectDegrees) {
  const double slope = static_cast<float>(slopeDegrees * SolarGeometry::kPi / 180);
  const double aspect = static_cast<float>(aspectDegrees * SolarGeometry::kPi / 180);
  return {std::cos(slope), std::sin(slope), std::cos(aspect), std::sin(aspect)};
}

TEST(RadiationCellKernel, CapShadowOvercastAndSlopesFacingAway) {
  const double pi = SolarGeometry::kPi;
  // At a zenith of 85 degrees the flat share is cos 85 = 0.087 and the cap 5 * 0.087 = 0.436. A
  // south slope of 80 degrees meets the sun at 5 degrees, cosine 0.996, and so runs into the cap.
  const rk::SubStepSky low = Sky(pi, 85 * pi / 180, 100);  // sun low in the south
  const double cz = low.cosZenith;
  // a steep south slope gets at most five times the flat share
  EXPECT_FLOAT_EQ(rk::Contribution(low, Terrain(80, 180), 0, false),
                  static_cast<float>(100 * 5 * cz));
  EXPECT_EQ(rk::Contribution(low, Terrain(30, 0), 0, false), 0);  // facing away
  // A shadow value of 0.5 already counts as shaded.
  EXPECT_EQ(rk::Contribution(low, Terrain(30, 180), 0.5f, false), 0);  // shaded
  EXPECT_GT(rk::Contribution(low, Terrain(30, 180), X, false), 0);     // nodata: lit
  // Under an overcast sky a cell facing the sun gets the flat share whatever its slope.
  EXPECT_FLOAT_EQ(rk::Contribution(low, Terrain(30, 180), 0, true), static_cast<float>(100 * cz));
  EXPECT_EQ(rk::Contribution(low, Terrain(30, 0), 0, true), 0);  // away counts when overcast
  rk::SubStepSky night = low;
  night.nightFlag = 1;
  EXPECT_EQ(rk::Contribution(night, Terrain(30, 180), 0, false), 0);
}

// The hoisted sines and cosines of the aspect change the last bits of the
// incidence against the direct formula, never more than 1e-5 of the share.
TEST(RadiationCellKernel, HoistedIncidenceStaysWithinTenToTheMinusFiveOfTheDirectForm) {
  const double pi = SolarGeometry::kPi;
  double worst = 0;
  for (double az = 0; az < 360; az += 7.3)
    for (double zen = 1; zen < 89; zen += 4.1)
      for (double slope = 0; slope <= 60; slope += 5.5)
        for (double aspect = 0; aspect < 360; aspect += 11.7) {
          const rk::SubStepSky sky = Sky(az * pi / 180, zen * pi / 180, 1000);
          const double s = static_cast<float>(slope * pi / 180);
          const double a = static_cast<float>(aspect * pi / 180);
          double c = SolarGeometry::CosIncidence(a, s, az * pi / 180, zen * pi / 180);
          float direct = 0;
          // The direct form needs the same two rules as the kernel: nothing for a slope facing
          // away and at most five times the flat share.
          if (c > 0) direct = c > 5 * sky.cosZenith ? static_cast<float>(1000 * 5 * sky.cosZenith)
                                                    : static_cast<float>(1000 * c);
          const float hoisted = rk::Contribution(sky, Terrain(slope, aspect), 0, false);
          // Dividing by the radiation of 1000 turns the difference into a share, the unit of the
          // limit below.
          worst = std::max(worst, std::fabs(hoisted - direct) / 1000.0);
        }
  EXPECT_LT(worst, 1e-5);
}

// The form without early returns gives the same bits as the cell kernel:
// suns low and high, slopes facing toward and away, the cap, shadow at and
// around 0.5 and nodata, overcast or not.
TEST(RadiationCellKernel, DayContributionIsTheContributionBitForBit) {
  const double pi = SolarGeometry::kPi;
  int32_t cases = 0, capped = 0;
  for (double az = 10; az < 360; az += 37.7)
    for (double zen = 20; zen < 90; zen += 9.7) {
      const rk::SubStepSky sky = Sky(az * pi / 180, zen * pi / 180, 250);
      // The cap depends on the sun alone, so it is worked out once per sky and passed in. It has
      // to be rounded to float from the same product as in the plain kernel, or capped cells would
      // differ in their last bits.
      const float cap = static_cast<float>(sky.radiation * 5 * sky.cosZenith);
      for (double slope = 0; slope <= 85; slope += 8.5)
        for (double aspect = 0; aspect < 360; aspect += 45)
          for (const float shadow : {0.0f, 0.49f, 0.5f, 1.0f, X})
            for (const bool overcast : {false, true}) {
              const rk::CellTerrain t = Terrain(slope, aspect);
              const float plain = rk::Contribution(sky, t, shadow, overcast);
              const float selected = rk::DayContribution(sky, cap, t, shadow, overcast);
              // Comparing bytes also tells 0 from -0, which an ordinary comparison takes as equal.
              EXPECT_EQ(std::memcmp(&plain, &selected, sizeof plain), 0)
                  << az << " " << zen << " " << slope << " " << aspect << " " << shadow;
              ++cases;
              capped += plain == cap;
            }
    }
  // Shows that some cells reached the cap. The loops give 10 * 8 * 11 * 8 * 5 * 2 = 70400
  // combinations, so the lower limit on cases guards against a loop that hardly runs.
  EXPECT_GT(capped, 0);
  EXPECT_GT(cases, 10000);
}

// ---- whole steps --------------------------------------------------------

TEST_F(RadiationCorrection, FlatUnshadedCellsGetOneAndStepsWithoutSunGetZero) {
  MakeSmall();
  const int32_t t = AddGrid("temperature", 5);
  AddGrid("sunshine_duration", 0.5f);
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 60, 2, 1, 4));
  ASSERT_TRUE(r);
  const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
  const FloatMatrix tc = Grid(r->FindGrid("corr_temperature"));
  r->TimeStep(13, 21, 6, 1995);
  EXPECT_GT(r->FlatSurfaceSum(), 0);
  EXPECT_NEAR(f[1][1], 1, 1e-6);
  EXPECT_NEAR(f[3][3], 1, 1e-6);
  EXPECT_EQ(f[3][4], X);
  // A factor of 1 has logarithm 0, so the corrected temperature is the input.
  EXPECT_NEAR(tc[2][2], 5, 1e-5);
  // Changes one input cell before the night step, so that a corrected temperature left over from
  // the day step would be noticed.
  Grid(t)[2][2] = -3;
  r->TimeStep(2, 22, 6, 1995);  // a night hour
  // Without sun the flat-surface sum is 0 and cannot be divided by; the factor must be 0 rather
  // than not a number.
  EXPECT_EQ(r->FlatSurfaceSum(), 0);
  EXPECT_EQ(f[1][1], 0);
  EXPECT_EQ(tc[2][2], -3);
  EXPECT_EQ(tc[1][1], 5);
  r->ClearMemory();
}

TEST_F(RadiationCorrection, PolarNightGivesZeroFactorsAndTheTemperature) {
  // Must be set before Start, because Args copies the latitude into the arguments.
  latitude = 80;
  MakeSmall(20, 180);
  AddGrid("temperature", 5);
  AddGrid("sunshine_duration", 0.5f);
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, 2, 1, 24));
  ASSERT_TRUE(r);
  r->TimeStep(24, 21, 12, 1995);
  EXPECT_EQ(Grid(r->FindGrid("radiation_correction"))[2][2], 0);
  // A factor of 0 put through the logarithm's floor would cool the cell by 2 * 0.5 * ln(5) = 1.6
  // degrees. In a step without sun the input has to come through instead.
  EXPECT_EQ(Grid(r->FindGrid("corr_temperature"))[2][2], 5);
  r->ClearMemory();
}

TEST_F(RadiationCorrection, OvercastCellsNeverShadedNorFacingAwayGetOne) {
  MakeSmall(30, 180);
  // A sunshine of 0.05 is low enough to count as overcast, so every lit sub-step adds the flat
  // share and the ratio to the flat sum is 1. In clear weather this south slope would get more
  // than twice that in December.
  AddGrid("sunshine_duration", 0.05f);
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, 3, 1, 24));
  ASSERT_TRUE(r);
  r->TimeStep(24, 21, 12, 1995);
  EXPECT_NEAR(Grid(r->FindGrid("radiation_correction"))[2][2], 1, 1e-6);
  r->ClearMemory();
}

// Each row holds one cell five times: four go through the cell loop side by
// side, the fifth alone; their sums are the same bits, with and without
// sunshine, at and around the shadow and overcast thresholds, and a cell
// outside the domain among them keeps nodata.
TEST_F(RadiationCorrection, CellsTakenFourAtATimeSumAsOneByOne) {
  // The threshold itself, the next float below it, a sunny value and nodata. A comparison that is
  // strict in one way of computing and not in the other would show at the first two.
  const float sunshines[] = {0.1f, std::nextafter(0.1f, 0.0f), 0.5f, X};
  const float shadows[] = {0, 0.49f, 0.5f, 1, X};
  const double pi = SolarGeometry::kPi;
  for (const bool withSunshine : {false, true}) {
    SCOPED_TRACE(withSunshine ? "sunshine" : "no sunshine");
    Reset();
    const int32_t n = 60;
    // The hole lies in column 2 of every sixth row, so it falls among the cells taken together and
    // not on the fifth, which serves as the reference.
    Make(n, 5, [](int32_t r, int32_t c) { return r % 6 == 0 && c == 2 ? X : 1.0f; });
    for (int32_t r = 1; r <= n; ++r)
      for (int32_t c = 1; c <= 5; ++c) {
        // Slope and aspect depend on the row alone: the five cells of a row are equal, while the
        // 60 rows vary the terrain.
        Grid(4)[r][c] = static_cast<float>((r * 7) % 85);
        Grid(3)[r][c] = static_cast<float>((r * 53) % 360);
      }
    if (withSunshine) {
      const int32_t sun = AddGrid("sunshine_duration", 0.5f);
      // Sunshine repeats every 4 rows and shadow every 5, so 20 rows in turn meet every pairing of
      // the two.
      for (int32_t r = 1; r <= n; ++r)
        for (int32_t c = 1; c <= 5; ++c) Grid(sun)[r][c] = sunshines[r % 4];
    }
    const std::unique_ptr<expokorrklasse> m = Start(Section(1, 1440, 3, 1, 24));
    ASSERT_TRUE(m);
    const FloatMatrix f = Grid(m->FindGrid("radiation_correction"));
    const FloatMatrix shade = Grid(m->FindGrid("Shadow"));
    // The shadows are set by hand in place of tracing. Nodata cells are left out, because the
    // marker must stay where it is.
    for (int32_t r = 1; r <= n; ++r)
      for (int32_t c = 1; c <= 5; ++c)
        if (f[r][c] != X) shade[r][c] = shadows[r % 5];
    // TimeStepRows is called directly, without TimeStep, so the sums build up from the zeros set
    // at construction and are not divided at the end.
    for (const double az : {100.0, 180.0, 250.0})
      for (const double zen : {50.0, 86.0})
        for (int32_t r = 1; r <= n; ++r)
          m->TimeStepRows(r, Sky(az * pi / 180, zen * pi / 180, 300));
    int32_t lit = 0;
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= 4; ++c) {
        const float expected = r % 6 == 0 && c == 2 ? X : f[r][5];
        EXPECT_EQ(std::memcmp(&f[r][c], &expected, sizeof expected), 0) << r << " " << c;
      }
      lit += f[r][5] > 0;
    }
    // More than a quarter of the rows must have received radiation; otherwise equal zeros would
    // pass the comparison.
    EXPECT_GT(lit, n / 4);
    m->ClearMemory();
  }
}

// Daily step, 24 sub-steps, no shadow, slopes of 30 degrees at 47.5 N 8.5 E.
TEST_F(RadiationCorrection, FactorsOfSolsticeDaysOnSlopesOfThirtyDegrees) {
  // All four cells start as 30 degree slopes facing south; the lines below turn two of them and
  // flatten the last.
  Make(1, 4, [](int32_t, int32_t) { return 1.0f; }, 500, 30);
  const int32_t aspect = 3, slope = 4;
  Grid(aspect)[1][1] = 180;  // south
  Grid(aspect)[1][2] = 0;    // north
  Grid(aspect)[1][3] = 90;   // east
  Grid(slope)[1][4] = 0;     // flat
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, 3, 1, 24));
  ASSERT_TRUE(r);
  const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
  struct Case {
    int64_t month;
    double south, north, east, flatSum;
  };
  // In December the north slope gets nothing: the noon sun stands about 90 - 47.5 - 23.4 = 19
  // degrees high, below the slope's 30. The same low sun lifts the south slope to 2.55 times the
  // flat surface.
  for (const Case k : {Case{6, 0.9636, 0.7794, 0.9064, 9623.4},
                       Case{12, 2.5539, 0, 0.9570, 1375.0}}) {
    SCOPED_TRACE(k.month);
    r->TimeStep(24, 21, k.month, 1995);
    EXPECT_NEAR(f[1][1], k.south, 1e-3);
    EXPECT_NEAR(f[1][2], k.north, 1e-3);
    EXPECT_NEAR(f[1][3], k.east, 1e-3);
    EXPECT_NEAR(f[1][4], 1, 1e-6);
    EXPECT_NEAR(r->FlatSurfaceSum(), k.flatSum, 0.1);
  }
  double rise = 0, set = 0;
  // The two times centre on about 12.46 and not on 12. The place lies 6.5 degrees west of the
  // reference meridian 15, which delays the sun by 26 minutes; the equation of time adds the
  // remainder.
  r->SunriseSunset(21, 6, rise, set, 47.5, 8.5);
  EXPECT_NEAR(rise, 4.5797, 1e-4);
  EXPECT_NEAR(set, 20.3370, 1e-4);
  r->ClearMemory();
}

TEST_F(RadiationCorrection, RecomputeIntervalThreeComputesSteps147AndWritesEveryStep) {
  MakeSmall(20, 180);
  const int32_t t = AddGrid("temperature", 5);
  const int32_t s = AddGrid("sunshine_duration", 0.5f);
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 60, 2, 3, 2, 2, 2, 0));
  ASSERT_TRUE(r);
  const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
  const FloatMatrix tc = Grid(r->FindGrid("corr_temperature"));
  std::vector<float> factors;
  for (int64_t h = 8; h <= 14; ++h) {
    out.str("");
    Grid(t)[2][2] = static_cast<float>(h);
    // Sunshine rises from 0.1 at hour 8 to 0.7 at hour 14, and the temperature changes every hour,
    // so a corrected temperature kept from the step before would be seen.
    Grid(s)[2][2] = 0.1f * static_cast<float>(h - 7);
    r->TimeStep(h, 21, 6, 1995);
    // With a recompute interval of 3, hours 8, 11 and 14 are steps 1, 4 and 7. The message about
    // the meteo time is printed in these steps alone, which is why the stream is cleared each
    // hour.
    const bool computes = h == 8 || h == 11 || h == 14;
    EXPECT_EQ(out.str().find("(time of meteo data)") != std::string::npos, computes) << h;
    if (computes) factors.push_back(f[2][2]);
    // In the hours between, the factor must be exactly the one last computed.
    EXPECT_EQ(f[2][2], factors.back()) << h;
    // this step's temperature and sunshine with the last factor
    EXPECT_FLOAT_EQ(tc[2][2], rk::CorrectedTemperature(static_cast<float>(h), Grid(s)[2][2],
                                                       factors.back(), 2, 1, X))
        << h;
    char name[32];
    // File names carry month, day and the hour in three digits, such as exkorr_0621.008. They are
    // expected in every hour, whether or not the factor was recomputed.
    std::snprintf(name, sizeof name, "exkorr_0621.%03d", static_cast<int>(h));
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
    std::snprintf(name, sizeof name, "tkorr_0621.%03d", static_cast<int>(h));
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
  // Shows that the factor does change from hour 8 to hour 11, without which the checks on keeping
  // it would prove nothing.
  EXPECT_NE(factors[0], factors[1]);
  r->ClearMemory();
}

// Sub-step shadows go out directly, named with the hour 10 * hour + k, and
// the step's own output keeps the true date; sub-steps shorter than 0.02
// hours run exactly their number too (a sub-step is at least a minute).
TEST_F(RadiationCorrection, SubStepShadowsAreWrittenWithTheirOwnHourAndCounted) {
  struct Case {
    int32_t interval;
    int32_t substeps;
    int64_t hour, day;
    std::vector<std::string> written;
    std::string absent;
  };
  // Hour 12 with 3 sub-steps gives 10 * 12 + 0 to 2, so 120 to 122, and the step's own file is
  // 012. In the second case 100 minutes in 100 sub-steps are one minute or 0.0167 hours each,
  // numbered 20 to 119.
  for (const Case& k :
       {Case{60, 3, 12, 21, {"shadow_0621.120", "shadow_0621.121", "shadow_0621.122",
                         "shadow_0621.012"}, "shadow_0621.123"},
        Case{100, 100, 2, 22, {"shadow_0622.020", "shadow_0622.119", "shadow_0622.002"},
             "shadow_0622.120"}}) {
    SCOPED_TRACE(k.substeps);
    Reset();
    MakeSmall();
    const std::unique_ptr<expokorrklasse> r = Start(Section(1, k.interval, 1, 1, k.substeps, 0, 0, 2));
    ASSERT_TRUE(r);
    r->TimeStep(k.hour, k.day, 6, 1995);
    for (const std::string& name : k.written)
      EXPECT_TRUE(std::filesystem::exists(name)) << name;
    // The name that would follow the last sub-step must not exist, which pins the number of
    // sub-steps from above.
    EXPECT_FALSE(std::filesystem::exists(k.absent));
    r->ClearMemory();
  }
}

// A step's factors and last shadow are kept for its day and hour of a later
// year only where nothing but the sun and the terrain make them, and only
// when the run meets that day again; taken again, they are the factors and
// the shadow that step computed.
TEST_F(RadiationCorrection, FactorsOfADayAreKeptForTheSameSunOfALaterYear) {
  struct Case {
    const char* what;
    int32_t interval, substeps;
    int64_t hour;
    int64_t endDay, endYear;
    bool sunshine;
    int32_t shapeCode;
    size_t kept;  // December 1995 and June 1996 kept, December 1996 taken
  };
  // Two steps are kept in the long runs: December 1995 and June 1996, both met again before the
  // end of 1997. A run ending on 19 December 1996 stops one day short of repeating the first, and
  // June 1997 is not reached either, so nothing is kept.
  for (const Case& k :
       {Case{"daily, 24 sub-steps", 1440, 24, 24, 30, 1997, false, 0, 2},
        Case{"hourly, a low sun and its shadow", 60, 2, 11, 30, 1997, false, 0, 2},
        Case{"the run ends the day before a year is round", 1440, 24, 24, 19, 1996, false, 0, 0},
        Case{"a sunshine grid read", 1440, 24, 24, 30, 1997, true, 0, 0},
        Case{"the sub-step shadows written", 60, 2, 11, 30, 1997, false, 1, 0}}) {
    SCOPED_TRACE(k.what);
    Reset();
    // a wall along the southern edge shades the cells north of it
    Make(8, 9, [](int32_t r, int32_t c) { return r == 8 && c == 9 ? X : 1.0f; }, 500, 20, 150);
    // Row 7 rises to 900 in every third column and to 520 in the others, above ground at 500, so
    // the shadow has an uneven edge.
    for (int32_t c = 1; c <= 9; ++c) Grid(2)[7][c] = c % 3 == 0 ? 900.0f : 520.0f;
    if (k.sunshine) AddGrid("sunshine_duration", 0.5f);
    WriteControl(Section(1, k.interval, 1, 1, k.substeps, 0, 0, k.shapeCode));
    SubmodelArgs a = Args();
    // The end of the run is part of the arguments and has to be set before construction, since it
    // decides which days will come again.
    a.date = StepDate{k.hour, k.endDay, 12, k.endYear};
    int32_t error = -1;
    auto r = std::make_unique<expokorrklasse>(error, out, a);
    ASSERT_EQ(error, 0) << out.str();
    const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
    const FloatMatrix shade = Grid(r->FindGrid("Shadow"));
    // Copies the grid row by row. The values must be taken out at once, because the next step
    // overwrites the same matrices.
    const auto cells = [&](FloatMatrix m) {
      std::vector<float> v;
      for (int32_t i = 1; i <= 8; ++i) v.insert(v.end(), &m[i][1], &m[i][1] + 9);
      return v;
    };
    r->TimeStep(k.hour, 20, 12, 1995);
    const std::vector<float> factors = cells(f), shadow = cells(shade);
    if (k.interval == 60) {
      EXPECT_GT(std::count(shadow.begin(), shadow.end(), 1.0f), 0);
    }
    // The June step replaces the grids with other values, so the equality after the third step
    // cannot come from what the first one left behind.
    r->TimeStep(k.hour, 20, 6, 1996);  // another sun in between
    EXPECT_NE(cells(f), factors);
    r->TimeStep(k.hour, 20, 12, 1996);
    EXPECT_EQ(cells(f), factors);
    EXPECT_EQ(cells(shade), shadow);
    // The cases that keep nothing must give the same factors too, computed anew; the count tells
    // the two ways apart.
    EXPECT_EQ(r->KeptSteps(), k.kept);
    r->ClearMemory();
  }
}

// A sub-step whose sun is too low to give radiation adds nothing, and its
// shadow is seen only where it is written or is the step's last: each
// computing step of a year, daily with 24 sub-steps and hourly with one,
// gives the same factors and last shadow, bit for bit, whether the sub-step
// shadows are written (every sub-step traced) or not.
TEST_F(RadiationCorrection, SunsTooLowForRadiationLeaveTheFactorsAndTheLastShadow) {
  struct Case {
    int32_t interval, substeps;
    std::vector<int64_t> hours;
  };
  for (const Case& k : {Case{1440, 24, {24}}, Case{60, 1, {4, 5, 6, 7, 8, 16, 17, 18, 19, 20}}}) {
    SCOPED_TRACE(testing::Message() << k.substeps << " sub-steps of " << k.interval);
    // Filled by shape code: [0] without written sub-step shadows, [1] with them.
    std::vector<float> results[2];
    for (const int32_t shapeCode : {0, 1}) {
      Reset();
      // a wall along the southern edge shades the cells north of it
      Make(8, 9, [](int32_t r, int32_t c) { return r == 8 && c == 9 ? X : 1.0f; }, 500, 20, 150);
      for (int32_t c = 1; c <= 9; ++c) Grid(2)[7][c] = c % 3 == 0 ? 900.0f : 520.0f;
      const std::unique_ptr<expokorrklasse> r =
          Start(Section(1, k.interval, 1, 1, k.substeps, 0, 0, shapeCode));
      ASSERT_TRUE(r);
      const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
      const FloatMatrix shade = Grid(r->FindGrid("Shadow"));
      std::vector<float>& v = results[shapeCode];
      // Ten days in each of twelve months, so the sun passes the lowest elevations at many
      // different hours.
      for (int64_t month = 1; month <= 12; ++month)
        for (int64_t day = 1; day <= 28; day += 3)
          for (const int64_t hour : k.hours) {
            r->TimeStep(hour, day, month, 1995);
            for (int32_t i = 1; i <= 8; ++i) {
              // Factors and shadow are stored together, so the one comparison at the end covers
              // both.
              v.insert(v.end(), &f[i][1], &f[i][1] + 9);
              v.insert(v.end(), &shade[i][1], &shade[i][1] + 9);
            }
          }
      r->ClearMemory();
    }
    // The sizes must agree before the byte comparison, which reads as many bytes from both
    // vectors.
    ASSERT_EQ(results[0].size(), results[1].size());
    EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(float)),
              0);
    if (k.substeps == 1) {
      EXPECT_GT(std::count(results[0].begin(), results[0].end(), 1.0f), 0);  // shaded cells
    }
  }
}

// A computing step keeps its day sub-steps' shadows and adds all their
// radiation in one pass: its factors and last shadow are the bits of each
// sub-step traced and added in turn, then divided. On ridges that shade
// under a high and a low sun, rows of 13 cells with holes in the domain,
// with and without overcast cells, side by side and one by one, and with
// 24 and 96 sub-steps (the longest days hold more day sub-steps than the
// step keeps shadows of at once).
TEST_F(RadiationCorrection, DaySubStepsAddedInOnePassGiveTheBytesOfEachAddedInTurn) {
  const int32_t n = 11, m = 13;
  // The remainder rule scatters the holes over the rows, so they fall at different places within
  // the groups of cells taken together. With 13 columns a cell is left over after three groups of
  // four.
  const auto zone = [](int32_t r, int32_t c) { return (r * 5 + c * 3) % 11 == 0 ? X : 1.0f; };
  int32_t shaded = 0, overcast = 0;
  for (const int32_t substeps : {24, 96})
    for (const bool withSunshine : {false, true})
      for (const bool sideBySide : {true, false})
        for (const auto& [day, month] : {std::pair<int64_t, int64_t>{21, 6}, {21, 12}}) {
          SCOPED_TRACE(testing::Message() << substeps << " sub-steps, sunshine " << withSunshine
                                          << ", side by side " << sideBySide << ", " << day
                                          << "." << month);
          Reset();
          Make(n, m, zone, 500);
          for (int32_t r = 1; r <= n; ++r)
            for (int32_t c = 1; c <= m; ++c) {
              // Heights jump between 500 and 500 + 8 * 90 = 1220 from cell to cell, which gives
              // shadows under high suns as well.
              Grid(2)[r][c] = 500.0f + static_cast<float>(((r * 7 + c * 13) % 9) * 90);
              Grid(3)[r][c] = static_cast<float>((r * 53 + c * 31) % 360);
              Grid(4)[r][c] = static_cast<float>((r * 7 + c * 11) % 60);
            }
          if (withSunshine) {
            const int32_t sun = AddGrid("sunshine_duration", 0.5f);
            for (int32_t r = 1; r <= n; ++r)
              for (int32_t c = 1; c <= m; ++c)
                Grid(sun)[r][c] = (r + c) % 4 == 0 ? 0.05f : 0.6f;
          }
          // Chooses between the two ways of summing cells. The setting does not belong to the
          // object and lasts beyond it, so it is turned on again after each replay.
          lanes::SetSideBySide(sideBySide);
          const std::unique_ptr<expokorrklasse> e = Start(Section(1, 1440, 1, 1, substeps));
          ASSERT_TRUE(e);
          const FloatMatrix f = Grid(e->FindGrid("radiation_correction"));
          const FloatMatrix shade = Grid(e->FindGrid("Shadow"));
          e->TimeStep(24, day, month, 1995);
          // The step's own result is copied first, since the replay below works on the same two
          // grids.
          std::vector<float> step, inTurn;
          for (int32_t r = 1; r <= n; ++r) {
            step.insert(step.end(), &f[r][1], &f[r][1] + m);
            step.insert(step.end(), &shade[r][1], &shade[r][1] + m);
          }
          // the same sub-steps again, one after another, on the grids
          for (int32_t r = 1; r <= n; ++r)
            for (int32_t c = 1; c <= m; ++c)
              if (f[r][c] != X) f[r][c] = 0;
          for (int32_t k = 0; k < substeps; ++k) {
            // The shadow is cleared before every sub-step, because one that is not traced must not
            // see the shadow of the one before.
            for (int32_t r = 1; r <= n; ++r)
              for (int32_t c = 1; c <= m; ++c)
                if (shade[r][c] != X) shade[r][c] = 0;
            // The sun positions are those TimeStep left in the object. A sub-step the step did not
            // trace is not traced here either, so that the last shadow can agree as well.
            if (e->SubStepTraced(k)) e->TraceShadow(e->SubStepAzimuth(k), e->SubStepElevation(k));
            for (int32_t r = 1; r <= n; ++r) {
              // Counts shaded cells in sub-steps that give radiation, the ones where a shadow can
              // change the sum.
              if (e->SubStepSun(k).nightFlag == 0 && e->SubStepSun(k).radiation > 0)
                for (int32_t c = 1; c <= m; ++c) shaded += shade[r][c] == 1;
              e->TimeStepRows(r, e->SubStepSun(k));
            }
          }
          const float sum = e->FlatSurfaceSum();
          for (int32_t r = 1; r <= n; ++r) {
            for (int32_t c = 1; c <= m; ++c) {
              // The division comes once, after the last sub-step; dividing each contribution would
              // round differently and break the byte comparison. A sum of 0 leaves the factors at
              // 0.
              if (f[r][c] != X && sum > 0) f[r][c] = f[r][c] / sum;
              overcast += withSunshine && (r + c) % 4 == 0 && f[r][c] != X;
            }
            inTurn.insert(inTurn.end(), &f[r][1], &f[r][1] + m);
            inTurn.insert(inTurn.end(), &shade[r][1], &shade[r][1] + m);
          }
          lanes::SetSideBySide(true);
          ASSERT_EQ(step.size(), inTurn.size());
          EXPECT_EQ(std::memcmp(step.data(), inTurn.data(), step.size() * sizeof(float)), 0);
          e->ClearMemory();
        }
  // Confirms that shaded and overcast cells did occur, so that the equal bytes cover those
  // branches.
  EXPECT_GT(shaded, 100);
  EXPECT_GT(overcast, 0);
}

TEST_F(RadiationCorrection, CellsWithoutTerrainCountAsFlat) {
  MakeSmall(30, 180);
  // Both cells would otherwise be south slopes of 30 degrees like their neighbours. A factor of 1
  // means they were treated as flat, while the neighbour gets more than 2 from the low December
  // sun.
  Grid(3)[2][2] = X;  // no aspect
  Grid(4)[2][3] = X;  // no slope
  const std::unique_ptr<expokorrklasse> r = Start(Section(1, 1440, 1, 1, 24));
  ASSERT_TRUE(r);
  r->TimeStep(24, 21, 12, 1995);
  const FloatMatrix f = Grid(r->FindGrid("radiation_correction"));
  EXPECT_NEAR(f[2][2], 1, 1e-6);
  EXPECT_NEAR(f[2][3], 1, 1e-6);
  EXPECT_GT(f[2][1], 2);
  r->ClearMemory();
}

}  // namespace
