#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "CellsOneByOne.h"
#include "MeteoStartUp.h"
#include "meteo/BilinearCells.h"
#include "meteo/IdwWeights.h"
#include "meteo/InterpolationKernels.h"

namespace {

constexpr float kNodata = -9999;

// Stations and one or more records, written as a station file.
struct Station {
  double x, y;
  double altitude = 400;
};
StationFileText StationsAt(const std::vector<Station>& stations,
                           const std::vector<std::vector<double>>& records, int64_t year = 1995,
                           int64_t month = 1, int64_t day = 1, int64_t hour = 24) {
  StationFileText f;
  for (const Station& s : stations) {
    f.x.push_back(s.x);
    f.y.push_back(s.y);
    f.altitude.push_back(s.altitude);
  }
  for (const std::vector<double>& r : records) {
    f.Add(year, month, day, hour, r);
    if (++day > 28) {
      day = 1;
      ++month;
    }
  }
  return f;
}

// The per-step interpolation on the test catchment, or on a grid of one
// cell with its corner and cell size of choice.
class Interpolation : public MeteoStartUp {
 protected:
  void OneCell(float xll, float yll, float size = 100, float elevation = 500) {
    zones = TestGrid::Of(1, 1, {1});
    zones.xllcorner = xll;
    zones.yllcorner = yll;
    zones.cellsize = size;
    dem = zones.With({elevation});
  }
  // Builds the object on the stations given and computes its first step.
  int32_t BuildOn(VariableSection s, const StationFileText& stations) {
    stations.Write("data/temperature.dat");
    return Build(s);
  }
  // Interpolates the object's current record; the failing code or 0.
  int32_t Step() {
    int64_t h = 0, d = 0, m = 0, y = 0;
    meteo->GetDate(h, d, m, y);
    return CodeOf([&] { meteo->Interpolate(h, d, m, y); });
  }
  float Cell(int32_t row = 1, int32_t col = 1) const { return meteo->ResultGrid()[row][col]; }
  // The first step's value of the one cell.
  float FirstStep(const VariableSection& s, const StationFileText& stations) {
    EXPECT_EQ(BuildOn(s, stations), 0) << out.str();
    if (!meteo) return NAN;
    EXPECT_EQ(Step(), 0) << out.str();
    return Cell();
  }
};

// A (100, 0) = 10 and B (0, 200) = 20 around the cell at (0, 0); C (0, 300).
const std::vector<Station> kAB{{100, 0}, {0, 200}};
const std::vector<Station> kABC{{100, 0}, {0, 200}, {0, 300}};

TEST_F(Interpolation, InverseDistanceWeighsByTheRuleOfItsWeight) {
  OneCell(0, 0);
  struct Case {
    const char* weight;
    const char* distance;
    float expected;
  };
  for (const Case& c : {Case{"2", "5000", 12.0f}, Case{"1", "5000", 13.333333f},
                        Case{"1.5", "5000", 12.612f}, Case{"3", "5000", 11.111111f},
                        Case{"2", "150", 10.0f}, Case{"2", "200", 12.0f},  // B exactly at 200
                        Case{"1", "150", 10.0f}, Case{"1.5", "200", 12.612f}}) {
    SCOPED_TRACE(std::string(c.weight) + " " + c.distance);
    VariableSection s;
    s.weight = c.weight;
    s.distance = c.distance;
    EXPECT_NEAR(FirstStep(s, StationsAt(kAB, {{10, 20}})), c.expected, 1e-4);
  }
}

TEST_F(Interpolation, NoStationWithinTheMaximumDistanceLeavesTheCellAndIsReported) {
  OneCell(0, 0);
  VariableSection s;
  s.distance = "50";
  s.lower = "-2000";  // the replacement would make the marker valid
  EXPECT_EQ(FirstStep(s, StationsAt(kAB, {{10, 20}})), kNodata);
  EXPECT_EQ(out.str().find("no station within"), std::string::npos);  // report flag off
  ASSERT_EQ(BuildOn(s, StationsAt(kAB, {{10, 20}})), 0);
  meteo->SetReportFlag(1);
  meteo->SetInfoInterval(0);
  out.str("");
  ASSERT_EQ(Step(), 0);
  EXPECT_EQ(Cell(), kNodata);
  EXPECT_EQ(out.str(), "bei x=0, y=0 no station within the specified search radius!\n");
  EXPECT_EQ(meteo->IdwValue(0, 0, 0, nullptr), -1000);
}

TEST_F(Interpolation, ThiessenTakesTheNearestStationAndTheLaterOneOnEqualDistance) {
  OneCell(0, 0);
  VariableSection s;
  s.method = 4;
  EXPECT_EQ(FirstStep(s, StationsAt(kAB, {{10, 20}})), 10);
  const std::vector<Station> equal{{100, 0}, {0, 100}};
  EXPECT_EQ(FirstStep(s, StationsAt(equal, {{1, 2}})), 2);
  s.method = 1;
  EXPECT_EQ(FirstStep(s, StationsAt(equal, {{1, 2}})), 1.5);
}

TEST_F(Interpolation, AnisotropyShortensDistancesAlongTheMainAxis) {
  OneCell(0, 0);
  const std::vector<Station> eastNorth{{1000, 0}, {0, 1000}};
  VariableSection s;
  s.weight = "1";
  EXPECT_NEAR(FirstStep(s, StationsAt(eastNorth, {{10, 20}})), 15, 1e-5);
  s.ratio = "0.5";
  EXPECT_NEAR(FirstStep(s, StationsAt(eastNorth, {{10, 20}})), 13.333333, 1e-4);
  // b/a < 1 rotates the cells into grids of their own, registered but never written.
  const int32_t x = meteo->RotatedXIndex();
  ASSERT_GT(x, 0);
  EXPECT_EQ(store[static_cast<size_t>(x)].internalName, "CoordXRot_temperature");
  EXPECT_EQ(store[static_cast<size_t>(meteo->RotatedYIndex())].internalName,
            "CoordYRot_temperature");
  EXPECT_EQ(store[static_cast<size_t>(x)].writeMode, 0);
  meteo->OutputResultGrid();
  EXPECT_FALSE(std::filesystem::exists("CoordXRot_temperature"));
  ReleaseMeteo();
  EXPECT_EQ(store[static_cast<size_t>(x)].internalName, "");
}

TEST_F(Interpolation, LimitsReplaceAndTheScenarioFollowsThem) {
  OneCell(0, 0);
  struct Case {
    double value;
    const char* scenario;
    float expected;
  };
  for (const Case& c : {Case{-4, "0", 0}, Case{120, "0", 100}, Case{50, "0", 50},
                        Case{120, "1\n1\n1\n0 0 5 5 5 5 5 5 5 5 5 5 5 5\n", 105},
                        Case{-4, "1\n2\n1\n0 0 3 3 3 3 3 3 3 3 3 3 3 3\n", 0}}) {
    SCOPED_TRACE(c.value);
    VariableSection s;
    s.method = 4;  // the station's value as it is
    s.lower = "0";
    s.below = "0";
    s.upper = "100";
    s.above = "100";
    s.scenario = c.scenario;
    EXPECT_EQ(FirstStep(s, StationsAt(kAB, {{c.value, c.value}})), c.expected);
  }
}

TEST_F(Interpolation, ThePointScenarioInterpolatesBetweenMonthsWithFebruaryOf28Days) {
  OneCell(0, 0);
  control.sections["[model_time]"] = "24\n10\n3\n2000\n24\n20\n3\n2000\n";
  VariableSection s;
  // SzenMeth 1 adds; January 1, February 2, March 4, April 6.
  s.scenario = "1\n1\n1\n0 0 1 2 4 6 0 0 0 0 0 0 0 0\n";
  StationFileText f = StationsAt(kAB, {{0, 0}}, 2000, 3, 10, 24);
  f.Add(2000, 3, 20, 24, {0, 0});
  EXPECT_NEAR(FirstStep(s, f), 3.5714286, 1e-5);
  meteo->NextStep();
  ASSERT_EQ(Step(), 0);
  EXPECT_NEAR(Cell(), 4.3225806, 1e-5);
  // A month above 12 is read as the month it stands for.
  EXPECT_EQ(interpolation::ScenarioMonth(12), 12);
  EXPECT_EQ(interpolation::ScenarioMonth(13), 1);
  EXPECT_EQ(interpolation::ScenarioMonth(24), 12);
  EXPECT_EQ(interpolation::ScenarioMonth(27), 3);
}

TEST_F(Interpolation, ScenarioGridsOfTheMonthAddOrMultiply) {
  OneCell(0, 0);
  std::string names;
  for (int32_t m = 1; m <= 12; ++m) {
    const std::string name = "data/s" + std::to_string(m) + ".grd";
    WriteBinaryGrid(name, zones.With({static_cast<float>(m)}));
    names += name + "\n";
  }
  StationFileText f = StationsAt(kAB, {{10, 10}}, 1995, 1, 31, 24);
  f.Add(1995, 2, 1, 24, {10, 10});
  f.Add(1995, 2, 2, 24, {20, 20});
  control.sections["[model_time]"] = "24\n31\n1\n1995\n24\n2\n2\n1995\n";
  struct Case {
    const char* method;
    float january, february;  // of the values 10 and then 10, 20
  };
  for (const Case& c : {Case{"6", 11, 12}, Case{"5", 10, 20}}) {
    SCOPED_TRACE(c.method);
    VariableSection s;
    s.method = 4;
    s.scenario = std::string("1\n") + c.method + "\n" + names;
    ASSERT_EQ(BuildOn(s, f), 0) << out.str();
    EXPECT_EQ(store[static_cast<size_t>(index + 1)].internalName, "scalinggrid_temperature");
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.january);
    meteo->NextStep();
    out.str("");
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.february);
    EXPECT_NE(out.str().find("reading data/s2.grd"), std::string::npos) << out.str();
    EXPECT_EQ(store[static_cast<size_t>(index + 1)].fileName, "data/s2.grd");
    meteo->NextStep();
    out.str("");
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), std::string(c.method) == "6" ? 22 : 40);
    EXPECT_EQ(out.str().find("reading"), std::string::npos);  // the month's grid is kept
  }
}

// The first month's grid is filled like the later ones: a hole would
// scale the value by nodata.
TEST_F(Interpolation, TheFirstScenarioMonthIsHoleFilledLikeTheLaterOnes) {
  std::string names;
  for (int32_t m = 1; m <= 12; ++m) {
    const std::string name = "data/s" + std::to_string(m) + ".grd";
    TestGrid g = zones.With(std::vector<float>(zones.values.size(), 2.0f));
    g.at(3, 3) = X;  // a hole in the domain, its neighbours hold 2
    WriteBinaryGrid(name, g);
    names += name + "\n";
  }
  control.sections["[model_time]"] = "24\n1\n1\n1995\n24\n2\n1\n1995\n";
  for (const char* method : {"5", "6"}) {
    SCOPED_TRACE(method);
    VariableSection s;
    s.method = 4;
    s.scenario = std::string("1\n") + method + "\n" + names;
    ASSERT_EQ(BuildOn(s, StationsAt(kAB, {{10, 10}, {10, 10}})), 0) << out.str();
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(3, 3), std::string(method) == "5" ? 20 : 12) << out.str();
    EXPECT_EQ(Cell(3, 4), Cell(3, 3));
  }
}

