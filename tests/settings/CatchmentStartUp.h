#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "GridFiles.h"
#include "MiniCatchment.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "settings/defaultini.h"

// A small catchment of 5 x 6 cells of 100 m (lower-left corner 1000/2000):
// zone 1 in the west, zone 2 in the east, the four corners outside; its
// elevation model a plane that falls by 50 m per cell to the east. The
// settings object starts up on a MiniCatchment control file that names
// these grids; tests change grids and sections before StartUp.
class CatchmentStartUp : public TempDirTest {
 protected:
  static constexpr float X = -9999;  // outside the domain
  static constexpr int32_t kDomainCells = 26;

  void SetUp() override {
    TempDirTest::SetUp();
    MiniCatchment::WriteGrids();  // data/ and out/, the land-use grid replaced below
    zones.xllcorner = 1000;
    zones.yllcorner = 2000;
    Shape(5, 6);
    control.sections["[elevation_model]"] = "data/dem.grd\n";
    // The vegetation grids need an albedo grid.
    control.sections["[variable_grids]"] = "1\nout/albedo.grd albedo 0 0.2\n0  writegrid\n0  readgrid\n";
    StandardGrids({});
  }
  void TearDown() override {
    Release();
    TempDirTest::TearDown();
  }
  // The catchment on rows x cols cells instead: zone 1 in the western half,
  // zone 2 in the eastern, the four corners outside; the elevation the same
  // plane falling to the east.
  void Shape(int32_t rows, int32_t cols) {
    std::vector<float> values, plane;
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j) {
        const bool corner = (i == 1 || i == rows) && (j == 1 || j == cols);
        values.push_back(corner ? X : j <= cols / 2 ? 1.0f : 2.0f);
        plane.push_back(1000.0f - 50.0f * static_cast<float>(j - 1));
      }
    const float x = zones.xllcorner, y = zones.yllcorner;
    zones = TestGrid::Of(rows, cols, values);
    zones.xllcorner = x;
    zones.yllcorner = y;
    dem = zones.With(plane);
  }

  // The standard grids: the land-use grid, then each file with its name.
  void StandardGrids(const std::vector<std::pair<std::string, std::string>>& grids) {
    std::string text = std::to_string(grids.size() + 1) + "\ndata/landuse.grd landuse 0\n";
    for (const auto& [file, name] : grids) text += file + " " + name + " 0\n";
    control.sections["[standard_grids]"] = text;
  }
  // Writes the grids and the control file and runs the whole start-up; the
  // failing code or 0.
  int32_t StartUp() {
    Release();
    const std::filesystem::path zonePath(zoneFile);
    if (zonePath.has_parent_path()) std::filesystem::create_directories(zonePath.parent_path());
    WriteBinaryGrid(zoneFile, zones);
    control.sections["[zone_grid]"] = zoneFile + "\n";
    WriteBinaryGrid("data/dem.grd", dem);
    WriteBinaryGrid("data/landuse.grd",
                    zones.With(landuse.empty() ? std::vector<float>(zones.values.size(), 1)
                                               : landuse));
    control.Write("run.cntrl");
    int32_t error = 0;
    settingsObject = MakeSettings(error);
    if (error != 0) return error;
    return CodeOf([&] {
      for (bool done = false; !done;) settingsObject->InitStep(done);
    });
  }
  // The settings object under test; a test may observe it through a subclass.
  virtual std::unique_ptr<defaultini> MakeSettings(int32_t& error) {
    return std::make_unique<defaultini>(error, out, "run.cntrl", 1, store.data());
  }
  void Release() {
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    store = MakeEmptyGridStore();
    out.str("");
  }
  // A given grid of the catchment's geometry, as a binary file.
  void Given(const std::string& path, const std::vector<float>& values) {
    WriteBinaryGrid(path, zones.With(values));
  }
  void Given(const std::string& path, float value) {
    Given(path, std::vector<float>(zones.values.size(), value));
  }

  int32_t Index(const std::string& name) const { return settingsObject->FindGrid(name); }
  // The values of the grid-store entry of that name (empty when absent).
  TestGrid Values(const std::string& name) const {
    const int32_t i = Index(name);
    if (i == 0) return TestGrid{};
    TestGrid g = zones;
    g.CopyFrom(store[static_cast<size_t>(i)].data);
    return g;
  }
  bool InDomain(int32_t row, int32_t col) const { return zones.at(row, col) != X; }
  std::string Messages() const { return out.str(); }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  std::string zoneFile = "data/zones.grd";
  TestGrid zones;
  TestGrid dem;
  std::vector<float> landuse;  // the land-use codes; empty: code 1 everywhere
  MiniCatchment control;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
};
