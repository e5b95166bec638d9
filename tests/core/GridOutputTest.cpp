#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "CellsOneByOne.h"
#include "CodeOf.h"
#include "GridFixture.h"
#include "core/GridMemory.h"
#include "core/GridOutputName.h"
#include "core/GridStatistics.h"
#include "core/ParallelRows.h"

namespace {

constexpr float N = -9999;

TEST(GridOutputName, DirectoryAndBaseOfTheRegisteredName) {
  struct Case {
    const char* fileName;
    const char* runSum;
    const char* monthSum;
  };
  const StepDate jan31{24, 31, 1, 2005};
  const Case cases[] = {
      {"out/tsoil.grd", "out/tsoil.sum", "out/tsoil_0501.sum"},
      {"../res/q.grd", "../res/q.sum", "../res/q_0501.sum"},
      {"qgrid", "qgrid.sum", "qgrid_0501.sum"},
      {"t.x.y", "t.sum", "t_0501.sum"},
      {"c:\\data\\t.grd", "c:\\data\\t.sum", "c:\\data\\t_0501.sum"},
      {"run.v2/q", "run.v2/q.sum", "run.v2/q_0501.sum"},
      {".grd", ".grd.sum", ".grd_0501.sum"},  // a leading '.' belongs to the base
      {"out/.q.grd", "out/.q.sum", "out/.q_0501.sum"},
  };
  for (const Case& c : cases) {
    const GridOutputName name(c.fileName);
    EXPECT_EQ(name.Aggregated(1, jan31), c.runSum) << c.fileName;
    EXPECT_EQ(name.Aggregated(3, jan31), c.monthSum) << c.fileName;
  }
}

TEST(GridOutputName, SuffixesOfEveryOutput) {
  const GridOutputName name("tsoil.grd");
  const StepDate may7{12, 7, 5, 2005};
  const char* const aggregated[] = {
      "",          "tsoil.sum",      "tsoil_0500.sum", "tsoil_0505.sum", "tsoil_0505.07s",
      "tsoil.mit", "tsoil_0500.mit", "tsoil_0505.mit", "tsoil_0505.07m", ""};
  for (int32_t code = 0; code <= 9; ++code)
    EXPECT_EQ(name.Aggregated(code, may7), aggregated[code]) << code;
  EXPECT_EQ(name.Dated(may7), "tsoil_0507.012");
  EXPECT_EQ(name.With(".min"), "tsoil.min");
  EXPECT_EQ(GridOutputName("veg.grd").VegetationPeriod(1, 2005), "veg_0005_vegper.sum");
  EXPECT_EQ(GridOutputName("veg.grd").VegetationPeriod(2, 1999), "veg_0099_vegper.mit");
  EXPECT_EQ(GridOutputName("d/tsoil.stk").LayeredDated(may7), "d/tsoi0507.012");
  EXPECT_EQ(GridOutputName("ab.stk").LayeredDated(StepDate{24, 31, 12, 2005}), "ab1231.024");
}

// A 2 x 3 domain whose cell (1, 2) lies inside row 1's extent but outside
// the domain.
class GridOutput : public GridFixture {
 protected:
  void SetUp() override {
    GridFixture::SetUp();
    Domain(TestGrid::Of(2, 3, {1, N, 1, 1, 1, 1}));
    probe.SetEndDate(9999, 12, 31, 24);
  }
  int32_t Register(const std::string& fileName, int32_t code, FloatMatrix data,
                   FloatMatrix3D layered = nullptr, int32_t top = 1, std::string name = "") {
    const int32_t index = probe.FirstFreeGridIndex();
    if (name.empty()) name = "grid" + std::to_string(index);
    probe.RegisterGrid(index, fileName, data, layered, top, name, code);
    return index;
  }
  void Step(int32_t index, int64_t year, int64_t month, int64_t day, int64_t hour) {
    probe.SetDate(year, month, day, hour);
    probe.GridOutput2D(index);
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  // Values of a written grid.
  static std::vector<float> Written(const std::string& path) {
    if (!Exists(path)) {
      ADD_FAILURE() << path << " not written";
      return {};
    }
    return ReadBinaryGrid(path).grid.values;
  }
};

TEST_F(GridOutput, MonthlySumOfHourlyStepsIsWrittenAtTheEndOfTheMonthAndRestarts) {
  std::filesystem::create_directory("out");
  FloatMatrix data = Matrix();
  const int32_t index = Register("out/tsoil.grd", 31, data);
  std::vector<double> sum(6, 0);
  int step = 0;
  for (int64_t day = 1; day <= 31; ++day) {
    for (int64_t hour = 1; hour <= 24; ++hour, ++step) {
      for (int32_t cell = 0; cell < 6; ++cell) {
        const float v = 0.1f * static_cast<float>((step * 7 + cell * 3) % 11);
        data[1 + cell / 3][1 + cell % 3] = v;
        sum[static_cast<size_t>(cell)] += v;
      }
      Step(index, 2005, 1, day, hour);
      if (day == 31 && hour == 23) {
        EXPECT_FALSE(Exists("out/tsoil_0501.sum"));
      }
    }
  }
  std::vector<float> expected;
  for (double s : sum) expected.push_back(static_cast<float>(s));
  expected[1] = N;  // outside the domain
  EXPECT_EQ(Written("out/tsoil_0501.sum"), expected);
  EXPECT_EQ(Written("out/tsoil.grd"), Values(data).values);  // written every step

  const DoubleMatrix agg = store[static_cast<size_t>(index)].aggregation;
  EXPECT_EQ(Values(agg).values, (std::vector<float>{0, N, 0, 0, 0, 0}));
  for (int32_t cell = 0; cell < 6; ++cell) data[1 + cell / 3][1 + cell % 3] = 2;
  Step(index, 2005, 2, 1, 1);
  EXPECT_EQ(Values(agg).values, (std::vector<float>{2, N, 2, 2, 2, 2}));
}

// Sums without a missing value never write their counts of missing steps,
// neither while they add nor when they start again, so that those pages
// stay unfaulted: made read-only, a write would end the child.
TEST_F(GridOutput, SumsWithoutMissingValuesLeaveTheirCountsUnwritten) {
  std::filesystem::create_directory("out");
  Domain(TestGrid::Filled(64, 128, 1));  // counts of some pages of their own
  FloatMatrix data = Matrix();
  const pid_t pid = fork();
  if (pid == 0) {
    const int32_t index = Register("out/t.grd", 30, data);
    const auto& counts = store[static_cast<size_t>(index)].missingCells.cells;
    const auto from = (reinterpret_cast<uintptr_t>(counts.data()) + 4095) / 4096 * 4096;
    const auto to = reinterpret_cast<uintptr_t>(counts.data() + counts.size()) / 4096 * 4096;
    if (to <= from ||
        mprotect(reinterpret_cast<void*>(from), to - from, PROT_READ) != 0)
      _exit(2);
    for (int64_t day = 30; day <= 31; ++day) {
      for (int32_t r = 1; r <= 64; ++r)
        for (int32_t c = 1; c <= 128; ++c) data[r][c] = static_cast<float>(day);
      Step(index, 2005, 1, day, 24);
    }
    Step(index, 2005, 2, 1, 24);  // after the restart at January's end
    const bool summed = store[static_cast<size_t>(index)].aggregation[64][128] == 31;
    _exit(summed && Exists("out/t_0501.sum") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "");
}

TEST_F(GridOutput, MonthEndsOnTheLastDayOfTheStepsOwnFebruary) {
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 1));
  for (int64_t year : {2004, 2005, 2000, 1900}) {
    const std::string file = "f" + std::to_string(year) + ".grd";
    const int32_t index = Register(file, 30, data);
    const std::string monthly = GridOutputName(file).Aggregated(3, StepDate{24, 28, 2, year});
    const int32_t days = DaysInMonth(2, year);
    for (int64_t day = 1; day <= days; ++day) {
      Step(index, year, 2, day, 24);
      EXPECT_EQ(Exists(monthly), day == days) << year << " " << day;
    }
    EXPECT_EQ(Written(monthly)[0], static_cast<float>(days)) << year;
  }
}

TEST_F(GridOutput, DailyMeanCountsOnlyValidValuesAndDatedGridsCarryTheStep) {
  FloatMatrix data = Matrix();
  const int32_t index = Register("tsoil.grd", 85, data);
  for (int64_t hour = 1; hour <= 24; ++hour) {
    // Cell (2, 1) is nodata every other hour, cell (2, 2) always.
    data[1][1] = static_cast<float>(hour);
    data[1][3] = 5;
    data[2][1] = hour % 2 == 0 ? N : 3;
    data[2][2] = N;
    data[2][3] = -1;
    Step(index, 2005, 5, 7, hour);
    EXPECT_EQ(Exists("tsoil_0505.07m"), hour == 24) << hour;
  }
  EXPECT_FALSE(Exists("tsoil_0507.023")) << "current values only at the end of the day";
  EXPECT_EQ(Written("tsoil_0505.07m"), (std::vector<float>{12.5f, N, 5, 3, N, -1}));
  EXPECT_EQ(Written("tsoil_0507.024"), Values(data).values);
}

// Sums hold the columns of the row extents alone: a domain whose first row
// spans columns 2..3 and whose second row has no cell gives the sums, the
// mean and the missing counts of those cells, nodata around them.
TEST_F(GridOutput, SumsAndExtremesOfRowsNarrowerThanTheGridHoldTheirExtentsAlone) {
  Domain(TestGrid::Of(3, 4, {N, 1, 1, N, N, N, N, N, 1, N, 1, 1}));
  FloatMatrix data = Matrix();
  const int32_t sum = Register("s.grd", 10, data);
  const int32_t mean = Register("m.grd", 50, data);
  const int32_t extremes = Register("x.grd", 350, data);
  probe.SetEndDate(2005, 1, 2, 24);
  const std::vector<std::vector<float>> steps = {{7, 1, 2, 7, 7, 7, 7, 7, 3, 7, 4, N},
                                                 {7, 5, N, 7, 7, 7, 7, 7, 6, 7, 1, 2}};
  for (size_t s = 0; s < steps.size(); ++s) {
    Like(steps[s]).CopyTo(data);
    for (const int32_t index : {sum, mean, extremes})
      Step(index, 2005, 1, 1 + static_cast<int64_t>(s), 24);
  }
  EXPECT_EQ(Written("s.sum"), (std::vector<float>{N, 6, 2, N, N, N, N, N, 9, N, 5, 2}));
  EXPECT_EQ(Written("m.mit"), (std::vector<float>{N, 3, 2, N, N, N, N, N, 4.5f, N, 2.5f, 2}));
  EXPECT_EQ(Written("x.min"), (std::vector<float>{N, 1, 2, N, N, N, N, N, 3, N, 1, 2}));
  EXPECT_EQ(Written("x.max"), (std::vector<float>{N, 5, 2, N, N, N, N, N, 6, N, 4, 2}));
  const DoubleMatrix kept = store[static_cast<size_t>(sum)].aggregation;
  EXPECT_EQ(kept[1][2], 0);  // started again after the run's last write
  EXPECT_EQ(kept[3][4], 0);
}

// A run's last step is the first at or past its end. Sums per day, month or
// year whose period ends at that step (also one of five days, past the end),
// within the hour shift's day, or after the end of an object whose end had
// passed already (the routing model's end is its start), are written with
// every step in them.
TEST_F(GridOutput, PeriodSumsEndingAtOrBeforeTheRunsLastStepHoldEveryStep) {
  struct Case {
    const char* fileName;
    int32_t code;
    StepDate end;
    float minToIntEnd;
    std::vector<StepDate> steps;
    const char* written;
    float sum;  // of the steps, each adding 1
  };
  const Case cases[] = {
      {"a.grd", 20, {24, 31, 12, 1999}, 0,
       {{24, 29, 12, 1999}, {24, 30, 12, 1999}, {24, 31, 12, 1999}}, "a_9900.sum", 3},
      {"b.grd", 30, {12, 1, 2, 2005}, 0,
       {{24, 30, 1, 2005}, {24, 31, 1, 2005}, {24, 1, 2, 2005}}, "b_0501.sum", 2},
      {"c.grd", 40, {23, 7, 5, 2005}, 60,
       {{20, 7, 5, 2005}, {21, 7, 5, 2005}, {22, 7, 5, 2005}, {23, 7, 5, 2005}}, "c_0505.07s", 4},
      {"d.grd", 20, {24, 1, 12, 2005}, 0,
       {{24, 29, 12, 2005}, {24, 30, 12, 2005}, {24, 31, 12, 2005}}, "d_0500.sum", 3},
      {"e.grd", 70, {24, 27, 2, 2006}, 0,
       {{24, 18, 2, 2006}, {24, 23, 2, 2006}, {24, 28, 2, 2006}}, "e_0602.mit", 1},
  };
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 1));
  for (const Case& c : cases) {
    const int32_t index = Register(c.fileName, c.code, data);
    probe.SetEndDate(c.end.year, c.end.month, c.end.day, c.end.hour);
    probe.SetMinToIntEnd(c.minToIntEnd);
    for (const StepDate& d : c.steps) Step(index, d.year, d.month, d.day, d.hour);
    EXPECT_EQ(Written(c.written), (std::vector<float>{c.sum, N, c.sum, c.sum, c.sum, c.sum}))
        << c.fileName;
  }
}

