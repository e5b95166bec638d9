#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RealCatchmentRun.h"

namespace {

// An ASCII grid: its six header lines as written and its values.
struct AsciiGrid {
  std::string header;
  std::vector<float> values;
};

AsciiGrid ReadAscii(const std::string& path) {
  std::ifstream in(path);
  AsciiGrid g;
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) g.header += line + "\n";
  float v = 0;
  while (in >> v) g.values.push_back(v);
  return g;
}


// The real catchment with a glacier made by the test over subbasin 1: ice
// above the subbasin's median elevation, firn below, glacier method 2. The
// run is compared with the same run without the glacier. CI runs a summer month;
// the whole of 1989 to 1993 is run by hand.
class RealCatchmentGlacier : public RealCatchmentRun {
 protected:
  void SetUp() override {
    RealCatchmentRun::SetUp();
    if (IsSkipped()) return;
    const AsciiGrid dem = ReadAscii("data/dem.asc");
    const AsciiGrid subbasins = ReadAscii("data/subbasins.asc");
    ASSERT_EQ(dem.values.size(), subbasins.values.size());
    std::vector<float> heights;
    for (size_t k = 0; k < dem.values.size(); ++k)
      if (subbasins.values[k] == 1) heights.push_back(dem.values[k]);
    ASSERT_FALSE(heights.empty());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const float median = heights[heights.size() / 2];
    std::ofstream grid("data/ice_firn.asc");
    grid << subbasins.header;
    for (size_t k = 0; k < dem.values.size(); ++k) {
      const int v = subbasins.values[k] != 1 ? -9999 : dem.values[k] > median ? 1 : 2;
      iceCells += v == 1;
      firnCells += v == 2;
      grid << v << ((k + 1) % 288 == 0 ? "\n" : " ");
    }
  }
  // July 1989 (ten days under the address sanitizer).
  void Summer() {
#ifdef __SANITIZE_ADDRESS__
    Period(1, 7, 10, 7);
#else
    Period(1, 7, 31, 7);
#endif
  }
  // The control text with the glacier grid and its section.
  void AddGlacier() {
    Replace(R"(\[standard_grids\]\n3)", "[standard_grids]\n4");
    Replace(R"((\$realdata//subbasins\.asc  zonegrid_soilmodel  0[^\n]*\n))",
            "$01$$realdata//ice_firn.asc  ice_firn  0\n");
    text += "\n[ice_firn]\n"
            "2        # method: with radiation\n"
            "7.0      # DDFice\n5.0      # DDFfirn\n4.0      # DDFsnow\n"
            "1.5      # MF\n"
            "0.00010  # Aice_min\n0.00020  # Aice_max\n"
            "0.00005  # Asnow_min\n0.00010  # Asnow_max\n"
            "20       # kice_els\n40       # kfirn_els\n10       # ksnow_els\n"
            "0.5      # initial Qice_els\n0.5      # initial Qfirn_els\n0.5      # initial Qsnow_els\n"
            "$out//melt_from_firn.grd\n3\n$out//qfirn.sta 2001\n"
            "$out//melt_from_ice.grd\n3\n$out//qice.sta 2001\n"
            "$out//qglac.sta 2001\n";
    WriteFile("run.cntrl", text);
  }
  // Runs the program; the rows of the soil model's total runoff statistic.
  std::vector<std::vector<double>> RunAndReadRunoff() {
    const Outcome o = RunProgram({"run.cntrl"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
    return StatisticFileRows("out/qg.sta");
  }
  void Compare() {
    const std::vector<std::vector<double>> plain = RunAndReadRunoff();
    AddGlacier();
    const std::vector<std::vector<double>> glacier = RunAndReadRunoff();
    const std::vector<std::vector<double>> total = StatisticFileRows("out/qglac.sta");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(glacier.size(), plain.size());
    ASSERT_EQ(total.size(), plain.size());
    double melt = 0;
    for (size_t s = 0; s < plain.size(); ++s) {
      SCOPED_TRACE(s);
      ASSERT_EQ(glacier[s].size(), 7u);
      // subbasin 1: the glacier runoff, finite, not negative, as the snow
      // model wrote it
      ASSERT_TRUE(std::isfinite(glacier[s][4]));
      ASSERT_GE(glacier[s][4], 0);
      ASSERT_NEAR(glacier[s][4], total[s][4], 1e-4 + 1e-6 * total[s][4]);
      // subbasin 2 is not touched by the glacier
      ASSERT_EQ(glacier[s][5], plain[s][5]);
      melt += glacier[s][4];
    }
    EXPECT_GT(melt, 0);
    EXPECT_GT(iceCells, 0);
    EXPECT_GT(firnCells, 0);
    ExpectGridCellsIn("out/melt_from_ice.grd", 0, 200);
    ExpectGridCellsIn("out/melt_from_firn.grd", 0, 200);
  }

  int32_t iceCells = 0, firnCells = 0;
};

TEST_F(RealCatchmentGlacier, ASummerMonthRunsAndOnlyTheGlacierSubbasinChanges) {
  Summer();
  Compare();
}

TEST_F(RealCatchmentGlacier, DISABLED_FiveYearsRunAndOnlyTheGlacierSubbasinChanges) {
  Replace(R"(\$set \$end_year = [^\n]*)", "$$set $$end_year = 1993");
  Replace(R"(\$set \$end_month = [^\n]*)", "$$set $$end_month = 12");
  Compare();
}

}  // namespace
