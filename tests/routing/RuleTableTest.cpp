/*
 * Checks the rule tables behind abstractions and reservoirs bottom up: looking up a value by x and
 * season column, one time step of a reservoir or an abstraction using it, and parsing a table from
 * a control file. The step tests build their tables in memory through a helper that also computes
 * the slopes, so they need no file. The parser tests write a control file, read it back and
 * compare either the filled table or the thrown code and its message. Rows, columns and days count
 * from 1 throughout, with an unused element at index 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "CodeOf.h"
#include "TempDirTest.h"
#include "routing/AbstractionStep.h"
#include "routing/ReservoirStep.h"
#include "routing/RuleTable.h"

namespace {

// A table from its rows: x, then one y per column.
RuleTable Table(std::vector<int32_t> days, std::vector<std::vector<float>> rows) {
  // Values are stored by column first, y[column][row], while the rows argument is row first, so
  // the loop below transposes. Each row must hold one number more than there are days, or the
  // inner loop reads past its end.
  RuleTable t;
  t.rows = static_cast<int32_t>(rows.size());
  t.columns = static_cast<int32_t>(days.size());
  t.days.assign(1, 0);
  t.days.insert(t.days.end(), days.begin(), days.end());
  t.x.assign(1, 0.0f);
  t.y.assign(static_cast<size_t>(t.columns + 1), std::vector<float>(1, 0.0f));
  for (const auto& r : rows) {
    t.x.push_back(r[0]);
    for (int32_t k = 1; k <= t.columns; ++k) t.y[static_cast<size_t>(k)].push_back(r[static_cast<size_t>(k)]);
  }
  // Slopes derive from x and y, so this has to follow the last row.
  ruletable::ComputeSlopes(t);
  return t;
}

TEST(RuleTable, ARowIsTakenOnlyStrictlyAboveItsX) {
  const RuleTable t = Table({1}, {{100, 1}, {200, 3}, {300, 4}});
  struct Case {
    double x;
    double y;
  };
  // At 150 the first row applies: 1 + 50 * (3 - 1) / 100 = 2. At 400 the last interval is extended
  // beyond the table: 3 + 200 * 0.01 = 5. At exactly 100 no row lies below x yet, hence 0.
  for (const Case c : {Case{50, 0}, Case{100, 0}, Case{150, 2}, Case{200, 3}, Case{250, 3.5},
                       Case{300, 4}, Case{400, 5}}) {
    EXPECT_NEAR(ruletable::Interpolate(t, 1, c.x), c.y, 1e-6) << c.x;
  }
  // one row: nothing to interpolate from
  EXPECT_EQ(ruletable::Interpolate(Table({1}, {{0, 7}}), 1, 10), 0);
  // an abstraction rule holds its last row above the table
  EXPECT_EQ(abstraction::RuleValue(t, 1, 400), 4);
  EXPECT_NEAR(abstraction::RuleValue(t, 1, 250), 3.5, 1e-6);
}

TEST(RuleTable, SeasonsAreStepsOverTheDayOfTheYearWithoutLeapDays) {
  // Both dates give 60: 31 + 29 for the leap day, 31 + 28 + 1 for 1 March.
  EXPECT_EQ(ruletable::DayOfYear(2, 29), 60);
  EXPECT_EQ(ruletable::DayOfYear(3, 1), 60);
  EXPECT_EQ(ruletable::DayOfYear(1, 1), 1);
  EXPECT_EQ(ruletable::DayOfYear(12, 31), 365);
  EXPECT_EQ(ruletable::DayOfYear(0, 0), 0);  // the warm-up's date
  const RuleTable t = Table({90, 273, 365}, {{0, 1, 2, 3}});
  struct Case {
    int32_t day;
    int32_t column;
  };
  // A column's day is its last one, inclusive: 90 still takes column 1 and 91 takes column 2. Days
  // past the last end stay in the last column.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{90, 1}, Case{91, 2}, Case{273, 2},
                       Case{274, 3}, Case{365, 3}, Case{400, 3}})
    EXPECT_EQ(ruletable::Column(t, c.day), c.column) << c.day;
  EXPECT_EQ(ruletable::Column(Table({1}, {{0, 1}}), 300), 1);
}

TEST(ReservoirStep, TheFullTestAddsTheStepsInflowOnceMore) {
  // top row 10000 m3; Qin 1 m3/s over 3600 s
  const RuleTable t = Table({1}, {{0, 0}, {10000, 0.5f}});
  // below the top by more than one step's inflow: the rule
  EXPECT_NEAR(reservoir::OutflowFromRule(t, 1, 6000, 1, 60), 0.3, 1e-6);
  // within one step's inflow of the top: the inflow passes
  EXPECT_EQ(reservoir::OutflowFromRule(t, 1, 6500, 1, 60), 1);
  // a step that fills it to 6500: released Qin, capped at what it holds
  reservoir::StepResult r = reservoir::Balance(t, 1, 2900, 1, 60, 0, 0, true);
  // 2900 + 3600 gives the 6500 m3, and adding 3600 again gives 10100, above the top row of 10000.
  // The outflow is therefore the inflow, and the volume returns to 2900.
  EXPECT_EQ(r.outflow, 1);
  EXPECT_EQ(r.volume, 2900);
  r = reservoir::Balance(t, 1, 0, 5, 60, 0, 0, true);  // 18000 m3 in, above the top
  EXPECT_EQ(r.outflow, 5);
  EXPECT_EQ(r.volume, 0);
  // The far top row at 1e9 keeps the full test from applying, so the rule decides and asks for
  // about 1e6 m3/s. The cap leaves 100 m3 spread over 3600 s.
  const RuleTable steep = Table({1}, {{0, 0}, {1, 1e6f}, {1e9f, 2e6f}});
  r = reservoir::Balance(steep, 1, 100, 0, 60, 0, 0, true);  // the rule asks more than it holds
  EXPECT_NEAR(r.outflow, 100.0 / 3600, 1e-12);
  EXPECT_EQ(r.volume, 0);
}

TEST(ReservoirStep, AnAbstractionAboveTheVolumeEmptiesItAndIsShownAsRequested) {
  const RuleTable t = Table({1}, {{0, 0}, {360000, 1}});
  const reservoir::StepResult r = reservoir::Balance(t, 1, 1000, 0, 60, 0, 5000, true);
  EXPECT_EQ(r.volume, 0);
  EXPECT_EQ(r.outflow, 0);
  EXPECT_EQ(r.terms.m3[reservoir::Abstr], 5000);
  EXPECT_NEAR(r.terms.m3s[reservoir::Abstr], 5000.0 / 3600, 1e-12);
  // the warm-up keeps the volume and computes the outflow
  const reservoir::StepResult w = reservoir::Balance(t, 1, 180000, 1, 60, 0, 0, false);
  // The outflow of 0.5 is 180000 / 360000, so the rule reads the volume without the step's 3600 m3
  // of inflow, which would give 0.51.
  EXPECT_EQ(w.volume, 180000);
  EXPECT_NEAR(w.outflow, 0.5, 1e-6);
}

TEST(AbstractionStep, ParametersLeaveTheMinimumAndStayWithinTheMaximum) {
  struct Case {
    float Q;
    double taken;  // by the earlier elements of the step
    float minimum, fraction, maximum;
    float a;
  };
  // The first case takes half of what exceeds the minimum: (10 - 2) * 0.5 = 4. In the last, 7 is
  // already taken, so only 3 - 2 = 1 can go without cutting into the minimum.
  for (const Case c : {Case{10, 0, 2, 0.5f, 100, 4}, Case{10, 4, 2, 0.5f, 100, 4},
                       Case{10, 8, 2, 0.5f, 100, 0}, Case{1, 0, 2, 0.5f, 100, 0},
                       Case{10, 0, 2, 0.5f, 3, 3}, Case{10, 7, 2, 0.5f, 100, 1}}) {
    EXPECT_FLOAT_EQ(abstraction::ByParameters(c.Q, static_cast<double>(c.Q) - c.taken, c.minimum,
                                              c.fraction, c.maximum),
                    c.a)
        << c.Q << " " << c.taken << " " << c.maximum;
  }
  EXPECT_EQ(abstraction::AtMostRest(5, 3), 3);
  EXPECT_EQ(abstraction::AtMostRest(-2, 3), -2);  // return flows stay
  // The arguments are the request, the amount already taken and the cap: 50 - 45 leaves 5 of the
  // 20 asked for.
  EXPECT_EQ(abstraction::UnderCap(20, 45, 50), 5);
  EXPECT_EQ(abstraction::UnderCap(20, 55, 50), 0);
  EXPECT_EQ(abstraction::UnderCap(3, 45, 50), 3);
  EXPECT_EQ(abstraction::UnderCap(3, 0, -1), 0);  // no "TargetCap" line
}

class RuleTableReader : public TempDirTest {
 protected:
  // Reads section name of a control file with text; the code thrown.
  int32_t Read(const std::string& text, RuleTable& t, const std::string& name = "[rule_1]") {
    WriteFile("rules.cntrl", text);
    // The deleter closes the file even when the reader throws.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("rules.cntrl", "r"), &std::fclose);
    // Messages of an earlier call are dropped, since the refusal test compares from the start of
    // the stream.
    out.str("");
    return CodeOf([&] { ruletable::Read(f.get(), name, out, t); });
  }
  std::ostringstream out;
};

TEST_F(RuleTableReader, ReadsTheHeadAndTheRows) {
  RuleTable t;
  // Text before the section, after its name and behind a row's numbers is ignored, and the row
  // count ends the reading before the next section.
  ASSERT_EQ(Read("x\n[rule_1] reservoir\n3\t90 273 365\n0 0 0 0\n100 1 2 3 comment\n"
                 "200 2 4 6\n[next]\n",
                 t),
            0)
      << out.str();
  EXPECT_EQ(t.rows, 3);
  EXPECT_EQ(t.columns, 3);
  EXPECT_EQ(t.days, (std::vector<int32_t>{0, 90, 273, 365}));
  EXPECT_EQ(t.x, (std::vector<float>{0, 0, 100, 200}));
  EXPECT_EQ(t.y[3], (std::vector<float>{0, 0, 3, 6}));
  // Slopes are indexed by column, then row: column 2 rises from 0 to 2 over 100. The last row has
  // no successor, so its slope is 0.
  EXPECT_FLOAT_EQ(t.slope[2][1], 0.02f);
  EXPECT_EQ(t.slope[2][3], 0);
  // one number on the head line: one column, ending on day 1, whatever follows
  for (const char* head : {"2", "2 90"}) {
    ASSERT_EQ(Read(std::string("[rule_1]\n") + head + "\n0 0\n360000 1\n", t), 0) << head;
    EXPECT_EQ(t.columns, 1) << head;
    EXPECT_EQ(t.days[1], 1) << head;
  }
  ASSERT_EQ(Read("[rule_1]\n2 \r\n0 0 \r\n10 1\r\n", t), 0);
  // The table still held rows from the previous reads, so finding 10 here also shows that a read
  // replaces them instead of appending.
  EXPECT_EQ(t.x[2], 10);
}

TEST_F(RuleTableReader, RefusesWhatItCannotReadNamingTheSection) {
  struct Case {
    const char* text;
    const char* message;
  };
  // An empty line counts as a row and fails as row 1, whereas rows missing at the end of the file
  // are reported by count. 1e999 is refused because it overflows.
  const Case cases[] = {
      {"[other]\n2\n0 0\n1 1\n", "section [rule_1] not found in control file\n"},
      {"[rule_1]", "section [rule_1] not found in control file\n"},  // no line end
      {"[rule_1]\n0\n", "rule table [rule_1]: the row count is not at least 1\n"},
      {"[rule_1]\n-2 5\n", "rule table [rule_1]: the row count is not at least 1\n"},
      {"[rule_1]\n", "rule table [rule_1]: no head line"},
      {"[rule_1]\n2 days 90\n0 0\n",
       "rule table [rule_1]: the head line holds \"days\", which is not a number\n"},
      {"[rule_1]\n3\n0 0\n1 1\n", "rule table [rule_1]: only 2 of 3 rows found\n"},
      {"[rule_1]\n2 90 180\n0 0 0\n1 1 x\n",
       "rule table [rule_1]: row 2 does not begin with 3 numbers\n"},
      {"[rule_1]\n2 90 180\n0 0\n1 1 1\n",
       "rule table [rule_1]: row 1 does not begin with 3 numbers\n"},
      {"[rule_1]\n2\n\n0 0\n", "rule table [rule_1]: row 1 does not begin with 2 numbers\n"},
      {"[rule_1]\n2\n0 0\n1 1e999\n", "rule table [rule_1]: row 2 does not begin with 2 numbers\n"},
  };
  for (const Case& c : cases) {
    RuleTable t;
    EXPECT_EQ(Read(c.text, t), 34) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and an expected message may omit its tail.
    EXPECT_EQ(out.str().rfind(c.message, 0), 0u) << c.text << "\n" << out.str();
  }
}

}  // namespace
