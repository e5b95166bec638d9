#pragma once
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SubmodelFixture.h"
#include "core/StatisticTypes.h"
#include "settings/LanduseRecord.h"
#include "settings/MultilayerLanduseRecord.h"
#include "soil/interzeptionsmodellklasse.h"

// The small catchment of SubmodelFixture with an "[interception_model]"
// section, fakes of the grids the interception looks up (the land-use
// layers of the settings object, the potential rates of the
// evapotranspiration, the water input), a land-use table and an optional
// multilayer table.
class InterceptionCatchment : public SubmodelFixture {
 protected:
  void TearDown() override;
  // The section's rows after switch and interval.
  struct Section {
    std::string method = "1";
    std::string throughfall = "tf.grd";
    std::string throughfallStatistic = "q.stat 1001";
    std::string evaporation = "ei.grd";
    std::string evaporationStatistic = "ei.stat 1001";
    std::string storage = "si.grd";
    std::string storageStatistic = "si.stat 1001";
    std::string siDicke = "0.25";
    std::string readStorage = "0";
    std::string moduleSwitch = "1";
  };
  static std::string SectionText(const Section& s);
  // Fakes of every grid looked up for n layers: land use 1 (IntercepCap
  // 0.5), leaf area index 4, cover 0.5, the potential rates 10, and
  // "precipitation" 10.
  void AddInputs(int32_t layers = 1);
  // A multilayer table whose first entry has this many layers.
  void UseLayers(int32_t layers);
  // Writes the section and builds the model; its error code.
  int32_t Build(const Section& s);
  int32_t Build() { return Build(Section{}); }
  FloatMatrix Grid(const std::string& name) const {
    const int32_t i = owner.FindGrid(name);
    return i != 0 ? store[static_cast<size_t>(i)].data : nullptr;
  }
  // Sets every cell of a grid.
  void Fill(const std::string& name, float value);
  void Step() { model->TimeStep(24, 15, 6, 1995); }

  std::ostringstream out;
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  // entry 1: IntercepCap 0.5; entry 2: none given (-1); entry 3: 0
  std::vector<LanduseRecord> landuse = std::vector<LanduseRecord>(4);
  std::vector<MultilayerLanduseRecord> multilayer;
  std::unique_ptr<interzeptionsmodellklasse> model;
};
