#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SoilCatchment.h"
#include "core/GridNames.h"
#include "soil/InfiltrationExcess.h"
#include "soil/SoilCellStep.h"
#include "soil/SubbasinStep.h"

namespace {

// Within 1e-5 relative (absolute near 0).
void ExpectNear(double actual, double expected, const std::string& what) {
  EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::fabs(expected))) << what;
}

const std::string kInfiltrationOn = "1\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n";

// Kernel parameters of a subbasin: m 20 mm, Kkorr 1, Pgrenz 5, Rrueck 0.5,
// no interflow storage.
soilstep::SubbasinParameters KernelParameters(float SDmean) {
  soilstep::SubbasinParameters p;
  p.SDmean = SDmean;
  p.m = 20;
  p.Kkorr = 1;
  p.Pgrenz = 5;
  p.rueck = 0.5f;
  return p;
}

// One subbasin of one cell at dt 60 with m 0.02 m, Tkorr 1e-6, Kkorr 1,
// k_ELS_QD 0.001 h, SHmax 10, k_ELS_QI 10 h, Pgrenz 5, Rrueck 0.5, other
// parameters 0; lambda 8, Ksat 1e-6 m/s, drainable porosity 0.1, root depth
// 1 m, nFK 100, SB 0.5.
class SoilStep : public SoilCatchment {
 protected:
  void OneCell(float SDini) {
    Shape(1, 1, {1});
    Grid(std::string(gridname::AvailableSoilMoisture), 100);
    Table(SDini);
  }
  // The parameters of the one-cell subbasin for every subbasin.
  void Table(float SDini) {
    const float table[14] = {0.02f, 1e-6f, 1, 0.001f, 10, 10, 0, 0, 0, 0, SDini, 5, 0.5f, 0};
    std::copy(std::begin(table), std::end(table), std::begin(defaults));
  }
  void Rain(float mm) {
    FloatMatrix p = store[static_cast<size_t>(soil->FindGrid("precipitation"))].data;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) p[i][j] = mm;
  }
  void Rain(const std::vector<float>& mm) {
    FloatMatrix p = store[static_cast<size_t>(soil->FindGrid("precipitation"))].data;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) p[i][j] = mm[static_cast<size_t>((i - 1) * cols + j - 1)];
  }
  void Step(int64_t hour = 1) { soil->TimeStep(hour, 1, 6, 1995); }
  float Runoff(int32_t k) const { return soil->GetRunoffMatrix()[0][k]; }
  const SoilZoneState& S() const { return soil->State(); }
};

TEST_F(SoilStep, OneCellSubbasin) {
  struct Case {
    float SDini, rain;
    float SB, SUZ, SIF, SD, SSP, recharge, QB, QD, QI, SDmean, runoff;
  };
  const float n = -1;  // not checked
  const Case cases[] = {
      {0.5f, 20, 0.55f, 14.704494f, 0, 50, 0, 0.295506f, 0.099131f, 0, 0, 49.803625f, n},
      {0.5f, 60, 0.55f, 40 - 0.295506f, 9.048374f, 50, 0, 0.295506f, 0.099131f, 5, 0.951626f, n,
       6.050757f},
      {0.2f, 20, 0.85f, 14.704494f, 0, 50, 0.6f, 0.295506f, 0.444275f, 0, 0, 50.148769f,
       0.444275f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.SDini) + " / " + std::to_string(c.rain));
    OneCell(c.SDini);
    ASSERT_EQ(Build(), 0) << Messages();
    Rain(c.rain);
    Step();
    ExpectNear(At("soil_storage", 1, 1), c.SB, "SB");
    ExpectNear(At("unsaturated_zone_storage", 1, 1), c.SUZ, "SUZ");
    ExpectNear(At("interflow_itorage", 1, 1), c.SIF, "SIF");
    ExpectNear(At("saturation_deficite", 1, 1), c.SD, "SD");
    ExpectNear(At("saturated_soil_partition", 1, 1), c.SSP, "SSP");
    ExpectNear(S().RechargeMean[1], c.recharge, "recharge");
    ExpectNear(S().QB[1], c.QB, "QB");
    ExpectNear(S().QD[1], c.QD, "QD");
    ExpectNear(S().QI[1], c.QI, "QI");
    ExpectNear(At("directflow", 1, 1), c.QD, "directflow");
    ExpectNear(At("interflow", 1, 1), c.QI, "interflow");
    if (c.SDmean != n) ExpectNear(S().SDmean[1], c.SDmean, "SDmean");
    if (c.runoff != n) ExpectNear(Runoff(1), c.runoff, "RunoffMatrix");
    ExpectNear(At("soil_storage_old", 1, 1), c.SB, "soil_storage_old");
  }
}

