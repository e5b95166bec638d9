// The vegetation grids of the land-use layers and the phenology state at
// the start of a run.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "CatchmentStartUp.h"
#include "core/GridHeader.h"
#include "settings/LanduseTableReader.h"
#include "settings/PhenologyStack.h"

namespace {

// Records the files the settings object writes, in order.
class WriteRecorder : public defaultini {
 public:
  using defaultini::defaultini;
  // The path is noted before the base class writes, so the list tells what was attempted; whether
  // a file really exists needs its own check.
  void WriteGrid(const std::string& path, FloatMatrix grid) override {
    written.push_back(path);
    defaultini::WriteGrid(path, grid);
  }
  // A batch is noted in the order of the span. If the base class sent a batch through the virtual
  // WriteGrid, its paths would be listed twice and the comparison of the write order below would
  // fail.
  void WriteGrids(std::span<const NamedGrid> grids) override {
    for (const NamedGrid& g : grids) written.push_back(g.path);
    defaultini::WriteGrids(grids);
  }
  void WriteStackGrid(const std::string& path, FloatMatrix3D grid, int32_t top) override {
    written.push_back(path);
    defaultini::WriteStackGrid(path, grid, top);
  }
  // The list grows for the lifetime of the recorder. MakeSettings builds a new recorder, so the
  // list starts empty with that object.
  std::vector<std::string> written;
};

// Seasonal rows of a land use with two fix points and constant values.
std::string Entry(int32_t code, const std::string& values) {
  // The rows in values need two numbers each, one for day 100 and one for day 300. AltDep = 0 0
  // keeps both days where they are at any elevation, so the results do not depend on the terrain.
  return std::to_string(code) + " use method = VariableDayCount {\n" +
         "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n" + values +
         "  AltDep = 0 0;\n}\n";
}

// Both fix points hold the same value, so interpolating between them gives that value on any day
// and the expected numbers do not depend on the start date.
const std::string kForest =
    "  Albedo = 0.15 0.15; rsc = 90 90; LAI = 5 5; Z0 = 1.6 1.6; VCF = 0.9 0.9;\n"
    "  RootDepth = 1.2 1.2;\n";
// A land use whose values lie outside what the sub-models can use.
const std::string kOutOfRange =
    "  Albedo = 0.3 0.3; rsc = -5 -5; LAI = -1 -1; Z0 = 0 0; VCF = 1.3 1.3;\n"
    "  RootDepth = 0 0;\n";

// Puts a WriteRecorder in the place of the plain settings object, so that a test can look at the
// order of the files written during StartUp.
class VegetationGrids : public CatchmentStartUp {
 protected:
  // Ownership passes to the caller with the returned pointer; the raw pointer is kept because the
  // base type does not offer the list of paths.
  std::unique_ptr<defaultini> MakeSettings(int32_t& error) override {
    auto r = std::make_unique<WriteRecorder>(error, out, "run.cntrl", 1, store.data());
    recorder = r.get();
    return r;
  }
  // Not owned. It is null until MakeSettings has run and must not be used once the settings object
  // it points to is destroyed.
  WriteRecorder* recorder = nullptr;
};

// Four kinds of cell are told apart: (2, 1) with usable values, (1, 2) with values to be limited,
// (1, 1) outside the domain and (2, 5) as a hole inside it.
TEST_F(VegetationGrids, OneLayerWithoutDynamicPhenology) {
  control.sections["[landuse_table]"] = "2\n" + Entry(1, kForest) + Entry(2, kOutOfRange);
  // albedo as a standard grid, so that its values outside the domain are seen
  Given("data/albedo.grd", 0.5f);
  // With no variable grids the albedo has to come in as a standard grid; with neither, the
  // start-up ends with 12, as a later test shows.
  control.sections["[variable_grids]"] = "0\n";
  StandardGrids({{"data/albedo.grd", "albedo"}, {"data/vs.grd", "VegetationStart1"}});
  // One value for each of the 5 x 6 cells. 77 is positive and unlike the -1 and 0 that new period
  // grids get, so a kept value can be recognised.
  Given("data/vs.grd", std::vector<float>(30, 77));
  // The cells run row by row: row r, column c is index (r - 1) * 6 + c - 1. Index 1 is row 1,
  // column 2, and index 13 is row 3, column 2.
  landuse.assign(30, 1);
  landuse[1] = 2;       // row 1, column 2: out-of-range values
  zones.at(2, 5) = X;   // a hole in the domain; the land-use file has code 1 there
  ASSERT_EQ(StartUp(), 0) << Messages();

  // The number at the end of a name is the layer. The evaporation resistance has none, because
  // there is one such grid for the whole soil surface, however many layers the table has.
  const std::vector<std::string> order{
      "root_depth1",           "vegetation_coverage_degree1", "leaf_area_index1",
      "SurfaceCanopyResistance1", "SurfaceIntercepResistance1", "SurfaceEvaporationResistance",
      "RoughnessLength1"};
  std::vector<std::string> vegetation;
  // Other files written during the start-up are skipped, while order and repetitions stay. A
  // vegetation grid written twice would therefore fail the comparison.
  for (const std::string& p : recorder->written)
    if (std::find(order.begin(), order.end(), p) != order.end()) vegetation.push_back(p);
  EXPECT_EQ(vegetation, order);
  // The recorder notes a path before the write, so the files themselves are looked for here.
  for (const std::string& p : order) EXPECT_TRUE(std::filesystem::exists(p)) << p;
  EXPECT_FALSE(settingsObject->UsesDynamicPhenology());
  // Index gives 0 for a name that is not in the store. Without a dynamic method none of these
  // grids may take up an entry.
  for (const char* name : {"TemperatureAVG", "TemperatureMOVAVG7", "StartDayOfLeaveFall",
                           "Pheno_start1", "SumOfForcingUnits1", "MultipleStartTimes1"})
    EXPECT_EQ(Index(name), 0) << name;

  const TestGrid root = Values("root_depth1");
  const TestGrid cover = Values("vegetation_coverage_degree1");
  const TestGrid lai = Values("leaf_area_index1");
  const TestGrid rsc = Values("SurfaceCanopyResistance1");
  const TestGrid z0 = Values("RoughnessLength1");
  const TestGrid albedo = Values("albedo");
  const TestGrid start = Values("VegetationStart1");
  const TestGrid stop = Values("VegetationStop1");
  const TestGrid duration = Values("VegetationDuration1");
  EXPECT_FLOAT_EQ(root.at(2, 1), 1.2f);
  EXPECT_FLOAT_EQ(cover.at(2, 1), 0.9f);
  EXPECT_FLOAT_EQ(albedo.at(2, 1), 0.15f);
  EXPECT_FLOAT_EQ(start.at(2, 1), 77);  // a positive start read in is kept
  // No stop or duration grid was given, so these are the values of newly made grids: -1 for no
  // stop yet and 0 steps counted.
  EXPECT_EQ(stop.at(2, 1), -1);
  EXPECT_EQ(duration.at(2, 1), 0);
  // limited to what the sub-models can use
  EXPECT_FLOAT_EQ(root.at(1, 2), 0.01f);
  // The limits work in both directions: a cover of 1.3 comes down to 1, LAI -1 and resistance -5
  // come up to 0, and a root depth and roughness length of 0 come up to 0.01. The albedo of 0.3 is
  // usable and passes unchanged.
  EXPECT_FLOAT_EQ(cover.at(1, 2), 1);
  EXPECT_FLOAT_EQ(lai.at(1, 2), 0);
  EXPECT_FLOAT_EQ(rsc.at(1, 2), 0);
  EXPECT_FLOAT_EQ(z0.at(1, 2), 0.01f);
  EXPECT_FLOAT_EQ(albedo.at(1, 2), 0.3f);
  // outside the domain albedo keeps what was read
  for (const TestGrid* g : {&root, &cover, &z0, &start, &duration}) {
    // The start grid was read as 77 in these cells too, so nodata here shows that the start-up
    // overwrites it outside the domain.
    EXPECT_EQ(g->at(1, 1), -9999);
    EXPECT_EQ(g->at(2, 5), -9999);
  }
  EXPECT_FLOAT_EQ(albedo.at(1, 1), 0.5f);
  EXPECT_FLOAT_EQ(albedo.at(2, 5), 0.5f);
}

// Runs both ways of writing a land use against three marks for a missing elevation. Taken as a
// real height, such a mark would move the fix points by many days; the expected values come from
// the record itself at a height without a shift.
TEST_F(VegetationGrids, DomainCellsWithoutAnElevationKeepTheTableDaysWithOneWarning) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // fix points 51 days earlier at -9999 m
  const std::string keyed =
      "1\n1 use method = VariableDayCount {\n"
      "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
      "  Albedo = 0.15 0.25; rsc = 90 60; LAI = 5 8; Z0 = 1.6 1.2; VCF = 0.9 0.95;\n"
      "  RootDepth = 1 1.5; AltDep = 0.005 0.005;\n}\n";
  // fix points 260 days earlier at -9999 m: 152
  const std::string oneLine =
      "1\n1 meadow 0.2 10 20 30 40 50 60 70 80 90 100 110 120 100 150 250 300 "
      "1 4 4 2 0.02 0.05 0.05 0.02 0.8 0.95 0.95 0.8 0.3 0.4 0.4 0.3\n";
  struct Case {
    const char* entries;
    // A reference, so that the address can later tell which table a case uses; the strings must
    // outlive the cases.
    const std::string& table;
    float hole;  // the elevation of two domain cells and of one outside
  };
  const Case cases[] = {
      {"keyed", keyed, -9999},   {"keyed", keyed, nan},     {"keyed", keyed, -99999},
      {"one line", oneLine, -9999}, {"one line", oneLine, nan}, {"one line", oneLine, -99999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << ", elevation " << c.hole);
    control.sections["[landuse_table]"] = c.table;
    // Keeps the untouched elevations. They are swapped back on both ways out of the loop body, or
    // the next case would start with the holes of this one.
    TestGrid plane = dem;
    // For -99999 the holes equal the file's nodata value. For a NaN the comparison is false and
    // nodata stays -9999.
    dem.nodata = c.hole == -99999 ? -99999 : -9999;  // the file's own nodata
    // Two cells inside the domain and one outside. The warning has to count 2, so the hole at (1,
    // 1) must not be included.
    dem.at(2, 3) = dem.at(4, 5) = dem.at(1, 1) = c.hole;
    if (std::isnan(c.hole)) {
      // a cell that is no number is refused by the grid reader
      EXPECT_EQ(StartUp(), 22) << Messages();
      // The cell named lies outside the domain: the reader refuses the value wherever it stands,
      // before the domain plays a part.
      EXPECT_NE(Messages().find("error reading grid data/dem.grd in row 1, col 1: nan is not a "
                                "finite value\n"),
                std::string::npos)
          << Messages();
      std::swap(plane, dem);
      continue;
    }
    ASSERT_EQ(StartUp(), 0) << Messages();
    std::swap(plane, dem);
    // One warning covers both cells and all the grids derived from them, rather than one per cell
    // or per look-up.
    EXPECT_EQ(Count(Messages(), "WARNING"), 1u) << Messages();
    EXPECT_NE(Messages().find("WARNING: 2 cells of the model domain have no elevation in "
                              "data/dem.grd (the first at row 2, column 3): the land-use fix "
                              "points are not shifted by altitude there\n"),
              std::string::npos)
        << Messages();
    // the table's values, as at 400 m where nothing moves
    const LanduseRecord& r = settingsObject->LanduseTable()[1];
    // Takes any messages of the look-ups below, so that they do not mix with those of the
    // start-up.
    std::ostringstream lookUps;
    const struct {
      const char* grid;
      float unshifted;
    } grids[] = {
        {"root_depth1", r.RootDepthAtJD(lookUps, 1, 1, 2, 3, 400)},
        {"leaf_area_index1", r.LAIAtJD(lookUps, 1, 1, 2, 3, 400)},
        {"vegetation_coverage_degree1", r.VegCoverAtJD(lookUps, 1, 1, 2, 3, 400)},
        {"RoughnessLength1", r.RoughnessAtJD(lookUps, 1, 1, 2, 3, 400)},
        {"albedo", r.AlbedoAtJD(lookUps, 1, 1, 2, 3, 400)},
    };
    for (const auto& g : grids) {
      // Compared exactly, not within a tolerance: a cell without an elevation must go through the
      // same calculation as one at 400 m.
      EXPECT_EQ(Values(g.grid).at(2, 3), g.unshifted) << g.grid;
      EXPECT_EQ(Values(g.grid).at(4, 5), g.unshifted) << g.grid;
    }
    // The numbers belong to the keyed table's LAI of 5 on day 100 and 8 on day 300. From day 300
    // to day 100 of the next year are 166 days with a year of 366; day 1 is 67 days in and 99
    // before the end, which gives (5 * 67 + 8 * 99) / 166, about 6.79.
    if (&c.table == &keyed) {
      EXPECT_FLOAT_EQ(Values("leaf_area_index1").at(2, 3), (5.0f * 67 + 8.0f * 99) / 166);
    }
  }
}

