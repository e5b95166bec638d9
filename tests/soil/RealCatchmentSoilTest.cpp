/*
 * Builds the settings object and then the soil model on a real data set, and checks the state the
 * soil model has right after construction; no time step is run. The fixture links the input grids
 * into the working directory and fills the sections of a control file. The test writes that file,
 * runs the settings object's initialisation to its end, and hands its zones and tables to the soil
 * model. Both objects work on the same grid store, so the settings must be complete before the
 * soil model is made. Without the data directory the test is skipped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "MiniCatchment.h"
#include "OneZoneArgs.h"
#include "ProbeObject.h"
#include "SoilCatchment.h"
#include "settings/ModelSettings.h"
#include "settings/defaultini.h"
#include "soil/infiltrationsmodellklasse.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

namespace {

namespace fs = std::filesystem;

// The codes of an ASCII grid's cells that are not nodata.
std::set<int32_t> CodesOf(const fs::path& path) {
  std::ifstream f(path);
  std::string line;
  // The six header lines of the grid are skipped unread; the values after them are read as one
  // stream, whatever the line breaks. A file that can't be opened gives an empty set.
  for (int i = 0; i < 6; ++i) std::getline(f, line);
  std::set<int32_t> codes;
  for (float v = 0; f >> v;)
    if (v != -9999) codes.insert(static_cast<int32_t>(v));
  return codes;
}

// The real catchment of 288 x 432 cells of 500 m (linked into the working
// directory, so the derived grids stay there): its two subbasins are the
// soil model's, with a uniform topographic index, daily steps and no
// flow-time grid.
class RealCatchmentSoil : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    source = fs::path(TALVORUN_REALDATA_DIR) / "testdomain-500m";
    // The skip returns from here, and TearDown still runs, with both model pointers null.
    if (!fs::exists(source / "subbasins.asc"))
      GTEST_SKIP() << "the real catchment is not at " << source.string();
    fs::create_directories("data");
    fs::create_directories("out");
    for (const char* f : {"dem.asc", "landuse.asc", "soil_class.asc", "subbasins.asc"})
      fs::create_symlink(source / f, fs::path("data") / f);
    // The model zones are the subbasin grid under a second name, so both zone grids agree cell by
    // cell.
    fs::create_symlink(source / "subbasins.asc", "data/zones.asc");
    control.sections["[zone_grid]"] = "data/zones.asc\n";
    control.sections["[elevation_model]"] = "data/dem.asc\n";
    control.sections["[standard_grids]"] =
        "3\ndata/landuse.asc landuse 0\ndata/soil_class.asc soil_types 0\n"
        "data/subbasins.asc zonegrid_soilmodel 0\n";
    // Each of the four grids gets one constant value; the 8 of topographic_faktor is what the test
    // later expects as each subbasin's TImean.
    control.sections["[variable_grids]"] =
        "4\nout/albedo.grd albedo 0 0.2\n0\n0\n"
        "out/topo.grd topographic_faktor 0 8\n0\n0\n"
        "out/sb.grd soil_storage 0 0.6\n0\n0\n"
        "out/p.grd precipitation 0 0\n0\n0\n";
    // The count comes first, then one row per code found in the grid. All codes get the same
    // parameters, so the expected values don't depend on the soil map.
    std::string table = std::to_string(CodesOf(source / "soil_class.asc").size()) + "\n";
    for (int32_t code : CodesOf(source / "soil_class.asc"))
      table += std::to_string(code) + " soil" + std::to_string(code) + " 25 35 0.00001 300\n";
    control.sections["[soil_table]"] = table;
    std::string& landuse = control.sections["[landuse_table]"];
    // Only the count line is replaced; the entries already there are kept and the third is
    // appended after them.
    landuse = "3\n" + landuse.substr(landuse.find('\n') + 1) +
              "3 sealed method = VariableDayCount {\n"
              "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
              "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.1 0.1;\n"
              "  RootDepth = 0.1 0.1; AltDep = 0 0;\n"
              "}\n";
    // One column per subbasin: the first row gives 0.03 to subbasin 1 and 0.02 to subbasin 2.
    SoilCatchment::Table t{"1 2", {}};
    for (const char* row : {"0.03 0.02", "1e-6 1e-6", "50 50", "8 6", "40 40", "60 50",
                            "800 800", "0.5 0.5", "0.05 0.05", "2 2", "0.3 0.3", "8 8",
                            "0.2 0.2", "0.3 0.3"})
      t.rows.push_back(row);
    // The section's name is already the key of the map, so the header line is cut off the text.
    control.sections["[soil_model]"] =
        SoilCatchment::SoilSectionOf(1, 1440, 2, t, 0).substr(std::string("[soil_model]\n").size());
  }
  void TearDown() override {
    // The soil model goes first because it was built on the zones and tables of the settings
    // object. Either pointer may be null after a skip or a failed assertion.
    if (soil) soil->ClearMemory();
    soil.reset();
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }

  fs::path source;
  MiniCatchment control;
  // Both models are given a pointer into this vector, so it must not be resized while they exist;
  // being declared before them, it is also destroyed after them.
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
  std::unique_ptr<infiltrationsmodellklasse> soil;
};

TEST_F(RealCatchmentSoil, SetUpOfTheTwoSubbasins) {
  control.Write("run.cntrl");
  int32_t error = 0;
  settingsObject = std::make_unique<defaultini>(error, out, "run.cntrl", 1, store.data());
  ASSERT_EQ(error, 0) << out.str();
  // InitStep does one part of the initialisation per call and sets done with the last one.
  ASSERT_EQ(CodeOf([&] {
              for (bool done = false; !done;) settingsObject->InitStep(done);
            }),
            0)
      << out.str();
  ModelSettings s;
  settingsObject->GetSettings(s);
  OneZoneArgs bundle;
  SubmodelArgs a = bundle.Args(store.data(), s.nrows, s.ncols, s.controlFileName,
                               "infiltration_model");
  // The bundle's one-zone defaults are replaced by what the settings object read.
  a.zones = s.zones;
  a.rowExtents = s.rowExtents;
  a.cellsize = s.cellsize;
  a.xllcorner = s.xllcorner;
  a.yllcorner = s.yllcorner;
  a.nodata = s.nodata;
  a.soilTable = s.soilTable;
  a.landuseTable = s.landuseTable;
  a.multilayerTable = s.multilayerTable;
  soil = std::make_unique<infiltrationsmodellklasse>(error, out, a);
  ASSERT_EQ(error, 0) << out.str();

  const ZoneSet& z = soil->Subbasins();
  ASSERT_EQ(z.count, 2);
  EXPECT_EQ(soil->Cells().size(), 46545u);
  // Room for those cells alone: room for all 124,416 of the grid would be
  // pages zeroed at start-up for nothing.
  EXPECT_EQ(soil->Cells().capacity(), soil->Cells().size());
  // Entry 0 stands for the whole area, 46545 x 0.25 = 11636.25 km2; the subbasins start at entry
  // 1.
  EXPECT_NEAR(z.zones[0].rel, 46545 * 0.25, 1e-6 * 46545);  // km2 of 500 m cells
  const SoilZoneState& st = soil->State();
  const FloatMatrix sd = store[static_cast<size_t>(soil->FindGrid("saturation_deficite"))].data;
  const FloatMatrix ksat = store[static_cast<size_t>(soil->FindGrid("hydraulic_conductivity"))].data;
  for (int32_t k = 1; k <= 2; ++k) {
    EXPECT_DOUBLE_EQ(st.TImean[static_cast<size_t>(k)], 8);
    EXPECT_GT(st.SDmean[static_cast<size_t>(k)], 0);
    const float q = soil->GetRunoffMatrix()[0][k];
    EXPECT_TRUE(q > 0 && q < 20) << k << ": " << q;  // mm per day
    // Without a flow-time grid, all cells of a subbasin fall into entry 1 of its queue.
    EXPECT_EQ(soil->FlowTimeQueue(k)[1].n, z.zones[k].n);
  }
  for (const SoilCell& c : soil->Cells()) {
    ASSERT_TRUE(std::isfinite(sd[c.row][c.col]) && sd[c.row][c.col] >= 0) << c.row << "," << c.col;
    // The soil table's 0.00001 scaled to the daily step: 0.00001 x 1440 x 60000 = 864 in each
    // cell.
    ASSERT_FLOAT_EQ(ksat[c.row][c.col], static_cast<float>(1e-5f * (1440 * 60000.0)));
  }
  EXPECT_TRUE(fs::exists("stat_qbb.txt"));
}

}  // namespace
