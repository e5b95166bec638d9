/*
 * Runs a routstatistic through its life in a temporary directory and compares the text it leaves
 * in q.txt line by line. The fixture owns the zone records, areas, registry and message stream,
 * and hands the object pointers into them, so these must outlive it and keep their size while it
 * runs. A run goes from construction to the header, then to steps whose values are entered in the
 * zone records between BeginStep and EndStep, then to the fit block. Fit measures are also checked
 * without a file, from sums that AddFitPair collects.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "core/GoodnessOfFit.h"
#include "core/routstatistic.h"

namespace {

// The line end closing the text adds no empty entry, so the line counts checked below equal the
// lines written.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  return lines;
}

// Comparison sums of n zones, all zero.
FitSumTable EmptySums(int zones) {
  FitSumTable t;
  // One row per shift; the additional column is index 0, because subbasins are counted from 1.
  for (auto& row : t) row.assign(static_cast<size_t>(zones) + 1, FitSums{});
  return t;
}

class RoutStatistic : public TempDirTest {
 protected:
  // Subbasins 11, 12, 13 with the areas 0.2, 0.3 and 0.5.
  std::unique_ptr<routstatistic> Make(int32_t statcode, int32_t precision = 5,
                                      const std::vector<int32_t>& list = {}) {
    // The list lives in the fixture so that the pointer passed on is still valid after Make
    // returns. The next Make overwrites it.
    listStore = list;
    // The count goes in front and the codes start at index 1: {11, 13} becomes {2, 11, 13}.
    listStore.insert(listStore.begin(), static_cast<int32_t>(list.size()));
    // Starts at a value other than 0, so the check below proves that the constructor set it.
    int32_t error = -1;
    // The 100 is the last index of the registry, which has 101 entries.
    auto s = std::make_unique<routstatistic>(
        error, messages, registry.data(), 100, nullptr, 1, 1, zones.data(), areas.data(), 3,
        statcode, precision, "q.txt", static_cast<int32_t>(list.size()),
        list.empty() ? nullptr : listStore.data());
    EXPECT_EQ(error, 0);
    return s;
  }
  // One step with a value per subbasin, entered as the routing model does.
  void Step(routstatistic& s, const std::vector<double>& values, int64_t hour) {
    s.BeginStep();
    for (size_t i = 1; i <= values.size(); ++i) {
      // One cell with the weight 1 per subbasin, so the step's value is sx itself. The additions
      // rely on records that are empty again at each step: the second row of type 2001 expects
      // 2.5, neither the sum 4.0 nor the mean 2.0.
      zones[i].n += 1;
      zones[i].RelCellSum += 1;
      zones[i].sx += values[i - 1];
    }
    s.EndStep(2020, 5, 1, hour);
  }
  // Four records for three subbasins: index 0 stays unused and indices 1 to 3 hold the codes 11 to
  // 13.
  std::vector<ZoneRecord> zones = [] {
    std::vector<ZoneRecord> z(4);
    for (int i = 1; i <= 3; ++i) z[static_cast<size_t>(i)].zonenwert = 10 + i;
    return z;
  }();
  // The 100 fills the unused index 0; an index off by one would bring it into the header's area
  // line.
  std::vector<float> areas{100.0f, 0.2f, 0.3f, 0.5f};
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::vector<int32_t> listStore;
  std::ostringstream messages;
};

TEST_F(RoutStatistic, HeaderShowsAreasAndRowsHoldNoTotal) {
  struct Case {
    // The thousands choose the kind of value, the rest is the number of steps per row. For
    // subbasin 11, 2002 gives the mean (1.5 + 2.5) / 2 = 2 and 4002 the sum 4. 6002 gives sums
    // too, but for the listed subbasins.
    int32_t statcode;
    std::vector<int32_t> list;
    std::string codes, areas;
    std::vector<std::string> rows;
  };
  // Step values (1.5, 2, 4) then (2.5, 1, 0).
  const Case cases[] = {
      {2001, {}, "\t\"11\"\t\"12\"\t\"13\"", "\t0.2000000\t0.3000000\t0.5000000",
       {"\t1.50000\t2.00000\t4.00000", "\t2.50000\t1.00000\t0.00000"}},
      {2002, {}, "\t\"11\"\t\"12\"\t\"13\"", "\t0.2000000\t0.3000000\t0.5000000",
       {"\t2.00000\t1.50000\t2.00000"}},
      {4002, {}, "\t\"11\"\t\"12\"\t\"13\"", "\t0.2000000\t0.3000000\t0.5000000",
       {"\t4.00000\t3.00000\t4.00000"}},
      {6002, {11, 13}, "\t\"11\"\t\"13\"", "\t0.2000000\t0.5000000", {"\t4.00000\t4.00000"}},
      {1001, {}, "", "", {"", ""}},  // rows with the date only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statcode);
    // WriteHeader enters itself in the registry, so each case needs free entries again to get the
    // result 1.
    registry.assign(101, StatisticRecord{});
    auto s = Make(c.statcode, 5, c.list);
    EXPECT_EQ(s->WriteHeader("routed discharge [mm per subbasin] ", "routing_model",
                             registry.data(), 100),
              1);
    Step(*s, {1.5, 2.0, 4.0}, 1);
    Step(*s, {2.5, 1.0, 0.0}, 2);
    s->Finish();
    const auto lines = Lines(ReadFile("q.txt"));
    // Three header lines come before the rows.
    ASSERT_EQ(lines.size(), 3 + c.rows.size());
    EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH" + c.codes);
    EXPECT_EQ(lines[1], "routed discharge [mm per subbasin] _submodel:routing_model");
    EXPECT_EQ(lines[2], "--\t--\t--\t--" + c.areas);
    // A row carries the date of the last step in it: for 2002 the single row is dated hour 2, for
    // 2001 the rows are dated hours 1 and 2.
    const int64_t stepsPerRow = c.statcode % 1000;
    for (size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(lines[3 + r], "2020\t 5\t 1\t " + std::to_string((r + 1) * stepsPerRow) +
                                  c.rows[r]);
  }
}

TEST_F(RoutStatistic, RegistersItselfAndTheObservedEntry) {
  double taken = 0;
  // A taken entry further back does no harm, since entries 0 and 1 are the ones needed.
  registry[4].latest = &taken;
  auto s = Make(2001);
  EXPECT_EQ(s->ValueCount(), 3);  // one less than a zone statistic: no total
  EXPECT_EQ(s->WriteHeader("q", "routing_model", registry.data(), 100), 1);
  EXPECT_STREQ(registry[0].key, "q_submodel:routing_model");
  EXPECT_EQ(registry[0].valueCount, 3);
  EXPECT_STREQ(registry[1].key, "observed Runoff");
  EXPECT_EQ(registry[1].valueCount, 3);
  // Codes and area shares count from 1 like the zones, so index 3 is subbasin 13 and index 2 below
  // is subbasin 12.
  EXPECT_EQ(registry[1].codes[3], 13);
  EXPECT_FLOAT_EQ(static_cast<float>(registry[1].areaShares[2]), 0.3f);

  // The entry after the first free one is taken: no observed entry.
  registry.assign(101, StatisticRecord{});
  // The result is then -1, yet the statistic's own entry 0 is still made.
  registry[1].latest = &taken;
  auto t = Make(2001);
  EXPECT_EQ(t->WriteHeader("q", "routing_model", registry.data(), 100), -1);
  EXPECT_STREQ(registry[0].key, "q_submodel:routing_model");

  // With 0 steps per row the result is 0 rather than -1, although entry 1 is still taken.
  auto off = Make(1000);
  EXPECT_EQ(off->WriteHeader("q", "routing_model", registry.data(), 100), 0);
}

TEST_F(RoutStatistic, FitMeasuresFollowTheirDefinitions) {
  auto sumsOf = [](const std::vector<std::pair<float, float>>& simObs, bool logarithmic) {
    FitSums lin, log;
    // Each pair goes into both sums at once; the flag merely picks which of them is returned.
    for (auto [sim, obs] : simObs) AddFitPair(lin, log, sim, obs);
    return logarithmic ? log : lin;
  };
  struct Case {
    const char* name;
    FitSums sums;
    // For the constant offset, R-square is 1 - (4/3) / (5/3) = 0.2. The coefficient takes the mean
    // difference out first, which leaves no error and gives 1.
    double rSquare, coefficient;
  };
  // Starts from three valid pairs, so the undefined result comes from the infinities and not from
  // too few pairs.
  FitSums infinite = sumsOf({{1, 2}, {2, 3}, {4, 4}}, false);
  infinite.differenceSum = -INFINITY;  // a logarithm of 0 in the sums
  infinite.differenceSquareSum = INFINITY;
  // The two pairs have observed values that differ, so it is their number that makes them
  // undefined. The 2.7f case guards against rounding that would leave a tiny variance where there
  // is none.
  const Case cases[] = {
      {"perfect fit", sumsOf({{1, 1}, {2, 2}, {4, 4}, {3, 3}}, false), 1.0, 1.0},
      // obs 1..4: variance 5/3; squared error 4/3
      {"constant offset", sumsOf({{2, 1}, {3, 2}, {4, 3}, {5, 4}}, false), 0.2, 1.0},
      {"two pairs", sumsOf({{1, 2}, {2, 3}}, false), kUndefinedFit, kUndefinedFit},
      {"constant observed", sumsOf({{1, 2}, {2, 2}, {4, 2}}, false), kUndefinedFit,
       kUndefinedFit},
      {"constant observed, perfectly met", sumsOf({{2, 2}, {2, 2}, {2, 2}}, false),
       kUndefinedFit, kUndefinedFit},
      {"constant observed with rounded squares",
       sumsOf({{0.1f, 2.7f}, {0.2f, 2.7f}, {0.5f, 2.7f}, {0.3f, 2.7f}}, false), kUndefinedFit,
       kUndefinedFit},
      {"logarithms of a constant 1", sumsOf({{1, 1}, {2, 1}, {3, 1}}, true), kUndefinedFit,
       kUndefinedFit},
      {"no positive simulation for logarithms", sumsOf({{0, 1}, {0, 2}, {0, 3}}, true),
       kUndefinedFit, kUndefinedFit},
      {"non-finite sums", infinite, kUndefinedFit, kUndefinedFit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(RSquare(c.sums), c.rSquare, 1e-12);
    EXPECT_NEAR(CoefficientOfVariation(c.sums), c.coefficient, 1e-12);
  }
}

// sim(t) against obs(t + s): the comparison sums that window row s + 10
// collects.
FitSumTable ShiftedSums(const std::vector<float>& sim, const std::vector<float>& obs,
                        FitSumTable& logarithmic, size_t zone) {
  // Sized for two subbasins, so zone may be 1 or 2. The linear sums are new on each call, while
  // the logarithmic ones are added to the caller's table.
  FitSumTable linear = EmptySums(2);
  for (int j = 0; j < kFitShiftCount; ++j) {
    // Row 0 is shift -10, row 10 is shift 0 and row 20 is shift 10.
    const int shift = j - kFitMaxShift;
    // Signed indices let t + shift fall below 0, and such pairs are left out. Ten values give 9
    // pairs at shift -1 and none at shift 10.
    for (int t = 0; t < static_cast<int>(sim.size()); ++t)
      if (t + shift >= 0 && t + shift < static_cast<int>(obs.size()))
        AddFitPair(linear[static_cast<size_t>(j)][zone],
                   logarithmic[static_cast<size_t>(j)][zone], sim[static_cast<size_t>(t)],
                   obs[static_cast<size_t>(t + shift)]);
  }
  return linear;
}

TEST_F(RoutStatistic, FitBlockMatchesAHandComputation) {
  // Must come before the constructor, which takes the address of the records and the count 2.
  zones.resize(3);  // subbasins 11 and 12
  int32_t error = -1;
  routstatistic s(error, messages, registry.data(), 100, nullptr, 1, 1, zones.data(),
                  areas.data(), 2, 2001, 5, "q.txt", 0, nullptr);
  ASSERT_EQ(error, 0);
  s.WriteHeader("q", "routing_model", registry.data(), 100);
  Step(s, {1.0, 2.0}, 1);

  // Subbasin 11; subbasin 12 sees a constant observation.
  const std::vector<float> obs{1, 2, 4, 3, 5, 2, 1, 4, 6, 3};
  const std::vector<float> sim{2, 2, 3, 4, 4, 3, 1, 5, 5, 2};
  FitSumTable logarithmic = EmptySums(2);
  FitSumTable linear = ShiftedSums(sim, obs, logarithmic, 1);
  FitSumTable log2 = EmptySums(2);
  const FitSumTable constant = ShiftedSums(sim, std::vector<float>(10, 2.0f), log2, 2);
  for (size_t j = 0; j < linear.size(); ++j) {
    // ShiftedSums fills one column per call, so subbasin 12's column is copied over from its own
    // table.
    linear[j][2] = constant[j][2];
    logarithmic[j][2] = log2[j][2];
  }
  s.WriteFitStatistics(linear, logarithmic);
  s.Finish();

  const auto lines = Lines(ReadFile("q.txt"));
  // Three header lines, one row, four blocks of a dashed line and 21 shifts each, and a closing
  // dashed line: 93 lines.
  ASSERT_EQ(lines.size(), 3u + 1u + 1u + 4u * 22u);
  const size_t block = 4;  // header and the row come first
  const std::string dashes(22, '-');
  const char* labels[] = {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"};
  for (size_t b = 0; b < 4; ++b) {
    EXPECT_EQ(lines[block + b * 22], dashes);
    for (int j = 0; j < kFitShiftCount; ++j) {
      std::string label = labels[b];
      // The unshifted row stands out by its label in capitals.
      if (j == kFitMaxShift)
        for (char& ch : label) ch = static_cast<char>(std::toupper(ch));
      const std::string& l = lines[block + b * 22 + 1 + static_cast<size_t>(j)];
      EXPECT_EQ(l.rfind(label + "\t" + std::to_string(j - kFitMaxShift) + "\t", 0), 0u) << l;
      // subbasin 12 never has an observed variance
      EXPECT_EQ(l.substr(l.rfind('\t')), "\t-9999.0000") << l;
    }
  }
  EXPECT_EQ(lines.back(), dashes);

  // Hand computation, shift 0: differences 1 0 -1 1 -1 1 0 1 -1 -1 (sum 0,
  // squares 8), observed sum 31 and squares 121, variance 24.9 / 9:
  // R-square = coefficient = 1 - 8 / 24.9. Shift -1: sim(t) with obs(t-1),
  // 9 pairs, differences 1 1 0 1 -2 -1 4 1 -4 (sum 1, squares 41), observed
  // variance 224 / 72: R-square 1 - 369 / 224, coefficient 1 - 368 / 224.
  // Shift 2: 8 pairs; shift +-10: no pair. Logarithmic values alike from
  // the natural logarithms.
  auto at = [&](size_t b, int shift) {
    return lines[block + b * 22 + 1 + static_cast<size_t>(shift + kFitMaxShift)];
  };
  // The differences sum to 0 at this shift, so R-square and coefficient agree here; at shift -1
  // they sum to 1 and the two part.
  EXPECT_EQ(at(0, 0), "LIN. R-SQUARE\t0\t0.6787\t-9999.0000");
  EXPECT_EQ(at(0, -1), "lin. R-square\t-1\t-0.6473\t-9999.0000");
  EXPECT_EQ(at(0, 2), "lin. R-square\t2\t-1.8889\t-9999.0000");
  EXPECT_EQ(at(0, 10), "lin. R-square\t10\t-9999.0000\t-9999.0000");
  EXPECT_EQ(at(1, 0), "LOG. R-SQUARE\t0\t0.6834\t-9999.0000");
  EXPECT_EQ(at(1, -1), "log. R-square\t-1\t-0.5268\t-9999.0000");
  EXPECT_EQ(at(1, 2), "log. R-square\t2\t-2.0246\t-9999.0000");
  EXPECT_EQ(at(2, 0), "COEFF.VAR.LIN\t0\t0.6787\t-9999.0000");
  EXPECT_EQ(at(2, -1), "coeff.var.lin\t-1\t-0.6429\t-9999.0000");
  EXPECT_EQ(at(2, 2), "coeff.var.lin\t2\t-1.7778\t-9999.0000");
  EXPECT_EQ(at(3, 0), "COEFF.VAR.LOG\t0\t0.6909\t-9999.0000");
  EXPECT_EQ(at(3, -1), "coeff.var.log\t-1\t-0.5000\t-9999.0000");
  EXPECT_EQ(at(3, 2), "coeff.var.log\t2\t-1.9581\t-9999.0000");
  EXPECT_EQ(at(3, -10), "coeff.var.log\t-10\t-9999.0000\t-9999.0000");

  // The unshifted linear coefficient stays in the zone records.
  EXPECT_EQ(zones[1].n, 1);
  // The narrow tolerance shows that the record holds the full value, not the four decimals written
  // to the file.
  EXPECT_NEAR(zones[1].sx, 1 - 8 / 24.9, 1e-12);
  EXPECT_EQ(zones[2].sx, kUndefinedFit);
  EXPECT_EQ(ReadFile("q.txt").find("nan"), std::string::npos);
}

TEST_F(RoutStatistic, FitDecimalsAreOneBelowThePrecisionAndAtMost15) {
  // Precision 0 gives 0 decimals rather than -1, and from 16 upwards the result stays at 15.
  const std::pair<int32_t, int32_t> cases[] = {{5, 4}, {1, 0}, {0, 0}, {16, 15}, {99, 15}};
  for (auto [precision, decimals] : cases)
    EXPECT_EQ(routstatistic::FitDecimals(precision), decimals) << precision;

  auto s = Make(2001, 99);
  s->WriteHeader("q", "routing_model", registry.data(), 100);
  FitSumTable linear = EmptySums(3), logarithmic = EmptySums(3);
  // Row 10 is shift 0. Three equal pairs are enough for a perfect fit in subbasin 11, while the
  // other two have no pairs and stay undefined.
  for (float v : {1.0f, 2.0f, 4.0f}) AddFitPair(linear[10][1], logarithmic[10][1], v, v);
  s->WriteFitStatistics(linear, logarithmic);
  const auto lines = Lines(ReadFile("q.txt"));
  // No step was entered, so the block follows the three header lines directly.
  EXPECT_EQ(lines[3 + 1 + 10],
            "LIN. R-SQUARE\t0\t1.000000000000000\t-9999.000000000000000\t-9999.000000000000000");
}

TEST_F(RoutStatistic, TotalOnlyTypesWriteLabelsWithoutValues) {
  auto s = Make(3001);
  s->WriteHeader("q", "routing_model", registry.data(), 100);
  Step(*s, {1.0, 2.0, 3.0}, 1);
  s->WriteFitStatistics(EmptySums(3), EmptySums(3));
  const auto lines = Lines(ReadFile("q.txt"));
  // Three header lines and one row, then 4 * 22 + 1 = 89 lines of the fit block, as many as for
  // types with values.
  ASSERT_EQ(lines.size(), 4u + 89u);
  EXPECT_EQ(lines[3], "2020\t 5\t 1\t 1");
  EXPECT_EQ(lines[4 + 1 + 10], "LIN. R-SQUARE\t0");
  // The second block's first shift row: its dashed line is at index 26.
  EXPECT_EQ(lines[4 + 22 + 1], "log. R-square\t-10");
}

}  // namespace
