#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "CellsOneByOne.h"
#include "RadiationCatchment.h"
#include "core/ParallelRows.h"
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
                         int32_t shapeCode = 0, int32_t substeps = 24) {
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
    WriteControl(Section(1, 1440, 2, 1, substeps, 0, 0, shapeCode));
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
      // in a step region, as the model runs it: the paths follow the rows
      // there, beside them
      StepRegion([&] { r.TimeStep(24, day, day == 21 ? 12 : 6, 1995); });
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

// The paths of a batch of low-sun sub-steps follow the rows that walk their
// rays; with every sub-step's shadow written, each sub-step is done to the
// end before the next one begins. Both give the same factors and shadows,
// also with sub-steps of a quarter of an hour, whose low suns fill several
// batches a day, and far north, where a low sun goes round the north in
// summer, so that its rays turn from heading south to heading north and
// back between the sub-steps of a batch.
TEST_F(RadiationThreadInvariance, PathsFollowingTheRowsGiveTheSubStepBySubStepBytes) {
  for (const auto& [substeps, north] :
       {std::pair<int32_t, float>{24, 47.5f}, {96, 47.5f}, {24, 80.0f}}) {
    SCOPED_TRACE(testing::Message() << substeps << " sub-steps at " << north << " N");
    latitude = north;
    const std::vector<float> stepByStep = Run(8, omp_sched_static, 0, 1, substeps);
    for (int32_t threads : {1, 8}) {
      SCOPED_TRACE(threads);
      const std::vector<float> batched = Run(threads, omp_sched_dynamic, 1, 0, substeps);
      ASSERT_EQ(batched.size(), stepByStep.size());
      EXPECT_EQ(std::memcmp(batched.data(), stepByStep.data(), batched.size() * sizeof(float)),
                0);
    }
  }
}

// Cells side by side give the factors of the same steps taken cell by cell,
// with and without the sunshine that makes a cell overcast, on the rows of
// a rounded outline whose lengths leave cells after the last full group.
TEST_F(RadiationThreadInvariance, CellsSideBySideGiveTheBytesOfCellsOneByOne) {
  const std::vector<float> sideBySide = Run(1, omp_sched_static, 0);
  std::vector<float> oneByOne;
  {
    const CellsOneByOne single;
    oneByOne = Run(1, omp_sched_static, 0);
  }
  ASSERT_EQ(oneByOne.size(), sideBySide.size());
  EXPECT_EQ(std::memcmp(oneByOne.data(), sideBySide.data(), oneByOne.size() * sizeof(float)), 0);
}

}  // namespace