TEST_F(VegetationGrids, WithoutAnAlbedoGridTheStartUpEnds) {
  control.sections["[variable_grids]"] = "0\n";
  EXPECT_EQ(StartUp(), 12);
  EXPECT_NE(Messages().find("Albedo Grid not found for use within Landuse-Table.\n This grid "
                            "must be read in as standard or variable grid"),
            std::string::npos)
      << Messages();
  // The start-up ended before the vegetation grids were entered in the store.
  EXPECT_EQ(Index("root_depth1"), 0);
}

// The land-use file holds the codes 7 and 8 of the multilayer table, whose entries name the land
// uses 1 and 2 of the plain table for each layer. The -9999 in entry 8 stands for a layer without
// a land use.
TEST_F(VegetationGrids, EveryLayerOfAMultilayerTableGetsItsOwnGrids) {
  control.sections["[landuse_table]"] =
      "2\n" + Entry(1, kForest) +
      Entry(2, "  Albedo = 0.2 0.2; rsc = 80 80; LAI = 2 2; Z0 = 0.05 0.05; VCF = 0.7 0.7;\n"
               "  RootDepth = 0.4 0.4;\n");
  control.sections["[multilayer_landuse]"] =
      "2\n7 orchard Landuse_Layers = 1, 2; k_extinct = 0.5; }\n"
      "8 clearing Landuse_Layers = 2, -9999; k_extinct = 0.5; }\n";
  landuse.assign(30, 7);
  landuse[13] = 8;  // row 3, column 2: no second layer
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_EQ(settingsObject->LanduseLayers(), 2);
  // Six parameters in two layers make 12 files. The evaporation resistance is checked apart, since
  // it must not get a second file.
  size_t parameterFiles = 0;
  for (const char* base : {"root_depth", "vegetation_coverage_degree", "leaf_area_index",
                           "SurfaceCanopyResistance", "SurfaceIntercepResistance",
                           "RoughnessLength"})
    for (const char* layer : {"1", "2"})
      parameterFiles += std::filesystem::exists(std::string(base) + layer) ? 1 : 0;
  EXPECT_EQ(parameterFiles, 12u);
  EXPECT_TRUE(std::filesystem::exists("SurfaceEvaporationResistance"));
  EXPECT_FALSE(std::filesystem::exists("SurfaceEvaporationResistance2"));
  EXPECT_FLOAT_EQ(Values("root_depth1").at(3, 3), 1.2f);
  EXPECT_FLOAT_EQ(Values("root_depth2").at(3, 3), 0.4f);
  EXPECT_FLOAT_EQ(Values("albedo").at(3, 3), 0.15f);  // from layer 1
  // a layer without a land use in a domain cell is nodata in every grid of
  // that layer
  for (const char* name : {"root_depth2", "vegetation_coverage_degree2", "leaf_area_index2",
                           "SurfaceCanopyResistance2", "SurfaceIntercepResistance2",
                           "RoughnessLength2", "VegetationStart2", "VegetationStop2",
                           "VegetationDuration2"})
    EXPECT_EQ(Values(name).at(3, 2), -9999) << name;
  // In this cell land use 2 is the first layer, so root depth and albedo are 0.4 and 0.2 and not
  // the forest's 1.2 and 0.15.
  EXPECT_FLOAT_EQ(Values("root_depth1").at(3, 2), 0.4f);
  EXPECT_FLOAT_EQ(Values("albedo").at(3, 2), 0.2f);
}

