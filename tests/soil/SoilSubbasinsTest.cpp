/*
 * Checks how the start-up turns the codes of the zone grid into a ranked table of subbasins and
 * links each cell to its entry. Shape sets the grids, Build runs the start-up and returns its
 * code, and the tests then read Subbasins(), Cells() and the messages. Entries for subbasins are
 * numbered from 1; entry 0 of the table holds the totals, and index 0 in the code look-up means
 * that no subbasin has that code.
 */
#include <cmath>
#include <string>
#include <vector>

#include "SoilCatchment.h"

namespace {

class SoilSubbasins : public SoilCatchment {};

TEST_F(SoilSubbasins, CodesFoundInAnyOrderAreRankedAscending) {
  // The cells keep their grid order while the codes are sorted: 3, 5 and 7 get the indices 1, 2
  // and 3, so the cells 7, 3, 5 point to 3, 1, 2.
  Shape(1, 3, {7, 3, 5});
  ASSERT_EQ(Build(), 0) << Messages();
  const ZoneSet& z = soil->Subbasins();
  ASSERT_EQ(z.count, 3);
  EXPECT_EQ(z.largestCode, 7);
  EXPECT_EQ(z.zones[1].zonenwert, 3);
  EXPECT_EQ(z.zones[2].zonenwert, 5);
  EXPECT_EQ(z.zones[3].zonenwert, 7);
  EXPECT_EQ(z.codeToIndex[3], 1);
  EXPECT_EQ(z.codeToIndex[5], 2);
  EXPECT_EQ(z.codeToIndex[7], 3);
  EXPECT_EQ(z.codeToIndex[4], 0);
  EXPECT_NE(Messages().find("Reihenfolge der Zonen aus zonegrid_soilmodel.grd fuer soil_model "
                            "wird ermittelt\n"),
            std::string::npos);
  // Every cell of the set knows its subbasin.
  const GridVector<SoilCell>& cells = soil->Cells();
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].subbasin, 3);
  EXPECT_EQ(cells[1].subbasin, 1);
  EXPECT_EQ(cells[2].subbasin, 2);
}

TEST_F(SoilSubbasins, CodesAreTruncatedInTheRankingAsInEveryLookUp) {
  // 4.6 is code 4 (never 5), and the first value found is the one held.
  Shape(1, 4, {4.6f, 4.2f, 5, 32767});
  // Four cells give three subbasins, because 4.6 and 4.2 share code 4; 32767 is the highest code
  // accepted.
  ASSERT_EQ(Build(), 0) << Messages();
  const ZoneSet& z = soil->Subbasins();
  ASSERT_EQ(z.count, 3);
  // The table keeps the value as found, 4.6, while the parameters hold the truncated code 4.
  EXPECT_FLOAT_EQ(static_cast<float>(z.zones[1].zonenwert), 4.6f);
  EXPECT_EQ(z.codeToIndex[4], 1);
  EXPECT_EQ(z.codeToIndex[5], 2);
  EXPECT_EQ(z.codeToIndex[32767], 3);
  EXPECT_EQ(soil->Parameters().code[1], 4);
  EXPECT_EQ(soil->Cells()[1].subbasin, 1);
}

TEST_F(SoilSubbasins, CodesOutOfRangeEndWith3AndAreLogged) {
  // -0.5 would truncate to the valid code 0, so the range has to be tested before the truncation.
  // NAN is neither below 0 nor above 32767, so it needs a test that fails on unordered values.
  for (const float bad : {32768.0f, -1.0f, -0.5f, NAN}) {
    Shape(1, 2, {1, 1});
    // Only the soil zone of the second cell is spoiled.
    soilZones[1] = bad;
    EXPECT_EQ(Build({"1", {}}), 3) << bad;
    EXPECT_NE(Messages().find("Falscher Zonenwert in zonegrid_soilmodel.grd!\n Zonen muessen "
                              "zwischen 0 und 32767 liegen!\n"),
              std::string::npos);
    EXPECT_NE(ReadFile("modell.log").find("run.cntrl: soil_model: Falscher Zonenwert in "
                                          "zonegrid_soilmodel.grd!\n Zonen muessen zwischen 0 "
                                          "und 32767 liegen!\n"),
              std::string::npos);
  }
}

