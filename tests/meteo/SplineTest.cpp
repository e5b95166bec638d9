#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "MeteoStartUp.h"
#include "meteo/TSplines.h"

namespace {

constexpr double kMissing = -9999;
constexpr float kNodataGrid = -9999;

// A matrix [0..rows][0..cols] of the model's row-pointer form.
struct Rows {
  Rows(int32_t rows, int32_t cols, float value = 0)
      : data(static_cast<size_t>((rows + 1) * (cols + 1)), value),
        pointers(static_cast<size_t>(rows + 1)) {
    for (int32_t r = 0; r <= rows; ++r)
      pointers[static_cast<size_t>(r)] = &data[static_cast<size_t>(r * (cols + 1))];
  }
  FloatMatrix get() { return pointers.data(); }
  std::vector<float> data;
  std::vector<float*> pointers;
};

// A spline object over a 3 x 3 mesh of 100 m on a 2 x 2 grid, for the
// one-dimensional operations.
struct SmallSplines {
  Rows meshX{3, 3}, meshY{3, 3}, cellX{2, 2}, cellY{2, 2};
  std::ostringstream out;
  std::unique_ptr<TSplines> splines;
  SmallSplines() {
    for (int32_t r = 1; r <= 3; ++r)
      for (int32_t c = 1; c <= 3; ++c) {
        meshX.get()[r][c] = 100.0f * static_cast<float>(c - 1);
        meshY.get()[r][c] = 100.0f * static_cast<float>(3 - r);
      }
    for (int32_t i = 1; i <= 2; ++i)
      for (int32_t j = 1; j <= 2; ++j) {
        cellX.get()[i][j] = 100.0f * static_cast<float>(j - 1);
        cellY.get()[i][j] = 100.0f * static_cast<float>(2 - i);
      }
    splines = std::make_unique<TSplines>(out, meshX.get(), meshY.get(), cellX.get(), cellY.get(),
                                         3, 0, 0, 100, 100, kMissing, 0, 0, 100, 3, 2, 2, -9999,
                                         0, 1, nullptr);
  }
};

TEST(Splines, ANaturalSplineThroughThreeKnotsBendsByMinus3AtTheMiddle) {
  SmallSplines s;
  const double x[] = {0, 0, 1, 2, kMissing};
  const float y[] = {0, 0, 1, 0, static_cast<float>(kMissing)};
  double d2[5] = {};
  s.splines->Spline(x, y, 1, 3, d2, 1e30, 1e30);
  EXPECT_DOUBLE_EQ(d2[1], 0);
  EXPECT_DOUBLE_EQ(d2[2], -3);
  EXPECT_DOUBLE_EQ(d2[3], 0);
  d2[4] = kMissing;
  struct Case {
    double at;
    float expected;
  };
  // Before the first and after the last knot: the fallback, no extrapolation.
  int64_t klo = 1, khi = 1;
  for (const Case& c : {Case{-0.5, 7}, Case{0, 0}, Case{0.5, 0.6875f}, Case{1, 1},
                        Case{1.5, 0.6875f}, Case{2.5, 7}, Case{0.5, 0.6875f}}) {
    SCOPED_TRACE(c.at);
    float v = 0;
    s.splines->Evaluate(x, y, klo, khi, d2, c.at, kMissing, 7, 3, v);
    EXPECT_FLOAT_EQ(v, c.expected);
  }
  // A single knot does not bend.
  d2[2] = 5;
  s.splines->Spline(x, y, 2, 2, d2, 1e30, 1e30);
  EXPECT_EQ(d2[2], 0);
}

TEST(Splines, TwoBracketingKnotsAtOnePositionEndWith82) {
  SmallSplines s;
  const double x[] = {0, 0, 1, 1};
  const float y[] = {0, 0, 1, 2};
  const double d2[] = {0, 0, 0, 0};
  int64_t klo = 1, khi = 1;
  float v = 0;
  EXPECT_EQ(CodeOf([&] { s.splines->Evaluate(x, y, klo, khi, d2, 1, kMissing, 0, 2, v); }), 82);
  EXPECT_EQ(s.out.str(), "The two input coordinates 1 (index 2) \nand 1 (index 3) for the "
                         "1-D-Splineevaluation are the same!\n");
}

TEST(Splines, AGridWithoutAValidCellHasAnEmptyWindow) {
  SmallSplines s;
  Rows x(2, 2, -9999), y(2, 2, -9999);
  TSplines none(s.out, s.meshX.get(), s.meshY.get(), x.get(), y.get(), 3, 0, 0, 100, 100,
                kMissing, 0, 0, 100, 3, 2, 2, -9999, 0, 1, nullptr);
  EXPECT_GT(none.WindowFirstRow(), none.WindowLastRow());
  EXPECT_GT(none.WindowFirstColumn(), none.WindowLastColumn());
  Rows values(3, 3, 1), d2(3, 3), grid(2, 2, 5);
  none.SplineColumns(values.get(), d2.get());
  none.Interpolate2D(values.get(), d2.get(), grid.get());
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 2; ++j) EXPECT_EQ(grid.get()[i][j], -9999);
}