TEST_F(GridOutput, HourShiftMovesTheEndOfTheDay) {
  probe.SetMinToIntEnd(60);  // the step stamped 23 h ends at 24 h
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 2));
  const int32_t index = Register("h.grd", 44, data);  // daily sum, current values daily
  for (int64_t hour = 0; hour <= 23; ++hour) Step(index, 2005, 5, 7, hour);
  EXPECT_EQ(Written("h_0505.07s")[0], 48);
  EXPECT_EQ(Written("h.grd")[0], 2);
}

TEST_F(GridOutput, RunMeanAndExtremesIgnoreNodataAndAreWrittenAtTheLastStepOnly) {
  FloatMatrix data = Matrix();
  const int32_t run = Register("r.grd", 350, data);
  const int32_t monthly = Register("m.grd", 30, data);
  const int32_t never = Register("n.grd", 90, data);
  probe.SetEndDate(2005, 1, 15, 24);  // the run ends in the middle of the month
  const std::vector<std::vector<float>> steps = {
      {4, 1, N, 8, N, 1},
      {2, 1, N, N, N, 3},
      {6, 1, N, 8, N, -2},
  };
  for (size_t s = 0; s < steps.size(); ++s) {
    Like(steps[s]).CopyTo(data);
    for (int32_t index : {run, monthly, never})
      Step(index, 2005, 1, 13 + static_cast<int64_t>(s), 24);
    EXPECT_EQ(Exists("r.mit"), s == 2);
    EXPECT_EQ(Exists("r.min"), s == 2);
  }
  EXPECT_EQ(Written("r.mit"), (std::vector<float>{4, N, N, 8, N, 2.0f / 3}));
  EXPECT_EQ(Written("r.min"), (std::vector<float>{2, N, N, 8, N, -2}));
  EXPECT_EQ(Written("r.max"), (std::vector<float>{6, N, N, 8, N, 3}));
  EXPECT_FALSE(Exists("m_0501.sum")) << "no partial month";
  EXPECT_FALSE(Exists("n.sum"));
  // Aggregation 9 accumulates all the same.
  EXPECT_EQ(store[static_cast<size_t>(never)].aggregation[1][1], 12);
  EXPECT_EQ(store[static_cast<size_t>(never)].aggregation[2][3], 2);
}

