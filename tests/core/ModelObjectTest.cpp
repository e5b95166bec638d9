/*
 * Checks the date arithmetic, grid statistics, interpolation, string helpers and log writing that
 * model objects rely on. The statistics are tested in two ways: through ProbeObject, where
 * ResetStats sets the nodata threshold, AddStat takes weighted values and GetStats derives the
 * results, and directly on GridStatistics, where the faster ways of adding must match Add bit for
 * bit. Since accumulated values depend on the order of additions, those comparisons feed both
 * sides the same cells in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ProbeObject.h"
#include "TempDirTest.h"
#include "core/GridStatistics.h"
#include "core/StepDate.h"
#include "core/StringHelpers.h"

namespace {

TEST(HourIndex, OrdersDatesAcrossYearAndMonthEnds) {
  // The index counts every month as 31 days (744 hours) and a year as 12 such months (8928). It
  // orders dates but does not measure time: the two hours here are 1 apart, while those at the end
  // of February are 73 apart.
  EXPECT_LT(HourIndex(2000, 12, 31, 24), HourIndex(2001, 1, 1, 1));
  EXPECT_LT(HourIndex(2001, 2, 28, 24), HourIndex(2001, 3, 1, 1));
  EXPECT_EQ(HourIndex(StepDate{5, 3, 2, 1}), 1 * 8928 + 2 * 744 + 3 * 24 + 5);
}

TEST(Calendar, GregorianFebruary) {
  EXPECT_EQ(DaysInMonth(2, 1996), 29);
  // A century year is a leap year only if 400 divides it, so 1900 has 28 days and 2000 has 29.
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_EQ(DaysInMonth(2, 2000), 29);
  EXPECT_EQ(DaysInMonth(2, 1997), 28);
  EXPECT_EQ(DaysInMonth(4, 1997), 30);
}

TEST(Calendar, MinutesBetweenStepDates) {
  struct Case {
    StepDate a, b;
    int64_t minutes;
  };
  // StepDate lists hour, day, month, year. Hour 24 is the same moment as hour 0 of the next day,
  // so 24 on 31 December to 1 on 1 January is 60 minutes. An unset date gives 0.
  const Case cases[] = {
      {{22, 7, 5, 2005}, {23, 7, 5, 2005}, 60},
      {{24, 31, 12, 2004}, {1, 1, 1, 2005}, 60},       // across the year's end
      {{24, 28, 2, 2004}, {24, 1, 3, 2004}, 2 * 1440},  // leap year
      {{24, 28, 2, 2100}, {24, 1, 3, 2100}, 1440},      // no leap year
      {{0, 1, 1, 1995}, {24, 1, 1, 1995}, 1440},
      {{kNoDate, kNoDate, kNoDate, kNoDate}, {24, 1, 1, 1995}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MinutesBetween(c.a, c.b), c.minutes) << c.b.day << "." << c.b.month << "." << c.b.year;
}

TEST(GridStatistics, WeightedCountMinimumMaximumAndSum) {
  ProbeObject o;
  o.ResetStats(-9999);
  o.AddStat(3, 0.5f);
  o.AddStat(1, 0.5f);
  o.AddStat(2, 0.5f);
  // The weights scale count and sum but not the extremes: count is 3 * 0.5 = 1.5, sum is 6 * 0.5 =
  // 3, and the mean is 3 / 1.5 = 2.
  const auto s = o.GetStats();
  EXPECT_FLOAT_EQ(s.minimum, 1);
  EXPECT_FLOAT_EQ(s.maximum, 3);
  EXPECT_FLOAT_EQ(s.count, 1.5f);
  EXPECT_FLOAT_EQ(s.sum, 3);
  EXPECT_FLOAT_EQ(s.mean, 2);
}

TEST(GridStatistics, ValuesUpToThresholdPlusOneAreNotCounted) {
  ProbeObject o;
  o.ResetStats(-9999);
  o.AddStat(-9999, 1);
  // The limit itself, -9999 + 1, is still left out; counting starts just above it.
  o.AddStat(-9998, 1);
  o.AddStat(-9997.9, 1);
  const auto s = o.GetStats();
  EXPECT_FLOAT_EQ(s.count, 1);
  EXPECT_FLOAT_EQ(s.minimum, -9997.9f);
}

TEST(GridStatistics, FirstValueWithWeightZeroStillSetsTheExtremes) {
  ProbeObject o;
  o.ResetStats(-9999);
  // The cell adds nothing to count or sum, yet the minimum stays 5; had it been skipped, the
  // minimum would be 6.
  o.AddStat(5, 0.0f);
  o.AddStat(7, 1.0f);
  o.AddStat(6, 1.0f);
  const auto s = o.GetStats();
  EXPECT_FLOAT_EQ(s.minimum, 5);
  EXPECT_FLOAT_EQ(s.maximum, 7);
}

// The writers' statistics of a grid without weights leave the products with
// the weight 1 out: every field keeps the bits of Add(value, 1), over values
// that fall, rise, repeat, change sign or zero, are large or nodata.
TEST(GridStatistics, UnitWeightsGiveTheBitsOfAWeightOfOne) {
  const std::vector<std::vector<double>> cases = {
      {3, 1, 2, 5, 4, 0.1, 7.25},
      {-0.0, 0.0, -0.0, -1e-30, 1e-30},
      {5, 5, 4, 6, 6, 4, -9999, 5},
      {-9999, -9998, 2, -9999, 1e30, -1e30, 3.3},
      {123456.789, 123456.7891, 123456.7889, 0.3f, 1.0 / 3},
  };
  const auto bits = [](const GridStatistics& g) {
    return std::vector<double>{g.count, g.minimum, g.maximum, g.sum, g.sumOfSquares,
                               g.shift, g.shiftedSum, g.shiftedSumOfSquares};
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    GridStatistics weighted(-9999), unit(-9999);
    for (const double v : cases[k]) {
      weighted.Add(v, 1.0f);
      unit.AddUnitWeight(v);
      // Compared after every value, so a difference shows at the value that causes it. The signs
      // need their own check because -0.0 == 0.0 holds.
      const std::vector<double> a = bits(weighted), b = bits(unit);
      ASSERT_EQ(weighted.seen, unit.seen) << k;
      for (size_t f = 0; f < a.size(); ++f)
        ASSERT_EQ(std::signbit(a[f]), std::signbit(b[f])) << "case " << k << " field " << f;
      ASSERT_EQ(a, b) << "case " << k;
    }
  }
}

// Grids whose statistics are gathered side by side get every field of
// their own pass, cell by cell: over rows where a grid has counted nothing
// yet or never does, or first counts at the last cell; over -0 and +0,
// infinities, NaN, nodata and values near the threshold; with weights that
// are 0, fractions or 1, or without any; for one to four grids at a time.
TEST(GridStatistics, GridsSideBySideGiveTheBitsOfOneGridAtATime) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float N = -9999;
  using Row = std::vector<float>;  // columns 1..6
  // Each grid's rows; the rows are taken over columns first..last.
  const std::vector<std::vector<Row>> grids = {
      {{N, N, N, N, N, N}, {N, 3, 1, 2, N, 5}, {4, 0.1f, 7.25f, N, 2, 2}},
      {{N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, N}},
      {{-0.0f, 0.0f, -0.0f, N, inf, nan}, {-inf, 1e30f, -1e30f, -9998, -9998.5f, 3.3f},
       {nan, 0.0f, -0.0f, 1e-30f, -1e-30f, 5}},
      {{N, N, N, N, N, N}, {N, N, N, N, N, N}, {N, N, N, N, N, 123456.79f}},
      {{123456.79f, 123456.8f, 123456.78f, 0.3f, N, 1}, {5, 5, 4, 6, 6, 4}, {N, 1, N, 1, N, 1}},
  };
  // The 0 in the first column makes some grids meet their first counted value with no weight,
  // which must still set the extremes.
  const std::vector<Row> weightRows = {{0, 0.5f, 1, 2, 0.25f, 1}, {1, 1, 1, 1, 1, 1},
                                       {0.125f, 3, 0, 1, 0.75f, 0.5f}};
  struct Span {
    int32_t first, last;
  };
  // The full row, a part that leaves out both edges, and a single cell in the last column.
  const Span spans[] = {{1, 6}, {2, 5}, {6, 6}};
  const auto fields = [](const GridStatistics& g) {
    return std::vector<double>{g.count, g.minimum, g.maximum, g.sum, g.sumOfSquares,
                               g.shift, g.shiftedSum, g.shiftedSumOfSquares};
  };
  const auto same = [&](const GridStatistics& a, const GridStatistics& b) {
    const std::vector<double> x = fields(a), y = fields(b);
    // Bytes are compared because == would reject equal NaN fields and accept -0 for +0.
    for (size_t f = 0; f < x.size(); ++f)
      if (std::memcmp(&x[f], &y[f], sizeof(double)) != 0) return false;
    return a.seen == b.seen;
  };
  for (const bool weighted : {false, true})
    for (const Span span : spans)
      for (size_t from = 0; from < grids.size(); ++from)
        for (int32_t n = 1; n <= kGridsSideBySide && from + static_cast<size_t>(n) <= grids.size();
             ++n) {
          // Both sets of accumulators live through all the rows, so a later row starts from the
          // state the earlier ones left. The vector keeps its size from here on, which keeps the
          // pointers in stats valid.
          std::vector<GridStatistics> together(static_cast<size_t>(n), GridStatistics(N));
          std::vector<GridStatistics> alone(static_cast<size_t>(n), GridStatistics(N));
          std::vector<GridStatistics*> stats;
          for (GridStatistics& g : together) stats.push_back(&g);
          for (size_t r = 0; r < weightRows.size(); ++r) {
            // Columns count from 1 but the vectors from 0; the shifted pointer makes weights[1]
            // the first element. The rows below are shifted alike, and index 0 must not be read.
            const float* weights = weighted ? weightRows[r].data() - 1 : nullptr;
            std::vector<const float*> rows;
            for (int32_t k = 0; k < n; ++k) rows.push_back(grids[from + static_cast<size_t>(k)][r].data() - 1);
            AddRowsSideBySide(stats.data(), rows.data(), n, weights, span.first, span.last);
            for (int32_t k = 0; k < n; ++k)
              for (int32_t j = span.first; j <= span.last; ++j) {
                GridStatistics& g = alone[static_cast<size_t>(k)];
                if (weighted)
                  g.Add(rows[static_cast<size_t>(k)][j], weights[j]);
                else
                  g.AddUnitWeight(rows[static_cast<size_t>(k)][j]);
              }
            for (int32_t k = 0; k < n; ++k)
              ASSERT_TRUE(same(together[static_cast<size_t>(k)], alone[static_cast<size_t>(k)]))
                  << "weighted " << weighted << ", columns " << span.first << ".." << span.last
                  << ", grids from " << from << ", " << n << " at once, grid " << k << ", row " << r;
          }
        }
}

TEST(GridStatistics, StandardDeviationNeedsMoreThanTwoCells) {
  ProbeObject o;
  o.ResetStats(-9999);
  const auto empty = o.GetStats();
  EXPECT_EQ(empty.mean, -9999);
  EXPECT_EQ(empty.minimum, 0);
  EXPECT_EQ(empty.maximum, 0);
  o.AddStat(4, 1);
  o.AddStat(4, 1);
  // With two cells of weight 1 the result is still the nodata value; the third cell makes it a
  // real deviation, here 0.
  EXPECT_EQ(o.GetStats().stddev, -9999);
  o.AddStat(4, 1);
  EXPECT_NEAR(o.GetStats().stddev, 0, 1e-6);
  o.ResetStats(-9999);
  for (double v : {1.0, 2.0, 3.0, 4.0}) o.AddStat(v, 1);
  EXPECT_NEAR(o.GetStats().stddev, 1.290994, 1e-6);
}

TEST(GridStatistics, StandardDeviationIsNeverNegativeNorNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> row;  // the western edges of a row of ten cells of 100 m
  // Floats of this size are 0.25 apart, so the cast keeps these whole numbers exact and the
  // expected deviation holds.
  for (int32_t k = 0; k < 10; ++k) row.push_back(static_cast<float>(3973369.0 + 100.0 * k));
  struct Case {
    const char* grid;
    std::vector<double> values;
    double stddev;
  };
  // Large, nearly equal values are the hard case. Three squares of 2735847 sum to about 2.25e13,
  // where neighbouring floats lie 2097152 apart; one such rounding step, divided by count - 1 = 2,
  // already shifts the variance by 1048576. For x along a row, ten equal steps have the sample
  // variance 10 * 11 / 12 in units of the step.
  const Case cases[] = {
      // the single-precision form gives -1048576, -467658, 1448, -4299270
      // and -1864140
      {"three cells of one row's y", std::vector<double>(3, 2735847), 0},
      {"a row of 288 cells", std::vector<double>(288, 2735847), 0},
      {"a column of five cells' x", std::vector<double>(5, 3973369), 0},
      {"1000 cells of one y", std::vector<double>(1000, 5500000), 0},
      {"x along a row", row, 100 * std::sqrt(10.0 * 11.0 / 12.0)},
      {"a cell of infinity", {1, 2, inf, 4}, 0},
  };
  for (const Case& c : cases) {
    ProbeObject o;
    o.ResetStats(-9999);
    for (double v : c.values) o.AddStat(v, 1);
    const float stddev = o.GetStats().stddev;
    EXPECT_GE(stddev, 0) << c.grid;
    // Where 0 is expected the tolerance is 0 too, so the result must be exactly 0. A NaN fails the
    // check above, as it compares false with everything.
    EXPECT_NEAR(stddev, c.stddev, 1e-6 * c.stddev) << c.grid;
  }
}

TEST(GridStatistics, OrdinaryGridsKeepTheSingleStandardDeviationTheyAlwaysHad) {
  // the single-precision form of the header, for comparison
  const auto single = [](const std::vector<double>& values, const std::vector<float>& weights) {
    double count = 0, sum = 0, squares = 0;
    for (size_t k = 0; k < values.size(); ++k) {
      count += weights[k];
      sum += values[k] * weights[k];
      squares += weights[k] * values[k] * values[k];
    }
    // The sums are gathered in double and narrowed only here. The test asks for equality, so the
    // order of these float operations matters. For 1, 2, 3, 4: (30 - 10 * 10 / 4) / 3 = 1.6667,
    // whose root is 1.29099.
    const float sumF = static_cast<float>(sum), countF = static_cast<float>(count);
    const float variance =
        (static_cast<float>(squares) - sumF * sumF / countF) / (countF - 1.0f);
    return std::sqrt(variance);
  };
  struct Case {
    const char* grid;
    std::vector<double> values;
    std::vector<float> weights;
  };
  std::vector<Case> cases = {{"four cells", {1, 2, 3, 4}, {1, 1, 1, 1}},
                             {"weights of a half", {3, 1, 2, 7, 5, 4, 6, 2},
                              std::vector<float>(8, 0.5f)}};
  Case dem{"an elevation model", {}, {}}, temperature{"temperatures", {}, {}};
  // A fixed seed gives the same grids in every run. The unsigned product wraps at 2^32, and the
  // upper 24 bits divided by 2^24 give a number from 0 to just below 1.
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  for (int32_t k = 0; k < 5000; ++k) {
    dem.values.push_back(static_cast<float>(200 + 2300 * next()));
    dem.weights.push_back(static_cast<float>(0.5 + next()));
    temperature.values.push_back(static_cast<float>(-5 + 30 * next()));
    temperature.weights.push_back(1);
  }
  cases.push_back(dem);
  cases.push_back(temperature);
  for (const Case& c : cases) {
    ProbeObject o;
    o.ResetStats(-9999);
    for (size_t k = 0; k < c.values.size(); ++k) o.AddStat(c.values[k], c.weights[k]);
    EXPECT_EQ(o.GetStats().stddev, single(c.values, c.weights)) << c.grid;
  }
}

TEST(LinearInterpolation, InterpolatesExtrapolatesAndGuardsEqualAbscissas) {
  ProbeObject o;
  // Equal abscissas would divide by zero; the first ordinate is returned instead.
  EXPECT_EQ(o.LinearInterpolation(1, 10, 1, 20, 5), 10);
  EXPECT_DOUBLE_EQ(o.LinearInterpolation(0, 0, 10, 100, 2.5), 25);
  EXPECT_DOUBLE_EQ(o.LinearInterpolation(0, 0, 10, 100, 20), 200);
}

TEST(StringHelpers, FindPositionTreatsOffsetZeroAsAbsent) {
  EXPECT_EQ(FindPosition("grid.asc", "."), 4);
  EXPECT_EQ(FindPosition("grid", "."), 0);
  EXPECT_EQ(FindPosition(".grid", "."), 0);
}

TEST(StringHelpers, CutSubstringKeepsCountPlusOneCharactersAndClampsAtTheEnd) {
  struct Case {
    std::string text;
    int start, count;
    std::string expected;
  };
  // Start 1 and count 2 give three characters, "bcd". A negative start or count leaves the text
  // whole, and a start past the end gives an empty string.
  const Case cases[] = {
      {"abcdef", 1, 2, "bcd"},     {"abcdef", 4, 10, "ef"}, {"abcdef", 10, 2, ""},
      {"abcdef", -1, 2, "abcdef"}, {"abcdef", 0, -1, "abcdef"}, {"", 0, 3, ""},
  };
  for (auto c : cases) {
    std::string t = c.text;
    EXPECT_EQ(CutSubstring(t, c.start, c.count), c.expected)
        << c.text << " " << c.start << " " << c.count;
  }
}

TEST(StringHelpers, ReplaceExtensionCutsOnlyWithinTheFileName) {
  struct Case {
    std::string path, suffix, expected;
  };
  // Only a dot after the last slash or backslash starts an extension, so "data.v2" stays whole and
  // the suffix is appended. Of several dots in the name the last one counts.
  const Case cases[] = {
      {"run/ctl.txt", "$$$", "run/ctl.$$$"},
      {"ctl", "$$$", "ctl.$$$"},
      {"../data.v2/zones", "$sl", "../data.v2/zones.$sl"},
      {"../data.v2/zones.asc", "$sl", "../data.v2/zones.$sl"},
      {"d.x\\zones", "$cx", "d.x\\zones.$cx"},
      {"grids/dem.v1.asc", "$ex", "grids/dem.v1.$ex"},
      {"/abs/dir.d/", "$$$", "/abs/dir.d/.$$$"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceExtension(c.path, c.suffix), c.expected) << c.path;
}

class ModelObjectFiles : public TempDirTest {};

TEST_F(ModelObjectFiles, WriteLogLineAppendsTimeAndText) {
  ProbeObject o;
  o.WriteLogLine(0, "first");
  o.WriteLogLine(0, "second");
  const std::string log = ReadFile("modell.log");
  // "Www Mmm dd hh:mm:ss yyyy\n: text\n" twice
  ASSERT_EQ(log.size(), 2 * 25 + std::string(": first\n: second\n").size());
  EXPECT_EQ(log.substr(25, 8), ": first\n");
  EXPECT_EQ(log.substr(log.size() - 9), ": second\n");
}

TEST_F(ModelObjectFiles, SetEndDateKeepsTheHourIndex) {
  ProbeObject o;
  o.SetEndDate(1995, 5, 3, 12);
  // The arguments run year, month, day, hour, the reverse of the StepDate fields.
  EXPECT_EQ(o.EndIndex(), HourIndex(1995, 5, 3, 12));
  o.SetInfoInterval(24);
  EXPECT_EQ(o.GetInfoInterval(), 24);
  o.ClearMemory();
  EXPECT_EQ(o.ObjectName(), "");
}

}  // namespace