// Station meshes on the test catchment (5 x 6 cells of 100 m from
// 1000/2000) and on grids of their own.
class SplineMethods : public MeteoStartUp {
 protected:
  struct Node {
    double x, y;
  };
  // rows x cols nodes spaced apart from (x0, y0), turned by degrees about it.
  static std::vector<Node> Mesh(int32_t rows, int32_t cols, double spacing, double x0, double y0,
                                double degrees = 0) {
    std::vector<Node> m;
    for (const auto& n : MeshNodes(rows, cols, spacing, x0, y0, degrees)) m.push_back({n[0], n[1]});
    return m;
  }
  static StationFileText File(const std::vector<Node>& mesh,
                              const std::vector<std::vector<double>>& records) {
    StationFileText f;
    for (const Node& n : mesh) {
      f.x.push_back(n.x);
      f.y.push_back(n.y);
      f.altitude.push_back(400);
    }
    int64_t day = 1;
    for (const std::vector<double>& r : records) f.Add(1995, 1, day++, 24, r);
    return f;
  }
  template <typename F>
  static std::vector<double> Field(const std::vector<Node>& mesh, F f) {
    std::vector<double> v;
    for (const Node& n : mesh) v.push_back(f(n.x, n.y));
    return v;
  }
  int32_t Step() {
    int64_t h = 0, d = 0, m = 0, y = 0;
    meteo->GetDate(h, d, m, y);
    return CodeOf([&] { meteo->Interpolate(h, d, m, y); });
  }
  // Builds the variable on the station files and computes its first step.
  void FirstStep(VariableSection s, const StationFileText& stations,
                 const StationFileText* gradients = nullptr) {
    stations.Write("data/temperature.dat");
    if (gradients != nullptr) {
      gradients->Write("data/gradients.dat");
      s.stationLines = {"data/temperature.dat", "data/gradients.dat"};
    }
    ASSERT_EQ(Build(s), 0) << out.str();
    ASSERT_EQ(Step(), 0) << out.str();
  }
  float Cell(int32_t i, int32_t j) const { return meteo->ResultGrid()[i][j]; }
  float Spline(int32_t i, int32_t j) const { return meteo->SplineGrid()[i][j]; }
  // The inverse distance of station file f at the cell.
  float Idw(int32_t i, int32_t j, int32_t f = 0) const {
    std::vector<double> work(static_cast<size_t>(meteo->StationCount()) + 1);
    return meteo->IdwValue(meteo->CellX()[i][j], meteo->CellY()[i][j], f, work.data());
  }
  // Cells whose lower-left corner lies inside [x0, x1) x [y0, y1).
  template <typename Check>
  int32_t ForCellsInside(double x0, double x1, double y0, double y1, Check check) const {
    int32_t n = 0;
    for (int32_t i = 1; i <= zones.rows; ++i)
      for (int32_t j = 1; j <= zones.cols; ++j) {
        if (!InDomain(i, j)) continue;
        const double x = meteo->CellX()[i][j], y = meteo->CellY()[i][j];
        if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        ++n;
        check(i, j, x, y);
      }
    return n;
  }
};

// 3 x 3 nodes on cell corners: x 1000, 1200, 1400 and y 2000, 2200, 2400.
TEST_F(SplineMethods, Method7ReproducesDataLinearInYAndInXInsideTheMesh) {
  const std::vector<Node> mesh = Mesh(3, 3, 200, 1000, 2000);
  struct Case {
    const char* name;
    double dx, dy;
  };
  for (const Case& c : {Case{"linear in y", 0, 0.02}, Case{"linear in x", 0.01, 0},
                        Case{"both", -0.03, 0.015}}) {
    SCOPED_TRACE(c.name);
    const auto f = [&](double x, double y) { return 5 + c.dx * (x - 1000) + c.dy * (y - 2000); };
    VariableSection s;
    s.method = 7;
    FirstStep(s, File(mesh, {Field(mesh, f)}));
    EXPECT_EQ(meteo->MeshRows(), 3);
    EXPECT_EQ(meteo->MeshColumns(), 3);
    const int32_t inside = ForCellsInside(1000, 1400, 2000, 2400, [&](int32_t i, int32_t j,
                                                                      double x, double y) {
      EXPECT_NEAR(Spline(i, j), f(x, y), 1e-4) << i << "/" << j;
      EXPECT_NEAR(Cell(i, j), f(x, y), 1e-4) << i << "/" << j;
    });
    EXPECT_EQ(inside, 15);
    // East of the mesh the spline has no value and the inverse distance stands in.
    EXPECT_EQ(Spline(3, 6), kNodataGrid);
    EXPECT_FLOAT_EQ(Cell(3, 6), Idw(3, 6));
  }
}