TEST_F(SoilStep, TheCellKernelOfARisingTable) {
  // SD 20 below SDroot 50: the table rises from SSP 0 to 0.6 and fills the
  // newly saturated part of the root zone from the saturated zone.
  soilstep::SubbasinParameters p = KernelParameters(20);
  p.SD_QI_lim = 10;
  p.kQI = std::exp(-60.0f / 600.0f);
  soilstep::CellInput in{0, 1, 0.1f, 100, 3.6f, 20, 0, false};
  soilstep::CellState s{0.5f, 0, 0, 0, 0, 1, 0.5f};
  const soilstep::CellOutput o = soilstep::SoilCell(p, in, s);
  ExpectNear(o.SD - p.SDmean, 30, "kapillarflow");
  ExpectNear(s.SB, 0.85f, "SB");
  ExpectNear(o.SD, 50, "SD");
  ExpectNear(s.SSP, 0.6f, "SSP");
}

TEST_F(SoilStep, ALakeCellPondsItsInput) {
  Shape(1, 2, {1, 1});
  Table(0.5f);
  Grid("lake_codes", {1, X});
  Grid("max_ponding_storage", 2);
  Grid("ponding_storage_top", 0);
  infiltrationSection = kInfiltrationOn;
  ASSERT_EQ(Build(DefaultTable(), "[lake_model]\n1\n1\n"), 0) << Messages();
  Rain(7);
  Step();
  EXPECT_FLOAT_EQ(At("ponding_storage_top", 1, 1), 7);
  EXPECT_FLOAT_EQ(At("ponding_storage_top", 1, 2), 0);
  EXPECT_EQ(At("soil_storage", 1, 1), 1);
  EXPECT_EQ(At("saturation_deficite", 1, 1), 0);
  EXPECT_EQ(At("inaktive_field_capacity", 1, 1), 1);
  EXPECT_EQ(At("inaktive_soil_moisture", 1, 1), 1);
  EXPECT_EQ(At("directflow", 1, 1), 0);
  // the infiltration leaves a lake cell alone: its water is the lake's
  EXPECT_EQ(At("infiltration_excess", 1, 1), 0);
  EXPECT_EQ(At("infiltration_saturation", 1, 1), 0);
  EXPECT_EQ(At("precipitation", 1, 1), 7);
  // a lake cell counts in the subbasin mean with a deficit of 0
  EXPECT_EQ(soil->FlowTimeQueue(1)[1].RelCellSum, 2);
}

TEST_F(SoilStep, TheFlowTimeQueueAndTheLinearStorage) {
  // the whole input runs off over snow: direct runoff 10 and 20 mm once
  Shape(1, 2, {1, 1});
  Table(0.5f);
  Grid(std::string(gridname::AvailableSoilMoisture), 100);
  Grid("flow_times", {1800, 5400});
  Grid("snowstorage_solid", 20);
  defaults[13] = 1;
  ASSERT_EQ(Build(), 0) << Messages();
  const float expected[] = {5, 10, 0};
  for (int32_t t = 0; t < 3; ++t) {
    Rain(t == 0 ? std::vector<float>{10, 20} : std::vector<float>{0, 0});
    Step(t + 1);
    ExpectNear(S().QDd[1], expected[t], "QDd step " + std::to_string(t + 1));
    ExpectNear(S().QD[1], expected[t], "QD step " + std::to_string(t + 1));
  }
  EXPECT_EQ(At("precipitation", 1, 1), 0);  // the snow share left the input

  OneCell(0.5f);
  Grid("snowstorage_solid", 20);
  defaults[3] = 1;  // k_ELS_QD 1 h
  defaults[13] = 1;
  ASSERT_EQ(Build(), 0) << Messages();
  const float smoothed[] = {0.632121f, 0.864665f, 0.950213f};
  for (int32_t t = 0; t < 3; ++t) {
    Rain(1);
    Step(t + 1);
    ExpectNear(S().QDd[1], 1, "QDd");
    ExpectNear(S().QD[1], smoothed[t], "QD step " + std::to_string(t + 1));
  }
}

