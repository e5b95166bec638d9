/*
 * Checks the slope and aspect grids that are derived from the elevations, from the formula for one
 * cell up to a whole start-up. The kernel tests compare planes with their closed forms and test
 * how missing cells take a mean from their neighbours. The catchment tests use a uniform plane, on
 * which computed and filled cells must agree, and vary its holes, the grids given by the user and
 * the radiation correction that switches the step on. The last tests run the start-up on the real
 * catchment and look for cells without a value, and also compare the coordinate grid headers with
 * their data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CatchmentStartUp.h"
#include "RealCatchmentStartUp.h"
#include "MiniCatchment.h"
#include "settings/SlopeAspect.h"

namespace {

namespace fs = std::filesystem;
// The catchment's plane falls by 50 m per 100 m cell to the east.
const float kPlaneSlope = static_cast<float>(std::atan(0.5f) * 57.29577951307855);

TEST(SlopeAspectKernel, ClosedFormsOfPlanes) {
  struct Case {
    const char* terrain;
    slopeaspect::Stencil z;  // north, west, east, south
    float slope, aspect;
  };
  const float rise45 = 45;
  const float riseHalf = static_cast<float>(std::atan(0.5f) * 57.29577951307855);
  const float diagonal = static_cast<float>(std::atan(std::sqrt(0.5f)) * 57.29577951307855);
  // The gradient is taken across two cells: east 50 and west -50 give 100 / 200 = 0.5, about 26.57
  // degrees. Rising both ways gives sqrt(0.25 + 0.25), about 35.26 degrees. The aspect is the
  // downhill direction, clockwise from north, so ground rising to the east faces west, 270. A flat
  // cell gets 0 for both.
  const Case cases[] = {
      {"rising to the east", {0, -50, 50, 0}, riseHalf, 270},
      {"rising to the west", {0, 50, -50, 0}, riseHalf, 90},
      {"rising to the north", {50, 0, 0, -50}, riseHalf, 180},
      {"rising to the south", {-50, 0, 0, 50}, riseHalf, 0},
      {"rising north and east", {50, -50, 50, -50}, diagonal, 225},
      {"flat", {7, 7, 7, 7}, 0, 0},
      {"100 per cell to the east", {0, 0, 200, 0}, rise45, 270},
  };
  for (const Case& c : cases) {
    const slopeaspect::Terrain t = slopeaspect::FromStencil(c.z, 100);
    EXPECT_FLOAT_EQ(t.slope, c.slope) << c.terrain;
    EXPECT_FLOAT_EQ(t.aspect, c.aspect) << c.terrain;
  }
}

TEST(SlopeAspectKernel, ElevationsAtOrBelowNodataAreMissing) {
  // One unit above nodata still counts as an elevation. A test for equality would not do, because
  // -99999 lies below the model's nodata value and would pass as a height.
  EXPECT_TRUE(slopeaspect::StencilComplete({1, 2, 3, -9998}, -9999));
  EXPECT_FALSE(slopeaspect::StencilComplete({1, 2, 3, -9999}, -9999));
  EXPECT_FALSE(slopeaspect::StencilComplete({1, -99999, 3, 4}, -9999));  // another file's nodata
}

TEST(SlopeAspectKernel, NeighbourMeansOfNumbersAndOfDirections) {
  struct Case {
    std::vector<float> neighbours;  // of the centre of a 3 x 3 grid, the rest nodata
    bool found;
    float plain, direction;
  };
  // Directions are averaged around the circle: 350 and 10 give 0, where the plain mean would point
  // the opposite way at 180. For 270 and 0 the result is 315 instead of 135. Opposite directions
  // such as 0 and 180 cancel out.
  const Case cases[] = {
      {{350, 10}, true, 180, 0},  {{90, 90, 90}, true, 90, 90}, {{0, 90}, true, 45, 45},
      {{270, 0}, true, 135, 315}, {{180, 190}, true, 185, 185}, {{10, 20, 30}, true, 20, 20},
      {{0, 180}, true, 90, 0},  // no direction left: as a flat cell
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    TestGrid g = TestGrid::Filled(3, 3, -9999);
    // Both corners and edges are used, so diagonal neighbours have to count as well.
    const int32_t cells[][2] = {{1, 1}, {1, 3}, {3, 2}, {2, 1}};
    for (size_t k = 0; k < c.neighbours.size(); ++k)
      g.at(cells[k][0], cells[k][1]) = c.neighbours[k];
    // Sixteen floats hold the 3 x 3 grid plus the unused row 0 and column 0.
    std::vector<float> storage(16);
    float* rows[4];
    for (int r = 0; r < 4; ++r) rows[r] = &storage[static_cast<size_t>(r) * 4];
    g.CopyTo(rows);
    float plain = -1, direction = -1;
    EXPECT_EQ(slopeaspect::NeighbourMean(rows, 3, 3, 2, 2, -9999, plain), c.found);
    EXPECT_EQ(slopeaspect::NeighbourDirectionMean(rows, 3, 3, 2, 2, -9999, direction), c.found);
    // Without neighbours the outputs have no expected value, and the messages below would read
    // element 0 of an empty list.
    if (!c.found) continue;
    EXPECT_NEAR(plain, c.plain, 1e-4) << c.neighbours[0];
    EXPECT_NEAR(direction, c.direction, 1e-4) << c.neighbours[0];
    // North has to come out as 0: a tiny negative angle plus 360 can round to 360 in a float,
    // outside the range.
    EXPECT_LT(direction, 360.0f);
  }
}

class SlopeAspect : public CatchmentStartUp {
 protected:
  // The first line of the section is the switch: 1 here turns the slope and aspect step on for the
  // whole fixture, and one test sets it back to 0.
  void SetUp() override {
    CatchmentStartUp::SetUp();
    control.sections["[radiation_correction]"] = "1\n1440\n";
  }
};

TEST_F(SlopeAspect, NothingWithoutTheRadiationCorrection) {
  control.sections["[radiation_correction]"] = "0\n1440\n";
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Index("slope_angle"), 0);
  EXPECT_EQ(Index("slope_aspect"), 0);
  EXPECT_EQ(Messages().find("calculating the lokal topography"), std::string::npos);
  EXPECT_FALSE(fs::exists("data/dem.$sl"));
  EXPECT_FALSE(fs::exists("data/dem.$ex"));
}

TEST_F(SlopeAspect, APlaneFacingEastGivesItsClosedFormInEveryCellBordersFilled) {
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("calculating the lokal topography (aspect, slope ...).. \n"),
            std::string::npos);
  const TestGrid slope = Values("slope_angle"), aspect = Values("slope_aspect");
  ASSERT_FALSE(aspect.values.empty());
  const BinaryGridFile slopeFile = ReadBinaryGrid("data/dem.$sl");
  const BinaryGridFile aspectFile = ReadBinaryGrid("data/dem.$ex");
  for (int32_t i = 1; i <= 5; ++i) {
    for (int32_t j = 1; j <= 6; ++j) {
      // Border cells lack a neighbour for the stencil and take a mean of filled cells. On a plane
      // that mean equals the computed value, so one expectation fits the whole domain.
      if (!InDomain(i, j)) continue;
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      EXPECT_NEAR(slope.at(i, j), kPlaneSlope, 1e-4);
      EXPECT_NEAR(aspect.at(i, j), 90, 1e-4);
      // The files must hold the same floats as the grids in memory, hence the comparison without a
      // tolerance.
      EXPECT_EQ(slopeFile.grid.at(i, j), slope.at(i, j));
      EXPECT_EQ(aspectFile.grid.at(i, j), aspect.at(i, j));
    }
  }
  EXPECT_EQ(store[static_cast<size_t>(Index("slope_angle"))].writeMode, 0);
}

TEST_F(SlopeAspect, ElevationHolesNeverTurnIntoSteepSlopes) {
  // -99999 is the elevation file's own nodata, below the model's -9999
  for (const float hole : {-9999.0f, -99999.0f}) {
    // The hole carries the file's own nodata value. It is in the stencils of its four direct
    // neighbours; read as a height it would make a drop of thousands of metres over 200 m, close
    // to 90 degrees.
    dem.nodata = hole;
    dem.at(3, 3) = hole;
    ASSERT_EQ(StartUp(), 0) << Messages();
    const TestGrid slope = Values("slope_angle"), aspect = Values("slope_aspect");
    for (int32_t i = 1; i <= 5; ++i) {
      for (int32_t j = 1; j <= 6; ++j) {
        if (!InDomain(i, j)) continue;
        EXPECT_NEAR(slope.at(i, j), kPlaneSlope, 1e-4) << hole << " " << i << "/" << j;
        EXPECT_NEAR(aspect.at(i, j), 90, 1e-4) << hole << " " << i << "/" << j;
      }
    }
  }
}

TEST_F(SlopeAspect, GivenGridsAreLeftAsRead) {
  Given("data/slope.grd", 7);
  StandardGrids({{"data/slope.grd", "slope_angle"}});
  ASSERT_EQ(StartUp(), 0) << Messages();
  // A given slope of 7 differs from the plane's slope, so a recalculated or filled cell would show
  // up. The missing aspect is still derived and written on its own.
  EXPECT_EQ(Values("slope_angle").at(1, 2), 7);  // a border cell, untouched
  EXPECT_NEAR(Values("slope_aspect").at(1, 2), 90, 1e-4);
  EXPECT_FALSE(fs::exists("data/dem.$sl"));
  EXPECT_TRUE(fs::exists("data/dem.$ex"));

  Given("data/aspect.grd", 33);
  StandardGrids({{"data/slope.grd", "slope_angle"}, {"data/aspect.grd", "slope_aspect"}});
  // The first run left this file behind; it has to go, or the last check would find the old one.
  fs::remove("data/dem.$ex");
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(Values("slope_aspect").at(3, 3), 33);
  EXPECT_EQ(Messages().find("calculating the lokal topography"), std::string::npos);
  EXPECT_FALSE(fs::exists("data/dem.$ex"));
}

TEST_F(SlopeAspect, EveryCellWithAnElevationGetsAValueHoweverManyPassesThatTakes) {
  struct Case {
    const char* layout;
    std::vector<std::pair<int32_t, int32_t>> holes;  // cells without an elevation
    std::vector<std::pair<int32_t, int32_t>> empty;  // cells with one that keep no value
  };
  std::vector<std::pair<int32_t, int32_t>> allButOne;
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j)
      if (i != 3 || j != 3) allButOne.push_back({i, j});
  // In the first layout (2,2) lacks its northern neighbour and (3,2) its eastern one, so both
  // start without a value and leave (2,1) nothing to take. In the second no stencil is complete,
  // so (3,3) keeps nodata although it has an elevation.
  const Case cases[] = {
      // row 2, column 1 finds no filled neighbour in the first pass: the
      // cells east and south of it are filled after it
      {"two holes", {{1, 2}, {3, 3}}, {}},
      // nothing to fill from: the passes end all the same
      {"one cell with an elevation", allButOne, {{3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    TestGrid z = dem;
    for (const auto& [i, j] : c.holes) z.at(i, j) = X;
    // StartUp works on the member dem, so the grid with holes is swapped in for the run. The
    // second swap restores the plane for the next case and leaves the holes in z, where the loop
    // below looks them up.
    std::swap(z, dem);
    ASSERT_EQ(StartUp(), 0) << Messages();
    std::swap(z, dem);
    const TestGrid slope = Values("slope_angle"), aspect = Values("slope_aspect");
    for (int32_t i = 1; i <= 5; ++i) {
      for (int32_t j = 1; j <= 6; ++j) {
        if (!InDomain(i, j) || z.at(i, j) == X) continue;
        SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
        const bool empty = std::find(c.empty.begin(), c.empty.end(), std::pair{i, j}) !=
                           c.empty.end();
        if (empty) {
          EXPECT_EQ(slope.at(i, j), X);
          EXPECT_EQ(aspect.at(i, j), X);
          continue;
        }
        EXPECT_NEAR(slope.at(i, j), kPlaneSlope, 1e-4);
        EXPECT_NEAR(aspect.at(i, j), 90, 1e-4);
      }
    }
  }
}

TEST_F(RealCatchment, EveryDomainCellWithAnElevationHasASlopeAndAnAspect) {
  control.sections["[radiation_correction]"] = "1\n1440\n";
  ASSERT_EQ(StartUp(), 0) << out.str();
  const FloatMatrix zones = Grid("[zone_grid]"), z = Grid("[elevation_model]");
  const FloatMatrix slope = Grid("slope_angle"), aspect = Grid("slope_aspect");
  ASSERT_NE(slope, nullptr);
  ASSERT_NE(aspect, nullptr);
  int32_t cells = 0, missing = 0;
  for (int32_t i = 1; i <= 432; ++i) {
    for (int32_t j = 1; j <= 288; ++j) {
      // Written as a negated comparison so that a NaN is skipped like nodata.
      if (!(zones[i][j] > -9999) || !(z[i][j] > -9999)) continue;
      ++cells;
      if (slope[i][j] == -9999 || aspect[i][j] == -9999) ++missing;
    }
  }
  // The exact number of cells keeps the next check from passing on an empty domain.
  EXPECT_EQ(cells, 46545);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(out.str().find("WARNING"), std::string::npos) << out.str();  // no elevation hole
}

TEST_F(RealCatchment, CoordinateGridHeadersCarryTheSpreadOfTheirCells) {
  ASSERT_EQ(StartUp(), 0) << out.str();
  for (const char* name : {"CoordX", "CoordY"}) {
    SCOPED_TRACE(name);
    const int32_t index = settingsObject->FindGrid(name);
    const FloatMatrix grid = store[static_cast<size_t>(index)].data;
    // Sums in double, since adding up 46545 values in float would lose digits that the comparison
    // needs.
    double n = 0, sum = 0;
    for (int32_t i = 1; i <= 432; ++i)
      for (int32_t j = 1; j <= 288; ++j)
        if (grid[i][j] > -9998) n += 1, sum += grid[i][j];
    const double mean = sum / n;
    double squares = 0;
    for (int32_t i = 1; i <= 432; ++i)
      for (int32_t j = 1; j <= 288; ++j)
        if (grid[i][j] > -9998) squares += (grid[i][j] - mean) * (grid[i][j] - mean);
    const GridHeader h = ReadBinaryGrid(store[static_cast<size_t>(index)].fileName).header;
    EXPECT_EQ(h.count, 46545);
    // The header holds the sample deviation, with n - 1 in the divisor. The tolerance is relative,
    // one part in ten thousand.
    EXPECT_NEAR(h.stddev, std::sqrt(squares / (n - 1)), 1e-4 * std::sqrt(squares / (n - 1)));
  }
}

}  // namespace