TEST_F(SplineMethods, AMissingMiddleStationLeavesItsGapToTheInverseDistance) {
  const std::vector<Node> mesh = Mesh(3, 3, 200, 1000, 2000);
  std::vector<double> v = Field(mesh, [](double x, double y) { return 5 + 0.01 * (x - 1000) + 0.02 * (y - 2000); });
  v[3] = -9999;  // the middle station of the first column, at (1000, 2200)
  VariableSection s;
  s.method = 7;
  FirstStep(s, File(mesh, {v}));
  // The first column has no value anywhere (no knot pair around any of its
  // working rows is whole), so the row splines start at the second column:
  // every cell west of it and east of the mesh takes the inverse distance.
  int32_t gap = 0;
  for (int32_t i = 2; i <= 4; ++i)
    for (int32_t j = 1; j <= 6; ++j) {
      if (!InDomain(i, j) || Spline(i, j) != kNodataGrid) continue;
      ++gap;
      EXPECT_FLOAT_EQ(Cell(i, j), Idw(i, j)) << i << "/" << j;
    }
  EXPECT_GT(gap, 0);
  // Every valid spline value lies between the valid stations' values.
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j)
      if (InDomain(i, j) && Spline(i, j) != kNodataGrid) {
        EXPECT_GE(Spline(i, j), 5 - 1e-3);
        EXPECT_LE(Spline(i, j), 5 + 0.01 * 400 + 0.02 * 400 + 1e-3);
      }
}

TEST_F(SplineMethods, WithNodataMinus999NoMarkerBecomesAKnotOrAResult) {
  for (float& z : zones.values)
    if (z == X) z = -999;
  zones.nodata = -999;
  for (size_t k = 0; k < dem.values.size(); ++k)
    if (zones.values[k] == -999) dem.values[k] = -999;
  dem.nodata = -999;
  const std::vector<Node> mesh = Mesh(3, 3, 200, 1000, 2000);
  std::vector<double> v = Field(mesh, [](double x, double y) { return 5 + 0.01 * (x - 1000) + 0.02 * (y - 2000); });
  v[4] = -9999;  // the centre: missing for L 999 (read as -1000)
  v[8] = -5000;  // the top right: below -L
  VariableSection s;
  s.method = 7;
  s.lower = "-100000";  // no limit hides a marker
  s.below = "-100000";
  FirstStep(s, File(mesh, {v}));
  ASSERT_EQ(meteo->Nodata(), -999);
  for (int32_t i = 1; i <= 5; ++i)
    for (int32_t j = 1; j <= 6; ++j) {
      const float sp = Spline(i, j);
      EXPECT_TRUE(sp == -999 || (sp >= 5 - 1e-3 && sp <= 15 + 1e-3)) << sp << " at " << i << "/" << j;
      if (zones.at(i, j) == -999) {
        EXPECT_EQ(Cell(i, j), -999);
        continue;
      }
      EXPECT_GE(Cell(i, j), 5 - 1e-3) << i << "/" << j;
      EXPECT_LE(Cell(i, j), 15 + 1e-3) << i << "/" << j;
    }
}

TEST_F(SplineMethods, Method8AddsTheGradientTimesTheElevationOrFallsBackLikeMethod6) {
  const std::vector<Node> mesh = Mesh(3, 3, 200, 1000, 2000);
  const auto f = [](double x, double y) { return 2 + 0.01 * (x - 1000) + 0.02 * (y - 2000); };
  std::vector<double> g(9, -0.005);
  g[3] = -9999;  // the gradients' first column has a gap in its middle
  VariableSection s;
  s.method = 8;
  const StationFileText gradients = File(mesh, {g});
  FirstStep(s, File(mesh, {Field(mesh, f)}), &gradients);
  const TestGrid z = dem;
  int32_t spline = 0, fallback = 0;
  ForCellsInside(1000, 1400, 2000, 2400, [&](int32_t i, int32_t j, double x, double y) {
    const float gradient = meteo->GradientGrid()[i][j];
    if (gradient != kNodataGrid) {
      ++spline;
      EXPECT_NEAR(gradient, -0.005, 1e-6);
      EXPECT_FLOAT_EQ(Cell(i, j), Spline(i, j) + gradient * z.at(i, j)) << i << "/" << j;
      EXPECT_NEAR(Spline(i, j), f(x, y), 1e-4);
    } else {
      ++fallback;
      EXPECT_FLOAT_EQ(Cell(i, j), Idw(i, j, 0) + z.at(i, j) * Idw(i, j, 1)) << i << "/" << j;
    }
  });
  EXPECT_GT(spline, 0);
  EXPECT_GT(fallback, 0);
}

