/*
 * Checks altitude regression at two levels. The first tests call the kernels directly: a value is
 * computed from three altitude zones with an optional trend, blended between regions by weight
 * grids, and the zone lines are refitted under a factor that may depend on altitude. The later
 * tests build a whole interpolation object from written input files and compare its cells and
 * point values with the same lines worked out by hand. Throughout, validity is a stored flag, so
 * SetValidity has to run again after a coefficient changes and before the regression is evaluated.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>

#include "MeteoStartUp.h"
#include "meteo/RegressionKernels.h"

namespace {

using interpolation::Regression;
using interpolation::RegressionZones;

// The limit L: an intercept counts as present from -L upwards, so -999 is still a value while
// kMissing, at -1000, lies just below it.
constexpr float kLimit = 999;
constexpr float kMissing = -1000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// h1 500, h2 1500, a = (2, 4, 6), b = (-0.006, -0.005, -0.004), trend c0.
Regression ThreeZones(float c0 = -1000) {
  // The zone arrays are used from index 1 to 3, so the index equals the zone number. The default
  // c0 of -1000 lies below -kLimit and therefore means that there is no trend.
  Regression p;
  p.h1 = 500;
  p.h2 = 1500;
  p.a[1] = 2, p.a[2] = 4, p.a[3] = 6;
  p.b[1] = -0.006f, p.b[2] = -0.005f, p.b[3] = -0.004f;
  p.c0 = c0;
  interpolation::SetValidity(p, kLimit);
  return p;
}

// A region whose value is v everywhere.
Regression Constant(float v) {
  Regression p;
  // All zones get the same intercept and no slope is set, so neither the altitude passed in nor
  // the zone chosen can influence a blend; only the weights can.
  p.a[1] = p.a[2] = p.a[3] = v;
  p.h1 = 0;
  p.h2 = 5000;
  p.c0 = kMissing;
  interpolation::SetValidity(p, kLimit);
  return p;
}

TEST(RegressionKernel, ThreeZonesAndTheTrendPlaceOfTheFirstIntercept) {
  struct Case {
    float c0, cx;
    double x, z;
    float expected;
  };
  // With a trend, the value is the trend minus a1 plus the zone's own line, so the steps between
  // the zones survive. For c0 = 10 at 1000 m that is 10 - 2 + 4 - 0.005 x 1000 = 7, not the 5 that
  // replacing a2 would give. At 500 m zone 2 already applies: 4 - 2.5 = 1.5. A c0 of exactly -999
  // still is a trend, a NaN is none.
  for (const Case& c : {Case{kMissing, 0, 0, 400, -0.4f}, Case{kMissing, 0, 0, 500, 1.5f},
                        Case{kMissing, 0, 0, 1500, -3.5f},  // h2 still belongs to zone 2
                        Case{kMissing, 0, 0, 2000, -2.0f}, Case{10, 0, 0, 400, 7.6f},
                        Case{10, 0, 0, 1000, 7.0f}, Case{10, 0, 0, 2000, 6.0f},
                        Case{10, 0.001f, 3000, 400, 10.6f},  // x enters only the trend
                        Case{-999, 0, 0, 400, -999 - 2.4f}, Case{kNaN, 0, 0, 400, -0.4f}}) {
    SCOPED_TRACE(::testing::Message() << "c0 " << c.c0 << " z " << c.z);
    Regression p = ThreeZones(c.c0);
    p.cx = c.cx;
    interpolation::SetValidity(p, kLimit);
    EXPECT_TRUE(p.valid);
    EXPECT_NEAR(interpolation::RegressionAt(p, c.x, 0, c.z), c.expected, 1e-5);
  }
}

TEST(RegressionKernel, ARegressionIsValidWithA1AtOrAboveTheLimitAndEveryOtherValueFinite) {
  struct Case {
    const char* what;
    // A member pointer can name the plain floats only; an element of a or b is chosen by element
    // and onA instead.
    float Regression::*field;
    int element;  // of a or b, when field is null
    bool onA;
    float value;
    bool valid;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Only a1 is compared with the limit; for the other values the cases require finiteness. c0 is
  // the exception: a NaN there switches the trend off and leaves the regression valid.
  for (const Case& c : {Case{"a1 at -L", nullptr, 1, true, -999, true},
                        Case{"a1 below -L", nullptr, 1, true, -999.5f, false},
                        Case{"a1 NaN", nullptr, 1, true, kNaN, false},
                        Case{"a3 NaN", nullptr, 3, true, kNaN, false},
                        Case{"b2 infinite", nullptr, 2, false, inf, false},
                        Case{"h2 NaN", &Regression::h2, 0, false, kNaN, false},
                        Case{"cy infinite", &Regression::cy, 0, false, -inf, false},
                        Case{"c0 NaN: no trend", &Regression::c0, 0, false, kNaN, true}}) {
    SCOPED_TRACE(c.what);
    Regression p = ThreeZones();
    if (c.field != nullptr)
      p.*c.field = c.value;
    else if (c.onA)
      p.a[c.element] = c.value;
    else
      p.b[c.element] = c.value;
    interpolation::SetValidity(p, kLimit);
    EXPECT_EQ(p.valid, c.valid);
    EXPECT_FALSE(p.trend);
  }
}

// Two cells side by side (row 1), regions 1 and 2 with codes 4 and 7.
class RegionBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows and columns count from 1, so a 2 x 3 grid needs 3 x 4 elements, with row 0 and column 0
    // as padding.
    for (auto* g : {&codes1, &codes2, &weights1, &weights2})
      *g = std::vector<std::vector<float>>(3, std::vector<float>(4, 0));
    // The row pointers point into the inner vectors. The tests may change elements afterwards, but
    // resizing a row would leave the pointers dangling.
    for (auto* g : {&codes1, &codes2, &weights1, &weights2})
      for (size_t r = 0; r < 3; ++r) rows[g].push_back((*g)[r].data());
    codes1[1][1] = 4, weights1[1][1] = 0.7f, codes2[1][1] = 7, weights2[1][1] = 0.3f;
    codes1[1][2] = 7, weights1[1][2] = 1;
    codes1[1][3] = 4, weights1[1][3] = 0;  // no layer weighs here
    codes1[2][1] = -9999;                  // outside every region
    table[1] = RegionRecord{1, 1, 1.0, 1.4, 2};
    table[2] = RegionRecord{1, 2, 1.0, 2.0, 1};
    // The codes are translated into indices here, once. A later change to codes1 or codes2 would
    // not reach the layers, whereas the weights are read through their row pointers and can still
    // be changed by a test.
    index1 = interpolation::RegionIndices(rows[&codes1].data(), 2, 3, map, 7);
    index2 = interpolation::RegionIndices(rows[&codes2].data(), 2, 3, map, 7);
    layers.index[1] = index1.data();
    layers.index[2] = index2.data();
    // The index arrays are flat, so the stride is the three columns plus the padding column.
    layers.stride = 4;
    layers.weight[1] = rows[&weights1].data();
    layers.weight[2] = rows[&weights2].data();
    layers.table = table;
    layers.count = 2;
    regions[1] = Constant(5);
    regions[2] = Constant(3);
  }
  float At(int32_t row, int32_t col, bool* own = nullptr) const {
    bool valid = false;
    const float v = interpolation::CellRegression(layers, regions, 0, 0, 700, row, col, kLimit,
                                                  valid);
    if (own != nullptr) *own = valid;
    return v;
  }

  std::vector<std::vector<float>> codes1, codes2, weights1, weights2;
  std::map<const void*, std::vector<float*>> rows;
  std::vector<uint8_t> index1, index2;
  RegionRecord table[3];
  // Position is the region code, content the region index: code 4 gives 1, code 7 gives 2, and 0
  // stands for no region. The last position, 7, is the largest code passed to RegionIndices.
  int32_t map[8] = {0, 0, 0, 0, 1, 0, 0, 2};
  interpolation::RegionLayers layers;
  Regression regions[3];
};

TEST_F(RegionBlend, RegionCodesMapToTheirIndicesOnce) {
  // The arguments are layer, row and column, in this order.
  EXPECT_EQ(layers.IndexAt(1, 1, 1), 1);
  EXPECT_EQ(layers.IndexAt(1, 1, 2), 2);
  EXPECT_EQ(layers.IndexAt(1, 2, 1), 0);  // nodata
  // 8 lies just past the map and 5 inside it but unassigned. NaN and 1e30 have no int32_t
  // equivalent, and converting them is undefined in C++, so the range has to be checked before the
  // conversion.
  for (const float code : {0.0f, -3.0f, 8.0f, 5.0f, kNaN, 1e30f})
    EXPECT_EQ(interpolation::RegionIndex(code, map, 7), 0) << code;
  EXPECT_EQ(interpolation::RegionIndex(7.9f, map, 7), 2);  // truncated toward zero
}

TEST_F(RegionBlend, TheLayersWeighTheirRegions) {
  EXPECT_NEAR(At(1, 1), 4.4f, 1e-5);  // 0.7 x 5 + 0.3 x 3
  EXPECT_EQ(At(1, 2), 3);
  // A layer without its grids is skipped.
  layers.weight[2] = nullptr;
  // The remaining weights are not rescaled to 1: 0.7 x 5 stays 3.5 instead of becoming 5.
  EXPECT_NEAR(At(1, 1), 3.5f, 1e-5);
  layers.weight[2] = rows[&weights2].data();
  layers.index[2] = nullptr;
  EXPECT_NEAR(At(1, 1), 3.5f, 1e-5);
}

TEST_F(RegionBlend, ANeighbourWithoutRegressionMissesWhereItWeighs) {
  regions[2].a[1] = kNaN;
  interpolation::SetValidity(regions[2], kLimit);
  bool own = false;
  // One invalid region with a weight above 0 makes the whole blend missing, even at 0.3; its share
  // is not left out. The flag reports something else, namely whether the cell's own region is
  // valid, so the two can disagree.
  EXPECT_EQ(At(1, 1, &own), kMissing);
  EXPECT_TRUE(own);  // the cell's own region has its regression
  EXPECT_EQ(At(1, 3), 5);  // weight 0 elsewhere: the own value
  EXPECT_EQ(At(1, 2, &own), kMissing);
  EXPECT_FALSE(own);
}

TEST_F(RegionBlend, WhereNoLayerWeighsTheChosenRegionGivesItsOwnValue) {
  EXPECT_EQ(At(1, 3), 5);
  regions[1].a[1] = -2000;
  interpolation::SetValidity(regions[1], kLimit);
  EXPECT_EQ(At(1, 3), kMissing);
  // Outside every region: the nearest centre (region 1 at 1/1.4 from 2/1),
  // weighed at that region's centre cell (1, 1).
  regions[1] = Constant(5);
  EXPECT_NEAR(At(2, 1), 4.4f, 1e-5);
  weights1[1][1] = weights2[1][1] = 0;
  // With both weights at the centre cell gone, the chosen region's own value is the last resort.
  EXPECT_EQ(At(2, 1), 5);
  // On an equal distance the lower index wins.
  table[2] = RegionRecord{1, 2, 3.0, 1.4, 1};
  // Both centres are now 1 row and 0.4 columns away. Choosing region 2 would show, because its
  // centre cell (1, 2) gives 3.
  EXPECT_EQ(At(2, 1), 5);
}

TEST(RegressionKernel, WithoutRegionsRegion1ServesEveryCell) {
  const interpolation::RegionLayers none;
  Regression regions[2] = {Regression{}, ThreeZones()};
  bool own = false;
  EXPECT_NEAR(interpolation::CellRegression(none, regions, 0, 0, 400, 3, 3, kLimit, own), -0.4f,
              1e-6);
  EXPECT_TRUE(own);
  // Below -kLimit, so region 1 becomes invalid, and there is no other region to fall back on.
  regions[1].a[1] = -1000;
  interpolation::SetValidity(regions[1], kLimit);
  EXPECT_EQ(interpolation::CellRegression(none, regions, 0, 0, 400, 3, 3, kLimit, own), kMissing);
  EXPECT_FALSE(own);
}

RegressionZones Zones(float h1, float h2, std::array<float, 3> a, std::array<float, 3> b) {
  RegressionZones z;
  z.h1 = h1;
  z.h2 = h2;
  for (size_t k = 0; k < 3; ++k) {
    z.a[k + 1] = a[k];
    z.b[k + 1] = b[k];
  }
  return z;
}

TEST(RegressionRefit, AConstantFactorScalesEveryZone) {
  struct Case {
    RegressionZones given, expected;
  };
  // The given lines meet at h1 and h2, so scaling them all leaves both altitudes in place. In the
  // second case the outer zones become 2.4 and 3.6; the line joining them from 500 to 1500 m has
  // the slope 1.2 / 1000 = 0.0012 and the intercept 2.4 - 0.6 = 1.8.
  for (const Case& c :
       {Case{Zones(500, 1500, {1, 1.5f, 2.25f}, {0.002f, 0.001f, 0.0005f}),
             Zones(500, 1500, {1.2f, 1.8f, 2.7f}, {0.0024f, 0.0012f, 0.0006f})},
        // Constant below h1 and above h2: both zones are fitted all the same.
        Case{Zones(500, 1500, {2, 1.5f, 3}, {0, 0.001f, 0}),
             Zones(500, 1500, {2.4f, 1.8f, 3.6f}, {0, 0.0012f, 0})}}) {
    RegressionZones z = c.given;
    interpolation::RefitZones(z, 3000, [](double) { return 1.2; });
    EXPECT_EQ(z.h1, 500);
    EXPECT_EQ(z.h2, 1500);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(z.a[k], c.expected.a[k], 1e-5) << k;
      EXPECT_NEAR(z.b[k], c.expected.b[k], 1e-5) << k;
    }
  }
}

// Wherever the catchment ends, a constant factor scales the value at every
// altitude of it: with the top below h2 zone 3 is not fitted, the middle
// zone is fitted itself and h2 stays.
TEST(RegressionRefit, AConstantFactorScalesEveryAltitudeWhereverTheCatchmentEnds) {
  struct Case {
    const char* what;
    float h1, maxElevation;
  };
  for (const Case& c : {Case{"top above h2", 500, 3000}, Case{"top between h1 and h2", 500, 1000},
                        Case{"top at h1", 500, 500}, Case{"top below h1", 500, 400},
                        Case{"no zone 1, top below h2", 0, 1000}}) {
    SCOPED_TRACE(c.what);
    const RegressionZones given = Zones(c.h1, 1500, {1, 1.5f, 2.25f}, {0.002f, 0.001f, 0.0005f});
    RegressionZones z = given;
    const double lower = interpolation::RefitZones(z, c.maxElevation, [](double) { return 1.2; });
    EXPECT_NEAR(lower, 1.2, 1e-12);
    EXPECT_EQ(z.h1, given.h1);
    EXPECT_EQ(z.h2, 1500);
    const auto value = [](const RegressionZones& p, double h) {
      // Same zone choice as in the kernel: h1 and h2 themselves belong to zone 2.
      const int k = h > p.h2 ? 3 : h < p.h1 ? 1 : 2;
      return p.a[k] + p.b[k] * h;
    };
    // Compared only up to the top of the catchment, because a zone above it may keep its unscaled
    // line.
    for (double h = 0; h <= c.maxElevation; h += 50)
      EXPECT_NEAR(value(z, h), 1.2 * value(given, h), 1e-5) << h;
  }
}

TEST(RegressionRefit, TheZonesAreSampledAtElevenAltitudes) {
  std::vector<double> at;
  RegressionZones z = Zones(500, 1000, {1, 2, 3}, {0.002f, 0.001f, 0.0005f});
  interpolation::RefitZones(z, 3000, [&](double h) {
    at.push_back(h);
    return 1.0;
  });
  std::vector<double> expected;
  // Zone 1 is sampled from 0 to h1 and zone 3 from h2 to the top, both ends included. The middle
  // zone is not sampled when both neighbours are fitted; it follows from them.
  for (int k = 0; k <= 10; ++k) expected.push_back(50.0 * k);
  for (int k = 0; k <= 10; ++k) expected.push_back(1000 + 200.0 * k);
  EXPECT_EQ(at, expected);
}

TEST(RegressionRefit, WithoutAZone1TheMiddleZoneIsFittedFrom0AndH2MovesToZone3) {
  RegressionZones z = Zones(0, 1000, {1, 2, 3}, {0.002f, 0.001f, 0.0005f});
  std::vector<double> at;
  interpolation::RefitZones(z, 2000, [&](double h) {
    at.push_back(h);
    // A factor that grows with altitude bends the product, so the two fitted lines differ by more
    // than a scale.
    return 1 + h / 2000;
  });
  ASSERT_EQ(at.size(), 22u);
  EXPECT_EQ(at[10], 1000);
  // Guards the division below: h2 is the altitude at which a2 + b2 h equals a3 + b3 h, which needs
  // different slopes.
  EXPECT_GT(std::fabs(z.b[3] - z.b[2]), 0.0001);
  EXPECT_NEAR(z.h2, (z.a[2] - z.a[3]) / (z.b[3] - z.b[2]), 1e-3);
  EXPECT_NE(z.h2, 1000);
}

TEST(RegressionRefit, NoAltitudeRangeLeavesTheZonesAsTheyAre) {
  struct Case {
    const char* what;
    float h1, h2, maxElevation;
  };
  // Each case has a zone of no height, where a fit or a joining line could divide 0 by 0 and
  // spread NaN into the coefficients. The bound of 33 samples is eleven for each of three zones.
  for (const Case& c : {Case{"h1 0, h2 0", 0, 0, 3000}, Case{"h1 -5, h2 -100", -5, -100, -200},
                        Case{"h2 = h1", 500, 500, 500}, Case{"top at h2", 0, 800, 800}}) {
    SCOPED_TRACE(c.what);
    const RegressionZones given = Zones(c.h1, c.h2, {1, 2, 3}, {0.002f, 0.001f, 0.0005f});
    RegressionZones z = given;
    int32_t samples = 0;
    interpolation::RefitZones(z, c.maxElevation, [&](double) {
      ++samples;
      return 1.5;
    });
    EXPECT_LE(samples, 33);
    EXPECT_EQ(z.h1, given.h1);
    EXPECT_FALSE(std::isnan(z.h2));
    for (int k = 1; k <= 3; ++k) {
      EXPECT_FALSE(std::isnan(z.a[k])) << k;
      EXPECT_FALSE(std::isnan(z.b[k])) << k;
    }
  }
  // With h2 = h1 the zones are scaled, the middle one is left.
  RegressionZones z = Zones(500, 500, {1, 2, 3}, {0.002f, 0.001f, 0.0005f});
  interpolation::RefitZones(z, 3000, [](double) { return 2.0; });
  EXPECT_NEAR(z.a[1], 2, 1e-5);
  EXPECT_NEAR(z.a[3], 6, 1e-5);
  EXPECT_EQ(z.a[2], 2);
  EXPECT_EQ(z.b[2], 0.001f);
}

// ---- the regression methods of the interpolation object -----------------

// The test catchment (5 x 6 cells of 100 m, elevations 1000 m in the west
// to 750 m in the east) with two regions, the west (code 1) and the east
// (code 2), when asked for.
class RegressionMethods : public MeteoStartUp {
 protected:
  void TwoRegions() {
    StandardGrids({{"data/regions.grd", "regression_regions"}});
    // A transition distance of 0 keeps the regions from blending, so each cell can be checked
    // against a single line.
    control.sections["[region_transition_distance]"] = "0  transition distance\n";
    Given("data/regions.grd", zones.values);
  }
  // a + b z in every zone, no trend.
  static std::vector<float> Line(float a, float b) { return {a, b, 0, a, b, 5000, a, b, -9999, 0, 0}; }
  // Computes the model's current date and returns the error code, 0 on success. It does not
  // advance the time; that takes NextStep.
  int32_t Step() {
    int64_t h = 0, d = 0, m = 0, y = 0;
    meteo->GetDate(h, d, m, y);
    return CodeOf([&] { meteo->Interpolate(h, d, m, y); });
  }
  float Cell(int32_t row, int32_t col) const { return meteo->ResultGrid()[row][col]; }
  float Elevation(int32_t col) const { return 1000.0f - 50.0f * static_cast<float>(col - 1); }
};

TEST_F(RegressionMethods, Method2GivesTheRegionsLineAndKeepsCellsOfARegionWithoutOne) {
  TwoRegions();
  WriteDailyTextRegression("data/west.reg", {Line(2, 0.01f), Line(kMissing, 0)});
  WriteDailyTextRegression("data/east.reg", {Line(-3, 0.02f), Line(1, 0.001f)});
  VariableSection s;
  s.method = 2;
  s.regressionFiles = {"data/west.reg", "data/east.reg"};
  s.scaling = "2";
  ASSERT_EQ(Build(s), 0) << out.str();
  ASSERT_EQ(Step(), 0) << out.str();
  EXPECT_EQ(Cell(1, 1), -9999);  // outside the domain
  for (int32_t j = 2; j <= 5; ++j) {
    // Columns 2 and 3 belong to the west, 4 and 5 to the east, and the scaling of 2 applies to the
    // finished value: in column 2, 2 x (2 + 0.01 x 950) = 23.
    const float expected = j <= 3 ? 2 * (2 + 0.01f * Elevation(j)) : 2 * (-3 + 0.02f * Elevation(j));
    EXPECT_NEAR(Cell(1, j), expected, 1e-4) << j;
  }
  const float west = Cell(2, 2);
  meteo->NextStep();
  ASSERT_EQ(Step(), 0) << out.str();
  // The west's second record has a missing intercept. The kept value is the final one and is not
  // scaled a second time.
  EXPECT_EQ(Cell(2, 2), west);  // a region without regression keeps its cells
  EXPECT_NEAR(Cell(2, 5), 2 * (1 + 0.001f * Elevation(5)), 1e-4);
}

TEST_F(RegressionMethods, Method3WeighsInverseDistanceAndTakesTheRegressionAloneOutOfReach) {
  // A station at cell (3, 3), value 50, and one far away.
  StationFileText f;
  f.x = {1200, 9000};
  f.y = {2200, 9000};
  f.altitude = {900, 900};
  f.Add(1995, 1, 1, 24, {50, 60});
  f.Write("data/temperature.dat");
  WriteDailyTextRegression("data/all.reg", {Line(10, 0.01f)});
  VariableSection s;
  s.method = 3;
  s.regressionFiles = {"data/all.reg"};
  s.fraction = "0.25";
  s.distance = "50";
  ASSERT_EQ(Build(s), 0) << out.str();
  meteo->SetReportFlag(1);
  out.str("");
  ASSERT_EQ(Step(), 0) << out.str();
  // The fraction is the share of the inverse distance. At 900 m the regression gives 19, so the
  // cell becomes 19 x 0.75 + 50 x 0.25 = 26.75.
  EXPECT_NEAR(Cell(3, 3), (10 + 0.01f * Elevation(3)) * 0.75f + 0.25f * 50, 1e-4);
  EXPECT_NEAR(Cell(3, 6), 10 + 0.01f * Elevation(6), 1e-5);  // the regression alone
  EXPECT_NE(out.str().find("x=1500, y=2200 no station within the specified search radius!\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("bei x="), std::string::npos);
  // At a point: the same combination, the fraction on the inverse distance.
  std::vector<double> work(3);
  EXPECT_NEAR(meteo->ValueAtPoint(work.data(), 1200, 2200, 400), 14 * 0.75f + 0.25f * 50, 1e-4);
  EXPECT_NEAR(meteo->ValueAtPoint(work.data(), 1500, 2200, 400), 14, 1e-5);
}

TEST_F(RegressionMethods, ValueAtPointOutsideTheGridTakesTheNearestBorderCell) {
  TwoRegions();
  WriteDailyTextRegression("data/west.reg", {Line(2, 0)});
  WriteDailyTextRegression("data/east.reg", {Line(7, 0)});
  VariableSection s;
  s.method = 2;
  s.regressionFiles = {"data/west.reg", "data/east.reg"};
  ASSERT_EQ(Build(s), 0) << out.str();
  // No Step is needed before asking for point values: after Build the first regression record is
  // already current.
  std::vector<double> work(1);
  struct Case {
    float x, y;
    float expected;
  };
  for (const Case& c : {Case{1e9f, 2250, 7}, Case{-1e9f, 2250, 2}, Case{1550, 1e9f, 7},
                        Case{1150, -1e9f, 2},
                        // the corner cell lies outside every region: the nearest centre
                        Case{1050, 2450, 2}, Case{1550, 2450, 7}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "/" << c.y);
    EXPECT_EQ(meteo->ValueAtPoint(work.data(), c.x, c.y, 500), c.expected);
  }
  float h1 = 0, h2 = 0, a[4] = {}, b[4] = {};
  meteo->GetRegressionParams(2, h1, h2, a, b);
  EXPECT_EQ(a[1], 7);
  EXPECT_EQ(h2, 5000);
  a[1] = a[2] = a[3] = 9;
  a[0] = 42;
  // The new parameters take effect at once, without another step. h1 is not among the arguments,
  // and the 42 in element 0 shows that all four elements are stored, although the zones use only 1
  // to 3.
  meteo->SetRegressionParams(2, a, b, 4000);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 1e9f, 2250, 500), 9);
  EXPECT_EQ(meteo->Region(2).Current().h2, 4000);
  float back[4] = {};
  meteo->GetRegressionParams(2, h1, h2, back, b);
  EXPECT_EQ(back[0], 42);
  EXPECT_EQ(h2, 4000);
}

TEST_F(RegressionMethods, AMethodWithoutRegressionGivesMissingParameters) {
  Stations(2, 1).Write("data/temperature.dat");
  ASSERT_EQ(Build(VariableSection{}), 0) << out.str();
  float h1 = 0, h2 = 0, a[4] = {}, b[4] = {};
  meteo->GetRegressionParams(1, h1, h2, a, b);
  // The zeros set above must all be overwritten, element 0 included, so a caller can tell an
  // absent regression from one that is 0.
  for (float v : {h1, h2, a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3]}) EXPECT_EQ(v, kMissing);
}

}  // namespace
