// The daily vegetation update: temperature means, seasonal parameters,
// root-zone water and the vegetation-period bookkeeping.
#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CatchmentStartUp.h"
#include "TeamCompare.h"
#include "settings/RootZone.h"

namespace {

TEST(RootZone, WaterFollowsTheChangedRootDepth) {
  struct Case {
    const char* what;
    float before, after;  // m
    RootZoneWater in, out;
  };
  const Case cases[] = {
      {"deeper, enough soil below", 0.5f, 1.0f,
       {100, 0.6f, 150, 0.8f, 0.2f, 0}, {200, 0.7f, 50, 0.8f, 0.6f, 0.7f}},
      {"deeper than the soil below", 0.5f, 1.0f,
       {100, 0.6f, 50, 0.8f, 0.2f, 0}, {200, 0.75f, 0, 1, 0.6f, 0.75f}},
      {"shallower", 1.0f, 0.5f,
       {200, 0.5f, 100, 0.8f, 0.5f, 0}, {100, 0.5f, 200, 0.65f, 0, 0.5f}},  // 2 * 0.5 - 1
      {"shallower, the partition formula gives -1", 1.0f, 0.5f,
       {200, 0.5f, 100, 0.8f, 0, 0}, {100, 0.5f, 200, 0.65f, 0, 0.5f}},
      {"unchanged", 0.7f, 0.7f, {120, 0.4f, 30, 0.9f, 0.3f, 0}, {120, 0.4f, 30, 0.9f, 0.3f, 0.4f}},
      {"unchanged, a partition below 0 stays", 0.7f, 0.7f,
       {120, 0.4f, 30, 0.9f, -0.2f, 0}, {120, 0.4f, 30, 0.9f, -0.2f, 0.4f}},
      {"changed, a partition below 0 is clamped", 0.5f, 0.625f,
       {100, 0.4f, 30, 0.9f, -0.5f, 0}, {125, 0.5f, 5, 0.9f, 0, 0.5f}},  // formula: -0.2
  };
  for (const Case& c : cases) {
    RootZoneWater w = c.in;
    ASSERT_TRUE(RescaleRootZone(c.before, c.after, -9999, w)) << c.what;
    EXPECT_FLOAT_EQ(w.capacity, c.out.capacity) << c.what;
    EXPECT_FLOAT_EQ(w.moisture, c.out.moisture) << c.what;
    EXPECT_FLOAT_EQ(w.belowCapacity, c.out.belowCapacity) << c.what;
    EXPECT_FLOAT_EQ(w.belowMoisture, c.out.belowMoisture) << c.what;
    EXPECT_NEAR(w.saturatedPartition, c.out.saturatedPartition, 1e-6) << c.what;
    EXPECT_FLOAT_EQ(w.moistureOld, c.out.moistureOld) << c.what;
  }
  // nothing usable to scale: the cell stays as it is
  const std::vector<std::array<float, 3>> skipped{
      {0.5f, 1.0f, 0}, {0.5f, 1.0f, -9999}, {0, 1.0f, 100}, {0.5f, -9999, 100}, {-1, 1, 100}};
  for (const auto& [before, after, capacity] : skipped) {
    RootZoneWater w{capacity, 0.5f, 10, 0.5f, 0.5f, 0.1f};
    EXPECT_FALSE(RescaleRootZone(before, after, -9999, w));
    EXPECT_EQ(w.capacity, capacity);
    EXPECT_EQ(w.moistureOld, 0.1f);
  }
}

// The row pass copies the moisture of the cells RescaleKeepsWater names and
// moves the others one by one: it names exactly the cells whose move would
// only copy the moisture (a root depth kept, a capacity that comes back the
// same from its product and quotient, no soil below of less than nothing).
TEST(RootZone, KeepsWaterNamesTheCellsWhoseMoveOnlyCopiesTheMoisture) {
  const float roots[] = {0.3f, 0.7f, 1.0f, 1.3f, 0, -9999, 2e30f};
  const float capacities[] = {120, 97.3f, 33.3f, 0, -9999, 250.1f};
  const float belows[] = {30, 0, -5, -200};
  size_t kept = 0, moved = 0;
  for (const float before : roots)
    for (const float after : roots)
      for (const float capacity : capacities)
        for (const float below : belows) {
          const RootZoneWater in{capacity, 0.4f, below, 0.9f, 0.3f, 0.1f};
          RootZoneWater w = in;
          const bool changed = RescaleRootZone(before, after, -9999, w);
          RootZoneWater copied = in;
          copied.moistureOld = in.moisture;
          const bool onlyCopied =
              changed && std::memcmp(&w, &copied, sizeof w) == 0;
          EXPECT_EQ(RescaleKeepsWater(before, after, -9999, capacity, below), onlyCopied)
              << before << " m to " << after << " m, capacity " << capacity << ", below "
              << below;
          (onlyCopied ? kept : moved) += 1;
        }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(moved, 0u);
}

// A land use that needs the dynamic phenology, so that the temperature
// means are kept.
const std::string kPhenologyTable =
    "1\n1 use method = DynamicPhenology_1 {\n"
    "  F* = 250; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 1 -1 30 366; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
    "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02; VCF = 0.8 0.95 0.95 0.8;\n"
    "  RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0 0 0 0;\n}\n";

class VegetationUpdate : public CatchmentStartUp {
 protected:
  float* Cell(const std::string& name, int32_t row, int32_t col, int32_t layer = -1) {
    const gridinfo& g = store[static_cast<size_t>(Index(name))];
    return layer < 0 ? &g.data[row][col] : &g.layered[row][col][layer];
  }
  void SetTemperature(float t) {
    FloatMatrix m = store[static_cast<size_t>(Index("temperature"))].data;
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 6; ++c) m[r][c] = t;
  }
  // The grids of a root zone: albedo and soil storage as variable grids, and
  // the capacity the soil model's start-up would derive, read from
  // data/fk.grd (written with Given).
  void RootZoneGrids() {
    control.sections["[variable_grids]"] =
        "2\nout/albedo.grd albedo 0 0.2\n0\n0\nout/ss.grd soil_storage 0 0.6\n0\n0\n";
    StandardGrids({{"data/fk.grd", "available_soil_moisture"}});
  }
  void Step(int64_t hour, int64_t day, int64_t month, int64_t year, int32_t minutes) {
    settingsObject->UpdateVegetationParams(hour, day, month, year, minutes, nullptr, nullptr,
                                           nullptr, nullptr);
    settingsObject->EndOfStep(hour, day, month, year);
  }
};