// The interval counts steps: 24 shows nothing in three steps although one
// of them is at hour 24, 2 shows the second step.
TEST_F(Interpolation, TheProgressLineFollowsTheInfoInterval) {
  OneCell(0, 0);
  control.sections["[model_time]"] = "23\n1\n1\n2000\n1\n2\n1\n2000\n";
  StationFileText f = StationsAt(kAB, {{1, 2}}, 2000, 1, 1, 23);
  f.Add(2000, 1, 1, 24, {1, 2});
  f.Add(2000, 1, 2, 1, {1, 2});
  const std::string line = "         temperature 1.1.2000 24. h \n";
  struct Case {
    int32_t interval;
    size_t lines;
  };
  for (const Case& c : {Case{24, 0}, Case{2, 1}, Case{1, 3}, Case{0, 0}, Case{-1, 0}}) {
    SCOPED_TRACE(c.interval);
    ASSERT_EQ(BuildOn(VariableSection{}, f), 0) << out.str();
    meteo->SetInfoInterval(c.interval);
    out.str("");
    for (int step = 0; step < 3; ++step) {
      ASSERT_EQ(Step(), 0);
      meteo->NextStep();
    }
    EXPECT_EQ(Count(out.str(), ". h \n"), c.lines) << out.str();
    EXPECT_EQ(Count(out.str(), line), c.interval == 2 || c.interval == 1 ? 1u : 0u);
  }
}

TEST_F(Interpolation, ACallOfAnotherDateEndsWith52AndComputesNothing) {
  OneCell(0, 0);
  ASSERT_EQ(BuildOn(VariableSection{}, StationsAt(kAB, {{10, 20}})), 0);
  out.str("");
  EXPECT_EQ(CodeOf([&] { meteo->Interpolate(23, 1, 1, 1995); }), 52);
  const std::string rule(77, '-');
  EXPECT_EQ(out.str(), rule + "\nerror in date columns of temperature\n\nfirst Meteo data set "
                              "(this is the set from which data is get:\n1.1.1995 23. h\n\nbut "
                              "in temperature:\n1.1.1995 24. h\n\n" +
                           rule + "\n");
  EXPECT_EQ(Cell(), kNodata);
}

TEST_F(Interpolation, ARecordWithoutValidStationsLeavesEveryCellAsItWas) {
  for (const char* scaling : {"1.0", "0.5"}) {
    SCOPED_TRACE(scaling);
    VariableSection s;
    s.scaling = scaling;
    s.scenario = "1\n1\n1\n0 0 1 1 1 1 1 1 1 1 1 1 1 1\n";
    const std::vector<Station> three{{1150, 2150}, {1450, 2300}, {1600, 2400}};
    ASSERT_EQ(BuildOn(s, StationsAt(three, {{2, 4, 8}, {-9999, -9999, -9999}})), 0);
    ASSERT_EQ(Step(), 0);
    std::vector<float> first;
    for (int32_t i = 1; i <= 5; ++i)
      for (int32_t j = 1; j <= 6; ++j) first.push_back(Cell(i, j));
    EXPECT_EQ(first[0], kNodata);  // outside the domain
    EXPECT_GT(first[1], 1);
    meteo->NextStep();
    ASSERT_EQ(Step(), 0);
    for (int32_t i = 1; i <= 5; ++i)
      for (int32_t j = 1; j <= 6; ++j)
        EXPECT_EQ(Cell(i, j), first[static_cast<size_t>((i - 1) * 6 + j - 1)]) << i << "/" << j;
  }
}

TEST_F(Interpolation, TheMissingMarkerGetsTheLimitsOnlyAndOtherwiseKeepsTheCell) {
  OneCell(0, 0);
  struct Case {
    const char* lower;
    float first, second;  // after a step with a station in reach, then one without
  };
  for (const Case& c : {Case{"-2000", 24, 24}, Case{"0", 24, 7}}) {
    SCOPED_TRACE(c.lower);
    VariableSection s;
    s.distance = "150";
    s.scaling = "2";
    s.lower = c.lower;
    s.below = "7";
    s.scenario = "1\n1\n1\n0 0 4 4 4 4 4 4 4 4 4 4 4 4\n";
    // Station A carries the first record, only B and C (out of reach) the
    // second, whose values differ, so the method is asked.
    ASSERT_EQ(BuildOn(s, StationsAt(kABC, {{10, 20, 30}, {-9999, 20, 30}})), 0);
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.first);  // 10 x 2 + 4
    meteo->NextStep();
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.second);  // the replacement, neither scaled nor shifted
  }
  // Before the first value the cell stays nodata.
  VariableSection s;
  s.distance = "150";
  s.lower = "-2000";
  EXPECT_EQ(FirstStep(s, StationsAt(kABC, {{-9999, 20, 30}})), kNodata);
}

// Without a scenario too: a value scaled, then held to the limits; the
// missing marker only held to them, the cell kept where it stays missing.
TEST_F(Interpolation, InverseDistanceIsScaledThenLimitedAndTheMarkerOnlyLimited) {
  OneCell(0, 0);
  struct Case {
    const char *lower, *upper;
    float first, second;  // after a step with a station in reach, then one without
  };
  for (const Case& c : {Case{"-2000", "1000", 20, 20}, Case{"0", "1000", 20, 7},
                        Case{"0", "15", 9, 7}}) {
    SCOPED_TRACE(testing::Message() << c.lower << " " << c.upper);
    VariableSection s;
    s.distance = "150";
    s.scaling = "2";
    s.lower = c.lower;
    s.below = "7";
    s.upper = c.upper;
    s.above = "9";
    ASSERT_EQ(BuildOn(s, StationsAt(kABC, {{10, 20, 30}, {-9999, 20, 30}})), 0);
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.first);  // 10 x 2, or the replacement above 15
    meteo->NextStep();
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(Cell(), c.second);
  }
}

// UL (0, 100) = 10, UR (100, 100) = 20, LL (0, 0) = 30, LR (100, 0) = 40.
const std::vector<Station> kSquare{{0, 100}, {100, 100}, {0, 0}, {100, 0}};

TEST_F(Interpolation, TheBilinearMethodsInterpolateBetweenTheFourCorners) {
  OneCell(25, 50, 10, 500);
  VariableSection s;
  s.method = 5;
  EXPECT_NEAR(FirstStep(s, StationsAt(kSquare, {{10, 20, 30, 40}})), 22.5, 1e-5);
  EXPECT_NE(out.str().find("calculating average horizontal and vertical distance to the next "
                           "station...\navg. horizontal distance: 100 m\navg. vertical   "
                           "distance: 100 m\n"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("choosing look-up-stations....\n"), std::string::npos);
  EXPECT_EQ(meteo->Settings().anisotropySlope, 0);
  EXPECT_EQ(meteo->Settings().anisotropyRatio, 1);
  EXPECT_EQ(meteo->RotatedXIndex(), -1);
  const interpolation::Corners c = meteo->CornersOf(0, 1, 1);
  EXPECT_EQ(c.ul, 1);
  EXPECT_EQ(c.ur, 2);
  EXPECT_EQ(c.ll, 3);
  EXPECT_EQ(c.lr, 4);

  s.method = 6;
  s.stationLines = {"data/temperature.dat", "data/gradients.dat"};
  StationsAt(kSquare, {{0.01, 0.01, 0.01, 0.01}}).Write("data/gradients.dat");
  EXPECT_NEAR(FirstStep(s, StationsAt(kSquare, {{10, 20, 30, 40}})), 27.5, 1e-4);
  // Without a gradient the sum would look valid: the cell keeps its value.
  // The one gradient lies beyond the largest distance, so the record has a
  // value but the cell gets none.
  s.lower = "-2000";
  s.distance = "50";
  StationsAt(kSquare, {{-9999, 0.01, -9999, -9999}}).Write("data/gradients.dat");
  EXPECT_EQ(FirstStep(s, StationsAt(kSquare, {{10, 20, 30, 40}})), kNodata);
  std::vector<double> work(5);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 25, 50, 500), -1000);
}

TEST_F(Interpolation, AMissingCornerFallsBackToInverseDistance) {
  OneCell(25, 50, 10, 500);
  VariableSection s;
  s.method = 5;
  // Inverse distance squared of LL, UR and LR from (25, 50).
  const double w[] = {1 / 3125.0, 1 / 8125.0, 1 / 8125.0};
  const double expected = (w[0] * 30 + w[1] * 20 + w[2] * 40) / (w[0] + w[1] + w[2]);
  EXPECT_NEAR(FirstStep(s, StationsAt(kSquare, {{-9999, 20, 30, 40}})), expected, 1e-4);
}

// A mesh of rows x cols stations spaced apart, turned by degrees about its
// first station; values linear in the position.
std::vector<Station> Mesh(int32_t rows, int32_t cols, double spacing, double degrees,
                          double x0, double y0) {
  std::vector<Station> m;
  for (const auto& n : MeshNodes(rows, cols, spacing, x0, y0, degrees)) m.push_back({n[0], n[1]});
  return m;
}
std::vector<double> Linear(const std::vector<Station>& m) {
  std::vector<double> v;
  for (const Station& s : m) v.push_back(5 + 0.01 * (s.x - 1000) + 0.02 * (s.y - 2000));
  return v;
}

// Valid values that are all one give every domain cell that value, scaled
// and limited, whatever the method; cells outside the domain stay nodata.
TEST_F(Interpolation, ARecordOfOneValueGivesEveryDomainCellThatValue) {
  const std::vector<Station> mesh = Mesh(3, 3, 400, 0, 900, 1800);
  const std::vector<double> one(mesh.size(), 3.5);
  std::vector<double> most = one;
  for (double& v : most) v = 1.25;
  most[4] = -9999;
  for (const int32_t method : {1, 4, 5}) {
    SCOPED_TRACE(method);
    VariableSection s;
    s.method = method;
    s.scaling = "2";
    s.upper = "6";
    s.above = "6.5";
    ASSERT_EQ(BuildOn(s, StationsAt(mesh, {one, most})), 0) << out.str();
    for (const float want : {6.5f, 2.5f}) {
      ASSERT_EQ(Step(), 0) << out.str();
      // The catchment's four corners lie outside the domain.
      for (int32_t i = 1; i <= 5; ++i)
        for (int32_t j = 1; j <= 6; ++j)
          EXPECT_EQ(Cell(i, j), (i == 1 || i == 5) && (j == 1 || j == 6) ? kNodata : want)
              << i << "/" << j;
      meteo->NextStep();
    }
  }
}

