#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "radiation_et_snow/EvapotranspirationKernels.h"

namespace ek = etkernel;

namespace {

// The reference cell: T 20 in both parts, z 500, e 12, u 2, z0 0.1, LAI 3,
// cover 1, rsc 70, rsi 0, res 250, c0 0.25, S 0.5, Rns 3200, daily step.
ek::LayerInput ReferenceLayer(bool day) {
  ek::LayerInput in;
  in.day = day;
  in.t = 20;
  in.fraction = 0.5;
  in.pressure = ek::AirPressure(500, 20);
  in.e = 12;
  in.es = ek::SaturationVaporPressure(20);
  in.u = 2;
  in.z0 = 0.1;
  in.lai = 3;
  in.cover = 1;
  in.rsc = 70;
  in.rsi = 0;
  in.res = 250;
  in.s = 0.5;
  in.rns = 3200;
  in.c0 = 0.25f;
  in.stefanHours = 5.67e-8 * 24;
  in.interval = 1440;
  return in;
}

// Values for the cells side by side: mostly spread over a range, now and
// then one of a few values at the edges of a branch.
class Values {
 public:
  explicit Values(uint32_t start) : seed(start) {}
  float Next(float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  }
  float Pick(std::initializer_list<float> edges, float lo, float hi) {
    const auto k = static_cast<uint32_t>(Next(0, 8));
    return k < edges.size() ? *(edges.begin() + k) : Next(lo, hi);
  }

 private:
  uint32_t seed;
};

// The kept vegetation terms of kTopCells cells, as the step starts them:
// keys all 0 and the terms of a vegetation all 0.
struct KeptTerms {
  static constexpr int32_t n = ek::kTopCells;
  uint32_t keys[4][n] = {};
  double absorbedShare[n], roughnessTerm[n], canopyResistance[2][n];
  explicit KeptTerms(double kExt) {
    const ek::VegetationTerms bare = ek::TermsOfNoVegetation(kExt);
    std::fill_n(absorbedShare, n, bare.absorbedShare);
    std::fill_n(roughnessTerm, n, bare.roughnessTerm);
    for (int32_t part = 0; part < 2; ++part)
      std::fill_n(canopyResistance[part], n, bare.canopyResistance[part]);
  }
  ek::VegetationTermRows Rows(const float* lai, const float* cover, const float* rsc,
                              const float* z0) {
    ek::VegetationTermRows rows;
    rows.last = n - 1;
    rows.lai = lai;
    rows.cover = cover;
    rows.rsc = rsc;
    rows.z0 = z0;
    for (size_t k = 0; k < 4; ++k) rows.keys[k] = keys[k];
    rows.absorbedShare = absorbedShare;
    rows.roughnessTerm = roughnessTerm;
    for (size_t part = 0; part < 2; ++part) rows.canopyResistance[part] = canopyResistance[part];
    return rows;
  }
  void GiveTo(ek::TopLayerCells& cells) const {
    cells.absorbedShare = absorbedShare;
    cells.roughnessTerm = roughnessTerm;
    for (size_t part = 0; part < 2; ++part) cells.canopyResistance[part] = canopyResistance[part];
  }
};

}  // namespace

TEST(PenmanMonteithKernel, TermsOfTheReferenceCell) {
  EXPECT_NEAR(ek::AirPressure(500, 20), 955.639, 1e-3);
  EXPECT_NEAR(ek::SaturationVaporPressure(20), 23.3802, 1e-4);
  EXPECT_NEAR(ek::VaporSlope(20), 1.44619, 1e-5);
  EXPECT_NEAR(ek::Psychrometric(ek::AirPressure(500, 20), 20), 0.62939, 1e-5);
  EXPECT_NEAR(ek::TopResistance(0.1, 2), 63.702, 1e-3);
  EXPECT_NEAR(ek::CanopyResistance(true, 3, 1, 70), 89.286, 1e-3);
  EXPECT_NEAR(ek::CanopyResistance(false, 3, 1, 70), 833.33, 1e-2);
  const double at = 1440 * 60 * 0.5 * 0.216876 * (ek::SaturationVaporPressure(20) - 12) /
                    (293.15 * ek::TopResistance(0.1, 2));
  EXPECT_NEAR(at, 5.70955, 1e-4);
}