TEST_F(VegetationUpdate, HourlyStepsEndTheDayAtTheShiftedHourWithItsMeanTemperature) {
  control.sections["[output_interval]"] = "1\n0\n0\n60\n";
  control.sections["[model_time]"] = "0\n7\n5\n2005\n23\n31\n5\n2005\n";
  control.sections["[landuse_table]"] = kPhenologyTable;
  StandardGrids({{"data/t.grd", "temperature"}});
  Given("data/t.grd", 0.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  out.str("");
  // 7.5.2005: hours 0 .. 23 at 1 .. 24 degrees; the day's mean is 12.5
  for (int32_t h = 0; h <= 23; ++h) {
    SetTemperature(static_cast<float>(h + 1));
    Step(h, 7, 5, 2005, 60);
    if (h < 23) {
      EXPECT_EQ(Messages(), "") << h;
    }
  }
  EXPECT_EQ(Messages(), "   actual parameters 7.5.2005 23. h\n");
  EXPECT_FLOAT_EQ(*Cell("TemperatureMOVAVG7", 3, 3, 1), 12.5f);
  EXPECT_FLOAT_EQ(*Cell("TemperatureMOVAVG7", 3, 3), 12.5f);
  EXPECT_EQ(*Cell("TemperatureAVG", 3, 3), 0);  // zeroed for the next day
  EXPECT_EQ(*Cell("TemperatureMOVAVG7", 1, 1), -9999);
}

TEST_F(VegetationUpdate, TheSevenDayMeanTakesTheDaysThereAre) {
  control.sections["[landuse_table]"] = kPhenologyTable;
  StandardGrids({{"data/t.grd", "temperature"}});
  Given("data/t.grd", 0.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  const float daily[] = {3, 6, 12, 1, 1, 1, 1, 10};
  const float means[] = {3, 4.5f, 7, 5.5f, 4.6f, 4, 25.0f / 7, 32.0f / 7};
  for (int32_t d = 1; d <= 8; ++d) {
    SetTemperature(daily[d - 1]);
    Step(24, d, 1, 1995, 1440);
    EXPECT_FLOAT_EQ(*Cell("TemperatureMOVAVG7", 2, 2), means[d - 1]) << d;
  }
  EXPECT_FLOAT_EQ(*Cell("TemperatureMOVAVG7", 2, 2, 7), 6);  // the second day, now the oldest
}

TEST_F(VegetationUpdate, WithoutSoilGridsTheParametersKeepTheirStartValues) {
  const std::vector<std::string> kept{
      "root_depth1",     "leaf_area_index1", "vegetation_coverage_degree1",
      "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1",
      "albedo",          "SurfaceEvaporationResistance", "VegetationStart1",
      "VegetationStop1"};
  ASSERT_EQ(StartUp(), 0) << Messages();
  std::vector<TestGrid> before;
  for (const std::string& name : kept) before.push_back(Values(name));
  const int32_t albedo = Index("albedo");
  // 26.12.1995 .. 4.1.1996: the stored date passes the table-wide write day
  // (365) and reset day (1)
  const StepDate days[] = {{24, 26, 12, 1995}, {24, 27, 12, 1995}, {24, 28, 12, 1995},
                           {24, 29, 12, 1995}, {24, 30, 12, 1995}, {24, 31, 12, 1995},
                           {24, 1, 1, 1996},   {24, 2, 1, 1996},   {24, 3, 1, 1996},
                           {24, 4, 1, 1996}};
  int32_t ended = 0, started = 0;
  for (const StepDate& d : days) {
    store[static_cast<size_t>(albedo)].periodEnded = 0;
    store[static_cast<size_t>(albedo)].periodStarted = 0;
    Step(d.hour, d.day, d.month, d.year, 1440);
    if (store[static_cast<size_t>(albedo)].periodEnded == 1) ended = static_cast<int32_t>(d.day);
    if (store[static_cast<size_t>(albedo)].periodStarted == 1) started = static_cast<int32_t>(d.day);
  }
  EXPECT_EQ(ended, 1);    // the step after 31.12.1995, the 365th day
  EXPECT_EQ(started, 2);  // the step after 1.1.1996
  for (size_t i = 0; i < kept.size(); ++i) {
    const TestGrid after = Values(kept[i]);
    EXPECT_EQ(std::memcmp(after.values.data(), before[i].values.data(),
                          after.values.size() * sizeof(float)),
              0)
        << kept[i];
  }
  // no balance period defined: every step of a domain cell counts
  EXPECT_EQ(Values("VegetationDuration1").at(3, 3), 10);
  EXPECT_EQ(Values("VegetationDuration1").at(1, 1), -9999);
}

TEST_F(VegetationUpdate, TheRootZoneFollowsTheRootDepthOfTheDeepestLayer) {
  control.sections["[landuse_table]"] =
      "1\n1 use method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
      "  Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05; VCF = 0.9 0.9;\n"
      "  RootDepth = 0.5 1.0; AltDep = 0 0;\n}\n";
  RootZoneGrids();
  Given("data/fk.grd", 100.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  const float rootStart = *Cell("root_depth1", 3, 3);
  auto grid = [](float v) {
    TestGrid g = TestGrid::Filled(5, 6, v);
    return g;
  };
  TestGrid old = grid(0), saturated = grid(0.2f), below = grid(1000), belowMoisture = grid(0.8f);
  std::vector<FloatMatrix> m;
  std::vector<std::vector<float*>> rows;
  std::vector<std::vector<float>> cells;
  for (TestGrid* g : {&old, &saturated, &below, &belowMoisture}) {
    cells.emplace_back(36 + 7, 0.0f);
    rows.emplace_back(6);
    for (int32_t r = 0; r <= 5; ++r) rows.back()[static_cast<size_t>(r)] = cells.back().data() + r * 7;
    g->CopyTo(rows.back().data());
    m.push_back(rows.back().data());
  }
  // 10.4.1995, the first fix point: root depth 0.5
  settingsObject->UpdateVegetationParams(24, 10, 4, 1995, 1440, m[0], m[1], m[2], m[3]);
  EXPECT_FLOAT_EQ(*Cell("root_depth1", 3, 3), 0.5f);
  const float capacity = 100.0f * 0.5f / rootStart;
  EXPECT_FLOAT_EQ(*Cell("available_soil_moisture", 3, 3), capacity);
  // shallower: the lost capacity goes below with the root-zone moisture
  EXPECT_FLOAT_EQ(m[2][3][3], 1000 + (100 - capacity));
  EXPECT_FLOAT_EQ(*Cell("soil_storage", 3, 3), 0.6f);
  EXPECT_FLOAT_EQ(m[0][3][3], 0.6f);
  // 100 (0.2 - 1) / capacity + 1 is below 0: the partition stays a fraction
  EXPECT_EQ(m[1][3][3], 0.0f);
  EXPECT_EQ(Messages().find("WARNING"), std::string::npos);

  // without the relative soil moisture there is nothing to rescale: one warning
  control.sections["[variable_grids]"] = "1\nout/albedo.grd albedo 0 0.2\n0\n0\n";
  ASSERT_EQ(StartUp(), 0) << Messages();
  for (int32_t twice = 0; twice < 2; ++twice)
    settingsObject->UpdateVegetationParams(24, 10, 4, 1995, 1440, m[0], m[1], m[2], m[3]);
  EXPECT_EQ(Count(Messages(), "WARNING"), 1u) << Messages();
  EXPECT_FLOAT_EQ(*Cell("available_soil_moisture", 3, 3), 100);
  EXPECT_FLOAT_EQ(*Cell("root_depth1", 3, 3), 0.5f);
}

// Four soil-model grids of the catchment's size, each cell with the grid's
// value: the soil storage copy, the saturated partition, the capacity and
// the moisture below the roots, in the order the updates take them.
class SoilModelGrids {
 public:
  explicit SoilModelGrids(const std::array<float, 4>& values, int32_t nrows = 5,
                          int32_t ncols = 6) {
    const auto width = static_cast<size_t>(ncols) + 1;
    for (size_t g = 0; g < 4; ++g) {
      cells[g].assign((static_cast<size_t>(nrows) + 1) * width, values[g]);
      for (int32_t r = 0; r <= nrows; ++r)
        rows[g].push_back(cells[g].data() + static_cast<size_t>(r) * width);
    }
  }
  FloatMatrix operator[](size_t g) { return rows[g].data(); }

 private:
  std::array<std::vector<float>, 4> cells;
  std::array<std::vector<float*>, 4> rows{};
};

// A forest and a meadow whose roots move in spring, the forest's period
// reset on the second day of the year.
const std::string kForestAndMeadow =
    "2\n1 forest method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300;\n"
    "  JDVegetationResetForBalance = 2;\n"
    "  Albedo = 0.2 0.15 0.3; rsc = 80 60 90; LAI = 2 5 3; Z0 = 0.05 0.5 0.3;\n"
    "  VCF = 0.9 0.8 0.7; RootDepth = 0.5 1.0 0.7; AltDep = 0 0 0;\n}\n"
    "2 meadow method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300;\n"
    "  JDVegetationResetForBalance = 2;\n"
    "  Albedo = 0.2 0.2 0.2; rsc = 80 80 80; LAI = 1 2 1; Z0 = 0.02 0.03 0.02;\n"
    "  VCF = 0.5 0.6 0.5; RootDepth = 0.3 0.4 0.3; AltDep = 0.002 0.002 0.002;\n}\n";

// A row whose cells' land uses are all the same in every cell on the day
// is renewed grid by grid, a row with one that is not cell by cell: a cell
// of the same land use gets the same bits either way, through the fix
// points, the root zone's moves and the turn of the year's reset.
TEST_F(VegetationUpdate, RowsRenewedGridByGridGiveTheBitsOfCellByCell) {
  control.sections["[landuse_table]"] = kForestAndMeadow;
  RootZoneGrids();
  Given("data/fk.grd", 100.0f);
  // rows 1 to 3 the forest alone; rows 4 and 5 meadow cells among the forest
  landuse = {1, 1, 1, 1, 1, 1,  //
             1, 1, 1, 1, 1, 1,  //
             1, 1, 1, 1, 1, 1,  //
             1, 2, 1, 2, 1, 2,  //
             1, 1, 2, 1, 1, 1};
  ASSERT_EQ(StartUp(), 0) << Messages();
  SoilModelGrids soil({0, 0.2f, 1000, 0.8f});
  const std::vector<std::string> grids{
      "root_depth1",      "leaf_area_index1",         "vegetation_coverage_degree1",
      "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "RoughnessLength1",
      "albedo",           "SurfaceEvaporationResistance", "VegetationStart1",
      "VegetationStop1",  "VegetationDuration1",      "available_soil_moisture",
      "soil_storage"};
  const auto bits = [](float v) {
    uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  int32_t days = 0;
  const auto check = [&](const StepDate& d) {
    SCOPED_TRACE(testing::Message() << d.day << "." << d.month << "." << d.year);
    settingsObject->UpdateVegetationParams(d.hour, d.day, d.month, d.year, 1440, soil[0], soil[1],
                                           soil[2], soil[3]);
    ++days;
    // forest at (2, 3) in a row by grids, at (4, 3) and (5, 5) in rows cell by cell
    for (const std::string& name : grids) {
      const TestGrid g = Values(name);
      EXPECT_EQ(bits(g.at(4, 3)), bits(g.at(2, 3))) << name;
      EXPECT_EQ(bits(g.at(5, 5)), bits(g.at(2, 3))) << name;
    }
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(bits(soil[k][4][3]), bits(soil[k][2][3])) << k;
      EXPECT_EQ(bits(soil[k][5][5]), bits(soil[k][2][3])) << k;
    }
  };
  for (int64_t day = 1; day <= 14; ++day) check(StepDate{24, day, 4, 1995});
  for (int64_t day = 28; day <= 31; ++day) check(StepDate{24, day, 12, 1995});
  for (int64_t day = 1; day <= 3; ++day) check(StepDate{24, day, 1, 1996});
  EXPECT_EQ(days, 21);
  // the roots moved and the capacity with them
  EXPECT_NE(Values("root_depth1").at(2, 3), Values("root_depth1").at(4, 2));
  EXPECT_NE(Values("available_soil_moisture").at(2, 3), 100.0f);
}

// Rows where cells that keep their roots lie just before, among and more
// than eight cells after cells whose roots grow: each growing cell moves
// its water as a cell of a row where every cell grows, with the same bits,
// and each keeping cell keeps its capacity.
TEST_F(VegetationUpdate, CellsWhoseRootsGrowAmongCellsThatKeepThemMoveTheirWater) {
  const int32_t rows = 5, cols = 20;
  control.sections["[landuse_table]"] =
      "2\n1 forest method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300 310;\n"
      "  Albedo = 0.12 0.1 0.1 0.12; rsc = 80 60 60 80; LAI = 2 5 5 2;\n"
      "  Z0 = 0.05 0.5 0.5 0.05; VCF = 0.9 0.8 0.8 0.9; RootDepth = 0.5 0.5 0.5 0.5;\n"
      "  AltDep = 0 0 0 0;\n}\n"
      "2 meadow method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300 310;\n"
      "  Albedo = 0.25 0.2 0.2 0.25; rsc = 80 80 80 80; LAI = 1 2 2 1;\n"
      "  Z0 = 0.02 0.03 0.03 0.02; VCF = 0.5 0.6 0.6 0.5; RootDepth = 0.3 0.6 0.6 0.3;\n"
      "  AltDep = 0 0 0 0;\n}\n";
  RootZoneGrids();
  Shape(rows, cols);
  Given("data/fk.grd", 100.0f);
  // row 3 the meadow alone; the others meadow only in the columns below
  const std::vector<int32_t> meadow = {2, 5, 9, 10, 12, 19};
  landuse.clear();
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j)
      landuse.push_back(i == 3 || std::find(meadow.begin(), meadow.end(), j) != meadow.end()
                            ? 2.0f
                            : 1.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  SoilModelGrids soil({0, 0.2f, 1000, 0.8f}, rows, cols);
  const auto bits = [](float v) { return std::bit_cast<uint32_t>(v); };
  for (int64_t d = 1; d <= 8; ++d) {  // days 91 to 98 of 1995: the meadow's roots grow
    SCOPED_TRACE(testing::Message() << d << ".4.1995");
    settingsObject->UpdateVegetationParams(24, d, 4, 1995, 1440, soil[0], soil[1], soil[2],
                                           soil[3]);
    const TestGrid capacity = Values("available_soil_moisture");
    const TestGrid moisture = Values("soil_storage");
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        if ((r == 1 || r == rows) && (c == 1 || c == cols)) continue;  // outside
        SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
        if (landuse[static_cast<size_t>((r - 1) * cols + c - 1)] == 1) {
          EXPECT_EQ(capacity.at(r, c), 100.0f);
          continue;
        }
        EXPECT_EQ(bits(capacity.at(r, c)), bits(capacity.at(3, 10)));
        EXPECT_EQ(bits(moisture.at(r, c)), bits(moisture.at(3, 10)));
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(bits(soil[k][r][c]), bits(soil[k][3][10])) << k;
      }
  }
  EXPECT_GT(Values("available_soil_moisture").at(3, 10), 100.0f);
}

// On 150 x 120 cells, enough for the rows to run on the threads, of a hilly
// terrain with rows of the forest alone and rows of both land uses: a team
// of four gives the bytes of a team of one in the slope and aspect of the
// start-up and in every grid the days renew, through the fix points, the
// turn of the year and hours within the day, which only count the period.
TEST_F(VegetationUpdate, OnALargeGridATeamOfFourGivesTheBytesOfATeamOfOne) {
  const int32_t rows = 150, cols = 120;
  std::unique_ptr<SoilModelGrids> soil;
  teamcompare::Run run;
  run.build = [&] {
    control.sections["[landuse_table]"] = kForestAndMeadow;
    control.sections["[radiation_correction]"] = "1\n1440\n";  // for slope and aspect
    RootZoneGrids();
    Shape(rows, cols);
    std::vector<float> hills, capacity;
    landuse.clear();
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        hills.push_back(static_cast<float>(900 + 200 * std::sin(0.09 * i) * std::cos(0.07 * j)));
        landuse.push_back(i % 3 == 0 && (i * j) % 7 == 0 ? 2.0f : 1.0f);
        capacity.push_back(60 + static_cast<float>((i * 5 + j * 3) % 80));
      }
    dem = zones.With(hills);
    Given("data/fk.grd", capacity);
    ASSERT_EQ(StartUp(), 0) << Messages();
    soil = std::make_unique<SoilModelGrids>(std::array<float, 4>{0, 0.2f, 1000, 0.8f}, rows, cols);
  };
  const StepDate dates[] = {{24, 3, 4, 1995},  {24, 4, 4, 1995},  {12, 5, 4, 1995},
                            {24, 5, 4, 1995},  {24, 8, 4, 1995},  {24, 10, 4, 1995},
                            {24, 12, 4, 1995}, {24, 31, 12, 1995}, {24, 1, 1, 1996},
                            {12, 2, 1, 1996},  {24, 2, 1, 1996},  {24, 3, 1, 1996}};
  run.step = [&](int32_t k) {
    ASSERT_TRUE(settingsObject && soil);
    const StepDate& d = dates[k - 1];
    SoilModelGrids& g = *soil;
    settingsObject->UpdateVegetationParams(d.hour, d.day, d.month, d.year, 720, g[0], g[1], g[2],
                                           g[3]);
    settingsObject->EndOfStep(d.hour, d.day, d.month, d.year);
  };
  run.steps = static_cast<int32_t>(std::size(dates));
  run.grids = [&] {
    std::vector<teamcompare::NamedGrid> handed;
    for (const char* name :
         {"slope_angle", "slope_aspect", "root_depth1", "leaf_area_index1",
          "vegetation_coverage_degree1", "SurfaceCanopyResistance1", "SurfaceIntercepResistance1",
          "RoughnessLength1", "albedo", "SurfaceEvaporationResistance", "VegetationStart1",
          "VegetationStop1", "VegetationDuration1", "available_soil_moisture", "soil_storage"})
      handed.push_back(teamcompare::StoreGrid(store, name, rows, cols));
    for (size_t k = 0; k < 4; ++k)
      handed.push_back(teamcompare::GridOf("soil model grid " + std::to_string(k),
                                           (*soil)[k], rows, cols));
    return handed;
  };
  run.finish = [&] { EXPECT_TRUE(std::filesystem::exists("data/dem.$sl")); };
  run.folder = "data";  // with the slope and aspect files
  EXPECT_EQ(teamcompare::FirstDifference(run), "");
}

// One forest class whose values move between days 95 and 100 and 300 and
// 310 and stand still in between; its balance period resets on day 3.
const char* const kForestOfOneClass =
    "1\n1 forest method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300 310;\n"
    "  JDVegetationResetForBalance = 3;\n"
    "  Albedo = 0.2 0.1 0.1 0.2; rsc = 80 60 60 80; LAI = 2 5 5 2; Z0 = 0.05 0.5 0.5 0.05;\n"
    "  VCF = 0.7 0.9 0.9 0.7; RootDepth = 0.5 1.0 1.0 0.5; AltDep = 0 0 0 0;\n"
    "  rs_evaporation = 300 200 200 300;\n}\n";

// A land use whose values are the same in every cell, days that change
// none of its values among days that do: what the snow model writes into
// the albedo is taken back every day, the class's reset day resets the
// period, the soil model's root-zone copy is renewed, and a day that moves
// the values writes them all.
TEST_F(VegetationUpdate, DaysThatChangeNothingRenewWhatOthersWroteAndTheDaysThatDoWriteAll) {
  control.sections["[landuse_table]"] = kForestOfOneClass;
  RootZoneGrids();
  Given("data/fk.grd", 100.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  SoilModelGrids soil({0, 0.2f, 1000, 0.8f});
  const auto day = [&](int64_t d, int64_t month) {
    settingsObject->UpdateVegetationParams(24, d, month, 1995, 1440, soil[0], soil[1], soil[2],
                                           soil[3]);
  };
  struct Expected {
    const char* grid;
    float winter, day97;  // day 97: two fifths of the way from 95 to 100
  };
  const Expected expected[] = {
      {"albedo", 0.2f, 0.16f},
      {"SurfaceEvaporationResistance", 300, 260},
      {"root_depth1", 0.5f, 0.7f},
      {"leaf_area_index1", 2, 3.2f},
      {"vegetation_coverage_degree1", 0.7f, 0.78f},
      {"SurfaceCanopyResistance1", 80, 72},
      {"RoughnessLength1", 0.05f, 0.23f},
  };
  float* const albedo = Cell("albedo", 2, 3);
  for (int64_t d = 1; d <= 5; ++d) {
    SCOPED_TRACE(testing::Message() << d << ".1.1995");
    *albedo = 0.9f;  // a snow cover's
    soil[0][2][3] = -1;
    day(d, 1);
    for (const Expected& e : expected)
      EXPECT_FLOAT_EQ(Values(e.grid).at(2, 3), e.winter) << e.grid;
    EXPECT_EQ(soil[0][2][3], *Cell("soil_storage", 2, 3));
    // no balance period defined: every step counts, from 0 on the reset day
    EXPECT_EQ(*Cell("VegetationDuration1", 2, 3), d < 3 ? d : d - 2);
    EXPECT_EQ(*Cell("VegetationStart1", 2, 3), 0);
  }
  for (int64_t d = 1; d <= 7; ++d) day(d, 4);  // day 97 of 1995
  for (const Expected& e : expected) EXPECT_FLOAT_EQ(Values(e.grid).at(2, 3), e.day97) << e.grid;
  EXPECT_FLOAT_EQ(*Cell("available_soil_moisture", 2, 3), 140);
  // A start from stored state puts read period values back (here: one
  // waiting for its start) after renewing the grids for the day before the
  // start: the first day end takes them as read, although its values are
  // that day's.
  settingsObject->StartFromStoredState(1, 1440, soil[0], soil[1], soil[2], soil[3]);
  *Cell("VegetationStart1", 2, 3) = -1;
  day(1, 1);
  EXPECT_EQ(*Cell("VegetationStart1", 2, 3), 0);
}

// The parameter grids' store entries count a write for every day that may
// change them (the first, the reset day, the days the values move) and
// none for a day that changes nothing, so that a reader keeping terms of
// them need not look at their values; the albedo and the soil's resistance,
// written every day, count none. With grids an external model reads in,
// which may be any of them, nothing is counted.
TEST_F(VegetationUpdate, DaysThatMayChangeTheParametersCountAWriteOfEachOfTheirGrids) {
  const char* const parameters[] = {"root_depth1", "leaf_area_index1",
                                    "vegetation_coverage_degree1", "SurfaceCanopyResistance1",
                                    "SurfaceIntercepResistance1", "RoughnessLength1"};
  struct Case {
    const char* what;
    bool coupled;
  };
  for (const Case k : {Case{"plain", false}, Case{"an external model reads grids in", true}}) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    control.sections["[landuse_table]"] = kForestOfOneClass;
    if (k.coupled)
      control.sections["[ExternalCoupling]"] =
          "1   coupling mode\nsem.in   semaphore file\n250   wait interval\n"
          "H   coupling mode for external grids\n60   external time step\n"
          "1   number of entries\next/lai.bin leaf_area_index1 0 1   last entry\n"
          "1   number of entries\nout/lai.bin leaf_area_index1 Current   last entry\n"
          "0   number of entries\nsem.out   semaphore out\nready   semaphore content\n";
    RootZoneGrids();
    Given("data/fk.grd", 100.0f);
    ASSERT_EQ(StartUp(), 0) << Messages();
    SoilModelGrids soil({0, 0.2f, 1000, 0.8f});
    const auto writes = [&](const char* grid) {
      return store[static_cast<size_t>(Index(grid))].countedWrites;
    };
    for (const char* grid : parameters) EXPECT_EQ(writes(grid), 0u) << grid;
    // day, month, writes counted by then: day 3 is the reset day, days 96
    // and 97 (6 and 7 April 1995) move the values
    const std::array<int64_t, 3> days[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 2}, {4, 1, 2},
                                           {5, 1, 2}, {6, 4, 3}, {7, 4, 4}, {8, 4, 5}};
    for (const auto& [d, month, counted] : days) {
      SCOPED_TRACE(testing::Message() << d << "." << month << ".1995");
      settingsObject->UpdateVegetationParams(24, d, month, 1995, 1440, soil[0], soil[1], soil[2],
                                             soil[3]);
      for (const char* grid : parameters)
        EXPECT_EQ(writes(grid), k.coupled ? 0u : static_cast<uint64_t>(counted)) << grid;
      EXPECT_EQ(writes("albedo"), 0u);
      EXPECT_EQ(writes("SurfaceEvaporationResistance"), 0u);
    }
  }
}

