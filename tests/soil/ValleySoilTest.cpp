/*
 * Starts the valley example through the settings object, builds the soil model from those settings
 * and checks the state it sets up. Build copies the settings into the argument bundle, and the
 * tests then read the model's results directly or through the grid store. The store, registry,
 * settings and output stream belong to the fixture, because the objects work on them through
 * pointers and references. Each test requires Build to return 0 before it touches soil, which
 * stays null when start-up fails early.
 */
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
#include "ValleyExample.h"
#include "core/StatisticTypes.h"
#include "settings/ModelSettings.h"
#include "settings/defaultini.h"
#include "soil/infiltrationsmodellklasse.h"

namespace {

// The valley example, started up by the settings object; the soil model is
// then built as the application builds it, with the bundle the application
// hands to every sub-model.
class ValleySoil : public TempDirTest {
 protected:
  // The objects go in the reverse order of Build, and the base class comes last. Either pointer
  // may still be null when a test stopped before or inside Build, hence the checks.
  void TearDown() override {
    if (soil) soil->ClearMemory();
    soil.reset();
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  // Returns the first error it meets: the code from the settings constructor, the value of an
  // ErrorCode thrown by InitStep, or the code from the soil model's constructor.
  int32_t Build() {
    int32_t error = 0;
    settingsObject = std::make_unique<defaultini>(error, out, "valley.cntrl", 1, store.data());
    if (error != 0) return error;
    if (const int32_t code = CodeOf([&] {
          // InitStep reports through done when start-up is complete; an ErrorCode thrown in
          // between ends the loop and becomes the return value of Build.
          for (bool done = false; !done;) settingsObject->InitStep(done);
        });
        code != 0)
      return code;
    settingsObject->GetSettings(settings);
    // Element 0 carries the count, so it must be set before the bundle takes the list's pointer;
    // an empty list has no element 0.
    if (!settings.outputList.empty()) settings.outputList[0] = settings.outputListCount;
    SubmodelArgs a;
    a.registry = registry.data();
    // The registry vector has 101 elements, so index 100 is still valid with this capacity.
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

  // Members are destroyed in reverse order of declaration, so even without TearDown the soil model
  // goes before the settings, stream, registry and store it was given.
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::ostringstream out;
  std::unique_ptr<defaultini> settingsObject;
  ModelSettings settings;
  std::unique_ptr<infiltrationsmodellklasse> soil;
};

TEST_F(ValleySoil, TheExampleSetsUpItsSoilModel) {
  ValleyWithSoil(TALVORUN_EXAMPLE_DIR, "1", "0");
  ASSERT_EQ(Build(), 0) << out.str();
  const ZoneSet& z = soil->Subbasins();
  ASSERT_EQ(z.count, 3);
  // Zones count from 1. The three expected sx values add up to the number of cells expected below:
  // 542 + 672 + 719 = 1933.
  EXPECT_DOUBLE_EQ(z.zones[1].sx, 542);
  EXPECT_DOUBLE_EQ(z.zones[2].sx, 672);
  EXPECT_DOUBLE_EQ(z.zones[3].sx, 719);
  EXPECT_EQ(soil->Cells().size(), 1933u);
  EXPECT_EQ(soil->Parameters().m[3], 25);
  // daily steps: every flow time of the valley (up to about five hours)
  // arrives within the step
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(soil->MaxFlowTime()[static_cast<size_t>(k)], 1) << k;
    // With a longest flow time of one step, entry 1 of the queue has to hold the zone's whole n.
    EXPECT_DOUBLE_EQ(soil->FlowTimeQueue(k)[1].n, z.zones[k].n) << k;
  }
  const SoilZoneState& s = soil->State();
  // FindGrid gives an index into the store that was handed to the model, so the grids are read
  // from the entries it registered there.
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
  // The assertions stop at the first bad cell; expectations could print a message for every one of
  // the 1933 cells.
  for (const SoilCell& c : soil->Cells()) {
    ASSERT_TRUE(std::isfinite(sd[c.row][c.col])) << c.row << "," << c.col;
    ASSERT_GT(nfk[c.row][c.col], 0) << c.row << "," << c.col;
    ASSERT_GE(c.soil, 1);
    ASSERT_LE(c.soil, 3);
  }
  // The messages are compared word for word, so a changed wording or file name in the model's
  // output fails here.
  EXPECT_NE(out.str().find("Reihenfolge der Zonen aus ./zonegrid_soilmodel.asc fuer soil_model "
                           "wird ermittelt\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("initialisieren infiltration_model\n"), std::string::npos);
  std::ifstream log("modell.log");
  std::stringstream logText;
  logText << log.rdbuf();
  // The row gives flow time 1 the whole share of 1.000, in agreement with the MaxFlowTime of 1
  // above.
  EXPECT_NE(logText.str().find("Fliesszeitverteilung:\nTG\t   1\t(  1\tZonen):\t1.000\n"),
            std::string::npos)
      << logText.str();
  EXPECT_TRUE(std::filesystem::exists("qg.stat"));
  EXPECT_FALSE(std::filesystem::exists("qbb.stat"));  // Methode 1
}

// Switched off is not an error: Build still returns 0 and constructs the object, IsOn tells the
// state, and the grid lookup yields 0 because no such grid was registered.
TEST_F(ValleySoil, TheSoilModelSwitchedOffSetsUpNothing) {
  ValleyWithSoil(TALVORUN_EXAMPLE_DIR, "0", "0");
  ASSERT_EQ(Build(), 0) << out.str();
  EXPECT_FALSE(soil->IsOn());
  EXPECT_EQ(soil->FindGrid("saturation_deficite"), 0);
}

}  // namespace