TEST_F(SoilStep, SnowOfExactlyTenMillimetresGivesNoSurfaceRunoff) {
  OneCell(0.5f);
  Grid("snowstorage_solid", 10);
  defaults[13] = 1;
  ASSERT_EQ(Build(), 0) << Messages();
  Rain(4);
  Step();
  EXPECT_EQ(At("directflow", 1, 1), 0);
  ExpectNear(At("soil_storage", 1, 1), 0.54f, "SB");
}

TEST_F(SoilStep, DelayedBaseflow) {
  OneCell(0);
  Grid("soil_storage", 1);
  methode = 2;
  defaults[6] = 1;  // k_ELS_QBB 1 h
  defaults[7] = 1;  // alpha 1 mm/h
  ASSERT_EQ(Build(), 0) << Messages();
  Step();
  ExpectNear(S().QBBin[1], 1, "QBBin");
  ExpectNear(S().QBB[1], 0.632121f, "QBB");
  ExpectNear(Runoff(1), S().QD[1] + S().QI[1] + S().QB[1] + S().QBB[1], "RunoffMatrix");
}

TEST_F(SoilStep, AGlacierSubbasinKeepsItsRunoffEntry) {
  Shape(1, 2, {1, 2});
  Grid("ice_firn", {1, X});
  ASSERT_EQ(Build(), 0) << Messages();
  soil->GetRunoffMatrix()[0][1] = 3.5f;  // as the snow model's glacier storages give it
  Rain(3);
  for (int64_t h = 1; h <= 2; ++h) {
    Step(h);
    EXPECT_EQ(Runoff(1), 3.5f);
    EXPECT_EQ(S().SDmean[1], 0);
    EXPECT_EQ(S().QB[1], 0);
    EXPECT_GT(S().SDmean[2], 0);
  }
  EXPECT_EQ(At("soil_storage", 1, 1), 1);
  EXPECT_EQ(At("precipitation", 1, 1), 3);  // a glacier cell's input is the snow model's
}

// Without the snow model's glacier storages a glacier subbasin gives no
// runoff at all, from the first step on; the other subbasins keep theirs.
TEST_F(SoilStep, WithoutGlacierStoragesAGlacierSubbasinGivesNoRunoff) {
  std::vector<float> others;
  for (const bool storages : {true, false}) {
    SCOPED_TRACE(storages ? "with glacier storages" : "without");
    Shape(1, 2, {1, 2});
    Grid("ice_firn", {1, X});
    ASSERT_EQ(Build(), 0) << Messages();
    const float start = Runoff(1);
    EXPECT_GT(start, 0);  // the start value of a soil the glacier has not
    if (!storages) soil->WithoutGlacierStorages();
    Rain(3);
    for (int64_t h = 1; h <= 3; ++h) {
      Step(h);
      EXPECT_EQ(Runoff(1), storages ? start : 0.0f);
      if (storages)
        others.push_back(Runoff(2));
      else
        EXPECT_EQ(Runoff(2), others[static_cast<size_t>(h - 1)]);
    }
  }
}

TEST_F(SoilStep, GreenAmptKernel) {
  const float n = infiltration::FillablePorosity(50, 0, 0.1f, 100, 0.5f, 1);
  ExpectNear(n, 0.15f, "fillable porosity");
  struct Case {
    float x, P, markerBefore;
    float ts, F, excess, water, marker;
  };
  const Case cases[] = {
      {20, 0.2f, 0, 0.164634f, 12.144354f, 6.284517f, 13.715483f, 1},
      {20, 0.2f, 1, 0, 12.347037f, 6.12237f, 20 - 6.12237f, 1},
      {20, 1, 0, 0.164634f, 12.144354f, 0, 20, 1},
      {20, 0, 0, 0.164634f, 12.144354f, 20 - 12.144354f, 12.144354f, 1},
      {3.6f, 0.2f, 1, 0, 0, 0, 3.6f, 0},  // not above Ksat
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + " / " + std::to_string(c.P) + " / " +
                 std::to_string(c.markerBefore));
    const infiltration::Result r = infiltration::GreenAmpt(c.x, 3.6f, n, 100, c.P, c.markerBefore);
    ExpectNear(r.ts, c.ts, "ts");
    ExpectNear(r.F, c.F, "F");
    ExpectNear(r.excess, c.excess, "INFEX");
    ExpectNear(r.water, c.water, "input");
    EXPECT_EQ(r.marker, c.marker);
  }
  const infiltration::Result dry = infiltration::GreenAmpt(4, 3.6f, n, 100, 0.2f, 0);
  EXPECT_GT(dry.ts, 1);
  EXPECT_EQ(dry.excess, 0);
  EXPECT_EQ(dry.water, 4);
  EXPECT_EQ(dry.marker, 0);
}

