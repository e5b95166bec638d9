#include <omp.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SoilCatchment.h"
#include "TeamCompare.h"
#include "core/GridNames.h"
#include "settings/RootZone.h"
#include "soil/SubbasinStep.h"

namespace {

const std::string kInfiltrationOn = "1\n60\ninfex.grd\n0\ninfex.sta 1001\nsat.grd\n0\n0.2\n";

// A small catchment of two subbasins with two flow-time bins each, cell
// weights, delayed baseflow and the infiltration on: rain for 100 hourly
// steps, then dry; the roots change at two day ends as the daily vegetation
// update changes them.
class SoilWaterBalance : public SoilCatchment {
 protected:
  void SmallCatchment() {
    methode = 2;
    infiltrationSection = kInfiltrationOn;
    // m, Tkorr, Kkorr, k_ELS_QD, SHmax, k_ELS_QI, k_ELS_QBB, alpha, QBBini,
    // SUZini, SDini, Pgrenz, Rrueck, QDsnow
    const float table[14] = {0.02f, 1e-6f, 1, 2, 10, 5, 20, 0.05f, 0.01f, 2, 0.3f, 3, 0.5f, 0};
    std::copy(std::begin(table), std::end(table), std::begin(defaults));
    Shape(3, 4, {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1});
    // weighted means of the index are whole numbers (8 and 9), so the
    // topographic offsets of a subbasin add up to exactly 0
    Grid("RelCellArea", {1, 1, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 1, 1, 1});
    Grid("topographic_faktor", {6, 10, 7, 9, 7, 11, 8, 10, 9, 9, 8, 8});
    Grid("flow_times", {600, 5000, 3000, 7000, 5000, 600, 3600, 4000, 100, 7200, 200, 6000});
    soilTable[1].suction = 100;
  }
  // The rain of step t (1-based) at cell c.
  static float RainAt(int32_t t, size_t c) {
    if (t > 100) return 0;
    return (t % 5 == 0 ? 12.0f : 2.0f) + static_cast<float>(c % 3);
  }
  FloatMatrix G(std::string_view name) const {
    return store[static_cast<size_t>(soil->FindGrid(name))].data;
  }
  // The end-of-day rescaling of the root zone for every cell whose root
  // depth changes to depth(cell index).
  template <typename Depth>
  void ChangeRoots(Depth depth) {
    FloatMatrix R = G("root_depth1"), nFK = G("available_soil_moisture"), SB = G("soil_storage");
    FloatMatrix nFKia = G("inaktive_field_capacity"), SBia = G("inaktive_soil_moisture");
    FloatMatrix SSP = G("saturated_soil_partition"), SBold = G("soil_storage_old");
    for (size_t c = 0; c < soil->Cells().size(); ++c) {
      const SoilCell& cell = soil->Cells()[c];
      const int32_t i = cell.row, j = cell.col;
      RootZoneWater w{nFK[i][j], SB[i][j], nFKia[i][j], SBia[i][j], SSP[i][j], SBold[i][j]};
      const float after = depth(c);
      if (!RescaleRootZone(R[i][j], after, X, w)) continue;
      R[i][j] = after;
      nFK[i][j] = w.capacity;
      SB[i][j] = w.moisture;
      nFKia[i][j] = w.belowCapacity;
      SBia[i][j] = w.belowMoisture;
      SSP[i][j] = w.saturatedPartition;
      SBold[i][j] = w.moistureOld;
    }
  }
  void ExpectWithinBounds(int32_t t) {
    FloatMatrix SB = G("soil_storage"), SBia = G("inaktive_soil_moisture");
    FloatMatrix SUZ = G("unsaturated_zone_storage"), nFKia = G("inaktive_field_capacity");
    FloatMatrix SIF = G("interflow_itorage");
    for (const SoilCell& c : soil->Cells()) {
      const int32_t i = c.row, j = c.col;
      const float lim = soil->Parameters().SD_QI_lim[static_cast<size_t>(c.subbasin)];
      ASSERT_TRUE(SB[i][j] >= 0 && SB[i][j] <= 1) << t << ": SB " << SB[i][j];
      ASSERT_TRUE(SBia[i][j] >= 0 && SBia[i][j] <= 1.000001f) << t << ": SBia " << SBia[i][j];
      ASSERT_GE(SUZ[i][j], 0) << t;
      ASSERT_GE(nFKia[i][j], 0) << t;
      ASSERT_TRUE(SIF[i][j] >= 0 && SIF[i][j] <= lim) << t << ": SIF " << SIF[i][j];
    }
  }
};

TEST_F(SoilWaterBalance, ChangeOfStorageIsInputLessRunoff) {
  SmallCatchment();
  ASSERT_EQ(Build(), 0) << Messages();
  ASSERT_EQ(soil->MaxFlowTime()[1], 2);
  ASSERT_EQ(soil->MaxFlowTime()[2], 2);
  const double start[3] = {0, Water(1), Water(2)};
  double passed[3] = {0, 0, 0};  // input less runoff
  double through[3] = {0, 0, 0};
  double excess = 0;
  FloatMatrix P = G("precipitation");
  for (int32_t t = 1; t <= 300; ++t) {
    double rain[3] = {0, 0, 0}, weight[3] = {0, 0, 0};
    for (size_t c = 0; c < soil->Cells().size(); ++c) {
      const SoilCell& cell = soil->Cells()[c];
      P[cell.row][cell.col] = RainAt(t, c);
      rain[cell.subbasin] += cell.weight * static_cast<double>(RainAt(t, c));
      weight[cell.subbasin] += cell.weight;
    }
    soil->TimeStep((t - 1) % 24 + 1, 1 + (t - 1) / 24, 6, 1995);
    for (const SoilCell& cell : soil->Cells()) excess += G("infiltration_excess")[cell.row][cell.col];
    for (int32_t k = 1; k <= 2; ++k) {
      const double q = soil->GetRunoffMatrix()[0][k];
      ASSERT_GE(q, 0) << t;
      passed[k] += rain[k] / weight[k] - q;
      through[k] += rain[k] / weight[k] + q;
    }
    ExpectWithinBounds(t);
    if (t == 48) ChangeRoots([](size_t c) { return c % 2 == 0 ? 0.6f : 1.0f; });
    if (t == 144) ChangeRoots([](size_t c) { return c % 3 == 0 ? 1.6f : 1.3f; });
    if (t == 48 || t == 144) ExpectWithinBounds(t);
    // the roots that went shallow left capacity below the root zone
    if (t == 48) {
      EXPECT_GT(G("inaktive_field_capacity")[1][1], 0);
    }
  }
  EXPECT_GT(excess, 0);  // the infiltration took part
  for (int32_t k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    const double change = Water(k) - start[k];
    // single precision over the water that passed and the storages
    const double tolerance = 2e-6 * (through[k] + std::fabs(start[k]) + std::fabs(Water(k)));
    EXPECT_NEAR(change, passed[k], tolerance) << "through " << through[k];
    EXPECT_GT(std::fabs(change), 1);  // the storages did change
  }
  EXPECT_GT(soil->State().QBB[1], 0);  // the delayed baseflow took part
}

// The same steps give the same bytes whatever the threads and schedule, in
// every grid of every step and in the statistic files.
class SoilThreads : public SoilWaterBalance {
 protected:
  teamcompare::Run Steps() {
    teamcompare::Run run;
    run.build = [this] {
      methode = 2;
      infiltrationSection = kInfiltrationOn;
      // enough cells for the loops to run on the threads
      const int32_t r = 150, c = 120;
      std::vector<float> zones, topo, flow, weights;
      for (int32_t i = 0; i < r; ++i)
        for (int32_t j = 0; j < c; ++j) {
          zones.push_back(i < 3 && j < 4 ? X : static_cast<float>(1 + (i / 40) + 4 * (j / 60)));
          topo.push_back(5 + static_cast<float>((i * 7 + j * 3) % 11));
          flow.push_back(static_cast<float>((i * 13 + j * 29) % 20000));
          weights.push_back(0.5f + static_cast<float>((i + j) % 4) * 0.25f);
        }
      Shape(r, c, zones);
      Grid("topographic_faktor", topo);
      Grid("flow_times", flow);
      Grid("RelCellArea", weights);
      ASSERT_EQ(Build(), 0) << Messages();
    };
    run.step = [this](int32_t t) {
      ASSERT_TRUE(soil);
      FloatMatrix P = G("precipitation");
      for (size_t k = 0; k < soil->Cells().size(); ++k)
        P[soil->Cells()[k].row][soil->Cells()[k].col] = RainAt(t * 4, k * 7);
      soil->TimeStep(t % 24 + 1, 1, 6, 1995);
    };
    run.steps = 30;
    run.grids = [this] {
      std::vector<teamcompare::NamedGrid> handed;
      for (std::string_view name :
           {gridname::SaturationDeficite, gridname::UnsaturatedZoneStorage,
            gridname::InterflowItorage, gridname::SoilStorage, gridname::Directflow,
            gridname::InaktiveFieldCapacity, gridname::InfiltrationExcess,
            gridname::Precipitation})
        handed.push_back(teamcompare::StoreGrid(store, name, rows, cols));
      const float* q = soil->GetRunoffMatrix()[0];
      const int32_t n = soil->Subbasins().count + 1;
      handed.push_back({"runoff of the subbasins", 1, n, std::vector<float>(q, q + n)});
      return handed;
    };
    // freed, the model writes the ends of its statistic files
    run.finish = [this] {
      soil->ClearMemory();
      soil.reset();
      for (const char* f :
           {"stat_qg.txt", "stat_sb.txt", "stat_suz.txt", "stat_sif.txt", "infex.sta"})
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
    };
    run.folder = ".";
    run.stepRegion = false;
    return run;
  }
};

TEST_F(SoilThreads, TheSameBytesWhateverTheThreadsAndSchedule) {
  teamcompare::Run run = Steps();
  EXPECT_EQ(teamcompare::FirstDifference(run, {{1, omp_sched_static, 1},
                                               {8, omp_sched_static, 1},
                                               {8, omp_sched_dynamic, 1},
                                               {3, omp_sched_dynamic, 1}}),
            "");
  // as the time loop takes the steps
  run.stepRegion = true;
  EXPECT_EQ(teamcompare::FirstDifference(run), "");
}

}  // namespace
