/*
 * Land-use table text goes through the table reader, and the tests compare the resulting records,
 * the exit code and the messages with hand-worked values. Most tests build the text in memory and
 * pass it through a temporary file, because the reader takes a C stream; the last two start the
 * settings object on the example control file, so the search for the section is covered too. In
 * the tables element 0 is a header whose code is the entry count, and entries start at 1. The
 * lists inside an entry also start at 1, with element 0 holding the last value again, so that a
 * look-up early in the year has a predecessor.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "GridFiles.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "core/StringHelpers.h"
#include "settings/LanduseTableReader.h"
#include "settings/defaultini.h"

namespace {

// Reads a land-use table section body (count and entries) from text.
struct TableRun {
  // Collects what the reader prints. It is declared ahead of the other fields and lives as long as
  // the run, so a test can still search the messages after the constructor has returned.
  std::ostringstream out;
  // Stays empty when Read does not return normally, because the assignment then never happens.
  // Tests therefore check code before they index the table.
  std::vector<LanduseRecord> table;
  int32_t code = 0;

  // Runs the whole read in the constructor, so a finished TableRun already holds its result. The
  // variant decides how many values a one-line entry has: with 2 two more are read at its end than
  // with 1.
  explicit TableRun(const std::string& text, int32_t variant = 1) {
    // The deleter closes the stream on leaving the constructor, and closing a tmpfile also removes
    // it from disk.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
    std::fputs(text.c_str(), f.get());
    // After writing, the position is at the end of the file. The rewind takes it back to the
    // start, and C also demands such a repositioning between writing to a stream and reading from
    // it.
    std::rewind(f.get());
    // A code of 0 means that the read ran through; the faulty tables give 29 here.
    code = CodeOf([&] { table = LanduseTableReader(out, f.get(), variant).Read(); });
  }
};

// Four sample days, and so four values in each of the other rows. Changing the number of days
// means changing all rows, since a row of another length is an error.
const std::string kMeadowRows =
    "  JulDays = 100 150 250 300;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
    "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02;\n"
    "  VCF = 0.8 0.95 0.95 0.8; RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0 0 0 0;\n";

// Builds one keyed entry. The items stand ahead of the rows, and the faulty cases depend on that
// order: with "LAI = 1 4 4;" as an item the short list is reported, although a complete LAI
// follows in kMeadowRows.
std::string Keyed(int code, const std::string& method, const std::string& items,
                  const std::string& rows = kMeadowRows) {
  // The opening brace has to stay on the first line, or the entry is taken for a one-line one.
  // RootDist is written here because an entry without it is refused with code 29.
  return std::to_string(code) + " meadow method = " + method + " {\n" + items +
         "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n" + rows + "}\n";
}

// The first entry sets several optional keys and the second leaves them out, so one table shows
// both the values read and the defaults. The words after the count on the first line are ignored.
TEST(LanduseTable, KeyedEntryWithItsDefaultsAndTheHeader) {
  TableRun run("2   land-use types\n" +
               Keyed(20, "VariableDayCount",
                     "  IntercepCap = 0.3; SR_cultivation = nonconserving;\n"
                     "  SoilTillage = 80 240; JDVegetationResetForBalance = 120;\n") +
               Keyed(10, "VariableDayCount", "  JDVegetationResetForBalance = 90;\n"));
  ASSERT_EQ(run.code, 0) << run.out.str();
  // Two entries and the header make three elements. The assertion stops the test here if the size
  // differs, so the indexing below stays in range.
  ASSERT_EQ(run.table.size(), 3u);
  const LanduseRecord& h = run.table[0];
  EXPECT_EQ(h.GetCode(), 2);
  EXPECT_EQ(h.GetMethod(), 0);
  // The header's reset day is 120, the larger of the 120 and 90 given by the entries. Its write
  // day is 365 although no entry sets one; the -1 that an entry then reports is not passed on.
  EXPECT_EQ(h.GetJDVegetationResetForBalance(), 120);
  EXPECT_EQ(h.GetJDVegetationWriteForBalance(), 365);

  const LanduseRecord& r = run.table[1];
  EXPECT_EQ(r.GetCode(), 20);
  EXPECT_EQ(r.GetName(), "meadow");
  // VariableDayCount is method 2; a one-line entry gets method 1.
  EXPECT_EQ(r.GetMethod(), 2);
  EXPECT_EQ(r.GetJulDayCount(), 4);
  // The last day, 300, is repeated in front as a day of the year before: 300 - 366 = -66. The day
  // count of 4 leaves this element out.
  EXPECT_EQ(r.GetJulDays(), (std::vector<int32_t>{-66, 100, 150, 250, 300}));
  // Element 0 is the value of the last day, 80, to go with day -66. The days and the rows
  // therefore keep the same index.
  EXPECT_EQ(r.GetRow(LanduseRecord::SeasonalRow::CanopyResistance),
            (std::vector<float>{80, 80, 55, 70, 80}));
  EXPECT_FLOAT_EQ(r.GetHReduDry(), 3.45f);
  EXPECT_FLOAT_EQ(r.GetIntercepCap(), 0.3f);
  EXPECT_EQ(r.GetSR_cultivation(), 2);
  int32_t tillageCount = 0;
  const int32_t* tillage = nullptr;
  // The count covers the days given, not element 0, so with a count of 2 the valid indices run
  // from 0 to 2. Element 0 is again the last day put back by 366, here -126.
  r.GetSoilTillage(tillageCount, tillage);
  ASSERT_EQ(tillageCount, 2);
  EXPECT_EQ(tillage[1], 80);
  EXPECT_EQ(tillage[2], 240);
  EXPECT_EQ(tillage[0], 240 - 366);

  // what the second entry leaves out
  const LanduseRecord& d = run.table[2];
  EXPECT_EQ(d.GetCode(), 10);
  // A row missing from the entry is filled with one default at full length: four days plus element
  // 0 make five values.
  EXPECT_EQ(d.GetRow(LanduseRecord::SeasonalRow::IntercepResistance),
            std::vector<float>(5, 20.0f));
  EXPECT_EQ(d.GetRow(LanduseRecord::SeasonalRow::EvapResistance), std::vector<float>(5, 200.0f));
  EXPECT_EQ(d.GetRow(LanduseRecord::SeasonalRow::StemDiameter), std::vector<float>(5, 0.01f));
  d.GetSoilTillage(tillageCount, tillage);
  EXPECT_EQ(tillageCount, 0);
  // Without tillage days the count is 0, yet element 0 can still be read and holds -9999.
  EXPECT_EQ(tillage[0], -9999);
  EXPECT_EQ(d.GetLimitReduWet(), 0.0f);
  // For several optional values -1 is the result of a missing key, while others such as
  // LimitReduWet fall back to 0 or to a usable number. Code that tests for a missing value has to
  // know which of these applies.
  EXPECT_EQ(d.GetIntercepCap(), -1.0f);
  EXPECT_EQ(d.GetStressFactorDynPhen(), -1.0f);
  EXPECT_EQ(d.GetJDVegetationWriteForBalance(), -1);
  EXPECT_EQ(d.GetStartVegetationPeriodForBalance(), 0);
  EXPECT_EQ(d.GetStopVegetationPeriodForBalance(), 0);
  EXPECT_EQ(d.GetSR_cultivation(), 3);
  EXPECT_FLOAT_EQ(d.GetSR_CropDistX(), 0.3f);
  EXPECT_FLOAT_EQ(d.GetSR_K_ST(), 10.0f);
  EXPECT_FLOAT_EQ(d.GetSR_C_WR(), 1.5f);
  float c1 = 0, c2 = 0, c3 = 0;
  d.GetSR_rough_coeff2(c1, c2, c3);
  EXPECT_FLOAT_EQ(c1, 0.0198f);
  EXPECT_FLOAT_EQ(c3, 0.142f);
  EXPECT_EQ(d.GetForcingThreshold(1), -1.0f);

  // an empty table is only the header
  TableRun empty("0\n");
  // With no entry to take days from, the header falls back to reset day 1 and write day 365. A
  // count of 0 is a valid table, not an error.
  ASSERT_EQ(empty.code, 0);
  ASSERT_EQ(empty.table.size(), 1u);
  EXPECT_EQ(empty.table[0].GetJDVegetationResetForBalance(), 1);
  EXPECT_EQ(empty.table[0].GetJDVegetationWriteForBalance(), 365);
}

// A one-line entry has no keys, so the order of its numbers decides: albedo, twelve monthly
// resistances, four days, then four values each for LAI, roughness, cover and root depth. The
// keyed entry holds the same days and values, which makes the two comparable row by row.
TEST(LanduseTable, OneLineEntryMatchesAKeyedEntryWithTheSameDaysAndValues) {
  TableRun run(
      "2\n"
      "3 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 250 300 "
      "1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 0.4 0.3\n" +
      Keyed(4, "VariableDayCount", ""));
  ASSERT_EQ(run.code, 0) << run.out.str();
  const LanduseRecord& old = run.table[1];
  const LanduseRecord& keyed = run.table[2];
  using Row = LanduseRecord::SeasonalRow;
  EXPECT_EQ(old.GetCode(), 3);
  EXPECT_EQ(old.GetName(), "meadow");
  EXPECT_EQ(old.GetMethod(), 1);
  EXPECT_EQ(old.GetJulDayCount(), 4);
  EXPECT_EQ(old.GetRow(Row::Albedo), std::vector<float>(5, 0.2f));
  // The line holds no altitude values, so these come from the reader. Element 0 equals the last
  // one, 0.025, as in the other rows.
  EXPECT_EQ(old.GetAltDeps(), (std::vector<float>{0.025f, -0.025f, -0.025f, 0.025f, 0.025f}));
  EXPECT_FLOAT_EQ(old.GetTReduWet(), 0.95f);
  // Monthly rows have 14 elements: months 1 to 12, December's 120 in front and January's 10
  // behind. Both neighbours of a month can thus be read without wrapping the index.
  std::vector<float> monthly{120, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 10};
  EXPECT_EQ(old.GetRow(Row::CanopyResistance), monthly);
  EXPECT_EQ(old.GetRow(Row::EvapResistance), monthly);
  EXPECT_EQ(old.GetJulDays(), keyed.GetJulDays());
  for (Row row : {Row::LAI, Row::Roughness, Row::VegCover, Row::RootDepth})
    EXPECT_EQ(old.GetRow(row), keyed.GetRow(row)) << static_cast<int>(row);
  EXPECT_EQ(old.GetRootDist(), 0.0f);  // variant 1 reads no more

  TableRun variant2("1\n3 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 250 300 "
                    "1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 0.4 0.3 0.7 2.5\n",
                    2);
  // The same line with 0.7 and 2.5 added at the end. Read as variant 2, these become RootDist and
  // HReduDry.
  ASSERT_EQ(variant2.code, 0) << variant2.out.str();
  EXPECT_FLOAT_EQ(variant2.table[1].GetRootDist(), 0.7f);
  EXPECT_FLOAT_EQ(variant2.table[1].GetHReduDry(), 2.5f);
}

TEST(LanduseTable, DynamicPhenologyKeys) {
  // Keys that both entries of this test need, whichever phenology method follows.
  const std::string dp1 = "  F* = 250; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;\n"
                          "  maxStartJDforDP1 = 150;\n";
  // The -1 in second place is not a day of the year but the mark for TStart. The phenology methods
  // 1, 2 and 4 refuse an entry whose days lack such a mark before the last one.
  const std::string rows =
      "  JulDays = 1 -1 30 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
      "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02; VCF = 0.8 0.95 0.95 0.8;\n"
      "  RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0 0 0 0;\n";
  TableRun run("2\n" +
               Keyed(5, "DynamicPhenology_2",
                     dp1 + "  DP2_t0_dorm = 280; DP2_t1_dorm = 20; DP2_T_Bf = 4; DP2_T_Bc = 5;\n"
                           "  DP2_Par_a = 300; DP2_Par_b = -0.01;\n",
                     rows) +
               Keyed(6, "DynamicPhenology_4",
                     dp1 + "  DP4_t0_dorm = 270; DP4_t1_dorm = 25; DP4_T0 = 6; DP4_T1 = 4;\n"
                           "  DP4_Par_a = 100; DP4_Par_b = -5; DP4_T_xylstop = 8;\n"
                           "  DP4_t_xs1 = 240; DP4_SPSLF = 3;\n",
                     rows));
  ASSERT_EQ(run.code, 0) << run.out.str();
  // The first entry leaves out both offsets on purpose. The reader prints the default it takes and
  // goes on, so these messages go together with code 0.
  EXPECT_NE(run.out.str().find("parameter \"DP2_Offset_1\" not found for land use 5; Using "
                               "default of -3.4\n"),
            std::string::npos)
      << run.out.str();
  EXPECT_NE(run.out.str().find("\"DP2_Offset_2\" not found for land use 5; Using default of 12\n"),
            std::string::npos);
  const LanduseRecord& r2 = run.table[1];
  EXPECT_EQ(r2.GetMethod(), 4);
  // The index counts from 1 like the day list, so the mark in "1 -1 30 366" is at 2. The offset is
  // the negative number as written, -1.
  EXPECT_EQ(r2.GetTStartIndex(), 2);
  EXPECT_EQ(r2.GetDP1StartOffset(), -1);
  EXPECT_FLOAT_EQ(r2.GetFStar(), 250);
  EXPECT_FLOAT_EQ(r2.GetDP2_Offset_1(), -3.4f);
  EXPECT_FLOAT_EQ(r2.GetDP2_Par_b(), -0.01f);
  EXPECT_EQ(r2.GetDP2_t0_dorm(), 280);
  const LanduseRecord& r4 = run.table[2];
  EXPECT_EQ(r4.GetMethod(), 6);
  EXPECT_EQ(r4.GetDP4_SPSLF(), 3);
  EXPECT_FLOAT_EQ(r4.GetDP4_T_xylstop(), 8);

  // the start limit of a run that starts after maxStartJDforDP1
  LanduseRecord limited = r2;
  // The arguments are day, month and year. 1 July 2001 is day 182, beyond the maxStartJDforDP1 of
  // 150, so phenology is active at once and the start offset moves from -1 to 150 - 30 = 120.
  limited.LimitStartJD(1, 7, 2001);
  EXPECT_TRUE(limited.IsPhenologyActive());
  EXPECT_EQ(limited.GetDP1StartOffset(), 150 - 30);
  // There is no 32 December, so the call ends with an error. The 150 here is its exit code and has
  // nothing to do with the day limit of the same number.
  EXPECT_EQ(CodeOf([&] { limited.LimitStartJD(32, 12, 2000); }), 150);
}

TEST(LanduseTable, FaultyTablesEndWithTheirMessageAndCode29) {
  const std::string ok = Keyed(1, "VariableDayCount", "");
  const std::string dp = "  F* = 250; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;\n"
                         "  maxStartJDforDP1 = 150;\n";
  // Complete for DynamicPhenology_2 except for DP2_T_Bc and the two offsets, which the triangle
  // cases add or leave to their defaults.
  const std::string dp2 = dp + "  DP2_t0_dorm = 280; DP2_t1_dorm = 20; DP2_T_Bf = 4;\n"
                               "  DP2_Par_a = 300; DP2_Par_b = -0.01;\n";
  // Rows with a TStart mark. The triangle cases need them, since with kMeadowRows the missing mark
  // would be the fault.
  const std::string tStartRows =
      "  JulDays = 1 -1 30 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
      "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02; VCF = 0.8 0.95 0.95 0.8;\n"
      "  RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0 0 0 0;\n";
  // One number short: the root depths stop after three values instead of four.
  const std::string oldLine = "3 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 250 "
                              "300 1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 0.4";
  std::string unclosed = Keyed(8, "VariableDayCount", "");
  // Cuts from the last brace to the end of the text. The rows before it end in a line break, so
  // whatever is appended starts on a line of its own.
  unclosed.erase(unclosed.rfind('}'));
  struct Case {
    std::string text;
    // A part of the expected output, not all of it. Where the order of two messages or the echo of
    // the entry matters, the part spans both.
    std::string message;
  };
  // The cases go from the count line to the end of an entry, then to single keys and the one-line
  // form. The count 4294967297 is 2^32 + 1, which would pass as 1 if it were cut to 32 bits. In
  // the first triangle case DP2_T_Bc = 12 meets the default of DP2_Offset_2, which shows that
  // defaults are checked like given values.
  const Case cases[] = {
      {"many\n" + ok, "landuse table: the number of land-use types has to be a whole number from "
                      "0 to 10000 (read: \"many\")\n"},
      {"-1\n", "(read: \"-1\")"},
      {"4294967297\n", "(read: \"4294967297\")"},
      {"2\n" + ok, "landuse table: the control file ends after 1 of 2 entries\n"},
      {"1\n1 meadow method = VariableDayCount {\n  RootDist = 1;\n",
       "landuse table code 1: the control file ends before the closing \"}\" of the entry\n"
       "landuse table code 1: some values couldn't be read\n{\n  RootDist = 1;\n"},
      // a missing "}" stops at the next entry or section, not at a later "}"
      {"2\n" + unclosed + Keyed(9, "VariableDayCount", ""),
       "landuse table code 8: the closing \"}\" of the entry is missing before the next entry "
       "or section\nlanduse table code 8: some values couldn't be read\n{\n  RootDist"},
      {"1\n" + unclosed + "[soil_table]\n1\n1 loam 25 35 0.00001 300\n}\n",
       "landuse table code 8: the closing \"}\" of the entry is missing before the next entry "
       "or section\n"},
      {"1\n" + Keyed(8, "VariableDayCount", "  LAI = 1 4 4;\n"),
       "parameter \"LAI\" for land use 8 needs 4 values"},
      {"1\n" + Keyed(8, "VariableDayCount", "  SR_rough_coeff1 = 1 2;\n"),
       "parameter \"SR_rough_coeff1\" for land use 8 needs 3 values"},
      {"1\n" + Keyed(8, "VariableDayCount", "  JulDays = ;\n"),
       "Error in Landuse Table (Code: 8): no sample day (JulDay) given\n"},
      {"1\n" + Keyed(8, "VariableDayCount", "  JulDays = 100,150,250,300;\n"),
       "JulDays holds 4 items"},
      {"1\n" + Keyed(8, "VariableDayCount", "  SoilTillage = 80 x;\n"),
       "parameter \"SoilTillage\" for land use 8"},
      {"1\n" + Keyed(8, "VariableDayCount", "  SR_cultivation = ploughed;\n"),
       "no valid value for parameter \"SR_cultivation\" for land use 8\n"},
      {"1\n8 meadow method = VariableDayCount {\n  TReduWet = 0.95; HReduDry = 3.45;\n" +
           kMeadowRows + "}\n",
       "landuse table code 8: some values couldn't be read\n{\n  TReduWet"},
      {"1\n" + Keyed(8, "DynamicPhenology_1", "  DP1_t1_dorm = 30;\n"),
       "parameter \"F*\" not found for land use 8\nlanduse table code 8: some values couldn't "
       "be read\n"},
      {"1\n" + Keyed(8, "DynamicPhenology_1", dp),
       "Error in Landuse Table (Code: 8): for Method DynamicPhenology_1 one sample day (JulDay) "
       "before the last must be negative to mark TStart\n"},
      {"1\n" + Keyed(8, "DynamicPhenology_2", dp), "for Method DynamicPhenology_2 one sample day"},
      {"1\n" + Keyed(8, "DynamicPhenology_4", dp), "for Method DynamicPhenology_4 one sample day"},
      // a chilling triangle whose peak coincides with one of its ends
      {"1\n" + Keyed(8, "DynamicPhenology_2", dp2 + "  DP2_T_Bc = 12;\n", tStartRows),
       "Error in Landuse Table (Code: 8): for Method DynamicPhenology_2 DP2_T_Bc (12) must "
       "differ from DP2_Offset_1 (-3.4) and DP2_Offset_2 (12)\nlanduse table code 8: some "
       "values couldn't be read\n"},
      {"1\n" + Keyed(8, "DynamicPhenology_2",
                     dp2 + "  DP2_T_Bc = -2; DP2_Offset_1 = -2; DP2_Offset_2 = 10;\n",
                     tStartRows),
       "DP2_T_Bc (-2) must differ from DP2_Offset_1 (-2) and DP2_Offset_2 (10)\n"},
      {"1\n" + Keyed(8, "DynamicPhenology_3",
                     "  DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;\n"
                     "  maxStartJDforDP1 = 150; ForcingThreshold = -1 -1 -1 -1;\n"),
       "Error in Landuse Table (Code: 8): for Method DynamicPhenology_3 the first sample day "
       "(JulDay) must be 1 and not 100\nlanduse table code 8: some values couldn't be read\n{"},
      {"1\n" + oldLine + "\n", "landuse table code 3: some values couldn't be read\n" + oldLine},
      {"1\nmeadow 0.2\n", "landuse table code 1: some values couldn't be read\nmeadow 0.2\n"},
      // without "{" on its first line a keyed entry is taken for an old one
      {"1\n8 meadow method = VariableDayCount\n{\n" + kMeadowRows + "}\n",
       "landuse table code 8: some values couldn't be read\n8 meadow method"},
      {"1\n8 " + std::string(200, 'n') + " method = VariableDayCount {\n" + kMeadowRows + "}\n",
       "landuse table code 8: the name is longer than 199 characters\n"},
  };
  for (const Case& c : cases) {
    TableRun run(c.text);
    // EXPECT instead of ASSERT, so one failing case does not hide the ones after it; the table
    // text is printed to tell them apart.
    EXPECT_EQ(run.code, 29) << c.text;
    EXPECT_NE(run.out.str().find(c.message), std::string::npos)
        << c.text << "\n---\n" << run.out.str();
  }
  // the longest name and a line far beyond any buffer pass
  TableRun longest("1\n8 " + std::string(199, 'n') + " method = VariableDayCount { " +
                   std::string(5000, ' ') + "RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; " +
                   "JulDays = 1 366; Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 1 1; " +
                   "VCF = 1 1; RootDepth = 1 1; AltDep = 0 0; }\n");
  ASSERT_EQ(longest.code, 0) << longest.out.str();
  // 199 characters is the longest name accepted; the case with 200 ends with 29. This table also
  // has just two sample days, so two values per row are enough.
  EXPECT_EQ(longest.table[1].GetName().size(), 199u);
  EXPECT_EQ(longest.table[1].GetJulDayCount(), 2);
}

// The example catchment's table, read by the settings object's start-up.
class ExampleTable : public TempDirTest {};

TEST_F(ExampleTable, TheValleyRunReadsItsKeyedLanduseTable) {
  // The target is a relative name, the same one that defaultini is given below.
  std::filesystem::copy_file(std::string(TALVO_EXAMPLE_DIR) + "/valley.cntrl", "valley.cntrl");
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  int32_t error = 0;
  // Works on the memory of store and writes to error and out, so all three are declared before it
  // and outlive it.
  defaultini d(error, out, "valley.cntrl", 1, store.data());
  ASSERT_EQ(error, 0);
  const int32_t code = CodeOf([&] {
    bool done = false;
    for (int step = 1; step <= 6; ++step) d.InitStep(done);  // up to the tables
  });
  ASSERT_EQ(code, 0) << out.str();
  const std::vector<LanduseRecord>& t = d.LanduseTable();
  ASSERT_EQ(t.size(), 4u);
  // The settings hold a plain pointer into the vector's storage, not a copy. Anything that makes
  // the vector reallocate would leave that pointer dangling.
  EXPECT_EQ(d.Settings().landuseTable, t.data());
  EXPECT_EQ(d.Settings().multilayerTable, nullptr);
  EXPECT_EQ(t[0].GetCode(), 3);
  // 330 comes from the control file; the header would hold 365 if no entry set a day.
  EXPECT_EQ(t[0].GetJDVegetationWriteForBalance(), 330);
  // Element 0 is a filler for the header, so that names and counts share the table's index.
  const char* names[] = {"", "forest", "grassland", "settlement_arable"};
  const int32_t counts[] = {0, 4, 5, 5};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(t[i].GetCode(), i);
    EXPECT_EQ(t[i].GetName(), names[i]);
    EXPECT_EQ(t[i].GetMethod(), 2);
    EXPECT_EQ(t[i].GetJulDayCount(), counts[i]);
  }
  EXPECT_FLOAT_EQ(t[1].GetIntercepCap(), 0.35f);
  // Index 3 is the third sample day, as element 0 belongs to the year before.
  EXPECT_EQ(t[1].GetJulDays()[3], 280);
  int32_t tillageCount = 0;
  const int32_t* tillage = nullptr;
  t[3].GetSoilTillage(tillageCount, tillage);
  EXPECT_EQ(tillageCount, 2);
  // a look-up on the valley's highest ground stays inside the year
  EXPECT_GT(t[2].LAIAtJD(out, 180, 1, 1, 1, 1050.0f), 0.0f);
  // Empties the vector that t refers to, so the checks on its elements have to come before this
  // call.
  d.ClearMemory();
  EXPECT_TRUE(d.LanduseTable().empty());
}

TEST_F(ExampleTable, AControlFileWithoutTheSectionEndsWith17) {
  std::string text;
  {
    std::ifstream f(std::string(TALVO_EXAMPLE_DIR) + "/valley.cntrl");
    std::stringstream s;
    s << f.rdbuf();
    text = s.str();
  }
  const size_t at = text.find("[landuse_table]");
  // Without the section name in the text, at would be npos and the replace below would throw.
  ASSERT_NE(at, std::string::npos);
  // 15 is the length of "[landuse_table]" with its brackets. The new name differs by one letter,
  // which shows that a similar section is not accepted: the search runs on to the end of the file.
  text.replace(at, 15, "[landuse_tables]");
  WriteFile("valley.cntrl", text);
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  int32_t error = 0;
  defaultini d(error, out, "valley.cntrl", 1, store.data());
  bool done = false;
  EXPECT_EQ(CodeOf([&] {
              // The missing section ends the start-up within the first four steps, so fewer are
              // run here than in the test that reads the table.
              for (int step = 1; step <= 4; ++step) d.InitStep(done);
            }),
            17);
  EXPECT_NE(out.str().find("error in control file, [landuse_table](EOF)not found!\n"),
            std::string::npos);
  // The settings object is cleared after a failed start-up as well.
  d.ClearMemory();
}

}  // namespace
