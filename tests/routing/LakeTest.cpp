/*
 * Tests lakes, which are reservoirs whose water lies on grid cells. LakeCells is checked first on
 * small grids in memory: it builds a table of levels and volumes, spreads a volume over the cells
 * as one level and reads it back. SP_class is then stepped with such a lake, and finally the whole
 * routing model is built from a control text with its lake switch on. Ponding is in mm, elevations
 * are in m and volumes in m3. The tests and the lake work on the same ponding memory, so a value
 * set by one is seen by the other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "SixSubbasinRouting.h"
#include "TempDirTest.h"
#include "routing/LakeCells.h"
#include "routing/SP_class.h"

namespace {

// Marks cells outside the model domain, and is the nodata value that Place hands over.
constexpr float X = -9999;

// Grids of one or more rows in memory, rows and columns from 1, for the
// cells of a lake; subbasin code 2 is the description's TG (index 1),
// code 3 a neighbour (index 2).
class Lake : public TempDirTest {
 protected:
  // The vectors own the numbers, and the pointer table is what the lake gets. The Grid therefore
  // has to live, unchanged in size, as long as a lake uses it.
  struct Grid {
    std::vector<std::vector<float>> rows;
    std::vector<float*> pointers;
    std::vector<std::vector<float*>> layers;  // for a layered grid
    std::vector<float**> layerRows;
  };

  // Has to come before Grids, because Make takes the size from nrows and ncols.
  void Shape(int32_t r, int32_t c) {
    nrows = r;
    ncols = c;
    extents.assign(static_cast<size_t>(r + 1), RowExtent{1, c});
  }
  // A single value fills the whole grid; otherwise there must be one value per cell, row by row.
  // Filling a Grid again may move its rows, so matrices made from it earlier must no longer be
  // used.
  FloatMatrix Make(Grid& g, const std::vector<float>& values) {
    g.rows.assign(static_cast<size_t>(nrows + 1), std::vector<float>(static_cast<size_t>(ncols + 1), 0));
    g.pointers.clear();
    for (auto& row : g.rows) g.pointers.push_back(row.data());
    for (int32_t i = 1; i <= nrows; ++i)
      for (int32_t j = 1; j <= ncols; ++j) {
        // In a grid of 2 rows and 3 columns, cell (2, 1) takes value (2 - 1) * 3 + 0 = 3, the
        // fourth of the list.
        const size_t k = static_cast<size_t>((i - 1) * ncols + j - 1);
        g.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = values.size() == 1 ? values[0] : values[k];
      }
    return g.pointers.data();
  }
  // The grids of the lake: elevation [m], maximum ponding [mm], lake codes
  // and subbasin codes, the rest 0.
  LakeGrids Grids(const std::vector<float>& elevation, const std::vector<float>& maxPonding,
                  const std::vector<float>& codes, const std::vector<float>& subbasins) {
    // Percolation and baseflow are not set here; a test that wants groundwater adds them itself.
    LakeGrids g;
    g.elevation = Make(elevationGrid, elevation);
    g.maxPonding = Make(maxPondingGrid, maxPonding);
    g.codes = Make(codesGrid, codes);
    g.subbasins = Make(subbasinGrid, subbasins);
    g.ponding = Make(pondingGrid, {0});
    g.evaporation = Make(evaporationGrid, {0});
    g.precipitation = Make(precipitationGrid, {0});
    return g;
  }
  // The place points into the fixture's own extents and code table, so it must not outlive the
  // test or a later change of shape.
  LakePlace Place(float cellsize = 100) const {
    LakePlace p;
    p.cellsize = cellsize;
    p.nodata = X;
    p.nrows = nrows;
    p.rowExtents = extents.data();
    p.codeToIndex = codeToIndex;
    p.largestCode = 3;
    p.tgCode = 2;
    return p;
  }
  float Ponding(int32_t i, int32_t j) const {
    return pondingGrid.rows[static_cast<size_t>(i)][static_cast<size_t>(j)];
  }
  void SetPonding(int32_t i, int32_t j, float v) {
    pondingGrid.rows[static_cast<size_t>(i)][static_cast<size_t>(j)] = v;
  }

 public:
  // Public and static so that the routing tests further down, which use another fixture, can call
  // it too.
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 protected:
  // These defaults are one row of four cells, the same as Shape(1, 4) would give.
  int32_t nrows = 1, ncols = 4;
  std::vector<RowExtent> extents{RowExtent{}, RowExtent{1, 4}};
  // The subscript is the subbasin code: code 2 gives index 1 and code 3 index 2.
  const int32_t codeToIndex[4] = {0, 0, 1, 2};
  Grid elevationGrid, maxPondingGrid, codesGrid, subbasinGrid, pondingGrid, evaporationGrid,
      precipitationGrid, percolationGrid, baseflowGrid;
  std::ostringstream out;
};

// The four cells of 100 m: one flat surface at 102 m, 2 m deep.
TEST_F(Lake, FourCellsGiveTheirTableAndSpreadAVolumeAsOneLevel) {
  LakeCells lake;
  // Elevation plus ponding depth is 102 m in each cell: 100 + 2, 100.5 + 1.5 and so on. The depths
  // add up to 5 m, which over 10000 m2 per cell makes the 50000 m3 of the top row.
  lake.Init(1, Grids({100, 100.5f, 101, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2}), Place(), out);
  ASSERT_EQ(lake.Rows(), 200);
  EXPECT_EQ(lake.Level(0), 102);
  const std::vector<std::string> lines = Lines("W_V_Table_01.dat");
  ASSERT_EQ(lines.size(), 202u);
  EXPECT_EQ(lines[0], "waterlevel-volume-table lake 1");
  EXPECT_EQ(lines[1], "Level[m a.s.l.]\tVolume[m^3]");
  EXPECT_EQ(lines[2], "102\t50000");
  EXPECT_EQ(lines[2 + 100], "101\t15000");
  EXPECT_EQ(lines[2 + 199], "100.01\t100");

  // At 101 m the first cell is 1 m deep and the second 0.5 m, together 1.5 m * 10000 m2 = 15000
  // m3.
  lake.SetCells(15000);
  EXPECT_FLOAT_EQ(Ponding(1, 1), 1000);
  EXPECT_FLOAT_EQ(Ponding(1, 2), 500);
  EXPECT_EQ(Ponding(1, 3), 0);  // its elevation is the level
  EXPECT_EQ(Ponding(1, 4), 0);
  EXPECT_DOUBLE_EQ(lake.LevelFromVolume(50000), 102);
  // The first wet cell gives the level, 100 m + 1000 mm = 101 m, and the table gives the volume
  // for it. The next check adds up the water of the cells instead and must agree.
  EXPECT_NEAR(lake.VolumeOfFirstWetCell(), 15000, 1e-6);
  EXPECT_NEAR(lake.VolumeFromCells(), 15000, 1e-6);
  EXPECT_DOUBLE_EQ(lake.WetArea(), 20000);
  // The third entry is the last column of the lake and the fourth its last row.
  const int32_t* box = lake.Box();
  EXPECT_EQ((std::vector<int32_t>{box[0], box[1], box[2], box[3]}), (std::vector<int32_t>{1, 1, 4, 1}));

  // beyond the table's ends the top and bottom two rows go on
  EXPECT_NEAR(lake.LevelFromVolume(60000), 102 + 10000 / (50000 - lake.TableVolume(1)) * 0.01, 1e-9);
  // At the bottom the last two rows are 200 m3 at 100.02 m and 100 m3 at 100.01 m, so 50 m3
  // continues to about 100.005 m. At the top the rows differ by 400 m3 per cm, so 10000 m3 more
  // raise the level by 0.25 m.
  EXPECT_LT(lake.LevelFromVolume(50), 100.01);
  // no water, or less than none, leaves every cell dry, however low the
  // continued level
  for (const double V : {0.0, -5.0}) {
    // The cells are filled again first, so that the zeros can only come from the call under test.
    lake.SetCells(15000);
    lake.SetCells(V);
    for (int32_t j = 1; j <= 4; ++j) EXPECT_EQ(Ponding(1, j), 0) << V;
  }
  EXPECT_EQ(lake.VolumeOfFirstWetCell(), 0);
}

TEST_F(Lake, TheTableHasItsBandsOfOneTwoAndFiveCentimetres) {
  // The first 4 m go down by 1 cm, the next 10 m by 2 cm and the rest by 5 cm. For 20 m that is
  // 400 + 500 + 120 rows, and the last row lies one step above the ground, at 19.95 m.
  struct Case {
    float depth;
    int32_t rows;
    double lastBelowTop;
  } cases[] = {
      {2.5f, 250, 2.49},
      {4, 400, 3.99},
      {14, 900, 13.98},
      {20, 400 + 500 + 120, 19.95},
      // under 2 cm a second row, 1 cm down
      {0.015f, 2, 0.01},
      {0.005f, 2, 0.01},
  };
  Shape(1, 2);
  for (const Case& c : cases) {
    LakeCells lake;
    // The second cell lies at the surface itself and has no depth, so both cells give the same
    // level and the first one sets the depth.
    lake.Init(1, Grids({100, 100 + c.depth}, {c.depth * 1000, 0}, {1}, {2}), Place(), out);
    ASSERT_EQ(lake.Rows(), c.rows) << c.depth;
    EXPECT_NEAR(lake.Level(0) - lake.Level(c.rows - 1), c.lastBelowTop, 1e-9) << c.depth;
    // Volumes must fall strictly from row to row, because a level is found from the difference of
    // two neighbouring volumes.
    for (int32_t k = 1; k < c.rows; ++k) EXPECT_LT(lake.TableVolume(k), lake.TableVolume(k - 1));
  }
}

TEST_F(Lake, ASetUpThatCannotMakeALakeEndsWithItsCode) {
  // The message is searched for as a part of the log, so a case may give just a fragment. Code 213
  // stands for unusable cells and 224 for a cell in another subbasin; a case with both faults must
  // give 213.
  struct Case {
    const char* what;
    std::vector<float> elevation, maxPonding, codes, subbasins;
    float cellsize;
    int32_t code;
    const char* message;
  } cases[] = {
      {"second cell 2 cm higher", {100, 100.5f, 101.02f, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2}, 100,
       213,
       "\n\n=======================================\n!!!! ERROR !!!! \n\nError in initialization "
       "for lake 1.\nAll Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
       "Value at row 1, col 3 is 101.02\nbut first value of dhm for this lake was 102\n\n\n"
       "=======================================\n\n"},
      {"a cell in the neighbour", {100, 100.5f, 101, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2, 2, 3, 2},
       100, 224,
       " error in routing description or LAKE grid:\n Lake 1 must be located completely within "
       "subbasin 2.\n"},
      {"the level is checked first", {100, 100.5f, 101.5f, 101.5f}, {2000, 1500, 1000, 500}, {1},
       {2, 2, 3, 2}, 100, 213, "All Cells for a lake must have the same Altitude"},
      {"no cell of the number", {100}, {1000}, {2}, {2}, 100, 213,
       "lake 1 of the routing description for TG 2: no cell of the lake grid inside the model "
       "domain holds its number\n"},
      {"its cells outside the domain", {100}, {1000}, {1}, {X}, 100, 213, "no cell of the lake grid"},
      {"no depth", {100}, {0}, {1}, {2}, 100, 213, "fewer than two different volumes"},
      {"cells without area", {100, 100.5f, 101, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2}, 0, 213,
       "fewer than two different volumes"},
  };
  for (const Case& c : cases) {
    out.str("");
    LakeCells lake;
    EXPECT_EQ(CodeOf([&] {
                lake.Init(1, Grids(c.elevation, c.maxPonding, c.codes, c.subbasins),
                          Place(c.cellsize), out);
              }),
              c.code)
        << c.what;
    EXPECT_NE(out.str().find(c.message), std::string::npos) << c.what << "\n" << out.str();
    // A set-up that is refused must not leave a table file behind.
    EXPECT_FALSE(std::filesystem::exists("W_V_Table_01.dat")) << c.what;
  }
  // the table file cannot be created
  std::filesystem::create_directory("W_V_Table_01.dat");
  // The directory blocks the name of the table file. The grids are good here, so the set-up gets
  // as far as opening the file.
  out.str("");
  LakeCells lake;
  EXPECT_EQ(CodeOf([&] {
              lake.Init(1, Grids({100, 100.5f, 101, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2}),
                        Place(), out);
            }),
            225);
  EXPECT_EQ(out.str(), "error opening W_V_Table_01.dat for writing the waterlevel-volume-relation "
                       "to disk: Is a directory.\n");
}

// A lake cell outside the model domain is neither checked nor counted: it
// keeps its ponding and adds no volume.
TEST_F(Lake, CellsOutsideTheDomainTakeNoPart) {
  Shape(2, 3);
  LakeCells lake;
  // Cells (1, 3) and (2, 3) carry the lake's number but have no subbasin. Their elevations of 50
  // and 5 m would fail the check for one level if they were counted.
  const LakeGrids g = Grids({100, 101, 50, 5, 5, 5}, {1000, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 1},
                            {2, 2, X, 2, 2, X});
  lake.Init(1, g, Place(), out);
  EXPECT_EQ(lake.CellCount(), 2u);
  EXPECT_EQ(lake.Level(0), 101);
  // Arbitrary marks that the lake must neither add up nor overwrite.
  SetPonding(1, 3, 7);
  SetPonding(2, 3, 9);
  EXPECT_EQ(lake.VolumeFromCells(), 0);
  // 5000 m3 fit into the first cell alone: 0.5 m over 10000 m2, which puts the level at 100.5 m.
  lake.SetCells(5000);
  EXPECT_FLOAT_EQ(Ponding(1, 1), 500);
  EXPECT_EQ(Ponding(1, 3), 7);
  EXPECT_EQ(Ponding(2, 3), 9);
  EXPECT_EQ(lake.VolumeOfFirstWetCell(), lake.VolumeFromLevel(100.5));
}

// The area of a cell comes from the cell size as given.
TEST_F(Lake, CellAreaAndTheVerticalTermsOfTheWetCells) {
  Shape(1, 2);
  LakeGrids g = Grids({100, 101}, {1000, 0}, {1}, {2});
  g.evaporation = Make(evaporationGrid, {2, 2});
  g.precipitation = Make(precipitationGrid, {10, 10});
  LakeCells lake;
  // A cell is 12.5 * 12.5 = 156.25 m2; a size cut to whole metres would give 144.
  lake.Init(1, g, Place(12.5f), out);
  SetPonding(1, 1, 1000);
  EXPECT_DOUBLE_EQ(lake.VolumeFromCells(), 156.25);
  EXPECT_DOUBLE_EQ(lake.WetArea(), 156.25);
  // without the percolation and the baseflow no groundwater
  LakeTerms t = lake.Terms(3600, 60);
  EXPECT_DOUBLE_EQ(t.ETR, 156.25 * 2 / 1000);
  EXPECT_DOUBLE_EQ(t.PREC, 156.25 * 10 / 1000);
  EXPECT_EQ(t.QGW, 0);

  // the percolation's first layer, or the baseflow where it is 0
  percolationGrid.layers.assign(2, std::vector<float*>(3, nullptr));
  std::vector<std::vector<float>> cells(6, std::vector<float>(3, 0.0f));
  cells[1][1] = 0.001f;
  // This grid is read by row, column and layer, each from 1. The pointer for a column leads to its
  // own list of layers, so row 1, column 1, layer 1 is the 0.001 set above.
  percolationGrid.layers[1][1] = cells[1].data();
  percolationGrid.layers[1][2] = cells[2].data();
  percolationGrid.layerRows = {nullptr, percolationGrid.layers[1].data()};
  g.percolation = percolationGrid.layerRows.data();
  g.baseflow = Make(baseflowGrid, {0.5f, 0.5f});
  LakeCells withGroundwater;
  withGroundwater.Init(1, g, Place(12.5f), out);
  SetPonding(1, 1, 1000);
  // The second cell has to be wet to take part. Its percolation is 0, so it takes the way through
  // the baseflow.
  SetPonding(1, 2, 10);
  t = withGroundwater.Terms(3600, 60);
  // The percolating cell gains 0.001 * 156.25 * 3600 = 562.5, the other loses 156.25 * 0.5 * 3600
  // = 281250.
  EXPECT_NEAR(t.QGW, 0.001 * 156.25 * 3600 - 156.25 * 0.5 * 60 * 60, 1e-3);
}

// A lake on four cells, their elevations on rows of the table, many steps
// of inflow, outflow, rain, evaporation and abstraction: what the lake
// gathers from the cells, less the abstraction, plus the inflow and less
// the outflow is its state, and the cells then hold it.
TEST_F(Lake, StepsKeepTheWaterOfTheCellsAndTheRouting) {
  LakeGrids g = Grids({100, 100.5f, 101, 101.5f}, {2000, 1500, 1000, 500}, {1}, {2});
  g.evaporation = Make(evaporationGrid, {0.8f});
  g.precipitation = Make(precipitationGrid, {3});
  {
    // The inner block closes the stream, so the rule is completely on disk before it is opened for
    // reading below.
    std::ofstream control("rule.cntrl");
    control << "[abstraction_rule_reservoir_1]\n2\n0 0\n40000 1\n";
  }
  SP_class r;
  r.SetLinks(out, nullptr, 0, 2);
  // The grids and the place are linked before the description is parsed and SetUp runs.
  r.SetLake(g, Place(), 0);
  std::string text = " file = lake_1.txt V0 = 15000 C0 = 0";
  r.ParseDescription(1, text);
  r.SetUp();
  r.OpenOutput();
  ASSERT_TRUE(r.IsLake());
  // V0 = 15000 m3 is the level of 101 m, which is 1 m of water on the first cell.
  EXPECT_FLOAT_EQ(Ponding(1, 1), 1000);
  std::FILE* f = std::fopen("rule.cntrl", "r");
  r.ReadRule(f);
  std::fclose(f);

  const float dt = 60;
  for (int32_t step = 1; step <= 60; ++step) {
    // the soil model's step: rain on every cell, evaporation from the wet ones
    double before = 0;
    // Does by hand what the soil model would do: 3 mm of rain on every cell, 0.8 mm of evaporation
    // where water stood before the rain. The numbers match the two grids filled above, from which
    // the lake takes its own terms.
    for (int32_t j = 1; j <= 4; ++j) {
      float p = Ponding(1, j) + 3;
      if (Ponding(1, j) > 0) p = std::max(p - 0.8f, 0.0f);
      SetPonding(1, j, p);
      before += p / 1000.0 * 100 * 100;
    }
    // Steps without inflow and steps with an abstraction are mixed in at different intervals, so
    // that they also meet, as in step 35.
    const float inflow = step % 7 == 0 ? 0 : 0.4f;
    const double abstracted = step % 5 == 0 ? 300 : 0;
    const double stateBefore = r.Volume();
    r.Balance(dt, inflow, 2001, 6, 1, step % 24, 0, abstracted);
    const double Qin = static_cast<double>(inflow) * 3600;
    // An abstraction can take no more than the cells hold, hence the limit at 0 before the inflow
    // is added.
    const double expected = std::max(before - abstracted, 0.0) + Qin - r.Outflow() * 3600;
    EXPECT_NEAR(r.Volume(), expected, 1e-6 * expected) << step;
    EXPECT_NEAR(r.Lake().VolumeFromCells(), r.Volume(), 1e-6 * r.Volume()) << step;
    for (int32_t j = 1; j <= 4; ++j) {
      EXPECT_GE(Ponding(1, j), 0) << step;
      // The bound is a level of 102.5 m, half a metre above the surface of the full lake: 2500 mm
      // on the first cell, 500 mm less on each next one.
      EXPECT_LE(Ponding(1, j), 1000 * (102.5 - 100 - 0.5 * (j - 1))) << step;
    }
    const reservoir::BalanceTerms& b = r.Terms();
    // The error term is what the cells gained or lost since the last step beyond the balance's own
    // change dV.
    EXPECT_NEAR(b.m3[reservoir::Err], std::max(before - abstracted, 0.0) - stateBefore - b.m3[reservoir::dV],
                1e-9 * before)
        << step;
    EXPECT_NEAR(b.m3[reservoir::dV], b.m3[reservoir::PREC] - b.m3[reservoir::ETR] - abstracted, 1e-9);
    EXPECT_GT(r.LakeArea(), 0);
    // The terms in mm are spread over the wet area of this step, not over the whole lake.
    EXPECT_NEAR(b.mm[reservoir::Qin], Qin / r.LakeArea() * 1000, 1e-9);
  }
}

// The routing model with its lake switch on: the lake of subbasin 2 lies
// on the two right cells of the first row (100 and 101 m, one surface at
// 102 m), the grids found in the store by their names.
class RoutingLake : public SixSubbasinRouting {
 protected:
  void SetUp() override {
    // Calls the set-up of SubmodelFixture by name, so one that SixSubbasinRouting might define is
    // passed over.
    SubmodelFixture::SetUp();
    // Fills a new grid with one value and overwrites the start of row 1, so {0, 0, 1, 1} puts the
    // lake on columns 3 and 4.
    const auto set = [&](const char* name, float rest, std::vector<float> row1) {
      FloatMatrix m = store[static_cast<size_t>(AddGrid(name, rest))].data;
      for (size_t j = 0; j < row1.size(); ++j) m[1][j + 1] = row1[j];
      return m;
    };
    set("lake_codes", 0, {0, 0, 1, 1});
    set("max_ponding_storage", 0, {0, 0, 2000, 1000});
    ponding = set("ponding_storage", 0, {});
    FloatMatrix zones = set("zonegrid_soilmodel", 1, {1, 1, 2, 2});
    // Subbasin 2 has to hold both lake cells, since a lake must lie completely within its
    // subbasin.
    zones[2][3] = zones[2][4] = zones[3][3] = 2;
    zones[3][4] = -9999;
    set("[elevation_model]", 500, {500, 500, 100, 101});
    set("real_transpiration1", 0, {});
    set("precipitation", 0, {});
  }
  int32_t Build(int32_t readgrids) {
    // The number after the three filler lines decides where the first state comes from: 0 takes
    // V0, 1 takes the water already on the cells.
    return BuildFrom("[routing_model]\n1\n1440\n0.1 1000 10 1\nqg.stat 0\nnone.obs\n0\n0\n"
                 "TG 2 A=10 F=1\nOL 3 kh=1 kv=1 bm=10 bf=10 hm=5 Mm=30 Mf=30 I=0.001 L=1000 A=10\n"
                 "SP 1 file = lake_1.txt V0 = 10000 C0 = 0\nend of the list\n"
                 "[output_interval]\n1\n1\n0\n0\n"
                 "[abstraction_rule_reservoir_1]\n2\n0 0\n100000 1\n"
                 "[lake_model]\n1\nline 2\nline 3\nline 4\n" +
                 std::to_string(readgrids) + "\n");
  }
  void Run(int32_t steps) {
    // The runoff rows are members because the model is given bare pointers to them and uses them
    // in each step.
    runoffRow.assign(8, 1.0f);
    spareRow.assign(8, 0.0f);
    runoff = {runoffRow.data(), spareRow.data()};
    model->SetRunoffMatrix(runoff.data(), 1440);
    model->InitRouting();
    for (int32_t d = 1; d <= steps; ++d) model->TimeStep(24, d, 1, 1995);
    // Lines may still wait in a buffer after the last step; the tests read the files after this
    // call.
    model->FlushStatistics();
  }

  FloatMatrix ponding = nullptr;
  std::vector<float> runoffRow, spareRow;
  std::vector<float*> runoff;
};

TEST_F(RoutingLake, AReservoirUnderTheLakeSwitchIsALakeOnItsCells) {
  ASSERT_EQ(Build(0), 0) << out.str();
  SP_class& lake = model->Description(1).ReservoirElement(1);
  ASSERT_TRUE(lake.IsLake());
  EXPECT_TRUE(std::filesystem::exists("W_V_Table_01.dat"));
  // V0 lies on the cells: 1 m over the lower one
  EXPECT_FLOAT_EQ(ponding[1][3], 1000);
  EXPECT_EQ(ponding[1][4], 0);
  Run(3);
  // each step's rows show the level and the wet area of the lake
  const std::vector<std::string> lines = Lake::Lines("lake_1.txt");
  // Three header lines and one row for each of the three days.
  ASSERT_EQ(lines.size(), 6u);
  std::istringstream last(lines.back());
  double v[8] = {};
  // Four date values come first, so entry 4 is the level and entry 5 the wet area.
  for (double& x : v) last >> x;
  EXPECT_NEAR(v[4], lake.LevelFromVolume(lake.Volume()), 1e-3);  // six digits
  EXPECT_GT(v[4], 100);
  EXPECT_GT(v[5], 0);
  EXPECT_NEAR(lake.Lake().VolumeFromCells(), lake.Volume(), 1e-6 * lake.Volume());
}

TEST_F(RoutingLake, WithReadgridsTheStateComesFromTheCells) {
  // Has to be set before Build, which reads the cells: 500 mm on one cell of 10000 m2 are 5000 m3,
  // not the 10000 m3 of V0.
  ponding[1][3] = 500;
  ASSERT_EQ(Build(1), 0) << out.str();
  EXPECT_NEAR(model->Description(1).ReservoirElement(1).Volume(), 5000, 1e-6);
  EXPECT_EQ(ponding[1][3], 500);
}

// Six days in one run, and three and three through the storage content
// file alone (read flag 3, the ponding not read back): the second half
// goes on from the stored volume, not from V0, bit for bit.
TEST_F(RoutingLake, TwoHalvesThroughTheStorageFileAreOneRun) {
  // Each call builds a new model, which puts V0 on the cells again, so only the storage file can
  // carry water from one call to the next.
  const auto run = [&](int32_t from, int32_t to, int32_t flag) {
    EXPECT_EQ(Build(0), 0) << out.str();
    runoffRow.assign(8, 1.0f);
    spareRow.assign(8, 0.0f);
    runoff = {runoffRow.data(), spareRow.data()};
    const std::string name = "state.ste";
    model->SetRunoffMatrix(runoff.data(), 1440);
    model->InitRouting();
    EXPECT_EQ(CodeOf([&] { model->ReadStorageFile(&name, flag); }), 0) << out.str();
    for (int32_t d = from; d <= to; ++d) {
      // The runoff depends on the day alone, so days 4 to 6 get the same input in the whole run
      // and in the second half.
      runoffRow[2] = runoffRow[3] = 0.5f + static_cast<float>(d % 4);
      model->TimeStep(24, d, 1, 1995);
    }
    model->FlushStatistics();
    std::vector<std::string> rows = Lake::Lines("lake_1.txt");
    rows.erase(rows.begin(), rows.begin() + 3);
    const std::vector<float> cells{ponding[1][3], ponding[1][4]};
    // Saves the state that the model releases at its end, for the next call to read.
    WriteFile(name, ReleasedSection(name));
    return std::make_pair(rows, cells);
  };
  const auto [wholeRows, wholeCells] = run(1, 6, 0);
  // The order matters: the whole run also leaves a state file, and this call replaces it by the
  // state after day 3, which the next one starts from.
  run(1, 3, 0);
  const auto [secondRows, secondCells] = run(4, 6, 3);
  ASSERT_EQ(wholeRows.size(), 6u);
  EXPECT_EQ(secondRows, std::vector<std::string>(wholeRows.begin() + 3, wholeRows.end()));
  // Compares the bytes, since the stored state has to come back without any rounding.
  EXPECT_EQ(std::memcmp(secondCells.data(), wholeCells.data(), 2 * sizeof(float)), 0)
      << secondCells[0] << " " << wholeCells[0];
}

TEST_F(RoutingLake, TheLakeGridsAreRequired) {
  for (const char* name : {"max_ponding_storage", "ponding_storage", "zonegrid_soilmodel",
                           "[elevation_model]", "real_transpiration1", "precipitation"}) {
    // The model finds its grids by name, so a changed name hides one without removing it. The name
    // is put back before the next grid is tried.
    const int32_t k = owner.FindGrid(name);
    const std::string kept = store[static_cast<size_t>(k)].internalName;
    store[static_cast<size_t>(k)].internalName = "hidden";
    EXPECT_EQ(Build(0), 33) << name;
    EXPECT_NE(out.str().find("within routingmodel"), std::string::npos) << name << out.str();
    store[static_cast<size_t>(k)].internalName = kept;
  }
  // With every name back the same text builds, so the failures came from the hidden grids alone.
  ASSERT_EQ(Build(0), 0) << out.str();
}

}  // namespace
