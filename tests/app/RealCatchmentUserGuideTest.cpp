#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "RealCatchmentRun.h"
#include "UserGuideNames.h"

namespace {

namespace fs = std::filesystem;

// Every file a month of the real catchment with every module on writes, in
// its working folder, in out/ and beside the data's grids in data/, is one
// docs/user-guide.md names.
TEST_F(RealCatchmentRun, TheUserGuideNamesEveryFileTheRunWrites) {
  UseControlFile("testdomain-500m-full.cntrl");
  const Outcome o = RunWithThreads("8");
  ASSERT_TRUE(o.exited);
  ASSERT_EQ(o.status, 0) << o.output.substr(o.output.size() > 2000 ? o.output.size() - 2000 : 0);
  std::set<fs::path> written;
  for (const char* folder : {".", "out", "data"})
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
      if (e.is_regular_file() && !e.is_symlink() && e.path().filename() != "run.cntrl")
        written.insert(e.path());
  EXPECT_GT(written.size(), 100u);
  ExpectTheGuideNames(written, 288, 432);
}

}  // namespace
