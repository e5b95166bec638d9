#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "CellsOneByOne.h"
#include "SnowCatchment.h"
#include "TeamCompare.h"
#include "core/GridNames.h"

namespace {

// 130 x 130 cells (enough for the rows to run in parallel) with a rounded
// outline, run at 1 and 8 threads and with the static and the dynamic,1
// schedule.
class SnowThreads : public SnowCatchment {
 protected:
  void TearDown() override {
    omp_set_num_threads(omp_get_num_procs());
    omp_set_schedule(omp_sched_static, 0);
    SnowCatchment::TearDown();
  }
  void MakeRound() {
    MakeSnow(130, 130, [](int32_t r, int32_t c) {
      const double di = (r - 65.5) / 65, dj = (c - 65.5) / 65;
      return di * di + dj * dj > 1;
    });
  }
  void Use(int32_t threads, omp_sched_t schedule, int32_t chunk) {
    omp_set_num_threads(threads);
    omp_set_schedule(schedule, chunk);
  }

  // Eight daily steps of method 3 with the radiation factor: every grid of
  // the model and the albedo, each step's. With glaciers the rows above 70
  // are ice and firn of glacier method 2, and the storages' outflows follow
  // the grids. Each run counts its melting cells and its outflow.
  teamcompare::Run Steps(bool glacier) {
    teamcompare::Run run;
    run.build = [this, glacier] {
      Stop();
      Reset();
      MakeRound();
      wind = AddGrid("wind_speed", 2);
      night = AddGrid("temperature_night", 0);
      const int32_t factor = AddGrid("factor", 1);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j)
          Grid(factor)[i][j] = 0.5f + 0.01f * static_cast<float>((i + j) % 100);
      moreSections.clear();
      if (glacier) {
        const int32_t iceFirn = AddGrid("ice_firn", -9999);
        radiation = AddGrid("global_radiation", 0);
        for (int32_t i = 1; i <= 70; ++i)
          for (int32_t j = 1; j <= cols; ++j) Grid(iceFirn)[i][j] = i <= 40 ? 1.0f : 2.0f;
        GlacierSection g;
        g.method = 2;
        moreSections = g.Text();
      }
      SnowSection s;
      s.method = 3;
      s.interval = 1440;
      model = Start(s);
      ASSERT_TRUE(model);
      model->SetRadiationCorrection(Grid(factor));
      melting = 0;
      outflow = 0;
    };
    run.step = [this, glacier](int32_t day) {
      ASSERT_TRUE(model);
      const double d = static_cast<double>(day);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          const auto t = static_cast<float>(-6 + 1.6 * d + 0.03 * i - 0.02 * j);
          Grid(temperatureIndex)[i][j] = t;
          Grid(night)[i][j] = t - 3;
          Grid(precipitationIndex)[i][j] = static_cast<float>(std::fmod(0.07 * i * j + d, 9.0));
          Grid(wind)[i][j] = static_cast<float>(1 + std::fmod(0.1 * i + d, 3.0));
          if (glacier) Grid(radiation)[i][j] = static_cast<float>(std::fmod(37.0 * i * j, 4000.0));
        }
      model->TimeStep(24, day, 2, 1995);
    };
    run.steps = 8;
    run.grids = [this, glacier] {
      std::vector<teamcompare::NamedGrid> handed;
      if (model == nullptr) return handed;
      for (int32_t k = 0; k <= (glacier ? 11 : 9); ++k) {
        const int32_t index =
            k == 9 ? albedoIndex : model->FirstGridIndex() + (k < 9 ? k : k - 1);
        handed.push_back(teamcompare::StoreGrid(
            store, store[static_cast<size_t>(index)].internalName, rows, cols));
        for (float x : handed.back().values) melting += x > 0 && x < 0.5f;
      }
      if (glacier) {
        const auto q = model->StoragesOf(1);
        handed.push_back({"outflows of subbasin 1", 1, 3, {q.ice, q.firn, q.snow}});
        outflow = q.ice + q.firn + q.snow;
      }
      return handed;
    };
    // every row loop a parallel region of its own, with its schedule
    run.stepRegion = false;
    return run;
  }

  schneemodellklasse* model = nullptr;
  int32_t wind = 0, night = 0, radiation = 0;
  int64_t melting = 0;
  float outflow = 0;
};

