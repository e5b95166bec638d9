#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "SnowCatchment.h"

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
  // the model and the albedo, as bytes. With glaciers the rows above 70 are
  // ice and firn of glacier method 2, and the storages' outflows follow the
  // grids.
  std::vector<float> Run(int32_t threads, omp_sched_t schedule, int32_t chunk,
                         bool glacier = false) {
    Stop();
    Reset();
    MakeRound();
    const int32_t wind = AddGrid("wind_speed", 2);
    const int32_t night = AddGrid("temperature_night", 0);
    const int32_t factor = AddGrid("factor", 1);
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) Grid(factor)[i][j] = 0.5f + 0.01f * static_cast<float>((i + j) % 100);
    int32_t radiation = 0;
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
    Use(threads, schedule, chunk);
    schneemodellklasse* m = Start(s);
    EXPECT_TRUE(m);
    if (m == nullptr) return {};
    m->SetRadiationCorrection(Grid(factor));
    std::vector<float> bytes;
    for (int64_t day = 1; day <= 8; ++day) {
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
      m->TimeStep(24, day, 2, 1995);
      for (int32_t k = 0; k <= (glacier ? 11 : 9); ++k) {
        const FloatMatrix g = k == 9 ? Grid(albedoIndex) : Grid(m->FirstGridIndex() + (k < 9 ? k : k - 1));
        for (int32_t i = 1; i <= rows; ++i) bytes.insert(bytes.end(), &g[i][1], &g[i][1] + cols);
      }
      if (glacier) {
        const auto q = m->StoragesOf(1);
        bytes.insert(bytes.end(), {q.ice, q.firn, q.snow});
      }
    }
    return bytes;
  }
};

TEST_F(SnowThreads, OneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  const std::vector<float> one = Run(1, omp_sched_static, 0);
  ASSERT_FALSE(one.empty());
  int32_t melting = 0;
  for (float x : one) melting += x > 0 && x < 0.5f;
  EXPECT_GT(melting, 0);
  for (const auto& [threads, schedule, chunk] :
       {std::tuple{8, omp_sched_static, 0}, std::tuple{8, omp_sched_dynamic, 1},
        std::tuple{1, omp_sched_dynamic, 1}}) {
    SCOPED_TRACE(threads);
    const std::vector<float> other = Run(threads, schedule, chunk);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0);
  }
}

TEST_F(SnowThreads, WithGlaciersOneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  const std::vector<float> one = Run(1, omp_sched_static, 0, true);
  ASSERT_FALSE(one.empty());
  EXPECT_GT(one.back() + one[one.size() - 2] + one[one.size() - 3], 0);
  for (const auto& [threads, schedule, chunk] :
       {std::tuple{8, omp_sched_static, 0}, std::tuple{8, omp_sched_dynamic, 1}}) {
    SCOPED_TRACE(threads);
    const std::vector<float> other = Run(threads, schedule, chunk, true);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0);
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

}  // namespace
