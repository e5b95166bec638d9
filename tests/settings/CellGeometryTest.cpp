/*
 * Checks how start-up fills in the geometry of the cells: extents in x and y, relative area and
 * corner coordinates, plus the highest elevation. Most tests change the fixture's zones, elevation
 * or list of standard grids, write input files with Given, run StartUp and then read the grid
 * store, the derived files beside the zone grid and the printed messages. StartUp releases the
 * previous settings object and store first, so one test can run many cases in a loop, but files on
 * disk stay from case to case. The last test calls the cell-size calculation directly, without a
 * catchment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>

#include "CatchmentStartUp.h"
#include "settings/CellSizes.h"

namespace {

namespace fs = std::filesystem;
// Pairs the extension that replaces that of the zone grid's file with the name under which the
// same grid is found in the store.
struct Derived {
  const char* suffix;
  const char* name;
};
const Derived kDerived[] = {{"$csx", "CellSizeX"},
                            {"$csy", "CellSizeY"},
                            {"$rca", "RelCellArea"},
                            {"$cx", "CoordX"},
                            {"$cy", "CoordY"}};

using CellGeometry = CatchmentStartUp;

// With no geometry grid named in the control file, all five grids are derived from the zone grid's
// header alone: cell size 100, corner 1000/2000.
TEST_F(CellGeometry, WithoutGivenGridsEveryCellHasTheNominalSizeAndRegularCoordinates) {
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("Checking cell sizes for variable Cells...\n"), std::string::npos);
  const TestGrid x = Values("CellSizeX"), y = Values("CellSizeY"), area = Values("RelCellArea");
  const TestGrid cx = Values("CoordX"), cy = Values("CoordY");
  // Values returns an empty grid for a name that is not in the store, so this stops the test
  // before cells of a missing grid are looked up.
  ASSERT_FALSE(cy.values.empty());
  for (int32_t i = 1; i <= 5; ++i) {
    for (int32_t j = 1; j <= 6; ++j) {
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      if (!InDomain(i, j)) {
        for (const TestGrid* g : {&x, &y, &area, &cx, &cy}) EXPECT_EQ(g->at(i, j), X);
        continue;
      }
      EXPECT_EQ(x.at(i, j), 100);
      EXPECT_EQ(y.at(i, j), 100);
      EXPECT_EQ(area.at(i, j), 1);
      // Column 1 gives 1000 and column 6 gives 1500. Rows count from the north, so y runs the
      // other way: row 5 gives 2000 and row 1 gives 2400.
      EXPECT_EQ(cx.at(i, j), 1000 + 100 * (j - 1));  // the cell's western edge
      EXPECT_EQ(cy.at(i, j), 2000 + 100 * (5 - i));  // its southern edge
    }
  }
  // each written once beside the zone grid, holding what the store holds
  for (const Derived& d : kDerived) {
    const std::string file = std::string("data/zones.") + d.suffix;
    ASSERT_TRUE(fs::exists(file)) << file;
    const int32_t i = Index(d.name);
    EXPECT_EQ(store[static_cast<size_t>(i)].fileName, file);
    EXPECT_EQ(store[static_cast<size_t>(i)].writeMode, 0);
    TestGrid inStore = zones;
    inStore.CopyFrom(store[static_cast<size_t>(i)].data);
    // Compares the whole grid, cells outside the domain included, so the file must carry the same
    // no-data values as the store.
    EXPECT_EQ(ReadBinaryGrid(file).grid.values, inStore.values) << file;
    // Removed so that the check after EndOfStep can tell whether a file was written a second time;
    // with write mode 0 none may come back.
    fs::remove(file);
  }
  settingsObject->EndOfStep(24, 1, 1, 1995);
  for (const Derived& d : kDerived)
    EXPECT_FALSE(fs::exists(std::string("data/zones.") + d.suffix)) << d.suffix;

  ModelSettings s;
  settingsObject->GetSettings(s);
  // the land-use and albedo grids, the derived grids, the vegetation grids
  EXPECT_EQ(s.gridCount, 2 + 5 + 10);
}

TEST_F(CellGeometry, GivenCellSizeGridsAreUsedAndTheMissingOnesDerivedFromThem) {
  struct Case {
    float x, y, area;  // given uniform values, 0 = not given
    float expectX, expectY, expectArea;
    size_t warnings;
  };
  // A missing value follows from area = x * y / (100 * 100). Area 4 alone gives square cells of
  // 100 * sqrt(4) = 200; x 50 with area 1 gives y = 10000 / 50 = 200; y 50 with area 2 gives x =
  // 20000 / 50 = 400. With all three given nothing is changed, and an area of 1.00002 against 1 is
  // 0.002 % too large, which warns once for each of the 26 domain cells.
  const Case cases[] = {
      {0, 0, 4, 200, 200, 4, 0},
      {50, 200, 0, 50, 200, 1, 0},
      {50, 0, 0, 50, 100, 0.5f, 0},  // one extent alone keeps the other nominal
      {0, 200, 0, 100, 200, 2, 0},
      {50, 0, 1, 50, 200, 1, 0},
      {0, 50, 2, 400, 50, 2, 0},
      {100, 100, 1, 100, 100, 1, 0},
      {100, 100, 1.00002f, 100, 100, 1.00002f, kDomainCells},
      {100, 100, 0.5f, 100, 100, 0.5f, 0},  // a smaller area is no mismatch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "given " << c.x << " " << c.y << " " << c.area);
    std::vector<std::pair<std::string, std::string>> given;
    // Writes a uniform grid and lists it for the control file; 0 leaves it out of both, so the
    // start-up has to derive it.
    const auto give = [&](float value, const std::string& file, const std::string& name) {
      if (value == 0) return;
      Given(file, value);
      given.push_back({file, name});
    };
    give(c.x, "data/csx.grd", "CellSizeX");
    give(c.y, "data/csy.grd", "CellSizeY");
    give(c.area, "data/rca.grd", "RelCellArea");
    StandardGrids(given);
    // Derived files of the case before would otherwise still lie there and spoil the checks that a
    // given grid gets no derived file.
    for (const Derived& d : kDerived) fs::remove(std::string("data/zones.") + d.suffix);
    ASSERT_EQ(StartUp(), 0) << Messages();

    const TestGrid x = Values("CellSizeX"), y = Values("CellSizeY"), area = Values("RelCellArea");
    for (int32_t i = 1; i <= 5; ++i) {
      for (int32_t j = 1; j <= 6; ++j) {
        const bool inside = InDomain(i, j);
        EXPECT_FLOAT_EQ(x.at(i, j), inside ? c.expectX : X);  // given grids too
        EXPECT_FLOAT_EQ(y.at(i, j), inside ? c.expectY : X);
        EXPECT_FLOAT_EQ(area.at(i, j), inside ? c.expectArea : X);
      }
    }
    EXPECT_EQ(Count(Messages(), "by more than 0.001%%\n"), c.warnings) << Messages();
    // a given grid stays in its own entry; only the derived ones get files
    EXPECT_EQ(store[static_cast<size_t>(Index("CellSizeX"))].fileName == "data/csx.grd", c.x != 0);
    EXPECT_EQ(fs::exists("data/zones.$csx"), c.x == 0);
    EXPECT_EQ(fs::exists("data/zones.$csy"), c.y == 0);
    EXPECT_EQ(fs::exists("data/zones.$rca"), c.area == 0);
    if (c.warnings > 0) {
      EXPECT_NE(
          Messages().find("Cell size Y (100, from data/csy.grd) times\ncell size X (100, from "
                          "data/csx.grd) \ndivided by the mean cell area is 1 and differs from "
                          "\nthe relative grid cell size 1.00002 (from data/rca.grd) by more "
                          "than 0.001%%\n"),
          std::string::npos);
    }
  }
}

// Zero and negative extents pass the grid reader and are refused by the geometry check with code
// 64; NaN and infinity already fail in the reader with code 22.
TEST_F(CellGeometry, AGivenCellSizeThatIsNotPositiveEndsTheStartUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    bool xGiven, yGiven;
    float bad;  // at row 2, column 3
    std::string message;
  };
  const Case cases[] = {
      {true, false, 0,
       "cell size in x direction is zero at row 2, column 3,\n"
       "read from file data/csx.grd\n"},
      {true, false, -5, "cell size in x direction"},
      {true, false, nan, "cell size in x direction"},
      {false, true, 0,
       "cell size in y direction is zero at row 2, column 3,\n"
       "read from file data/csy.grd\n"},
      {false, true, inf, "cell size in y direction"},
      {true, true, 0, "cell size in y direction"},  // x given as well
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<float> bad(zones.values.size(), 100);
    // The values lie row by row from 0, so row 2, column 3 is index 1 * 6 + 2 = 8.
    bad[1 * 6 + 2] = c.bad;
    bad[0] = 0;  // outside the domain: no error
    std::vector<std::pair<std::string, std::string>> given;
    if (c.xGiven) given.push_back({"data/csx.grd", "CellSizeX"});
    if (c.yGiven) given.push_back({"data/csy.grd", "CellSizeY"});
    // When both grids are given, x is valid throughout, so the error has to come from y. Otherwise
    // both files hold the bad cell, but just the one listed in the control file counts.
    Given("data/csx.grd", c.yGiven && c.xGiven ? std::vector<float>(bad.size(), 100) : bad);
    Given("data/csy.grd", bad);
    StandardGrids(given);
    // a cell that is no finite number is refused by the grid reader
    const bool finite = std::isfinite(c.bad);
    EXPECT_EQ(StartUp(), finite ? 64 : 22);
    EXPECT_NE(Messages().find(finite ? c.message : " in row 2, col 3: "), std::string::npos)
        << Messages();
  }
}

// The area is checked both when the extents must be derived from it and when they are given as
// well; valid extents do not make up for a bad area.
TEST_F(CellGeometry, AGivenRelativeCellAreaThatIsNotPositiveEndsTheStartUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    bool extentsGiven;  // CellSizeX and CellSizeY given as well
    float bad;          // at row 2, column 3
  };
  const Case cases[] = {{false, 0}, {false, -1}, {false, nan}, {false, inf},
                        {true, 0},  {true, -0.5f}, {true, nan}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bad << (c.extentsGiven ? " with extents" : ""));
    std::vector<float> area(zones.values.size(), 1);
    area[1 * 6 + 2] = c.bad;
    area[0] = 0;  // outside the domain: no error
    Given("data/rca.grd", area);
    // Written in every case, but without effect unless the two files are also listed below.
    Given("data/csx.grd", 100);
    Given("data/csy.grd", 100);
    std::vector<std::pair<std::string, std::string>> given{{"data/rca.grd", "RelCellArea"}};
    if (c.extentsGiven) {
      given.push_back({"data/csx.grd", "CellSizeX"});
      given.push_back({"data/csy.grd", "CellSizeY"});
    }
    StandardGrids(given);
    const bool finite = std::isfinite(c.bad);
    EXPECT_EQ(StartUp(), finite ? 64 : 22);
    EXPECT_NE(Messages().find(finite ? "relative cell area is not a positive number at row 2, "
                                       "column 3,\nread from file data/rca.grd\n"
                                     : "error reading grid data/rca.grd in row 2, col 3: "),
              std::string::npos)
        << Messages();
    // The start-up ends before the coordinates are derived, so no coordinate file may appear.
    EXPECT_FALSE(fs::exists("data/zones.$cx"));
  }
}

// Columns 1 and 2 are 50 wide and row 4 is 150 high, so a coordinate that used the nominal size or
// the wrong neighbour would show.
TEST_F(CellGeometry, CoordinatesSumTheCellSizesToTheWestAndBelow) {
  std::vector<float> x, y;
  for (int32_t i = 1; i <= 5; ++i) {
    for (int32_t j = 1; j <= 6; ++j) {
      x.push_back(j <= 2 ? 50.0f : 100.0f);
      y.push_back(i == 4 ? 150.0f : 100.0f);
    }
  }
  Given("data/csx.grd", x);
  Given("data/csy.grd", y);
  StandardGrids({{"data/csx.grd", "CellSizeX"}, {"data/csy.grd", "CellSizeY"}});
  ASSERT_EQ(StartUp(), 0) << Messages();
  const TestGrid cx = Values("CoordX"), cy = Values("CoordY");
  struct Expect {
    int32_t row, col;
    float x, y;
  };
  // Row 5 starts in column 2 at 1000 + 100, the nominal offset, then adds 50 for column 3 and 100
  // each for columns 4 and 5. Cell 3/6 has x = 1000 + 50 + 50 + 3 * 100 = 1400 and y = 2000 + 100
  // + 150 = 2250. Cell 2/1 stays at 2000 + 3 * 100 = 2300, although the taller row 4 lifts row 2
  // to 2350 in other columns.
  const Expect expected[] = {
      // the southern row sums from its first domain cell, on yllcorner
      {5, 2, 1100, 2000},
      {5, 3, 1150, 2000},
      {5, 5, 1350, 2000},
      // rows above sum from xllcorner and stand on the row below
      {4, 1, 1000, 2100},
      {4, 2, 1050, 2100},
      {4, 3, 1100, 2100},
      {3, 6, 1400, 2250},  // row 4 is 150 high
      {1, 2, 1100, 2450},  // the cell to its west lies outside: cs
      {2, 1, 1000, 2300},  // column 1 keeps its regular y
  };
  for (const Expect& e : expected) {
    EXPECT_FLOAT_EQ(cx.at(e.row, e.col), e.x) << e.row << "/" << e.col;
    EXPECT_FLOAT_EQ(cy.at(e.row, e.col), e.y) << e.row << "/" << e.col;
  }
  EXPECT_EQ(cx.at(1, 1), X);
  EXPECT_EQ(cy.at(5, 6), X);
}

TEST_F(CellGeometry, DerivedFilesLieBesideTheZoneGridAndCoordinatesAreAlwaysDerived) {
  struct Case {
    std::string zoneFile, coordX;
  };
  const Case cases[] = {
      {"da.ta/zones", "da.ta/zones.$cx"},  // a dot in a directory is never cut
      {"da.ta/zones.v2.grd", "da.ta/zones.v2.$cx"},
      {"zones.grd", "zones.$cx"},
  };
  for (const Case& c : cases) {
    zoneFile = c.zoneFile;
    // The value 5 is far from any real coordinate here, which tells the given grid from the
    // derived one.
    Given("data/coordx.grd", 5);
    StandardGrids({{"data/coordx.grd", "CoordX"}});
    ASSERT_EQ(StartUp(), 0) << Messages();
    EXPECT_TRUE(fs::exists(c.coordX)) << c.coordX;
    // the given grid stays first in the store; the derived one follows
    const int32_t given = Index("CoordX");
    EXPECT_EQ(store[static_cast<size_t>(given)].fileName, "data/coordx.grd");
    int32_t derived = 0;
    // FindGrid returned the first entry of this name, so the derived one is looked for behind it;
    // 0 means none was found.
    for (int32_t i = given + 1; i < kGridStoreLimit; ++i)
      if (store[static_cast<size_t>(i)].internalName == "CoordX") derived = i;
    ASSERT_NE(derived, 0);
    EXPECT_EQ(store[static_cast<size_t>(derived)].fileName, c.coordX);
    // Column 3 starts at 1000 + 2 * 100 = 1200.
    EXPECT_EQ(store[static_cast<size_t>(derived)].data[2][3], 1200);
  }
}

// The maximum is taken from the first to the last domain cell of a row, so the hole at 3/3 counts
// with 5000 while the 9000 in the corner does not. The search starts at -9999, which remains the
// result when all elevations within the extents are lower.
TEST_F(CellGeometry, MaximumElevationOverTheRowExtents) {
  zones.at(3, 3) = X;  // a hole inside its row's extent counts
  struct Case {
    float hole, outside, elsewhere;
    float maximum;
  };
  const Case cases[] = {
      {5000, 9000, 300, 5000}, {-20000, 9000, -20000, -9999},  // nothing above the start value
  };
  for (const Case& c : cases) {
    dem = zones.With(std::vector<float>(zones.values.size(), c.elsewhere));
    dem.at(3, 3) = c.hole;
    dem.at(1, 1) = c.outside;  // left of row 1's first domain cell
    ASSERT_EQ(StartUp(), 0) << Messages();
    EXPECT_EQ(settingsObject->GetMaxElevation(), c.maximum);
  }
}

// With a nominal size of 25 the full cell is 625: x 10 alone gives area 10 * 25 / 625 = 0.4, and
// area 0.25 alone gives extents of 25 * sqrt(0.25) = 12.5. The flags, not the zeros, say which
// values are given.
TEST(CellSizeKernel, ExtentsAreNeverLeftAtZero) {
  using cellsizes::GivenGrids;
  struct Case {
    GivenGrids given;
    float x, y, area;
    float expectX, expectY, expectArea;
  };
  const Case cases[] = {
      {{false, false, false}, 0, 0, 0, 25, 25, 1},
      {{true, false, false}, 10, 0, 0, 10, 25, 0.4f},
      {{false, true, false}, 0, 50, 0, 25, 50, 2},
      {{false, false, true}, 0, 0, 0.25f, 12.5f, 12.5f, 0.25f},
  };
  for (const Case& c : cases) {
    // Copies, because MakeConsistent writes its results into the variables passed to it.
    float x = c.x, y = c.y, area = c.area;
    EXPECT_FALSE(cellsizes::MakeConsistent(c.given, 25, x, y, area));
    EXPECT_FLOAT_EQ(x, c.expectX);
    EXPECT_FLOAT_EQ(y, c.expectY);
    EXPECT_FLOAT_EQ(area, c.expectArea);
  }
}

}  // namespace
