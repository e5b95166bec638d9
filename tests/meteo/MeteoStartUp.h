#pragma once
#include <memory>
#include <string>
#include <vector>

#include "InterpolatorArgs.h"
#include "MeteoFiles.h"
#include "core/StatisticTypes.h"
#include "meteo/meteointerpol.h"
#include "settings/ModelSettings.h"
#include "tests/settings/CatchmentStartUp.h"

// Builds the interpolation object of variable at store index on a
// catchment the settings object has started up with the settings s; the
// failing code or 0. regions keeps the region set the object points to.
inline int32_t BuildInterpolator(std::unique_ptr<meteointerpol>& meteo, std::ostream& out,
                                 const ModelSettings& s, gridinfo* store,
                                 StatisticRecord* registry, const std::string& variable,
                                 int32_t index, RegionSet& regions) {
  const SubmodelArgs a = InterpolatorArgs(s, store, registry);
  regions = s.regions;
  int32_t error = 0;
  const int32_t code = CodeOf([&] {
    meteo = std::make_unique<meteointerpol>(error, out, a, variable, index,
                                            regions.count > 0 ? &regions : nullptr, s.start);
  });
  EXPECT_EQ(code, error);
  return code;
}

// The small catchment started up by the settings object, then one
// interpolation object for a variable whose section the test writes.
class MeteoStartUp : public CatchmentStartUp {
 protected:
  void SetUp() override {
    CatchmentStartUp::SetUp();
    control.sections["[model_time]"] = "24\n1\n1\n1995\n24\n31\n12\n1995\n";
  }
  void TearDown() override {
    ReleaseMeteo();
    CatchmentStartUp::TearDown();
  }
  void ReleaseMeteo() {
    if (meteo) meteo->ClearMemory();
    meteo.reset();
  }
  // Writes the section of variable, starts the catchment up and builds the
  // object; the failing code or 0.
  int32_t Build(const VariableSection& section, const std::string& variable = "temperature") {
    ReleaseMeteo();
    control.sections["[" + variable + "]"] = section.Text();
    const int32_t code = StartUp();
    if (code != 0) return code;
    settingsObject->GetSettings(settings);
    return BuildAgain(variable);
  }
  // Another object on the catchment started up last.
  int32_t BuildAgain(const std::string& variable) {
    ReleaseMeteo();
    index = settingsObject->FirstFreeGridIndex();
    return BuildInterpolator(meteo, out, settings, store.data(), registry.data(), variable, index,
                             regions);
  }
  // Daily station file of n stations 1995 at data/<name>.
  static StationFileText Stations(int32_t n, int32_t days) {
    StationFileText f;
    for (int32_t s = 1; s <= n; ++s) {
      f.altitude.push_back(400 + 10 * s);
      f.x.push_back(1100 + 100 * s);
      f.y.push_back(2100 + 50 * s);
    }
    f.Daily1995(days, [](int32_t day, int32_t station) { return day + 0.25 * station; });
    return f;
  }

  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  ModelSettings settings;  // of the last start-up
  RegionSet regions;
  int32_t index = 0;
  std::unique_ptr<meteointerpol> meteo;
};
