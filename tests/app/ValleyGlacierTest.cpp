/*
 * Runs the valley example with its glacier control file and compares the gauge statistic qg.stat
 * with other results, step by step and per subbasin. The first test sets a glacier run against a
 * plain run in the same folder and then counts the cells with ice and firn melt. The second edits
 * the control file to switch the snow model off and expects the glacier's subbasin to stay dry.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "GridFiles.h"
#include "ProgramRun.h"
#include "TempDirTest.h"

namespace {


// The valley example's glacier control file over 1995, beside the plain
// one, in a copy of its folder.
class ValleyGlacier : public TempDirTest {};

TEST_F(ValleyGlacier, TheHeadwatersRunoffIsTheGlaciersAndTheOtherSubbasinsKeepTheirs) {
  std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  const auto run = [](const char* control) {
    const Outcome o = RunProgram({control});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  };
  run("valley.cntrl");
  // Both runs write qg.stat into the same folder, so the plain rows must be read before the second
  // run replaces them.
  const std::vector<std::vector<double>> plain = StatisticFileRows("qg.stat");
  run("valley_glacier.cntrl");
  const std::vector<std::vector<double>> glacier = StatisticFileRows("qg.stat");
  const std::vector<std::vector<double>> runoff = StatisticFileRows("glacier_runoff.sta");
  ASSERT_EQ(plain.size(), 365u);
  ASSERT_EQ(glacier.size(), plain.size());
  ASSERT_EQ(runoff.size(), plain.size());
  double total = 0;
  for (size_t s = 0; s < plain.size(); ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(glacier[s].size(), 8u);
    EXPECT_EQ(glacier[s][4], plain[s][4]);  // subbasin 1
    EXPECT_EQ(glacier[s][5], plain[s][5]);  // subbasin 2
    EXPECT_GE(glacier[s][6], 0);
    // The bound is absolute plus relative, so it still allows rounding when the runoff is 0: a
    // runoff of 50 gives 1e-4 + 5e-5 = 1.5e-4.
    EXPECT_NEAR(glacier[s][6], runoff[s][6], 1e-4 + 1e-6 * runoff[s][6]);
    EXPECT_EQ(runoff[s][4], 0);  // no glacier zone
    total += runoff[s][6];
  }
  // Two columns of zeros would pass the comparison above; the sum shows that the glacier did give
  // runoff during the year.
  EXPECT_GT(total, 0);
  const BinaryGridFile ice = ReadBinaryGrid("melt_from_ice.sum");
  const BinaryGridFile firn = ReadBinaryGrid("melt_from_firn.sum");
  int32_t iceCells = 0, firnCells = 0, cells = 0;
  for (size_t k = 0; k < ice.grid.values.size(); ++k) {
    // Cells outside the valley hold -9999 and are left out. Only the ice grid is tested for it, so
    // a firn grid with nodata in a valley cell fails the check for negative values below.
    if (ice.grid.values[k] == -9999) continue;
    ++cells;
    ASSERT_GE(ice.grid.values[k], 0) << k;
    ASSERT_GE(firn.grid.values[k], 0) << k;
    iceCells += ice.grid.values[k] > 0;
    firnCells += firn.grid.values[k] > 0;
  }
  EXPECT_EQ(cells, 1933);
  EXPECT_EQ(iceCells, 359);   // the ice above the headwater's median elevation
  EXPECT_EQ(firnCells, 360);  // and the firn below it
}

// With the snow model off nothing melts the glacier: its subbasin gives no
// runoff, the others theirs.
TEST_F(ValleyGlacier, WithTheSnowModelOffTheGlacierSubbasinGivesNoRunoff) {
  std::filesystem::copy(TALVORUN_EXAMPLE_DIR, ".",
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  std::string control = ReadFile("valley_glacier.cntrl");
  // The first pair turns the snow model off, the second ends the run on 10 January, hence the ten
  // rows expected below. The texts must match the control file to the blank, and the leading line
  // break keeps 31 from matching the tail of a longer number.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"[snow_model]\n1 ", "[snow_model]\n0 "},
        {"\n31       # end day\n12       # end month", "\n10       # end day\n1        # end month"}}) {
    const size_t at = control.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    control.replace(at, from.size(), to);
  }
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // program reads it.
  std::ofstream("off.cntrl") << control;
  const Outcome o = RunProgram({"off.cntrl"});
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 3000 ? o.output.size() - 3000 : 0);
  const std::vector<std::vector<double>> qg = StatisticFileRows("qg.stat");
  ASSERT_EQ(qg.size(), 10u);
  for (size_t s = 0; s < qg.size(); ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(qg[s].size(), 8u);
    EXPECT_GT(qg[s][4], 0);  // subbasin 1
    EXPECT_GT(qg[s][5], 0);  // subbasin 2
    EXPECT_EQ(qg[s][6], 0);  // the glacier's
  }
}

}  // namespace
