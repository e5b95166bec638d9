#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "RadiationCatchment.h"
#include "radiation_et_snow/expokorrklasse.h"

namespace {

// The same steps at 1 and 8 threads, with the static and the dynamic,1
// schedule, give the same bytes in the factor, shadow and corrected
// temperature grids.
class RadiationThreadInvariance : public RadiationCatchment {
 protected:
  void TearDown() override {
    omp_set_num_threads(omp_get_num_procs());
    omp_set_schedule(omp_sched_static, 0);
    RadiationCatchment::TearDown();
  }

  // 150 x 120 cells (enough for the rows to run in parallel) of ridges and
  // valleys with a rounded outline; slope and aspect follow the terrain.
  std::vector<float> Run(int32_t threads, omp_sched_t schedule, int32_t chunk,
                         int32_t shapeCode = 0) {
    Reset();
    Make(150, 120, [](int32_t r, int32_t c) {
      const double di = (r - 75.5) / 75, dj = (c - 60.5) / 60;
      return di * di + dj * dj > 1 ? -9999.0f : 1.0f;
    });
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        Grid(2)[r][c] = static_cast<float>(800 + 300 * std::sin(c * 0.11) * std::cos(r * 0.07));
        Grid(3)[r][c] = static_cast<float>(std::fmod(r * 7.0 + c * 13.0, 360.0));
        Grid(4)[r][c] = static_cast<float>(std::fmod(r * 3.0 + c * 1.0, 45.0));
      }
    const int32_t t = AddGrid("temperature", 0);
    const int32_t s = AddGrid("sunshine_duration", 0);
    WriteControl(Section(1, 1440, 2, 1, 24, 0, 0, shapeCode));
    omp_set_num_threads(threads);
    omp_set_schedule(schedule, chunk);
    std::ostringstream out;
    int32_t error = -1;
    expokorrklasse r(error, out, Args());
    EXPECT_EQ(error, 0) << out.str();
    std::vector<float> bytes;
    for (int64_t day = 19; day <= 21; ++day) {
      const double d = static_cast<double>(day);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          Grid(t)[i][j] = static_cast<float>(10 + d + 0.01 * i - 0.02 * j);
          Grid(s)[i][j] = static_cast<float>(std::fmod(0.013 * i * j + d * 0.1, 1.0));
        }
      r.TimeStep(24, day, day == 21 ? 12 : 6, 1995);
      for (const char* name : {"radiation_correction", "Shadow", "corr_temperature"}) {
        const FloatMatrix g = Grid(r.FindGrid(name));
        for (int32_t i = 1; i <= rows; ++i) bytes.insert(bytes.end(), &g[i][1], &g[i][1] + cols);
      }
    }
    r.ClearMemory();
    return bytes;
  }
};

TEST_F(RadiationThreadInvariance, OneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  const std::vector<float> one = Run(1, omp_sched_static, 0);
  int32_t shaded = 0;
  for (float x : one) shaded += x == 1;
  EXPECT_GT(shaded, 0);
  for (const auto& [threads, schedule, chunk] :
       {std::tuple{8, omp_sched_static, 0}, std::tuple{8, omp_sched_dynamic, 1},
        std::tuple{1, omp_sched_dynamic, 1}}) {
    SCOPED_TRACE(threads);
    const std::vector<float> other = Run(threads, schedule, chunk);
    ASSERT_EQ(other.size(), one.size());
    EXPECT_EQ(std::memcmp(other.data(), one.data(), one.size() * sizeof(float)), 0);
  }
}

// A low-sun sub-step's paths are marked beside the next pass over the rows;
// with every sub-step's shadow written, each sub-step is done to the end
// before the next one begins. Both give the same factors and shadows.
TEST_F(RadiationThreadInvariance, PathsMarkedBesideTheRowsGiveTheSubStepBySubStepBytes) {
  const std::vector<float> stepByStep = Run(8, omp_sched_static, 0, 1);
  for (int32_t threads : {1, 8}) {
    SCOPED_TRACE(threads);
    const std::vector<float> beside = Run(threads, omp_sched_dynamic, 1);
    ASSERT_EQ(beside.size(), stepByStep.size());
    EXPECT_EQ(std::memcmp(beside.data(), stepByStep.data(), beside.size() * sizeof(float)), 0);
  }
}

}  // namespace