TEST_F(SplineMethods, ATurnedMeshOverAGridAtTheOriginInterpolatesCellsBelowMinus9999) {
  // 60 x 20 cells of 1 km from (0, 0); a 4 x 4 mesh of 5 km turned by 30
  // degrees near the x axis far east. Turned back about (0, 0), its cells
  // lie far below y -9999.
  zones = TestGrid::Filled(20, 60, 1);
  zones.cellsize = 1000;
  dem = zones.With(std::vector<float>(1200, 500));
  const std::vector<Node> mesh = Mesh(4, 4, 5000, 30000, 1000, 30);
  const auto f = [](double x, double y) { return 10 + 0.0004 * (x - 30000) - 0.0002 * y; };
  VariableSection s;
  s.method = 7;
  FirstStep(s, File(mesh, {Field(mesh, f)}));
  ASSERT_GT(meteo->RotatedXIndex(), 0);
  const TestGrid x = Values("CoordX"), y = Values("CoordY");
  int32_t below = 0;
  for (int32_t i = 1; i <= 20; ++i)
    for (int32_t j = 1; j <= 60; ++j) {
      if (Spline(i, j) == kNodataGrid) continue;
      // A cell takes the value of its working cell, up to a cell east and
      // half a cell north or south of its own position on the turned grid:
      // |grad f| = 0.00045 per m over at most 1.12 km.
      EXPECT_NEAR(Spline(i, j), f(x.at(i, j), y.at(i, j)), 0.6) << i << "/" << j;
      if (meteo->CellY()[i][j] < -9999) ++below;
    }
  EXPECT_GT(below, 50);
}

TEST_F(SplineMethods, AMeshOfOneRowAndAMeshBesideTheDomainFallBackToInverseDistance) {
  struct Case {
    const char* name;
    std::vector<Node> mesh;
  };
  for (const Case& c : {Case{"one row", Mesh(1, 4, 200, 1000, 2200)},
                        Case{"beside the domain", Mesh(3, 3, 200, 50000, 80000)}}) {
    SCOPED_TRACE(c.name);
    VariableSection s;
    s.method = 7;
    s.distance = "1000000";
    FirstStep(s, File(c.mesh, {Field(c.mesh, [](double x, double) { return x / 1000; })}));
    for (int32_t i = 1; i <= 5; ++i)
      for (int32_t j = 1; j <= 6; ++j) {
        if (!InDomain(i, j)) continue;
        EXPECT_EQ(Spline(i, j), kNodataGrid);
        EXPECT_FLOAT_EQ(Cell(i, j), Idw(i, j));
      }
  }
}

TEST_F(SplineMethods, ACellWithoutASplineValueKeepsItsLastFinalValue) {
  // Only the first record has a station in reach of the cells east of the mesh.
  const std::vector<Node> mesh = Mesh(3, 3, 200, 1000, 2000);
  const auto f = [](double, double y) { return 4 + 0.01 * (y - 2000); };
  const std::vector<double> first = Field(mesh, f);
  std::vector<double> second = first;
  second[2] = second[5] = second[8] = -9999;  // the east column
  VariableSection s;
  s.method = 7;
  s.distance = "150";
  s.scaling = "2";
  s.lower = "-2000";  // the replacement would make the marker valid
  FirstStep(s, File(mesh, {first, second}));
  EXPECT_EQ(Spline(3, 6), kNodataGrid);
  EXPECT_FLOAT_EQ(Cell(3, 6), 12);  // 6 x 2 from the station at 1400/2200, within reach
  meteo->NextStep();
  ASSERT_EQ(Step(), 0) << out.str();
  EXPECT_FLOAT_EQ(Cell(3, 6), 12);  // kept, not scaled again
  EXPECT_FLOAT_EQ(Cell(3, 2), 12);  // inside the mesh the spline still gives 6
}

}  // namespace
