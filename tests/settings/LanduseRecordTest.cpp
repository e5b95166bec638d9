#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CodeOf.h"
#include "core/ParallelRows.h"
#include "core/StepDate.h"
#include "settings/LanduseRecord.h"

namespace {

using Row = LanduseRecord::SeasonalRow;

// A keyed entry with the rows every entry needs; the items of body come
// first, so that they win over the defaults here (a key's first occurrence
// counts).
std::string Entry(const std::string& method, const std::string& days, const std::string& body) {
  const int n = static_cast<int>(std::count(days.begin(), days.end(), ' ')) + 1;
  auto same = [n](const char* v) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(i ? " " : "") + v;
    return s;
  };
  return "7 testland method = " + method + " {\n" + body +
         "\n RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n JulDays = " + days + ";\n Albedo = " + same("0.2") + "; rsc = " + same("80") +
         "; Z0 = " + same("0.1") + "; VCF = " + same("0.9") + "; RootDepth = " + same("1") +
         ";\n}\n";
}

LanduseRecord Keyed(const std::string& method, const std::string& days, const std::string& body) {
  LanduseRecord r(1);
  std::ostringstream out;
  r.Read(out, Entry(method, days, body), method);
  return r;
}

// The record of the worked example: four fix points, LAI 1 3 5 1.
LanduseRecord Worked(const std::string& altDep = "0 0.025 0.025 0") {
  return Keyed("VariableDayCount", "1 100 200 366",
               "LAI = 1 3 5 1; AltDep = " + altDep + ";");
}

// One cell (layer 1, row 1, column 1) of per-cell grids for a record.
struct OneCell {
  std::vector<float> fixPoints = std::vector<float>(8, 0.0f);
  float* stackCols[2] = {nullptr, nullptr};
  float** stackRows[2] = {nullptr, stackCols};
  FloatMatrix3D stacks[2] = {nullptr, stackRows};
  float value[2] = {0, 0};  // [column] of row 1
  float* valueRows[2] = {nullptr, value};
  FloatMatrix grids[2] = {nullptr, valueRows};

  OneCell() { stackCols[1] = fixPoints.data(); }
  void Set(std::initializer_list<float> q) { std::copy(q.begin(), q.end(), fixPoints.begin()); }
};

TEST(LanduseRecord, WorkedValuesOfTheAltitudeShiftedTable) {
  const LanduseRecord r = Worked();
  std::ostringstream out;
  EXPECT_EQ(r.LAIAtJD(out, 150, 1, 1, 1, 400.0f), 4.0f);
  // 1000 m above 400 m move fix points 2 and 3 by 25 days: day 125 is fix point 2
  EXPECT_EQ(r.LAIAtJD(out, 125, 1, 1, 1, 1400.0f), 3.0f);
  EXPECT_EQ(r.FindFixPoint(out, 125, -1, 1400.0f), 2);
  int32_t days[5] = {};
  r.ComputeFixPointDays(out, -1, 1400.0f, days);
  EXPECT_EQ(std::vector<int32_t>(days, days + 5), (std::vector<int32_t>{0, 1, 125, 225, 366}));
  // the shift comes from the stored float and is truncated: 0.01 * 600 m is 5 days
  const LanduseRecord small = Worked("0 0.01 0 0");
  small.ComputeFixPointDays(out, -1, 1000.0f, days);
  EXPECT_EQ(days[2], 105);
  // at a fix point's own day its value exactly; the same value by date
  EXPECT_EQ(r.LAIAtJD(out, 200, 1, 1, 1, 400.0f), 5.0f);
  EXPECT_EQ(r.LAIAtDate(out, 19, 7, 2001, 1, 400.0f, 1, 1), 5.0f);  // day 200
  EXPECT_FLOAT_EQ(r.LAIAtDate(out, 18, 7, 2001, 1, 400.0f, 1, 1),
                  r.LAIAtJD(out, 199, 1, 1, 1, 400.0f));
  EXPECT_EQ(out.str(), "");
}

TEST(LanduseRecord, DaysAfterTheLastFixPointWrapOverTheYearsEnd) {
  const LanduseRecord r = Keyed("VariableDayCount", "100 200 300", "LAI = 1 2 3; AltDep = 0 0 0;");
  std::ostringstream out;
  // between the last fix point one year earlier (300 - 366) and the first
  EXPECT_FLOAT_EQ(r.LAIAtJD(out, 350, 1, 1, 1, 400.0f), 3.0f - 2.0f * 50.0f / 166.0f);
  EXPECT_FLOAT_EQ(r.LAIAtJD(out, 50, 1, 1, 1, 400.0f), 3.0f - 2.0f * 116.0f / 166.0f);
  EXPECT_EQ(r.GetJulDay(0), -66);
  EXPECT_EQ(r.GetJulDay(4), -1);
  EXPECT_EQ(r.GetAltDep(4), 0.0f);
  EXPECT_EQ(r.GetForcingThreshold(1), -1.0f);
}

