/*
 * Checks what the start-up does with a soil grid and with an ice grid. Soil codes are first
 * compared with the soil table, then replaced by their table indices, and finally turned into
 * three parameter grids written beside the soil grid; a code the table lacks ends the run before
 * the later steps. The glacier tests check that ice and firn fill whole zones. Each test sets its
 * grids and table before StartUp and then judges the return code, the messages, the grids in
 * memory and the files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CatchmentStartUp.h"
#include "settings/CodeGrids.h"
#include "settings/SoilGrids.h"

namespace {

namespace fs = std::filesystem;

const std::string kRule =
    "-----------------------------------------------------------------------\n";

TEST(CodeGridKernel, RenumberingJudgesEveryValueAsReadByItsTruncatedCode) {
  // The position in the list is the index and element 0 is unused, so code 20 becomes 1 and code
  // 10 becomes 2. A value is matched by its whole part: 10.5 counts as 10 and becomes 2.
  const codegrids::Renumbering r({0, 20, 10});
  EXPECT_EQ(r.Apply(10), 2);
  EXPECT_EQ(r.Apply(20), 1);
  EXPECT_EQ(r.Apply(10.5f), 2);
  EXPECT_EQ(r.Apply(7), 7);  // no table code: as read
  EXPECT_EQ(r.Apply(-9999), -9999);
  EXPECT_TRUE(std::isnan(r.Apply(std::numeric_limits<float>::quiet_NaN())));
  // a code that is its own index stays as read, fraction and all
  EXPECT_EQ(codegrids::Renumbering({0, 1, 20}).Apply(1.5f), 1.5f);
  // When every code equals its index there is nothing to replace.
  EXPECT_TRUE(codegrids::Renumbering({0, 1, 2, 3}).Empty());
  // a code listed twice: its last index other than itself, as the pass per index gives
  EXPECT_EQ(codegrids::Renumbering({0, 2, 2}).Apply(2), 1);
  // Code 1 is listed at 1 and 2. Index 1 is the code itself, so 2 is what remains, while code 2 in
  // the line before ends as 1.
  EXPECT_EQ(codegrids::Renumbering({0, 1, 1}).Apply(1), 2);

  // Truncation, not rounding: 10.9 is code 10, whereas 9.9 is code 9 and not in the table.
  EXPECT_TRUE(codegrids::IsTableCode(10.9f, {0, 20, 10}));
  EXPECT_FALSE(codegrids::IsTableCode(9.9f, {0, 20, 10}));
  EXPECT_FALSE(codegrids::IsTableCode(0, {0, 20, 10}));  // element 0 is no code
  EXPECT_FALSE(codegrids::IsTableCode(std::numeric_limits<float>::infinity(), {0, 20}));
}

TEST(SoilGridKernel, ValuesOfOneCell) {
  // Depth in metres times field capacity in percent times 10 gives millimetres: 1.2 x 25 x 10 =
  // 300.
  EXPECT_FLOAT_EQ(soilgrids::AvailableSoilMoisture(1.2f, 25), 300);
  EXPECT_FLOAT_EQ(soilgrids::FillablePorosity(35), 0.35f);
  // The value is truncated and must then lie between 1 and the number of soils, here 3; anything
  // else gives 0.
  EXPECT_EQ(soilgrids::SoilIndex(2.7f, 3), 2);
  EXPECT_EQ(soilgrids::SoilIndex(0, 3), 0);
  EXPECT_EQ(soilgrids::SoilIndex(4, 3), 0);
  EXPECT_EQ(soilgrids::SoilIndex(-9999, 3), 0);
}

// The catchment of CatchmentStartUp: zone 1 in columns 1 to 3, zone 2 in
// columns 4 to 6, the four corners outside.
class SoilGrids : public CatchmentStartUp {
 protected:
  void SetUp() override {
    CatchmentStartUp::SetUp();
    // Land use 1 everywhere, rooted 1.2 m deep all year.
    control.sections["[landuse_table]"] =
        "1\n1 forest method = VariableDayCount {\n"
        "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
        "  Albedo = 0.15 0.15; rsc = 90 65; LAI = 5 8; Z0 = 1.6 1.6; VCF = 0.9 0.95;\n"
        "  RootDepth = 1.2 1.2; AltDep = 0 0;\n}\n";
  }
  // Zone 1 holds west, zone 2 east; the corners the values given.
  static std::vector<float> ByZone(float west, float east, float corner = 1) {
    // Five rows of six: cell (row, column) is element (row - 1) x 6 + column - 1, so element 14 is
    // row 3, column 3. The corners are elements 0, 5, 24 and 29.
    return {corner, west, west, east, east, corner,  //
            west,   west, west, east, east, east,    //
            west,   west, west, east, east, east,    //
            west,   west, west, east, east, east,    //
            corner, west, west, east, east, corner};
  }
  // The file name matters beyond reading, since the names of the derived grids are formed from it.
  void SoilGrid(const std::vector<float>& values, const std::string& file = "data/soil.grd") {
    Given(file, values);
    StandardGrids({{file, "soil_types"}});
  }
  // The first line is the number of entries, and each entry starts with its code. In "10 loam 25
  // 35 0.00001 300" the numbers 25, 35 and 0.00001 lead to the moisture, porosity and conductivity
  // grids.
  void SoilTable(const std::string& text) { control.sections["[soil_table]"] = text; }
};

TEST_F(SoilGrids, ASoilCodeOfTheDomainThatTheTableLacksEndsTheStartUpWith32) {
  std::vector<float> soil = ByZone(1, 1.7f);  // 1.7 is soil 1
  soil[0] = 9;                                // outside: not checked
  SoilGrid(soil);
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Values("soil_types").at(1, 1), 9);  // no table code: as read

  soil[14] = 7;  // row 3, column 3
  SoilGrid(soil);
  // The successful first run wrote this file; without the removal the last check could not tell
  // whether the failing run made it again.
  fs::remove("data/soil.$fk");
  EXPECT_EQ(StartUp(), 32);
  EXPECT_NE(Messages().find("1.: checking soil type codes\n\n\n" + kRule +
                            "soil type 7 in grid data/soil.grd (soil_types)\nis not present in "
                            "the control file \n" +
                            kRule + "\n"),
            std::string::npos)
      << Messages();
  // The second heading must be absent: the unknown code ends the start-up before a value is
  // replaced.
  EXPECT_EQ(Messages().find("2.:replacing soil type codes"), std::string::npos);
  EXPECT_FALSE(fs::exists("data/soil.$fk"));
}

TEST_F(SoilGrids, CodesAreRenumberedToTableIndicesWithoutChaining) {
  SoilTable("2\n20 sand 10 40 0.0002 200\n10 loam 25 35 0.00001 300\n");
  std::vector<float> soil = ByZone(10, 20, 20);  // 20 also outside: renumbered, not checked
  soil[5] = 7;                                   // outside, no table code
  // Element 6 is row 2, column 1, inside the domain, so the fraction must pass the check and be
  // renumbered with the rest of the west.
  soil[6] = 10.5f;                               // code 10
  SoilGrid(soil);
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("1.: checking soil type codes\n2.:replacing soil type codes "
                            "data/soil.grd\n20 replaced by 1 ...\n10 replaced by 2 ...\n"),
            std::string::npos)
      << Messages();
  const TestGrid s = Values("soil_types");
  // Loam is the second table entry and sand the first, so the west becomes 2 and the east 1.
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j)
      if (InDomain(i, j)) {
        EXPECT_EQ(s.at(i, j), j <= 3 ? 2 : 1) << i << "/" << j;
      }
  // Corners are renumbered too where they hold a table code: 20 becomes 1 at (1,1) and (5,1),
  // while the 7 at (1,6) stays.
  EXPECT_EQ(s.at(1, 1), 1);
  EXPECT_EQ(s.at(1, 6), 7);
  EXPECT_EQ(s.at(5, 1), 1);

  // codes that are indices of other entries: replaced one after the other
  // in place, 2 would become 1 and then 2 again
  SoilTable("2\n2 sand 10 40 0.0002 200\n1 loam 25 35 0.00001 300\n");
  SoilGrid(ByZone(1, 2));
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("2 replaced by 1 ...\n1 replaced by 2 ...\n"), std::string::npos);
  // The corners held the default 1 and so become 2 like the west. The whole grid is compared,
  // which would reveal any cell that was replaced twice.
  EXPECT_EQ(Values("soil_types").values, ByZone(2, 1, 2));
}

TEST_F(SoilGrids, CodesThatAreAlreadyTheirIndicesPrintOnlyTheTwoHeadings) {
  SoilTable("2\n1 loam 25 35 0.00001 300\n2 sand 10 40 0.0002 200\n");
  SoilGrid(ByZone(1, 2));
  ASSERT_EQ(StartUp(), 0) << Messages();
  const std::string m = Messages();
  EXPECT_NE(m.find("1.: checking soil type codes\n2.:replacing soil type codes data/soil.grd\n"),
            std::string::npos)
      << m;
  // Codes that equal their indices are not reported as replaced.
  EXPECT_EQ(Count(m, " replaced by "), 0u) << m;
  EXPECT_EQ(Values("soil_types").values, ByZone(1, 2));
}

TEST_F(SoilGrids, ParameterGridsOfTheRenumberedSoilsAreWrittenBesideTheSoilGrid) {
  SoilTable("2\n20 sand 10 40 0.0002 200\n10 loam 25 35 0.00001 300\n");
  SoilGrid(ByZone(10, 20));  // loam in the west, sand in the east
  ASSERT_EQ(StartUp(), 0) << Messages();
  struct Grid {
    const char* name;
    const char* file;
    float west, east;
  };
  // Loam in the west gives 25 x 1.2 x 10 = 300 and sand in the east 10 x 1.2 x 10 = 120; the
  // porosities are 35 and 40 percent as fractions. The table lists sand first, so a mix-up of code
  // and index would swap the two columns or find no entry.
  const Grid grids[] = {
      {"available_soil_moisture", "data/soil.$fk", 300, 120},  // FCap 25 x 1.2 m x 10
      {"hydraulic_conductivity", "data/soil.$k", 0.00001f, 0.0002f},
      {"fillable_porosity", "data/soil.$na", 0.35f, 0.40f},
  };
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.name);
    const int32_t index = Index(g.name);
    ASSERT_NE(index, 0);
    const gridinfo& entry = store[static_cast<size_t>(index)];
    EXPECT_EQ(entry.fileName, g.file);
    EXPECT_EQ(entry.writeMode, 0);
    ASSERT_TRUE(fs::exists(g.file));
    const BinaryGridFile written = ReadBinaryGrid(g.file);
    const TestGrid inMemory = Values(g.name);
    for (int32_t i = 1; i <= 5; ++i) {
      for (int32_t j = 1; j <= 6; ++j) {
        SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
        if (!InDomain(i, j)) {
          // The soil grid has code 1 in the corners, yet the written grids must hold nodata there:
          // the domain decides, not the soil value.
          EXPECT_EQ(written.grid.at(i, j), -9999);
          continue;
        }
        EXPECT_FLOAT_EQ(written.grid.at(i, j), j <= 3 ? g.west : g.east);
        EXPECT_EQ(inMemory.at(i, j), written.grid.at(i, j));
      }
    }
  }

}

TEST_F(SoilGrids, DerivedNamesCutOnlyTheFileNamesExtension) {
  fs::create_directories("data.v2");
  // The only dot is in the directory name. Cutting the path at its last dot would give data.$fk,
  // outside the directory.
  SoilGrid(ByZone(1, 1), "data.v2/soil");
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_TRUE(fs::exists("data.v2/soil.$fk"));
  EXPECT_TRUE(fs::exists("data.v2/soil.$k"));
  EXPECT_TRUE(fs::exists("data.v2/soil.$na"));
  EXPECT_FLOAT_EQ(ReadBinaryGrid("data.v2/soil.$fk").grid.at(3, 3), 300);
}

TEST_F(SoilGrids, AGivenParameterGridIsKeptAndOnlyTheOthersAreWritten) {
  Given("data/soil.grd", ByZone(1, 1));
  Given("data/k.grd", 0.5f);
  StandardGrids({{"data/soil.grd", "soil_types"},
                 {"data/k.grd", "hydraulic_conductivity"}});
  ASSERT_EQ(StartUp(), 0) << Messages();
  const int32_t k = Index("hydraulic_conductivity");
  ASSERT_NE(k, 0);
  EXPECT_EQ(store[static_cast<size_t>(k)].fileName, "data/k.grd");
  // All 30 cells keep 0.5, the corners included, so the given grid is neither recalculated nor
  // masked.
  EXPECT_EQ(Values("hydraulic_conductivity").values, std::vector<float>(30, 0.5f));
  EXPECT_FALSE(fs::exists("data/soil.$k"));
  EXPECT_TRUE(fs::exists("data/soil.$fk"));
  EXPECT_TRUE(fs::exists("data/soil.$na"));
}

TEST_F(SoilGrids, WithoutASoilGridNoSoilGridIsMade) {
  ASSERT_EQ(StartUp(), 0) << Messages();  // no root depth needed either
  for (const char* name :
       {"available_soil_moisture", "hydraulic_conductivity", "fillable_porosity"})
    EXPECT_EQ(Index(name), 0) << name;
  EXPECT_EQ(Messages().find("checking soil type codes"), std::string::npos);
  // Without a soil grid there is no name to derive file names from, so the directory is searched
  // by extension.
  for (const auto& f : fs::directory_iterator("data")) {
    const std::string extension = f.path().extension().string();
    EXPECT_TRUE(extension != ".$fk" && extension != ".$k" && extension != ".$na") << f.path();
  }
}

// ---- glacier check ----------------------------------------------------------------

class GlacierCheck : public CatchmentStartUp {
 protected:
  void IceFirn(const std::vector<float>& values) {
    Given("data/ice.grd", values);
    StandardGrids({{"data/ice.grd", "ice_firn"}});
  }
  // Zone 1 without ice, zone 2 ice and firn; the corners 5.
  static std::vector<float> GlacierEast() {
    // Zone 2 holds nothing but 1 for ice and 2 for firn. The 5 in the corners would be an error
    // inside a glacier zone.
    return {5, 0, 0, 1, 2, 5,  //
            0, 0, 0, 1, 1, 2,  //
            0, 0, 0, 2, 2, 2,  //
            0, 0, 0, 1, 1, 1,  //
            5, 0, 0, 1, 2, 5};
  }
  static std::string ZoneError() {
    // The message is matched character by character, so spelling and line breaks have to agree
    // with what the start-up prints.
    return "error in subbasin codes with respect to the codes in the ice_firn_grid:\n"
           "glaciers (which have the codes 1 for ice and 2 for firn) have to be defined \n"
           "as an own subbasin (each glacier may ba a single subbasin or several \n"
           "glaciers may form a subbasin, this is free). It is not allowed that a \n"
           "glacier-subbasin (defined within the zone-grid!) has codes in the \n"
           "ice_firn_grid which are different from 1 (for ice) or 2 (for firn).\n"
           "It is also not allowed, that ice or firn in the glacier grid are somewhere\n"
           "outside of a glacier-subbasin (e.g., the matching cells in the zone grid and\n"
           "in the ice_firn_grid have to coincide).\n";
  }
};

TEST_F(GlacierCheck, WithoutAnIceGridALineIsPrintedAndTheRunGoesOn) {
  ASSERT_EQ(StartUp(), 0) << Messages();
  // the search stops at the first entry without a file name
  EXPECT_NE(Messages().find("ice-grid not found in memory (at position " +
                            std::to_string(settingsObject->FirstFreeGridIndex()) + ")\n"),
            std::string::npos)
      << Messages();
}

TEST_F(GlacierCheck, AGlacierZoneHoldsOnlyIceAndFirn) {
  IceFirn(GlacierEast());  // zone 1 has no ice: not checked; the corners lie outside
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Messages().find("ice-grid not found"), std::string::npos);

  std::vector<float> noIce = GlacierEast();
  for (float& v : noIce)
    if (v == 0) v = -1;  // not above 0: no glacier either
  IceFirn(noIce);
  EXPECT_EQ(StartUp(), 0) << Messages();

  // One bad cell is enough, as the zone's other cells still make it a glacier zone: 0 is bare
  // ground, 3 and 0.5 are neither ice nor firn, and -9999 is nodata.
  for (const float odd : {0.0f, 3.0f, 0.5f, -9999.0f}) {
    std::vector<float> ice = GlacierEast();
    ice[16] = odd;  // row 3, column 5, in the glacier zone 2
    IceFirn(ice);
    EXPECT_EQ(StartUp(), 59) << odd;
    EXPECT_NE(Messages().find(ZoneError()), std::string::npos) << odd << Messages();
  }
  // any value above 0 at one cell of zone 1 makes it a glacier zone, whose
  // other cells hold 0
  std::vector<float> ice = GlacierEast();
  // Element 13 is row 3, column 2. The 0.5 marks zone 1 as a glacier, after which it and the zeros
  // around it break the rule.
  ice[13] = 0.5f;
  IceFirn(ice);
  EXPECT_EQ(StartUp(), 59);
}

}  // namespace
