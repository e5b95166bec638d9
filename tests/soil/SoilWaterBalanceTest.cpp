#include <omp.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SoilCatchment.h"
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

// The same steps give the same bytes whatever the threads and schedule.
class SoilThreads : public SoilWaterBalance {
 protected:
  std::vector<float> Run(int threads, omp_sched_t schedule) {
    omp_set_num_threads(threads);
    omp_set_schedule(schedule, 1);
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
    EXPECT_EQ(Build(), 0) << Messages();
    std::vector<float> bytes;
    FloatMatrix P = G("precipitation");
    for (int32_t t = 1; t <= 30; ++t) {
      for (size_t k = 0; k < soil->Cells().size(); ++k)
        P[soil->Cells()[k].row][soil->Cells()[k].col] = RainAt(t * 4, k * 7);
      soil->TimeStep(t % 24 + 1, 1, 6, 1995);
      for (std::string_view name :
           {gridname::SaturationDeficite, gridname::UnsaturatedZoneStorage,
            gridname::InterflowItorage, gridname::SoilStorage, gridname::Directflow,
            gridname::InaktiveFieldCapacity, gridname::InfiltrationExcess,
            gridname::Precipitation}) {
        const std::vector<float> v = Values(std::string(name));
        bytes.insert(bytes.end(), v.begin(), v.end());
      }
      const float* q = soil->GetRunoffMatrix()[0];
      bytes.insert(bytes.end(), q, q + soil->Subbasins().count + 1);
    }
    soil->ClearMemory();
    soil.reset();
    for (const char* f :
         {"stat_qg.txt", "stat_sb.txt", "stat_suz.txt", "stat_sif.txt", "infex.sta"}) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (char ch : text.str()) bytes.push_back(static_cast<float>(ch));
    }
    return bytes;
  }
  void TearDown() override {
    omp_set_num_threads(omp_get_num_procs());
    omp_set_schedule(omp_sched_static, 0);
    SoilWaterBalance::TearDown();
  }
};

TEST_F(SoilThreads, TheSameBytesWhateverTheThreadsAndSchedule) {
  const std::vector<float> one = Run(1, omp_sched_static);
  ASSERT_GT(one.size(), 4000000u);
  for (const auto& [threads, schedule] :
       {std::pair{8, omp_sched_static}, std::pair{8, omp_sched_dynamic}, std::pair{3, omp_sched_dynamic}}) {
    const std::vector<float> other = Run(threads, schedule);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0) << threads;
  }
}

}  // namespace
