#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "CellsOneByOne.h"
#include "RadiationCatchment.h"
#include "TeamCompare.h"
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
    if (model) model->ClearMemory();
    model.reset();
    RadiationCatchment::TearDown();
  }

  // 150 x 120 cells (enough for the rows to run in parallel) of ridges and
  // valleys with a rounded outline; slope and aspect follow the terrain.
  // Three daily steps, each in a step region of its own, as the model runs
  // them: the paths follow the rows there, beside them.
  teamcompare::Run Steps(int32_t shapeCode = 0, int32_t substeps = 24) {
    teamcompare::Run run;
    run.build = [=, this] {
      if (model) model->ClearMemory();
      model.reset();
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
      temperature = AddGrid("temperature", 0);
      sunshine = AddGrid("sunshine_duration", 0);
      WriteControl(Section(1, 1440, 2, 1, substeps, 0, 0, shapeCode));
      messages.str("");
      int32_t error = -1;
      model = std::make_unique<expokorrklasse>(error, messages, Args());
      EXPECT_EQ(error, 0) << messages.str();
    };
    run.step = [this](int32_t k) {
      const int64_t day = 18 + k;
      const double d = static_cast<double>(day);
      for (int32_t i = 1; i <= rows; ++i)
        for (int32_t j = 1; j <= cols; ++j) {
          Grid(temperature)[i][j] = static_cast<float>(10 + d + 0.01 * i - 0.02 * j);
          Grid(sunshine)[i][j] = static_cast<float>(std::fmod(0.013 * i * j + d * 0.1, 1.0));
        }
      StepRegion([&] { model->TimeStep(24, day, day == 21 ? 12 : 6, 1995); });
    };
    run.steps = 3;
    run.grids = [this] {
      std::vector<teamcompare::NamedGrid> handed;
      for (const char* name : {"radiation_correction", "Shadow", "corr_temperature"})
        handed.push_back(teamcompare::GridOf(name, Grid(model->FindGrid(name)), rows, cols));
      return handed;
    };
    run.finish = [this] {
      model->ClearMemory();
      model.reset();
    };
    run.stepRegion = false;  // each step opens its own
    return run;
  }

  // The grids of the steps, as bytes.
  std::vector<float> Run(int32_t threads, omp_sched_t schedule, int32_t chunk,
                         int32_t shapeCode = 0, int32_t substeps = 24) {
    omp_set_num_threads(threads);
    omp_set_schedule(schedule, chunk);
    const teamcompare::Run run = Steps(shapeCode, substeps);
    run.build();
    std::vector<float> bytes;
    for (int32_t k = 1; k <= run.steps; ++k) {
      run.step(k);
      for (const teamcompare::NamedGrid& g : run.grids())
        bytes.insert(bytes.end(), g.values.begin(), g.values.end());
    }
    run.finish();
    return bytes;
  }

  std::ostringstream messages;  // the model's stream, as long as it lives
  std::unique_ptr<expokorrklasse> model;
  int32_t temperature = 0, sunshine = 0;
};

TEST_F(RadiationThreadInvariance, OneAndEightThreadsStaticAndDynamicGiveTheSameBytes) {
  int64_t shaded = 0;
  teamcompare::Run run = Steps();
  const auto steps = run.grids;
  run.grids = [&shaded, steps] {
    std::vector<teamcompare::NamedGrid> handed = steps();
    for (const teamcompare::NamedGrid& g : handed)
      for (float x : g.values) shaded += x == 1;
    return handed;
  };
  EXPECT_EQ(teamcompare::FirstDifference(run, teamcompare::kSchedules), "");
  EXPECT_GT(shaded, 0);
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