TEST_F(SoilSubbasins, SubbasinLimits) {
  // Two limits share code 4 and differ in their message: 8001 codes pass the limit of 16000 zones
  // and fail that of 8000 subbasins, while 16001 are reported against the zone limit.
  struct Case {
    int32_t codes;
    int32_t result;
    std::string message;
  };
  const Case cases[] = {
      {8000, 0, ""},
      {8001, 4, "Zu viele Teilgebiete (8001) im Zonengrid im soil_model (max. 8000). Ende!\n"},
      {16001, 4, "Zu viele Zonen in zonegrid_soilmodel.grd, es duerfen maximal 16000 sein!\n"},
  };
  for (const Case& c : cases) {
    std::vector<float> codes;
    // Every cell gets a code of its own, so the number of cells is the number of subbasins.
    for (int32_t k = 1; k <= c.codes; ++k) codes.push_back(static_cast<float>(k));
    Shape(1, c.codes, codes);
    // The header names only the first and the last code, hence two values in each row.
    Table t{"1 " + std::to_string(c.codes), {}};
    for (int r = 0; r < 14; ++r) t.rows.push_back(std::to_string(defaults[r]) + " " +
                                                   std::to_string(defaults[r]));
    EXPECT_EQ(Build(t), c.result) << c.codes;
    if (!c.message.empty()) {
      EXPECT_NE(Messages().find(c.message), std::string::npos) << c.codes;
    }
  }
}

TEST_F(SoilSubbasins, SubbasinCodeZeroCannotBeGivenParameters) {
  // Code 0 lies inside the range accepted for zones, so it gets past that check and is refused
  // with a code of its own.
  Shape(1, 2, {0, 3});
  EXPECT_EQ(Build({"3", {}}), 10);
  EXPECT_NE(Messages().find("the subbasin code 0 in zonegrid_soilmodel.grd"), std::string::npos);
}

TEST_F(SoilSubbasins, TableHoldsWeightsCellCountsSharesAndArea) {
  Shape(2, 3, {1, 1, 2, 2, 2, X});
  Grid("RelCellArea", {0.5f, 1, 1, 1, 0.5f, 1});
  ASSERT_EQ(Build(), 0) << Messages();
  const ZoneSet& z = soil->Subbasins();
  // n and RelCellSum add up the cell weights and sx counts the cells: subbasin 1 has 0.5 + 1 = 1.5
  // over 2 cells, subbasin 2 has 1 + 1 + 0.5 = 2.5 over 3. The nodata cell's weight is left out,
  // so the shares are parts of 4, not 5.
  EXPECT_DOUBLE_EQ(z.zones[1].n, 1.5);
  EXPECT_DOUBLE_EQ(z.zones[1].sx, 2);
  EXPECT_DOUBLE_EQ(z.zones[1].RelCellSum, 1.5);
  EXPECT_DOUBLE_EQ(z.zones[2].n, 2.5);
  EXPECT_DOUBLE_EQ(z.zones[2].sx, 3);
  EXPECT_DOUBLE_EQ(z.zones[1].rel + z.zones[2].rel, 1.0);
  EXPECT_DOUBLE_EQ(z.zones[1].rel, 1.5 / 4.0);
  // The total is 100 * 100 * 4 / 1000000 = 0.04.
  EXPECT_DOUBLE_EQ(z.zones[0].rel, 100.0f * (100.0f * 4.0f) / 1000000.0);  // km2
  EXPECT_EQ(z.zones[0].zonenwert, 1);
}

TEST_F(SoilSubbasins, CellsValidInOneZoneGridOnlyStayOut) {
  // (1,2): soil zone nodata; (2,3): model zone nodata, soil zone 9, a code
  // found nowhere else, which is neither ranked nor looked up.
  Shape(2, 3, {1, 1, 2, 2, 2, X});
  soilZones = {1, X, 2, 2, 2, 9};
  Grid(std::string("RelCellArea"), 1);
  ASSERT_EQ(Build(), 0) << Messages();
  // One warning covers both cells; it is not repeated for each.
  EXPECT_EQ(Count(Messages(), "WARNING: 2 cells are valid in only one of the zone grid and "
                              "zonegrid_soilmodel.grd"),
            1u);
  EXPECT_EQ(soil->Cells().size(), 4u);
  EXPECT_EQ(soil->Subbasins().count, 2);
  EXPECT_EQ(soil->Subbasins().largestCode, 2);
  // Subbasin 1 loses its second cell and keeps one; subbasin 2 keeps all three.
  EXPECT_DOUBLE_EQ(soil->Subbasins().zones[1].sx, 1);
  EXPECT_DOUBLE_EQ(soil->Subbasins().zones[2].sx, 3);
  for (const char* g : {"saturation_deficite", "unsaturated_zone_storage", "interflow_itorage",
                        "inaktive_soil_moisture", "inaktive_field_capacity",
                        "saturated_soil_partition", "directflow", "interflow", "peakflow"}) {
    EXPECT_EQ(At(g, 1, 2), X) << g;
    EXPECT_EQ(At(g, 2, 3), X) << g;
    EXPECT_NE(At(g, 1, 1), X) << g;
  }
  // The mean deficit averages no nodata.
  EXPECT_FLOAT_EQ(soil->State().SDmean[1], 60);
  EXPECT_FLOAT_EQ(soil->State().SDmean[2], 60);
  EXPECT_EQ(At("hydraulic_conductivity", 1, 2), X);
}

}  // namespace