// A cell that takes no more than its conductivity (or has none, or no
// porosity to fill) gets +0 in everything but its water, which keeps the
// bits of x: alone and beside a cell that saturates, or beside cells as dry.
TEST_F(SoilStep, GreenAmptOfADryCellGivesZerosAndTheInputBitForBit) {
  using F = lanes::Floats;
  struct Case {
    const char* what;
    float x, K, n;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {"input below K", 2, 3.6f, 0.15f},       {"input exactly K", 3.6f, 3.6f, 0.15f},
      {"negative zero input", -0.0f, 3.6f, 0.15f}, {"no conductivity", 20, 0, 0.15f},
      {"negative conductivity", 20, -1, 0.15f}, {"nothing to fill", 20, 3.6f, 0},
      {"negative porosity", 20, 3.6f, -0.1f},   {"porosity NaN", 20, 3.6f, nan},
      {"input NaN", nan, 3.6f, 0.15f},
  };
  const auto expectDry = [](const Case& c, float excess, float water, float marker, float ts,
                            float capacity) {
    SCOPED_TRACE(c.what);
    const float want[] = {0, c.x, 0, 0, 0};
    const float got[] = {excess, water, marker, ts, capacity};
    EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << "water " << water << ", x " << c.x;
  };
  for (const Case& c : cases) {
    for (const float before : {0.0f, 1.0f}) {
      const infiltration::Result r = infiltration::GreenAmpt(c.x, c.K, c.n, 100, 0.2f, before);
      expectDry(c, r.excess, r.water, r.marker, r.ts, r.F);
      // beside a saturating cell (lane 0) and beside dry ones only
      for (const float wetX : {20.0f, 1.0f}) {
        const F x = {wetX, c.x, c.x, c.x}, K = {3.6f, c.K, c.K, c.K}, n = {0.15f, c.n, c.n, c.n};
        const infiltration::ResultOf<F> w = infiltration::GreenAmpt<F>(
            x, K, n, lanes::Broadcast<F>(100), 0.2f, lanes::Broadcast<F>(before));
        EXPECT_EQ(w.marker[0], wetX > 3.6f ? 1 : 0);
        for (int32_t l = 1; l < lanes::kWidth; ++l)
          expectDry(c, w.excess[l], w.water[l], w.marker[l], w.ts[l], w.F[l]);
      }
    }
  }
}

TEST_F(SoilStep, GreenAmptInTheStep) {
  OneCell(0.5f);
  soilTable[1].suction = 100;
  Grid(std::string(gridname::SoilStorage), 0.5f);
  infiltrationSection = kInfiltrationOn;
  ASSERT_EQ(Build(), 0) << Messages();
  EXPECT_FLOAT_EQ(soil->MacroporeShare(), 0.2f);
  Rain(20);
  Step();
  ExpectNear(At("fillable_porosity", 1, 1), 0.15f, "fillable porosity");
  ExpectNear(At("infiltration_excess", 1, 1), 6.284517f, "INFEX");
  ExpectNear(At("directflow", 1, 1), 6.284517f, "in the direct runoff");
  ExpectNear(At("precipitation", 1, 1), 13.715483f, "input");
  EXPECT_EQ(At("infiltration_saturation", 1, 1), 1);
  EXPECT_NE(Messages().find("  infiltration_model 1.6.1995 1. h (time of meteo data)\n"
                            "          soil_model 1.6.1995 1. h (time of meteo data)\n"),
            std::string::npos)
      << Messages();
}