// Land uses of the dynamic phenology: a forcing-sum start (methods 4 and 6
// start in the fixed-threshold mode).
const std::string kPhenologyRows =
    "  JulDays = 1 -1 30 330; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
    "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02; VCF = 0.8 0.95 0.95 0.8;\n"
    "  RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0.01 0.01 0.01 0.01;\n";
// Keys shared by the methods used here; PhenologyEntry adds those of the single method after them.
const std::string kThresholdKeys =
    "  F* = 250; DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300;\n"
    "  maxStartJDforDP1 = 150;\n";

// The entry has four fix points. The -1 among the JulDays is the mark for TStart, a day not known
// beforehand, and it reaches the start stack unchanged.
std::string PhenologyEntry(int32_t code, const std::string& method, const std::string& keys) {
  return std::to_string(code) + " use method = " + method + " {\n" + kThresholdKeys + keys +
         "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n" + kPhenologyRows + "}\n";
}

// Follows the state grids of the dynamic phenology from the start-up to the release. No step is
// run, so what is written at the end has to equal what was written at the start.
TEST_F(VegetationGrids, DynamicPhenologyStateAndTheStartStack) {
  control.sections["[landuse_table]"] =
      "2\n" +
      PhenologyEntry(1, "DynamicPhenology_2",
                     "  DP2_t0_dorm = 280; DP2_t1_dorm = 20; DP2_T_Bf = 4; DP2_T_Bc = 5;\n"
                     "  DP2_Par_a = 300; DP2_Par_b = -0.01;\n") +
      PhenologyEntry(2, "DynamicPhenology_4",
                     "  DP4_t0_dorm = 270; DP4_t1_dorm = 25; DP4_T0 = 6; DP4_T1 = 4;\n"
                     "  DP4_Par_a = 100; DP4_Par_b = -5; DP4_T_xylstop = 8;\n"
                     "  DP4_t_xs1 = 240; DP4_SPSLF = 3;\n");
  // a TemperatureMOVAVG7 given without its daily means
  StandardGrids({{"data/t7.grd", "TemperatureMOVAVG7"}});
  // A value other than 0, so that the averages read in can be told from the newly made layers of
  // daily means.
  Given("data/t7.grd", 3.5f);
  landuse.assign(30, 2);
  // One cell of land use 1 among those of land use 2, so that both methods occur in the domain.
  landuse[6] = 1;  // row 2, column 1
  ASSERT_EQ(StartUp(), 0) << Messages();
  EXPECT_TRUE(settingsObject->UsesDynamicPhenology());
  EXPECT_TRUE(settingsObject->UsesPerCellFixPoints());
  EXPECT_EQ(settingsObject->FixPointCount(), 4);

  // new TStart and threshold grids start as "not started"
  EXPECT_EQ(Values("Pheno_start1").at(2, 2), -1);
  EXPECT_EQ(Values("SumOfForcingUnits1").at(2, 2), 0);
  // The threshold is the F* = 250 of the shared keys.
  EXPECT_FLOAT_EQ(Values("FStar_ForcingThreshold1").at(2, 2), 250);
  EXPECT_EQ(Values("Pheno_start1").at(1, 1), -9999);
  // a new, zeroed chilling grid ends the fixed-threshold mode of both land uses
  for (const LanduseRecord& r : {settingsObject->LanduseTable()[1], settingsObject->LanduseTable()[2]})
    EXPECT_FALSE(r.IsPhenologyActive()) << r.GetCode();

  const int32_t t7 = Index("TemperatureMOVAVG7");
  // Stops here if the grid is missing, since index 0 would make the checks below read an entry
  // that is not this grid.
  ASSERT_NE(t7, 0);
  ASSERT_NE(store[static_cast<size_t>(t7)].layered, nullptr);
  EXPECT_EQ(store[static_cast<size_t>(t7)].topLayer, 8);
  EXPECT_FLOAT_EQ(store[static_cast<size_t>(t7)].data[2][2], 3.5f);  // the given values stay
  // The file held the averages alone, so the layers for the daily means are made at the start-up:
  // 0 in the domain and nodata outside.
  EXPECT_EQ(store[static_cast<size_t>(t7)].layered[2][2][7], 0);
  EXPECT_EQ(store[static_cast<size_t>(t7)].layered[1][1][7], -9999);

  // the start stack: layers 0..D+1 per cell; the altitude shift moves the
  // fixed days (elevation 1000 - 50 (col - 1)) but not the TStart mark
  const int32_t m = Index("MultipleStartTimes1");
  ASSERT_NE(m, 0);
  EXPECT_EQ(store[static_cast<size_t>(m)].writeMode, 3);
  ASSERT_TRUE(std::filesystem::exists("MultipleStartTimes1_Start"));
  const std::vector<float> file = ReadFloats("MultipleStartTimes1_Start");
  // The file is read as one row of floats, so the header's length is expressed in floats to find
  // where the cells begin.
  const size_t header = sizeof(GridHeader) / sizeof(float);
  // 5 x 6 cells with 6 layers each: four fix points give the layers 0 to 5.
  ASSERT_EQ(file.size(), header + 30u * 6u);
  // The layers of a cell lie next to each other, and the cells follow row by row. Layer 1 of row
  // 3, column 1 is float (2 * 6 + 0) * 6 + 1 = 73 after the header.
  auto layer = [&](int32_t row, int32_t col, int32_t l) {
    return file[header + (static_cast<size_t>(row - 1) * 6 + static_cast<size_t>(col - 1)) * 6 +
                static_cast<size_t>(l)];
  };
  // row 3, column 1: elevation 1000, shift trunc(0.01f * 600) = 5 (the
  // stored 0.01 lies just below 0.01)
  EXPECT_EQ(layer(3, 1, 0), 0);
  // Table day 1 plus the shift of 5. The third fix point likewise goes from 30 to 35, while the -1
  // between them is a mark and not a day, so adding the shift to it would destroy it.
  EXPECT_EQ(layer(3, 1, 1), 6);
  EXPECT_EQ(layer(3, 1, 2), -1);
  EXPECT_EQ(layer(3, 1, 3), 35);
  EXPECT_EQ(layer(3, 1, 5), 0);
  EXPECT_EQ(layer(1, 1, 1), -9999);  // outside the domain
  // the end state of every layer is written at the release
  Release();
  ASSERT_TRUE(std::filesystem::exists("MultipleStartTimes1_End"));
  // Header and values are compared together; without a step in between nothing may have changed.
  EXPECT_EQ(ReadFloats("MultipleStartTimes1_End"), file);
}

