#include <gtest/gtest.h>

#include <cstdio>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The real catchment with the snow model of its control file (method 3,
// daily) over 5 to 31 December 1990, when a pack of up to about 25 mm
// builds and melts out again; the storages and the albedo are written
// every step. The whole period is run by hand.
class RealCatchmentSnow : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    Period(5, 12, 31, 12);
    Replace(R"(1989     # start year)", "1990     # start year");
    Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = 1990");
    Replace(R"((\$out//ssnow\.grd[^\n]*\n)300 )", "$012 ");
    Replace(R"((\$out//sliq\.grd[^\n]*\n)300 )", "$012 ");
    Replace(R"((\$out//ssto\.grd[^\n]*\n)0 )", "$012 ");
    Replace(R"((\$out//albedo\.grd[^\n]*\n)0 )", "$012 ");
    // Without the soil model: its grids start the daily vegetation update,
    // which puts the land-use albedo back at the end of every day.
    Replace(R"(\[soil_model\]\n1 )", "[soil_model]\n0 ");
    Replace(R"(\[infiltration_model\]\n1 )", "[infiltration_model]\n0 ");
  }
};

TEST_F(RealCatchmentSnow, PacksBuildAndMeltOutWithinTheirBounds) {
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(o.output.find("initializing module snow_model\nfile snowmod"), std::string::npos);
  float largest = 0;
  int32_t packCells = 0, meltedOut = 0;
  std::vector<float> peak;
  for (int day = 5; day <= 31; ++day) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "_12%02d.024", day);
    SCOPED_TRACE(stamp);
    const BinaryGridFile solid = ReadBinaryGrid(std::string("out/ssnow") + stamp);
    const BinaryGridFile liquid = ReadBinaryGrid(std::string("out/sliq") + stamp);
    const BinaryGridFile total = ReadBinaryGrid(std::string("out/ssto") + stamp);
    const BinaryGridFile albedo = ReadBinaryGrid(std::string("out/albedo") + stamp);
    ASSERT_EQ(solid.grid.values.size(), 288u * 432u);
    if (peak.empty()) peak.assign(solid.grid.values.size(), 0);
    int32_t cells = 0;
    for (size_t k = 0; k < solid.grid.values.size(); ++k) {
      const float s = solid.grid.values[k], l = liquid.grid.values[k], t = total.grid.values[k];
      if (s == -9999) {
        ASSERT_EQ(l, -9999) << k;
        continue;
      }
      ++cells;
      ASSERT_GE(s, 0) << k;
      ASSERT_GE(l, 0) << k;
      ASSERT_LE(l, s * 0.1f) << k;  // the holding capacity
      ASSERT_EQ(t, s + l) << k;
      if (t > 5) {
        ASSERT_GE(albedo.grid.values[k], 0.45f) << k;
        ASSERT_LE(albedo.grid.values[k], 0.9f) << k;
      }
      if (t > largest) largest = t;
      if (t > peak[k]) peak[k] = t;
      if (day == 31) {
        packCells += peak[k] > 5;
        meltedOut += peak[k] > 5 && t == 0;
      }
    }
    EXPECT_EQ(cells, 46545);  // no catchment cell without a value
  }
  EXPECT_GT(largest, 20);
  EXPECT_GT(packCells, 46545 / 2);
  EXPECT_GT(meltedOut, packCells * 9 / 10);
}

}  // namespace