// The air's terms of a part are the formulas' own, and taken once for the
// top layer they give every layer of the cell (other land use, the energy
// passed down) the bits that layer gives with its own terms.
TEST(PenmanMonteithKernel, TheAirTermsOfOneLayerServeEveryLayer) {
  for (const bool day : {false, true}) {
    SCOPED_TRACE(day ? "day" : "night");
    ek::LayerInput top = ReferenceLayer(day);
    for (const double e : {12.0, 30.0}) {  // 30 lies above es: no deficit
      top.e = e;
      const ek::PartTerms terms = ek::PartTermsOf(top);
      EXPECT_EQ(terms.delta, ek::VaporSlope(top.t));
      EXPECT_EQ(terms.gamma, ek::Psychrometric(top.pressure, top.t));
      EXPECT_EQ(terms.deficit, std::max(0.0, top.es - e));
      double raShared = 0, raOwn = 0;
      float energyShared = 0, energyOwn = 0;
      for (int32_t k = 1; k <= 3; ++k) {
        ek::LayerInput layer = top;
        layer.layer = k;
        layer.lowest = k == 3;
        layer.z0 = 0.1 * k;
        layer.lai = 4.0 - k;
        layer.cover = 1.0 - 0.2 * k;
        layer.rsc = 40.0 + 30 * k;
        layer.laiAbove = static_cast<float>(k - 1) * 2.5f;
        const ek::LayerShares shares = ek::SharesOf(layer);
        const ek::LayerResult a =
            ek::PenmanMonteithLayer(layer, shares, terms, raShared, energyShared);
        const ek::LayerResult b = ek::PenmanMonteithLayer(layer, shares, raOwn, energyOwn);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "layer " << k;
        EXPECT_EQ(energyShared, energyOwn) << "layer " << k;
      }
    }
  }
}

TEST(PenmanMonteithKernel, ResistancesAtTheirEdges) {
  struct Case { double z0, u, ra; } cases[] = {{0.1, 0, 132.50}, {2, 0, 25.02}, {3, 0, 25}};
  for (const Case& c : cases) EXPECT_NEAR(ek::TopResistance(c.z0, c.u), c.ra, 5e-3) << c.z0;
  for (bool day : {true, false}) {
    EXPECT_DOUBLE_EQ(ek::CanopyResistance(day, 0, 1, 70), 2500);
    EXPECT_DOUBLE_EQ(ek::CanopyResistance(day, 0, 1, 0), 0);
    EXPECT_DOUBLE_EQ(ek::CanopyResistance(day, 3, 1, 0), 0);
  }
}

TEST(PenmanMonteithKernel, OneLayerNightThenDay) {
  double ra1 = 0;
  float night = 0, day = 0;
  const ek::LayerResult n = ek::PenmanMonteithLayer(ReferenceLayer(false), ra1, night);
  const ek::LayerResult d = ek::PenmanMonteithLayer(ReferenceLayer(true), ra1, day);
  const float transpiration = d.transpiration + n.transpiration;
  const float soil = d.soil + n.soil;
  EXPECT_NEAR(transpiration, 2.3853, 1e-4);
  EXPECT_NEAR(d.interception + n.interception, 4.2875, 1e-4);
  EXPECT_NEAR(soil, 1.9910, 1e-4);
  EXPECT_NEAR(transpiration + soil, 4.3763, 1e-4);
  EXPECT_FLOAT_EQ(night, 0.0f);  // an overcast-like night passes nothing down
  EXPECT_GT(day, 0.0f);
}

TEST(PenmanMonteithKernel, OpenWaterTakesTheEnergyThatReachesIt) {
  ek::LayerInput in = ReferenceLayer(true);
  in.openWater = true;
  in.z0 = 0.001;
  double ra1 = 0;
  float energy = 0;
  const ek::LayerResult r = ek::PenmanMonteithLayer(in, ra1, energy);
  EXPECT_NEAR(r.transpiration, 2.7037, 1e-4);
  EXPECT_FLOAT_EQ(r.interception, 0.0f);
  EXPECT_FLOAT_EQ(r.soil, 0.0f);
  EXPECT_FLOAT_EQ(energy, 0.0f);
}