// Layer 1 starts from a grid that was read in and layer 2 from one made by the start-up, which
// shows in the names of their files.
TEST_F(VegetationGrids, EveryLayerKeepsItsOwnPhenologyStack) {
  const std::string dp4 =
      "  DP4_t0_dorm = 270; DP4_t1_dorm = 25; DP4_T0 = 6; DP4_T1 = 4;\n"
      "  DP4_Par_a = 100; DP4_Par_b = -5; DP4_T_xylstop = 8;\n"
      "  DP4_t_xs1 = 240; DP4_SPSLF = 3;\n";
  control.sections["[landuse_table]"] = "2\n" + PhenologyEntry(1, "DynamicPhenology_4", dp4) +
                                        PhenologyEntry(2, "DynamicPhenology_4", dp4);
  control.sections["[multilayer_landuse]"] =
      "1\n7 orchard Landuse_Layers = 1, 2; k_extinct = 0.5; }\n";
  // layer 1's fix-point grid given without a stack
  StandardGrids({{"data/ms.grd", "MultipleStartTimes1"}});
  Given("data/ms.grd", 0.0f);
  landuse.assign(30, 7);
  ASSERT_EQ(StartUp(), 0) << Messages();
  const gridinfo& given = store[static_cast<size_t>(Index("MultipleStartTimes1"))];
  ASSERT_NE(given.layered, nullptr);
  // Four fix points need the layers 0 to 5. The single plane read in did not have them, so the
  // start-up has to add them to the given entry.
  EXPECT_EQ(given.topLayer, 5);
  EXPECT_EQ(given.layered[3][3][2], -1);  // the TStart mark
  // The ending is added to the path of the store entry: the file's path for a grid read in, the
  // grid's own name for one that was made.
  EXPECT_TRUE(std::filesystem::exists("data/ms.grd_Start"));
  EXPECT_TRUE(std::filesystem::exists("MultipleStartTimes2_Start"));
  Release();
  EXPECT_TRUE(std::filesystem::exists("data/ms.grd_End"));
  EXPECT_TRUE(std::filesystem::exists("MultipleStartTimes2_End"));
}

