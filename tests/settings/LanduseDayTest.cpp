/*
 * Checks that looking up a land-use class once for a day gives the same values as separate
 * look-ups in each cell, and that a class for which this cannot work is marked as not known. Keyed
 * builds records from control-file text, with the seasonal rows supplied by Rows. The first test
 * compares LanduseDay::Of, which gets no altitude, with CellLookUps at several altitudes. The
 * second links records to the grids of a single cell or gives them shifts or an impossible date,
 * and expects the cells to be left to do the work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/ErrorCode.h"
#include "core/StepDate.h"
#include "settings/LanduseDay.h"
#include "settings/LanduseRecord.h"

namespace {

// A read error becomes a test failure with the reader's own output instead of an exception. The
// record is returned even then, so later checks may fail as a consequence.
LanduseRecord Keyed(const std::string& method, const std::string& body) {
  LanduseRecord r(1);
  std::ostringstream out;
  try {
    r.Read(out, "4 testland method = " + method + " {\n" + body + "\n}\n", method);
  } catch (const ErrorCode&) {
    ADD_FAILURE() << out.str();
  }
  return r;
}

// Four fix points with rows that differ at every fix point.
std::string Rows(const std::string& altDep, const std::string& days = "1 100 200 366") {
  // Each row has four values, one per fix point, so days and altDep must have four entries too.
  // The vegetation period starts at fix point 2 and stops at fix point 3.
  return "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = " + days + ";"
         "Albedo = 0.15 0.2 0.25 0.15; rsc = 90 70 50 90; rs_interception = 10 20 30 10;"
         "rs_evaporation = 200 150 100 200; LAI = 1 3 5 1; Z0 = 0.1 0.2 0.4 0.1;"
         "VCF = 0.5 0.8 0.95 0.5; RootDepth = 0.3 0.6 0.9 0.3; AltDep = " +
         altDep + "; StartVegetationPeriodForBalance = 2; StopVegetationPeriodForBalance = 3;";
}

// The look-ups a cell makes itself, with the stream forms.
LanduseDay CellLookUps(const LanduseRecord& r, int32_t julDay, const StepDate& d, float altitude) {
  std::ostringstream out;
  LanduseDay v;
  v.known = true;
  v.albedo = r.AlbedoAtJD(out, julDay, 1, 1, 1, altitude);
  // The date forms take the altitude before row and column, the day forms after them. The
  // resistances go by date because monthly values are interpolated over the real length of the
  // month, which a day number without a year cannot give.
  v.evapResistance = r.EvapResistanceAtDate(out, d.day, d.month, d.year, 1, altitude, 1, 1);
  v.parameters.rootDepth = r.RootDepthAtJD(out, julDay, 1, 1, 1, altitude);
  v.parameters.leafAreaIndex = r.LAIAtJD(out, julDay, 1, 1, 1, altitude);
  v.parameters.vegCover = r.VegCoverAtJD(out, julDay, 1, 1, 1, altitude);
  v.parameters.canopyResistance =
      r.CanopyResistanceAtDate(out, d.day, d.month, d.year, 1, altitude, 1, 1);
  v.parameters.intercepResistance =
      r.IntercepResistanceAtDate(out, d.day, d.month, d.year, 1, altitude, 1, 1);
  v.parameters.roughnessLength = r.RoughnessAtJD(out, julDay, 1, 1, 1, altitude);
  v.vegetationStart = r.VegetationStartAtJD(out, julDay, 1, 1, 1, altitude);
  v.vegetationStop = r.VegetationStopAtJD(out, julDay, 1, 1, 1, altitude);
  return v;
}

TEST(LanduseDay, AClassLookedUpOnceGivesEveryCellsOwnValuesToTheBit) {
  // The "-0" entries give a negative zero, which must count as no altitude shift just like 0.
  const LanduseRecord records[] = {
      Keyed("VariableDayCount", Rows("0 0 0 0")),
      Keyed("VariableDayCount", Rows("-0 0 0 -0")),
      // a dynamic phenology without its start-day grids starts nowhere
      Keyed("DynamicPhenology_1", Rows("0 0 0 0", "1 -1 200 366") +
                                      "F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 5;"
                                      "JDReset_TStart = 300; maxStartJDforDP1 = 150;"),
  };
  // 10 April 1989 is day 31 + 28 + 31 + 10 = 100, exactly fix point 2 of the first two records,
  // and 31 December 1992 is day 366, the last fix point. The others fall on the first day or
  // between fix points.
  const StepDate dates[] = {{24, 1, 1, 1989},  {24, 10, 4, 1989}, {24, 19, 7, 1992},
                            {24, 31, 12, 1992}, {24, 29, 2, 1992}, {24, 8, 11, 1990}};
  // No number and -9999 stand for cells without an altitude; the others would move the fix points
  // if a shift were not zero.
  const float altitudes[] = {std::numeric_limits<float>::quiet_NaN(), -9999.0f, 0.0f, 400.0f,
                             2750.5f};
  for (const LanduseRecord& r : records) {
    SCOPED_TRACE(r.GetMethod());
    ASSERT_TRUE(r.SameInEveryCell());
    for (const StepDate& d : dates) {
      const int32_t julDay = LanduseRecord::DayOfYear(d.day, d.month, d.year);
      SCOPED_TRACE(julDay);
      // Made once outside the altitude loop, so a single result has to serve all the altitudes
      // below.
      const LanduseDay once = LanduseDay::Of(r, julDay, d);
      ASSERT_TRUE(once.known);
      for (float altitude : altitudes) {
        SCOPED_TRACE(altitude);
        const LanduseDay cell = CellLookUps(r, julDay, d, altitude);
        EXPECT_EQ(once.albedo, cell.albedo);
        EXPECT_EQ(once.evapResistance, cell.evapResistance);
        EXPECT_EQ(once.parameters.rootDepth, cell.parameters.rootDepth);
        EXPECT_EQ(once.parameters.leafAreaIndex, cell.parameters.leafAreaIndex);
        EXPECT_EQ(once.parameters.vegCover, cell.parameters.vegCover);
        EXPECT_EQ(once.parameters.canopyResistance, cell.parameters.canopyResistance);
        EXPECT_EQ(once.parameters.intercepResistance, cell.parameters.intercepResistance);
        EXPECT_EQ(once.parameters.roughnessLength, cell.parameters.roughnessLength);
        EXPECT_EQ(once.vegetationStart, cell.vegetationStart);
        EXPECT_EQ(once.vegetationStop, cell.vegetationStop);
      }
    }
  }
}

// One cell (layer 1, row 1, column 1) of the per-cell phenology grids.
struct OneCell {
  // The pointer tables count from 1 with a null at index 0, so stacks[1][1][1] leads to fixPoints
  // and grids[1][1][1] to the 120 in value. fixPoints must not be resized, since stackCols keeps
  // its address.
  std::vector<float> fixPoints = std::vector<float>(8, 0.0f);
  float* stackCols[2] = {nullptr, nullptr};
  float** stackRows[2] = {nullptr, stackCols};
  FloatMatrix3D stacks[2] = {nullptr, stackRows};
  float value[2] = {0, 120};
  float* valueRows[2] = {nullptr, value};
  FloatMatrix grids[2] = {nullptr, valueRows};
  OneCell() { stackCols[1] = fixPoints.data(); }
};

// Each cell looks up a class whose curves move with the cell, and a class
// whose look-up fails, itself: the failure is then reported at its cell.
TEST(LanduseDay, ClassesThatDependOnTheCellOrFailAreLeftToTheCells) {
  // Declared before the records, because they point into its grids and it has to outlive them.
  OneCell cell;
  const std::string phenology =
      "F* = 100; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;";
  LanduseRecord started = Keyed("DynamicPhenology_1", Rows("0 0 0 0", "1 -1 200 366") + phenology);
  started.SetPhenoStartGrids(cell.grids);
  LanduseRecord perCellDays =
      Keyed("DynamicPhenology_3", Rows("0 0 0 0") + phenology + "ForcingThreshold = -1 150 -1 -1;");
  perCellDays.SetMultipleStartTimes(cell.stacks, 5);
  struct Case {
    const char* name;
    // Held by value: the copies of started and perCellDays must keep their links to the cell's
    // grids, or they would no longer differ from cell to cell.
    LanduseRecord record;
    bool sameInEveryCell;
    StepDate date;
  };
  const Case cases[] = {
      {"altitude shift", Keyed("VariableDayCount", Rows("0 0.025 0 0")), false, {24, 1, 5, 1990}},
      {"shift at the last fix point only", Keyed("VariableDayCount", Rows("0 0 0 0.01")), false,
       {24, 1, 5, 1990}},
      {"per-cell start day", started, false, {24, 1, 5, 1990}},
      {"per-cell fix points", perCellDays, false, {24, 1, 5, 1990}},
      {"a date past the year", Keyed("VariableDayCount", Rows("0 0 0 0")), true,
       {24, 40, 12, 1990}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.SameInEveryCell(), c.sameInEveryCell);
    // Day 121 is 1 May 1990 and valid in itself. In the last case the date, 40 December, is day
    // 334 + 40 = 374, past 366, so the look-ups by date fail; Of must answer with known false and
    // not let the error out.
    EXPECT_FALSE(LanduseDay::Of(c.record, 121, c.date).known);
  }
}

}  // namespace