TEST(LanduseRecord, AShiftOutsideTheYearFailsWith152AndItsMessage) {
  struct Case {
    std::string altDep;
    int32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"0 0 0 0.001", 152,
       "\n---ERROR--\naltitude correction resulted in a Julian day of 367 for fix point 4 (JD "
       "should be between 1 and 366)\n"},
      {"-0.003 0 0 0", 152, "resulted in a Julian day of -2 for fix point 1 ("},
      {"-0.001 0 0 0", 0, ""},  // day 0
      {"-0.002 0 0 0", 0, ""},  // day -1, the mark of an unknown start
  };
  for (const Case& c : cases) {
    const LanduseRecord r = Worked(c.altDep);
    std::ostringstream out;
    EXPECT_EQ(CodeOf([&] { r.LAIAtJD(out, 150, 1, 1, 1, 1400.0f); }), c.code) << c.altDep;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
    if (c.code == 0) {
      EXPECT_EQ(out.str(), "");
    }
  }
  // the root depth names the cell it was working on
  const LanduseRecord r = Worked("0 0 0 0.001");
  std::ostringstream out;
  EXPECT_EQ(CodeOf([&] { r.RootDepthAtJD(out, 150, 2, 3, 4, 1400.0f); }), 152);
  EXPECT_NE(out.str().find("(JD should be between 1 and 366)\nCoordinates: i=3, j=4\nLayer=2\n"
                           "Altitude=1400m\nJulday=150\nLanduse Code=7\nTStart=-1\n"),
            std::string::npos)
      << out.str();
}

// A fix point read as the largest 32-bit day and shifted further stays out
// of the year (152) instead of wrapping round to a day inside it.
TEST(LanduseRecord, AHugeFixPointShiftedFurtherFailsWith152) {
  const LanduseRecord r = Keyed("VariableDayCount", "1 100 200 2147483647",
                                "LAI = 1 3 5 1; AltDep = 0 0 0 0.025;");
  std::ostringstream out;
  EXPECT_EQ(CodeOf([&] { r.LAIAtJD(out, 150, 1, 1, 1, 1400.0f); }), 152);
  EXPECT_NE(out.str().find("resulted in a Julian day of 2147483647 for fix point 4"),
            std::string::npos)
      << out.str();
}

// A last fix point near the lowest 32-bit day: its day a year earlier
// stays at the lowest day instead of wrapping, and a look-up that meets it
// fails with its message as a huge day does.
TEST(LanduseRecord, AFixPointNearTheLowestDayDoesNotWrapAYearEarlier) {
  const LanduseRecord r = Keyed("VariableDayCount", "1 100 200 -2147483647",
                                "LAI = 1 3 5 1; AltDep = 0 0 0 -0.025;");
  ASSERT_EQ(r.GetJulDayCount(), 4);
  EXPECT_EQ(r.GetJulDays()[0], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(LanduseRecord::DayAYearEarlier(366), 0);
  std::ostringstream out;
  const int32_t code = CodeOf([&] { r.LAIAtJD(out, 150, 1, 1, 1, 1400.0f); });
  EXPECT_EQ(code, 152) << out.str();
  EXPECT_NE(out.str().find("for fix point 4"), std::string::npos) << out.str();
}

TEST(LanduseRecord, AnAltitudeThatIsNoNumberOrAtMostTheMarkShiftsNoFixPoint) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // shifts as one-line entries have them: -260 days at -9999 m would be 152
  const LanduseRecord r = Worked("0.025 -0.025 -0.025 0");
  const std::vector<int32_t> table{0, 1, 100, 200, 366};
  struct Case {
    float altitude;
    std::vector<int32_t> days;
  };
  const Case cases[] = {
      {nan, table},      {inf, table}, {-inf, table}, {LanduseRecord::kNoAltitude, table},
      {-99999.0f, table}, {400.0f, table}, {440.0f, {0, 2, 99, 199, 366}},
  };
  std::ostringstream out;
  const float unshifted = r.LAIAtJD(out, 150, 1, 1, 1, 400.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "altitude " << c.altitude);
    int32_t days[5] = {};
    EXPECT_EQ(CodeOf([&] { r.ComputeFixPointDays(out, -1, c.altitude, days); }), 0);
    EXPECT_EQ(std::vector<int32_t>(days, days + 5), c.days);
    if (c.days == table) {
      EXPECT_EQ(r.LAIAtJD(out, 150, 1, 1, 1, c.altitude), unshifted);
      EXPECT_EQ(r.RootDepthAtDate(out, 30, 5, 2001, 1, c.altitude, 1, 1),
                r.RootDepthAtDate(out, 30, 5, 2001, 1, 400.0f, 1, 1));
    }
  }
  EXPECT_EQ(out.str(), "");
  // a cell of an elevation model has none at or below the grid's nodata
  EXPECT_TRUE(std::isnan(LanduseRecord::CellAltitude(-9999.0f, -9999.0f)));
  EXPECT_TRUE(std::isnan(LanduseRecord::CellAltitude(-1.0f, -1.0f)));
  EXPECT_TRUE(std::isnan(LanduseRecord::CellAltitude(nan, -9999.0f)));
  EXPECT_EQ(LanduseRecord::CellAltitude(-400.0f, -9999.0f), -400.0f);
}