// The folder has to exist during StartUp, which writes the start state there, and is removed
// before the release so that just the writing of the end state fails.
TEST_F(VegetationGrids, AnEndStateThatCannotBeWrittenEndsTheReleaseWithItsCode) {
  control.sections["[landuse_table]"] =
      "1\n" + PhenologyEntry(1, "DynamicPhenology_4",
                             "  DP4_t0_dorm = 270; DP4_t1_dorm = 25; DP4_T0 = 6; DP4_T1 = 4;\n"
                             "  DP4_Par_a = 100; DP4_Par_b = -5; DP4_T_xylstop = 8;\n"
                             "  DP4_t_xs1 = 240; DP4_SPSLF = 3;\n");
  StandardGrids({{"data/state/ms.grd", "MultipleStartTimes1"}});
  std::filesystem::create_directories("data/state");
  Given("data/state/ms.grd", 0.0f);
  ASSERT_EQ(StartUp(), 0) << Messages();
  std::filesystem::remove_all("data/state");
  // Drops the messages of the start-up, so that the path found below comes from the release.
  out.str("");
  EXPECT_NE(CodeOf([&] { settingsObject->ClearMemory(); }), 0);
  EXPECT_NE(Messages().find("data/state/ms.grd_End"), std::string::npos) << Messages();
  // released all the same: nothing is written or freed twice
  EXPECT_EQ(CodeOf([&] { settingsObject->ClearMemory(); }), 0);
  settingsObject.reset();
}

