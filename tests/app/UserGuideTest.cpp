/*
 * Holds the user guide to the file names that runs produce. One test feeds fixed names to
 * GuideEntryOf; the other runs the program in a copy of the example folder, once per control file,
 * and passes the files that the run added to ExpectTheGuideNames.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "ProgramRun.h"
#include "TempDirTest.h"
#include "UserGuideNames.h"

namespace {

namespace fs = std::filesystem;

// The guide's rules against names the way the runs make them.
TEST(UserGuideNames, OutputNamesMapToTheGuidesRules) {
  // Several names fit more than one rule, so these cases also pin the rule order: etp_9000.sum
  // would fit the YYMM rule too, but the YY00 rule stands first. si.grd and qgko.stat fit none and
  // come back unchanged.
  const struct {
    const char* name;
    const char* entry;
  } cases[] = {
      {"valley.$$$", "<control file>.$$$"},        {"wq_table.003", "wq_table.NNN"},
      {"ei_Layer_1.sum", "base_Layer_k.<suffix>"}, {"veg_0005_vegper.sum", "base_YYYY_vegper.sum"},
      {"etp_9000.sum", "base_YY00.sum"},           {"ssto_9501.mit", "base_YYMM.mit"},
      {"tsoil_0505.07m", "base_YYMM.DDm"},         {"tsoil_0507.024", "base_MMDD.HHH"},
      {"sd.max", "base.max"},                      {"zones.$csx", ".$csx"},
      {"si.grd", "si.grd"},                        {"qgko.stat", "qgko.stat"},
      {"valley.lock", "<control file>.lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(GuideEntryOf(c.name), c.entry) << c.name;
}

// Every file the valley example writes, with and without its glacier, is
// one docs/user-guide.md names.
class UserGuide : public TempDirTest {};

TEST_F(UserGuide, NamesEveryFileTheExampleWrites) {
  const fs::path example = TALVORUN_EXAMPLE_DIR;
  for (const char* control : {"valley.cntrl", "valley_glacier.cntrl"}) {
    SCOPED_TRACE(control);
    const fs::path run = fs::current_path() / fs::path(control).stem();
    fs::create_directories(run);
    for (const fs::directory_entry& e : fs::directory_iterator(example))
      fs::copy(e.path(), run / e.path().filename());
    const fs::path before = fs::current_path();
    // The control file is passed by its bare name, so the program must start in its folder. The
    // old folder is restored before the asserts, since a failing one returns at once and the next
    // pass builds its path from the current folder.
    fs::current_path(run);
    const Outcome o = RunProgram({control});
    fs::current_path(before);
    ASSERT_TRUE(o.exited);
    ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 2000 ? o.output.size() - 2000 : 0);
    std::set<fs::path> written;
    for (const fs::directory_entry& e : fs::directory_iterator(run))
      if (!fs::exists(example / e.path().filename())) written.insert(e.path());
    EXPECT_GT(written.size(), 100u);
    // With 60 columns and 50 rows, a file counts as a current grid only at 48 + 4 * 60 * 50 =
    // 12048 bytes.
    ExpectTheGuideNames(written, 60, 50);
  }
}

}  // namespace
