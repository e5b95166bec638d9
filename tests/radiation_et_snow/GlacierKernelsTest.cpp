/*
 * Checks the glacier kernels of a single cell and of a linear storage against values worked out by
 * hand. The cell tests share one path: Snow and Glacier build the settings, CellStep takes one
 * step's weather and changes the Pack passed to it, and the test reads the returned StepOut next
 * to the changed pack. Water leaving the snow is expected in o.firn on firn cells and in
 * o.pack.outflow on the others, so the expectations branch on the Kind. A 400-step run then closes
 * the water balance, and the last tests cover storage recession and the zone mean.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "radiation_et_snow/GlacierKernels.h"

namespace {

namespace gk = glacierkernel;
namespace sk = snowkernel;
using Kind = gk::Kind;
// Nodata marker, passed as temperature, precipitation, radiation or cell value where a case needs
// a gap in the input.
constexpr float X = -9999;

// With t0r 0 and transzone 1, precipitation at exactly 0 degrees is half snow and half rain. The
// cwh of 0.1 lets a pack hold liquid water up to a tenth of its solid part, which is where the
// 0.1f in the expectations below comes from.
sk::Settings Snow(float stepsPerDay = 1) {
  sk::Settings s;
  s.transzone = 1;
  s.t0r = 0;
  s.t0 = 0;
  s.cwh = 0.1f;
  s.albedoMin = 0.45f;
  s.albedoMax = 0.9f;
  s.stepsPerDay = stepsPerDay;
  return s;
}

// The factors are per day and degree and differ from one another, so a melt computed with the
// wrong one shows: at 3 degrees ice gives 7 * 3 = 21 and firn 5 * 3 = 15. Method 2 uses mf and the
// radiation factors instead.
gk::Settings Glacier(int32_t method) {
  gk::Settings g;
  g.method = method;
  g.ddfIce = 7;
  g.ddfFirn = 5;
  g.ddfSnow = 4;
  g.mf = 2;
  return g;
}

constexpr gk::Factors kFactors{0.0003f, 0.0005f};  // As, Ai

TEST(GlacierKernels, TheIceFirnValueGivesTheKindOfCell) {
  const struct {
    float value;
    Kind kind;
  } cases[] = {{1, Kind::Ice},   {2, Kind::Firn},  {1.5f, Kind::Other}, {3, Kind::Other},
               {0, Kind::None},  {X, Kind::None},  {-1, Kind::None}};
  for (const auto& c : cases) EXPECT_EQ(gk::KindOf(c.value), c.kind) << c.value;
}

// Bare ice and firn melt without limit, unrounded, by method; nothing melts
// at or below T0 or without the temperature or, in method 2, the radiation.
TEST(GlacierKernels, BareIceAndFirnMeltByMethod) {
  struct Case {
    const char* what;
    int32_t method;
    Kind kind;
    float n, t, g;
    float ice, firn;
  };
  // Method 1 divides by the steps per day: 7 * 3 / 24 = 0.875. Method 2 adds radiation to mf: on
  // ice (2 + 0.0005 * 3000) * 4 = 14, on firn with the snow factor (2 + 0.0003 * 3000) * 4 = 11.6.
  // In the hourly case mf is divided by 24 but the radiation term is not.
  const Case cases[] = {
      {"ice, daily", 1, Kind::Ice, 1, 3, 0, 21, 0},
      {"ice, hourly (not truncated to 0)", 1, Kind::Ice, 24, 3, 0, 0.875f, 0},
      {"firn, daily", 1, Kind::Firn, 1, 3, 0, 0, 15},
      {"neither ice nor firn", 1, Kind::Other, 1, 3, 0, 0, 0},
      {"at T0", 1, Kind::Ice, 1, 0, 0, 0, 0},
      {"nodata temperature", 1, Kind::Ice, 1, X, 0, 0, 0},
      {"method 2, ice by day", 2, Kind::Ice, 1, 4, 3000, 14, 0},
      {"method 2, ice at night", 2, Kind::Ice, 1, 4, 0, 8, 0},
      {"method 2, firn by the snow factor", 2, Kind::Firn, 1, 4, 3000, 0, 11.6f},
      {"method 2, hourly", 2, Kind::Ice, 24, 4, 100, 2.0f / 24 * 4 + 0.0005f * 100 * 4, 0},
      {"method 2, nodata radiation", 2, Kind::Ice, 1, 4, X, 0, 0},
      {"method 1 reads no radiation", 1, Kind::Ice, 1, 3, X, 21, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CellStep changes the pack in place, so each case starts with a new one; the checks below
    // also make sure that bare cells leave it empty.
    sk::Pack pack;
    const gk::StepOut o =
        gk::CellStep(Snow(c.n), Glacier(c.method), c.kind, kFactors, c.t, 0, c.g, pack);
    EXPECT_NEAR(o.ice, c.ice, 1e-5f);
    EXPECT_NEAR(o.firn, c.firn, 1e-5f);
    EXPECT_EQ(o.pack.outflow, 0);
    EXPECT_EQ(pack.solid, 0);
    EXPECT_EQ(pack.liquid, 0);
  }
}

// Snow on the glacier melts by its own factor, unrounded and limited to the
// pack; while snow melts or lies, neither ice nor firn melts.
TEST(GlacierKernels, SnowOnTheGlacierMeltsFirstAndShieldsIceAndFirn) {
  struct Case {
    const char* what;
    int32_t method;
    float ddfSnow, n, t, g, solid;
    float melt;  // of the snow
    float solidAfter;
  };
  // Melt is the factor times the degrees, 4 * 3 = 12 of 50 and 38 left, or 12 / 24 = 0.5 in an
  // hourly step. The 0.6 mm pack could melt 12 but gives just its 0.6, and the unused melting
  // power does not pass on to the ice.
  const Case cases[] = {
      {"a deep pack", 1, 4, 1, 3, 0, 50, 12, 38},
      {"hourly, 0.5 mm (not truncated to 0)", 1, 4, 24, 3, 0, 50, 0.5f, 49.5f},
      {"a pack under 1 mm melts out, still no ice melt", 1, 4, 1, 3, 0, 0.6f, 0.6f, 0},
      {"snow that does not melt still shields", 1, 0, 1, 3, 0, 10, 0, 10},
      {"method 2", 2, 4, 1, 4, 3000, 50, (2 + 0.0003f * 3000) * 4, 50 - 11.6f},
  };
  for (const Kind kind : {Kind::Ice, Kind::Firn, Kind::Other})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(kind));
      gk::Settings g = Glacier(c.method);
      g.ddfSnow = c.ddfSnow;
      sk::Pack pack{c.solid, 0, 0};
      const gk::StepOut o = gk::CellStep(Snow(c.n), g, kind, kFactors, c.t, 0, c.g, pack);
      EXPECT_NEAR(pack.solid, c.solidAfter, 1e-4f);
      EXPECT_EQ(o.ice, 0);
      // Capacity is taken from the pack that remains after the melt. For the deep pack that is 38
      // * 0.1 = 3.8, so of the 12 mm melted 3.8 stay as liquid and 8.2 are released.
      const float capacity = pack.solid * 0.1f;
      const float released = c.melt > capacity ? c.melt - capacity : 0;
      EXPECT_NEAR(o.released, released, 1e-4f);
      EXPECT_NEAR(pack.liquid, c.melt - released, 1e-4f);
      if (kind == Kind::Firn) {
        // the snow's outflow goes to the firn
        EXPECT_NEAR(o.firn, released, 1e-4f);
        EXPECT_EQ(o.pack.outflow, 0);
        EXPECT_EQ(o.pack.meltOnly, 0);
      } else {
        EXPECT_EQ(o.firn, 0);
        EXPECT_NEAR(o.pack.outflow, released, 1e-4f);
        EXPECT_NEAR(o.pack.meltOnly, released, 1e-4f);
      }
    }
}

// Rain on bare ice or firn, or water above the holding capacity, leaves
// the cell in the step it arrives, also when no snow melts.
TEST(GlacierKernels, LiquidWaterAboveTheCapacityLeavesEveryStep) {
  struct Case {
    const char* what;
    float t0, t, p, solid, liquid;
    float released, ice, firnMelt;
  };
  // The third case holds 6 mm of water in 20 mm of snow; the capacity is 2, so 4 leave although it
  // is cold. At 5 degrees bare ice gives 7 * 5 = 35 and firn 5 * 5 = 25, kept apart from the 10 mm
  // of rain.
  const Case cases[] = {
      {"rain on bare ice, warm", 0, 5, 10, 0, 0, 10, 35, 25},
      {"rain at or below T0 on bare ice", 2, 1.5f, 10, 0, 0, 10, 0, 0},
      {"water held before, cold, no melt", 0, -5, 0, 20, 6, 4, 0, 0},
      {"nodata precipitation counts as 0", 0, 5, X, 0, 0, 0, 35, 25},
  };
  for (const Kind kind : {Kind::Ice, Kind::Firn})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(static_cast<int>(kind));
      sk::Settings s = Snow();
      // Raising t0 to 2 while t0r stays 0 makes 1.5 degrees warm enough for rain but too cold for
      // melt.
      s.t0 = c.t0;
      sk::Pack pack{c.solid, c.liquid, 0};
      const gk::StepOut o = gk::CellStep(s, Glacier(1), kind, kFactors, c.t, c.p, 0, pack);
      EXPECT_NEAR(o.released, c.released, 1e-4f);
      EXPECT_EQ(o.pack.meltOnly, 0);  // no snow melted
      if (kind == Kind::Ice) {
        EXPECT_NEAR(o.pack.outflow, c.released, 1e-4f);
        EXPECT_NEAR(o.ice, c.ice, 1e-4f);
        EXPECT_EQ(o.firn, 0);
      } else {
        EXPECT_EQ(o.pack.outflow, 0);
        EXPECT_NEAR(o.firn, c.released + c.firnMelt, 1e-4f);  // the firn melt added
        EXPECT_EQ(o.ice, 0);
      }
      // The liquid left equals the capacity exactly: 0 on the bare cells, 2 for the 20 mm pack.
      EXPECT_NEAR(pack.liquid, pack.solid * 0.1f, 1e-5f);
    }
}

// The rates, snow days, age and albedo follow the snow pack's rules.
TEST(GlacierKernels, TheBookkeepingIsThatOfTheSnowPack) {
  // The pack starts with age 3, so the age of 0 expected after the 8 mm snowfall shows a reset.
  sk::Pack pack{0, 0, 3};
  const gk::StepOut snowing = gk::CellStep(Snow(), Glacier(1), Kind::Ice, kFactors, -2, 8, 0, pack);
  EXPECT_EQ(snowing.pack.snowRate, 8);
  EXPECT_EQ(snowing.pack.rainRate, 0);
  EXPECT_EQ(snowing.pack.daysSnow, 1);
  EXPECT_EQ(pack.age, 0);
  EXPECT_TRUE(snowing.pack.snowAlbedo);
  EXPECT_FLOAT_EQ(snowing.pack.albedo, 0.9f);
  sk::Pack bare;
  const gk::StepOut rain = gk::CellStep(Snow(), Glacier(1), Kind::Firn, kFactors, 0, 4, 0, bare);
  EXPECT_FLOAT_EQ(rain.pack.snowRate, 2);  // T0R with transzone 1: half snow
  EXPECT_FLOAT_EQ(rain.pack.rainRate, 2);
  EXPECT_FALSE(rain.pack.snowAlbedo);
  EXPECT_EQ(bare.age, 1);
}

// Over a long run of every kind of weather each cell's pack changes by its
// precipitation less the water it released, and no storage leaves its
// bounds.
TEST(GlacierKernels, ThePackKeepsItsWater) {
  for (const int32_t method : {1, 2})
    for (const Kind kind : {Kind::Ice, Kind::Firn, Kind::Other}) {
      SCOPED_TRACE(method);
      SCOPED_TRACE(static_cast<int>(kind));
      // Four steps per day, so the melt of each step is a quarter of the daily amount.
      const sk::Settings s = Snow(4);
      sk::Pack pack;
      double precipitation = 0, released = 0;
      for (int32_t step = 0; step < 400; ++step) {
        const double d = step;
        // The two sines keep the temperature between -13 and 5 degrees, so the run crosses the
        // melting point again and again in both directions.
        const auto t = static_cast<float>(-4 + 7 * std::sin(d * 0.05) + 2 * std::sin(d * 1.3));
        // Cutting off the negative half of the sine gives dry steps between the wet ones;
        // radiation gets its nights in the same way.
        const auto p = static_cast<float>(std::fmax(0, 6 * std::sin(d * 0.7 + 1)));
        const auto g = static_cast<float>(std::fmax(0, 500 * std::sin(d * 1.57)));
        const gk::StepOut o = gk::CellStep(s, Glacier(method), kind, kFactors, t, p, g, pack);
        // The totals are kept in double, so that adding 400 floats does not use up the tolerance
        // of the balance at the end.
        precipitation += p;
        released += o.released;
        ASSERT_GE(pack.solid, 0) << step;
        ASSERT_GE(pack.liquid, 0) << step;
        // No tolerance here: the liquid must not exceed the float product of solid and cwh even by
        // rounding. ASSERT stops at the first step that breaks a bound.
        ASSERT_LE(pack.liquid, pack.solid * s.cwh) << step;
      }
      EXPECT_GT(released, 0);
      EXPECT_NEAR(static_cast<double>(pack.solid) + pack.liquid, precipitation - released,
                  1e-5 * precipitation);
    }
}

TEST(GlacierKernels, LinearStoragesRecedeByTheirConstant) {
  // The factor for k = 5 is exp(-1/5) = 0.81873. Each step returns q * a + (1 - a) * inflow: from
  // 0 with inflow 10 that is 1.81269, then 1.81269 * 0.81873 + 1.81269 = 3.29680.
  const double a5 = gk::StorageFactor(5);
  float q = 0;
  for (const float expected : {1.81269f, 3.29680f, 4.51188f}) {
    q = gk::StorageStep(q, a5, 10);
    EXPECT_NEAR(q, expected, 5e-6f);
  }
  const double a1 = gk::StorageFactor(1);
  EXPECT_NEAR(gk::StorageStep(1, a1, 0), 0.3679f, 5e-5f);
  EXPECT_NEAR(gk::StorageStep(0, a1, 1), 0.6321f, 5e-5f);
  // an instantaneous storage passes its inflow on
  EXPECT_EQ(gk::StorageFactor(0), 0);
  EXPECT_EQ(gk::StorageStep(7, gk::StorageFactor(0), 3), 3);
  // The content is what later steps will still drain. After three inflows of 10 and outflows
  // adding up to 9.6214 it is 30 - 9.6214 = 20.379, which equals 4.51188 * 0.81873 / 0.18127.
  EXPECT_NEAR(gk::StorageContent(q, a5), q * a5 / (1 - a5), 1e-12);
}

// The first argument is the weighted sum and the second the weight. A weight of 0 must give 0
// rather than a division by zero, even with a sum of 5.
TEST(GlacierKernels, AZoneMeanOfNoWeightIsZero) {
  EXPECT_EQ(gk::ZoneMean(0, 0), 0);
  EXPECT_EQ(gk::ZoneMean(5, 0), 0);
  EXPECT_FLOAT_EQ(gk::ZoneMean(6, 4), 1.5f);
}

}  // namespace