TEST(PenmanMonteithKernel, NetRadiationIsSharedByTheParts) {
  ek::LayerInput day = ReferenceLayer(true), night = ReferenceLayer(false);
  for (ek::LayerInput* in : {&day, &night}) {
    in->netRadiation = true;
    in->rn = 2000;
    in->lai = 0;  // nothing absorbed: the whole share goes down
  }
  day.fraction = 0.7;
  night.fraction = 0.3;
  double ra1 = 0;
  float ed = 0, en = 0;
  ek::PenmanMonteithLayer(day, ra1, ed);
  ek::PenmanMonteithLayer(night, ra1, en);
  EXPECT_NEAR(ed, 2000 * 0.7 / ek::LatentHeat(20), 1e-5);
  EXPECT_NEAR(en, 2000 * 0.3 / ek::LatentHeat(20), 1e-5);
}

TEST(TemperatureAdjustment, RaisesTheDayAndLowersTheNight) {
  const ek::TemperatureShift s = ek::DailyShift(0.5f, 10, 0, 1000, 0.6f, 0.4f, 0);
  EXPECT_NEAR(s.day, 3.0f, 1e-6);
  EXPECT_NEAR(s.night, 2.0f, 1e-6);
  const ek::TemperatureShift atNight = ek::DailyShift(0, 10, 0, 1000, 0.6f, 0.4f, 0);
  EXPECT_FLOAT_EQ(atNight.day, 0.0f);
  EXPECT_FLOAT_EQ(atNight.night, 0.0f);
}

TEST(DailyMethods, HamonWendlingHaude) {
  EXPECT_NEAR(ek::Hamon(1, 0.6f, ek::SaturationVaporPressure(20), 20, 1), 3.4223, 1e-4);
  EXPECT_NEAR(ek::Wendling(5000, 0.2f, 1, 15, 1), 3.0619, 1e-4);
  EXPECT_NEAR(ek::Wendling(0, 0.2f, 1, 15, 1), 0.1662, 1e-4);
  EXPECT_NEAR(ek::HaudeSaturation(25), 31.5902, 1e-3);
  EXPECT_NEAR(ek::Haude(0.3f, ek::HaudeSaturation(25), 0.5f, 1), 4.7385, 1e-3);
  EXPECT_FLOAT_EQ(ek::Haude(0.5f, 30, 1 - 0.2f, 1), 7.0f);
  EXPECT_FLOAT_EQ(ek::HaudeDeficit(40, 30), 0.0f);
  // a two-day step gets two days' worth and a cap of 14
  EXPECT_NEAR(ek::Hamon(1, 0.6f, ek::SaturationVaporPressure(20), 20, 2), 2 * 3.4223, 2e-4);
  EXPECT_NEAR(ek::Wendling(0, 0.2f, 1, 15, 2), 2 * 0.1662, 1e-4);
  EXPECT_FLOAT_EQ(ek::Haude(0.5f, 30, 1 - 0.2f, 2), 14.0f);
}

TEST(ClearSky, SubStepsTransmissivityAndCubics) {
  const double rg = ek::ClearSkySubStep(0.5f, 1, 0.75f) + ek::ClearSkySubStep(0.8f, 1, 0.75f);
  EXPECT_NEAR(rg, 1168.997, 1e-3);
  EXPECT_DOUBLE_EQ(ek::ClearSkySubStep(-0.1f, 1, 0.75f), 0.0);
  EXPECT_DOUBLE_EQ(ek::ClearSkySubStep(0.0f, 1, 0.75f), 0.0);
  EXPECT_NEAR(ek::Transmissivity(0.7f, 0.05f, 21, 6), 0.65001, 1e-5);
  const float rg4[4] = {0.25f, 0.5f, 0.25f, 0};
  EXPECT_NEAR(ek::Cubic(rg4, 0.5), 0.5625, 1e-7);
  const float cs[4] = {0.072f, -0.808f, 1.749f, -0.239f};
  EXPECT_NEAR(ek::Cubic(cs, 0.6), 0.16522, 1e-5);
}