// The grids of the run's last step (the current values of a state grid,
// the extremes and the run's mean) are written whole or not at all: a
// write the file system refuses (a file-size limit, which holds for root
// as well, in a child process so that it stays there) leaves no part of a
// grid under its name, neither over an older file nor where none was, and
// no temporary file.
// A state grid is replaced whole, so a failed write keeps its old file; an
// output grid of the run's end is written over in place and removed when
// its write fails (r.grd fails first, the later files are not reached and
// keep what they held). A limit on the file size cuts every write.
TEST_F(GridOutput, AFailedWriteAtTheLastStepLeavesNoPartOfAGridUnderItsName) {
  for (const bool state : {true, false}) {
    for (const bool older : {true, false}) {
      const char* const files[] = {"r.grd", "r.min", "r.max", "r.mit"};
      for (const char* f : files) {
        std::filesystem::remove(f);
        if (older) std::ofstream(f) << "old";
      }
      const pid_t pid = fork();
      if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {60, 60};  // a header and a few cells
        ::setrlimit(RLIMIT_FSIZE, &limit);
        FloatMatrix data = Matrix();
        Like({4, 1, N, 8, N, 1}).CopyTo(data);
        const int32_t index = Register("r.grd", 353, data);
        if (state) probe.MarkStateGrid(index, false);
        probe.SetEndDate(2005, 1, 2, 24);
        Step(index, 2005, 1, 1, 24);
        const int32_t code = CodeOf([&] { Step(index, 2005, 1, 2, 24); });
        _exit(code == errcode::ShortWrite || code == errcode::GridCloseWrite ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << older;
      const bool keptOld = older && state;
      if (keptOld)
        EXPECT_EQ(ReadFile("r.grd"), "old");
      else
        EXPECT_FALSE(Exists("r.grd")) << state << older;
      for (const char* f : files) {
        if (Exists(f)) {
          EXPECT_EQ(ReadFile(f), "old") << f;
        }
        EXPECT_FALSE(Exists(std::string(f) + ".tmp")) << f;
      }
    }
  }
  // and written whole they stand under their names
  FloatMatrix data = Matrix();
  Like({4, 1, N, 8, N, 1}).CopyTo(data);
  const int32_t index = Register("r.grd", 353, data);
  probe.SetEndDate(2005, 1, 1, 24);
  Step(index, 2005, 1, 1, 24);
  EXPECT_EQ(Written("r.grd"), (std::vector<float>{4, 1, N, 8, N, 1}));
  EXPECT_EQ(Written("r.mit"), (std::vector<float>{4, N, N, 8, N, 1}));
  EXPECT_FALSE(Exists("r.grd.tmp"));
}

// A domain large enough for the passes to run in parallel rows, with holes
// inside the rows and nodata values: the layer copy, the run mean and both
// extremes of one entry give the values of a direct loop over the steps, in
// the same bytes at 1 and 8 threads. The second kind of values has rows of
// zeros (both signs) around the holes, rows without a missing value, and
// extremes that stop moving, which the passes leave untouched.
TEST_F(GridOutput, ALargeEntryGivesTheSameValuesWhateverTheThreads) {
  constexpr int32_t rows = 300;
  constexpr int32_t cols = 250;
  constexpr int64_t days = 5;
  const auto at = [](int32_t r, int32_t c) { return static_cast<size_t>((r - 1) * cols + c - 1); };
  using ValueOf = float (*)(int64_t day, int32_t r, int32_t c);
  const ValueOf kinds[] = {
      [](int64_t day, int32_t r, int32_t c) {
        if ((r + c + day) % 11 == 0) return N;
        return 0.37f * static_cast<float>((r * 31 + c * 17 + day * 13) % 23) - 3.0f;
      },
      [](int64_t day, int32_t r, int32_t c) {
        if (r % 3 == 0 || (day > 1 && r % 3 == 1)) return (r + c) % 2 == 0 ? 0.0f : -0.0f;
        if (day == 2 && r % 5 == 2 && c % 17 == 4) return N;
        return day == 1 ? 0.5f * static_cast<float>(c % 9) - 2.0f : 0.25f;
      },
      // Rows of zeros whose one moving cell lies far into the row, and rows
      // of zeros whose one other cell is never given.
      [](int64_t day, int32_t r, int32_t c) {
        if (r % 4 == 1 && c == 200 - r % 7 && day % 2 == 0) return 1.5f;
        if (r % 4 == 2 && c == 180) return N;
        return 0.0f;
      },
  };
  std::vector<float> zones(static_cast<size_t>(rows) * cols, 1);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 2; c < cols; ++c)
      if ((r * cols + c) % 7 == 3) zones[at(r, c)] = N;
  Domain(TestGrid::Of(rows, cols, zones));
  probe.SetEndDate(2005, 1, days, 24);
  const int threadsBefore = omp_get_max_threads();
  for (size_t kind = 0; kind < std::size(kinds); ++kind) {
    const ValueOf value = kinds[kind];
    std::vector<float> mean(zones.size(), N), minimum(zones.size(), N), maximum(zones.size(), N);
    for (int32_t r = 1; r <= rows; ++r) {
      for (int32_t c = 1; c <= cols; ++c) {
        if (zones[at(r, c)] == N) continue;
        double sum = 0, count = 0;
        for (int64_t day = 1; day <= days; ++day) {
          const float v = value(day, r, c);
          if (v == N) continue;
          sum += v;
          count += 1;
          float& lo = minimum[at(r, c)];
          float& hi = maximum[at(r, c)];
          if (lo == N || v < lo) lo = v;
          if (hi == N || v > hi) hi = v;
        }
        if (count > 0) mean[at(r, c)] = static_cast<float>(sum / count);
      }
    }
    std::vector<std::string> bytes;
    for (int threads : {1, 8}) {
      SCOPED_TRACE("values " + std::to_string(kind) + ", " + std::to_string(threads) + " threads");
      omp_set_num_threads(threads);
      FloatMatrix data = Matrix();
      FloatMatrix3D layers = Matrix3D(1);
      const std::string base = "big" + std::to_string(kind) + std::to_string(threads);
      const int32_t index = Register(base + ".grd", 350, data, layers, 1);
      for (int64_t day = 1; day <= days; ++day) {
        for (int32_t r = 1; r <= rows; ++r)
          for (int32_t c = 1; c <= cols; ++c) layers[r][c][1] = value(day, r, c);
        Step(index, 2005, 1, day, 24);
      }
      EXPECT_EQ(Written(base + ".mit"), mean);
      EXPECT_EQ(Written(base + ".min"), minimum);
      EXPECT_EQ(Written(base + ".max"), maximum);
      bytes.push_back(ReadFile(base + ".mit") + ReadFile(base + ".min") + ReadFile(base + ".max"));
    }
    EXPECT_EQ(bytes[0], bytes[1]);
  }
  omp_set_num_threads(threadsBefore);
}