// Fills the store with extra standard grids until a chosen number of entries is left, and checks
// which group of grids still finds room.
TEST_F(VegetationGrids, AFullGridStoreEndsTheStartUpWith12) {
  Given("data/soil.grd", 1.0f);
  Given("data/filler.grd", 0.0f);
  // The soil grid and extra standard grids.
  auto fill = [&](int32_t extra) {
    std::vector<std::pair<std::string, std::string>> grids{{"data/soil.grd", "soil_types"}};
    // The extra grids share one file but need names of their own to take up an entry each.
    for (int32_t i = 1; i <= extra; ++i)
      grids.emplace_back("data/filler.grd", "f" + std::to_string(i));
    StandardGrids(grids);
  };
  fill(0);
  ASSERT_EQ(StartUp(), 0) << Messages();
  // The evaporation resistance is the first vegetation grid entered, and entry 0 is not used, so
  // its index less one is the number of entries taken before the vegetation grids.
  const int32_t taken = Index("SurfaceEvaporationResistance") - 1;
  // Six layer parameters, the evaporation resistance, and the start, stop and duration of the
  // vegetation period.
  const int32_t vegetation = 10;
  struct Case {
    int32_t free;  // entries left for the vegetation and soil grids
    std::string message;
  };
  // With 0 and 10 entries left the message is the same. With 11 the first soil grid fits and the
  // next one fails with its own text, which differs by one letter, so the strings must be kept to
  // the letter.
  const Case cases[] = {
      {0, "no free grid found in memory (at position 500)\n"},
      {vegetation, "no free grid found in memory (at position 500)\n"},
      {vegetation + 1, "no free grid found in memeory (at position 500)\n"},
  };
  for (const Case& c : cases) {
    // Entry 0, the entries already taken and those to be left free are subtracted from the limit;
    // the rest is filled with extra grids.
    fill(kGridStoreLimit - 1 - taken - c.free);
    EXPECT_EQ(StartUp(), 12) << c.free;
    EXPECT_NE(Messages().find(c.message), std::string::npos) << c.free << Messages();
    // the soil grids need the vegetation grids before them
    EXPECT_EQ(Index("root_depth1") != 0, c.free >= vegetation) << c.free;
    EXPECT_EQ(Index("available_soil_moisture") != 0, c.free > vegetation) << c.free;
  }
}

