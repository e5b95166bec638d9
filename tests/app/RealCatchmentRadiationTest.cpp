#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// The real catchment with the radiation correction of its control file
// (method 2, daily, 24 sub-steps) over 20 to 22 June 1989, every grid of
// the correction written every step; the whole period is run by hand.
class RealCatchmentRadiation : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    Period(20, 6, 22, 6);
    Replace(R"((\$out//tkorr\.grd[^\n]*\n)0 )", "$012 ");
    Replace(R"((\$out//exkorr\.grd[^\n]*\n)50 )", "$012 ");
    Replace(R"((\$out//shadow\.grd[^\n]*\n)0 )", "$012 ");
    Replace(R"((\$out//temperature\.grd[^\n]*\n)350 )", "$012 ");
  }
};

TEST_F(RealCatchmentRadiation, FactorsShadowAndTemperatureOfThreeJuneDaysAreSane) {
  const Outcome o = RunProgram({"run.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  EXPECT_NE(o.output.find("initializing module radiation_correction\nfile expokorr"),
            std::string::npos);
  for (const char* day : {"0620", "0621", "0622"}) {
    SCOPED_TRACE(day);
    const std::string stamp = std::string("_") + day + ".024";
    const BinaryGridFile factor = ReadBinaryGrid("out/exkorr" + stamp);
    const BinaryGridFile corrected = ReadBinaryGrid("out/tkorr" + stamp);
    const BinaryGridFile temperature = ReadBinaryGrid("out/temperature" + stamp);
    int32_t cells = 0;
    double sum = 0;
    for (size_t k = 0; k < factor.grid.values.size(); ++k) {
      const float f = factor.grid.values[k];
      EXPECT_EQ(f == -9999, temperature.grid.values[k] == -9999) << k;
      if (f == -9999) continue;
      ++cells;
      ASSERT_TRUE(std::isfinite(f)) << k;
      ASSERT_GE(f, 0) << k;
      ASSERT_LE(f, 5) << k;
      sum += f;
      // no sunshine grid: the corrected temperature is the temperature
      ASSERT_EQ(corrected.grid.values[k], temperature.grid.values[k]) << k;
    }
    EXPECT_EQ(cells, 46545);
    if (std::string(day) == "0621") {
      EXPECT_GT(sum / cells, 0.9);
      EXPECT_LT(sum / cells, 1.1);
    }
    // every sub-step's shadow, dated with the hour 10 * 24 + k
    int32_t shaded = 0;
    for (int k = 0; k < 24; ++k) {
      char name[64];
      std::snprintf(name, sizeof name, "out/shadow_%s.%03d", day, 240 + k);
      const BinaryGridFile shadow = ReadBinaryGrid(name);
      for (size_t c = 0; c < shadow.grid.values.size(); ++c) {
        const float s = shadow.grid.values[c];
        if (factor.grid.values[c] == -9999) continue;
        ASSERT_TRUE(s == 0 || s == 1) << name << " " << c << " " << s;
        shaded += s == 1;
      }
    }
    EXPECT_GT(shaded, 0);  // low morning and evening sun shades some cells
  }
}

}  // namespace
