/*
 * Drives the snow evaporation and real evapotranspiration phases on a small catchment and checks
 * how water moves between grids at a single cell. The fixture creates the grids, builds the model
 * and runs one potential step; a test then overwrites the cell's potential rates and storages,
 * runs one or both phases and reads the same cell back. Grids outlive a rebuild of the model, so
 * each case sets the values it depends on again. Values must be set after the setup, because its
 * potential step computes the potential rates. The last test checks the quadratic solver by
 * itself.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "EvapotranspirationCatchment.h"
#include "core/GridNames.h"
#include "radiation_et_snow/EvapotranspirationKernels.h"

namespace {

constexpr float kNodata = -9999;

// The two phases after the potential step: the snow evaporation and the
// real evapotranspiration, on grids a test sets after one potential step of
// Penman-Monteith (hourly) or Hamon (daily).
class EtPhases : public EvapotranspirationCatchment {
 protected:
  struct Options {
    int32_t method = 1;
    int32_t layers = 1;
    bool lake = false;
    bool interception = true;
  };
  // The grids once, then the model; again builds only the model (the grids
  // keep their values unless the test sets them).
  void SetUpModel(const Options& o) {
    if (et) {
      BuildModel(o);
      return;
    }
    if (o.layers > 1) UseLayers(o.layers);
    if (o.method != 1) {
      interval = "1440";
      rows[1] = std::to_string(o.method) + "  method";
      AddGrid("landuse1", 1);
    }
    AddInputs(o.method, o.layers);
    AddGrid(std::string(gridname::SoilStorage), 0.8f);
    AddGrid(std::string(gridname::AvailableSoilMoisture), 100);
    const int32_t snow = AddGrid(std::string(gridname::SnowstorageSolid), 0);
    if (o.lake) {
      AddGrid(std::string(gridname::LakeCodes), 0);
      AddGrid(std::string(gridname::PondingStorage), 0);
      // The section text has to be in place before the build, as ReadLakeModel looks it up by its
      // heading afterwards.
      more = "[lake_model]\n1\n1\n0.05\n0.001\n";
    }
    if (o.interception) AddGrid("interception_evaporation0", 0.25f);
    // Kept because each rebuilt model has to be handed the snow grid again.
    snowIndex = snow;
    BuildModel(o);
  }
  // Links the storages and reads the lake section before the potential step, which comes last so
  // that a test can go straight on to the snow or real phase.
  void BuildModel(const Options& o) {
    ASSERT_EQ(Build(), 0) << out.str();
    et->LinkSoilStorage();
    et->SetSnowStorageGrid(Data(snowIndex));
    if (o.lake) et->ReadLakeModel("[lake_model]");
    et->PotentialEvapotranspiration(12, 15, 6, 1995);
  }
  int32_t snowIndex = 0;
  // Writes one cell only, row 1 and column 2; At reads the same one. The other cells keep their
  // values, which matters for zone means.
  void Set(const std::string& name, float value) { Data(FindIndex(name))[1][2] = value; }
  float At(const std::string& name) const { return Data(FindIndex(name))[1][2]; }
  void Snow() { et->SnowEvaporation(12, 15, 6, 1995); }
  void Real() { et->RealEvapotranspiration(12, 15, 6, 1995); }
};

TEST_F(EtPhases, RealEvapotranspirationOfOneLayer) {
  struct Case {
    std::string what;
    float rel, capacity, pt, potEvap, lakeCode, ponding;
    float real1, realEvap, relAfter, pondingAfter, ptAfter;
  };
  // Storage is a fraction of the capacity, so a loss in mm is divided by it: at 0.3 the rate of 2
  // is halved to 1 and leaves 0.3 - 1/100 = 0.29. Transpiration draws first: 0.8 of a capacity of
  // 1 gives 0.8 mm and nothing is left for the soil evaporation. A lake cell with 1.5 mm of
  // ponding transpires just that; 0.5 stays in the potential rate, and the soil loses only the 1
  // mm of soil evaporation.
  const Case cases[] = {
      {"rel 0.3 reduces", 0.3f, 100, 2, 0, 0, 0, 1, 0, 0.29f, 0, 2},
      {"rel 0.6 does not", 0.6f, 100, 2, 0, 0, 0, 2, 0, 0.58f, 0, 2},
      {"the storage limits the soil evaporation", 0.005f, 100, 0, 1, 0, 0, 0, 0.5f, 0, 0, 0},
      {"the storage limits the transpiration", 0.8f, 1, 2, 1, 0, 0, 0.8f, 0, 0, 0, 2},
      {"no capacity: no soil water", 0.5f, 0, 2, 1, 0, 0, 0, 0, 0.5f, 0, 2},
      {"a capacity of nodata: no soil water", 0.5f, kNodata, 2, 1, 0, 0, 0, 0, 0.5f, 0, 2},
      {"lake cell: from the ponding", 0.8f, 100, 2, 1, 1, 5, 2, 0, 0.8f, 3, 0},
      {"lake cell, little ponding: the rest from the soil", 0.8f, 100, 2, 1, 1, 1.5f, 1.5f, 1,
       0.79f, 0, 0.5f},
      {"lake cell, ponding 1 mm: from the soil", 0.8f, 100, 2, 1, 1, 1, 2, 1, 0.77f, 1, 2},
      {"lake code 0 is no lake", 0.8f, 100, 2, 1, 0, 5, 2, 1, 0.77f, 5, 2},
  };
  // Creates the grids first, so that the loop can set the lake code before it rebuilds the model.
  SetUpModel({1, 1, true, true});
  for (const Case& c : cases) {
    // the lake cells are known from the lake section on
    Set("lake_codes", c.lakeCode);
    SetUpModel({1, 1, true, true});
    Set("soil_storage", c.rel);
    Set("available_soil_moisture", c.capacity);
    Set("pot_transpiration1", c.pt);
    Set("potential_evaporation", c.potEvap);
    Set("ponding_storage", c.ponding);
    Set("snow_evaporation", 0.125f);
    Real();
    EXPECT_FLOAT_EQ(At("real_transpiration1"), c.real1) << c.what;
    EXPECT_FLOAT_EQ(At("real_evaporation"), c.realEvap) << c.what;
    EXPECT_NEAR(At("soil_storage"), c.relAfter, 1e-6) << c.what;
    EXPECT_FLOAT_EQ(At("ponding_storage"), c.pondingAfter) << c.what;
    EXPECT_FLOAT_EQ(At("pot_transpiration1"), c.ptAfter) << c.what;
    // Grid 0 holds the total: transpiration, interception 0.25, snow evaporation 0.125 and soil
    // evaporation.
    EXPECT_FLOAT_EQ(At("real_transpiration0"), c.real1 + 0.25f + 0.125f + c.realEvap) << c.what;
  }
}

TEST_F(EtPhases, WithoutTheInterceptionTheTotalLacksItsPartUntilTheGridAppears) {
  SetUpModel({1, 1, false, false});
  Set("pot_transpiration1", 1);
  Set("potential_evaporation", 0.5f);
  Set("snow_evaporation", 0.125f);
  Real();
  EXPECT_FLOAT_EQ(At("real_transpiration0"), 1.625f);
  // The grid is added to a model already built; the next potential step is enough for the total to
  // include it. The rates are set again to the same values, so the totals 1.625 and 1.875 differ
  // by the interception alone.
  const int32_t i = AddGrid("interception_evaporation0", 0.25f);
  Data(i)[1][2] = 0.25f;
  et->PotentialEvapotranspiration(13, 15, 6, 1995);
  Set("pot_transpiration1", 1);
  Set("potential_evaporation", 0.5f);
  Set("snow_evaporation", 0.125f);
  Real();
  EXPECT_FLOAT_EQ(At("real_transpiration0"), 1.875f);
}

TEST_F(EtPhases, OutsideTheDomainTheRealTranspirationIsNodata) {
  grids[0][1][2] = kNodata;  // the zone grid
  SetUpModel({1, 1, false, true});
  const float storage = At("soil_storage");
  Real();
  EXPECT_EQ(At("real_transpiration0"), kNodata);
  EXPECT_EQ(At("real_transpiration1"), kNodata);
  EXPECT_EQ(At("soil_storage"), storage);
}

// Both layers draw on one soil storage: 0.8 - (1 + 1.5 + 0.5)/100 = 0.77. A second layer without
// land use gets 0, not nodata, and the soil evaporation of 0.5 is still taken once.
TEST_F(EtPhases, SeveralLayersTakeTheSoilEvaporationOncePerCell) {
  struct Case {
    std::string what;
    float landuse2;
    float real2, realEvap;
  };
  const Case cases[] = {{"both layers", 1, 1.5f, 0.5f},
                        {"the second without land use", kNodata, 0, 0.5f}};
  for (const Case& c : cases) {
    SetUpModel({1, 2, false, true});
    Set("landuse2", c.landuse2);
    Set("soil_storage", 0.8f);
    Set("pot_transpiration1", 1);
    Set("pot_transpiration2", 1.5f);
    Set("potential_evaporation", 0.5f);
    Set("snow_evaporation", 0);
    Real();
    EXPECT_FLOAT_EQ(At("real_transpiration1"), 1) << c.what;
    EXPECT_FLOAT_EQ(At("real_transpiration2"), c.real2) << c.what;
    EXPECT_FLOAT_EQ(At("real_evaporation"), c.realEvap) << c.what;
    EXPECT_NEAR(At("soil_storage"), 0.8 - (1 + c.real2 + c.realEvap) / 100, 1e-6) << c.what;
    EXPECT_FLOAT_EQ(At("real_transpiration0"), 1 + c.real2 + c.realEvap + 0.25f) << c.what;
  }
}

TEST_F(EtPhases, WithoutLandUseInAnyLayerNoSoilWaterEvaporates) {
  // Hamon: the layer test reads the settings object's land-use grid
  SetUpModel({2, 1, false, true});
  Set("landuse1", kNodata);
  Set("pot_transpiration1", 1);
  Set("potential_evaporation", 0.5f);
  Set("snow_evaporation", 0);
  Real();
  EXPECT_FLOAT_EQ(At("real_transpiration1"), 0);
  EXPECT_FLOAT_EQ(At("real_evaporation"), 0);
  EXPECT_FLOAT_EQ(At("soil_storage"), 0.8f);
  // Only the interception is left in the total.
  EXPECT_FLOAT_EQ(At("real_transpiration0"), 0.25f);
}

TEST_F(EtPhases, SnowEvaporationTakesThePotentialRatesUpToTheSnow) {
  struct Case {
    std::string what;
    int32_t method;
    float landuse, snow, pt, potEvap;
    float snowEvap, snowAfter, ptAfter, potEvapAfter;
  };
  // Transpiration takes the snow before the soil rate does: 0.4 mm of snow lowers a rate of 1 to
  // 0.6 and leaves the soil rate at 1. With 5 mm both rates are met in full, 1 + 0.5 = 1.5, and
  // 3.5 mm remain.
  const Case cases[] = {
      {"less snow than the rate", 1, 1, 0.4f, 1, 1, 0.4f, 0, 0.6f, 1},
      {"more snow than the rates", 1, 1, 5, 1, 0.5f, 1.5f, 3.5f, 0, 0},
      {"no snow", 1, 1, 0, 1, 0.5f, 0, 0, 1, 0.5f},
      {"no land use: the soil rate only", 2, kNodata, 0.4f, 1, 1, 0.4f, 0, 1, 0.6f},
      {"Hamon with land use", 2, 1, 0.4f, 1, 1, 0.4f, 0, 0.6f, 1},
  };
  for (const Case& c : cases) {
    SetUpModel({c.method, 1, false, true});
    Set("landuse1", c.landuse);
    Set("snowstorage_solid", c.snow);
    Set("pot_transpiration1", c.pt);
    // The 7, 3 and 9 are markers that show whether the phase writes to these grids.
    Set("pot_transpiration0", 7);
    Set("potential_InterceptionEvap1", 3);
    Set("potential_evaporation", c.potEvap);
    Set("real_transpiration1", 9);
    Snow();
    EXPECT_FLOAT_EQ(At("snow_evaporation"), c.snowEvap) << c.what;
    EXPECT_FLOAT_EQ(At("snowstorage_solid"), c.snowAfter) << c.what;
    EXPECT_FLOAT_EQ(At("pot_transpiration1"), c.ptAfter) << c.what;
    EXPECT_FLOAT_EQ(At("potential_evaporation"), c.potEvapAfter) << c.what;
    EXPECT_FLOAT_EQ(At("pot_transpiration0"), 7) << c.what;
    EXPECT_FLOAT_EQ(At("potential_InterceptionEvap1"), 3) << c.what;
    // The real transpiration is set to 0 only where there is snow but no land use; otherwise the
    // marker 9 stays.
    EXPECT_FLOAT_EQ(At("real_transpiration1"), c.snow > 0 && c.landuse == kNodata ? 0 : 9)
        << c.what;
  }
}

// The snow evaporation's statistic of a step is added by the real phase that
// follows it; without one, before the next snow phase or at the end: the
// same rows either way, one per step.
TEST_F(EtPhases, TheSnowEvaporationStatisticHasItsRowsWithOrWithoutARealPhase) {
  // Returns the whole statistic file of one run. The second run rebuilds the model on the same
  // grids, and the file starts anew.
  const auto statisticText = [&](bool real) {
    // the total weighs the zones by their area shares
    zoneTable[1].rel = 0.5;
    zoneTable[2].rel = 0.5;
    SetUpModel({1, 1, false, true});
    for (float snow : {5.0f, 0.3f}) {
      Set("snowstorage_solid", snow);
      Set("pot_transpiration1", 1);
      Set("potential_evaporation", 0.5f);
      Snow();
      if (real) Real();
    }
    // Must come before the file is read: without a real phase, the row of the last step is still
    // pending here.
    et->ClearMemory();
    std::ifstream file("snowevap.txt");
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  const std::string withReal = statisticText(true);
  const std::string alone = statisticText(false);
  EXPECT_EQ(withReal, alone);
  // three header lines and a row of each step: the cell's 1.5 and 0.3 over
  // the six cells of its zone, at half the area
  std::istringstream lines(withReal);
  std::vector<std::string> lineList;
  for (std::string line; std::getline(lines, line);) lineList.push_back(line);
  ASSERT_EQ(lineList.size(), 5u) << withReal;
  // 1.5 / 6 cells * 0.5 = 0.125, and for the second step 0.3 / 6 * 0.5 = 0.025. Both steps use the
  // same date, so only the value tells the rows apart.
  EXPECT_EQ(lineList[3], "1995\t 6\t15\t12\t0.12500");
  EXPECT_EQ(lineList[4], "1995\t 6\t15\t12\t0.02500");
}

TEST_F(EtPhases, BothPhasesPrintTheirProgressLines) {
  SetUpModel({1, 1, false, true});
  // Drops what the setup printed, leaving only the lines of the two phases.
  out.str("");
  Snow();
  Real();
  EXPECT_EQ(out.str(),
            "    snow_evaporation 15.6.1995 12. h (time of meteo data)\n"
            " real evapotranspir. 15.6.1995 12. h (time of meteo data)\n");
}

TEST_F(EtPhases, SnowEvaporationNeedsTheSnowGrid) {
  SetUpModel({1, 1, false, true});
  // With no snow grid the phase returns without touching its result, so the 0.5 set below
  // survives.
  et->SetSnowStorageGrid(nullptr);
  Set("snow_evaporation", 0.5f);
  Snow();
  EXPECT_FLOAT_EQ(At("snow_evaporation"), 0.5f);
}

TEST(EtQuadratic, TwoOneOrNoRoots) {
  struct Case {
    float p, q;
    int32_t roots;
    float x1, x2;
  };
  // Roots of x² + px + q in ascending order: p = -3, q = 2 gives 1 and 2. A double root counts as
  // one but fills both outputs; without a real root both become 0, replacing the 7 they start
  // with.
  const Case cases[] = {{-3, 2, 2, 1, 2}, {-2, 1, 1, 1, 1}, {0, 1, 0, 0, 0}, {2, -3, 2, -3, 1}};
  for (const Case& c : cases) {
    float x1 = 7, x2 = 7;
    EXPECT_EQ(etkernel::SolveQuadratic(c.p, c.q, x1, x2), c.roots) << c.p << " " << c.q;
    EXPECT_FLOAT_EQ(x1, c.x1) << c.p << " " << c.q;
    EXPECT_FLOAT_EQ(x2, c.x2) << c.p << " " << c.q;
  }
}

}  // namespace