// Days that change no class's values write the albedo alone, from the
// classes the last renewing day found in each cell: with two classes of
// their own winter albedo in rows of one and rows of both, every domain
// cell gets its own class's albedo back over the snow cover's on each of
// those days, and the cells outside the domain keep what they hold.
TEST_F(VegetationUpdate, DaysThatChangeNothingGiveEachCellItsOwnClasssAlbedo) {
  control.sections["[landuse_table]"] =
      "2\n1 forest method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300 310;\n"
      "  Albedo = 0.12 0.1 0.1 0.12; rsc = 80 60 60 80; LAI = 2 5 5 2;\n"
      "  Z0 = 0.05 0.5 0.5 0.05; VCF = 0.9 0.8 0.8 0.9; RootDepth = 0.5 1 1 0.5;\n"
      "  AltDep = 0 0 0 0;\n}\n"
      "2 meadow method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 95 100 300 310;\n"
      "  Albedo = 0.25 0.2 0.2 0.25; rsc = 80 80 80 80; LAI = 1 2 2 1;\n"
      "  Z0 = 0.02 0.03 0.03 0.02; VCF = 0.5 0.6 0.6 0.5; RootDepth = 0.3 0.4 0.4 0.3;\n"
      "  AltDep = 0 0 0 0;\n}\n";
  RootZoneGrids();
  Given("data/fk.grd", 100.0f);
  landuse = {1, 1, 1, 1, 1, 1,  //
             2, 2, 2, 2, 2, 2,  //
             1, 2, 1, 2, 1, 2,  //
             2, 1, 1, 2, 2, 1,  //
             1, 2, 2, 2, 1, 1};
  ASSERT_EQ(StartUp(), 0) << Messages();
  SoilModelGrids soil({0, 0.2f, 1000, 0.8f});
  const float snow = 0.9f;
  for (int64_t d = 1; d <= 6; ++d) {
    SCOPED_TRACE(testing::Message() << d << ".1.1995");
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 6; ++c) *Cell("albedo", r, c) = snow;
    settingsObject->UpdateVegetationParams(24, d, 1, 1995, 1440, soil[0], soil[1], soil[2],
                                           soil[3]);
    const TestGrid albedo = Values("albedo");
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t c = 1; c <= 6; ++c) {
        const bool outside = (r == 1 || r == 5) && (c == 1 || c == 6);
        const float use = landuse[static_cast<size_t>((r - 1) * 6 + c - 1)];
        EXPECT_EQ(albedo.at(r, c), outside ? snow : use == 1 ? 0.12f : 0.25f)
            << "row " << r << ", column " << c;
      }
  }
}

