#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "CellsOneByOne.h"
#include "MeteoStartUp.h"
#include "TeamCompare.h"

namespace {

// The same steps at 1 and 8 threads, with the static and the dynamic,1
// schedule, give the same bytes in every result grid and statistic file.
class ThreadInvariance : public MeteoStartUp {
 protected:
  void SetUp() override {
    MeteoStartUp::SetUp();
    // 144 x 192 cells of 100 m (enough for the rows to run in parallel),
    // two zones, a rounded outline.
    std::vector<float> z, h;
    for (int32_t i = 1; i <= kRows; ++i)
      for (int32_t j = 1; j <= kCols; ++j) {
        const double di = (i - 72.5) / 72, dj = (j - 96.5) / 96;
        z.push_back(di * di + dj * dj > 1 ? X : j <= 90 ? 1.0f : 2.0f);
        h.push_back(static_cast<float>(300 + 7 * i + 3 * j + 40 * std::sin(j * 0.3)));
      }
    zones = TestGrid::Of(kRows, kCols, z);
    zones.xllcorner = 1000;
    zones.yllcorner = 2000;
    dem = zones.With(h);
    // Three regression regions with borders that three layers blend over
    // six cells; the region set is there for every method.
    std::vector<float> r;
    for (int32_t i = 1; i <= kRows; ++i)
      for (int32_t j = 1; j <= kCols; ++j)
        r.push_back(zones.at(i, j) == X ? X : j <= 70 ? 3.0f : i <= 60 + j / 4 ? 5.0f : 8.0f);
    StandardGrids({{"data/regions.grd", "regression_regions"}});
    control.sections["[region_transition_distance]"] = "600\n";
    Given("data/regions.grd", r);
  }
  void TearDown() override {
    omp_set_num_threads(omp_get_num_procs());
    omp_set_schedule(omp_sched_static, 0);
    MeteoStartUp::TearDown();
  }

  // Stations scattered over the grid and a turned mesh.
  static StationFileText Scattered(int32_t steps, int32_t seed) {
    StationFileText f;
    for (int32_t s = 0; s < 23; ++s) {
      f.x.push_back(900 + std::fmod(s * 8223.0 + seed, 19800));
      f.y.push_back(1900 + std::fmod(s * 5799.0 + 2 * seed, 15000));
      f.altitude.push_back(300 + 10 * s);
    }
    for (int32_t d = 1; d <= steps; ++d) {
      std::vector<double> v;
      for (int32_t s = 0; s < 23; ++s)
        v.push_back(s == 5 && d == 2 ? -9999 : std::sin(s * 1.7 + d) * 10 + d + seed * 0.01);
      f.Add(1995, 1, d, 24, v);
    }
    return f;
  }
  static StationFileText Mesh(int32_t steps, double scale) {
    StationFileText f;
    const double a = 20 * 3.14159265358979 / 180;
    for (int32_t r = 0; r < 5; ++r)
      for (int32_t c = 0; c < 7; ++c) {
        const double u = c * 3600.0, v = r * 3600.0;
        f.x.push_back(3000 + u * std::cos(a) - v * std::sin(a));
        f.y.push_back(-1000 + u * std::sin(a) + v * std::cos(a));
        f.altitude.push_back(400);
      }
    for (int32_t d = 1; d <= steps; ++d) {
      std::vector<double> v;
      for (size_t s = 0; s < f.x.size(); ++s)
        v.push_back(scale * (std::cos(static_cast<double>(s) * 0.9 + d) + 2));
      f.Add(1995, 1, d, 24, v);
    }
    return f;
  }

