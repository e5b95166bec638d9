#pragma once
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SubmodelFixture.h"
#include "core/StatisticTypes.h"
#include "radiation_et_snow/verdunstungsmodellklasse.h"
#include "settings/MultilayerLanduseRecord.h"

// The small catchment of SubmodelFixture with an "[evapotranspiration]"
// section whose 29 rows a test changes one by one, the inputs a method
// looks for, a statistic registry and an optional multilayer table.
class EvapotranspirationCatchment : public SubmodelFixture {
 protected:
  void TearDown() override;
  // Rows 1..29 after switch and interval; a valid Penman-Monteith section.
  std::array<std::string, 30> rows = DefaultRows();
  std::string moduleSwitch = "1";
  std::string interval = "60";
  // Text after the section (a lake section, say).
  std::string more;
  static std::array<std::string, 30> DefaultRows();
  // Writes the section with rows 1..last.
  void WriteSection(int32_t last = 29);
  // The inputs of a method: temperature, radiation, sunshine, humidity,
  // and for Penman-Monteith the elevation, wind and vegetation grids of
  // every layer.
  void AddInputs(int32_t method, int32_t layers = 1);
  // A multilayer table whose first entry has this many layers.
  void UseLayers(int32_t layers);
  // Writes the section and builds the model; its error code.
  int32_t Build(int32_t last = 29);
  SubmodelArgs EtArgs() const;
  int32_t FindIndex(const std::string& name) const { return owner.FindGrid(name); }
  FloatMatrix Data(int32_t index) const { return store[static_cast<size_t>(index)].data; }

  std::ostringstream out;
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::vector<MultilayerLanduseRecord> multilayer;
  std::unique_ptr<verdunstungsmodellklasse> et;
};