TEST(LanduseRecord, DayOfYearTakesFebruaryFromTheYear) {
  struct Case {
    int64_t day, month, year;
    int32_t expected;  // -150: throws 150
  };
  const Case cases[] = {{1, 3, 2000, 61},   {1, 3, 2004, 61},    {1, 3, 1900, 60},
                        {1, 3, 2001, 60},   {31, 12, 2000, 366}, {32, 12, 2001, 366},
                        {32, 12, 2000, -150}, {5, 13, 2001, 339},  {0, 1, 2001, 0},
                        {-1, 1, 2001, -150}};
  for (const Case& c : cases) {
    if (c.expected < 0)
      EXPECT_EQ(CodeOf([&] { LanduseRecord::DayOfYear(c.day, c.month, c.year); }), 150);
    else
      EXPECT_EQ(LanduseRecord::DayOfYear(c.day, c.month, c.year), c.expected)
          << c.day << "." << c.month << "." << c.year;
  }
  std::ostringstream out;
  EXPECT_EQ(CodeOf([&] { Worked().AlbedoAtDate(out, 32, 12, 2000, 1, 400.0f, 1, 1); }), 150);
  EXPECT_EQ(out.str(), "");
}

// Old one-line entry: resistances 10, 20, ... 120 for January to December.
LanduseRecord OldMeadow() {
  LanduseRecord r(1);
  std::ostringstream out;
  r.ReadOldFormat(out,
                  "3 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 250 300 "
                  "1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 0.4 0.3\n",
                  1);
  return r;
}