// Extremes that seldom move: steady rows with a new extreme in one cell now
// and then (up, down, equal to the extreme), cells whose first values come
// late, among them values within the others' extremes, NaN and infinite
// values, and a row whose cells are all missing for a while. Each step's
// extremes are those of a direct loop, bit for bit, whether a row's
// extremes are read or its bound leaves them alone.
TEST_F(GridOutput, ExtremesThatSeldomMoveAreThoseOfADirectLoop) {
  constexpr int32_t rows = 7;
  constexpr int32_t cols = 75;
  constexpr int64_t days = 28;
  const auto at = [](int32_t r, int32_t c) { return static_cast<size_t>((r - 1) * cols + c - 1); };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto value = [&](int64_t day, int32_t r, int32_t c) -> float {
    if (r == 2 && day <= 6) return N;
    if (r == 3 && day < c % 9) return N;
    // One cell starts late, first within the others' extremes.
    if (r == 5) return c != 37 ? 1.0f : day < 10 ? N : day == 10 ? 2.0f : 0.5f;
    if (r == 6) return c != 20 ? 1.0f : day < 10 ? N : day == 10 ? 0.5f : 2.0f;
    if (r == 4 && c == 40 && day == 9) return nan;
    if (r == 4 && c == 41 && day == 11) return inf;
    if (r == 4 && c == 42 && day == 12) return -inf;
    const float steady = 0.5f * static_cast<float>(c % 7) - static_cast<float>(r);
    if (r == 3 && day == c % 9) return steady + 10;
    if ((c + r) % 19 == day % 19) return steady + 4;      // a new maximum
    if ((c * 3 + r) % 23 == day % 23) return steady - 4;  // a new minimum
    if (c % 11 == 5 && day % 5 == 0) return steady + 4;   // equal to the extreme
    return steady;
  };
  std::vector<float> zones(static_cast<size_t>(rows) * cols, 1);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 2; c < cols; ++c)
      if ((r * cols + c) % 13 == 5 && c != 20 && c != 37) zones[at(r, c)] = N;
  Domain(TestGrid::Of(rows, cols, zones));
  probe.SetEndDate(2005, 2, static_cast<int32_t>(days), 24);
  FloatMatrix data = Matrix();
  // The extremes alone, and beside a run sum or mean, whose adding looks
  // at the values for the extremes as well.
  const std::vector<int32_t> codes{300, 310, 350};
  std::vector<int32_t> indices;
  for (const int32_t code : codes)
    indices.push_back(Register("seldom" + std::to_string(code) + ".grd", code, data));
  std::vector<float> minimum(zones.size(), N), maximum(zones.size(), N);
  std::vector<double> sum(zones.size(), 0.0);
  const auto bits = [](const std::vector<float>& v) {
    std::vector<uint32_t> b(v.size());
    std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
  };
  const auto stored = [&](FloatMatrix m) {
    std::vector<float> v(zones.size(), N);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c)
        if (zones[at(r, c)] != N) v[at(r, c)] = m[r][c];
    return v;
  };
  for (int64_t day = 1; day <= days; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    for (int32_t r = 1; r <= rows; ++r) {
      for (int32_t c = 1; c <= cols; ++c) {
        const float v = value(day, r, c);
        data[r][c] = v;
        if (zones[at(r, c)] == N || v == N) continue;
        float& lo = minimum[at(r, c)];
        float& hi = maximum[at(r, c)];
        if (lo == N || v < lo) lo = v;
        if (hi == N || v > hi) hi = v;
        sum[at(r, c)] += static_cast<double>(v);
      }
    }
    for (size_t k = 0; k < codes.size(); ++k) {
      SCOPED_TRACE("code " + std::to_string(codes[k]));
      Step(indices[k], 2005, 2, day, 24);
      const gridinfo& g = store[static_cast<size_t>(indices[k])];
      EXPECT_EQ(bits(stored(g.minimum)), bits(minimum));
      EXPECT_EQ(bits(stored(g.maximum)), bits(maximum));
      // The run's last step writes the sums and starts them again.
      if (g.aggregation == nullptr || day == days) continue;
      std::vector<double> sums(zones.size(), 0.0);
      for (int32_t r = 1; r <= rows; ++r)
        for (int32_t c = 1; c <= cols; ++c)
          if (zones[at(r, c)] != N) sums[at(r, c)] = g.aggregation[r][c];
      EXPECT_EQ(std::memcmp(sums.data(), sum.data(), sum.size() * sizeof(double)), 0);
    }
  }
}

