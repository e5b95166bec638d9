/*
 * Takes the example catchment from its control file to the station values of a whole year and
 * checks their counts and ranges. The settings object is stepped until it reports done, and its
 * settings then feed one interpolator per variable, built and released in turn on the same grid
 * store. The days are walked with NextStep alone; Interpolate is not called, so no result grid is
 * checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "MeteoStartUp.h"
#include "TempDirTest.h"

namespace {

namespace fs = std::filesystem;

// The example catchment's sections and station files, read through the
// interpolation objects.
class ExampleStations : public TempDirTest {
 protected:
  void TearDown() override {
    // Released in reverse order of creation; either pointer is still null if an assertion ended
    // the test early.
    if (meteo) meteo->ClearMemory();
    meteo.reset();
    if (settingsObject) settingsObject->ClearMemory();
    settingsObject.reset();
    TempDirTest::TearDown();
  }
  std::ostringstream out;
  std::vector<gridinfo> store = MakeEmptyGridStore();
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  RegionSet regions;
  std::unique_ptr<defaultini> settingsObject;
  std::unique_ptr<meteointerpol> meteo;
};

TEST_F(ExampleStations, EveryVariableDeliversTheDaysOf1995) {
  // Copied under their bare names into the current directory, because the control file is opened
  // by a relative name.
  for (const auto& entry : fs::directory_iterator(TALVORUN_EXAMPLE_DIR))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), entry.path().filename());
  int32_t error = 0;
  settingsObject = std::make_unique<defaultini>(error, out, "valley.cntrl", 1, store.data());
  ASSERT_EQ(error, 0) << out.str();
  ASSERT_EQ(CodeOf([&] {
              for (bool done = false; !done;) settingsObject->InitStep(done);
            }),
            0)
      << out.str();
  ModelSettings settings;
  settingsObject->GetSettings(settings);
  EXPECT_EQ(settings.meteoCount, 7);
  struct Variable {
    const char* name;
    int32_t stations;
    double low, high;  // physical range of the valid values
    // Counted over stations and days together: precipitation has 7 x 365 = 2555 values, of which 7
    // are missing and 2548 are range-checked.
    int32_t missing;
  };
  for (const Variable& v : {Variable{"temperature", 7, -40, 45, 2},
                            Variable{"precipitation", 7, 0, 300, 7},
                            Variable{"air_humidity", 7, 0, 1, 2},
                            Variable{"vapor_pressure", 7, 0, 60, 2},
                            Variable{"wind_speed", 12, 0, 40, 0},
                            Variable{"global_radiation", 12, 0, 9000, 0},
                            Variable{"sunshine_duration", 12, 0, 1, 0}}) {
    SCOPED_TRACE(v.name);
    const int32_t index = settingsObject->FirstFreeGridIndex();
    ASSERT_EQ(BuildInterpolator(meteo, out, settings, store.data(), registry.data(), v.name,
                                index, regions),
              0)
        << out.str();
    // Fatal on a mismatch, because v.stations bounds the index into the values below, which starts
    // at 1.
    ASSERT_EQ(meteo->Stations(0).count, v.stations);
    const double limit = meteo->Settings().missingLimit;
    int32_t days = 0, missing = 0;
    for (; !meteo->IsEndOfData(); meteo->NextStep()) {
      ++days;
      for (int32_t s = 1; s <= v.stations; ++s) {
        const double x = meteo->Stations(0).values[static_cast<size_t>(s)];
        if (x < -limit) {
          ++missing;
          continue;
        }
        EXPECT_GE(x, v.low);
        EXPECT_LE(x, v.high);
      }
    }
    EXPECT_EQ(days, 365);
    EXPECT_EQ(missing, v.missing);
    meteo->ClearMemory();
    meteo.reset();
  }
}

}  // namespace