// Calls FillStartStack directly on a record read from text, without a start-up, so that start day
// and elevation can be chosen freely.
TEST(PhenologyStartStack, ForcingDrivenFixPointsAreOpenUntilTheirDay) {
  std::ostringstream messages;
  // The deleter closes the temporary file on every way out of the test, including a failed ASSERT.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::tmpfile(), &std::fclose);
  std::fputs("1\n"
         "1 use method = DynamicPhenology_3 {\n"
         "  DP1_t1_dorm = 30; DP1_T_Bf = 5; JDReset_TStart = 300; maxStartJDforDP1 = 150;\n"
         "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 1 60 200 366;\n"
         "  ForcingThreshold = -1 40 90 -1; Albedo = 0.2 0.2 0.2 0.2; rsc = 80 55 70 80;\n"
         "  LAI = 1 4 4 2; Z0 = 0.02 0.05 0.05 0.02; VCF = 0.8 0.95 0.95 0.8;\n"
         "  RootDepth = 0.3 0.4 0.4 0.3; AltDep = 0.5 0.5 0.5 0;\n}\n",
         f.get());
  // Writing leaves the position at the end of the file; without going back the reader would find
  // nothing.
  std::rewind(f.get());
  std::vector<LanduseRecord> table;
  ASSERT_EQ(CodeOf([&] { table = LanduseTableReader(messages, f.get(), 1).Read(); }), 0)
      << messages.str();
  const LanduseRecord& r = table[1];
  ASSERT_EQ(r.GetMethod(), 5) << messages.str();
  struct Case {
    int32_t startDay;
    // Layer 0 is the forcing threshold of the last forcing-driven fix point passed, or 0 if there
    // is none, and the fix-point days follow. The land use has four fix points and D is 5, so
    // layer 5 stays nodata.
    std::vector<float> stack;  // layers 0..D+1 with D = 5
  };
  // elevation 410 m: 0.5 * 10 = 5 days later than the table
  const Case cases[] = {
      {10, {0, 6, -1, -1, 366, -9999, 0}},
      {60, {40, 6, 65, -1, 366, -9999, 0}},   // fix point 2 reached on its day
      {250, {90, 6, 65, 205, 366, -9999, 0}}, // the last one passed gives s[0]
  };
  for (const Case& c : cases) {
    std::vector<float> s(7, 0.0f);
    // The start day is held against the day of the table and the shifted day is stored: on day 60
    // the second fix point counts as reached, though 65 is written. A point not yet reached gets
    // -1. The last one has AltDep 0 and stays at 366.
    phenology::FillStartStack(&r, 5, c.startDay, 410.0f, -9999.0f, s.data());
    EXPECT_EQ(s, c.stack) << c.startDay;
  }
  // without an altitude the table days
  for (const float none : {std::numeric_limits<float>::quiet_NaN(), -9999.0f, -99999.0f}) {
    std::vector<float> s(7, 0.0f);
    // The nodata value passed is -9999, yet NaN and -99999 must count as a missing elevation as
    // well.
    phenology::FillStartStack(&r, 5, 250, none, -9999.0f, s.data());
    // The same start day as the last case above: the days 6, 65 and 205 fall back to 1, 60 and
    // 200, while the threshold of 90 does not depend on the altitude.
    EXPECT_EQ(s, (std::vector<float>{90, 1, 60, 200, 366, -9999, 0})) << none;
  }
  std::vector<float> s(7, 0.0f);
  // A null record is a cell without a land use: the day layers become nodata, the first and the
  // last layer are 0.
  phenology::FillStartStack(nullptr, 5, 10, 410.0f, -9999.0f, s.data());
  EXPECT_EQ(s, (std::vector<float>{0, -9999, -9999, -9999, -9999, -9999, 0}));
}

}  // namespace
