/*
 * Checks tc::FirstDifference, which carries out a run with a team of 4 and with a team of 1 and
 * tells the first place where the results part. Module describes such a run as callbacks that
 * share the fixture's grid and pointers: build lays the grid out, step fills it, grids hands it
 * over for comparison and finish writes a file from the last values. The tests plant a value that
 * depends on the team's width, or wrap the grids callback, and compare the message.
 */
#include "TeamCompare.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "TempDirTest.h"
#include "core/ParallelRows.h"

namespace {

namespace tc = teamcompare;

// A module of one grid whose rows run in parallel, and a text file of its
// last row; faulty where it lets the team's threads into one value.
class TeamCompare : public TempDirTest {
 protected:
  enum class Fault { None, Grid, File };

  tc::Run Module(int32_t rows, int32_t cols, Fault fault) {
    tc::Run run;
    // The callbacks run after Module has returned, so they copy its arguments and share just the
    // fixture's members.
    run.build = [=, this] {
      // The extra row and column make room for indices that start at 1. The pointers are set after
      // assign, which can move the cells.
      grid.assign(static_cast<size_t>(rows + 1) * static_cast<size_t>(cols + 1), 0);
      pointers.assign(static_cast<size_t>(rows + 1), nullptr);
      for (int32_t i = 0; i <= rows; ++i)
        pointers[static_cast<size_t>(i)] = grid.data() + static_cast<size_t>(i) * (cols + 1);
    };
    run.step = [=, this](int32_t step) {
      ParallelRows(
          rows,
          [&](int32_t i) {
            for (int32_t j = 1; j <= cols; ++j)
              pointers[static_cast<size_t>(i)][j] = static_cast<float>(step * 1000 + i + j);
            if (fault == Fault::Grid && step == 2 && i == 77)
              pointers[static_cast<size_t>(i)][5] = static_cast<float>(TeamWidth());
          },
          parallelrows::WorthATeam(static_cast<double>(rows) * cols));
    };
    run.steps = 3;
    run.grids = [=, this] {
      return std::vector<tc::NamedGrid>{tc::GridOf("g", pointers.data(), rows, cols)};
    };
    run.finish = [=, this] {
      std::ofstream out("out/last.txt");
      out << "last row\n";
      for (int32_t j = 1; j <= cols; ++j) {
        const bool faulty = fault == Fault::File && j == 3;
        out << (faulty ? static_cast<float>(TeamWidth()) : pointers[rows][j]) << " ";
      }
      out << "\n";
      // Overwriting a file that was there before the run lets the test see that the folder is put
      // back.
      std::ofstream("out/input.txt", std::ios::trunc) << "changed by the run";
    };
    run.folder = "out";
    return run;
  }

  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::create_directory("out");
    WriteFile("out/input.txt", "given");
  }

  std::vector<float> grid;
  std::vector<float*> pointers;
};

TEST_F(TeamCompare, TellsTheFirstDifferenceOfAGridOrAFileAndPutsTheFolderBack) {
  // 130 x 130 is 16900 cells and is compared; 128 x 128 is exactly 16384, not more, and is refused
  // although its fault is set. Byte 19 counts from 0: the heading takes 9 bytes and "3131 3132 "
  // ten more.
  const struct {
    const char* what;
    int32_t rows, cols;
    Fault fault;
    std::string message;
  } cases[] = {
      {"the same bytes", 130, 130, Fault::None, ""},
      {"a grid's cell", 130, 130, Fault::Grid,
       "a team of 4 (static, 0) against a team of 1 (static, 0): step 2, grid g differs at row "
       "77, column 5: 4 (0x40800000) against 1 (0x3f800000)"},
      {"a file's word", 130, 130, Fault::File,
       "a team of 4 (static, 0) against a team of 1 (static, 0): file last.txt differs at byte "
       "19 (row 2, column 11): \"4\" against \"1\""},
      {"a grid too small for a team", 128, 128, Fault::Grid,
       "no grid compared has more than 16384 cells: its loops would run on one thread at any "
       "team"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(tc::FirstDifference(Module(k.rows, k.cols, k.fault)), k.message);
    EXPECT_EQ(ReadFile("out/input.txt"), "given");
    EXPECT_FALSE(std::filesystem::exists("out/last.txt"));
  }
}

// A grid that a run of the team hands on and another does not, or of
// other dimensions, is a difference too.
TEST_F(TeamCompare, AGridMissingOrOfOtherDimensionsIsADifference) {
  tc::Run run = Module(130, 130, Fault::None);
  // A copy, since run.grids is replaced below; both wrappers call it and alter its result for the
  // wider team alone.
  const auto grids = run.grids;
  run.grids = [grids] {
    std::vector<tc::NamedGrid> g = grids();
    if (TeamWidth() > 1) g[0].cols -= 1;
    return g;
  };
  EXPECT_NE(tc::FirstDifference(run).find("step 1, grid g is 130 x 129 cells, not 130 x 130"),
            std::string::npos);
  run.grids = [grids] {
    std::vector<tc::NamedGrid> g = grids();
    if (TeamWidth() > 1) g.push_back(g[0]);
    return g;
  };
  // One grid at each of three steps makes 3, and handing it on twice makes 6.
  EXPECT_NE(tc::FirstDifference(run).find("6 grids, not 3"), std::string::npos);
}

}  // namespace
