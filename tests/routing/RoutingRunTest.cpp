/*
 * Runs the routing model on small description lists and checks its routed discharges, its
 * comparison with an observed table and its warm-up. A test writes its input tables, builds a
 * model, hands over runoff, steps through January 1995 and then reads the model's sums or the
 * statistic file. Tests that read the file first end the model, and StatisticText splits the text
 * into daily rows and the fit block. The observed values sit in a window of 21 rows around the
 * current step, so a table has to reach ten days past the last step to serve every shift.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RoutingListFixture.h"

namespace {

// The parts of a routed-discharge statistic file: its rows (values of the
// columns after the date) and the lines from the first dash line on.
struct StatisticText {
  // Passes three head lines, then sorts by position: lines before the first dash line become rows,
  // and that line and everything after it go to block, later dash lines included.
  explicit StatisticText(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    for (int header = 0; header < 3 && std::getline(in, line); ++header) {
    }
    bool inBlock = false;
    while (std::getline(in, line)) {
      if (line.rfind("---", 0) == 0) inBlock = true;
      if (inBlock) {
        block.push_back(line);
        continue;
      }
      std::istringstream fields(line);
      double value = 0;
      std::vector<double> row;
      // Drops the four date numbers (year, month, day, hour). Index 4 of a row is therefore the
      // fifth value after the date, which the tests use for subbasin 5.
      for (int date = 0; date < 4 && fields >> value; ++date) {
      }
      while (fields >> value) row.push_back(value);
      rows.push_back(row);
    }
  }
  // The values of the block line that starts with label and shift.
  std::vector<std::string> FitLine(const std::string& label, int shift) const {
    // The tab after the shift is part of the match, so shift 1 does not also find the line of
    // shift 10. The comparison is case-sensitive, which keeps "LIN." and "lin." lines apart.
    const std::string head = label + "\t" + std::to_string(shift) + "\t";
    for (const std::string& l : block)
      if (l.rfind(head, 0) == 0) {
        std::vector<std::string> values;
        std::istringstream fields(l.substr(head.size()));
        for (std::string v; std::getline(fields, v, '\t');) values.push_back(v);
        return values;
      }
    // No matching line gives an empty vector, so a check of the size also proves that the line
    // exists.
    return {};
  }

  std::vector<std::vector<double>> rows;
  std::vector<std::string> block;
};

// Routed runs of TG 5 <- OL 3 on a runoff that changes every day.
class RoutingRun : public RoutingListFixture {
 protected:
  // Values lie between 1.0 and 2.2. Subbasin 3 gets 1.9 on day 1 (3 % 5 = 3) and 1.3 on day 2 (6 %
  // 5 = 1), while subbasin 5 stays at 1.0 because its product is a multiple of 5. Day 0, used for
  // the warm-up, gives 1.0 everywhere.
  static float Runoff(int32_t subbasin, int64_t day) {
    return 1.0f + 0.3f * static_cast<float>((day * subbasin) % 5);
  }

  // Warm-up, then steps for days 1..days with a completed start-up; the
  // text of the statistic after the release.
  std::string Run(int64_t days) {
    // Eight entries, of which 1 to 6 belong to the subbasins; 0 and 7 stay zero.
    row.assign(8, 0.0f);
    spare.assign(8, 0.0f);
    runoff = {row.data(), spare.data()};
    for (int32_t i = 1; i <= 6; ++i) row[static_cast<size_t>(i)] = Runoff(i, 0);
    model->SetRunoffMatrix(runoff.data(), 1440);
    model->InitRouting();
    model->SetStatus(1);
    for (int64_t d = 1; d <= days; ++d) {
      // TimeStep takes no runoff, so the new day is written into the row whose address was handed
      // over before. Replacing the vector instead of its values would leave the model with the old
      // address.
      for (int32_t i = 1; i <= 6; ++i) row[static_cast<size_t>(i)] = Runoff(i, d);
      model->TimeStep(24, d, 1, 1995);
    }
    // The order matters: the release comes first, then the model is destroyed, and the statistic
    // is read last, when nothing can still be writing to it.
    model->ClearMemory();
    model.reset();
    return ReadFile("qg.stat");
  }

  static std::string List(const char* factor = "1") {
    return std::string("TG 5 A=20 F=") + factor + "\nOL 3" + Channel();
  }

  std::vector<float> row, spare;
  std::vector<float*> runoff;
};

TEST_F(RoutingRun, AnEarlierRunsRoutedDischargeAsObservedFitsAtShiftZero) {
  ASSERT_EQ(Build(List(), "none.obs\n0\n0\n", "1\n1440\n0.1 1000 10 1\n", "0", "qg.stat 2001"), 0)
      << out.str();
  const StatisticText first(Run(20));
  ASSERT_EQ(first.rows.size(), 20u);
  // Without an observed table there is nothing to compare, so no dash line follows the rows.
  EXPECT_TRUE(first.block.empty());
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    // Days 1 to 20 repeat the first run's discharge of subbasin 5. At step 20 the window reaches
    // day 30, so 35 rows keep the table from ending during the run.
    for (size_t d = 1; d <= 35; ++d)
      obs << "1995 1 " << d << " 24 " << (d <= 20 ? first.rows[d - 1][4] : 1.0) << "\n";
  }
  ASSERT_EQ(Build(List(), "obs.txt\n1\n5 1\n0\n", "1\n1440\n0.1 1000 10 1\n", "0", "qg.stat 2001"),
            0)
      << out.str();
  const StatisticText second(Run(20));
  // a dash line, then four blocks of 21 shifts each closed by a dash line
  EXPECT_EQ(second.block.size(), 89u);
  // The count above is 1 + 4 * (21 + 1) = 89. One fit line has a value for each of the six
  // subbasins, and index 4 is subbasin 5, the one with observations.
  const std::vector<std::string> fit = second.FitLine("LIN. R-SQUARE", 0);
  ASSERT_EQ(fit.size(), 6u);
  EXPECT_EQ(fit[4], "1.0000");
  // Shift 0 is labelled in capitals and the other shifts in small letters. A day's offset must
  // spoil the perfect fit, which the daily change of runoff makes possible.
  EXPECT_NE(second.FitLine("lin. R-square", 1)[4], "1.0000");
  EXPECT_EQ(second.FitLine("LOG. R-SQUARE", 0)[4], "1.0000");
}

// An observed table that cannot be opened is named with the system's
// reason, and the routing goes on without the comparison.
TEST_F(RoutingRun, AnObservedTableThatCannotBeOpenedNamesTheSystemsReason) {
  std::filesystem::create_directory("obsdir");
  struct Case {
    const char* file;
    const char* reason;
  };
  // One name that does not exist and one that exists but is a folder. Build returns 0 for both,
  // since a missing comparison does not stop the routing.
  for (const Case c : {Case{"none.obs", "No such file or directory"},
                       Case{"obsdir", "Is a directory"}}) {
    out.str("");
    ASSERT_EQ(Build(List(), std::string(c.file) + "\n1\n5 1\n0\n"), 0) << out.str();
    EXPECT_NE(out.str().find(std::string("error opening ") + c.file + ": " + c.reason +
                             "\nRouting will be done without comparison to observed discharge "
                             "data!\n"),
              std::string::npos)
        << out.str();
  }
}

// The inflow table has no row for 3 January, so the third step fails. The observed table is
// complete, so the absent fit block comes from the failure and not from missing observations.
TEST_F(RoutingRun, AFailedStepWritesNoFitBlock) {
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    for (int d = 1; d <= 35; ++d) obs << "1995 1 " << d << " 24 2\n";
    std::ofstream zl("zl.txt");
    zl << "inflow\n1995 1 1 24 1.5\n1995 1 2 24 2\n1995 1 4 24 2\n";
  }
  ASSERT_EQ(Build("TG 5 A=20 F=1\nZL 1 = extern zl.txt 1 5" + Channel(), "obs.txt\n1\n5 1\n0\n",
                  "1\n1440\n0.1 1000 10 1\n", "0", "qg.stat 2001"),
            0)
      << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  model->SetStatus(1);
  // Declared outside the lambda so that it still holds the failing day afterwards: the throw at
  // day 3 skips the increment.
  int64_t d = 1;
  const int32_t code = CodeOf([&] {
    for (; d <= 5; ++d) model->TimeStep(24, d, 1, 1995);
  });
  EXPECT_EQ(code, 36) << out.str();
  EXPECT_EQ(d, 3);
  // a failed run ends without its release
  model.reset();
  const std::string text = ReadFile("qg.stat");
  EXPECT_EQ(text.find("R-SQUARE"), std::string::npos) << text;
  EXPECT_EQ(text.find("R-square"), std::string::npos) << text;
}

TEST_F(RoutingRun, ObservationsOfZeroOrNodataAddNothingAndASimulatedZeroNoLogarithm) {
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    // Of these six days, the 0 and the -9999 are left out, which leaves four pairs. The second
    // column is a constant 2 for subbasin 2.
    const char* first[] = {"3", "0", "2", "-9999", "4", "5"};
    for (int d = 1; d <= 30; ++d)
      obs << "1995 1 " << d << " 24 " << (d <= 6 ? first[d - 1] : "1") << " 2\n";
  }
  ASSERT_EQ(Build(List(), "obs.txt\n2\n1 1\n2 2\n0\n"), 0) << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  // subbasins 1 and 2 drain nowhere: their flow is their runoff
  runoffRow[2] = 0.0f;
  // Six steps, so shift 0 meets just the six values listed above.
  for (int64_t d = 1; d <= 6; ++d) model->TimeStep(24, d, 1, 1995);
  // Index 10 of the sums is shift 0. Subbasin 2 has a simulated 0 against an observed 2: that
  // still counts as a linear pair in all six steps, but it has no logarithm.
  const struct {
    const char* what;
    size_t subbasin;
    int64_t linear, logarithmic;
  } cases[] = {{"observed 0 and -9999 left out", 1, 4, 4}, {"simulated 0", 2, 6, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(model->LinearSums()[10][c.subbasin].pairs, c.linear) << c.what;
    EXPECT_EQ(model->LogarithmicSums()[10][c.subbasin].pairs, c.logarithmic) << c.what;
  }
}

// Each window row holds the observation of its own date: a date missing
// from the table is missing (-9999) in the comparison and shifts nothing
// after it; rows between the steps are passed.
TEST_F(RoutingRun, ObservationsAreMatchedByDate) {
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    for (int d = 1; d <= 30; ++d) {
      // Day 3 is missing among the days being stepped through, day 14 among those that enter the
      // window ahead of time, at step 4 with shift 10.
      if (d == 3 || d == 14) continue;  // missing days
      // Written ahead of the day's 24 h row to keep the dates ascending. If rows were taken by
      // count instead of by date, the 77 would turn up in the window.
      if (d == 5) obs << "1995 1 5 12 77\n";  // between two steps
      obs << "1995 1 " << d << " 24 " << d << "\n";
    }
  }
  ASSERT_EQ(Build(List(), "obs.txt\n1\n5 1\n0\n"), 0) << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  for (int64_t d = 1; d <= 8; ++d) {
    model->TimeStep(24, d, 1, 1995);
    // row 10 is the step's day, row 10 + s the day s steps later
    for (int32_t s = -2; s <= 10; ++s) {
      const int64_t day = d + s;
      // At step 1 the shifts -2 and -1 mean days -1 and 0, which hold the first row's value 1. At
      // step 4, shift -1 is day 3 and must be -9999, while shift 1 is day 5 and must be 5, not 77.
      const float expected = day < 1 ? 1.0f  // before the start: the start row
                             : day == 3 || day == 14 ? -9999.0f
                                                     : static_cast<float>(day);
      EXPECT_EQ(model->WindowRow(10 + s)[1], expected) << "step " << d << ", shift " << s;
    }
  }
  EXPECT_EQ(out.str().find("error"), std::string::npos) << out.str();
}

TEST_F(RoutingRun, ObservedRowsOutOfOrderEndTheRun) {
  struct Case {
    const char* what;
    std::vector<int> days;  // rows dated 1995-1-day, 24 h
    int64_t failingStep;    // 0: at the start-up
    const char* message;
  };
  // The first table breaks its order within the days needed at the start, so Build itself fails.
  // In the second, day 14 enters the window at step 4 (4 + 10), and the row after it, the
  // duplicate, is already examined then.
  const Case cases[] = {
      {"a row before the one above it", {1, 2, 4, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0,
       "error in obs.txt: the row dated 3.1.1995, 24. h is not later than the row before it\n"},
      {"the same date twice", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 14, 15}, 4,
       "error in obs.txt: the row dated 14.1.1995, 24. h is not later than the row before it\n"},
  };
  for (const Case& c : cases) {
    {
      std::ofstream obs("obs.txt");
      obs << "observed\n";
      for (int d : c.days) obs << "1995 1 " << d << " 24 2\n";
    }
    out.str("");
    const int32_t built = Build(List(), "obs.txt\n1\n5 1\n0\n");
    if (c.failingStep == 0) {
      EXPECT_EQ(built, 201) << c.what << "\n" << out.str();
    } else {
      ASSERT_EQ(built, 0) << out.str();
      ASSERT_EQ(WarmUp(), 0) << out.str();
      int64_t d = 1;
      EXPECT_EQ(CodeOf([&] {
                  for (; d <= 10; ++d) model->TimeStep(24, d, 1, 1995);
                }),
                201)
          << c.what;
      EXPECT_EQ(d, c.failingStep) << c.what;
    }
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    // Ends this case's model before the next one rewrites obs.txt.
    model.reset();
  }
}

TEST_F(RoutingRun, TheEndOfTheObservedTableIsToldTwice) {
  {
    std::ofstream obs("obs.txt");
    obs << "observed\n";
    // With twelve rows the window reaches day 11 at step 1 and day 12, the last one, at step 2.
    // That is why the first message is absent after step 1 and present after step 2.
    for (int d = 1; d <= 12; ++d) obs << "1995 1 " << d << " 24 2\n";
  }
  ASSERT_EQ(Build(List(), "obs.txt\n1\n5 1\n0\n"), 0) << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  model->TimeStep(24, 1, 1, 1995);
  EXPECT_EQ(out.str().find("end of discharge file reached"), std::string::npos) << out.str();
  model->TimeStep(24, 2, 1, 1995);
  EXPECT_NE(out.str().find("end of discharge file reached!\n"), std::string::npos) << out.str();
  EXPECT_EQ(out.str().find("end of discharge file reached since"), std::string::npos);
  for (int64_t d = 3; d <= 15; ++d) model->TimeStep(24, d, 1, 1995);
  EXPECT_NE(out.str().find("end of discharge file reached since 12.1.1995, 24. h...\n"),
            std::string::npos)
      << out.str();
  // the pairs stop with the table
  const auto pairs = model->LinearSums()[10][5].pairs;
  model->TimeStep(24, 16, 1, 1995);
  EXPECT_EQ(model->LinearSums()[10][5].pairs, pairs);
}

// With "1" as the fourth argument of Build, the file holds cubic metres per second. The model's
// flow is converted here independently, and the file's value times the factor has to match it, so
// F=2 must give half the converted flow.
TEST_F(RoutingRun, InCubicMetresPerSecondATGIsDividedByItsFactor) {
  for (const char* factor : {"1", "2"}) {
    ASSERT_EQ(Build(List(factor), "none.obs\n0\n0\n", "1\n1440\n0.1 1000 10 1\n", "1",
                    "qg.stat 2001"),
              0)
        << out.str();
    ASSERT_EQ(WarmUp(), 0) << out.str();
    for (int64_t d = 1; d <= 3; ++d) model->TimeStep(24, d, 1, 1995);
    const AreaTable& a = *model->GetAreaTable();
    const double km2 = static_cast<double>(a.area[0] * a.area[5]);
    // 1 mm on 1 km2 is 1000 m3; divided by 60 s that is 16.6666667, and by the 1440 minutes of the
    // step it gives m3/s. Computed before the model is destroyed, because the flow and the areas
    // come from it.
    const double converted = static_cast<double>(model->Flow()[5]) * km2 * 16.6666667 / 1440;
    model->ClearMemory();
    model.reset();
    const StatisticText stat(ReadFile("qg.stat"));
    ASSERT_EQ(stat.rows.size(), 3u);
    EXPECT_NEAR(stat.rows[2][4] * std::atof(factor) / converted, 1.0, 1e-4) << factor;
  }
}

TEST_F(RoutingRun, KeepsAReservoirWrittenBeforeAnAbstraction) {
  const std::string al = "AL 1 = extern a.txt 0 0.1 1 m3/s)\n";
  const std::string sp = "SP 1 file = r.txt V0 = 1000 C0 = 0\n";
  // The same two elements in both orders: whichever is written first, the description must end up
  // with exactly one of each.
  const struct {
    const char* what;
    std::string elements;
  } cases[] = {{"SP before AL", sp + al}, {"AL before SP", al + sp}};
  for (const auto& c : cases) {
    ASSERT_EQ(Build(List() + c.elements, "none.obs\n0\n0\n", "1\n1440\n0.1 1000 10 1\n", "0",
                    "qg.stat 0", "[abstraction_rule_reservoir_1]\n2\n0 0\n360000 1\n"),
              0)
        << c.what << "\n" << out.str();
    routingclass& d = model->Description(1);
    ASSERT_EQ(d.Abstractions(), 1) << c.what;
    ASSERT_EQ(d.Reservoirs(), 1) << c.what;
    EXPECT_EQ(d.AbstractionElement(1).Number(), 1) << c.what;
    EXPECT_EQ(d.ReservoirElement(1).FileName(), "r.txt") << c.what;
    model.reset();
  }
}

// Channels whose travel times at the smallest discharge are given in hours.
class RoutingWarmUp : public RoutingListFixture {
 protected:
  // The channel text with its length set for a travel time of hours.
  std::string ChannelOf(double hours) const {
    // Travel time grows in proportion to length: if 1000 m took 0.5 h, 5.7 h would need 11400 m.
    // This requires MeasureTravelTime to have run, as the divisor starts at 0, and the fixture's
    // default channel to be 1000 m long with this same profile.
    const double length = hours / hoursPer1000m * 1000;
    return " kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=" + std::to_string(length) +
           " A=10\n";
  }
  void MeasureTravelTime() {
    ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel()), 0) << out.str();
    hoursPer1000m = static_cast<double>(model->Description(1).Table(1).t[1]);
    ASSERT_GT(hoursPer1000m, 0.0);
    model.reset();
  }
  double hoursPer1000m = 0;
};

TEST_F(RoutingWarmUp, RunsAsOftenAsTheSummedLargestWholeTravelHoursFill) {
  MeasureTravelTime();
  // The hours come in pairs, one pair per description, and a 0 means that the channel is absent.
  // In the last case no channel takes a full hour, yet one run remains.
  const struct {
    const char* what;
    int32_t dt;
    std::vector<double> hours;  // per description: the largest, then a shorter channel
    int32_t runs;
  } cases[] = {
      {"5.7 and 3.2 h at dt 60", 60, {5.7, 2.5, 3.2, 1.1}, 9},
      {"15 h at dt 60", 60, {15.5, 0, 0, 0}, 15},
      {"24 h at dt 1440", 1440, {20.2, 0, 4.9, 0}, 2},
      {"all below 1 h", 60, {0.9, 0.5, 0.7, 0}, 1},
  };
  for (const auto& c : cases) {
    std::string list;
    // The first description is TG 5 with OL 3 and OL 2, the second TG 6 with OL 4 and OL 1.
    const int32_t tg[] = {5, 6}, ol[][2] = {{3, 2}, {4, 1}};
    for (int k = 0; k < 2; ++k) {
      const double largest = c.hours[static_cast<size_t>(2 * k)];
      const double shorter = c.hours[static_cast<size_t>(2 * k + 1)];
      if (largest == 0) continue;
      // The area is 10 for the subbasin itself plus 10 for each tributary: 20 with one channel, 30
      // with two.
      list += "TG " + std::to_string(tg[k]) + " A=" + (shorter > 0 ? "30" : "20") + " F=1\n";
      list += "OL " + std::to_string(ol[k][0]) + ChannelOf(largest);
      if (shorter > 0) list += "OL " + std::to_string(ol[k][1]) + ChannelOf(shorter);
    }
    ASSERT_EQ(Build(list, "none.obs\n0\n0\n", "1\n" + std::to_string(c.dt) + "\n0.1 1000 10 1\n"),
              0)
        << c.what << "\n" << out.str();
    // The interval handed over must be the one written into the control text above.
    ASSERT_EQ(WarmUp(c.dt), 0) << c.what << "\n" << out.str();
    EXPECT_EQ(model->WarmUpRuns(), c.runs) << c.what;
    // The message gives the number of runs and is followed by one dot per run.
    EXPECT_NE(out.str().find("routing the initialization discharges (" + std::to_string(c.runs) +
                             " times)\n" + std::string(static_cast<size_t>(c.runs), '.') + "\n"),
              std::string::npos)
        << c.what << "\n" << out.str();
    EXPECT_NE(out.str().find("WARNING --> no LAKE-grid was found"), std::string::npos) << c.what;
  }
}

TEST_F(RoutingWarmUp, ReadGridsOneSkipsTheWarmUp) {
  AddGrid("lake_codes", -1);
  // The closing 1 of the lake section is the switch the test is named after. The lines above it
  // hold mere words, and Build still succeeds. WarmUp must then return 0 without announcing any
  // runs.
  ASSERT_EQ(Build("TG 5 A=20 F=1\nOL 3" + Channel(), "none.obs\n0\n0\n",
                  "1\n1440\n0.1 1000 10 1\n", "0", "qg.stat 0",
                  "[lake_model]\n0\nskipped\nskipped\nskipped\n1\n"),
            0)
      << out.str();
  EXPECT_EQ(out.str().find("no LAKE-grid"), std::string::npos) << out.str();
  ASSERT_EQ(WarmUp(), 0) << out.str();
  EXPECT_EQ(out.str().find("routing the initialization discharges"), std::string::npos)
      << out.str();
}

}  // namespace