// Rows of several widths, below, at and past the blocks of cells that the
// passes look at together, whose only value that moves a sum, misses a
// value or passes an extreme lies in the row's last cell: the run mean and
// the extremes take it in every row.
TEST_F(GridOutput, ARowsLastCellAloneMovesItsSumsAndExtremes) {
  const std::vector<int32_t> widths{7, 31, 32, 33, 47, 64, 75};
  const auto rows = static_cast<int32_t>(widths.size());
  const int32_t cols = 75;
  const auto at = [&](int32_t r, int32_t c) { return static_cast<size_t>(r * cols + c); };
  std::vector<float> zones(static_cast<size_t>(rows) * cols, N);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < widths[static_cast<size_t>(r)]; ++c) zones[at(r, c)] = 1;
  Domain(TestGrid::Of(rows, cols, zones));
  probe.SetEndDate(2005, 1, 3, 24);
  FloatMatrix sums = Matrix(), extremes = Matrix();
  const int32_t mean = Register("a.grd", 50, sums);
  const int32_t both = Register("b.grd", 300, extremes);
  // The last cell of each row: the value at each step of the mean's grid
  // (others 1, then 0) and of the extremes' grid (others 1).
  const float lastMean[] = {1, 5, N}, lastExtreme[] = {1, 5, -3};
  for (int32_t day = 1; day <= 3; ++day) {
    std::vector<float> a(zones.size(), N), b(zones.size(), N);
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < widths[static_cast<size_t>(r)]; ++c) {
        const bool last = c == widths[static_cast<size_t>(r)] - 1;
        a[at(r, c)] = last ? lastMean[day - 1] : day == 1 ? 1.0f : 0.0f;
        b[at(r, c)] = last ? lastExtreme[day - 1] : 1.0f;
      }
    Like(a).CopyTo(sums);
    Like(b).CopyTo(extremes);
    Step(mean, 2005, 1, day, 24);
    Step(both, 2005, 1, day, 24);
  }
  std::vector<float> mit(zones.size(), N), low(zones.size(), N), high(zones.size(), N);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < widths[static_cast<size_t>(r)]; ++c) {
      const bool last = c == widths[static_cast<size_t>(r)] - 1;
      // 1 + 5 over the two steps with a value; 1 over three steps
      mit[at(r, c)] = last ? 3.0f : static_cast<float>(1.0 / 3.0);
      low[at(r, c)] = last ? -3.0f : 1.0f;
      high[at(r, c)] = last ? 5.0f : 1.0f;
    }
  EXPECT_EQ(Written("a.mit"), mit);
  EXPECT_EQ(Written("b.min"), low);
  EXPECT_EQ(Written("b.max"), high);
}

