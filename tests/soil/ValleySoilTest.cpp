#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CodeOf.h"
#include "ProbeObject.h"
#include "TempDirTest.h"
#include "core/StatisticTypes.h"
#include "settings/ModelSettings.h"
#include "settings/defaultini.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

// The valley example with its soil model switched on and a fake
// "precipitation" grid among the standard grids, started up by the
// settings object; the soil model is then built as the application builds
// it.
class ValleySoil : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    for (const auto& e : std::filesystem::directory_iterator(TALVORUN_EXAMPLE_DIR))
      std::filesystem::copy_file(e.path(), e.path().filename());
    std::ifstream zones("zones.asc");
    std::ofstream precipitation("precipitation.asc");
    std::string line;
    for (int i = 0; i < 6 && std::getline(zones, line); ++i) precipitation << line << "\n";
    for (float v = 0; zones >> v;) precipitation << (v == -9999 ? -9999.0f : 2.0f) << " ";
  }
  void TearDown() override {
    if (soil) soil->ClearMemory();
    soil.reset();
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  // The control file with the soil switch and the infiltration section's
  // first lines replaced.
  void Control(const std::string& soilSwitch, const std::string& infiltration) {
    std::ifstream f(TALVORUN_EXAMPLE_DIR "/valley.cntrl");
    std::stringstream text;
    text << f.rdbuf();
    std::string s = text.str();
    const auto replaceAfter = [&](const std::string& tag, const std::string& line) {
      const size_t at = s.find("\n", s.find(tag)) + 1;
      s.replace(at, s.find("\n", at) - at, line);
    };
    replaceAfter("[soil_model]", soilSwitch);
    replaceAfter("[infiltration_model]", infiltration);
    const size_t grids = s.find("[standard_grids]\n5");
    s.replace(grids, 18, "[standard_grids]\n6\n$data//precipitation.asc precipitation 0");
    std::ofstream("valley.cntrl") << s;
  }
  int32_t Build() {
    int32_t error = 0;
    settingsObject = std::make_unique<defaultini>(error, out, "valley.cntrl", 1, store.data());
    if (error != 0) return error;
    if (const int32_t code = CodeOf([&] {
          for (bool done = false; !done;) settingsObject->InitStep(done);
        });
        code != 0)
      return code;
    settingsObject->GetSettings(settings);
    if (!settings.outputList.empty()) settings.outputList[0] = settings.outputListCount;
    SubmodelArgs a;
    a.registry = registry.data();
    a.registryCapacity = 100;
    a.sectionName = "infiltration_model";
    a.latitude = settings.latitude;
    a.longitude = settings.longitude;
    a.referenceMeridian = settings.referenceMeridian;
    a.minToIntEnd = settings.minToIntEnd;
    a.xllcorner = settings.xllcorner;
    a.yllcorner = settings.yllcorner;
    a.cellsize = settings.cellsize;
    a.nodata = settings.nodata;
    a.controlFileName = settings.controlFileName;
    a.progressInterval = settings.progressInterval;
    a.outputListCount = settings.outputListCount;
    a.outputList = settings.outputList.data();
    a.gridStore = store.data();
    a.zones = settings.zones;
    a.rowExtents = settings.rowExtents;
    a.ncols = settings.ncols;
    a.nrows = settings.nrows;
    a.date = settings.end;
    a.landuseTable = settings.landuseTable;
    a.soilTable = settings.soilTable;
    a.multilayerTable = settings.multilayerTable;
    soil = std::make_unique<infiltrationsmodellklasse>(error, out, a);
    return error;
  }

  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
  ModelSettings settings;
  std::unique_ptr<infiltrationsmodellklasse> soil;
};

TEST_F(ValleySoil, TheExampleSetsUpItsSoilModel) {
  Control("1", "0");
  ASSERT_EQ(Build(), 0) << out.str();
  const ZoneSet& z = soil->Subbasins();
  ASSERT_EQ(z.count, 3);
  EXPECT_DOUBLE_EQ(z.zones[1].sx, 542);
  EXPECT_DOUBLE_EQ(z.zones[2].sx, 672);
  EXPECT_DOUBLE_EQ(z.zones[3].sx, 719);
  EXPECT_EQ(soil->Cells().size(), 1933u);
  EXPECT_EQ(soil->Parameters().m[3], 25);
  // daily steps: every flow time of the valley (up to about five hours)
  // arrives within the step
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(soil->MaxFlowTime()[static_cast<size_t>(k)], 1) << k;
    EXPECT_DOUBLE_EQ(soil->FlowTimeQueue(k)[1].n, z.zones[k].n) << k;
  }
  const SoilZoneState& s = soil->State();
  const FloatMatrix sd = store[static_cast<size_t>(soil->FindGrid("saturation_deficite"))].data;
  const FloatMatrix nfk = store[static_cast<size_t>(soil->FindGrid("available_soil_moisture"))].data;
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_GT(s.TImean[static_cast<size_t>(k)], 4.8) << k;
    EXPECT_LT(s.TImean[static_cast<size_t>(k)], 17.7) << k;
    EXPECT_GT(s.SDmean[static_cast<size_t>(k)], 0) << k;
    // initial baseflow and interflow of a few mm per day at most
    const float q = soil->GetRunoffMatrix()[0][k];
    EXPECT_TRUE(q > 0 && q < 10) << k << ": " << q;
  }
  for (const SoilCell& c : soil->Cells()) {
    ASSERT_TRUE(std::isfinite(sd[c.row][c.col])) << c.row << "," << c.col;
    ASSERT_GT(nfk[c.row][c.col], 0) << c.row << "," << c.col;
    ASSERT_GE(c.soil, 1);
    ASSERT_LE(c.soil, 3);
  }
  EXPECT_NE(out.str().find("Reihenfolge der Zonen aus ./zonegrid_soilmodel.asc fuer soil_model "
                           "wird ermittelt\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("initialisieren infiltration_model\n"), std::string::npos);
  std::ifstream log("modell.log");
  std::stringstream logText;
  logText << log.rdbuf();
  EXPECT_NE(logText.str().find("Fliesszeitverteilung:\nTG\t   1\t(  1\tZonen):\t1.000\n"),
            std::string::npos)
      << logText.str();
  EXPECT_TRUE(std::filesystem::exists("qg.stat"));
  EXPECT_FALSE(std::filesystem::exists("qbb.stat"));  // Methode 1
}

TEST_F(ValleySoil, TheExampleAsItIsLeavesTheSoilModelOff) {
  Control("0", "0");
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_FALSE(soil->IsOn());
  EXPECT_EQ(soil->FindGrid("saturation_deficite"), 0);
}

}  // namespace