TEST_F(SoilStep, ANodataInputCountsAsNothing) {
  OneCell(0.5f);
  infiltrationSection = kInfiltrationOn;
  ASSERT_EQ(Build(), 0) << Messages();
  Rain(X);
  Step();
  for (const char* g : {"soil_storage", "unsaturated_zone_storage", "saturation_deficite",
                        "infiltration_excess", "directflow"})
    EXPECT_TRUE(std::isfinite(At(g, 1, 1)) && At(g, 1, 1) > -1) << g;
  EXPECT_EQ(At("soil_storage", 1, 1), 0.5f);
  EXPECT_EQ(At("infiltration_excess", 1, 1), 0);
  EXPECT_EQ(At("precipitation", 1, 1), X);
  EXPECT_TRUE(std::isfinite(Runoff(1)));
}

// A root zone without capacity takes no water; its share of the input takes
// the overflow path.
TEST_F(SoilStep, ARootZoneWithoutCapacity) {
  const soilstep::SubbasinParameters p = KernelParameters(20);
  struct Case {
    float nFKia, SBia, rootDepth;
    float SUZ, nFKiaAfter, SBiaAfter;  // before the recharge
  };
  const Case cases[] = {
      {0, 1, 1, 20, 0, 1},         // table in the root zone, no inactive storage: all to SUZ
      {10, 0.5f, 0, 15, 10, 1},    // deep table: 5 mm fill the inactive storage up
      {0.5f, 0.5f, 0, 20, 0.5f, 0.5f},  // an inactive storage below 1 mm takes nothing
  };
  for (const Case& c : cases) {
    soilstep::CellInput in{0, c.rootDepth, 0.1f, 0, 0, 20, 0, false};
    soilstep::CellState s{0.5f, 0, 0, 0, c.nFKia, c.SBia, 0.5f};
    const soilstep::CellOutput o = soilstep::SoilCell(p, in, s);
    SCOPED_TRACE(c.nFKia);
    EXPECT_EQ(s.SB, 0.5f);
    EXPECT_TRUE(std::isfinite(o.SD) && std::isfinite(s.SSP));
    EXPECT_EQ(o.recharge, 0);
    EXPECT_EQ(s.SUZ, c.SUZ);
    EXPECT_EQ(s.nFKia, c.nFKiaAfter);
    EXPECT_EQ(s.SBia, c.SBiaAfter);
  }
}

TEST_F(SoilStep, TheDeepTableRule) {
  const soilstep::SubbasinParameters p = KernelParameters(80);
  // no root zone below the table (SDroot 0): the inactive storage is
  // filled and emptied, never given a negative capacity
  {
    soilstep::CellInput in{0, 0, 0.1f, 100, 0, 0, 0, false};
    soilstep::CellState s{0.5f, 0, 0, 0, 5, 0.5f, 0.5f};
    const soilstep::CellOutput o = soilstep::SoilCell(p, in, s);
    EXPECT_EQ(s.nFKia, 0);
    EXPECT_EQ(o.SD, 80 + 2.5f);
    EXPECT_EQ(s.SSP, 1);
  }
  // SDroot above 0: nFKia = -t nFK and kapillarflow (1 - SBia)(nFKia + t nFK)
  for (const float nFKia : {50.0f, 170.0f, 200.0f}) {
    soilstep::CellInput in{0, 1, 0.1f, 100, 0, 0, 0, false};
    soilstep::CellState s{0.5f, 0, 0, 0, nFKia, 0.25f, 0.5f};
    const soilstep::CellOutput o = soilstep::SoilCell(p, in, s);
    const float SDroot = 0.1f * 1000.0f * 1 * 0.5f;
    const float t = 1 - 80 / SDroot;
    const float limit = 1 - nFKia / 100;
    SCOPED_TRACE(nFKia);
    if (t > limit) {
      EXPECT_EQ(s.nFKia, -t * 100);
      EXPECT_EQ(o.SD, 80 + (1 - 0.25f) * (nFKia + t * 100));
    } else {
      EXPECT_EQ(s.nFKia, nFKia);
      EXPECT_EQ(o.SD, 80);
    }
    EXPECT_EQ(s.SSP, t);
  }
}