// Entries output together (one pass over the rows for all of them, also as
// chunks of a step region, or row by row in a caller's own pass) give the
// same files as each output alone: a run mean of a layered entry with
// extremes, a run sum and daily sums, values missing now and then, at 1 and
// 8 threads.
TEST_F(GridOutput, EntriesOutputTogetherGiveTheFilesOfEachAlone) {
  constexpr int32_t rows = 300;
  constexpr int32_t cols = 250;
  constexpr int64_t days = 4;
  std::vector<float> zones(static_cast<size_t>(rows) * cols, 1);
  for (size_t k = 0; k < zones.size(); ++k)
    if (k % 13 == 5 && k % cols != 0) zones[k] = N;
  Domain(TestGrid::Of(rows, cols, zones));
  probe.SetEndDate(2005, 1, days, 24);
  const auto value = [](int64_t day, int32_t r, int32_t c, int32_t grid) {
    if ((r * 3 + c + day + grid) % 9 == 0) return N;
    return 0.29f * static_cast<float>((r * 37 + c * 11 + day * 7 + grid) % 29) - 2.0f;
  };
  enum Variant { kAlone, kTogether, kTogetherInARegion, kRowByRow };
  const int threadsBefore = omp_get_max_threads();
  std::vector<std::string> bytes;
  for (int threads : {1, 8}) {
    for (Variant variant : {kAlone, kTogether, kTogetherInARegion, kRowByRow}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, variant " + std::to_string(variant));
      omp_set_num_threads(threads);
      const std::string base = "g" + std::to_string(threads) + std::to_string(variant);
      FloatMatrix3D layers = Matrix3D(1);
      FloatMatrix mean = Matrix(), sum = Matrix(), daily = Matrix();
      const int32_t entries[] = {Register(base + "a.grd", 350, mean, layers, 1),
                                 Register(base + "b.grd", 10, sum),
                                 Register(base + "c.grd", 41, daily)};
      for (int64_t day = 1; day <= days; ++day) {
        for (int32_t r = 1; r <= rows; ++r)
          for (int32_t c = 1; c <= cols; ++c) {
            layers[r][c][1] = value(day, r, c, 0);
            sum[r][c] = value(day, r, c, 1);
            daily[r][c] = value(day, r, c, 2);
          }
        probe.SetDate(2005, 1, day, 24);
        if (variant == kAlone)
          for (int32_t index : entries) probe.GridOutput2D(index);
        else if (variant == kTogether)
          probe.GridOutputs(entries);
        else if (variant == kTogetherInARegion)
          StepRegion([&] { probe.GridOutputs(entries); });
        else
          StepRegion([&] {
            probe.BeginOutputs(entries);
            // the last rows first, side by side
            ParallelRows(rows, [&](int32_t r) { probe.OutputRow(rows + 1 - r); });
            probe.EndOutputs();
          });
      }
      std::string files;
      for (const char* name : {"a.mit", "a.min", "a.max", "b.sum"}) files += ReadFile(base + name);
      for (int64_t day = 1; day <= days; ++day)
        files += ReadFile(GridOutputName(base + "c.grd").Aggregated(4, StepDate{24, day, 1, 2005}));
      EXPECT_GT(files.size(), 7u * rows * cols * sizeof(float));
      bytes.push_back(files);
    }
  }
  omp_set_num_threads(threadsBefore);
  for (size_t k = 1; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], bytes[0]) << k;
}

// The files of several entries written side by side: a file that cannot be
// written among them gives the message and code of the one-by-one output,
// after the files before it; two entries of one name write it in their
// order; the object keeps the last file's header.
TEST_F(GridOutput, FilesWrittenSideBySideFailAndEndAsOneAfterTheOther) {
  constexpr int32_t rows = 300;
  constexpr int32_t cols = 250;
  Domain(TestGrid::Filled(rows, cols, 1));
  probe.SetEndDate(2005, 1, 1, 24);
  probe.SetDate(2005, 1, 1, 24);
  const int threadsBefore = omp_get_max_threads();
  omp_set_num_threads(8);
  const auto filled = [&](float base) {
    FloatMatrix m = Matrix();
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) m[r][c] = base + static_cast<float>((r * 7 + c) % 13);
    return m;
  };
  struct Outcome {
    int32_t code = 0;
    std::string text, first;
  };
  const auto output = [&](bool together) {
    const int32_t entries[] = {Register("first.grd", 10, filled(1)),
                               Register("missing/failing.grd", 10, filled(20)),
                               Register("last.grd", 10, filled(300))};
    probe.ClearMessages();
    std::filesystem::remove("first.sum");
    Outcome o;
    if (together) {
      StepRegion([&] { o.code = CodeOf([&] { probe.GridOutputs(entries); }); });
    } else {
      for (int32_t index : entries)
        if ((o.code = CodeOf([&] { probe.GridOutput2D(index); })) != 0) break;
    }
    o.text = probe.Messages();
    o.first = ReadFile("first.sum");
    return o;
  };
  const Outcome alone = output(false);
  const Outcome together = output(true);
  EXPECT_EQ(together.code, errcode::GridOpen);
  EXPECT_EQ(together.code, alone.code);
  EXPECT_EQ(together.text, alone.text);
  EXPECT_NE(together.text.find("missing/failing.sum"), std::string::npos) << together.text;
  EXPECT_FALSE(together.first.empty());
  EXPECT_EQ(together.first, alone.first);

  // one name twice: the second entry's sums stand in the file
  FloatMatrix second = filled(4000);
  const int32_t pair[] = {Register("same.grd", 10, filled(50)), Register("same.grd", 10, second),
                          Register("other.grd", 10, filled(7))};
  probe.ClearMessages();
  StepRegion([&] { EXPECT_EQ(CodeOf([&] { probe.GridOutputs(pair); }), 0); });
  EXPECT_EQ(probe.Messages(), "");
  EXPECT_EQ(Written("same.sum"), Values(second).values);
  // the header of the file written last
  const GridHeader kept = probe.LastGridHeader();
  FloatMatrix back = Matrix();
  EXPECT_EQ(CodeOf([&] { probe.ReadGrid("other.sum", back, 0, false, false); }), 0);
  EXPECT_EQ(kept.mean, probe.LastGridHeader().mean);
  EXPECT_EQ(kept.sum, probe.LastGridHeader().sum);
  omp_set_num_threads(threadsBefore);
}

