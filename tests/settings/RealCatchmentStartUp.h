/*
 * Runs the settings start-up on a real catchment inside a temporary directory and skips the test
 * when the elevation file is absent. SetUp links three source grids under the names the control
 * data use and extends the land use table to match. StartUp must run before Grid, because the
 * lookup goes through the settings object that StartUp creates.
 */
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "GridFiles.h"
#include "MiniCatchment.h"
#include "TempDirTest.h"
#include "settings/defaultini.h"

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

// The real catchment of 288 x 432 cells of 500 m, read where it lies
// (linked into the working directory, so the derived grids stay there).
class RealCatchment : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    source = std::filesystem::path(TALVORUN_REALDATA_DIR) / "testdomain-500m";
    if (!std::filesystem::exists(source / "dem.asc"))
      GTEST_SKIP() << "the real catchment is not at " << source.string();
    std::filesystem::create_directories("data");
    std::filesystem::create_directories("out");
    std::filesystem::create_symlink(source / "subbasins.asc", "data/zones.asc");
    std::filesystem::create_symlink(source / "dem.asc", "data/dem.asc");
    std::filesystem::create_symlink(source / "landuse.asc", "data/landuse.asc");
    // The first line of the section is the entry count, so it is cut off at the line break and
    // replaced by 3 before entry 3 is appended.
    std::string& table = control.sections["[landuse_table]"];
    table = "3\n" + table.substr(table.find('\n') + 1) +
            "3 sealed method = VariableDayCount {\n"
            "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
            "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1 1; Z0 = 0.1 0.1; VCF = 0.1 0.1;\n"
            "  RootDepth = 0.1 0.1; AltDep = 0 0;\n"
            "}\n";
  }
  void TearDown() override {
    // The pointer is still null when SetUp skipped, since TearDown runs then too.
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  int32_t StartUp() {
    control.Write("run.cntrl");
    int32_t error = 0;
    settingsObject = std::make_unique<defaultini>(error, out, "run.cntrl", 1, store.data());
    if (error != 0) return error;
    return CodeOf([&] {
      for (bool done = false; !done;) settingsObject->InitStep(done);
    });
  }
  // FindGrid gives 0 for an unknown name, which becomes a null matrix here.
  FloatMatrix Grid(const std::string& name) const {
    const int32_t i = settingsObject->FindGrid(name);
    return i == 0 ? nullptr : store[static_cast<size_t>(i)].data;
  }

  std::filesystem::path source;
  MiniCatchment control;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
};