TEST_F(Interpolation, AMeshTurnedBy30DegreesIsFoundAndInterpolatedInItsOwnFrame) {
  const std::vector<Station> mesh = Mesh(4, 4, 400, 30, 1200, 1700);
  VariableSection s;
  s.method = 5;
  s.writeCode = "1";
  ASSERT_EQ(BuildOn(s, StationsAt(mesh, {Linear(mesh)})), 0) << out.str();
  EXPECT_NEAR(meteo->Settings().anisotropySlope / 0.017453292519944444, 30, 0.5);
  EXPECT_EQ(meteo->Settings().anisotropyRatio, 0.995f);
  ASSERT_GT(meteo->RotatedXIndex(), 0);
  EXPECT_EQ(store[static_cast<size_t>(meteo->RotatedXIndex())].writeMode, 0);
  ASSERT_EQ(Step(), 0);
  meteo->OutputResultGrid();
  EXPECT_FALSE(std::filesystem::exists("CoordXRot_temperature"));
  EXPECT_FALSE(std::filesystem::exists("CoordYRot_temperature"));
  // Inside the mesh a linear field is reproduced.
  const TestGrid x = Values("CoordX"), y = Values("CoordY");
  int32_t inside = 0;
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j) {
      if (!InDomain(i, j)) continue;
      const interpolation::Corners c = meteo->CornersOf(0, i, j);
      if (c.ul == 0 || c.ur == 0 || c.ll == 0 || c.lr == 0) continue;
      ++inside;
      const double expected = 5 + 0.01 * (x.at(i, j) - 1000) + 0.02 * (y.at(i, j) - 2000);
      EXPECT_NEAR(Cell(i, j), expected, 2e-3) << i << "/" << j;
    }
  EXPECT_GT(inside, 10);
}

TEST_F(Interpolation, TheMeshSetUpRefusesWhatItCannotUse) {
  struct Case {
    int32_t method;
    std::vector<Station> stations;
    const char* slope;
    int32_t code;
    const char* message;
  };
  std::vector<Station> gap = Mesh(3, 4, 300, 0, 1100, 2100);
  gap.erase(gap.begin() + 5);
  for (const Case& c :
       {Case{1, kAB, "100", 54, "anisotropy slope has to range from -90 to +90 degree \n"},
        Case{1, kAB, "-91", 54, "anisotropy slope has to range from -90 to +90 degree \n"},
        Case{7, gap, "0", 70,
             "Error converting the station coordinates into a grid:\nThe actual version of "
             "Talvo-KPR accepts only station meshs\nwith an equal number of more or less "
             "equally spaced stations\nin each column, whereas the total number of both, rows "
             "\nand columns, are each virtually unlimited\n\n"},
        Case{5, {}, "0", 49, "error in data/temperature.dat: no stations"}}) {
    SCOPED_TRACE(c.message);
    VariableSection s;
    s.method = c.method;
    s.slope = c.slope;
    std::vector<double> values(c.stations.size(), 1.0);
    EXPECT_EQ(BuildOn(s, StationsAt(c.stations, {values})), c.code);
    EXPECT_NE(out.str().find(c.message), std::string::npos) << out.str();
  }
  VariableSection ratio;
  ratio.ratio = "1.5";
  EXPECT_EQ(BuildOn(ratio, StationsAt(kAB, {{1, 2}})), 54);
  EXPECT_NE(out.str().find("ratio of anisotropy has to range from +1 to >0 liegen\n"),
            std::string::npos);
  // A full mesh builds its columns from the top down.
  VariableSection spline;
  spline.method = 7;
  const std::vector<Station> full = Mesh(3, 4, 300, 0, 1100, 2100);
  ASSERT_EQ(BuildOn(spline, StationsAt(full, {std::vector<double>(12, 1.0)})), 0) << out.str();
  EXPECT_EQ(meteo->MeshRows(), 3);
  EXPECT_EQ(meteo->MeshColumns(), 4);
  EXPECT_EQ(meteo->MeshStations()[1][1], 9);  // top of the first column
  EXPECT_EQ(meteo->MeshStations()[3][1], 1);
  EXPECT_EQ(meteo->MeshStations()[3][4], 4);
}

// Without a station every cell would take the missing-value replacement.
TEST_F(Interpolation, AStationFileWithoutStationsIsRefusedByEveryMethod) {
  for (const int32_t method : {1, 3, 4, 5, 7}) {
    SCOPED_TRACE(method);
    VariableSection s;
    s.method = method;
    out.str("");
    EXPECT_EQ(BuildOn(s, StationsAt({}, {{}})), 49);
    const std::string needs = method >= 5 ? "needs a mesh of stations\n"
                                          : "needs at least one station\n";
    EXPECT_NE(out.str().find("error in data/temperature.dat: no stations, but interpolation "
                             "method " + std::to_string(method) + " of temperature " + needs),
              std::string::npos)
        << out.str();
  }
}

// The altitude terms would take -9999 m for the elevation of such a cell.
TEST_F(Interpolation, AltitudeMethodsRefuseDomainCellsWithoutElevation) {
  dem.at(2, 1) = X;  // in the domain
  dem.at(4, 3) = X;  // in the domain
  dem.at(1, 1) = X;  // outside: no matter
  struct Case {
    int32_t method;
    int32_t code;
  };
  for (const Case& c : {Case{2, 25}, Case{3, 25}, Case{6, 25}, Case{8, 25}, Case{1, 0},
                        Case{4, 0}}) {
    SCOPED_TRACE(c.method);
    VariableSection s;
    s.method = c.method;
    if (c.method == 6 || c.method == 8)
      s.stationLines = {"data/temperature.dat", "data/temperature.dat"};
    if (c.method == 2 || c.method == 3) s.regressionFiles = {"data/temperature.reg"};
    out.str("");
    EXPECT_EQ(BuildOn(s, StationsAt(kABC, {{1, 2, 3}})), c.code) << out.str();
    if (c.code == 0) continue;
    EXPECT_NE(out.str().find("error in temperature: interpolation method " +
                             std::to_string(c.method) +
                             " depends on the elevation, but 2 cells of the model domain have "
                             "none in data/dem.grd, the first in row 2, col 1\n"),
              std::string::npos)
        << out.str();
  }
}

TEST_F(Interpolation, TwoStationsMakeNoMeshButTheBilinearMethodStillRuns) {
  OneCell(0, 0);
  VariableSection s;
  s.method = 5;
  const std::vector<Station> east{{100, 0}, {300, 0}};
  EXPECT_NEAR(FirstStep(s, StationsAt(east, {{10, 20}})), 11, 1e-5);  // inverse distance
  EXPECT_EQ(meteo->Settings().anisotropyRatio, 1);
}

TEST_F(Interpolation, ReadyMadeGridsPassThroughTheLimitsAndKeepMissingCells) {
  WriteBinaryGrid("data/a.grd", zones.With(std::vector<float>(30, 3)));
  std::vector<float> second(30, 8);
  second[7] = -5000;  // missing for L 999, not a hole to fill
  WriteBinaryGrid("data/b.grd", zones.With(second));
  WriteFile("data/grids.txt", "1\n2\n3\n4\n5\n1995 1 1 24 data/a.grd\n1995 1 2 24 data/b.grd\n");
  VariableSection s;
  s.method = 9;
  s.stationLines = {"data/grids.txt"};
  s.scaling = "2";
  s.upper = "10";
  s.above = "10";
  s.lower = "-9000";
  ASSERT_EQ(Build(s), 0) << out.str();
  ASSERT_EQ(Step(), 0) << out.str();
  EXPECT_EQ(Cell(2, 2), 6);
  EXPECT_EQ(Cell(1, 1), kNodata);
  meteo->NextStep();
  ASSERT_EQ(Step(), 0) << out.str();
  EXPECT_EQ(Cell(2, 3), 10);  // 16 above the limit
  EXPECT_EQ(Cell(2, 2), 6);   // missing in the grid: kept
  std::vector<double> work(1);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 1250, 2250, 500), -1000);
}

TEST_F(Interpolation, ValueAtPointFollowsTheCellsMethodAndOutsideTheDomainThePoint) {
  const std::vector<Station> three{{1150, 2150}, {1450, 2300}, {1600, 2400}};
  StationsAt(three, {{0.5, 0.5, 0.5}}).Write("data/gradients.dat");
  dem.at(1, 1) = -9999;  // outside the domain
  std::vector<double> work(4);
  struct Case {
    int32_t method;
    float x, y, z;
    float expected;
  };
  // Thiessen of (1020, 2480): station 1 (1150, 2150) is the nearest.
  for (const Case& c : {Case{4, 1455, 2305, 0, 4}, Case{7, 1020, 2480, 0, 2},
                        Case{7, 1455, 2305, 0, 4}, Case{8, 1020, 2480, 0, 2},
                        Case{6, 1020, 2480, 100, 4 + 50}}) {
    SCOPED_TRACE(c.method);
    VariableSection s;
    s.method = c.method;
    if (c.method == 6 || c.method == 8)
      s.stationLines = {"data/temperature.dat", "data/gradients.dat"};
    // Values 2, 4, 8 at three stations; all three for method 6 form no mesh.
    ASSERT_EQ(BuildOn(s, StationsAt(three, {{2, 4, 8}})), 0) << out.str();
    const float v = meteo->ValueAtPoint(work.data(), c.x, c.y, c.z);
    if (c.method == 6) {
      // Outside the mesh: inverse distance of both files, the gradient times
      // the point's own altitude where the cell has none.
      EXPECT_NEAR(v - meteo->ValueAtPoint(work.data(), c.x, c.y, 0), 0.5f * c.z, 1e-4);
    } else {
      EXPECT_EQ(v, c.expected);
    }
  }
  // Limits and scaling apply at the point too; far outside the grid the border cell serves.
  VariableSection s;
  s.method = 4;
  s.scaling = "10";
  s.upper = "50";
  s.above = "50";
  ASSERT_EQ(BuildOn(s, StationsAt(three, {{2, 4, 8}})), 0);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 1150, 2150, 0), 20);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 1600, 2400, 0), 50);
  EXPECT_EQ(meteo->ValueAtPoint(work.data(), 1e9f, 2400, 0), 50);
}

