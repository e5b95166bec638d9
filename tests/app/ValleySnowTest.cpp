#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