// The files of a run's end written kGridsSideBySide at a time, their
// statistics gathered together: every file, floats written whole or of the
// extents alone, doubles, in a group full or not, has the bytes and the
// header of the files written one by one, at any thread count, with the
// cells' weights or without them.
TEST_F(GridOutput, FilesWrittenInGroupsHaveTheBytesOfOneFileAtATime) {
  constexpr int32_t rows = 40;
  constexpr int32_t cols = 30;
  std::vector<float> zones;
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c)
      zones.push_back(c < r % 7 + 2 || c > cols - r % 5 || (r * c) % 11 == 0 ? N : 1.0f);
  Domain(TestGrid::Of(rows, cols, zones));
  std::vector<float> weights;
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) weights.push_back(r % 3 == 0 ? 0.25f * static_cast<float>(c % 5) : 1.0f);
  const auto value = [](int32_t step, int32_t r, int32_t c, int32_t grid) {
    const int32_t k = (step * 13 + r * 7 + c * 3 + grid * 5) % 17;
    return k == 0 ? N : static_cast<float>(k - 8) * 0.37f + static_cast<float>(grid * 1000);
  };
  const int threadsBefore = omp_get_max_threads();
  const char* const files[] = {"a.grd", "a.min", "a.max", "a.mit", "b.grd",
                               "b.min", "b.max", "b.mit", "c.sum"};
  std::vector<std::string> bytes;
  std::vector<float> means;
  for (const bool weighted : {false, true})
    for (const bool oneByOne : {true, false})
      for (const int threads : {1, 8}) {
        SCOPED_TRACE(std::string(weighted ? "weighted, " : "") +
                     (oneByOne ? "one by one, " : "side by side, ") + std::to_string(threads));
        omp_set_num_threads(threads);
        probe.SetCellWeights(weighted ? Matrix(Like(weights)) : nullptr);
        probe.SetEndDate(2005, 1, 1, 3);
        FloatMatrix data[3] = {Matrix(), Matrix(), Matrix()};
        const int32_t entries[] = {Register("a.grd", 351, data[0]), Register("b.grd", 351, data[1]),
                                   Register("c.grd", 10, data[2])};
        std::string written;
        {
          std::optional<CellsOneByOne> cells;
          if (oneByOne) cells.emplace();
          for (int32_t step = 1; step <= 3; ++step) {
            for (int32_t g = 0; g < 3; ++g)
              for (int32_t r = 1; r <= rows; ++r)
                for (int32_t c = 1; c <= cols; ++c) data[g][r][c] = value(step, r, c, g);
            probe.SetDate(2005, 1, 1, step);
            StepRegion([&] { EXPECT_EQ(CodeOf([&] { probe.GridOutputs(entries); }), 0); });
          }
        }
        for (const char* name : files) {
          written += ReadFile(name);
          // each header holds the statistics of its own file's cells
          const BinaryGridFile file = ReadBinaryGrid(name);
          GridStatistics own(N);
          for (size_t at = 0; at < zones.size(); ++at)
            own.Add(file.grid.values[at], weighted ? weights[at] : 1.0f);
          const GridStats expected = own.Get();
          EXPECT_EQ(file.header.count, expected.count) << name;
          EXPECT_EQ(file.header.sum, expected.sum) << name;
          EXPECT_EQ(file.header.minimum, expected.minimum) << name;
          EXPECT_EQ(file.header.maximum, expected.maximum) << name;
          EXPECT_EQ(file.header.stddev, expected.stddev) << name;
        }
        EXPECT_EQ(written.size(), 9u * (12 + rows * cols) * sizeof(float));
        bytes.push_back(written);
        means.push_back(probe.LastGridHeader().mean);
      }
  omp_set_num_threads(threadsBefore);
  for (size_t k = 1; k < bytes.size(); ++k) {
    EXPECT_EQ(bytes[k], bytes[k < 4 ? 0 : 4]) << k;
    EXPECT_EQ(means[k], means[k < 4 ? 0 : 4]) << k;
  }
  EXPECT_NE(bytes[0], bytes[4]) << "the weights count";
}

// A file of a group that fails on a row (a full device) gives the message
// and code of its own write; the files written beside it in its group are
// whole, with the bytes they have when written alone.
TEST_F(GridOutput, AFileFailingInItsGroupLeavesTheOthersWhole) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  constexpr int32_t rows = 300;
  constexpr int32_t cols = 250;  // more than a stream buffer of floats
  Domain(TestGrid::Filled(rows, cols, 1));
  probe.SetDate(2005, 1, 1, 24);
  const auto filled = [&](float base) {
    FloatMatrix m = Matrix();
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) m[r][c] = base + static_cast<float>((r * 7 + c) % 13);
    return m;
  };
  FloatMatrix first = filled(1), last = filled(300);
  const int32_t entries[] = {Register("first.grd", 1, first), Register("/dev/full", 1, filled(20)),
                             Register("last.grd", 1, last)};
  int32_t code = 0;
  StepRegion([&] { code = CodeOf([&] { probe.GridOutputs(entries); }); });
  EXPECT_EQ(code, errcode::ShortWrite);
  EXPECT_EQ(probe.Messages(), "write error /dev/full ! (18): No space left on device\n");
  const std::string together[] = {ReadFile("first.grd"), ReadFile("last.grd")};
  probe.WriteGrid("first.grd", first);
  probe.WriteGrid("last.grd", last);
  EXPECT_EQ(together[0], ReadFile("first.grd"));
  EXPECT_EQ(together[1], ReadFile("last.grd"));
  EXPECT_EQ(together[1].size(), (12u + rows * cols) * sizeof(float));
}

// A module's own grids written as a list: each file has the bytes of
// WriteGrid, the object the header of the last; a file that fails gives
// WriteGrid's message and code, the files before it whole.
TEST_F(GridOutput, AListOfGridsHasTheFilesOfWriteGridOneAfterTheOther) {
  constexpr int32_t rows = 9;
  constexpr int32_t cols = 7;
  std::vector<float> zones;
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) zones.push_back(c < r % 3 + 1 || c > cols - r % 2 ? N : 1.0f);
  Domain(TestGrid::Of(rows, cols, zones));
  probe.SetDate(2005, 1, 1, 24);
  const auto filled = [&](float base) {
    FloatMatrix m = Matrix();
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) m[r][c] = base + static_cast<float>((r * 7 + c) % 13) * 0.3f;
    return m;
  };
  std::vector<modelobject::NamedGrid> grids;
  for (int32_t k = 0; k < 6; ++k)
    grids.push_back({"g" + std::to_string(k) + ".grd", filled(static_cast<float>(10 * k))});
  std::vector<std::string> alone;
  for (const auto& g : grids) {
    probe.WriteGrid(g.path, g.grid);
    alone.push_back(ReadFile(g.path));
  }
  const float lastMean = probe.LastGridHeader().mean;
  for (const auto& g : grids) std::filesystem::remove(g.path);
  EXPECT_EQ(CodeOf([&] { probe.WriteGrids(grids); }), 0);
  for (size_t k = 0; k < grids.size(); ++k) EXPECT_EQ(ReadFile(grids[k].path), alone[k]) << k;
  EXPECT_EQ(probe.LastGridHeader().mean, lastMean);
  EXPECT_EQ(probe.Messages(), "");

  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const auto& g : grids) std::filesystem::remove(g.path);
  grids[1].path = "/dev/full";
  EXPECT_EQ(CodeOf([&] { probe.WriteGrids(grids); }), errcode::ShortWrite);
  EXPECT_EQ(probe.Messages(), "write error /dev/full ! (18): No space left on device\n");
  EXPECT_EQ(ReadFile(grids[0].path), alone[0]);
  EXPECT_FALSE(std::filesystem::exists(grids[5].path)) << "the next group is left unwritten";
}