TEST_F(Interpolation, TheZoneStatisticTakesEveryDomainCellOfTheStep) {
  VariableSection s;
  s.method = 4;
  s.statistic = "out/temperature.sta 2001";  // zones and total every step
  const std::vector<Station> westEast{{1000, 2250}, {1500, 2250}};
  ASSERT_EQ(BuildOn(s, StationsAt(westEast, {{2, 6}, {3, 9}})), 0);
  for (int step = 0; step < 2; ++step) {
    ASSERT_EQ(Step(), 0);
    meteo->NextStep();
  }
  ReleaseMeteo();
  const std::string text = ReadFile("out/temperature.sta");
  // Zone 1 (west, columns 1 to 3) takes the west station, zone 2 the east one.
  EXPECT_NE(text.find("2.000\t6.000"), std::string::npos) << text;
  EXPECT_NE(text.find("3.000\t9.000"), std::string::npos) << text;
}

TEST_F(Interpolation, TheSplineMethodsRunAtTheStep) {
  VariableSection s;
  s.method = 7;
  const std::vector<Station> full = Mesh(3, 4, 300, 0, 1100, 2100);
  ASSERT_EQ(BuildOn(s, StationsAt(full, {std::vector<double>(12, 1.0)})), 0) << out.str();
  out.str("");
  EXPECT_EQ(Step(), 0) << out.str();
  EXPECT_EQ(out.str().find("not available"), std::string::npos);
  EXPECT_EQ(Cell(2, 2), 1);
}

// A step at which no station of the variable has a value keeps the grid of
// the step before, for one step and with a warning. A second such step in
// a row, or the run's first step, has no grid worth keeping: the run ends
// with 49, naming the variable, the file and the date, rather than repeat
// one step's weather or take the replacement of the lower limit.
TEST_F(Interpolation, AStepWithoutAnyStationValueKeepsTheGridOfTheStepBeforeOnceAndWarns) {
  const std::vector<Station> mesh = Mesh(3, 4, 300, 0, 1100, 2100);
  const std::vector<double> values = Linear(mesh), none(mesh.size(), -9999);
  const std::vector<double> gradients(mesh.size(), 0.001), uneven = {1, 2, 3, 4, 5, 6,
                                                                      7, 8, 9, 10, 11, 12};
  auto kept = [](int day) {
    return "warning: no station of temperature has a value at " + std::to_string(day) +
           ".1.1995 24. h: the grid of the step before is kept\n";
  };
  struct Case {
    const char* what;
    int32_t method;
    // The record of a step with values and of one without, of the first
    // file and of the gradients (methods 6 and 8); the file without values.
    std::vector<double> with, without, gradientsWith, gradientsWithout;
    const char* emptyFile;
  };
  const char* const temperature = "data/temperature.dat";
  const char* const gradientFile = "data/gradients.dat";
  for (const Case& c : {
           Case{"inverse distance", 1, values, none, {}, {}, temperature},
           Case{"inverse distance and regression", 3, values, none, {}, {}, temperature},
           Case{"Thiessen", 4, values, none, {}, {}, temperature},
           Case{"bilinear", 5, values, none, {}, {}, temperature},
           Case{"bilinear with gradients", 6, values, none, gradients, gradients, temperature},
           Case{"bilinear, no gradient", 6, values, uneven, gradients, none, gradientFile},
           Case{"spline", 7, values, none, {}, {}, temperature},
           Case{"spline with gradients", 8, values, none, gradients, gradients, temperature},
           Case{"spline, no gradient", 8, values, uneven, gradients, none, gradientFile},
       }) {
    SCOPED_TRACE(c.what);
    // Steps with (true) and without (false) values.
    auto Records = [](const std::vector<bool>& pattern, const std::vector<double>& with,
                      const std::vector<double>& without) {
      std::vector<std::vector<double>> r;
      for (bool v : pattern) r.push_back(v ? with : without);
      return r;
    };
    auto BuildWith = [&](const std::vector<bool>& pattern) {
      VariableSection s;
      s.method = c.method;
      s.lower = "-50";  // the replacement a missing value would take
      s.below = "-60";
      if (c.method == 3) {
        const std::vector<std::vector<float>> rows(
            pattern.size(), {-9999, 0, 0, 0, 0, 0, 0, 0, -9999, 0, 0});
        WriteDailyTextRegression("data/temperature.reg", rows);
        s.regressionFiles = {"data/temperature.reg"};
      }
      if (!c.gradientsWith.empty()) {
        s.stationLines = {temperature, gradientFile};
        StationsAt(mesh, Records(pattern, c.gradientsWith, c.gradientsWithout))
            .Write(gradientFile);
      }
      const int32_t code = BuildOn(s, StationsAt(mesh, Records(pattern, c.with, c.without)));
      if (meteo) meteo->SetInfoInterval(0);
      return code;
    };
    auto Grid = [&] {
      std::vector<float> g;
      for (int32_t i = 1; i <= 5; ++i)
        for (int32_t j = 1; j <= 6; ++j) g.push_back(Cell(i, j));
      return g;
    };

    ASSERT_EQ(BuildWith({true, false, true, false, false}), 0) << out.str();
    out.str("");
    ASSERT_EQ(Step(), 0) << out.str();
    const std::vector<float> first = Grid();
    EXPECT_GT(first[1], 0);
    EXPECT_EQ(out.str(), "");
    meteo->NextStep();
    ASSERT_EQ(Step(), 0) << out.str();
    EXPECT_EQ(out.str(), kept(2));
    EXPECT_EQ(Grid(), first);
    // A step with values in between: the next one may keep again.
    meteo->NextStep();
    out.str("");
    ASSERT_EQ(Step(), 0) << out.str();
    EXPECT_EQ(out.str(), "");
    meteo->NextStep();
    ASSERT_EQ(Step(), 0) << out.str();
    EXPECT_EQ(out.str(), kept(4));
    meteo->NextStep();
    out.str("");
    EXPECT_EQ(Step(), 49);
    EXPECT_EQ(out.str(), std::string("\nerror: no station of temperature in ") + c.emptyFile +
                             " has a value at 5.1.1995 24. h, the second step in a row without "
                             "any value (the grid of a step before is kept for one step only): "
                             "give a station a value at this date or at 4.1.1995 24. h\n");

    // The first step of a run has no grid to keep.
    ASSERT_EQ(BuildWith({false, true}), 0) << out.str();
    out.str("");
    EXPECT_EQ(Step(), 49);
    EXPECT_EQ(out.str(), std::string("\nerror: no station of temperature in ") + c.emptyFile +
                             " has a value at 1.1.1995 24. h, the first step of the run, so there "
                             "is no grid of a step before to keep: give a station a value at this "
                             "date or start the run later\n");
  }
}

// Weights kept from step to step give the direct inverse distance at every
// cell, also when a station loses its value and when it gets it back.
TEST_F(Interpolation, KeptWeightsFollowTheStationsThatHaveAValue) {
  const std::vector<Station> stations{{1150, 2120}, {1420, 2380}, {1260, 2610}, {900, 2300}};
  const std::vector<std::vector<double>> records{
      {1, 2, 3, 4}, {5, -9999, 7, 8}, {9, -9999, 11, 12}, {13, 14, 15, 16}, {-9999, 1, 2, 4}};
  for (const char* ratio : {"1", "0.6"}) {
    for (const char* weight : {"2.0", "1", "1.5"}) {
      SCOPED_TRACE(std::string(ratio) + " " + weight);
      VariableSection s;
      s.ratio = ratio;
      s.weight = weight;
      s.distance = "350";  // some cells lie beyond every station
      s.lower = "-2000";
      s.below = "-2000";
      ASSERT_EQ(BuildOn(s, StationsAt(stations, records)), 0) << out.str();
      const FloatMatrix x = meteo->CellX(), y = meteo->CellY();
      std::vector<double> work(stations.size() + 1);
      for (size_t r = 0; r < records.size(); ++r) {
        ASSERT_EQ(Step(), 0) << out.str();
        int32_t near = 0;
        for (int32_t i = 1; i <= zones.rows; ++i)
          for (int32_t j = 1; j <= zones.cols; ++j) {
            if (zones.at(i, j) == kNodata) continue;
            const float direct = std::string(ratio) == "1"
                                     ? meteo->IdwValue(x[i][j], y[i][j], 0, work.data())
                                     : meteo->IdwValueAnisotropic(x[i][j], y[i][j], 0, work.data());
            if (direct == -1000) continue;  // no station near: the cell keeps its value
            const float cell = Cell(i, j);
            ASSERT_EQ(std::memcmp(&cell, &direct, sizeof(float)), 0)
                << "record " << r << " cell " << i << "/" << j << ": " << cell << " " << direct;
            ++near;
          }
        EXPECT_GT(near, 0);
        meteo->NextStep();
      }
    }
  }
}

}  // namespace

namespace {

// The batched inverse distance of the row loop gives the bits of the
// single-cell kernel, missing stations and the maximum distance included.
TEST(InterpolationKernels, TheBatchedInverseDistanceEqualsTheSingleCellOne) {
  std::vector<double> x{0}, y{0}, v{0};
  for (int32_t s = 1; s <= 37; ++s) {
    x.push_back(std::fmod(s * 7919.3, 50000));
    y.push_back(std::fmod(s * 3571.7, 40000));
    v.push_back(s % 9 == 0 ? -1000 : std::sin(s) * 40);
  }
  x[5] = 1000;  // a station on a cell
  y[5] = 2000;
  const interpolation::StationView view{37, x.data(), y.data(), v.data(), 999};
  for (const float distance : {1e12f, 1.5e8f, 1e6f}) {
    for (const float ratio : {1.0f, 0.6f}) {
      const interpolation::IdwRule rule{2000, 2, distance, ratio};
      double px[8], py[8];
      for (int32_t round = 0; round < 40; ++round) {
        for (int c = 0; c < 8; ++c) {
          px[c] = round == 0 && c == 0 ? 1000 : std::fmod(round * 1237.1 + c * 611.3, 52000);
          py[c] = round == 0 && c == 0 ? 2000 : std::fmod(round * 977.9 + c * 1409.7, 41000);
        }
        float batch[8];
        if (ratio < 1)
          interpolation::IdwSquaredBatch<true, 8>(view, px, py, rule, batch);
        else
          interpolation::IdwSquaredBatch<false, 8>(view, px, py, rule, batch);
        for (int c = 0; c < 8; ++c) {
          const float single = ratio < 1
                                   ? interpolation::Idw<true>(view, px[c], py[c], rule, nullptr)
                                   : interpolation::Idw<false>(view, px[c], py[c], rule, nullptr);
          ASSERT_EQ(std::memcmp(&batch[c], &single, sizeof(float)), 0)
              << batch[c] << " " << single << " at " << px[c] << "/" << py[c];
        }
      }
    }
  }
}

}  // namespace