TEST(LanduseRecord, MonthlyResistancesStayBetweenTheirMonthsWithoutASteps) {
  const LanduseRecord r = OldMeadow();
  std::ostringstream out;
  struct Case {
    int64_t day, month, year;
    float expected;
  };
  const Case cases[] = {
      {15, 1, 2001, 10.0f},
      {31, 1, 2001, 10.0f + 10.0f * 16.0f / 31.0f},
      {14, 2, 2001, 10.0f + 10.0f * 30.0f / 31.0f},  // over January's 31 days, below 20
      {14, 3, 2000, 20.0f + 10.0f * 28.0f / 29.0f},  // over February of a leap year
      {14, 3, 2001, 20.0f + 10.0f * 27.0f / 28.0f},
      {1, 1, 2001, 120.0f - 110.0f * 17.0f / 31.0f},  // from December before
      {20, 12, 2001, 120.0f - 110.0f * 5.0f / 31.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(r.CanopyResistanceAtDate(out, c.day, c.month, c.year, 1, 400, 1, 1),
                    c.expected)
        << c.day << "." << c.month << "." << c.year;
  // the rising rows rise every day from 15 January to 15 December
  for (int64_t year : {2000, 2001}) {
    float previous = 0;
    for (int64_t month = 1; month <= 12; ++month) {
      const int64_t last = month == 12 ? 15 : DaysInMonth(month, year);
      for (int64_t day = month == 1 ? 15 : 1; day <= last; ++day) {
        const float v = r.EvapResistanceAtDate(out, day, month, year, 1, 400, 1, 1);
        EXPECT_GT(v, previous) << day << "." << month << "." << year;
        previous = v;
      }
    }
  }
  // day forms count in a year of 365 days; 366 is 1 January
  EXPECT_EQ(r.CanopyResistanceAtJD(out, 46, 1, 1, 1, 400), 20.0f);
  EXPECT_EQ(r.CanopyResistanceAtJD(out, 366, 1, 1, 1, 400),
            r.CanopyResistanceAtDate(out, 1, 1, 2001, 1, 400, 1, 1));
  EXPECT_EQ(r.IntercepResistanceAtJD(out, 100, 1, 1, 1, 400), 20.0f);
  EXPECT_EQ(CodeOf([&] { r.CanopyResistanceAtJD(out, -1, 1, 1, 1, 400); }), 153);
  EXPECT_EQ(CodeOf([&] { r.CanopyResistanceAtDate(out, 1, 13, 2001, 1, 400, 1, 1); }), 154);
  EXPECT_EQ(out.str(), "");
}

TEST(LanduseRecord, TheStartDayHoldsTheValueBeforeItAndMovesTheFixPointAfterIt) {
  const LanduseRecord r = Keyed("DynamicPhenology_1", "1 -1 30 366",
                                "LAI = 1 2 6 1; AltDep = 0 0 0 0; F* = 100; DP1_t1_dorm = 30; "
                                "DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;");
  EXPECT_EQ(r.GetTStartIndex(), 2);
  OneCell cell;
  LanduseRecord linked = r;
  linked.SetPhenoStartGrids(cell.grids);
  std::ostringstream out;
  cell.value[1] = -1;  // not started: the value before the start holds
  EXPECT_EQ(linked.LAIAtJD(out, 100, 1, 1, 1, 400), 1.0f);
  EXPECT_EQ(linked.LAIAtJD(out, 300, 1, 1, 1, 400), 1.0f);
  cell.value[1] = 120;  // started on day 120: fix point 3 is day 150
  EXPECT_EQ(linked.LAIAtJD(out, 100, 1, 1, 1, 400), 1.0f);
  EXPECT_EQ(linked.LAIAtJD(out, 135, 1, 1, 1, 400), 4.0f);
  cell.value[1] = 350;
  EXPECT_EQ(CodeOf([&] { linked.LAIAtJD(out, 100, 1, 1, 1, 400); }), 152);
  EXPECT_NE(out.str().find("dynamic phenology (method 1 or 2 after TStart) resulted in a Julian "
                           "day of 380 for fix point 3"),
            std::string::npos)
      << out.str();
}

TEST(LanduseRecord, PerCellFixPointsNeverExtrapolate) {
  // DynamicPhenology_3: fix point 2 waits for a forcing sum of 150
  LanduseRecord r = Keyed("DynamicPhenology_3", "1 120 250 366",
                          "LAI = 2 5 3 1; AltDep = 0 0 0 0; ForcingThreshold = -1 150 -1 -1;"
                          "DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;"
                          "maxStartJDforDP1 = 150; Albedo = 0.2 1.2 -0.5 0.2;");
  OneCell cell;
  r.SetMultipleStartTimes(cell.stacks, 5);
  r.SetForcingSumGrids(cell.grids);
  std::ostringstream out;
  struct Case {
    std::vector<float> q;  // forcing level, then the cell's fix-point days
    float forcingSum;
    int32_t day;
    Row row;
    float expected;
  };
  const Case cases[] = {
      // between determined fix points as usual
      {{0, 1, 120, 250, 366}, 0, 185, Row::LAI, 4.0f},
      // after the last fix point towards the first one of the next year
      {{0, 1, 120, 250, 300}, 0, 330, Row::LAI, 1.0f + 30.0f / 67.0f},
      // before an undetermined fix point the value holds
      {{0, 1, 120, -1, 366}, 0, 200, Row::LAI, 5.0f},
      // the forcing sum places the day within its interval, never beyond it
      {{0, 1, -1, 250, 366}, 75, 100, Row::LAI, 3.5f},
      {{0, 1, -1, 250, 366}, 300, 100, Row::LAI, 5.0f},
      {{20, 1, -1, 250, 366}, 10, 100, Row::LAI, 2.0f},
      // albedo stays within [0, 1]
      {{0, 1, 120, 250, 366}, 0, 120, Row::Albedo, 1.0f},
      {{0, 1, 120, 250, 366}, 0, 250, Row::Albedo, 0.0f},
  };
  for (const Case& c : cases) {
    std::copy(c.q.begin(), c.q.end(), cell.fixPoints.begin());
    cell.value[1] = c.forcingSum;
    const float v = c.row == Row::LAI ? r.LAIAtJD(out, c.day, 1, 1, 1, 400)
                                      : r.AlbedoAtJD(out, c.day, 1, 1, 1, 400);
    EXPECT_FLOAT_EQ(v, c.expected) << "day " << c.day << " q[4] " << c.q[4];
  }
}

TEST(LanduseRecord, VegetationPeriodTests) {
  const LanduseRecord r = Keyed("VariableDayCount", "1 100 200 366",
                                "LAI = 1 3 5 1; AltDep = 0 0 0 0;"
                                "StartVegetationPeriodForBalance = 2;"
                                "StopVegetationPeriodForBalance = 3;");
  std::ostringstream out;
  EXPECT_EQ(r.VegetationStartAtJD(out, 100, 1, 1, 1, 400), 100.0f);
  EXPECT_EQ(r.VegetationStartAtJD(out, 101, 1, 1, 1, 400), -1.0f);
  EXPECT_EQ(r.VegetationStopAtJD(out, 200, 1, 1, 1, 400), 200.0f);
  EXPECT_EQ(r.VegetationStopAtJD(out, 199, 1, 1, 1, 400), -1.0f);
  EXPECT_EQ(r.VegetationStartAtDate(out, 10, 4, 2001, 1, 400, 1, 1), 100.0f);
  const LanduseRecord none = Worked();
  EXPECT_EQ(none.VegetationStartAtJD(out, 100, 1, 1, 1, 400), 0.0f);
  EXPECT_EQ(none.VegetationStopAtJD(out, 200, 1, 1, 1, 400), 0.0f);
}

TEST(LanduseRecord, LookUpsFromEightThreadsMatchASerialPass) {
  LanduseRecord table = Keyed("VariableDayCount", "1 100 200 366",
                              "LAI = 1 3 5 1; AltDep = 0.01 0.025 -0.025 0;");
  LanduseRecord perCell = Keyed("DynamicPhenology_3", "1 120 250 366",
                                "LAI = 2 5 3 1; AltDep = 0 0 0 0; ForcingThreshold = -1 150 -1 -1;"
                                "DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;"
                                "maxStartJDforDP1 = 150;");
  OneCell cell;
  cell.Set({0, 1, 130, 250, 366});
  perCell.SetMultipleStartTimes(cell.stacks, 5);
  perCell.SetForcingSumGrids(cell.grids);
  const LanduseRecord old = OldMeadow();

  constexpr int kDays = 366;
  constexpr int kAltitudes = 40;
  auto compute = [&](int day, std::vector<float>& result) {
    std::ostringstream out;
    for (int a = 0; a < kAltitudes; ++a) {
      const float altitude = 300.0f + 23.7f * static_cast<float>(a);
      float* v = &result[(static_cast<size_t>(day - 1) * kAltitudes + a) * 5];
      v[0] = table.LAIAtJD(out, day, 1, 1, 1, altitude);
      v[1] = table.AlbedoAtJD(out, day, 1, 1, 1, altitude);
      v[2] = perCell.LAIAtJD(out, day, 1, 1, 1, altitude);
      v[3] = old.CanopyResistanceAtJD(out, day, 1, 1, 1, altitude);
      v[4] = table.VegetationStartAtJD(out, day, 1, 1, 1, altitude);
    }
  };
  const size_t size = static_cast<size_t>(kDays) * kAltitudes * 5;
  std::vector<float> serial(size), parallel(size, -12345.0f);
  for (int day = 1; day <= kDays; ++day) compute(day, serial);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int day = 1 + t; day <= kDays; day += 8) compute(day, parallel);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::memcmp(serial.data(), parallel.data(), size * sizeof(float)), 0);
}