// The land-use terms are remembered by their arguments: a layer gives the
// same bits whatever was computed before it, for more distinct parameters
// than the memory holds, and a root of e handed in is the one taken inside.
TEST(PenmanMonteithKernel, TheSameInputsGiveTheSameBitsInAnyOrder) {
  struct Out {
    float t, i, s, energy;
    double ra1;
  };
  const auto layer = [](int32_t n, bool giveRoot) {
    ek::LayerInput in = ReferenceLayer(n % 2 == 0);
    in.lai = 0.5 + (n % 37) * 0.25;
    in.cover = 0.3 + (n % 11) * 0.06;
    in.z0 = 0.01 + (n % 53) * 0.05;
    in.kExt = 0.2 + (n % 5) * 0.05;
    in.e = 4 + (n % 13);
    if (giveRoot) in.rootE = std::sqrt(in.e);
    double ra1 = 0;
    float energy = 0;
    const ek::LayerResult r = ek::PenmanMonteithLayer(in, ra1, energy);
    return Out{r.transpiration, r.interception, r.soil, energy, ra1};
  };
  constexpr int32_t kInputs = 700;
  std::vector<Out> forward;
  for (int32_t n = 0; n < kInputs; ++n) forward.push_back(layer(n, false));
  for (int32_t step = 0; step < kInputs; ++step) {
    const int32_t n = (step * 263) % kInputs;  // another order
    const Out o = layer(n, step % 3 == 0);
    EXPECT_EQ(std::memcmp(&o, &forward[static_cast<size_t>(n)], sizeof o), 0) << n;
  }
  // the falloff with height taken apart gives the shift's own bits
  for (float z : {0.0f, 412.5f, 2999.0f, -10.0f}) {
    const ek::TemperatureShift a = ek::DailyShift(0.7f, 8, z, 3000, 0.6f, 0.4f, 0.03f);
    const ek::TemperatureShift b =
        ek::DailyShiftOfFalloff(0.7f, 8, ek::HeightFalloff(z, 3000), 0.6f, 0.4f, 0.03f);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << z;
  }
}