TEST_F(SnowThreads, OneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  EXPECT_EQ(teamcompare::FirstDifference(Steps(false), teamcompare::kSchedules), "");
  EXPECT_GT(melting, 0);
}

TEST_F(SnowThreads, WithGlaciersOneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  EXPECT_EQ(teamcompare::FirstDifference(Steps(true), teamcompare::kSchedules), "");
  EXPECT_GT(outflow, 0);
}

// The steps in a step region, as the time loop takes them, at a team of one
// and of four.
TEST_F(SnowThreads, InAStepRegionATeamOfFourGivesTheBytesOfATeamOfOne) {
  for (const bool glacier : {false, true}) {
    SCOPED_TRACE(glacier ? "with glaciers" : "without glaciers");
    teamcompare::Run run = Steps(glacier);
    run.stepRegion = true;
    EXPECT_EQ(teamcompare::FirstDifference(run), "");
  }
}

// The land-use albedo of snow-free cells fails where the altitude shifts a
// fix point beyond the year (152); with failures in several rows the step
// ends with 152 whatever the thread count.
TEST_F(SnowThreads, AnAlbedoLookUpFailureInSeveralRowsEndsTheStepWith152) {
  for (const int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    Stop();
    Reset();
    SetLanduse(0.2f, 0.1f);
    MakeRound();
    for (const int32_t r : {20, 64, 100})
      for (int32_t c = 40; c <= 90; ++c) Grid(2)[r][c] = 5000;  // 460 days later
    Fill(temperatureIndex, 10);
    Use(threads, omp_sched_dynamic, 1);
    schneemodellklasse* m = Start(SnowSection{});
    ASSERT_TRUE(m);
    int32_t code = 0;
    try {
      m->TimeStep(24, 1, 7, 1995);
    } catch (const ErrorCode& e) {
      code = e.value;
    }
    EXPECT_EQ(code, 152);
    EXPECT_NE(out.str().find("altitude correction resulted in a Julian day of"),
              std::string::npos);
  }
}