TEST_F(GridOutput, LayeredGridsAccumulateTheirFirstLayerAndWriteTheStack) {
  FloatMatrix3D layers = Matrix3D(2);
  for (int32_t r = 1; r <= 2; ++r)
    for (int32_t c = 1; c <= 3; ++c)
      for (int32_t l = 0; l <= 2; ++l) layers[r][c][l] = static_cast<float>(10 * l + c);
  FloatMatrix summed = Matrix(TestGrid::Filled(2, 3, 7));
  FloatMatrix plain = Matrix(TestGrid::Filled(2, 3, 7));
  const int32_t sum = Register("s.grd", 10, summed, layers, 2);
  const int32_t dated = Register("tsoil.stk", 2, plain, layers, 2);
  Step(sum, 2005, 5, 7, 12);
  Step(sum, 2005, 5, 7, 13);
  EXPECT_EQ(store[static_cast<size_t>(sum)].aggregation[1][3], 2 * 13.0);
  EXPECT_EQ(summed[1][3], 13);

  probe.SetDate(2005, 5, 7, 12);
  probe.GridOutput(dated);
  EXPECT_EQ(plain[1][3], 7) << "no layer copy without aggregation or extremes";
  const std::vector<float> stack = ReadFloats("tsoi0507.012");
  ASSERT_EQ(stack.size(), 12u + 6 * 3);
  EXPECT_EQ(stack[11], 2);
  EXPECT_EQ(stack[12 + 3 * 2 + 2], 23);  // row 1, column 3, layer 2
  EXPECT_TRUE(Exists("tsoil_0507.012"));
}

class VegetationPeriod : public GridOutput {
 protected:
  void SetUp() override {
    GridOutput::SetUp();
    for (const char* layer : {"1", "2"}) {
      start[layer] = Matrix();
      stop[layer] = Matrix();
      duration[layer] = Matrix();
      Register("start.grd", 0, start[layer], nullptr, 1, std::string("VegetationStart") + layer);
      Register("stop.grd", 0, stop[layer], nullptr, 1, std::string("VegetationStop") + layer);
      Register("duration.grd", 0, duration[layer], nullptr, 1,
               std::string("VegetationDuration") + layer);
    }
  }
  std::map<std::string, FloatMatrix> start, stop, duration;
};

TEST_F(VegetationPeriod, SumCoversTheStepsInsideEachCellsPeriod) {
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 1));
  const int32_t index = Register("veg.grd", 1000, data);
  // Cell (1, 1) is inside its period at all three steps, (1, 3) only at the
  // second, (2, 1) never (its period has not started), (2, 3) has nodata once.
  const std::vector<std::vector<float>> startValues = {
      {1, 0, -1, -1, 0, 0}, {2, 0, 0, -1, 1, 1}, {3, 0, 1, -1, 2, 2}};
  const std::vector<std::vector<float>> stopValues = {
      {-3, 0, -2, -9, -2, -2}, {-2, 0, 0, -8, -1, -1}, {-1, 0, 1, -7, 0, 0}};
  for (size_t s = 0; s < 3; ++s) {
    Like(startValues[s]).CopyTo(start["1"]);
    Like(stopValues[s]).CopyTo(stop["1"]);
    data[2][3] = s == 1 ? N : 4;
    if (s == 2) store[static_cast<size_t>(index)].periodEnded = 1;
    Step(index, 2005, 10, 1 + static_cast<int64_t>(s), 24);
  }
  EXPECT_EQ(Written("veg_0005_vegper.sum"), (std::vector<float>{3, N, 1, 0, 3, 8}));
  EXPECT_EQ(store[static_cast<size_t>(index)].periodEnded, 0);

  store[static_cast<size_t>(index)].periodStarted = 1;
  Step(index, 2006, 3, 1, 24);
  EXPECT_EQ(Values(store[static_cast<size_t>(index)].vegetationSum).values,
            (std::vector<float>{0, N, 0, 0, 0, 0}));
}

TEST_F(VegetationPeriod, MeanUsesTheGridsOfTheFilesLayerAndIsNodataForAPeriodOfNoDays) {
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 6));
  const int32_t index = Register("out_Layer_2.grd", 2000, data);
  Like({0, 0, 0, 0, 0, 0}).CopyTo(start["2"]);
  Like({0, 0, 0, 0, 0, 0}).CopyTo(stop["2"]);
  Like({3, 3, 0, 2, 1, 4}).CopyTo(duration["2"]);
  Like({-1, -1, -1, -1, -1, -1}).CopyTo(start["1"]);  // layer 1 would sum nothing
  for (int64_t day = 1; day <= 2; ++day) {
    if (day == 2) store[static_cast<size_t>(index)].periodEnded = 1;
    Step(index, 2005, 10, day, 24);
  }
  EXPECT_EQ(Written("out_Layer_2_0005_vegper.mit"), (std::vector<float>{4, N, N, 6, 12, 3}));
}

TEST_F(GridOutput, VegetationOutputNeedsTheVegetationGrids) {
  const int32_t index = Register("veg.grd", 1000, Matrix());
  probe.SetDate(2005, 10, 1, 24);
  EXPECT_EQ(CodeOf([&] { probe.GridOutput2D(index); }), 33);
  EXPECT_NE(probe.Messages().find("VegetationStart1 not found in memory"), std::string::npos);
}

TEST_F(GridOutput, EntriesWithoutOutputOrDataAreLeftAlone) {
  FloatMatrix data = Matrix(TestGrid::Filled(2, 3, 1));
  const int32_t silent = Register("silent.grd", 0, data);
  const int32_t noData = Register("nodata.grd", 11, nullptr);
  for (int32_t index : {silent, noData, 0, 501, -3}) Step(index, 2005, 1, 1, 24);
  EXPECT_EQ(store[static_cast<size_t>(silent)].stepsAccumulated, 0);
  EXPECT_EQ(store[static_cast<size_t>(noData)].stepsAccumulated, 0);
  EXPECT_FALSE(Exists("silent.grd"));
  EXPECT_FALSE(Exists("nodata.grd"));
}

}  // namespace
