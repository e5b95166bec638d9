#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {

// The valley example as it is, with the snow model on, run by the program
// over 1995 in a copy of its folder.
class ValleySnow : public TempDirTest {};

TEST_F(ValleySnow, TheYearsWaterEntersThePackOrLeavesIt) {
  std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  const Outcome o = RunProgram({"valley.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  for (const char* file : {"p_rain.sta", "p_snow.sta", "snow_days.sta", "snow_age.sta",
                           "snow_albedo.sta", "snow_outflow.sta", "snowmelt.sta",
                           "snow_storage.sta", "ssto_9501.mit", "ssto_9512.mit",
                           "snow_rate.sum", "snowmelt.sum"})
    EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_NE(ReadFile("snow_storage.sta").find("snow_storage_in_mm___"), std::string::npos);
  const BinaryGridFile p = ReadBinaryGrid("precipitation.sum");
  const BinaryGridFile outflow = ReadBinaryGrid("snowcover_outflow.sum");
  const BinaryGridFile solid = ReadBinaryGrid("ssnow.grd");
  const BinaryGridFile liquid = ReadBinaryGrid("sliq.grd");
  const BinaryGridFile days = ReadBinaryGrid("days_snow.sum");
  // the pack written at the end is the one after the last step's snow
  // evaporation: the one a run that goes on from it starts with
  const BinaryGridFile evaporated = ReadBinaryGrid("snowevap.sum");
  const BinaryGridFile lastEvaporated = ReadBinaryGrid("snowevap.grd");
  bool lastStepEvaporates = false;
  int32_t cells = 0, snowy = 0;
  for (size_t k = 0; k < p.grid.values.size(); ++k) {
    if (p.grid.values[k] == -9999) continue;
    ++cells;
    const double s = solid.grid.values[k], l = liquid.grid.values[k];
    ASSERT_GE(s, 0) << k;
    ASSERT_GE(l, 0) << k;
    const double e = evaporated.grid.values[k];
    ASSERT_GE(e, 0) << k;
    lastStepEvaporates = lastStepEvaporates || lastEvaporated.grid.values[k] > 0.01;
    // the packs start empty; the snow evaporation leaves them too
    ASSERT_NEAR(p.grid.values[k] - outflow.grid.values[k], s + l + e, 1e-4 * p.grid.values[k])
        << k;
    snowy += days.grid.values[k] > 30;
  }
  EXPECT_EQ(cells, 1933);
  EXPECT_TRUE(lastStepEvaporates);  // else the end pack would not show the order
  // A month of snow cover nearly everywhere in 1995: the evapotranspiration
  // raises the day temperature the snow model sees, which melts a few
  // low cells earlier.
  EXPECT_GT(snowy, cells * 95 / 100);
}

// The solid storage's every output is of one moment, after the snow
// evaporation: the run's minimum, maximum and mean are those of the grids
// written at the steps.
TEST_F(ValleySnow, TheSolidStoragesSumsAndExtremesAreThoseOfItsStepGrids) {
  std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  std::string control = ReadFile("valley.cntrl");
  for (const auto& [from, to] : {
           // every step under a dated name, the run mean, minimum and maximum
           std::pair<std::string, std::string>{"ssnow.grd          # solid storage of the pack SSNOW (mm)\n3 ",
                                               "ssnow.grd\n352 "},
           {"\n31       # end day\n12       # end month", "\n20       # end day\n1        # end month"}}) {
    const size_t at = control.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    control.replace(at, from.size(), to);
  }
  std::ofstream("short.cntrl") << control;
  const Outcome o = RunProgram({"short.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  std::vector<std::vector<float>> steps;
  for (int day = 1; day <= 20; ++day) {
    char name[32];
    std::snprintf(name, sizeof name, "ssnow_01%02d.024", day);
    steps.push_back(ReadBinaryGrid(name).grid.values);
  }
  const BinaryGridFile evaporated = ReadBinaryGrid("snowevap.sum");
  struct Output {
    const char* file;
    std::function<double(const std::vector<double>&)> of;  // of the cell's step values
    double tolerance;
  };
  const auto smallest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  const auto largest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  const auto mean = [](const std::vector<double>& v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  };
  for (const Output& out : {Output{"ssnow.min", smallest, 0}, Output{"ssnow.max", largest, 0},
                            Output{"ssnow.mit", mean, 1e-6}}) {
    SCOPED_TRACE(out.file);
    const BinaryGridFile g = ReadBinaryGrid(out.file);
    int32_t cells = 0, evaporating = 0;
    for (size_t k = 0; k < g.grid.values.size(); ++k) {
      if (g.grid.values[k] == -9999) continue;
      ++cells;
      evaporating += evaporated.grid.values[k] > 0.01f;
      std::vector<double> v;
      for (const std::vector<float>& step : steps) v.push_back(step[k]);
      const double want = out.of(v);
      ASSERT_NEAR(g.grid.values[k], want, out.tolerance * (1 + std::fabs(want))) << k;
    }
    EXPECT_EQ(cells, 1933);
    EXPECT_GT(evaporating, cells / 2);  // else the order would not show
  }
}

}  // namespace