namespace {

// A small grid as the kernels take it: cell centres on a regular mesh, the
// cells where outside(i, j) holds off the domain, row i's extent extent(i),
// and the rows' pointers.
struct SmallGrid {
  std::vector<std::vector<float>> zone, cx, cy;
  std::vector<float*> zoneRows, xRows, yRows;
  std::vector<RowExtent> extents;
  template <class Outside, class Extent>
  SmallGrid(int32_t rows, int32_t cols, float x0, float dx, float y0, float dy, Outside outside,
            Extent extent)
      : zone(static_cast<size_t>(rows) + 1, std::vector<float>(static_cast<size_t>(cols) + 1, 1)),
        cx(static_cast<size_t>(rows) + 1, std::vector<float>(static_cast<size_t>(cols) + 1, 0)),
        cy(cx),
        extents(static_cast<size_t>(rows) + 1) {
    for (int32_t i = 0; i <= rows; ++i) {
      const size_t r = static_cast<size_t>(i);
      for (int32_t j = 0; j <= cols; ++j) {
        const size_t c = static_cast<size_t>(j);
        cx[r][c] = x0 + dx * static_cast<float>(j);
        cy[r][c] = y0 + dy * static_cast<float>(i);
        if (outside(i, j)) zone[r][c] = kNodata;
      }
      zoneRows.push_back(zone[r].data());
      xRows.push_back(cx[r].data());
      yRows.push_back(cy[r].data());
      extents[r] = extent(i);
    }
  }
  SmallGrid(const SmallGrid&) = delete;
  SmallGrid& operator=(const SmallGrid&) = delete;
  // Whether cell (i, j) lies within its row's extent and on the domain.
  bool Inside(int32_t i, int32_t j) const {
    const size_t r = static_cast<size_t>(i);
    return j >= extents[r].first && j <= extents[r].last &&
           zone[r][static_cast<size_t>(j)] != kNodata;
  }
  // Row i of the cells a pass left for the sharer: the inside cells, the
  // others 777.
  std::vector<float> FromPass(const IdwWeights& set, int32_t i,
                              const IdwWeights::Sharer& sharer) const {
    std::vector<float> out(zone[0].size(), 777);
    const float* const row = set.RowFromPass(i, sharer);
    for (int32_t j = 1; j < static_cast<int32_t>(out.size()); ++j)
      if (Inside(i, j)) out[static_cast<size_t>(j)] = row[j];
    return out;
  }
  // Row i of a kernel's output: every inside cell the bits of
  // single(x, y) at its centre, the others as they were (12345).
  template <class Single>
  void ExpectRow(int32_t i, const std::vector<float>& out, Single single) const {
    const size_t r = static_cast<size_t>(i);
    for (int32_t j = 1; j < static_cast<int32_t>(out.size()); ++j) {
      const size_t c = static_cast<size_t>(j);
      if (!Inside(i, j)) {
        EXPECT_EQ(out[c], 12345) << i << "/" << j;
        continue;
      }
      const float want = single(j, cx[r][c], cy[r][c]);
      ASSERT_EQ(std::memcmp(&out[c], &want, sizeof(float)), 0)
          << out[c] << " " << want << " at " << i << "/" << j;
    }
  }
};

// Stations 1..n (index 0 unused) scattered over a field of width by height:
// station s at (s * stepX mod width, s * stepY mod height).
void ScatterStations(int32_t n, double stepX, double width, double stepY, double height,
                     std::vector<double>& x, std::vector<double>& y) {
  x.assign(1, 0);
  y.assign(1, 0);
  for (int32_t s = 1; s <= n; ++s) {
    x.push_back(std::fmod(s * stepX, width));
    y.push_back(std::fmod(s * stepY, height));
  }
}

// The kept weights of a small grid give, for every value set of the same
// stations, the bits of the single-cell kernel; a station that loses its
// value makes them unfit.
TEST(InterpolationKernels, KeptWeightsEqualTheSingleCellKernel) {
  constexpr int32_t kRows = 5, kCols = 23;
  // Row 3 has no cell; the others differ in length; row 4 has no gap, so
  // that its groups' cells are neighbours.
  SmallGrid grid(
      kRows, kCols, 1000.0f, 700.0f, 2000.0f, 900.0f,
      [](int32_t i, int32_t j) { return i != 4 && (i * 7 + j) % 5 == 0; },
      [](int32_t i) { return i == 3 ? RowExtent{1, 0} : RowExtent{1 + i, kCols - i}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  std::vector<double> x, y;
  ScatterStations(29, 7919.3, 17000, 3571.7, 6000, x, y);
  x[4] = cx[2][9];  // a station on a cell
  y[4] = cy[2][9];
  const auto values = [&](int32_t round) {
    std::vector<double> v{0};
    for (int32_t s = 1; s <= 29; ++s)
      v.push_back(s % 7 == 0 ? -1000 : std::sin(s * (round + 1.3)) * 40);
    return v;
  };
  struct Case {
    int32_t code;
    float weight, distance, ratio;
  };
  // With the cells side by side (the 1/d^2 weights four at a time) and
  // one at a time.
  for (const bool sideBySide : {true, false}) {
    SCOPED_TRACE(sideBySide ? "side by side" : "one at a time");
    std::optional<CellsOneByOne> oneByOne;
    if (!sideBySide) oneByOne.emplace();
    for (const Case& c : {Case{2000, 2, 1e12f, 1}, Case{2000, 2, 2.5e7f, 1},
                          Case{2000, 2, 2.5e7f, 0.6f},
                          Case{1000, 1, 4000, 1}, Case{1500, 1.5f, 6000, 0.6f},
                          Case{3000, 3, 1e6f, 1}}) {
      SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.distance) + " " +
                   std::to_string(c.ratio));
      const interpolation::IdwRule rule{c.code, c.weight, c.distance, c.ratio};
      const bool anisotropic = c.ratio < 1;
      std::vector<double> v = values(0);
      interpolation::StationView view{29, x.data(), y.data(), v.data(), 999};
      const auto make = [&] {
        return std::make_shared<IdwWeights>(kRows, extents.data(), zoneRows.data(), kNodata,
                                            xRows.data(), yRows.data(), view, rule, anisotropic);
      };
      const auto find = [&](const interpolation::IdwRule& r, FloatMatrix cellsX) {
        return IdwWeights::Find(kRows, extents.data(), zoneRows.data(), kNodata, cellsX,
                                yRows.data(), view, r, anisotropic);
      };
      const std::shared_ptr<IdwWeights> made = make();
      ASSERT_TRUE(made->Affordable());
      const std::shared_ptr<IdwWeights> shared = IdwWeights::Share(made);
      ASSERT_EQ(shared, made);  // the first of its kind
      EXPECT_EQ(find(rule, xRows.data()), nullptr);  // not made yet
      EXPECT_FALSE(made->Fits(view));
      for (int32_t i = 1; i <= kRows; ++i) made->BuildRow(i);
      made->SetReady();
      IdwWeights& kept = *made;
      // The same stations and cells take the made set, found as well as
      // shared; another set of stations with values, another rule or
      // other cells do not.
      EXPECT_EQ(IdwWeights::Share(make()), made);
      EXPECT_EQ(find(rule, xRows.data()), made);
      interpolation::IdwRule farther = rule;
      farther.maxDistance *= 2;
      EXPECT_EQ(find(farther, xRows.data()), nullptr);
      {
        std::vector<std::vector<float>> moved(kRows + 1);
        std::vector<float*> movedRows(kRows + 1, nullptr);
        for (int32_t i = 1; i <= kRows; ++i) {
          moved[static_cast<size_t>(i)].assign(xRows[static_cast<size_t>(i)],
                                               xRows[static_cast<size_t>(i)] + kCols + 1);
          movedRows[static_cast<size_t>(i)] = moved[static_cast<size_t>(i)].data();
        }
        moved[2][9] += 1;  // one domain cell elsewhere
        EXPECT_EQ(find(rule, movedRows.data()), nullptr);
      }
      {
        // An extent one cell wider (off the domain) reads a column more of
        // a pass's cells.
        std::vector<RowExtent> wider = extents;
        ASSERT_EQ(zone[1][kCols], kNodata);
        wider[1].last = kCols;
        EXPECT_EQ(IdwWeights::Find(kRows, wider.data(), zoneRows.data(), kNodata, xRows.data(),
                                   yRows.data(), view, rule, anisotropic),
                  nullptr);
      }
      v[3] = -1000;
      EXPECT_EQ(find(rule, xRows.data()), nullptr);
      const std::shared_ptr<IdwWeights> other = make();
      EXPECT_EQ(IdwWeights::Share(other), other);
      v = values(0);
      for (int32_t round = 0; round < 4; ++round) {
        v = values(round);
        view.value = v.data();
        ASSERT_TRUE(kept.Fits(view));
        for (int32_t i = 1; i <= kRows; ++i) {
          std::vector<float> out(kCols + 1, 12345);
          kept.RowValues(i, v.data(), interpolation::MissingMarker(999), out.data());
          ASSERT_NO_FATAL_FAILURE(grid.ExpectRow(i, out, [&](int32_t, double px, double py) {
            return anisotropic ? interpolation::Idw<true>(view, px, py, rule, nullptr)
                               : interpolation::Idw<false>(view, px, py, rule, nullptr);
          }));
        }
      }
      v[5] = -1000;  // a station loses its value
      EXPECT_FALSE(kept.Fits(view));
      v[5] = 3;
      EXPECT_TRUE(kept.Fits(view));
      v[7] = 3;  // or gets one
      EXPECT_FALSE(kept.Fits(view));
    }
  }
}

}  // namespace

