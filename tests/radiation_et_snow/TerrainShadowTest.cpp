#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "radiation_et_snow/TerrainShadow.h"

namespace {

constexpr float X = -9999;

// A grid of rows x cols with its row pointers, 1-based.
struct Raster {
  Raster(int32_t r, int32_t c, float value)
      : rows(r), cols(c), cells(static_cast<size_t>((r + 1) * (c + 1)), value) {
    for (int32_t i = 0; i <= r; ++i) pointers.push_back(&cells[static_cast<size_t>(i * (c + 1))]);
  }
  float* operator[](int32_t r) { return pointers[static_cast<size_t>(r)]; }
  FloatMatrix matrix() { return pointers.data(); }
  int32_t rows, cols;
  std::vector<float> cells;
  std::vector<float*> pointers;
};

// Zones, elevations and the shadow of a small terrain; start cells are the
// domain cells.
struct Terrain {
  Terrain(int32_t r, int32_t c) : zone(r, c, X), z(r, c, X), shadow(r, c, X) {}
  std::vector<float> Trace(double azimuth, double elevation, int32_t row) {
    std::vector<uint8_t> starts;
    float highest = -1e10f;
    for (int32_t i = 1; i <= zone.rows; ++i)
      for (int32_t j = 1; j <= zone.cols; ++j) {
        starts.push_back(zone[i][j] != X && z[i][j] != X);
        shadow[i][j] = zone[i][j] != X ? 0 : X;
        if (z[i][j] != X) highest = std::max(highest, z[i][j]);
      }
    const TerrainShadow t{z.matrix(), zone.matrix(), &starts, zone.rows, zone.cols,
                          100,        highest,       X};
    t.Trace(azimuth, elevation, shadow.matrix());
    return std::vector<float>(&shadow[row][1], &shadow[row][1] + zone.cols);
  }
  Raster zone, z, shadow;
};

// 3 rows of 5 columns, only row 2 in the domain, rising to 200 in the east.
Terrain EastRidge() {
  Terrain t(3, 5);
  for (int32_t c = 1; c <= 5; ++c) {
    t.zone[2][c] = 1;
    t.z[2][c] = c == 5 ? 200 : 100;
  }
  return t;
}

TEST(TerrainShadow, SunDueEastOverARidge) {
  const double east = 3.14159265358979 / 2;
  struct Case {
    const char* form;
    double tanElevation;
    std::vector<float> expected;
  };
  for (const Case& k : {Case{"low sun: the path of a blocked ray", 0.2, {1, 1, 1, 1, 0}},
                        Case{"high sun: the start cell alone", 0.5, {0, 0, 0, 1, 0}}}) {
    SCOPED_TRACE(k.form);
    Terrain t = EastRidge();
    EXPECT_EQ(t.Trace(east, std::atan(k.tanElevation), 2), k.expected);
  }
}

// Terrain outside the domain shades it: the rays rise to the highest
// elevation of the whole elevation model.
TEST(TerrainShadow, HigherTerrainOutsideTheDomainCounts) {
  Terrain t = EastRidge();
  t.zone[2][5] = X;
  t.z[2][5] = 300;
  EXPECT_EQ(t.Trace(3.14159265358979 / 2, std::atan(0.5), 2),
            (std::vector<float>{0, 1, 1, 1, X}));
}

// A blocked low-sun ray shades the domain cells it passes, whatever their
// zone value, and leaves the cells outside the domain alone.
TEST(TerrainShadow, PathCellsInsideTheDomainBecomeShadedOutsideStayNodata) {
  Terrain t = EastRidge();
  t.zone[2][2] = 0;
  t.zone[2][3] = -4;
  t.zone[2][4] = X;  // outside, its elevation still counts
  EXPECT_EQ(t.Trace(3.14159265358979 / 2, std::atan(0.2), 2), (std::vector<float>{1, 1, 1, X, 0}));
}

TEST(TerrainShadow, CellsWithoutElevationStartNoRay) {
  Terrain t = EastRidge();
  t.z[2][1] = X;
  EXPECT_EQ(t.Trace(3.14159265358979 / 2, std::atan(0.5), 2), (std::vector<float>{0, 0, 0, 1, 0}));
}

// Long columns and a low sun from the south or north: every ray runs along a
// whole column and its path fills the list. Rays that start in the eastern
// edge column end at once (the grid edge in their column direction).
TEST(TerrainShadow, LongColumnsUnderALowSunFromSouthAndNorth) {
  for (const double azimuth : {3.14159265358979, 0.0}) {
    SCOPED_TRACE(azimuth);
    Terrain t(200, 3);
    for (int32_t r = 1; r <= 200; ++r)
      for (int32_t c = 1; c <= 3; ++c) {
        t.zone[r][c] = 1;
        t.z[r][c] = 100;
      }
    const int32_t wall = azimuth > 1.6 ? 200 : 1;  // the edge toward the sun
    for (int32_t c = 1; c <= 3; ++c) t.z[wall][c] = 5000;
    t.Trace(azimuth, 0.05, 100);
    for (int32_t r = 1; r <= 200; ++r) {
      EXPECT_EQ(t.shadow[r][1], r == wall ? 0 : 1) << r;
      EXPECT_EQ(t.shadow[r][2], r == wall ? 0 : 1) << r;
      EXPECT_EQ(t.shadow[r][3], 0) << r;
    }
  }
}

}  // namespace