// Cells side by side give each cell the bits of the one-cell functions, as
// the layer loop calls them for a top and only layer: across the branches
// of the roughness, the canopy resistance and the energy left, with the
// vapour pressure or the humidity given and the pressure given or taken
// from the elevation.
TEST(PenmanMonteithKernel, CellsSideBySideGiveEachCellItsOwnBits) {
  constexpr int32_t n = ek::kTopCells;
  Values values(12345);
  const auto next = [&](float lo, float hi) { return values.Next(lo, hi); };
  const auto pick = [&](std::initializer_list<float> edges, float lo, float hi) {
    return values.Pick(edges, lo, hi);
  };
  int32_t compared = 0;
  for (int32_t round = 0; round < 400; ++round) {
    ek::TopLayerStep step;
    step.fractions[0] = next(0.01f, 0.99f);
    step.fractions[1] = 1 - step.fractions[0];
    step.c0 = next(0.1f, 0.4f);
    const float interval = round % 5 == 0 ? 720.0f : 1440.0f;
    step.stefanHours = 5.67e-8 * (interval / 60);
    step.interval = interval;
    step.vapourGiven = round % 2 == 0;
    step.pressureGiven = round % 3 == 0;
    float tNight[n], tDay[n], z[n], pressure[n], vapour[n], humidity[n], u[n], z0[n], lai[n],
        cover[n], rsc[n], rsi[n], res[n], s[n], rns[n];
    for (int32_t j = 0; j < n; ++j) {
      tNight[j] = next(-25, 25);
      tDay[j] = tNight[j] + next(-2, 12);
      z[j] = next(-50, 3500);
      pressure[j] = next(650, 1040);
      vapour[j] = pick({0.0f, 40.0f}, 0.5f, 30);
      humidity[j] = pick({0.0f, 1.0f, 1.2f}, 0.1f, 1);
      u[j] = pick({0.0f}, 0, 15);
      z0[j] = pick({2.0f, 2.5f, 0.001f}, 0.01f, 3);
      lai[j] = pick({0.0f, -1.0f}, 0, 8);
      cover[j] = pick({0.0f, 1.0f}, 0, 1);
      rsc[j] = pick({0.0f, -5.0f}, 20, 400);
      rsi[j] = pick({0.0f}, 0, 50);
      res[j] = pick({0.0f}, 50, 500);
      s[j] = pick({0.0f, 1.0f}, 0, 1);
      rns[j] = pick({0.0f}, 0, 6000);
    }
    ek::TopLayerCells cells;
    cells.tNight = tNight;
    cells.tDay = tDay;
    cells.z = z;
    cells.pressure = pressure;
    cells.vapour = vapour;
    cells.humidity = humidity;
    cells.u = u;
    cells.cover = cover;
    cells.rsi = rsi;
    cells.res = res;
    cells.s = s;
    cells.rns = rns;
    KeptTerms kept(step.kExt);
    ek::RenewVegetationTerms(step.kExt, kept.Rows(lai, cover, rsc, z0));
    kept.GiveTo(cells);
    ek::TopLayerParts side;
    ek::PenmanMonteithTopLayer(step, cells, side);
    for (int32_t j = 0; j < n; ++j) {
      ek::LayerInput li;
      li.u = u[j];
      li.z0 = z0[j];
      li.lai = lai[j];
      li.cover = cover[j];
      li.rsc = rsc[j];
      li.rsi = rsi[j];
      li.res = res[j];
      li.s = s[j];
      li.rns = rns[j];
      li.c0 = step.c0;
      li.stefanHours = step.stefanHours;
      li.interval = interval;
      const ek::LayerShares shares = ek::SharesOf(li);
      if (step.vapourGiven) li.rootE = std::sqrt(static_cast<double>(vapour[j]));
      double ra1 = 0;
      float energy[2] = {0, 0};
      const float temps[2] = {tNight[j], tDay[j]};
      for (int32_t part = 0; part <= 1; ++part) {
        li.day = part == 1;
        li.t = temps[part];
        li.fraction = step.fractions[part];
        li.pressure = step.pressureGiven ? pressure[j] : ek::AirPressure(z[j], li.t);
        li.es = ek::SaturationVaporPressure(static_cast<float>(li.t));
        li.e = step.vapourGiven ? vapour[j] : humidity[j] * li.es;
        const ek::LayerResult one =
            ek::PenmanMonteithLayer(li, shares, ek::PartTermsOf(li), ra1, energy[part]);
        const float got[3] = {side.transpiration[part][j], side.interception[part][j],
                              side.soil[part][j]};
        const float want[3] = {one.transpiration, one.interception, one.soil};
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
            << "round " << round << " cell " << j << " part " << part << ": " << got[0] << " "
            << want[0] << ", " << got[1] << " " << want[1] << ", " << got[2] << " " << want[2];
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 400 * n * 2);
}

// The kept terms of the vegetation are at every step those the cell alone
// takes of its vegetation then: from the start (a vegetation all 0 needs no
// renewal), when one of lai, cover, rsc or z0 changes, and when it changes
// only in its bits (-0 for 0, whose log is another; a NaN for the same NaN).
TEST(PenmanMonteithKernel, KeptVegetationTermsFollowEveryChangeOfTheVegetation) {
  constexpr int32_t n = ek::kTopCells;
  constexpr double kExt = 0.3;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Values values(4242);
  float vegetation[4][n] = {};  // lai, cover, rsc, z0
  KeptTerms kept(kExt);
  int32_t compared = 0;
  for (int32_t round = 0; round < 300; ++round) {
    // the first round keeps the vegetation all 0; then a cell changes one
    // of its values now and then
    for (int32_t j = 0; round > 0 && j < n; ++j) {
      if (values.Next(0, 1) < 0.5f) continue;
      const auto k = static_cast<size_t>(values.Next(0, 4));
      float& v = vegetation[std::min<size_t>(k, 3)][j];
      const float flipped = -v;
      v = values.Pick({0.0f, -0.0f, nan, 2.0f, flipped}, k == 2 ? 20.0f : 0.001f,
                      k == 2 ? 400.0f : 3.0f);
    }
    ek::RenewVegetationTerms(kExt, kept.Rows(vegetation[0], vegetation[1], vegetation[2],
                                             vegetation[3]));
    for (int32_t j = 0; j < n; ++j) {
      ek::LayerInput li;
      li.kExt = kExt;
      li.lai = vegetation[0][j];
      li.cover = vegetation[1][j];
      li.rsc = vegetation[2][j];
      li.z0 = vegetation[3][j];
      const double want[4] = {ek::SharesOf(li).absorbedShare, ek::TopResistance(li.z0, 0),
                              ek::CanopyResistance(false, li.lai, li.cover, li.rsc),
                              ek::CanopyResistance(true, li.lai, li.cover, li.rsc)};
      const double got[4] = {kept.absorbedShare[j], kept.roughnessTerm[j],
                             kept.canopyResistance[0][j], kept.canopyResistance[1][j]};
      EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
          << "round " << round << " cell " << j << ": " << got[0] << " " << want[0] << ", "
          << got[1] << " " << want[1] << ", " << got[2] << " " << want[2] << ", " << got[3]
          << " " << want[3];
      ++compared;
    }
  }
  EXPECT_EQ(compared, 300 * n);
}

// The real evapotranspiration of cells side by side gives each cell what
// it gives the cell alone: around 60 % of
// the capacity, a storage that runs short, no capacity, a storage of
// nodata, cells without land use, snow of nodata, with and without the
// interception evaporation.
TEST(RealEvapotranspirationKernel, CellsSideBySideGiveEachCellItsOwnBits) {
  constexpr int32_t n = ek::kRealCells;
  constexpr float kNodata = -9999;
  Values values(777);
  const auto pick = [&](std::initializer_list<float> edges, float lo, float hi) {
    return values.Pick(edges, lo, hi);
  };
  const float justBelow = std::nextafter(0.6f, 0.0f);
  int32_t compared = 0;
  for (int32_t round = 0; round < 500; ++round) {
    float storage[n], capacity[n], landuse[n], rate[n], potential[n], snow[n], ei[n];
    for (int32_t j = 0; j < n; ++j) {
      storage[j] = pick({0.6f, justBelow, kNodata, 0.0f}, 0, 1.1f);
      capacity[j] = pick({0.0f, -1.0f, kNodata}, 0.5f, 300);
      landuse[j] = pick({kNodata}, 1, 3);
      rate[j] = pick({0.0f}, 0, 8);
      potential[j] = pick({0.0f}, 0, 5);
      snow[j] = pick({kNodata, 0.0f}, 0, 1);
      ei[j] = pick({kNodata}, 0, 2);
    }
    const bool withLanduse = round % 3 != 0, withInterception = round % 2 == 0;
    float side[4][n];
    float sideStorage[n];
    std::memcpy(sideStorage, storage, sizeof storage);
    ek::RealTopLayerCells cells;
    cells.storage = sideStorage;
    cells.capacity = capacity;
    cells.landuse = withLanduse ? landuse : nullptr;
    cells.rate = rate;
    cells.potential = potential;
    cells.snow = snow;
    cells.interception = withInterception ? ei : nullptr;
    cells.transpiration = side[0];
    cells.evaporation = side[1];
    cells.total = side[2];
    ek::RealTopLayer(cells, kNodata);
    for (int32_t j = 0; j < n; ++j) {
      // the same cell alone
      float s = storage[j], real = 0, evaporation = 0, total = 0;
      ek::RealTopLayerCells one;
      one.storage = &s;
      one.capacity = capacity + j;
      one.landuse = withLanduse ? landuse + j : nullptr;
      one.rate = rate + j;
      one.potential = potential + j;
      one.snow = snow + j;
      one.interception = withInterception ? ei + j : nullptr;
      one.transpiration = &real;
      one.evaporation = &evaporation;
      one.total = &total;
      ek::RealTopLayerCell(one, kNodata);
      const float want[4] = {real, evaporation, total, s};
      const float got[4] = {side[0][j], side[1][j], side[2][j], sideStorage[j]};
      EXPECT_EQ(std::memcmp(got, want, sizeof got), 0)
          << "round " << round << " cell " << j << ": " << got[0] << " " << want[0] << ", "
          << got[1] << " " << want[1] << ", " << got[2] << " " << want[2] << ", " << got[3]
          << " " << want[3];
      ++compared;
    }
  }
  EXPECT_EQ(compared, 500 * n);
}