TEST_F(SoilStep, TheQueueMovesOnByOneBin) {
  std::vector<ZoneRecord> q(4);
  for (int b = 1; b <= 3; ++b) q[static_cast<size_t>(b)] = ZoneRecord{1.0 * b, 10.0 * b, 1.0 * b, 0.1 * b, 2.0 * b};
  subbasinstep::AdvanceQueue(q);
  EXPECT_EQ(q[1].sx, 20);
  EXPECT_EQ(q[2].RelCellSum, 6);
  EXPECT_EQ(q[3].n + q[3].sx + q[3].RelCellSum, 0);
  EXPECT_EQ(q[1].zonenwert, 1);  // code and share stay with their bins
  EXPECT_DOUBLE_EQ(q[3].rel, 0.3);
}

}  // namespace

namespace {

// The last number of the last row of a statistic file.
double LastValue(const std::string& path) {
  std::ifstream f(path);
  std::string line, last;
  while (std::getline(f, line))
    if (!line.empty()) last = line;
  std::istringstream items(last);
  double v = 0;
  for (double x = 0; items >> x;) v = x;
  return v;
}

TEST_F(SoilStep, StatisticsOfCellsAreWeightedMeans) {
  Shape(1, 2, {1, 1});
  Table(0.5f);
  Grid(std::string(gridname::AvailableSoilMoisture), 100);
  Grid("RelCellArea", {0.5f, 1});
  infiltrationSection = kInfiltrationOn;
  ASSERT_EQ(Build(), 0) << Messages();
  Rain(std::vector<float>{4, 1});
  Step();
  const float sb = (0.5f * At("soil_storage", 1, 1) + At("soil_storage", 1, 2)) / 1.5f;
  const float qg = Runoff(1);
  soil->ClearMemory();
  soil.reset();
  EXPECT_NEAR(LastValue("stat_sb.txt"), sb, 1e-5);
  EXPECT_NEAR(LastValue("stat_qg.txt"), qg, 1e-5);
  EXPECT_NEAR(LastValue("stat_suz.txt"), 0, 1e-5);
  EXPECT_NEAR(LastValue("infex.sta"), 0, 1e-5);
}

}  // namespace

namespace {

// Two subbasins side by side in every row, with a lake cell and uneven
// weights whose sums round: after every step the subbasin records hold the
// count and the weight sum of adding their cells one by one in their order,
// from records cleared before the step.
TEST_F(SoilStep, TheSubbasinRecordsCountTheirCellsOnceEveryStep) {
  constexpr int32_t R = 3, C = 6;
  const std::vector<float> zones = {1, 1, 2, 2, 1, 2,  //
                                    2, 1, 1, 2, 2, 1,  //
                                    1, 2, 1, 1, 2, 2};
  Shape(R, C, zones);
  Table(0.5f);
  Grid(std::string(gridname::AvailableSoilMoisture), 100);
  std::vector<float> weights, lakes(R * C, X);
  for (int32_t n = 0; n < R * C; ++n) weights.push_back(0.1f + 0.7f * static_cast<float>(n % 5));
  lakes[8] = 1;
  Grid("RelCellArea", weights);
  Grid("lake_codes", lakes);
  Grid("max_ponding_storage", 2);
  Grid("ponding_storage_top", 0);
  infiltrationSection = kInfiltrationOn;
  ASSERT_EQ(Build(DefaultTable(), "[lake_model]\n1\n1\n"), 0) << Messages();
  // subbasin codes 1 and 2 are indices 1 and 2
  double n[3] = {}, weight[3] = {};
  for (size_t c = 0; c < zones.size(); ++c) {
    const size_t k = static_cast<size_t>(zones[c]);
    n[k] += 1;
    weight[k] += weights[c];
  }
  for (int64_t step = 1; step <= 3; ++step) {
    Rain(static_cast<float>(step) * 2);
    Step(step);
    for (int32_t k = 1; k <= 2; ++k) {
      SCOPED_TRACE("subbasin " + std::to_string(k) + ", step " + std::to_string(step));
      const ZoneRecord& r = soil->Subbasins().zones[k];
      EXPECT_EQ(r.n, n[k]);
      EXPECT_EQ(r.RelCellSum, weight[k]);
    }
  }
}

}  // namespace
