/*
 * Runs the snow, evapotranspiration, interception and soil models over one shared set of grids and
 * checks that water leaving one store turns up in another. A fixture fills the grids and tables,
 * composes the control text and builds the models in front of the soil. The balance test copies
 * stores between the model calls, so that a loss can be pinned on a single call, and adds up the
 * fluxes of subbasin 1 over 120 steps. The thread tests repeat such steps on a large grid and
 * compare output bytes. The last test checks which grid supplies the soil's water.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MeadowLanduse.h"
#include "SoilCatchment.h"
#include "core/GridNames.h"
#include "core/ParallelRows.h"
#include "radiation_et_snow/schneemodellklasse.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "settings/LanduseRecord.h"
#include "settings/MultilayerLanduseRecord.h"
#include "soil/interzeptionsmodellklasse.h"

namespace {

// ChainGrids joins this text and the sections below into controlText. The bracketed title has to
// agree with the sectionName that BeforeSoil sets for the model.
const char* const kEvapotranspiration =
    "[evapotranspiration]\n1\n60\n1  method\n"
    "1.0 1.0 1.1 1.2 1.3 1.3 1.3 1.2 1.1 1.0 1.0 1.0\n"
    "0.22 0.22 0.22 0.29 0.29 0.28 0.26 0.25 0.23 0.22 0.22 0.22\n0.5\n"
    "etp.grd\n0\netp.txt 1001\netr.grd\n0\netr.txt 1001\nevap.grd\n0\nevap.txt 1001\n"
    "evar.grd\n0\nevar.txt 1001\nsnowevap.grd\n0\nsnowevap.txt 1001\neip.grd\n0\neip.txt 1001\n"
    "rgex.txt 1001\n0.23 1.77 -1.28 0.28\n0.072 -0.808 1.749 -0.239\n0.7 0.05\n3000\n"
    "6 7 8 10 11 11 11 11 10 8 6 5\n0.6 0.05\n";
const char* const kSnow =
    "[snow_model]\n1\n60\n1\n1.0\n0.5\n0.0\n0.1\n0.5\n2.5\n1.5\n0.5\n0.001\n1.5\n3.5\n0.45\n0.9\n"
    "rain.grd\n0\nrain.sta 1001\nsnow.grd\n0\nsnow.sta 1001\ndays.grd\n0\ndays.sta 1001\n"
    "age.grd\n0\nage.sta 1001\nalbedo.sta 1001\noutflow.grd\n0\noutflow.sta 1001\n"
    "meltonly.grd\n0\nmeltonly.sta 1001\nssnow.grd\n0\nsliq.grd\n0\nstorage.sta 1001\n"
    "ssto.grd\n0\n0\n";
const char* const kInterception =
    "[interception_model]\n1\n60\n1\ntf.grd\n0\ntf.sta 1001\nei.grd\n0\nei.sta 1001\nsi.grd\n0\n"
    "si.sta 1001\n0.2\n0\n";
// Rebuild has this section read twice, by the evapotranspiration and by the snow model, once both
// exist.
const char* const kLakes = "[lake_model]\n1\n1\n0.05\n0.001\n0\n";

// Two land-use layers with the snow, evapotranspiration, interception and
// soil models stepped in the application's order on a small catchment with
// one lake cell: every reduction one model makes in another's grid is
// the other's loss, and the water of the chain is kept.
class ChainWaterBalance : public SoilCatchment {
 protected:
  // Counted row by row from 0, index 6 on four columns is row 6 / 4 = 1 and column 6 % 4 = 2, both
  // from 0. The balance test also compares it with a position in soil->Cells(), so the two
  // numberings must agree. Lying in subbasin 2, the lake stays out of the balance summed for
  // subbasin 1.
  static constexpr int32_t kLake = 6;  // cell index (row 2, column 3), subbasin 2

  void SetUp() override {
    SoilCatchment::SetUp();
    Shape(3, 4, {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1});
    Grid("RelCellArea", {1, 1, 0.5f, 0.5f, 1, 1, 0.5f, 0.5f, 1, 1, 1, 1});
    Grid("topographic_faktor", {6, 10, 7, 9, 7, 11, 8, 10, 9, 9, 8, 8});
    // The lake cell, index 6, has a capacity of 0, so a change of its soil storage counts as 0 mm
    // and its evaporation has to be covered by the pond.
    Grid("available_soil_moisture", {120, 80, 100, 60, 120, 90, 0, 110, 70, 100, 90, 130});
    Grid("soil_storage", {0.5f, 0.3f, 0.7f, 0.2f, 0.5f, 0.6f, 0.5f, 0.4f, 0.9f, 0.1f, 0.55f, 0.5f});
    ChainGrids(kLake, {3, 4, 5, 6, 2, 3, 4, 5, 6, 2, 3, 4});
  }
  // After Shape and the grids that vary: the soil parameters, the other
  // grids of the chain with one lake cell and the leaf area index of both
  // layers, the tables and the sections.
  void ChainGrids(size_t lakeCell, const std::vector<float>& leafAreaIndex) {
    // m, Tkorr, Kkorr, k_ELS_QD, SHmax, k_ELS_QI, k_ELS_QBB, alpha, QBBini,
    // SUZini, SDini, Pgrenz, Rrueck, QDsnow
    const float table[14] = {0.02f, 1e-6f, 1, 2, 10, 5, 20, 0.05f, 0.01f, 2, 0.3f, 3, 0.5f, 0.2f};
    std::copy(std::begin(table), std::end(table), std::begin(defaults));
    methode = 2;
    const size_t cells = static_cast<size_t>(rows * cols);
    for (const char* g : {"landuse", "landuse1", "landuse2"}) Grid(g, 1);
    for (int32_t k = 1; k <= 2; ++k) {
      const std::string n = std::to_string(k);
      Grid("leaf_area_index" + n, leafAreaIndex);
      // open water on the lake cell: nothing intercepted there
      std::vector<float> cover(cells, k == 1 ? 0.6f : 0.8f);
      cover[lakeCell] = 0;
      Grid("vegetation_coverage_degree" + n, cover);
      Grid("root_depth" + n, 1);
      Grid("SurfaceCanopyResistance" + n, 60);
      Grid("SurfaceIntercepResistance" + n, 20);
      Grid("RoughnessLength" + n, k == 1 ? 1.0f : 0.05f);
    }
    Grid("SurfaceEvaporationResistance", 100);
    Grid("[elevation_model]", 500);
    Grid("wind_speed", 2);
    Grid("global_radiation", 300);
    Grid("sunshine_duration", 0.4f);
    Grid("air_humidity", 0.7f);
    Grid("albedo", 0.2f);
    Grid("temperature", 0);
    std::vector<float> lake(cells, 0), pond(cells, 0), maxPond(cells, 0);
    lake[lakeCell] = 1;
    pond[lakeCell] = 3;
    maxPond[lakeCell] = 2;
    Grid("lake_codes", lake);
    Grid("ponding_storage", pond);
    Grid("max_ponding_storage", maxPond);
    // BeforeSoil hands the models raw pointers into landuse and multilayer. Both vectors must
    // therefore be filled before a build and keep their size while the models live.
    ReadLanduse();
    multilayer.assign(2, MultilayerLanduseRecord{});
    multilayer[0].Code = 1;
    multilayer[1].Code = 1;
    multilayer[1].LayerCount = 2;
    controlText = std::string(kEvapotranspiration) + kSnow + kInterception +
                  SoilSection(DefaultTable()) + "[infiltration_model]\n0\n" + kLakes;
  }
  // Builds the soil and the models before it anew.
  int32_t Rebuild() {
    // The old models are cleared here because BeforeSoil assigns over the pointers, which would
    // destroy the objects without a call of ClearMemory.
    ReleaseModels();
    const int32_t code = Build();
    if (code != 0 || !et) return code;
    et->ReadLakeModel("[lake_model]");
    snow->ReadLakeModel("[lake_model]");
    return 0;
  }
  // One step of the chain in the application's order.
  void ChainStep(int64_t h, int64_t d, int64_t m, int64_t y) {
    // The balance test spells out these six calls itself because it copies grids between them, so
    // a change of the order belongs in both places.
    et->PotentialEvapotranspiration(h, d, m, y);
    snow->TimeStep(h, d, m, y);
    et->SnowEvaporation(h, d, m, y);
    interception->TimeStep(h, d, m, y);
    soil->TimeStep(h, d, m, y);
    et->RealEvapotranspiration(h, d, m, y);
  }
  void TearDown() override {
    ReleaseModels();
    SoilCatchment::TearDown();
  }
  void ReleaseModels() {
    // BeforeSoil can stop at a failed assertion with some models still unbuilt, hence the null
    // check. The models are cleared in the reverse of their building order, before the first of
    // them is destroyed.
    for (teilmodellklasse* m : std::initializer_list<teilmodellklasse*>{
             interception.get(), snow.get(), et.get()})
      if (m != nullptr) m->ClearMemory();
    interception.reset();
    snow.reset();
    et.reset();
  }
  void ReadLanduse() {
    landuse.assign(2, LanduseRecord{});
    landuse[0].SetCode(1);
    landuse[1] = MeadowLanduse(1, "  IntercepCap = 0.3;\n");
  }
  // The models built before the soil, in the application's order.
  void BeforeSoil(SubmodelArgs& a) override {
    a.landuseTable = landuse.data();
    a.multilayerTable = multilayer.data();
    int32_t error = -1;
    std::ostringstream& messages = out;
    // The section name changes on a copy, so the soil's own arguments keep theirs. The two tables
    // were set on the original and reach the soil as well.
    SubmodelArgs e = a;
    e.sectionName = "evapotranspiration";
    et = std::make_unique<verdunstungsmodellklasse>(error, messages, e);
    ASSERT_EQ(error, 0) << messages.str();
    et->LinkSoilStorage();
    e.sectionName = "snow_model";
    snow = std::make_unique<schneemodellklasse>(error, messages, e);
    ASSERT_EQ(error, 0) << messages.str();
    // The evapotranspiration is built first and cannot find the snow storage at that time, so the
    // grid is handed over once the snow model has made it.
    et->SetSnowStorageGrid(snow->GetSnowStorageGrid());
    e.sectionName = "interception_model";
    interception = std::make_unique<interzeptionsmodellklasse>(error, messages, e);
    ASSERT_EQ(error, 0) << messages.str();
  }
  FloatMatrix G(const std::string& name) const {
    // The returned matrix refers to the grid's own cells. Writing through it changes a model's
    // input, and a value needed after a later model call has to be copied first.
    const int32_t i = owner.FindGrid(name);
    EXPECT_NE(i, 0) << name;
    return store[static_cast<size_t>(i)].data;
  }
  // The weather of step t at cell index c: cold and snowy the first two
  // days, then mild with rain showers.
  static float RainAt(int32_t t, size_t c) {
    // The dry steps are tested first, so step 35 is dry although it is a multiple of 5. Step 5
    // gives 4.1 at c = 4, and step 1 gives 0.7 at c = 2.
    if (t % 7 == 0 || t % 11 == 0) return 0;
    return (t % 5 == 0 ? 4.0f : 0.5f) + 0.1f * static_cast<float>(c % 3);
  }
  static float TemperatureAt(int32_t t) {
    // Step 49 has 4 + 1 * 0.25 = 4.25, step 71 reaches 9.75 and step 72 falls back to 4.
    return t <= 48 ? -3.0f : 4.0f + static_cast<float>(t % 24) * 0.25f;
  }

  std::vector<LanduseRecord> landuse;
  std::vector<MultilayerLanduseRecord> multilayer;
  std::unique_ptr<verdunstungsmodellklasse> et;
  std::unique_ptr<schneemodellklasse> snow;
  std::unique_ptr<interzeptionsmodellklasse> interception;
};

TEST_F(ChainWaterBalance, EveryModelKeepsTheWaterItHandsOn) {
  ASSERT_EQ(Rebuild(), 0) << Messages();
  ASSERT_TRUE(et && snow && interception);
  ASSERT_EQ(et->LakeSwitch(), 1);
  // The position c is the same in each pass, which lets values kept in one pass be compared in
  // another. A failed ASSERT inside the callback leaves only that call, and the remaining cells
  // are still checked.
  const auto cellsOf = [&](auto&& each) {
    for (size_t c = 0; c < soil->Cells().size(); ++c) each(c, soil->Cells()[c]);
  };
  // the water of the chain in subbasin 1: snow, interception and soil
  const auto chainWater = [&] {
    // Layer 0 of the interception storage is the sum over the layers, so adding layers 1 and 2
    // would count that water twice. Dividing by the summed weights gives a mean depth, which can
    // be added to Water(1).
    FloatMatrix solid = G("snowstorage_solid"), liquid = G("snowstorage_liquid");
    FloatMatrix s0 = G("interception_storage0");
    double sum = 0, weight = 0;
    cellsOf([&](size_t, const SoilCell& cell) {
      if (cell.subbasin != 1) return;
      const int32_t i = cell.row, j = cell.col;
      sum += cell.weight * (static_cast<double>(solid[i][j]) + liquid[i][j] + s0[i][j]);
      weight += cell.weight;
    });
    return sum / weight + Water(1);
  };
  const double start = chainWater();
  double passed = 0, through = 0, snowEvaporation = 0, interceptionEvaporation = 0, ponded = 0;
  double fromSoil = 0;
  FloatMatrix P = G("precipitation"), T = G("temperature");
  const int32_t steps = 120;
  for (int32_t t = 1; t <= steps; ++t) {
    SCOPED_TRACE(t);
    // Step 24 is hour 24 of day 1 and step 25 is hour 1 of day 2, so 120 steps make five days.
    const int64_t h = (t - 1) % 24 + 1, d = 1 + (t - 1) / 24, m = 5, y = 1995;
    cellsOf([&](size_t c, const SoilCell& cell) {
      P[cell.row][cell.col] = RainAt(t, c);
      T[cell.row][cell.col] = TemperatureAt(t);
    });
    std::vector<float> solidBefore, s0Before, soilBefore, pondBefore, f0;
    const auto keep = [&](std::vector<float>& to, const std::string& name) {
      FloatMatrix g = G(name);
      to.clear();
      cellsOf([&](size_t, const SoilCell& cell) { to.push_back(g[cell.row][cell.col]); });
    };
    et->PotentialEvapotranspiration(h, d, m, y);
    snow->TimeStep(h, d, m, y);
    // Copied after the snow model's step, so that melt and snowfall are already in it and the
    // remaining difference is due to SnowEvaporation alone.
    keep(solidBefore, "snowstorage_solid");
    et->SnowEvaporation(h, d, m, y);
    keep(s0Before, "interception_storage0");
    interception->TimeStep(h, d, m, y);
    keep(f0, "throughfall0");
    soil->TimeStep(h, d, m, y);
    // Soil and pond are copied after the soil's step for the same reason: what they lose from here
    // on is taken by RealEvapotranspiration.
    keep(soilBefore, "soil_storage");
    keep(pondBefore, "ponding_storage");
    et->RealEvapotranspiration(h, d, m, y);

    FloatMatrix solid = G("snowstorage_solid"), se = G("snow_evaporation");
    FloatMatrix W = G("snowcover_outflow"), S0 = G("interception_storage0");
    FloatMatrix E0 = G("interception_evaporation0");
    FloatMatrix SB = G("soil_storage"), nFK = G("available_soil_moisture");
    FloatMatrix pond = G("ponding_storage"), RE = G("real_evaporation");
    FloatMatrix RT[3] = {G("real_transpiration0"), G("real_transpiration1"),
                         G("real_transpiration2")};
    double rain = 0, real = 0, weight = 0;
    cellsOf([&](size_t c, const SoilCell& cell) {
      const int32_t i = cell.row, j = cell.col;
      ASSERT_NEAR(solidBefore[c] - solid[i][j], se[i][j], 1e-5) << c;
      // The snow cover outflow splits into the change of storage, evaporation and throughfall. An
      // outflow of 4 mm could become 1 mm stored, 0.5 mm evaporated and 2.5 mm passed on.
      ASSERT_NEAR(W[i][j], S0[i][j] - s0Before[c] + E0[i][j] + f0[c], 1e-5) << c;
      for (int32_t k = 1; k <= 2; ++k) {
        const std::string n = std::to_string(k);
        const float s = G("interception_storage" + n)[i][j];
        // The 0.3 is the IntercepCap that ReadLanduse gives the only land use; a leaf area index
        // of 3 makes the limit 0.9 mm.
        const float cap = 0.3f * G("leaf_area_index" + n)[i][j];
        ASSERT_TRUE(s >= 0 && s <= cap) << c << " layer " << k << ": " << s;
      }
      // The soil storage is a fraction of the capacity. With 120 mm, a fall from 0.50 to 0.49 is a
      // loss of 1.2 mm. This factor also enlarges rounding, so the check below has a wider
      // tolerance than the others.
      const double soilLoss = (soilBefore[c] - SB[i][j]) * static_cast<double>(nFK[i][j]);
      ASSERT_NEAR(soilLoss + (pondBefore[c] - pond[i][j]), RT[1][i][j] + RT[2][i][j] + RE[i][j],
                  1e-4)
          << c;
      // Layer 0 of the real transpiration is the total of the evaporation fluxes, which is why it
      // alone stands for the evaporation in the balance below.
      ASSERT_NEAR(RT[0][i][j], RT[1][i][j] + RT[2][i][j] + E0[i][j] + se[i][j] + RE[i][j], 1e-5)
          << c;
      ASSERT_TRUE(SB[i][j] >= 0 && SB[i][j] <= 1) << c << ": " << SB[i][j];
      ASSERT_GE(pond[i][j], 0) << c;
      fromSoil += soilLoss;
      snowEvaporation += se[i][j];
      interceptionEvaporation += E0[i][j];
      if (static_cast<int32_t>(c) == kLake) {
        ponded += pondBefore[c] - pond[i][j];
      }
      // The checks above cover both subbasins; only the sums for the long balance are limited to
      // subbasin 1.
      if (cell.subbasin != 1) return;
      rain += cell.weight * static_cast<double>(P[i][j]);
      real += cell.weight * static_cast<double>(RT[0][i][j]);
      weight += cell.weight;
    });
    const double q = soil->GetRunoffMatrix()[0][1];
    passed += (rain - real) / weight - q;
    // The gross amounts moved, without regard to sign, set the tolerance at the end. If through,
    // start and end add up to 400 mm, the allowed error is 2e-6 * 400 = 0.0008 mm.
    through += (rain + real) / weight + q;
  }
  // every part took part
  EXPECT_GT(snowEvaporation, 0);
  EXPECT_GT(interceptionEvaporation, 0);
  EXPECT_GT(ponded, 0);
  EXPECT_GT(fromSoil, 0);
  const double change = chainWater() - start;
  EXPECT_NEAR(change, passed, 2e-6 * (through + std::fabs(start) + std::fabs(chainWater())))
      << "through " << through;
  // A chain in which nothing moved would satisfy the balance too, so the storage must have changed
  // by more than 1 mm.
  EXPECT_GT(std::fabs(change), 1);
}

// The same steps give the same bytes whatever the threads and schedule, on
// enough cells for the rows to run on the threads.
class ChainThreads : public ChainWaterBalance {
 protected:
  // Calls the base of the parent class directly, because the parent's own SetUp would lay out the
  // small catchment.
  void SetUp() override {
    SoilCatchment::SetUp();
    const int32_t r = 150, c = 120;
    std::vector<float> zones, weights, topo, capacity, storage, lai;
    for (int32_t i = 0; i < r; ++i)
      for (int32_t j = 0; j < c; ++j) {
        // Integer division cuts the grid into four quarters numbered 1 to 4: i = 80, j = 70 gives
        // 1 + 1 + 2 = 4.
        zones.push_back(i < 3 && j < 4 ? X : static_cast<float>(1 + (i / 75) + 2 * (j / 60)));
        weights.push_back(0.5f + static_cast<float>((i + j) % 4) * 0.25f);
        topo.push_back(5 + static_cast<float>((i * 7 + j * 3) % 11));
        capacity.push_back(static_cast<float>((i * 5 + j) % 13) * 10);
        storage.push_back(0.1f + static_cast<float>((i + 3 * j) % 9) * 0.1f);
        lai.push_back(1 + static_cast<float>((i * 3 + j) % 7) * 0.5f);
      }
    Shape(r, c, zones);
    Grid("RelCellArea", weights);
    Grid("topographic_faktor", topo);
    Grid("available_soil_moisture", capacity);
    Grid("soil_storage", storage);
    ChainGrids(static_cast<size_t>(40 * c + 30), lai);
  }
  // With teamOf, the steps run in one step region whose team takes
  // teamOf(step) threads from that step on, as the time loop's does when
  // it follows the machine's load.
  std::vector<float> Run(int threads, omp_sched_t schedule,
                         int32_t (*teamOf)(int32_t step) = nullptr) {
    // These settings outlast the call, so the tests reset them after their last run. The schedule
    // reaches only loops that are declared with a runtime schedule.
    omp_set_num_threads(threads);
    omp_set_schedule(schedule, 1);
    // A function that returns a value cannot use ASSERT, so a failed build is recorded here and
    // the run goes on.
    EXPECT_EQ(Rebuild(), 0) << Messages();
    std::vector<float> bytes;
    if (teamOf == nullptr)
      Steps(bytes, nullptr);
    else
      StepRegion([&] { Steps(bytes, teamOf); });
    return bytes;
  }
  void Steps(std::vector<float>& bytes, int32_t (*teamOf)(int32_t step)) {
    FloatMatrix P = G("precipitation"), T = G("temperature");
    for (int32_t t = 1; t <= 60; ++t) {
      if (teamOf != nullptr) {
        // The width is set between two steps, before the input is written, and read back to show
        // that the request was really met.
        SetTeamWidth(teamOf(t));
        EXPECT_EQ(TeamWidth(), teamOf(t));
      }
      for (size_t k = 0; k < soil->Cells().size(); ++k) {
        P[soil->Cells()[k].row][soil->Cells()[k].col] = RainAt(t, k);
        T[soil->Cells()[k].row][soil->Cells()[k].col] = TemperatureAt(t);
      }
      ChainStep((t - 1) % 24 + 1, 1 + (t - 1) / 24, 5, 1995);
      for (const char* name :
           {"throughfall0", "throughfall2", "interception_storage1", "interception_evaporation0",
            "pot_transpiration0", "pot_transpiration2", "snow_evaporation", "snowstorage_solid",
            "real_transpiration0", "real_transpiration2", "real_evaporation", "soil_storage",
            "ponding_storage"}) {
        // The values of each step are appended, so a difference that later steps would even out
        // still shows.
        const std::vector<float> v = Values(name);
        bytes.insert(bytes.end(), v.begin(), v.end());
      }
    }
  }
};

TEST_F(ChainThreads, TheSameBytesAtOneAndEightThreadsAndEitherSchedule) {
  const std::vector<float> one = Run(1, omp_sched_static);
  const std::vector<float> eight = Run(8, omp_sched_static);
  const std::vector<float> dynamic = Run(8, omp_sched_dynamic);
  // Reset before the assertions, because a failed ASSERT leaves the test at once and would pass
  // the settings on to later tests.
  omp_set_num_threads(omp_get_num_procs());
  omp_set_schedule(omp_sched_static, 0);
  ASSERT_EQ(one.size(), eight.size());
  ASSERT_EQ(one.size(), dynamic.size());
  // Comparing bytes also tells -0.0 from 0.0, which a comparison of values would not. It reads
  // one.size() elements of both vectors, hence the size check before it.
  EXPECT_EQ(0, std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)));
  EXPECT_EQ(0, std::memcmp(one.data(), dynamic.data(), one.size() * sizeof(float)));
}

// A team that shrinks and grows between the steps of one region, down to a
// single thread and back to all eight, gives the one-thread bytes.
TEST_F(ChainThreads, ATeamThatChangesBetweenStepsGivesTheOneThreadBytes) {
  const std::vector<float> one = Run(1, omp_sched_static);
  // The widths for steps 1 to 8 are 6, 3, 8, 5, 2, 7, 4 and 1, after which they repeat, so each
  // width from 1 to 8 occurs.
  const std::vector<float> changing =
      Run(8, omp_sched_dynamic, [](int32_t step) { return 1 + (step * 5) % 8; });
  omp_set_num_threads(omp_get_num_procs());
  omp_set_schedule(omp_sched_static, 0);
  ASSERT_EQ(one.size(), changing.size());
  EXPECT_EQ(0, std::memcmp(one.data(), changing.data(), one.size() * sizeof(float)));
}

}  // namespace

namespace {

// The soil's water input: the interception's throughfall, else the snow
// cover outflow, else the precipitation.
class SoilWaterInput : public SoilCatchment {};

TEST_F(SoilWaterInput, ThroughfallBeforeSnowCoverOutflowBeforePrecipitation) {
  struct Case {
    std::string what;
    // The grid that should win holds 3 and lower-ranking ones hold less, so a wrong choice would
    // give the soil a different amount.
    float throughfall, outflow;  // below 0: no such grid
    float precipitation;
  };
  const Case cases[] = {{"all three", 3, 2, 1},
                        {"no interception", -1, 3, 1},
                        {"neither", -1, -1, 3}};
  std::vector<float> storage;
  for (const Case& c : cases) {
    if (c.throughfall >= 0) Grid("throughfall0", c.throughfall);
    else NoGrid("throughfall0");
    if (c.outflow >= 0) Grid("snowcover_outflow", c.outflow);
    else NoGrid("snowcover_outflow");
    Grid("precipitation", c.precipitation);
    ASSERT_EQ(Build(), 0) << Messages();
    soil->TimeStep(12, 1, 6, 1995);
    // every case hands the soil 3 mm
    if (storage.empty())
      storage = Values("soil_storage");
    else
      EXPECT_EQ(Values("soil_storage"), storage) << c.what;
  }
  // Equal results would also come from a soil that took in nothing in any case, so the level
  // itself is checked as well.
  EXPECT_GT(storage[0], 0.5f);
}

}  // namespace
