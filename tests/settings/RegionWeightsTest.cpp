/*
 * Checks how a cell near a region border is shared between up to three regions, first on the
 * kernel with hand-made grids and then through a whole start-up. The kernel tests wrap a grid in
 * RegionGrid and ask for the blend at single cells. The catchment tests set a region grid and a
 * transition distance with UseRegions, which has to come before StartUp, and then look at the
 * ranking, the derived weight and region grids, their files and the messages. Unusable codes and
 * distances are expected to end the start-up with a specific number.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "CatchmentStartUp.h"
#include "settings/RegionWeights.h"

namespace {

namespace fs = std::filesystem;

// A grid of region codes for the kernel, rows 1..n and columns 1..m.
class RegionGrid {
 public:
  // Builds row pointers into one block with a spare row 0 and column 0, because the kernel counts
  // from 1: a 3 x 12 grid takes 4 x 13 = 52 floats. The pointers refer to this object's own
  // storage, so the object is used in place and not copied.
  explicit RegionGrid(const TestGrid& g)
      : grid(g),
        storage(static_cast<size_t>(g.rows + 1) * static_cast<size_t>(g.cols + 1)),
        rows(static_cast<size_t>(g.rows) + 1) {
    for (size_t r = 0; r < rows.size(); ++r)
      rows[r] = &storage[r * static_cast<size_t>(g.cols + 1)];
    grid.CopyTo(rows.data());
  }
  regionweights::Blend At(int32_t row, int32_t col, double radius, int32_t count) const {
    return regionweights::AtCell(rows.data(), grid.rows, grid.cols, row, col, radius, count, -9999);
  }
  TestGrid grid;

 private:
  std::vector<float> storage;
  std::vector<float*> rows;
};

TEST(RegionWeightsKernel, TwoRegionsBlendAcrossTheTransitionDistance) {
  // region 1 in columns 1..6, region 2 in columns 7..12
  TestGrid g = TestGrid::Filled(3, 12, 1);
  for (int32_t i = 1; i <= 3; ++i)
    for (int32_t j = 7; j <= 12; ++j) g.at(i, j) = 2;
  const RegionGrid regions(g);
  struct Case {
    int32_t col;
    float weight1, region2;
  };
  // The weight of a cell's own region is 0.5 + d / (2 x radius), with d the distance in cells to
  // the nearest cell of the other region. With radius 4, column 6 has d = 1 and gets 0.625, column
  // 4 has d = 3 and gets 0.875, and column 3 has d = 4 and reaches 1 while region 2 is still
  // reported.
  const Case cases[] = {
      {6, 0.625f, 2},             // beside the border
      {4, 0.875f, 2}, {3, 1, 2},  // exactly 4 cells away
      {2, 1, 0},                  // nothing of region 2 within 4 cells
      {7, 0.625f, 1},             // and seen from the other side
  };
  for (const Case& c : cases) {
    const regionweights::Blend b = regions.At(2, c.col, 4, 2);
    EXPECT_FLOAT_EQ(b.weight1, c.weight1) << c.col;
    EXPECT_EQ(b.region2, c.region2) << c.col;
    EXPECT_FLOAT_EQ(b.weight1 + b.weight2, 1) << c.col;
  }
}

TEST(RegionWeightsKernel, ThreeAndFourMeetingRegionsGiveWeightsThatAddUpToOne) {
  // quarters of a 9 x 9 grid: 1 north-west, 2 north-east, 3 south, or 3
  // south-west and 4 south-east
  for (const int32_t count : {3, 4}) {
    TestGrid g = TestGrid::Filled(9, 9, 1);
    // The north-east quarter starts at column 5 and the south at row 5, so the regions meet around
    // the middle, where a radius of 3 reaches several of them.
    for (int32_t i = 1; i <= 9; ++i)
      for (int32_t j = 1; j <= 9; ++j)
        g.at(i, j) = i <= 4 ? (j <= 4 ? 1.0f : 2.0f) : (count == 3 || j <= 4 ? 3.0f : 4.0f);
    const RegionGrid regions(g);
    int32_t threeWay = 0;
    for (int32_t i = 1; i <= 9; ++i) {
      for (int32_t j = 1; j <= 9; ++j) {
        const regionweights::Blend b = regions.At(i, j, 3, count);
        SCOPED_TRACE(testing::Message() << count << " regions, cell " << i << "/" << j);
        for (const float w : {b.weight1, b.weight2, b.weight3}) {
          EXPECT_GE(w, 0);
          EXPECT_LE(w, 1);
        }
        EXPECT_NEAR(b.weight1 + b.weight2 + b.weight3, 1, 1e-6);
        // The second region must differ from the cell's own; it is 0 where no other region is in
        // reach.
        EXPECT_NE(b.region2, g.at(i, j));
        if (b.region3 > 0) ++threeWay;
      }
    }
    // Without this count the sums above would also pass if no cell ever took the branch with a
    // third region.
    EXPECT_GT(threeWay, 0) << count;
  }
}

TEST(RegionWeightsKernel, AHugeRadiusLooksNoFurtherThanTheGrid) {
  TestGrid g = TestGrid::Filled(40, 40, 1);
  for (int32_t j = 1; j <= 40; ++j) g.at(40, j) = 2;
  const RegionGrid regions(g);
  // A search that grew with the radius would not end (ctest's time-out).
  for (int32_t j = 1; j <= 40; ++j) {
    // Region 2 lies 39 rows below, and 39 / 2e30 vanishes beside 0.5 in a float, so both weights
    // come out as one half.
    const regionweights::Blend b = regions.At(1, j, 1e30, 2);
    EXPECT_EQ(b.region2, 2);
    EXPECT_FLOAT_EQ(b.weight1, 0.5f);
    EXPECT_FLOAT_EQ(b.weight2, 0.5f);
  }
}

// The catchment with zone 1 as region 1 and zone 2 as region 2, or its own
// region grid.
class Regions : public CatchmentStartUp {
 protected:
  // The distance is passed as text so that a test can also put "nan", "inf" or "1e30" into the
  // control section.
  void UseRegions(const std::vector<float>& values, const std::string& distance = "400") {
    Given("data/regions.grd", values);
    StandardGrids({{"data/regions.grd", "regression_regions"}});
    control.sections["[region_transition_distance]"] = distance + "  transition distance\n";
  }
  const std::vector<float>& ByZone() const { return zones.values; }
};

TEST_F(Regions, WithoutARegionGridNothingIsReadOrMade) {
  ASSERT_EQ(StartUp(), 0) << Messages();  // the section is missing too
  EXPECT_EQ(settingsObject->Regions().count, 0);
  EXPECT_EQ(Index("regression_weights1"), 0);
}

// The single code is 4, not 1, so the count of 1 is a number of regions and not the largest code.
// With nothing to blend, the first weight grid is the one derived grid.
TEST_F(Regions, OneRegionHasWeightOneInTheDomainAndNodataOutside) {
  UseRegions(std::vector<float>(zones.values.size(), 4));
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(settingsObject->Regions().count, 1);
  EXPECT_EQ(Index("regression_regions2"), 0);
  const TestGrid w1 = Values("regression_weights1");
  // The at calls below need a filled grid, so a missing one has to stop the test here.
  ASSERT_FALSE(w1.values.empty());
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j) EXPECT_EQ(w1.at(i, j), InDomain(i, j) ? 1 : X);
  EXPECT_TRUE(fs::exists("data/regions.$w1"));
  EXPECT_FALSE(fs::exists("data/regions.$r2"));
}

TEST_F(Regions, TwoRegionsBlendAcrossTheirBorderInsideTheDomain) {
  UseRegions(ByZone());
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_NE(Messages().find("ranking regions from data/regions.grd for defaults\n"),
            std::string::npos);
  EXPECT_NE(Messages().find("generating region weight grids\n.....\n"), std::string::npos);
  const TestGrid w1 = Values("regression_weights1"), r2 = Values("regression_regions2"),
                 w2 = Values("regression_weights2");
  ASSERT_FALSE(w2.values.empty());
  EXPECT_EQ(Index("regression_regions3"), 0);
  EXPECT_FLOAT_EQ(w1.at(3, 3), 0.625f);  // r = 4 cells, the border one cell away
  EXPECT_FLOAT_EQ(w2.at(3, 3), 0.375f);
  EXPECT_EQ(r2.at(3, 3), 2);
  // Column 1 is three cells from column 4, where region 2 begins: 0.5 + 3 / 8 = 0.875.
  EXPECT_FLOAT_EQ(w1.at(3, 1), 0.875f);
  EXPECT_EQ(r2.at(3, 5), 1);
  for (int32_t i = 1; i <= 5; ++i) {
    for (int32_t j = 1; j <= 6; ++j) {
      if (InDomain(i, j)) {
        EXPECT_FLOAT_EQ(w1.at(i, j) + w2.at(i, j), 1) << i << "/" << j;
      } else {
        for (const TestGrid* g : {&w1, &r2, &w2}) EXPECT_EQ(g->at(i, j), X) << i << "/" << j;
        EXPECT_EQ(Values("regression_regions").at(i, j), X);
      }
    }
  }
  for (const char* suffix : {"$w1", "$r2", "$w2"})
    EXPECT_TRUE(fs::exists(std::string("data/regions.") + suffix)) << suffix;
  EXPECT_FALSE(fs::exists("data/regions.$r3"));
  // 0.375 is exact in binary, so the value read back from the file can be compared without a
  // tolerance.
  EXPECT_EQ(ReadBinaryGrid("data/regions.$w2").grid.at(3, 3), 0.375f);

  ModelSettings s;
  settingsObject->GetSettings(s);
  EXPECT_EQ(s.regions.count, 2);
  // The ranking must also reach the settings handed to the model: code 2 is the second region.
  EXPECT_EQ(s.regions.codeToIndex[2], 2);
}

TEST_F(Regions, TransitionDistances) {
  struct Case {
    std::string distance;
    int32_t code;
    double kept;
    float weightBesideTheBorder;
  };
  // Zero and negative distances are kept as 0.01, which is too short to reach a neighbouring cell,
  // so the weight beside the border stays 1. A finite huge distance is kept and gives one half.
  // Values that are not finite end the start-up with 17, and their last two columns are not looked
  // at.
  const Case cases[] = {
      {"0", 0, 0.01, 1},  // no transition at all
      {"-5", 0, 0.01, 1}, {"1e30", 0, 1e30, 0.5f}, {"nan", 17, 0, 0}, {"inf", 17, 0, 0},
  };
  for (const Case& c : cases) {
    UseRegions(ByZone(), c.distance);
    ASSERT_EQ(StartUp(), c.code) << c.distance << Messages();
    if (c.code != 0) {
      EXPECT_NE(Messages().find("transition distance (if using a region grid) "),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(settingsObject->RegionTransitionDistance(), c.kept);
    EXPECT_FLOAT_EQ(Values("regression_weights1").at(3, 3), c.weightBesideTheBorder);
  }
  // A region grid without the section ends with the same 17, but here the message has to name the
  // section.
  control.sections.erase("[region_transition_distance]");
  EXPECT_EQ(StartUp(), 17);
  EXPECT_NE(Messages().find("[region_transition_distance]"), std::string::npos);
}

TEST_F(Regions, RanksRegionCodesAndTheirMeanCells) {
  // Cell (row, column) is element (row - 1) x 6 + column - 1, so k % 6 >= 3 selects columns 4 to
  // 6. The codes are 5 in the west, 2 in the east and 9 at two single cells.
  std::vector<float> codes(zones.values.size(), 5);
  for (size_t k = 0; k < codes.size(); ++k)
    if (k % 6 >= 3) codes[k] = 2;
  codes[1 * 6 + 2] = 9;  // (2,3)
  codes[3 * 6 + 5] = 9;  // (4,6)
  codes[0] = X;          // outside the domain: not looked at
  UseRegions(codes);
  ASSERT_EQ(StartUp(), 0) << Messages();
  const RegionSet& r = settingsObject->Regions();
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.largestCode, 9);
  // Regions are ranked by ascending code, not by where they first appear: 2, 5 and 9 become 1, 2
  // and 3. A code that does not occur maps to 0.
  for (int32_t code = 0; code <= 9; ++code)
    EXPECT_EQ(r.codeToIndex[code], code == 2 ? 1 : code == 5 ? 2 : code == 9 ? 3 : 0) << code;
  // Region 3 consists of (2,3) and (4,6): the mean row is (2 + 4) / 2 = 3 and the mean column (3 +
  // 6) / 2 = 4.5, which is kept exactly and also as the whole number 4.
  EXPECT_EQ(r.regions[3].meanRow, 3);
  EXPECT_EQ(r.regions[3].meanCol, 4);
  EXPECT_DOUBLE_EQ(r.regions[3].meanColExact, 4.5);
  EXPECT_EQ(r.regions[3].cellCount, 2);
  // Ranks start at 1, so element 0 stands for no region and counts no cells.
  EXPECT_EQ(r.regions[0].cellCount, 0);
  // three regions: all five grids, three weights adding up to 1
  const TestGrid w1 = Values("regression_weights1"), w2 = Values("regression_weights2"),
                 w3 = Values("regression_weights3");
  ASSERT_FALSE(w3.values.empty());
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j)
      if (InDomain(i, j)) {
        EXPECT_NEAR(w1.at(i, j) + w2.at(i, j) + w3.at(i, j), 1, 1e-6);
      }
  EXPECT_TRUE(fs::exists("data/regions.$r3"));
  EXPECT_TRUE(fs::exists("data/regions.$w3"));
}

TEST_F(Regions, CodesThatAreNoRegionsEndTheStartUp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float code;  // at row 3, column 3
    int32_t expected;
  };
  // Accepted codes are whole numbers from 1 to 32767; the last two cases sit on either side of the
  // upper limit.
  const Case cases[] = {{0, 3},   {-3, 3},    {0.5f, 3},  {X, 3},
                        {nan, 22}, {1e30f, 3}, {32768, 3}, {32767, 0}};  // nan: the reader
  for (const Case& c : cases) {
    std::vector<float> codes(zones.values.size(), 1);
    codes[2 * 6 + 2] = c.code;
    UseRegions(codes);
    EXPECT_EQ(StartUp(), c.expected) << c.code;
    // The message belongs to result 3; the NaN case ends earlier with 22 and does not print it.
    if (c.expected == 3) {
      EXPECT_NE(Messages().find("invalid region code in data/regions.grd!\n (codes has to be "
                                "between 1 and 32767)!\n"),
                std::string::npos);
    }
  }
  // 35 cells, all of them domain: 30 codes are allowed, 35 are too many
  zones = TestGrid::Filled(5, 7, 1);
  // The elevations have to take the new 5 x 7 shape together with the zones.
  dem = zones.With(std::vector<float>(zones.values.size(), 500));
  std::vector<float> many;
  // k % 30 + 1 runs through 1 to 30 and then repeats 1 to 5 in the last five cells, so exactly 30
  // different codes occur.
  for (size_t k = 0; k < zones.values.size(); ++k) many.push_back(static_cast<float>(k % 30 + 1));
  UseRegions(many);
  EXPECT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(settingsObject->Regions().count, 30);
  // Now each of the 35 cells has a code of its own, which is over the limit on the number of
  // regions although every code is valid by itself.
  for (size_t k = 0; k < many.size(); ++k) many[k] = static_cast<float>(k + 1);
  UseRegions(many);
  EXPECT_EQ(StartUp(), 4);
  EXPECT_NE(Messages().find("too much zones in data/regions.grd, (max. 30)!\n"), std::string::npos);
}

}  // namespace