namespace {

// Variables that share a set of weights: one pass over the weights gives
// every sharer the bits RowValues gives it alone; a sharer whose values
// change after the pass, or whose stations with a value differ, takes
// nothing from it, and a pass that failed hands nothing over.
TEST(InterpolationKernels, OnePassOfSharedWeightsEqualsTheirOwnPasses) {
  constexpr int32_t kRows = 4, kCols = 19;
  // Row 2 has no gap: its groups' cells are neighbours.
  SmallGrid grid(
      kRows, kCols, 500.0f, 650.0f, 800.0f, 700.0f,
      [](int32_t i, int32_t j) { return i != 2 && (i * 5 + j) % 6 == 0; },
      [](int32_t i) { return RowExtent{1 + i % 2, kCols - i}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  constexpr int32_t kStations = 17;
  std::vector<double> x, y;
  ScatterStations(kStations, 5021.7, 13000, 2713.3, 4000, x, y);
  // Variable v's values: station 6 has none for any of them.
  const auto values = [&](int32_t v) {
    std::vector<double> r{0};
    for (int32_t s = 1; s <= kStations; ++s)
      r.push_back(s == 6 ? -1000 : std::cos(s * (v + 0.7)) * 30 + v);
    return r;
  };
  const float limit = 999;
  const float missing = interpolation::MissingMarker(limit);
  const interpolation::IdwRule rule{1500, 1.5f, 5000, 1};
  // Ten variables: more than one pass takes beside its caller.
  constexpr int32_t kVariables = 10;
  std::vector<std::vector<double>> v(kVariables);
  for (int32_t k = 0; k < kVariables; ++k) v[static_cast<size_t>(k)] = values(k);
  interpolation::StationView view{kStations, x.data(), y.data(), v[0].data(), limit};
  auto set = std::make_shared<IdwWeights>(kRows, extents.data(), zoneRows.data(), kNodata,
                                          xRows.data(), yRows.data(), view, rule, false);
  set = IdwWeights::Share(set);
  for (int32_t i = 1; i <= kRows; ++i) set->BuildRow(i);
  set->SetReady();
  std::vector<std::shared_ptr<IdwWeights::Sharer>> sharers;
  for (int32_t k = 0; k < kVariables; ++k) {
    sharers.push_back(set->Join());
    sharers.back()->SetValues(v[static_cast<size_t>(k)].data(), kStations, limit, missing);
  }
  // Variable 3 has a value at station 6: it cannot join a pass of this set.
  v[3][6] = 4;
  const auto alone = [&](int32_t k, int32_t i) {
    std::vector<float> out(kCols + 1, 777);
    set->RowValues(i, v[static_cast<size_t>(k)].data(), missing, out.data());
    return out;
  };
  const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };

  IdwWeights::Pass pass = set->BeginPass(sharers[0].get());
  EXPECT_EQ(pass.size(), IdwWeights::kMaxPass);
  for (int32_t i = 1; i <= kRows; ++i) {
    std::vector<float> out(kCols + 1, 777);
    set->RowValuesJoint(i, v[0].data(), missing, out.data(), pass);
    EXPECT_TRUE(same(out, alone(0, i))) << "caller, row " << i;
  }
  set->EndPass(pass, true);
  // Variable 5's values change after the pass.
  v[5][2] += 1;
  int32_t taken = 0;
  for (int32_t k = 1; k < kVariables; ++k) {
    const bool read = set->BeginRead(*sharers[static_cast<size_t>(k)]);
    if (k == 3 || k == 5) {
      EXPECT_FALSE(read) << k;
    }
    if (!read) continue;
    ++taken;
    for (int32_t i = 1; i <= kRows; ++i) {
      const std::vector<float> out = grid.FromPass(*set, i, *sharers[static_cast<size_t>(k)]);
      EXPECT_TRUE(same(out, alone(k, i))) << "sharer " << k << ", row " << i;
    }
    set->EndRead(*sharers[static_cast<size_t>(k)]);
    // A read hands the cells over once.
    EXPECT_FALSE(set->BeginRead(*sharers[static_cast<size_t>(k)])) << k;
  }
  EXPECT_EQ(taken, static_cast<int32_t>(IdwWeights::kMaxPass) - 1);

  // A pass that fails hands nothing over.
  pass = set->BeginPass(sharers[0].get());
  ASSERT_FALSE(pass.empty());
  set->EndPass(pass, false);
  for (int32_t k = 1; k < kVariables; ++k)
    EXPECT_FALSE(set->BeginRead(*sharers[static_cast<size_t>(k)])) << k;

  // Passes of every size: the variables go through the weights four, two
  // or one at a time, each with its own bits.
  v[5][2] -= 1;
  for (size_t size = 0; size <= IdwWeights::kMaxPass; ++size) {
    SCOPED_TRACE("pass of " + std::to_string(size));
    const IdwWeights::Pass all = set->BeginPass(sharers[0].get());
    ASSERT_EQ(all.size(), IdwWeights::kMaxPass);
    const IdwWeights::Pass part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(size));
    const IdwWeights::Pass rest(all.begin() + static_cast<std::ptrdiff_t>(size), all.end());
    for (int32_t i = 1; i <= kRows; ++i) {
      std::vector<float> out(kCols + 1, 777);
      set->RowValuesJoint(i, v[0].data(), missing, out.data(), part);
      EXPECT_TRUE(same(out, alone(0, i))) << "caller, row " << i;
    }
    set->EndPass(part, true);
    set->EndPass(rest, false);
    int32_t read = 0;
    for (int32_t k = 1; k < kVariables; ++k) {
      if (!set->BeginRead(*sharers[static_cast<size_t>(k)])) continue;
      ++read;
      for (int32_t i = 1; i <= kRows; ++i) {
        const std::vector<float> out = grid.FromPass(*set, i, *sharers[static_cast<size_t>(k)]);
        EXPECT_TRUE(same(out, alone(k, i))) << "sharer " << k << ", row " << i;
      }
      set->EndRead(*sharers[static_cast<size_t>(k)]);
    }
    EXPECT_EQ(read, static_cast<int32_t>(size));
  }
}

// The nearest station of the cells of a row, side by side and one by one,
// is the first of the nearest by squared distance, as a plain search finds
// it: ties (a cell midway between two stations) go to the earlier one, and
// rows of every length past a whole number of lanes.
TEST(InterpolationKernels, NearestStationsOfARowAreThoseOfAPlainSearch) {
  // Stations on a 1000 m mesh, the last two on the same place.
  std::vector<double> sx{0}, sy{0};
  for (int32_t k = 0; k < 6; ++k) {
    sx.push_back(1000.0 * (k % 3));
    sy.push_back(1000.0 * (k / 3));
  }
  sx.push_back(2000);
  sy.push_back(1000);
  const auto n = static_cast<int32_t>(sx.size()) - 1;
  constexpr int32_t kCols = 23;
  std::vector<float> x(kCols + 1), y(kCols + 1);
  for (int32_t j = 0; j <= kCols; ++j) {
    x[static_cast<size_t>(j)] = 250.0f * static_cast<float>(j % 10);  // 500 is midway
    y[static_cast<size_t>(j)] = 125.0f * static_cast<float>(j);
  }
  std::vector<int32_t> plain(kCols + 1, -1);
  for (int32_t j = 0; j <= kCols; ++j) {
    double best = 1e30;
    for (int32_t k = 1; k <= n; ++k) {
      const double dx = sx[static_cast<size_t>(k)] - x[static_cast<size_t>(j)];
      const double dy = sy[static_cast<size_t>(k)] - y[static_cast<size_t>(j)];
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        plain[static_cast<size_t>(j)] = k;
      }
    }
  }
  EXPECT_EQ(plain[2], 1);  // x 500, y 250: midway between stations 1 and 2
  for (const bool sideBySide : {true, false}) {
    std::optional<CellsOneByOne> oneByOne;
    if (!sideBySide) oneByOne.emplace();
    for (int32_t last = 1; last <= kCols; ++last) {
      std::vector<int32_t> nearest(kCols + 1, -1);
      interpolation::NearestStationsOfRow(sx.data(), sy.data(), n, x.data(), y.data(), 1, last,
                                          nearest.data());
      for (int32_t j = 0; j <= kCols; ++j)
        EXPECT_EQ(nearest[static_cast<size_t>(j)],
                  j >= 1 && j <= last ? plain[static_cast<size_t>(j)] : -1)
            << (sideBySide ? "side by side" : "one by one") << ", last " << last << ", column "
            << j;
    }
  }
}