// The day before a date.
std::array<int32_t, 3> DayBefore(const std::array<int32_t, 3>& dmy) {
  using namespace std::chrono;
  const year_month_day d{sys_days{year{dmy[2]} / month{static_cast<unsigned>(dmy[1])} /
                                  day{static_cast<unsigned>(dmy[0])}} -
                         days{1}};
  return {static_cast<int32_t>(static_cast<unsigned>(d.day())),
          static_cast<int32_t>(static_cast<unsigned>(d.month())), static_cast<int32_t>(d.year())};
}

// A run split at a day end reads back the soil state its first half wrote
// at its last step: the grids below the roots and the partition from the
// soil step, before the day's update moved water between them and the root
// zone, the root-zone moisture after it; its start-up sets the start day's
// roots. Going on from the stored state brings the vegetation and the soil
// state to the end of the last day, and the update at the end of the start
// day moves it as the unbroken run's does: the water held is the water
// written.
TEST_F(VegetationUpdate, ReadSoilStateIsTheUnbrokenRunsAtTheEndOfTheStartDay) {
  struct Case {
    const char* what;
    const char* days;    // JulDays of the table
    const char* depths;  // its RootDepth
    std::array<int32_t, 3> start;  // the start day of the second half
  };
  const Case cases[] = {
      {"deeper on both days", "150 154", "0.5 1.0", {1, 6, 1995}},
      {"deeper on the start day only", "151 153", "0.5 1.0", {1, 6, 1995}},
      {"shallower on both days", "300 304", "1.0 0.5", {29, 10, 1995}},
      {"shallower across the turn of the year", "100 300", "0.5 1.0", {1, 1, 1996}},
      {"the same roots", "100 300", "0.5 0.5", {1, 6, 1995}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    control.sections["[landuse_table]"] =
        std::string("1\n1 use method = VariableDayCount {\n"
                    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = ") +
        c.days +
        ";\n  Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05; VCF = 0.9 0.9;\n"
        "  RootDepth = " +
        c.depths + "; AltDep = 0 0;\n}\n";
    RootZoneGrids();
    const auto date = [](const std::array<int32_t, 3>& d) {
      return std::to_string(d[0]) + "\n" + std::to_string(d[1]) + "\n" + std::to_string(d[2]) +
             "\n";
    };
    const std::array<int32_t, 3> last = DayBefore(c.start), before = DayBefore(last);
    // capacity, root-zone moisture, capacity and moisture below, partition
    const auto state = [&](SoilModelGrids& g) {
      return std::array<float, 5>{*Cell("available_soil_moisture", 3, 3),
                                  *Cell("soil_storage", 3, 3), g[2][3][3], g[3][3][3], g[1][3][3]};
    };
    const auto water = [](const std::array<float, 5>& s) {
      return static_cast<double>(s[0]) * s[1] + static_cast<double>(s[2]) * s[3];
    };
    const auto dayEnd = [&](const std::array<int32_t, 3>& d, SoilModelGrids& g) {
      settingsObject->UpdateVegetationParams(24, d[0], d[1], d[2], 1440, g[0], g[1], g[2], g[3]);
    };

    // the unbroken run from the day before the last day of the first half
    control.sections["[model_time]"] = "24\n" + date(before) + "24\n" + date(c.start);
    Given("data/fk.grd", 100.0f);
    ASSERT_EQ(StartUp(), 0) << Messages();
    SoilModelGrids unbroken({0.6f, 0.2f, 80, 0.8f});
    dayEnd(before, unbroken);
    const std::array<float, 5> fromTheSoilStep = state(unbroken);
    dayEnd(last, unbroken);
    const std::array<float, 5> lastDay = state(unbroken);
    const float rootsLast = *Cell("root_depth1", 3, 3);
    dayEnd(c.start, unbroken);
    const std::array<float, 5> startDay = state(unbroken);
    const float rootsStartDay = *Cell("root_depth1", 3, 3);
    const bool same = std::string(c.what) == "the same roots";
    EXPECT_EQ(*Cell("root_depth1", 3, 3) == rootsLast, same);

    // the second half: the start day's capacity, the state of the last step
    // read back
    control.sections["[model_time]"] = "24\n" + date(c.start) + "24\n" + date(c.start);
    Given("data/fk.grd", startDay[0]);
    ASSERT_EQ(StartUp(), 0) << Messages();
    const float rootZone = lastDay[1];
    for (int32_t r = 1; r <= 5; ++r)
      for (int32_t col = 1; col <= 6; ++col)
        if (InDomain(r, col)) *Cell("soil_storage", r, col) = rootZone;
    SoilModelGrids read(
        {rootZone, fromTheSoilStep[4], fromTheSoilStep[2], fromTheSoilStep[3]});
    // a run from nothing keeps the start-up's start day
    settingsObject->StartFromStoredState(0, 1440, read[0], read[1], read[2], read[3]);
    EXPECT_EQ(*Cell("root_depth1", 3, 3), rootsStartDay);
    settingsObject->StartFromStoredState(1, 1440, read[0], read[1], read[2], read[3]);
    // the vegetation and the water of the end of the last day
    EXPECT_EQ(*Cell("root_depth1", 3, 3), rootsLast);
    const std::array<float, 5> atStart = state(read);
    for (size_t k = 0; k < atStart.size(); ++k)
      EXPECT_NEAR(atStart[k], lastDay[k], 2e-6 * std::max(1.0f, std::fabs(lastDay[k]))) << k;
    EXPECT_NEAR(water(atStart), water(lastDay), 1e-4);
    if (same) {
      EXPECT_EQ(atStart, (std::array<float, 5>{startDay[0], rootZone, fromTheSoilStep[2],
                                               fromTheSoilStep[3], fromTheSoilStep[4]}));
    } else {
      EXPECT_NE(atStart[2], fromTheSoilStep[2]);
    }
    // outside the domain nothing is touched
    EXPECT_EQ(read[2][1][1], fromTheSoilStep[2]);
    // the start day's end moves it as in the unbroken run
    dayEnd(c.start, read);
    const std::array<float, 5> split = state(read);
    for (size_t k = 0; k < split.size(); ++k)
      EXPECT_NEAR(split[k], startDay[k], 2e-6 * std::max(1.0f, std::fabs(startDay[k]))) << k;
    EXPECT_EQ(read[0][3][3], split[1]);
    EXPECT_EQ(*Cell("root_depth1", 3, 3), rootsStartDay);
  }
}

// Every step of a domain cell counts once, the steps that end a day (whose
// rows are counted as they are renewed) as the others, in both variants.
TEST_F(VegetationUpdate, EveryHourlyStepCountsOnceThroughTheDayEnds) {
  control.sections["[output_interval]"] = "1\n0\n0\n60\n";
  control.sections["[model_time]"] = "1\n7\n5\n2005\n24\n9\n5\n2005\n";
  ASSERT_EQ(StartUp(), 0) << Messages();
  const TestGrid before = Values("VegetationDuration1");
  // outside the domain and the rows' extents: a value a read grid could hold
  *Cell("VegetationDuration1", 1, 1) = 7;
  int32_t steps = 0;
  for (int64_t day = 7; day <= 8; ++day)
    for (int64_t hour = 1; hour <= 24; ++hour, ++steps)
      settingsObject->UpdateVegetationParamsPrev(hour, day, 5, 2005, 60);
  for (int64_t hour = 1; hour <= 6; ++hour, ++steps) Step(hour, 9, 5, 2005, 60);
  EXPECT_EQ(Values("VegetationDuration1").at(3, 3), before.at(3, 3) + static_cast<float>(steps));
  EXPECT_EQ(Values("VegetationDuration1").at(1, 1), -9999);
}

TEST_F(VegetationUpdate, TheVariantWithoutSoilGridsFollowsTheSeasonsEveryDay) {
  control.sections["[landuse_table]"] =
      "1\n1 use method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
      "  Albedo = 0.2 0.3; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05; VCF = 0.9 0.9;\n"
      "  RootDepth = 0.5 1.0; AltDep = 0 0;\n"
      "  JDVegetationResetForBalance = 100; JDVegetationWriteForBalance = 100;\n}\n";
  ASSERT_EQ(StartUp(), 0) << Messages();
  out.str("");
  const int32_t albedo = Index("albedo");
  settingsObject->UpdateVegetationParamsPrev(24, 10, 4, 1995, 1440);  // day 100
  EXPECT_EQ(Messages(), "   actual parameters 10.4.1995 24. h\n");
  EXPECT_FLOAT_EQ(*Cell("root_depth1", 3, 3), 0.5f);
  EXPECT_FLOAT_EQ(*Cell("albedo", 3, 3), 0.2f);
  // reset and write day coincide: both flags
  EXPECT_EQ(store[static_cast<size_t>(albedo)].periodStarted, 1);
  EXPECT_EQ(store[static_cast<size_t>(albedo)].periodEnded, 1);
  settingsObject->UpdateVegetationParamsPrev(24, 27, 10, 1995, 1440);  // day 300
  EXPECT_FLOAT_EQ(*Cell("root_depth1", 3, 3), 1.0f);
  EXPECT_FLOAT_EQ(*Cell("albedo", 3, 3), 0.3f);
}

TEST_F(VegetationUpdate, DynamicPhenologyWithoutATemperatureGridEndsTheFirstStep) {
  control.sections["[landuse_table]"] = kPhenologyTable;
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(CodeOf([&] { Step(24, 1, 1, 1995, 1440); }), 33);
  EXPECT_NE(Messages().find("could not find grid with label \"temperature\". \nThis grid must be "
                            "present (either by interpolating or by reading or as standard grid) "
                            "for using dynamic phenology\n"),
            std::string::npos)
      << Messages();
}

}  // namespace