// The cells side by side against one by one, for every melt method, with
// and without the night share, the radiation factor and lakes, and with
// inputs missing here and there: the same bytes.
class SnowLanes : public SnowCatchment {
 protected:
  struct Case {
    const char* what;
    int32_t method, interval;
    bool factor, lakes, gaps;
    // land uses 0 (none, or beyond the table), 1 (one albedo of the day) and
    // 2 (looked up per cell) mixed within groups of cells, the albedo grid
    // starting with a value of its own in each cell
    bool landuses = false;
  };
  // Six steps on a 9 x 23 catchment with a ragged outline; every grid of
  // the model and the albedo, as bytes.
  std::vector<float> Run(const Case& k) {
    Stop();
    Reset();
    landuse.clear();
    if (k.landuses) SetTwoLanduses(0.15f, 0.3f, 0.02f);
    MakeSnow(9, 23, [](int32_t r, int32_t c) { return (r * 5 + c * 3) % 17 == 0 || c > 20 + r % 3; });
    if (k.landuses)
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          // whole groups of code 1 in the first rows, mixed ones below
          Grid(landuseIndex)[i][j] = i <= 3 ? 1.0f : static_cast<float>((i * j + j) % 4);
          Grid(albedoIndex)[i][j] = 0.05f + 0.01f * static_cast<float>((i * 7 + j) % 11);
          Grid(2)[i][j] = 300.0f + 40.0f * static_cast<float>(i + j);
        }
    const int32_t wind = AddGrid(std::string(gridname::WindSpeed), 2);
    const int32_t vapour = AddGrid(std::string(gridname::VaporPressure), 6);
    const int32_t night = AddGrid(std::string(gridname::TemperatureNight), 0);
    const int32_t factor = AddGrid("factor", 1);
    moreSections.clear();
    if (k.lakes) {
      const int32_t lake = AddGrid(std::string(gridname::LakeCodes), 0);
      const int32_t pond = AddGrid(std::string(gridname::PondingStorage), 0);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          Grid(lake)[i][j] = (i + j) % 4 == 0 ? 1.0f : 0.0f;
          Grid(pond)[i][j] = (i * j) % 3 == 0 ? 0.0f : 1.5f;
        }
      moreSections = "[lake_model]\n1\n";
    }
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j)
        Grid(factor)[i][j] = 0.5f + 0.07f * static_cast<float>((i * 3 + j) % 13);
    SnowSection s;
    s.method = k.method;
    s.interval = k.interval;
    schneemodellklasse* m = Start(s);
    EXPECT_TRUE(m) << out.str();
    if (m == nullptr) return {};
    if (k.factor) m->SetRadiationCorrection(Grid(factor));
    if (k.lakes) m->ReadLakeModel("[lake_model]");
    std::vector<float> bytes;
    for (int64_t day = 1; day <= 6; ++day) {
      const double d = static_cast<double>(day);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          // from deep frost to thaw over the steps, and across the cells
          const auto t = static_cast<float>(-7 + 2.3 * d + 0.4 * i - 0.15 * j);
          Grid(temperatureIndex)[i][j] = t;
          Grid(night)[i][j] = t - 2.5f;
          Grid(precipitationIndex)[i][j] = static_cast<float>(std::fmod(0.9 * i * j + 3 * d, 11.0));
          Grid(wind)[i][j] = static_cast<float>(0.5 + std::fmod(0.3 * i + j + d, 4.0));
          Grid(vapour)[i][j] = static_cast<float>(3 + std::fmod(0.7 * i * j + d, 9.0));
          if (k.gaps && (i * 7 + j + day) % 9 == 0) {
            const int32_t which = (i + j) % 4;
            const int32_t index = which == 0   ? temperatureIndex
                                  : which == 1 ? precipitationIndex
                                  : which == 2 ? wind
                                               : vapour;
            Grid(index)[i][j] = -9999;
          }
        }
      m->TimeStep(24, day, 3, 1995);
      for (int32_t g = 0; g <= 9; ++g) {
        const FloatMatrix grid = g == 9 ? Grid(albedoIndex) : Grid(m->FirstGridIndex() + g);
        for (int32_t i = 1; i <= rows; ++i)
          bytes.insert(bytes.end(), &grid[i][1], &grid[i][1] + cols);
      }
    }
    return bytes;
  }
};

TEST_F(SnowLanes, SideBySideAndOneByOneGiveTheSameBytes) {
  const Case cases[] = {
      {"degree-day", 1, 1440, false, false, false},
      {"with wind, missing inputs", 2, 1440, false, false, true},
      {"wet and dry weather with the factor", 3, 1440, true, false, false},
      {"wet and dry weather, missing inputs, no night share", 3, 720, false, false, true},
      {"with vapour pressure, the factor and missing inputs", 4, 1440, true, false, true},
      {"above 4 as 4, lakes", 5, 1440, false, true, false},
      {"lakes, no night share, missing inputs", 3, 720, true, true, true},
      {"land uses known, looked up per cell and none", 3, 1440, true, false, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::vector<float> wide = Run(k);
    ASSERT_FALSE(wide.empty());
    int32_t melting = 0, snowy = 0;
    for (float x : wide) {
      melting += x > 0 && x < 0.5f;
      snowy += x > 5;
    }
    EXPECT_GT(melting, 0);
    EXPECT_GT(snowy, 0);
    std::vector<float> one;
    {
      const CellsOneByOne oneByOne;
      one = Run(k);
    }
    ASSERT_EQ(one.size(), wide.size());
    EXPECT_EQ(std::memcmp(one.data(), wide.data(), wide.size() * sizeof(float)), 0);
  }
}

}  // namespace
