/*
 * Checks how precicorrclass scales precipitation by a rain or snow factor before it is
 * interpolated. A test writes its station, regression or grid files first, then BuildAll starts
 * the catchment up, builds one interpolation object per variable and puts the correction on top of
 * them through an array of pointers. Correct works on the record the objects currently hold and
 * changes the precipitation object in place, so the tests read the outcome back from that object:
 * its station values, its regression parameters or its result grid. NextStep brings the next,
 * uncorrected record. The correction goes before the objects it points to, and these before the
 * catchment.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "MeteoStartUp.h"
#include "meteo/precicorrclass.h"

namespace {

// What a station value of -9999 in the file reads as once it is loaded; the correction has to
// leave it unscaled.
constexpr double kMissing = -1000;

// Gauges 1 (1150, 2150, 400 m) and 2 (1450, 2350, 800 m) on the test
// catchment; temperature and wind speed measured at the same places and
// interpolated by Thiessen polygons, so each gauge gets its own value.
class PrecipitationCorrection : public MeteoStartUp {
 protected:
  // The objects are built on the store and registry of the base fixtures, so they are released
  // before the catchment is taken down.
  void TearDown() override {
    ReleaseAll();
    MeteoStartUp::TearDown();
  }
  // Also runs at the start of BuildAll, so a test can build repeatedly in a loop. The correction
  // holds pointers into the interpolation objects and therefore goes first.
  void ReleaseAll() {
    if (correction) correction->ClearMemory();
    correction.reset();
    // An entry can be empty: BuildAll appends it before the build, and a constructor that throws
    // leaves it without an object.
    for (auto& m : objects)
      if (m) m->ClearMemory();
    objects.clear();
  }
  // Each inner vector is one day of January 1995 at hour 24, with the value of gauge 1 first and
  // that of gauge 2 second. Thus {{5, 5}, {5, -3}} gives 1 January with 5 at both gauges and 2
  // January with -3 at gauge 2.
  static StationFileText AtGauges(const std::vector<std::vector<double>>& days) {
    StationFileText f;
    f.x = {1150, 1450};
    f.y = {2150, 2350};
    f.altitude = {400, 800};
    int64_t day = 1;
    for (const std::vector<double>& v : days) f.Add(1995, 1, day++, 24, v);
    return f;
  }
  // The file names follow from the variable's name. The method 2 tests keep the station line set
  // here but write no such file; they add a regression file instead.
  static VariableSection Section(const std::string& name, int32_t method) {
    VariableSection s;
    s.method = method;
    s.stationLines = {"data/" + name + ".dat"};
    s.resultGrid = "out/" + name + ".grd";
    s.statistic = "out/" + name + ".sta 0";
    return s;
  }
  // The section "[precipitation_correction]" with do_it 1.
  static std::string Coefficients(double threshold, double rain, double rainSlope, double snow,
                                  double snowSlope) {
    // The order of the lines carries the meaning, as they have no keys. The stream prints six
    // significant digits, enough for the short coefficients used here; a longer one would be
    // rounded.
    std::ostringstream t;
    t << "1\n" << threshold << "\n" << rain << "\n" << rainSlope << "\n" << snow << "\n"
      << snowSlope << "\n";
    return t.str();
  }
  // Starts the catchment up with the variables' sections, builds one object
  // per variable in this order and the correction over them; the failing
  // code or 0.
  int32_t BuildAll(const std::vector<std::pair<std::string, VariableSection>>& variables,
                   const std::string& section) {
    ReleaseAll();
    // Nothing here removes a section that an earlier call has set. A variable counts as absent for
    // the correction because it gets no entry in names, not because its section is gone.
    for (const auto& [name, s] : variables) control.sections["[" + name + "]"] = s.Text();
    control.sections["[precipitation_correction]"] = section;
    int32_t code = StartUp();
    if (code != 0) return code;
    settingsObject->GetSettings(settings);
    // Both lists count from 1: entry 0 is a placeholder, so that pointers[k] belongs to names[k].
    names = {""};
    pointers = {nullptr};
    for (const auto& [name, s] : variables) {
      objects.emplace_back();
      // All objects share the one regions member; each build assigns it the region set of the same
      // settings again, so the objects built before keep pointing to equal contents.
      code = BuildInterpolator(objects.back(), out, settings, store.data(), registry.data(), name,
                               settingsObject->FirstFreeGridIndex(), regions);
      if (code != 0) return code;
      names.push_back(name);
      pointers.push_back(objects.back().get());
    }
    int32_t error = 0;
    // The count leaves out the placeholder: two variables are passed as 2 with three entries in
    // names and pointers. Neither list changes again before the next BuildAll, so the array handed
    // over stays in place.
    correction = std::make_unique<precicorrclass>(
        error, out, pointers.data(), names, settings.controlFileName,
        static_cast<int32_t>(variables.size()), settings.regions.count, nullptr, nullptr);
    return error;
  }
  // The search starts behind the placeholder, whose pointer is null. An unknown name throws, so a
  // misspelt variable fails the test with its name.
  meteointerpol& Object(const std::string& name) {
    for (size_t k = 1; k < names.size(); ++k)
      if (names[k] == name) return *pointers[k];
    throw std::runtime_error("no variable " + name);
  }
  // Stations count from 1. File 0 holds the precipitation itself; file 1 is the second station
  // file, which the tests of methods 6 and 8 add for the gradients.
  double Gauge(int32_t s, int32_t file = 0) {
    return Object("precipitation").Stations(file).values[static_cast<size_t>(s)];
  }

  // Owns the interpolation objects; pointers holds plain pointers to the same ones, valid until
  // ReleaseAll.
  std::deque<std::unique_ptr<meteointerpol>> objects;
  std::vector<std::string> names;
  std::vector<meteointerpol*> pointers;
  std::unique_ptr<precicorrclass> correction;
};

// The factor is the constant plus the slope times the wind speed, with the snow pair at or below
// the threshold and the rain pair above it. Rain at 5 degrees with wind 4 gives 10 * (1.0 + 0.05 *
// 4) = 12; snow at the threshold with wind 2 gives 10 * (1.1 + 0.1 * 2) = 13. Without wind the
// constant alone counts, 10 * 1.1 = 11, and without a temperature the rain pair is taken.
TEST_F(PrecipitationCorrection, TheGaugeValueTakesTheRainOrSnowFactorOfItsWindAndTemperature) {
  struct Case {
    const char* what;
    std::optional<double> temperature, wind;  // at gauge 1; none: no such variable
    double threshold, rain, rainSlope, snow, snowSlope;
    double gauge1, expected;
  };
  for (const Case& c : {
           Case{"rain", 5.0, 4.0, 0, 1.0, 0.05, 1.1, 0.1, 10, 12.0},
           Case{"snow at the threshold", 0.0, 2.0, 0, 1.0, 0.05, 1.1, 0.1, 10, 13.0},
           Case{"snow below", -4.0, 2.0, 0.5, 1.0, 0.05, 1.1, 0.1, 10, 13.0},
           Case{"a missing value stays", -4.0, 2.0, 0, 1.0, 0.05, 1.1, 0.1, -9999, kMissing},
           Case{"no wind speed: the constant", -4.0, std::nullopt, 0, 1.2, 0.05, 1.1, 0.1, 10, 11},
           Case{"no temperature: rain", std::nullopt, 4.0, 0, 1.0, 0.05, 1.1, 0.1, 10, 12},
           Case{"a temperature without value: rain", -9999.0, 4.0, 0, 1.0, 0.05, 1.1, 0.1, 10, 12},
           Case{"a wind speed without value: 0", 5.0, -9999.0, 0, 1.0, 0.05, 1.1, 0.1, 10, 10},
       }) {
    SCOPED_TRACE(c.what);
    AtGauges({{c.gauge1, 20}}).Write("data/precipitation.dat");
    std::vector<std::pair<std::string, VariableSection>> v{
        {"precipitation", Section("precipitation", 1)}};
    // A value of -9999 stands for both stations without a value.
    const auto other = [](double at1, double given) { return at1 == -9999 ? at1 : given; };
    // An empty optional builds no temperature object at all, whereas -9999 builds one whose
    // stations have no value. Both ways must end in the rain factor.
    if (c.temperature) {
      AtGauges({{*c.temperature, other(*c.temperature, 30)}}).Write("data/temperature.dat");
      v.emplace_back("temperature", Section("temperature", 4));
    }
    if (c.wind) {
      AtGauges({{*c.wind, other(*c.wind, 0)}}).Write("data/wind_speed.dat");
      v.emplace_back("wind_speed", Section("wind_speed", 4));
    }
    ASSERT_EQ(BuildAll(v, Coefficients(c.threshold, c.rain, c.rainSlope, c.snow, c.snowSlope)),
              0)
        << out.str();
    EXPECT_EQ(correction->DoIt(), 1);
    correction->Correct();
    EXPECT_NEAR(Gauge(1), c.expected, 1e-12);
    // Gauge 2 is warm (30) or without temperature and still (0): the rain
    // constant.
    EXPECT_NEAR(Gauge(2), 20 * c.rain, 1e-12);
    // The interpolation takes the corrected values.
    int64_t h = 0, d = 0, m = 0, y = 0;
    Object("precipitation").GetDate(h, d, m, y);
    Object("precipitation").Interpolate(h, d, m, y);
    // The case of the missing gauge expects -1000 and has no lower bound to check. For the rain
    // case the cell must exceed 12 * 0.99 = 11.88.
    if (c.expected > 0) {
      EXPECT_GT(Object("precipitation").ResultGrid()[5][2], c.expected * 0.99);
    }
  }
}

TEST_F(PrecipitationCorrection, EveryRecordIsCorrectedOnceAndEqualValuesThatDifferAfterwardsAreNot) {
  // The flag of the start record is always clear; it counts from the second on.
  AtGauges({{10, 10}, {10, 10}, {10, 10}}).Write("data/precipitation.dat");
  // With threshold 0, rain 1.2 and snow 1.3, day 2 has rain at gauge 1 (5) and snow at gauge 2
  // (-3): 10 becomes 12 and 13. Day 3 has rain at both, so both become 12.
  AtGauges({{5, 5}, {5, -3}, {5, 6}}).Write("data/temperature.dat");
  ASSERT_EQ(BuildAll({{"precipitation", Section("precipitation", 1)},
                      {"temperature", Section("temperature", 4)}},
                     Coefficients(0, 1.2, 0, 1.3, 0)),
            0)
      << out.str();
  // All objects step together, so the temperature that picks the factor belongs to the same day as
  // the precipitation.
  for (auto& m : objects) m->NextStep();
  EXPECT_EQ(Object("precipitation").Stations(0).allValuesEqual, 1);
  correction->Correct();
  EXPECT_NEAR(Gauge(1), 12, 1e-12);
  EXPECT_NEAR(Gauge(2), 13, 1e-12);
  // The file gave equal values, but 12 and 13 no longer are; a flag left at 1 would misstate the
  // corrected record.
  EXPECT_EQ(Object("precipitation").Stations(0).allValuesEqual, 0);
  for (auto& m : objects) m->NextStep();
  EXPECT_EQ(Gauge(1), 10);  // the next record comes uncorrected
  correction->Correct();
  EXPECT_NEAR(Gauge(2), 12, 1e-12);
  EXPECT_EQ(Object("precipitation").Stations(0).allValuesEqual, 1);  // still equal
}

// With neither temperature nor wind speed the factor is the rain constant 1.2, so 10 and 20 become
// 12 and 24. The gradients need the same factor, or the amount would be scaled at the gauges but
// not in its change with height. The negative gradient of gauge 2 is an ordinary value here and is
// scaled too.
TEST_F(PrecipitationCorrection, BothFilesOfTheGradientMethodsCarryTheFactor) {
  AtGauges({{10, 20}}).Write("data/precipitation.dat");
  AtGauges({{0.01, -0.02}}).Write("data/gradients.dat");
  for (const int32_t method : {6, 8}) {
    SCOPED_TRACE(method);
    VariableSection s = Section("precipitation", method);
    s.stationLines.push_back("data/gradients.dat");
    ASSERT_EQ(BuildAll({{"precipitation", s}}, Coefficients(0, 1.2, 0, 1.1, 0)), 0) << out.str();
    correction->Correct();
    EXPECT_NEAR(Gauge(1, 0), 12, 1e-12);
    EXPECT_NEAR(Gauge(2, 0), 24, 1e-12);
    // Station values are read in float.
    EXPECT_NEAR(Gauge(1, 1), static_cast<double>(0.01f) * 1.2, 1e-15);
    // As a float, -0.02 is off the double by about 4e-10, far more than the tolerance of 1e-15, so
    // the expected product has to start from the float.
    EXPECT_NEAR(Gauge(2, 1), static_cast<double>(-0.02f) * 1.2, 1e-15);
    // The corrected files are what the step interpolates.
    int64_t h = 0, d = 0, m = 0, y = 0;
    Object("precipitation").GetDate(h, d, m, y);
    ASSERT_EQ(CodeOf([&] { Object("precipitation").Interpolate(h, d, m, y); }), 0) << out.str();
  }
}

// The grid holds 3 in its 30 cells. A correction with the rain constant would turn that into 3.6,
// so the final 3 shows that it was left alone.
TEST_F(PrecipitationCorrection, ReadyMadeGridsAreNotCorrectedAndSaySo) {
  WriteBinaryGrid("data/a.grd", zones.With(std::vector<float>(30, 3)));
  WriteFile("data/grids.txt", "1\n2\n3\n4\n5\n1995 1 1 24 data/a.grd\n");
  VariableSection s = Section("precipitation", 9);
  s.stationLines = {"data/grids.txt"};
  ASSERT_EQ(BuildAll({{"precipitation", s}}, Coefficients(0, 1.2, 0, 1.1, 0)), 0) << out.str();
  EXPECT_NE(out.str().find("precipitation is read from ready-made grids (method 9): the "
                           "precipitation correction leaves it as it is.\n"),
            std::string::npos)
      << out.str();
  correction->Correct();
  int64_t h = 0, d = 0, m = 0, y = 0;
  Object("precipitation").GetDate(h, d, m, y);
  Object("precipitation").Interpolate(h, d, m, y);
  EXPECT_EQ(Object("precipitation").ResultGrid()[2][2], 3);
}

// The section switches the correction on and the build succeeds, yet DoIt gives 0 as no
// precipitation object is there. Correct may still be called then. The message goes to modell.log,
// not to the stream the other tests search.
TEST_F(PrecipitationCorrection, WithoutPrecipitationTheCorrectionIsOffAndLogged) {
  AtGauges({{5, 5}}).Write("data/temperature.dat");
  ASSERT_EQ(BuildAll({{"temperature", Section("temperature", 4)}}, Coefficients(0, 1.2, 0, 1, 0)),
            0);
  EXPECT_EQ(correction->DoIt(), 0);
  correction->Correct();
  const std::string log = ReadFile("modell.log");
  EXPECT_NE(log.find("Es erfolgt keine Niederschlagskorrektur, da "
                     "[Niederschlag] in run.$$$ nicht gefunden wurde!\n\n"),
            std::string::npos)
      << log;
}

// The written lines meet at the layer limits: 1 + 0.002 * 500 = 1.5 + 0.001 * 500 = 2 at h1, and
// both upper layers give 3 at h2. The corrected lines must meet again, at 2.4 and 3.6, so each a
// and b is 1.2 times its old value. The rain slope of 0.5 has no effect without wind speed. In the
// third record a1 is -9999, which means no regression, and its parameters stay as read.
TEST_F(PrecipitationCorrection, TheRegressionOfEveryStepIsRefittedToTheCorrectedPrecipitation) {
  WriteDailyTextRegression("data/precipitation.reg",
              {{1, 0.002f, 500, 1.5f, 0.001f, 1500, 2.25f, 0.0005f, -9999, 0, 0},
               {2, 0, 500, 1.5f, 0.001f, 1500, 3, 0, -9999, 0, 0},
               {-9999, 0, 500, 1.5f, 0.001f, 1500, 3, 0, -9999, 0, 0}});
  VariableSection s = Section("precipitation", 2);
  s.regressionFiles = {"data/precipitation.reg"};
  ASSERT_EQ(BuildAll({{"precipitation", s}}, Coefficients(0, 1.2, 0.5, 9, 9)), 0) << out.str();
  // Set before the first Correct; 3000 lies above h2 = 1500, so the catchment reaches into all
  // three layers.
  correction->SetMaxElevation(3000);
  struct Refit {
    std::array<float, 3> a, b;
  };
  meteointerpol& p = Object("precipitation");
  for (const Refit& expected : {Refit{{1.2f, 1.8f, 2.7f}, {0.0024f, 0.0012f, 0.0006f}},
                                Refit{{2.4f, 1.8f, 3.6f}, {0, 0.0012f, 0}},
                                Refit{{-9999, 1.5f, 3}, {0, 0.001f, 0}}}) {  // no regression
    correction->Correct();
    // The parameters of the three layers stand at 1 to 3, entry 0 is unused; hence the k + 1
    // below.
    float h1 = 0, h2 = 0, a[4] = {}, b[4] = {};
    p.GetRegressionParams(1, h1, h2, a, b);
    EXPECT_EQ(h1, 500);
    EXPECT_EQ(h2, 1500);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(a[k + 1], expected.a[k], 1e-5) << k;
      EXPECT_NEAR(b[k + 1], expected.b[k], 1e-5) << k;
    }
    p.NextStep();
  }
}

// A constant factor scales the regression's value at every cell of the
// catchment, with or without a trend plane in place of a1, also where the
// catchment ends below h2.
TEST_F(PrecipitationCorrection, AConstantFactorScalesTheRegressionsValueWithItsTrendPlane) {
  struct Case {
    const char* what;
    // A c0 of -9999 marks a regression without a trend plane.
    float c0, cx, cy;
    float top;
  };
  for (const Case& c : {Case{"no trend", -9999, 0, 0, 3000}, Case{"no trend, top below h2", -9999, 0, 0, 1000},
                        Case{"trend", 10, 0.001f, -0.002f, 3000},
                        Case{"trend, top below h2", 10, 0.001f, -0.002f, 1000}}) {
    SCOPED_TRACE(c.what);
    WriteDailyTextRegression("data/precipitation.reg",
                             {{1, 0.002f, 500, 1.5f, 0.001f, 1500, 2.25f, 0.0005f, c.c0, c.cx, c.cy}});
    VariableSection s = Section("precipitation", 2);
    s.regressionFiles = {"data/precipitation.reg"};
    ASSERT_EQ(BuildAll({{"precipitation", s}}, Coefficients(0, 1.2, 0, 1.2, 0)), 0) << out.str();
    correction->SetMaxElevation(c.top);
    meteointerpol& p = Object("precipitation");
    struct Point {
      double x, y, z;
    };
    // The heights cover each layer and its limits: 0 and 400 below h1, 500 on it, 800 and 1000
    // between, 1500 on h2 and 2500 above.
    const std::vector<Point> points = {{1150, 2150, 0},   {1150, 2150, 400}, {1450, 2350, 500},
                                       {1250, 2450, 800}, {1550, 2150, 1000}, {1350, 2250, 1500},
                                       {1150, 2350, 2500}};
    // Taken before Correct, which overwrites the parameters these values come from.
    std::vector<float> before;
    for (const Point& q : points) before.push_back(p.RegressionValue(q.x, q.y, q.z, 2, 2));
    correction->Correct();
    for (size_t k = 0; k < points.size(); ++k) {
      // Nothing is asked above the top of the catchment: with a top of 1000 the points at 1500 and
      // 2500 drop out.
      if (points[k].z > c.top) continue;
      // Without a trend, height 800 gives 1.5 + 0.001 * 800 = 2.3 before and 2.76 after. The
      // tolerance grows with the value because the parameters are floats.
      EXPECT_NEAR(p.RegressionValue(points[k].x, points[k].y, points[k].z, 2, 2), 1.2 * before[k],
                  2e-5 * (1 + std::fabs(before[k])))
          << points[k].z;
    }
  }
}

// Method 3 uses gauges and a regression together, so one Correct has to scale both by 1.5: gauge 1
// from 10 to 15, a1 from 1 to 1.5 and b3 from 0.0005 to 0.00075.
TEST_F(PrecipitationCorrection, Method3CorrectsItsGaugesAndRefitsItsRegression) {
  AtGauges({{10, 20}}).Write("data/precipitation.dat");
  WriteDailyTextRegression("data/precipitation.reg",
              {{1, 0.002f, 500, 1.5f, 0.001f, 1500, 2.25f, 0.0005f, -9999, 0, 0}});
  VariableSection s = Section("precipitation", 3);
  s.regressionFiles = {"data/precipitation.reg"};
  ASSERT_EQ(BuildAll({{"precipitation", s}}, Coefficients(0, 1.5, 0, 1, 0)), 0) << out.str();
  correction->SetMaxElevation(3000);
  correction->Correct();
  EXPECT_NEAR(Gauge(1), 15, 1e-12);
  float h1 = 0, h2 = 0, a[4] = {}, b[4] = {};
  Object("precipitation").GetRegressionParams(1, h1, h2, a, b);
  EXPECT_NEAR(a[1], 1.5, 1e-5);
  EXPECT_NEAR(b[3], 0.00075, 1e-7);
}

}  // namespace