// A set whose stations with a value include all of another set's, over
// the same cells and rule, weighs that set's sharers in its own pass: each
// gets the bits its own set gives it, whichever set was made first; the
// sharers of a set with a station the larger one lacks stay out.
TEST(InterpolationKernels, PassOfALargerSetGivesTheSubsetsSharersTheirOwnBits) {
  constexpr int32_t kRows = 3, kCols = 21;
  SmallGrid grid(
      kRows, kCols, 400.0f, 600.0f, 900.0f, 800.0f,
      [](int32_t i, int32_t j) { return (i * 3 + j) % 7 == 0; },
      [](int32_t i) { return RowExtent{i, kCols - i + 1}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  constexpr int32_t kStations = 15;
  std::vector<double> x, y;
  ScatterStations(kStations, 4421.3, 14000, 1913.9, 3500, x, y);
  const float limit = 999;
  const float missing = interpolation::MissingMarker(limit);
  // The values of variable v; the stations in lacking have none.
  const auto values = [&](int32_t v, std::initializer_list<int32_t> lacking) {
    std::vector<double> r{0};
    for (int32_t s = 1; s <= kStations; ++s)
      r.push_back(std::sin(s * (v + 1.3)) * 20 - (s % 4 == 0 ? 0 : v));
    for (const int32_t s : lacking) r[static_cast<size_t>(s)] = -1000;
    return r;
  };
  const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  struct Case {
    interpolation::IdwRule rule;
    bool smallerFirst;
  };
  for (const Case& c : {Case{{2000, 2, 2.5e7f, 1}, false}, Case{{2000, 2, 2.5e7f, 1}, true},
                        Case{{2000, 2, 1e12f, 1}, true}, Case{{1500, 1.5f, 5000, 1}, false}}) {
    SCOPED_TRACE(std::to_string(c.rule.code) + (c.smallerFirst ? " smaller first" : ""));
    std::vector<double> all = values(0, {5});
    std::vector<std::vector<double>> part{values(1, {3, 5, 8, 9}), values(2, {3, 5, 8, 9}),
                                          values(3, {3, 5, 8, 9})};
    std::vector<double> other = values(4, {2, 8});  // has station 5, which all lacks
    const auto make = [&](std::vector<double>& v) {
      const interpolation::StationView view{kStations, x.data(), y.data(), v.data(), limit};
      auto set = IdwWeights::Share(std::make_shared<IdwWeights>(
          kRows, extents.data(), zoneRows.data(), kNodata, xRows.data(), yRows.data(), view,
          c.rule, false));
      for (int32_t i = 1; i <= kRows; ++i) set->BuildRow(i);
      set->SetReady();
      return set;
    };
    std::shared_ptr<IdwWeights> larger, smaller, apart;
    if (c.smallerFirst) smaller = make(part[0]);
    larger = make(all);
    if (!c.smallerFirst) smaller = make(part[0]);
    apart = make(other);
    ASSERT_NE(larger, smaller);
    const std::shared_ptr<IdwWeights::Sharer> caller = larger->Join();
    caller->SetValues(all.data(), kStations, limit, missing);
    std::vector<std::shared_ptr<IdwWeights::Sharer>> sharers;
    for (std::vector<double>& v : part) {
      sharers.push_back(smaller->Join());
      sharers.back()->SetValues(v.data(), kStations, limit, missing);
    }
    const std::shared_ptr<IdwWeights::Sharer> outsider = apart->Join();
    outsider->SetValues(other.data(), kStations, limit, missing);

    const IdwWeights::Pass pass = larger->BeginPass(caller.get());
    ASSERT_EQ(pass.size(), part.size());
    for (int32_t i = 1; i <= kRows; ++i) {
      std::vector<float> out(kCols + 1, 777), alone(kCols + 1, 777);
      larger->RowValuesJoint(i, all.data(), missing, out.data(), pass);
      larger->RowValues(i, all.data(), missing, alone.data());
      EXPECT_TRUE(same(out, alone)) << "caller, row " << i;
    }
    larger->EndPass(pass, true);
    EXPECT_FALSE(apart->BeginRead(*outsider));
    for (size_t k = 0; k < part.size(); ++k) {
      ASSERT_TRUE(smaller->BeginRead(*sharers[k])) << k;
      for (int32_t i = 1; i <= kRows; ++i) {
        std::vector<float> alone(kCols + 1, 777);
        const std::vector<float> out = grid.FromPass(*smaller, i, *sharers[k]);
        smaller->RowValues(i, part[k].data(), missing, alone.data());
        EXPECT_TRUE(same(out, alone)) << "sharer " << k << ", row " << i;
      }
      smaller->EndRead(*sharers[k]);
    }
    // The smaller set's own pass does not take the larger one's sharer.
    EXPECT_TRUE(smaller->BeginPass(sharers[0].get()).size() == part.size() - 1);
  }
}

// A weight of the larger set that is infinite (a station almost on a cell:
// d^-10 overflows, and so does 1/d^2 at a subnormal squared distance) at a
// station the subset lacks would give the subset's sharers inf x 0 = NaN in
// the larger set's pass: whichever way they get their values, each cell
// holds the single-cell kernel's bits of the subset's own stations.
TEST(InterpolationKernels, AnInfiniteWeightOfALargerSetLeavesTheSubsetsValuesTheirOwn) {
  constexpr int32_t kRows = 2, kCols = 19;
  // Cell 1/1 at (0, 0).
  SmallGrid grid(
      kRows, kCols, -500.0f, 500.0f, -300.0f, 300.0f, [](int32_t, int32_t j) { return j == 6; },
      [](int32_t) { return RowExtent{1, kCols}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  ASSERT_EQ(cx[1][1], 0.0f);
  ASSERT_EQ(cy[1][1], 0.0f);
  constexpr int32_t kStations = 9;
  const float limit = 999;
  const float missing = interpolation::MissingMarker(limit);
  struct Case {
    interpolation::IdwRule rule;
    double offset;  // station 4's x distance from cell 1/1
  };
  for (const Case& c : {Case{{10000, 10, 1e6f, 1}, 1e-40}, Case{{2000, 2, 1e12f, 1}, 1e-160}}) {
    SCOPED_TRACE(std::to_string(c.rule.code));
    std::vector<double> x, y;
    ScatterStations(kStations, 2313.7, 9000, 417.9, 600, x, y);
    x[4] = c.offset;
    y[4] = 0;
    std::vector<double> all{0}, part{0};
    for (int32_t s = 1; s <= kStations; ++s) {
      all.push_back(std::sin(s * 0.9) * 10);
      part.push_back(std::cos(s * 1.3) * 10);
    }
    part[4] = part[7] = -1000;  // the subset lacks station 4
    const auto make = [&](std::vector<double>& v) {
      const interpolation::StationView view{kStations, x.data(), y.data(), v.data(), limit};
      auto set = IdwWeights::Share(std::make_shared<IdwWeights>(
          kRows, extents.data(), zoneRows.data(), kNodata, xRows.data(), yRows.data(), view,
          c.rule, false));
      for (int32_t i = 1; i <= kRows; ++i) set->BuildRow(i);
      set->SetReady();
      return set;
    };
    const std::shared_ptr<IdwWeights> larger = make(all);
    const std::shared_ptr<IdwWeights> smaller = make(part);
    ASSERT_NE(larger, smaller);
    const std::shared_ptr<IdwWeights::Sharer> caller = larger->Join();
    caller->SetValues(all.data(), kStations, limit, missing);
    const std::shared_ptr<IdwWeights::Sharer> sharer = smaller->Join();
    sharer->SetValues(part.data(), kStations, limit, missing);

    const IdwWeights::Pass pass = larger->BeginPass(caller.get());
    for (int32_t i = 1; i <= kRows; ++i) {
      std::vector<float> out(kCols + 1, 777);
      larger->RowValuesJoint(i, all.data(), missing, out.data(), pass);
    }
    larger->EndPass(pass, true);
    const bool read = smaller->BeginRead(*sharer);
    const interpolation::StationView view{kStations, x.data(), y.data(), part.data(), limit};
    for (int32_t i = 1; i <= kRows; ++i) {
      std::vector<float> out(kCols + 1, 777);
      if (read) out = grid.FromPass(*smaller, i, *sharer);
      else smaller->RowValues(i, part.data(), missing, out.data());
      for (int32_t j = 1; j <= kCols; ++j) {
        if (!grid.Inside(i, j)) continue;
        const float want = interpolation::Idw<false>(
            view, cx[static_cast<size_t>(i)][static_cast<size_t>(j)],
            cy[static_cast<size_t>(i)][static_cast<size_t>(j)], c.rule, nullptr);
        const float got = out[static_cast<size_t>(j)];
        EXPECT_EQ(std::memcmp(&got, &want, sizeof(float)), 0)
            << got << " " << want << " at " << i << "/" << j << (read ? " from the pass" : "");
      }
    }
    if (read) smaller->EndRead(*sharer);
  }
}

}  // namespace

namespace {

// A set made after a larger one of the same cells and rule takes its
// weights from there: each of its cells still gets the single-cell
// kernel's bits for its own stations, by every rule, with the cells side by
// side or one at a time. A station and a cell both at infinity weigh NaN
// there, which the weight rows keep as 0: the larger set's weights then do
// not serve, so that the NaN sums stay as they are.
TEST(InterpolationKernels, ASubsetMadeFromALargerSetGivesTheKernelsBits) {
  constexpr int32_t kRows = 4, kCols = 26;
  SmallGrid grid(
      kRows, kCols, 300.0f, 650.0f, 1500.0f, 850.0f,
      [](int32_t i, int32_t j) { return (i * 5 + j) % 6 == 0; },
      [](int32_t i) { return RowExtent{i, kCols - 2 * i + 2}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  constexpr int32_t kStations = 21;
  const float limit = 999;
  const auto values = [&](std::initializer_list<int32_t> lacking) {
    std::vector<double> v{0};
    for (int32_t s = 1; s <= kStations; ++s) v.push_back(std::cos(s * 1.7) * 30);
    for (const int32_t s : lacking) v[static_cast<size_t>(s)] = -1000;
    return v;
  };
  struct Case {
    int32_t code;
    float weight, distance, ratio;
    bool infinite;  // station 6 and cell 2/7 at x = infinity
  };
  for (const bool sideBySide : {true, false}) {
    SCOPED_TRACE(sideBySide ? "side by side" : "one at a time");
    std::optional<CellsOneByOne> oneByOne;
    if (!sideBySide) oneByOne.emplace();
    for (const Case& c : {Case{2000, 2, 1e12f, 1, false}, Case{2000, 2, 2.5e7f, 1, false},
                          Case{2000, 2, 2.5e7f, 0.6f, false}, Case{1000, 1, 4000, 1, false},
                          Case{1500, 1.5f, 6000, 0.6f, false}, Case{3000, 3, 1e6f, 1, false},
                          Case{2000, 2, 2.5e7f, 1, true}}) {
      SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.distance) + " " +
                   std::to_string(c.ratio) + (c.infinite ? " infinite" : ""));
      std::vector<double> x, y;
      ScatterStations(kStations, 3137.9, 16000, 2281.3, 4000, x, y);
      const float cellX = cx[2][7];
      if (c.infinite) x[6] = cx[2][7] = std::numeric_limits<float>::infinity();
      const interpolation::IdwRule rule{c.code, c.weight, c.distance, c.ratio};
      const bool anisotropic = c.ratio < 1;
      std::vector<double> all = values({2}), part = values({2, 4, 9, 10, 17});
      const auto make = [&](std::vector<double>& v) {
        const interpolation::StationView view{kStations, x.data(), y.data(), v.data(), limit};
        auto set = IdwWeights::Share(std::make_shared<IdwWeights>(
            kRows, extents.data(), zoneRows.data(), kNodata, xRows.data(), yRows.data(), view,
            rule, anisotropic));
        for (int32_t i = 1; i <= kRows; ++i) set->BuildRow(i);
        set->SetReady();
        return set;
      };
      const std::shared_ptr<IdwWeights> larger = make(all);
      const std::shared_ptr<IdwWeights> smaller = make(part);
      ASSERT_NE(larger, smaller);
      const interpolation::StationView view{kStations, x.data(), y.data(), part.data(), limit};
      for (int32_t i = 1; i <= kRows; ++i) {
        std::vector<float> out(kCols + 1, 12345);
        smaller->RowValues(i, part.data(), interpolation::MissingMarker(limit), out.data());
        for (int32_t j = 1; j <= kCols; ++j) {
          if (!grid.Inside(i, j)) continue;
          const double px = cx[static_cast<size_t>(i)][static_cast<size_t>(j)];
          const double py = cy[static_cast<size_t>(i)][static_cast<size_t>(j)];
          const float want = anisotropic ? interpolation::Idw<true>(view, px, py, rule, nullptr)
                                         : interpolation::Idw<false>(view, px, py, rule, nullptr);
          const float got = out[static_cast<size_t>(j)];
          EXPECT_TRUE(std::isnan(want) ? std::isnan(got)
                                       : std::memcmp(&got, &want, sizeof(float)) == 0)
              << got << " " << want << " at " << i << "/" << j;
        }
      }
      cx[2][7] = cellX;
    }
  }
}

}  // namespace

namespace {

// A variable that weighs its values of the step itself stays out of a
// later pass while it holds them (nothing would read the pass's cells for
// it), and is taken again once its values change.
TEST(InterpolationKernels, AVariableWeighingItsOwnValuesStaysOutOfLaterPasses) {
  constexpr int32_t kRows = 2, kCols = 11;
  SmallGrid grid(
      kRows, kCols, 100.0f, 500.0f, 300.0f, 700.0f, [](int32_t, int32_t j) { return j == 4; },
      [](int32_t) { return RowExtent{1, kCols}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  constexpr int32_t kStations = 5;
  std::vector<double> x, y;
  ScatterStations(kStations, 1733.1, 5000, 911.7, 1400, x, y);
  const float limit = 999;
  const float missing = interpolation::MissingMarker(limit);
  std::vector<std::vector<double>> values;
  for (int32_t v = 0; v < 3; ++v) {
    values.emplace_back(1, 0.0);
    for (int32_t s = 1; s <= kStations; ++s) values.back().push_back(s * 1.5 + v);
  }
  const interpolation::StationView view{kStations, x.data(), y.data(), values[0].data(), limit};
  const std::shared_ptr<IdwWeights> set = IdwWeights::Share(
      std::make_shared<IdwWeights>(kRows, extents.data(), zoneRows.data(), kNodata, xRows.data(),
                                   yRows.data(), view, interpolation::IdwRule{2000, 2, 1e12f, 1},
                                   false));
  for (int32_t i = 1; i <= kRows; ++i) set->BuildRow(i);
  set->SetReady();
  std::vector<std::shared_ptr<IdwWeights::Sharer>> sharers;
  for (std::vector<double>& v : values) {
    sharers.push_back(set->Join());
    sharers.back()->SetValues(v.data(), kStations, limit, missing);
  }
  set->Weighs(*sharers[0]);
  IdwWeights::Pass pass = set->BeginPass(sharers[1].get());
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_EQ(pass[0], sharers[2]);
  set->EndPass(pass, false);
  values[0][3] += 1;  // the next step's values
  pass = set->BeginPass(sharers[1].get());
  EXPECT_EQ(pass.size(), 2u);
  set->EndPass(pass, false);
}

}  // namespace

// The row's steps after the inverse distance, four cells side by side,
// give every cell what it gets alone: nodata outside the domain, the limits alone on a
// missing value (the cell kept where it stays missing), the scaled value
// within the limits otherwise, NaN left as it is.
TEST(InterpolationKernels, TheRowAfterTheInverseDistanceTakesEachCellsOwnWay) {
  namespace ip = interpolation;
  const float limit = 999;
  const ip::Limits limits{1, -1500, -60, 40, 45};  // -1000 stays missing, -2000 not
  const ip::Limits post{1, -2, -1000, 20, 25};
  const float scaling = 1.5f;
  const float nan = std::nanf("");
  const std::vector<float> zones = {1, kNodata, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const std::vector<float> idw = {3,    7,      -1000, -999.5f, -1001, -2000, 12,    14,    -1.5f,
                                  -1.4f, 0,     -0.0f, nan,     -999,  41,    -1e9f, 1e9f,  13.34f};
  std::vector<float> cells(zones.size());
  for (size_t j = 0; j < cells.size(); ++j) cells[j] = 100 + static_cast<float>(j);
  // each cell alone
  std::vector<float> want = cells;
  for (size_t j = 0; j < cells.size(); ++j)
    want[j] = zones[j] == kNodata ? kNodata
                                  : ip::FinishedValue(idw[j], cells[j], limit, limits, scaling, post);
  // the row as the grid holds it: columns 1..n
  std::vector<float> z(1), v(1), got(1);
  z.insert(z.end(), zones.begin(), zones.end());
  v.insert(v.end(), idw.begin(), idw.end());
  got.insert(got.end(), cells.begin(), cells.end());
  ip::FinishRowValues(z.data(), v.data(), got.data(), 1, static_cast<int32_t>(zones.size()),
                      kNodata, limit, limits, scaling, post);
  EXPECT_EQ(std::memcmp(got.data() + 1, want.data(), want.size() * sizeof(float)), 0);
  for (size_t j = 0; j < want.size(); ++j) EXPECT_EQ(std::isnan(got[j + 1]), std::isnan(want[j]));
  EXPECT_EQ(got[0], 0);  // nothing before the first column
  EXPECT_EQ(got[3], 102);  // -1000 stays missing: the cell keeps its value
  EXPECT_EQ(got[6], -60);  // -2000 takes the lower limit's value
}

namespace {

// The kept shares of the bilinear cells give every cell the bits of its
// own computation: blends, cells on one station, corners not found, a mesh
// without extent, and corners whose values go missing from step to step
// (the inverse distance then stands in), for single cells and for runs of
// neighbouring cells with the same corners, a station value NaN included.
TEST(InterpolationKernels, KeptBilinearSharesEqualTheSingleCellKernel) {
  constexpr int32_t kRows = 4, kCols = 23;
  constexpr size_t kStride = kCols + 1;
  // Row 2 has no cell, row 3 no gap.
  SmallGrid grid(
      kRows, kCols, 1013.7f, 91.3f, 2027.1f, 77.9f,
      [](int32_t i, int32_t j) { return i != 3 && (i * 5 + j) % 7 == 0; },
      [](int32_t i) { return i == 2 ? RowExtent{1, 0} : RowExtent{1 + i, kCols}; });
  auto& [zone, cx, cy, zoneRows, xRows, yRows, extents] = grid;
  // A mesh of 3 x 3 stations 600 m apart, and a ninth one on the x of the
  // first, so that corners 1 and 10 have no extent across.
  std::vector<double> x{0}, y{0};
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      x.push_back(900 + 600.0 * c);
      y.push_back(2500 - 600.0 * r);
    }
  x.push_back(900);
  y.push_back(1300);
  const int32_t n = 10;
  using interpolation::Corners;
  const std::vector<Corners> kinds = {
      {2, 1, 4, 5},  {3, 2, 5, 6},   {5, 4, 7, 8}, {6, 5, 8, 9},  // ur, ul, ll, lr
      {5, 5, 5, 5},  {0, 0, 0, 0},   {2, 1, 0, 5}, {10, 1, 4, 5},  // single, none, none, no dX
      {2, 1, 1, 5},  {9, 9, 9, 9}};
  // Round 4 has a NaN at station 2.
  const auto values = [&](int32_t round) {
    std::vector<double> v{0};
    for (int32_t s = 1; s <= n; ++s)
      v.push_back((s + round) % 4 == 0 && round > 0 ? -1000 : std::sin(s * (round + 1.7)) * 30);
    if (round == 4) v[2] = std::nan("");
    return v;
  };
  struct Case {
    int32_t run;  // columns of the same corners side by side
    interpolation::IdwRule rule;
    bool sideBySide;  // the inverse distance squared of cells without corners several at a time
  };
  // Runs of 3 and 12 cells without corners fill the lanes in part, whole
  // and across runs; a maximum distance of 700 m leaves some cells without
  // a station.
  for (const Case& k :
       {Case{3, {2000, 2, 1e12f, 0.7f}, true}, Case{12, {2000, 2, 1e12f, 0.7f}, true},
        Case{5, {2000, 2, 4.9e5f, 1}, true}, Case{3, {2000, 2, 1e12f, 0.7f}, false},
        Case{12, {1000, 1, 1e6f, 0.7f}, true}}) {
    SCOPED_TRACE("runs of " + std::to_string(k.run) + ", rule " + std::to_string(k.rule.code) +
                 (k.sideBySide ? ", side by side" : ", one at a time"));
    std::optional<CellsOneByOne> oneByOne;
    if (!k.sideBySide) oneByOne.emplace();
    std::vector<Corners> corners((kRows + 1) * kStride);
    for (int32_t i = 1; i <= kRows; ++i)
      for (int32_t j = 1; j <= kCols; ++j)
        corners[static_cast<size_t>(i) * kStride + static_cast<size_t>(j)] =
            kinds[static_cast<size_t>(i * 3 + j / k.run) % kinds.size()];
    std::vector<double> v = values(0);
    interpolation::StationView view{n, x.data(), y.data(), v.data(), 999};
    BilinearCells kept(kRows, extents.data(), zoneRows.data(), kNodata, xRows.data(),
                       yRows.data(), corners.data(), kStride, view);
    std::vector<double> work(n + 1);
    for (int32_t round = 0; round < 5; ++round) {
      v = values(round);
      view.value = v.data();
      kept.TakeValues(view);
      for (int32_t i = 1; i <= kRows; ++i) {
        std::vector<float> out(kCols + 1, 12345);
        kept.RowValues(i, view, k.rule, xRows[static_cast<size_t>(i)],
                       yRows[static_cast<size_t>(i)], work.data(), out.data());
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(grid.ExpectRow(i, out, [&](int32_t j, double px, double py) {
          const Corners& c = corners[static_cast<size_t>(i) * kStride + static_cast<size_t>(j)];
          float single = 0;
          if (!interpolation::Bilinear(view, c, px, py, single))
            single = interpolation::Idw<true>(view, px, py, k.rule, nullptr);
          return single;
        }));
      }
    }
  }
}

// Several variables on the same zones and weights: their statistics summed
// together in one pass give the bytes of each summed alone, with one of
// them off and one on other station values.
TEST_F(Interpolation, StatisticsSummedTogetherAreTheSumsOfEachAlone) {
  const std::vector<Station> three{{1130, 2170}, {1420, 2330}, {1610, 2060}};
  const char* const names[] = {"temperature", "precipitation", "wind_speed", "humidity"};
  constexpr int32_t kVariables = 4;
  const auto run = [&](bool together) {
    for (int32_t k = 0; k < kVariables; ++k) {
      const std::string name = names[k];
      std::vector<std::vector<double>> records;
      for (int32_t d = 0; d < 3; ++d)
        records.push_back({0.1 * (k + 1) + d / 3.0, 7.3 - k * 1.7 + d, 2.9 + d * 0.77});
      StationsAt(three, records).Write("data/" + name + ".dat");
      VariableSection s;
      s.stationLines = {"data/" + name + ".dat"};
      s.resultGrid = "out/" + name + ".grd";
      // zones and total every step; the last variable's statistic is off
      s.statistic = "out/" + name + (k == kVariables - 1 ? ".sta 0" : ".sta 2001");
      control.sections["[" + name + "]"] = s.Text();
    }
    EXPECT_EQ(StartUp(), 0) << out.str();
    settingsObject->GetSettings(settings);
    std::vector<std::unique_ptr<meteointerpol>> objects(kVariables);
    std::vector<meteointerpol*> pointers;
    for (int32_t k = 0; k < kVariables; ++k) {
      EXPECT_EQ(BuildInterpolator(objects[static_cast<size_t>(k)], out, settings, store.data(),
                                  registry.data(), names[k], settingsObject->FirstFreeGridIndex(),
                                  regions),
                0)
          << out.str();
      pointers.push_back(objects[static_cast<size_t>(k)].get());
      pointers.back()->DeferStatistic();
    }
    for (int32_t step = 0; step < 3; ++step) {
      for (meteointerpol* m : pointers) {
        int64_t h = 0, d = 0, mo = 0, y = 0;
        m->GetDate(h, d, mo, y);
        EXPECT_EQ(CodeOf([&] { m->Interpolate(h, d, mo, y); }), 0) << out.str();
        if (!together) m->SumDueStatistic();
      }
      if (together) meteointerpol::SumDueStatistics(pointers.data(), kVariables);
      for (meteointerpol* m : pointers) m->EndDueStatistic();
      for (meteointerpol* m : pointers) m->NextStep();
    }
    for (auto& m : objects) m->ClearMemory();
    objects.clear();
    std::string files;
    for (int32_t k = 0; k < kVariables - 1; ++k)
      files += ReadFile("out/" + std::string(names[k]) + ".sta") + "\n--\n";
    return files;
  };
  const std::string alone = run(false);
  EXPECT_NE(alone.find("1995\t 1\t 3\t24\t"), std::string::npos) << alone;  // the last step
  EXPECT_EQ(run(true), alone);
}

}  // namespace
