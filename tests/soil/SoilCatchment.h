#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GridWriters.h"
#include "OneZoneArgs.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "settings/SoilRecord.h"
#include "soil/infiltrationsmodellklasse.h"

// A catchment in memory for the soil model's set-up: the model zone grid in
// store entry 1, the elevation in entry 2, "zonegrid_soilmodel" and every
// input grid the soil model links, each of one value unless a test gives
// its values; plus the soil and infiltration sections of a control file
// built from a parameter table. Build() registers the grids and makes the
// soil model (through the infiltration model, as the application does).
class SoilCatchment : public TempDirTest {
 public:
  // The parameter table: the code row and each row's values (one text per
  // row, 14 rows in the section's order).
  struct Table {
    std::string codes;
    std::vector<std::string> rows;
  };
  // A soil section with these settings and the table.
  static std::string SoilSectionOf(int32_t moduleSwitch, float interval, int32_t methode,
                                   const Table& table, int32_t storageReadFlag);

 protected:
  static constexpr float X = -9999;

  void SetUp() override;
  void TearDown() override;

  // rows x cols cells; the model and soil zones both given by zones.
  void Shape(int32_t rows, int32_t cols, const std::vector<float>& zoneValues);
  // A grid of the store by its internal name: its values row by row, or one value.
  void Grid(const std::string& name, const std::vector<float>& values) { grids[name] = values; }
  void Grid(const std::string& name, float value);
  void NoGrid(const std::string& name) { grids.erase(name); }

  // Every code with the default values.
  Table DefaultTable() const;
  // The soil section from the settings below and the table.
  std::string SoilSection(const Table& table) const {
    return SoilSectionOf(moduleSwitch, interval, methode, table, storageReadFlag);
  }
  // Writes the control file (the soil section from table, the infiltration
  // section, and extra), registers the grids and builds the model; the
  // result code.
  int32_t Build(const Table& table, const std::string& extra = "");
  int32_t Build() { return Build(DefaultTable()); }

  // Values of a grid of the store, row by row (empty when absent).
  std::vector<float> Values(const std::string& name) const;
  float At(const std::string& name, int32_t row, int32_t col) const;
  std::string Messages() const { return out.str(); }
  // The water of subbasin k: storages less deficits, the runoff on its way
  // and in the linear storages (mm over the subbasin).
  double Water(int32_t k) const;
  // Called by Build with the soil model's arguments just before it is made
  // (models that the application builds before the soil come here).
  virtual void BeforeSoil(SubmodelArgs&) {}
  static size_t Count(const std::string& text, const std::string& part);

  // settings of the soil section
  int32_t moduleSwitch = 1;
  float interval = 60;
  int32_t methode = 1;
  int32_t storageReadFlag = 0;
  std::string infiltrationSection = "0\n";
  std::string controlText;  // when not empty, the whole control file instead
  float defaults[14] = {0.02f, 1, 1, 2, 50, 10, 100, 1, 0.1f, 5, 0.5f, 5, 0.5f, 0.2f};

  int32_t rows = 0, cols = 0;
  std::vector<float> modelZones;
  std::vector<float> soilZones;
  std::map<std::string, std::vector<float>> grids;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  ProbeObject owner{"", "test"};
  std::vector<FloatMatrix> matrices;
  OneZoneArgs bundle;
  std::ostringstream out;
  std::unique_ptr<infiltrationsmodellklasse> soil;
  // the soil table: record 0 holds the count; soil 1 has FCap 25, mSB 35
  // (drainable porosity 0.1) and suction 300 mm
  std::vector<SoilRecord> soilTable = std::vector<SoilRecord>(2);

 private:
  void Release();
};
