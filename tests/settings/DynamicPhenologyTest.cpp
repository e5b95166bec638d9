/*
 * Checks the daily phenology step, first on single cells with phenology::AdvanceDay and then over
 * whole grids with UpdateDynamicPhenology. The records come from land-use entries that are written
 * as text and read back by LanduseRecord, with Dp1 to Dp4 supplying the parameters of the four
 * methods. Day builds the weather of one day, while CellState and, where fix points move, a Stack
 * carry the state from one day to the next. In tests with several calls each day builds on the
 * state the last one left, so the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorCode.h"
#include "settings/DynamicPhenology.h"
#include "settings/defaultini.h"

namespace {

using phenology::CellDay;
using phenology::CellState;

constexpr float kNodata = -9999;

// n copies of a value, blank-separated.
std::string Repeat(const std::string& value, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + value;
  return s;
}

// A land-use record read from a keyed entry; items come first, so they win
// over the rows and scalars every entry needs.
LanduseRecord Record(const std::string& method, const std::string& days,
                     const std::string& items) {
  // The number of days in JulDays sets how many values each of the other rows has to get.
  std::istringstream count(days);
  int n = 0;
  for (std::string d; count >> d;) ++n;
  const std::string text = "7 stand method = " + method + " {\n" + items +
                           "\n RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n JulDays = " +
                           days + ";\n Albedo = " + Repeat("0.2", n) + "; rsc = " +
                           Repeat("80", n) + "; LAI = " + Repeat("2", n) + "; Z0 = " +
                           Repeat("0.1", n) + ";\n VCF = " + Repeat("0.9", n) +
                           "; RootDepth = " + Repeat("1", n) + "; AltDep = " + Repeat("0", n) +
                           ";\n}\n";
  // The code is the one the text begins with.
  LanduseRecord r(7);
  std::ostringstream out;
  // An entry that cannot be read is reported as a failure together with its text; the caller then
  // still gets the record, as far as it was filled.
  try {
    r.Read(out, text, method);
  } catch (const ErrorCode& e) {
    ADD_FAILURE() << "entry not read (" << e.value << "):\n" << out.str() << text;
  }
  return r;
}

// Shared by all four methods. Forcing counts from day 30 on above 5 degrees, growth starts once
// the sum passes 100, and day 300 resets both.
const std::string kDp1 =
    "F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;";

LanduseRecord Dp1(const std::string& items = "") {
  // The items go in front of the shared ones, so a test can override a value.
  return Record("DynamicPhenology_1", "1 -1 30 366", items + kDp1);
}
LanduseRecord Dp2(const std::string& items = "") {
  // Dormancy runs over the turn of the year, from day 280 to day 20. The threshold is 300 *
  // exp(-0.01 * chilling sum), so more chilling means that less forcing is needed.
  return Record("DynamicPhenology_2", "1 -1 30 366",
                items + kDp1 +
                    " DP2_t0_dorm = 280; DP2_t1_dorm = 20; DP2_T_Bf = 4; DP2_T_Bc = 5;"
                    " DP2_Par_a = 300; DP2_Par_b = -0.01; DP2_Offset_1 = -3.4;"
                    " DP2_Offset_2 = 12;");
}
// Four fix points, the two inner ones reached by forcing sums 50 and 80.
LanduseRecord Dp3() {
  // The thresholds pair up with the days in JulDays; the two outer fix points keep their days and
  // have -1.
  return Record("DynamicPhenology_3", "1 100 200 366",
                kDp1 + " ForcingThreshold = -1 50 80 -1;");
}
// TStart is fix point 2, the one after it 30 days later; leaf fall moves
// fix point spslf.
LanduseRecord Dp4(const std::string& days = "50 -1 30 240 280 366", int spslf = 4,
                  int xylemStart = 200) {
  // Chilling is counted in days here, and the threshold is 100 - 5 * ln(days). The number in spslf
  // is used twice: as the index of the fix point that leaf fall moves, and as the day from which
  // leaf fall no longer waits for cold days.
  return Record("DynamicPhenology_4", days,
                kDp1 + " DP4_t0_dorm = 270; DP4_t1_dorm = 25; DP4_T0 = 6; DP4_T1 = 4;"
                       " DP4_Par_a = 100; DP4_Par_b = -5; DP4_T_xylstop = 8;"
                       " DP4_t_xs1 = " + std::to_string(xylemStart) +
                    "; DP4_SPSLF = " + std::to_string(spslf) + ";");
}

// The default moving mean of 15 lies above the 8 degrees of DP4_T_xylstop, so a day counts as cold
// for leaf fall only when a test asks for it.
CellDay Day(int32_t day, float temperature, std::optional<float> soilWater = std::nullopt,
            float movingMean7 = 15) {
  CellDay d;
  d.day = day;
  d.temperature = temperature;
  d.movingMean7 = movingMean7;
  d.soilWater = soilWater;
  d.nodata = kNodata;
  return d;
}

// A cell's phenology stack on its own heap block of exactly its layers, so
// that the sanitizer build catches any access past it.
struct Stack {
  // Layer 0 holds the forcing threshold reached last, layers 1 to D the days of the fix points,
  // and one more layer follows, so D fix points need D + 2 layers.
  std::unique_ptr<float[]> s;
  int32_t layers;
  explicit Stack(const std::vector<float>& values)
      : s(std::make_unique<float[]>(values.size())), layers(static_cast<int32_t>(values.size())) {
    for (size_t i = 0; i < values.size(); ++i) s[i] = values[i];
  }
  std::vector<float> Values() const { return std::vector<float>(s.get(), s.get() + layers); }
  // The cell only borrows the block, so the Stack has to outlive each call that uses the cell.
  void Attach(CellState& cell) {
    cell.stack = s.get();
    cell.stackLayers = layers;
  }
};

TEST(DynamicPhenology, ReaderLeavesTheStressFactorOff) {
  // -1 means off. Soil water then has no influence on the forcing, whatever its value.
  EXPECT_EQ(Dp1().GetStressFactorDynPhen(), -1.0f);
}

TEST(DynamicPhenology, ForcingOfTheFixedThreshold) {
  struct Case {
    const char* what;
    std::string items;
    int32_t day;
    float temperature;
    std::optional<float> soilWater;
    float phenoStart;
    float sumBefore;
    float sumAfter;
  };
  // The daily rate is 28.4 / (1 + exp(-0.185 * (T - Tb - 18.4))), which is 14.2 at 23.4 degrees
  // with Tb = 5. Stress multiplies it by 1 + 0.5 * f, so f = 1 gives 21.3. The soil water of
  // 76.725 is the middle between 3.45 and 150 and gives f = 0.5, or 17.75.
  const Case cases[] = {
      {"half the sigmoid's height at Tb + 18.4", "", 100, 23.4f, {}, -1, 0, 14.2f},
      {"stress factor without soil water: f = 1", "StressFactorDynPhen = 0.5;", 100, 23.4f, {},
       -1, 0, 21.3f},
      {"soil water halfway from HReduDry to 150: f = 0.5", "StressFactorDynPhen = 0.5;", 100,
       23.4f, 76.725f, -1, 0, 14.2f * 1.25f},
      {"soil water below HReduDry: f = 0", "StressFactorDynPhen = 0.5;", 100, 23.4f, 2.0f, -1, 0,
       14.2f},
      {"soil water without a stress factor counts nothing", "", 100, 23.4f, 2.0f, -1, 0, 14.2f},
      {"HReduDry 150 reached: no range to scale, f = 1",
       "StressFactorDynPhen = 0.5; HReduDry = 150;", 100, 23.4f, 150.0f, -1, 0, 21.3f},
      {"at the base temperature", "", 100, 5.0f, {}, -1, 3, 3},
      {"before DP1_t1_dorm", "", 29, 23.4f, {}, -1, 3, 3},
      {"on DP1_t1_dorm", "", 30, 23.4f, {}, -1, 3, 17.2f},
      {"after TStart", "", 100, 23.4f, {}, 90, 3, 3},
  };
  for (const Case& c : cases) {
    const LanduseRecord r = Dp1(c.items);
    CellState cell;
    cell.forcingSum = c.sumBefore;
    // -1 stands for a cell that has not started yet; a start day such as 90 stops the forcing.
    cell.phenoStart = c.phenoStart;
    phenology::AdvanceDay(r, Day(c.day, c.temperature, c.soilWater), cell);
    EXPECT_NEAR(cell.forcingSum, c.sumAfter, 1e-5f) << c.what;
  }
}

TEST(DynamicPhenology, TStartOfTheFixedThreshold) {
  struct Case {
    const char* what;
    int32_t day;
    float temperature;
    float sumBefore;
    float phenoStart;
    float sumAfter;
  };
  // The sum has to exceed F*, not just reach it. In the last case the day's forcing lifts the sum
  // past 100, yet the reset on day 300 comes later in the same call and wins.
  const Case cases[] = {
      {"a sum equal to F* does not start", 100, 0, 100, -1, 100},
      {"a sum above F* starts today", 100, 6, 100, 100,
       100.0f + static_cast<float>(28.4 / (1 + std::exp(0.185 * 17.4)))},
      {"JDReset_TStart resets after the day's forcing", 300, 30, 100, -1, 0},
  };
  for (const Case& c : cases) {
    CellState cell;
    cell.forcingSum = c.sumBefore;
    phenology::AdvanceDay(Dp1(), Day(c.day, c.temperature), cell);
    EXPECT_EQ(cell.phenoStart, c.phenoStart) << c.what;
    EXPECT_NEAR(cell.forcingSum, c.sumAfter, 1e-4f) << c.what;
  }
}

TEST(DynamicPhenology, ActiveFlagRunsAnyDormancyMethodOnTheFixedThreshold) {
  LanduseRecord r = Dp2();
  r.SetPhenologyActive(true);
  CellState cell;
  // One day at 23.4 degrees adds 14.2 and makes 113.2, which lies between the record's 100 and the
  // cell's 500, so the outcome shows which threshold was used.
  cell.forcingSum = 99;
  cell.forcingThreshold = 500;  // the cell's own threshold is not used
  cell.chillingSum = 7;
  phenology::AdvanceDay(r, Day(100, 23.4f), cell);
  EXPECT_EQ(cell.phenoStart, 100);  // past the record's F* of 100
  EXPECT_EQ(cell.chillingSum, 7);

  r.SetPhenologyActive(false);
  CellState own;
  own.forcingSum = 99;
  own.forcingThreshold = 500;
  phenology::AdvanceDay(r, Day(100, 23.4f), own);
  // With the flag off, the same sum of 113.2 stays below the cell's threshold of 500.
  EXPECT_EQ(own.phenoStart, -1);
}

TEST(DynamicPhenology, ChillingTriangle) {
  struct Case {
    float temperature;
    float units;
  };
  // The triangle rises from -3.4 to its peak of 1 at 5 degrees and falls to 0 at 12. The values
  // 0.8 and 8.5 are the midpoints of its two sides and give one half each.
  const Case cases[] = {{5, 1}, {0.8f, 0.5f}, {8.5f, 0.5f}, {12, 0}, {-3.4f, 0}, {-10, 0},
                        {20, 0}};
  const LanduseRecord r = Dp2();
  for (const Case& c : cases) {
    EXPECT_NEAR(phenology::ChillingUnits(c.temperature, -3.4f, 5, 12), c.units, 1e-6f)
        << c.temperature;
    // counted in the dormancy period over the turn of the year, not outside it
    for (int32_t day : {300, 10, 100}) {
      CellState cell;
      cell.chillingSum = 2;
      phenology::AdvanceDay(r, Day(day, c.temperature), cell);
      // Days 300 and 10 lie in the dormancy from day 280 to day 20, on either side of the new
      // year; day 100 does not.
      const float expected = day == 100 ? 2.0f : 2.0f + c.units;
      EXPECT_NEAR(cell.chillingSum, expected, 1e-6f) << c.temperature << " on day " << day;
    }
  }
}

TEST(DynamicPhenology, ChillingSumSetsTheThreshold) {
  const LanduseRecord r = Dp2();
  CellState cell;
  cell.chillingSum = 50;
  // A value the formula cannot give here, so the check shows that the threshold was really set.
  cell.forcingThreshold = 1;
  // day DP2_t1_dorm - 1, too warm to chill
  phenology::AdvanceDay(r, Day(19, 20), cell);
  // About 182: 300 * exp(-0.5).
  EXPECT_FLOAT_EQ(cell.forcingThreshold, 300.0f * std::exp(-0.01f * 50.0f));
  EXPECT_EQ(cell.chillingSum, 50);

  // from DP2_t1_dorm on, forcing runs against that threshold
  cell.forcingSum = cell.forcingThreshold;
  // At 3 degrees, below the base of 4, nothing is added. The sum stays equal to the threshold,
  // which is not enough for a start.
  phenology::AdvanceDay(r, Day(20, 3), cell);
  EXPECT_EQ(cell.phenoStart, -1);
  phenology::AdvanceDay(r, Day(21, 30), cell);
  EXPECT_EQ(cell.phenoStart, 21);

  // the day before DP2_t0_dorm clears the chilling sum
  phenology::AdvanceDay(r, Day(279, 0), cell);
  // The 50 units collected so far are gone, and the day itself at 0 degrees adds nothing, as the
  // dormancy begins only tomorrow.
  EXPECT_EQ(cell.chillingSum, 0);
}

TEST(DynamicPhenology, CurrentFixPoint) {
  struct Case {
    const char* what;
    std::vector<float> stack;
    float day;
    int32_t fixPoint;
  };
  // The answer is the last fix point whose day has been reached, and 1 before the first. An
  // undetermined point with -1 is the current one until the next has its day. A nodata layer ends
  // a list with fewer than D points; past the last of a full list the result is D + 1, which is 5
  // for the four points of the last case.
  const Case cases[] = {
      {"before the first", {0, 100, 200, 300, 366, 0}, 50, 1},
      {"on a fix point's day", {0, 100, 200, 300, 366, 0}, 200, 2},
      {"an undetermined one", {0, 1, -1, 200, 366, 0}, 150, 2},
      {"last of fewer than D", {0, 1, 100, 200, 300, kNodata, 0}, 350, 4},
      {"past the last of D", {0, 1, 100, 200, 300, 0}, 350, 5},
  };
  for (const Case& c : cases) {
    Stack s(c.stack);
    EXPECT_EQ(phenology::CurrentFixPoint(s.s.get(), s.layers, c.day, kNodata), c.fixPoint)
        << c.what;
  }
}

TEST(DynamicPhenology, FixPointsByForcingSums) {
  struct Case {
    const char* what;
    int32_t day;
    float sumBefore;
    std::vector<float> before;
    std::vector<float> after;
    float sumAfter;
  };
  // At 6 degrees each day adds one unit. A fix point gets today's date when the sum reaches its
  // threshold, equality included, or when its table day comes first; either way layer 0 takes that
  // threshold. On day 1 the sum goes back to 0 without counting the day, and the undetermined days
  // return.
  const Case cases[] = {
      {"not reached: fixed at its table day", 100, 10, {0, 1, -1, -1, 366, 0},
       {50, 1, 100, -1, 366, 0}, 11},
      {"reached exactly", 60, 49, {0, 1, -1, -1, 366, 0}, {50, 1, 60, -1, 366, 0}, 50},
      {"not yet reached", 60, 48, {0, 1, -1, -1, 366, 0}, {0, 1, -1, -1, 366, 0}, 49},
      {"the next one", 150, 79, {50, 1, 60, -1, 366, 0}, {80, 1, 60, 150, 366, 0}, 80},
      {"day 1 starts the year anew", 1, 500, {80, 1, 60, 150, 366, 0}, {0, 1, -1, -1, 366, 0},
       0},
  };
  const LanduseRecord r = Dp3();
  for (const Case& c : cases) {
    Stack s(c.before);
    CellState cell;
    cell.forcingSum = c.sumBefore;
    s.Attach(cell);
    phenology::AdvanceDay(r, Day(c.day, 6), cell);  // 1 unit above DP1_T_Bf
    EXPECT_EQ(s.Values(), c.after) << c.what;
    EXPECT_EQ(cell.forcingSum, c.sumAfter) << c.what;
  }
}

TEST(DynamicPhenology, TStartOfTheChillingDays) {
  const LanduseRecord r = Dp4();
  // The index is the place of the -1 in JulDays, counted from 1.
  ASSERT_EQ(r.GetTStartIndex(), 2);
  // fix point 1 still ahead: TStart is fix point 2 all the same
  Stack s({0, 50, -1, 30, 240, 280, 366, 0});
  CellState cell;
  // One unit short of the threshold, so the two units of day 40 carry it over.
  cell.forcingSum = 9;
  cell.forcingThreshold = 10;
  s.Attach(cell);
  phenology::AdvanceDay(r, Day(24, 30), cell);  // before DP4_t1_dorm
  // Forcing waits for day 25, however warm day 24 is.
  EXPECT_EQ(cell.forcingSum, 9);
  phenology::AdvanceDay(r, Day(40, 6), cell);  // 2 units above DP4_T1
  EXPECT_EQ(cell.forcingSum, 11);
  EXPECT_EQ(cell.phenoStart, 40);
  // Fix point 3 stood at 30 days after TStart and now gets its date, 40 + 30 = 70. Fix point 1
  // stays at 50, although that is later than TStart.
  EXPECT_EQ(s.Values(), (std::vector<float>{0, 50, 40, 70, 240, 280, 366, 0}));

  // JDReset_TStart brings back the table days
  phenology::AdvanceDay(r, Day(300, 6), cell);
  EXPECT_EQ(cell.phenoStart, -1);
  EXPECT_EQ(cell.forcingSum, 0);
  // The 30 is again an offset from TStart, not a day of the year.
  EXPECT_EQ(s.Values(), (std::vector<float>{0, 50, -1, 30, 240, 280, 366, 0}));

  // without a stack only the cell's start day moves
  CellState bare;
  // The two units of day 40 are enough for this low threshold.
  bare.forcingThreshold = 1;
  phenology::AdvanceDay(r, Day(40, 6), bare);
  EXPECT_EQ(bare.phenoStart, 40);
}

TEST(DynamicPhenology, ChillingDaysSetTheThreshold) {
  struct Case {
    const char* what;
    int32_t day;
    float temperature;
    float chillBefore;
    float chillAfter;
    float threshold;
  };
  // A day at 6 degrees, equal to DP4_T0, still counts as chilling, while 6.5 does not. Twenty days
  // give 100 - 5 * ln(20), about 85. Without a chilling day the logarithm has no finite value, so
  // the old threshold is kept.
  const Case cases[] = {
      {"a cold day in the dormancy", 300, 6, 3, 4, 42},
      {"a warm day in the dormancy", 10, 6.5f, 3, 3, 42},
      {"outside the dormancy", 100, 0, 3, 3, 42},
      {"the day before DP4_t1_dorm", 24, 20, 20, 20, 100.0f + std::log(20.0f) * -5.0f},
      {"no chilling day: the threshold stays", 24, 20, 0, 0, 42},
      {"the day before DP4_t0_dorm", 269, 0, 20, 0, 42},
  };
  const LanduseRecord r = Dp4();
  for (const Case& c : cases) {
    CellState cell;
    cell.chillingSum = c.chillBefore;
    // Stands for a threshold set earlier; cases that expect 42 check that it is not touched.
    cell.forcingThreshold = 42;
    cell.phenoStart = 40;
    phenology::AdvanceDay(r, Day(c.day, c.temperature), cell);
    EXPECT_EQ(cell.chillingSum, c.chillAfter) << c.what;
    EXPECT_FLOAT_EQ(cell.forcingThreshold, c.threshold) << c.what;
  }
}

TEST(DynamicPhenology, LeafFallFromItsLatestDay) {
  const LanduseRecord r = Dp4("1 -1 30 240 280 366", 4);
  Stack s({0, 1, -1, 235, 240, 280, 366, 0});
  CellState cell;
  cell.phenoStart = 80;
  s.Attach(cell);
  phenology::AdvanceDay(r, Day(199, 20), cell);  // before DP4_t_xs1
  // 0 means that leaf fall has not begun; it may not do so before day 200.
  EXPECT_EQ(cell.leafFallStart, 0);
  phenology::AdvanceDay(r, Day(230, 20), cell);  // warm, but day 230 >= DP4_SPSLF
  EXPECT_EQ(cell.leafFallStart, 230);
  // Fix point 4 moves from 240 to 230, and fix point 5 keeps its distance of 40 days behind it.
  // Points 2 and 3 are set to 229, the day before leaf fall, so that the order of the days holds;
  // points 1 and 6 stay.
  EXPECT_EQ(s.Values(), (std::vector<float>{0, 1, 229, 229, 230, 270, 366, 0}));

  // once only
  phenology::AdvanceDay(r, Day(250, 20, {}, 0), cell);
  EXPECT_EQ(cell.leafFallStart, 230);
  // The moving mean of 0 would count as cold, but a leaf fall that has begun is not moved again.
  EXPECT_EQ(s.Values(), (std::vector<float>{0, 1, 229, 229, 230, 270, 366, 0}));

  // not before TStart
  CellState early;
  // The threshold is far out of reach, so the cell never gets a start day and leaf fall has to
  // wait, although day 230 is late enough.
  early.forcingThreshold = 1000;
  Stack e({0, 1, -1, 30, 240, 280, 366, 0});
  e.Attach(early);
  phenology::AdvanceDay(r, Day(230, 20), early);
  EXPECT_EQ(early.leafFallStart, 0);
}

TEST(DynamicPhenology, LeafFallWaitsForTheFifthColdDay) {
  // DP4_SPSLF 8 as a day lies ahead: the cold days decide
  const LanduseRecord r = Dp4("1 -1 30 60 90 120 150 180 210 366", 8, 1);
  Stack s({0, 1, 5, 35, 60, 90, 120, 150, 180, 210, 366, 0});
  CellState cell;
  cell.phenoStart = 5;
  s.Attach(cell);
  // Only five cold days in a row count. Day 1 is lost through the 9 degrees of day 2, so the row
  // starts on day 3 and is complete on day 7.
  const float movingMean[] = {5, 9, 5, 5, 5, 5};  // day 2 breaks the row
  for (int32_t day = 1; day <= 6; ++day) {
    phenology::AdvanceDay(r, Day(day, 20, {}, movingMean[day - 1]), cell);
    EXPECT_EQ(cell.leafFallStart, 0) << day;
  }
  EXPECT_EQ(cell.xylemStopDays, 4);
  // 7.9 degrees is just below DP4_T_xylstop, and day 7 still lies before 8, so the cold days alone
  // bring the leaf fall.
  phenology::AdvanceDay(r, Day(7, 20, {}, 7.9f), cell);
  EXPECT_EQ(cell.xylemStopDays, 5);
  EXPECT_EQ(cell.leafFallStart, 7);
  // Fix point 8 moves to day 7 and point 9 stays 30 days behind it, at 37. Points 3 to 7 would
  // come too late and are set to day 6; points 1 and 2 keep their days.
  EXPECT_EQ(s.Values(), (std::vector<float>{0, 1, 5, 6, 6, 6, 6, 6, 7, 37, 366, 0}));
}

TEST(DynamicPhenology, LeafFallNeedsAFixPointAfterItsOwn) {
  const std::vector<float> before{0, 1, 80, 110, 240, 280, 366, 0};
  // Day, temperature and start day would all allow leaf fall, so it is only the index that keeps
  // the stack unchanged.
  for (int spslf : {6, 7, 0}) {  // the last fix point, beyond it, none
    const LanduseRecord r = Dp4("1 -1 30 240 280 366", spslf);
    Stack s(before);
    CellState cell;
    cell.phenoStart = 80;
    s.Attach(cell);
    phenology::AdvanceDay(r, Day(250, 20, {}, 0), cell);
    EXPECT_EQ(s.Values(), before) << spslf;
    EXPECT_EQ(cell.leafFallStart, 0) << spslf;
  }
}

// ---- the daily step over the grids ----------------------------------------------

// A settings object on a 2 x 3 grid with one land-use layer per code grid,
// its state set directly.
class PhenologyGrid : public defaultini {
 public:
  PhenologyGrid(int32_t& error, std::ostream& messages, std::vector<LanduseRecord> records,
                const std::vector<std::vector<float>>& layerCodes, int32_t fixPoints)
      : defaultini(error, messages, "", 1, nullptr) {
    nrows = 2;
    ncols = 3;
    nodata = kNodata;
    phenology.fixPointCount = fixPoints;
    // (2,2) lies inside the row's extent but below nodata: not in the domain
    geometry.zoneGrid = Grid({5, 5, 5, 5, -10000, 5});
    // Rows count from 1, so entry 0 is a filler. Row 1 ends at column 2, which leaves out (1,3)
    // although the zone grid has a code there.
    geometry.rowExtentTable = {RowExtent{}, RowExtent{1, 2}, RowExtent{1, 3}};
    // Entry 0 is built from the number of records. The records themselves follow from index 1,
    // because the codes in the land-use grids are used as indices of this table.
    tables.landuseTable.emplace_back(static_cast<int32_t>(records.size()));
    for (LanduseRecord& r : records) tables.landuseTable.push_back(std::move(r));
    // Layers count from 1 as well, so each list starts with an empty entry that must not be used.
    vegetation.landuseLayerGrids.assign(1, nullptr);
    for (auto* perLayer : {&phenology.forcingSum, &phenology.phenoStart, &phenology.chillingSum,
                           &phenology.forcingThreshold})
      perLayer->assign(1, nullptr);
    phenology.phenologyStacks.assign(1, nullptr);
    for (const std::vector<float>& codes : layerCodes) {
      vegetation.landuseLayerGrids.push_back(Grid(codes));
      phenology.forcingSum.push_back(Grid(std::vector<float>(6, 0)));
      phenology.phenoStart.push_back(Grid(std::vector<float>(6, -1)));
      phenology.chillingSum.push_back(Grid(std::vector<float>(6, 0)));
      // With 50 as the threshold, the few days run by the tests do not start a cell.
      phenology.forcingThreshold.push_back(Grid(std::vector<float>(6, 50)));
      // The top index is D + 1, which makes the D + 2 layers a phenology stack needs.
      phenology.phenologyStacks.push_back(Stacks(fixPoints + 1));
    }
    // The temperature at which the fixed threshold's rate is 14.2 a day with a base of 5.
    phenology.temperatureAvg = Grid(std::vector<float>(6, 23.4f));
    phenology.temperatureMovAvg7 = Grid(std::vector<float>(6, 15));
    phenology.leafFallStart = Grid(std::vector<float>(6, 0));
    phenology.temperatureStack = Stacks(8);
  }
  ~PhenologyGrid() override {
    // Matrices made by Grid and Stacks are freed here, with the same bounds as in their
    // allocation.
    for (FloatMatrix m : grids) FreeMatrix(m, 0, 2, 0, 3);
    for (auto [m, top] : stacks) FreeMatrix3D(m, 0, 2, 0, 3, top);
  }

  // Values [1..2][1..3] of a grid, row by row.
  static std::vector<float> Values(FloatMatrix m) {
    return {m[1][1], m[1][2], m[1][3], m[2][1], m[2][2], m[2][3]};
  }
  std::vector<float> Sums(int32_t k) const {
    return Values(phenology.forcingSum[static_cast<size_t>(k)]);
  }
  std::vector<float> Chilling(int32_t k) const {
    return Values(phenology.chillingSum[static_cast<size_t>(k)]);
  }
  bool Active(size_t c) const { return tables.landuseTable[c].IsPhenologyActive(); }
  void SetActive(size_t c) { tables.landuseTable[c].SetPhenologyActive(true); }
  void SetTemperature(float t) {
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 3; ++j) phenology.temperatureAvg[i][j] = t;
  }

 private:
  FloatMatrix Grid(const std::vector<float>& v) {
    FloatMatrix m = NewMatrix(0, 2, 0, 3);
    grids.push_back(m);
    // The values come row by row without the unused row 0 and column 0: cell (2,1) takes v[3].
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 3; ++j) m[i][j] = v[static_cast<size_t>((i - 1) * 3 + j - 1)];
    return m;
  }
  FloatMatrix3D Stacks(int32_t top) {
    FloatMatrix3D m = NewMatrix3D(0, 2, 0, 3, top);
    stacks.emplace_back(m, top);
    return m;
  }
  std::vector<FloatMatrix> grids;
  // The top index is kept with each stack, because freeing it needs that number again.
  std::vector<std::pair<FloatMatrix3D, int32_t>> stacks;
};

void ExpectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
  // Ends this helper when the sizes differ, before the loop could read past the shorter vector.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], 1e-4f) << "cell " << i / 3 + 1 << "," << i % 3 + 1;
}

TEST(DynamicPhenologyUpdate, SkipsCellsOutsideTheDomainAndInvalidCodes) {
  std::ostringstream out;
  // Starts at a value other than 0, so the check below shows that the constructor has set it.
  int32_t error = -1;
  // layer 1: (1,2) nodata, (1,3) beyond the extent, (2,2) outside the
  // domain, (2,3) no table index; layer 2 holds a code only in (1,2)
  PhenologyGrid g(error, out, {Dp1(), Dp1()},
                  {{1, kNodata, 1, 2, 1, 3}, {kNodata, 2, kNodata, kNodata, kNodata, 0}}, 4);
  ASSERT_EQ(error, 0);
  g.UpdateDynamicPhenology(100, 2);
  const float rate = 14.2f;
  // Of layer 1 only (1,1) and (2,1) have both a cell in the domain and a code of the table, which
  // has two records.
  ExpectNear(g.Sums(1), {rate, 0, 0, rate, 0, 0});
  ExpectNear(g.Sums(2), {0, rate, 0, 0, 0, 0});

  // layers beyond the argument stay as they are
  g.UpdateDynamicPhenology(100, 1);
  // The layer that is passed gets a second day of 14.2, while layer 2 keeps its first.
  ExpectNear(g.Sums(1), {2 * rate, 0, 0, 2 * rate, 0, 0});
  ExpectNear(g.Sums(2), {0, rate, 0, 0, 0, 0});
}

TEST(DynamicPhenologyUpdate, DormancyStartClearsTheActiveFlag) {
  std::ostringstream out;
  int32_t error = -1;
  // codes: 1 DynamicPhenology_2 (dormancy from day 280), 2 DynamicPhenology_4
  // (from day 270), 3 DynamicPhenology_1 (beyond the extent)
  PhenologyGrid g(error, out, {Dp2(), Dp4(), Dp1()}, {{1, 2, 3, 1, 1, 2}}, 6);
  ASSERT_EQ(error, 0);
  // With the flag set, each record starts on the fixed threshold, whatever its own method is.
  for (size_t c = 1; c <= 3; ++c) g.SetActive(c);
  g.UpdateDynamicPhenology(269, 1);
  // The day before the earlier of the two dormancies begins, so no flag may change yet.
  EXPECT_TRUE(g.Active(1) && g.Active(2) && g.Active(3));
  const float sigmoid = 14.2f;  // at 23.4 deg C over DP1_T_Bf 5

  g.UpdateDynamicPhenology(270, 1);
  EXPECT_TRUE(g.Active(1));
  EXPECT_FALSE(g.Active(2));
  // Code 3 stands only beyond the extent of row 1, so no cell that is visited uses its record.
  EXPECT_TRUE(g.Active(3));
  // the same day end runs the chilling days' own degree rate over DP4_T1 4
  ExpectNear(g.Sums(1), {2 * sigmoid, sigmoid + 19.4f, 0, 2 * sigmoid, 0, sigmoid + 19.4f});

  // at 5 deg C the chilling sum counts from its dormancy's first day
  g.SetTemperature(5);
  g.UpdateDynamicPhenology(280, 1);
  EXPECT_FALSE(g.Active(1));
  EXPECT_TRUE(g.Active(3));
  // 5 degrees is the peak of the chilling triangle for code 1 and a chilling day for code 2, so
  // both methods add exactly 1.
  ExpectNear(g.Chilling(1), {1, 1, 0, 1, 0, 1});
}

}  // namespace