  // The steps of s: every step's result grid, and the statistic file.
  // deferred: the statistic is left to the caller, as the time loop does.
  // report: the cells without a station in reach are reported.
  teamcompare::Run Steps(const VariableSection& s, bool deferred = false, bool report = true) {
    teamcompare::Run run;
    run.build = [=, this] {
      ASSERT_EQ(Build(s), 0) << out.str();
      meteo->SetReportFlag(report ? 1 : 0);
      if (deferred) meteo->DeferStatistic();
    };
    run.step = [this](int32_t step) {
      ASSERT_TRUE(meteo);
      if (step > 1) meteo->NextStep();
      int64_t h = 0, d = 0, m = 0, y = 0;
      meteo->GetDate(h, d, m, y);
      EXPECT_EQ(CodeOf([&] {
                  meteo->Interpolate(h, d, m, y);
                  meteo->SumDueStatistic();
                  meteo->EndDueStatistic();
                }),
                0)
          << out.str();
      int32_t valued = 0;
      for (int32_t i = 1; i <= kRows; ++i)
        for (int32_t j = 1; j <= kCols; ++j) valued += meteo->ResultGrid()[i][j] > -999 ? 1 : 0;
      EXPECT_GT(valued, kRows * kCols / 2) << "step " << step;
    };
    run.steps = kSteps;
    run.grids = [this] {
      return std::vector<teamcompare::NamedGrid>{
          teamcompare::GridOf("result", meteo->ResultGrid(), kRows, kCols)};
    };
    run.finish = [this] {
      meteo->NextStep();
      ReleaseMeteo();
    };
    run.folder = "out";  // the statistic file
    run.stepRegion = false;
    return run;
  }

  // The same steps at the threads and schedule set, as bytes.
  std::string Run(const VariableSection& s, bool deferred = false, bool report = true) {
    const teamcompare::Run run = Steps(s, deferred, report);
    run.build();
    std::string bytes;
    for (int32_t step = 1; step <= run.steps; ++step) {
      run.step(step);
      const std::vector<float> v = run.grids()[0].values;
      bytes.append(reinterpret_cast<const char*>(v.data()), sizeof(float) * v.size());
    }
    run.finish();
    return bytes + ReadFile("out/temperature.sta");
  }

  // Regression records of the steps: three zones over altitude and, for
  // the trend, a plane over x and y.
  static std::vector<RegressionValues> Regressions(int32_t region, bool trend) {
    std::vector<RegressionValues> r;
    for (int32_t d = 1; d <= kSteps; ++d) {
      const float k = static_cast<float>(region + d);
      r.push_back(RegressionValues{1995, 1, d, 24,
                                   {2 + k, -0.006f, 450, 1 + k, -0.004f, 900, 0.5f * k,
                                    -0.0061f, trend ? 4 + k : -9999, 0.00013f, -0.00021f}});
    }
    return r;
  }