TEST(LanduseRecord, AFailureInARowLoopLeavesTheLoopAsItsCodeWithWholeMessages) {
  const LanduseRecord r = Worked("0 0 0 0.001");  // fix point 4 leaves the year above 1400 m
  std::ostringstream out;
  constexpr int32_t kRows = 64;
  omp_set_num_threads(8);
  const int32_t code = CodeOf([&] {
    ParallelRows(kRows, [&](int32_t row) {
      const float altitude = row % 4 == 0 ? 2000.0f : 400.0f;
      for (int32_t col = 1; col <= 10; ++col) r.RootDepthAtJD(out, 150, 1, row, col, altitude);
    });
  });
  EXPECT_EQ(code, 152);
  // every failing row wrote its whole message in one piece
  const std::string text = out.str();
  const std::string head = "\n---ERROR--\naltitude correction resulted in a Julian day of 367 "
                           "for fix point 4 (JD should be between 1 and 366)\nCoordinates: i=";
  size_t count = 0;
  for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    ++count;
    const std::string tail = text.substr(at + head.size());
    const size_t end = tail.find("\nTStart=-1\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(tail.substr(tail.find(", j="), 4), ", j=");
    EXPECT_EQ(tail.substr(0, end).find("---ERROR--"), std::string::npos);
  }
  EXPECT_EQ(count, static_cast<size_t>(kRows / 4));
}

}  // namespace