  static constexpr int32_t kRows = 144, kCols = 192, kSteps = 4;
};

TEST_F(ThreadInvariance, EveryMethodGivesTheSameBytesWhateverTheThreadsAndSchedule) {
  Scattered(kSteps, 0).Write("data/scattered.dat");
  Mesh(kSteps, 1).Write("data/mesh.dat");
  Mesh(kSteps, 0.004).Write("data/gradients.dat");
  std::string list = "1\n2\n3\n4\n5\n";
  for (int32_t d = 1; d <= kSteps; ++d) {
    std::vector<float> v;
    for (size_t k = 0; k < zones.values.size(); ++k)
      v.push_back(static_cast<float>(std::fmod(static_cast<double>(k) * 0.37 + d, 11)));
    const std::string name = "data/grid" + std::to_string(d) + ".grd";
    WriteBinaryGrid(name, zones.With(v));
    list += "1995 1 " + std::to_string(d) + " 24 " + name + "\n";
  }
  WriteFile("data/grids.txt", list);
  WriteTextRegression("data/r1.reg", "jr mo dy hr", Regressions(1, false));
  WriteBinaryRegression("data/r2.reg", Regressions(2, true));
  WriteBinaryRegression("data/r3.reg", Regressions(3, false));
  const std::vector<std::string> regressions{"data/r1.reg", "data/r2.reg", "data/r3.reg"};

  struct Case {
    const char* name;
    int32_t method;
    std::vector<std::string> files;
    const char* weight;
    const char* ratio;
    const char* distance;
    std::vector<std::string> regressions{"none", "none", "none"};
  };
  for (const Case& c : {Case{"idw", 1, {"data/scattered.dat"}, "2.0", "1", "7500"},
                        Case{"idw 1.5, anisotropic", 1, {"data/scattered.dat"}, "1.5", "0.6", "9000"},
                        Case{"thiessen", 4, {"data/scattered.dat"}, "2.0", "1", "7500"},
                        Case{"bilinear", 5, {"data/mesh.dat"}, "2.0", "1", "7500"},
                        Case{"bilinear residuals and gradients", 6,
                             {"data/mesh.dat", "data/gradients.dat"}, "2.0", "1", "7500"},
                        Case{"bicubic splines", 7, {"data/mesh.dat"}, "2.0", "1", "7500"},
                        Case{"spline residuals and gradients", 8,
                             {"data/mesh.dat", "data/gradients.dat"}, "2.0", "1", "7500"},
                        Case{"grids", 9, {"data/grids.txt"}, "2.0", "1", "7500"},
                        Case{"regression", 2, {"data/scattered.dat"}, "2.0", "1", "7500",
                             regressions},
                        Case{"idw and regression", 3, {"data/scattered.dat"}, "2.0", "1", "7500",
                             regressions},
                        Case{"idw 1.5 and regression, anisotropic", 3, {"data/scattered.dat"},
                             "1.5", "0.6", "9000", regressions}}) {
    SCOPED_TRACE(c.name);
    VariableSection s;
    s.method = c.method;
    s.stationLines = c.files;
    s.regressionFiles = c.regressions;
    s.weight = c.weight;
    s.ratio = c.ratio;
    s.slope = "35";
    s.distance = c.distance;
    s.scaling = "1.1";
    s.lower = "-2000";
    s.statistic = "out/temperature.sta 2001";
    s.scenario = "1\n3\n2\n1500 2500 1 2 3 4 5 6 7 8 9 10 11 12\n6000 6000 -5 0 0 0 0 0 0 0 0 0 0 0\n";
    teamcompare::Run run = Steps(s);
    EXPECT_EQ(teamcompare::FirstDifference(run, teamcompare::kSchedules), "");
    // as the time loop interpolates, in its step region
    run.stepRegion = true;
    EXPECT_EQ(teamcompare::FirstDifference(run), "");
    const std::string first = Run(s);
    ASSERT_GT(first.size(), sizeof(float) * kRows * kCols * kSteps);
    EXPECT_TRUE(Run(s, true) == first) << "the statistic left to the caller";
  }
}

// Without scenarios and reports the inverse distance finishes its rows
// with four cells side by side: the same bytes as cell by cell, with limits
// that replace values below and above, and cells without a station in
// reach that take the lower replacement or, still missing, keep their value.
TEST_F(ThreadInvariance, CellsSideBySideGiveTheBytesOfCellsOneByOne) {
  Scattered(kSteps, 0).Write("data/scattered.dat");
  for (const auto& [ratio, distance, below] :
       {std::tuple{"1", "7500", "-2.5"}, std::tuple{"0.6", "9000", "-2.5"},
        std::tuple{"1", "4500", "-5000"}}) {
    SCOPED_TRACE(testing::Message() << ratio << " " << distance << " " << below);
    VariableSection s;
    s.stationLines = {"data/scattered.dat"};
    s.regressionFiles = {"none", "none", "none"};
    s.ratio = ratio;
    s.slope = "35";
    s.distance = distance;
    s.scaling = "1.1";
    s.lower = "-2";
    s.below = below;
    s.upper = "9";
    s.above = "9.5";
    s.statistic = "out/temperature.sta 2001";
    const std::string sideBySide = Run(s, false, false);
    std::string oneByOne;
    {
      const CellsOneByOne single;
      oneByOne = Run(s, false, false);
    }
    ASSERT_GT(sideBySide.size(), sizeof(float) * kRows * kCols * kSteps);
    EXPECT_TRUE(oneByOne == sideBySide);
  }
}

}  // namespace
