#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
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
    TerrainShadow t{z.matrix(), zone.matrix(), &starts, zone.rows, zone.cols, 100, highest, X,
                    {},         {},      {}};
    const std::vector<float> clear = shadow.cells;
    t.Trace(azimuth, elevation, shadow.matrix());
    // The rays that stop once above the terrain still ahead shade the same.
    const std::vector<float> withoutHighs = shadow.cells;
    shadow.cells = clear;
    t.FindHighs();
    t.Trace(azimuth, elevation, shadow.matrix());
    EXPECT_EQ(shadow.cells, withoutHighs);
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

// The rays one after another, each with the list of cells it passed: the
// plain form of the tracing, to hold the row-wise form to.
void DirectTrace(const TerrainShadow& t, double a, double e, Raster& shadow) {
  int32_t colStep = 1, rowStep = -1;
  if (a <= 1.570796326795) {
    colStep = 1;
    rowStep = -1;
  } else if (a <= 3.14159265359) {
    colStep = 1;
    rowStep = 1;
  } else if (a <= 4.7123889803850005) {
    colStep = -1;
    rowStep = 1;
  } else {
    colStep = -1;
    rowStep = -1;
  }
  const bool lowSun = e <= 0.3;
  const bool rowsMajor = std::fabs(std::cos(a)) > 0.707106781;
  int32_t numerator = 0, denominator = 0;
  float gain = 0;
  if (rowsMajor) {
    numerator = static_cast<int32_t>(std::fabs(t.nrows * std::sin(a) / std::cos(a)));
    denominator = t.nrows;
    gain = static_cast<float>(std::tan(e) * std::fabs(t.cellsize / std::cos(a)));
  } else {
    numerator = static_cast<int32_t>(std::fabs(t.ncols * std::cos(a) / std::sin(a)));
    denominator = t.ncols;
    gain = static_cast<float>(std::tan(e) * std::fabs(t.cellsize / std::sin(a)));
  }
  const int32_t lastRow = rowStep < 0 ? 1 : t.nrows;
  const int32_t lastCol = colStep > 0 ? t.ncols : 1;
  const int32_t firstRow = rowStep < 0 ? t.nrows : 1;
  const int32_t firstCol = colStep > 0 ? 1 : t.ncols;
  for (int32_t ri = 0; ri < t.nrows; ++ri) {
    const int32_t r0 = firstRow + ri * rowStep;
    for (int32_t ci = 0; ci < t.ncols; ++ci) {
      const int32_t c0 = firstCol + ci * colStep;
      if ((*t.startsRay)[static_cast<size_t>((r0 - 1) * t.ncols + c0 - 1)] == 0) continue;
      std::vector<std::pair<int32_t, int32_t>> path{{r0, c0}};
      int32_t r = r0, c = c0;
      float height = t.elevation[r0][c0];
      int32_t accumulator = denominator / 2;
      while (r != lastRow && c != lastCol && height < t.highest && shadow[r0][c0] < 0.5f) {
        height += gain;
        if (rowsMajor)
          r += rowStep;
        else
          c += colStep;
        accumulator -= numerator;
        if (accumulator <= 0) {
          accumulator += denominator;
          if (rowsMajor)
            c += colStep;
          else
            r += rowStep;
        }
        path.emplace_back(r, c);
        const float z = t.elevation[r][c];
        if (z != t.nodata && z > height) {
          if (!lowSun) shadow[r0][c0] = 1;
          for (size_t k = 0; lowSun && k + 1 < path.size(); ++k)
            if (t.zone[path[k].first][path[k].second] != t.nodata)
              shadow[path[k].first][path[k].second] = 1;
          break;
        }
      }
    }
  }
}

// A hilly terrain with holes in the elevation model and the domain, its
// values from a fixed pseudo-random sequence. With margins, some rows hold
// no domain cell and others begin or end far inside the grid, so that the
// rays walked side by side start beyond a row's first groups.
struct Hills {
  Hills(int32_t rows, int32_t cols, bool margins = false)
      : zone(rows, cols, X), z(rows, cols, X) {
    uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        const float u = next();
        z[r][c] = u < 0.03f ? X
                            : static_cast<float>(500 + 300 * std::sin(c * 0.4) * std::cos(r * 0.3) +
                                                 40 * u + (r > rows / 2 ? 600 : 0) * (c < 8));
        zone[r][c] = next() < 0.1f || (r < 4 && c < 6) ? X : 1.0f;
        if (margins && (r % 7 == 3 || (r % 2 == 0 && c < 3 + r % 23) || (r % 3 == 0 && c > cols - r)))
          zone[r][c] = X;
      }
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c) {
        starts.push_back(zone[r][c] != X && z[r][c] != X);
        if (z[r][c] != X) highest = std::max(highest, z[r][c]);
      }
    t = TerrainShadow{z.matrix(), zone.matrix(), &starts, rows, cols, 100, highest, X, {}, {}, {}};
  }
  Raster Clear() {
    Raster shadow(zone.rows, zone.cols, X);
    for (int32_t r = 1; r <= zone.rows; ++r)
      for (int32_t c = 1; c <= zone.cols; ++c)
        if (zone[r][c] != X) shadow[r][c] = 0;
    return shadow;
  }
  Raster zone, z;
  std::vector<uint8_t> starts;
  float highest = -1e10f;
  TerrainShadow t;
};

// Suns from every quarter, along and across the rows, low (rays shade their
// paths, also a few rows at a time behind the tracing), high, and just below
// the horizon (sinking rays); rows traced in
// reverse order, as threads may take them: the shadow is that of the plain
// one-ray-after-another tracing, cell for cell. Four terrains: rows wider
// than the rays walked side by side and not a multiple of them, a narrow
// one whose rows are fewer cells than walk together (the walks read beyond
// the grid's corners), and two whose rows' domain cells begin and end far
// inside the grid or are none, one of them rows of several words of bits.
TEST(TerrainShadow, RowWiseTracingShadesAsTheRaysOneAfterAnother) {
  for (const auto& [rows, cols, margins] :
       {std::tuple<int32_t, int32_t, bool>{37, 53, false}, {41, 6, false}, {33, 64, true},
        {23, 203, true}}) {
    SCOPED_TRACE(testing::Message() << rows << " x " << cols << (margins ? " with margins" : ""));
    Hills hills(rows, cols, margins);
    hills.t.FindHighs();
    int32_t shadedCases = 0;
    for (const double azimuth : {0.0, 0.3, 0.9, 1.2, 1.570796326795, 2.0, 2.6, 3.0, 3.14159265359,
                                 3.6, 4.2, 4.5, 5.0, 5.6, 6.1})
      for (const double elevation : {-0.02, 0.03, 0.1, 0.2, 0.3, 0.31, 0.7}) {
        SCOPED_TRACE(testing::Message() << "azimuth " << azimuth << ", elevation " << elevation);
        Raster expected = hills.Clear();
        DirectTrace(hills.t, azimuth, elevation, expected);
        TerrainShadow::Moves moves;
        const TerrainShadow::Aim aim = hills.t.AimAt(azimuth, elevation, &moves);
        Raster rowWise = hills.Clear();
        if (aim.lowSun) {
          std::vector<int32_t> steps(static_cast<size_t>(rows * cols), -1);
          for (int32_t r = rows; r >= 1; --r) hills.t.BlockedRow(aim, r, steps.data());
          // the paths on flat marks, then row by row onto the grid, as the
          // model runs them
          std::vector<uint8_t> marks(hills.t.FlatCells(), 0);
          hills.t.ShadePaths(aim, steps.data(), marks.data());
          Raster marked = hills.Clear();
          for (int32_t r = rows; r >= 1; --r)
            hills.t.MarkRow(marks.data(), r, 1, cols, marked.matrix());
          EXPECT_EQ(marked.cells, expected.cells);
          // each row's marks as a plane of bits, as a day sub-step keeps them
          std::vector<uint8_t> plane(hills.t.BitsBytes(), 0xa5);
          for (int32_t r = 1; r <= rows; ++r) {
            hills.t.MarkRowBits(marks.data(), r, plane.data());
            for (int32_t c = 1; c <= cols; ++c)
              EXPECT_EQ((plane[static_cast<size_t>(c - 1) / 8] >> ((c - 1) % 8)) & 1,
                        marks[static_cast<size_t>(r) * static_cast<size_t>(hills.t.FlatWidth()) +
                              static_cast<size_t>(c)] != 0 ? 1 : 0)
                  << r << ", " << c;
          }
          // the same with each row's span of blocked rays
          std::vector<int32_t> spanSteps(steps.size(), -1), spans(2 * (rows + 1), -7);
          for (int32_t r = rows; r >= 1; --r)
            hills.t.BlockedRow(aim, r, spanSteps.data(), spans.data());
          EXPECT_EQ(spanSteps, steps);
          std::vector<uint8_t> spanMarks(hills.t.FlatCells(), 0);
          hills.t.ShadePaths(aim, spanSteps.data(), spanMarks.data(), spans.data());
          EXPECT_EQ(spanMarks, marks);
          // the same from one blocked ray to the next by each row's bits,
          // which the rows set whatever they held; the steps of the blocked
          // rays alone count then
          std::vector<int32_t> bitSteps(steps.size(), -1);
          std::vector<uint64_t> bits((rows + 1) * hills.t.BlockedBitsRow(), ~uint64_t{0});
          for (int32_t r = rows; r >= 1; --r)
            hills.t.BlockedRow(aim, r, bitSteps.data(), nullptr, bits.data());
          for (int32_t r = 1; r <= rows; ++r)
            for (int32_t c = 1; c <= cols; ++c) {
              const size_t k = static_cast<size_t>((r - 1) * cols + c - 1);
              const uint64_t word = bits[static_cast<size_t>(r) * hills.t.BlockedBitsRow() +
                                         static_cast<size_t>(c - 1) / 64];
              const bool blocked = ((word >> ((c - 1) % 64)) & 1) != 0;
              EXPECT_EQ(blocked, steps[k] != 0) << r << ", " << c;
              if (blocked) {
                EXPECT_EQ(bitSteps[k], steps[k]) << r << ", " << c;
              }
            }
          std::vector<uint8_t> bitMarks(hills.t.FlatCells(), 0);
          hills.t.ShadePaths(aim, bitSteps.data(), bitMarks.data(), nullptr, 1, INT32_MAX,
                             bits.data());
          EXPECT_EQ(bitMarks, marks);
          // the same a few rows at a time in the order of the rays, each
          // piece once its rows are traced, as the paths follow the rows
          std::vector<int32_t> pieceSteps(steps.size(), -1), pieceSpans(spans.size(), -7);
          std::vector<uint8_t> pieceMarks(hills.t.FlatCells(), 0);
          for (int32_t n = 1; n <= rows; n += 4) {
            const int32_t last = std::min(rows, n + 3);
            for (int32_t m = n; m <= last; ++m)
              hills.t.BlockedRow(aim, hills.t.RowInRayOrder(aim, m), pieceSteps.data(),
                                 pieceSpans.data());
            hills.t.ShadePaths(aim, pieceSteps.data(), pieceMarks.data(), pieceSpans.data(), n,
                               last);
          }
          EXPECT_EQ(pieceMarks, marks);
          hills.t.ShadePaths(aim, steps.data(), rowWise.matrix());
        } else {
          for (int32_t r = rows; r >= 1; --r) hills.t.ShadeRow(aim, r, rowWise.matrix());
        }
        EXPECT_EQ(rowWise.cells, expected.cells);
        Raster whole = hills.Clear();
        hills.t.Trace(azimuth, elevation, whole.matrix());
        EXPECT_EQ(whole.cells, expected.cells);
        shadedCases += std::count(expected.cells.begin(), expected.cells.end(), 1.0f) > 0;
      }
    EXPECT_GT(shadedCases, 60);  // the terrain casts shadows in most cases
  }
}

// One aim's shadow through the model's row functions: low suns' rays a few
// rows at a time in their order with the paths following them from one
// blocked ray to the next, high suns' rows as the Shadow grid's rows or,
// as planes, as a plane of bits.
void TraceByRows(const TerrainShadow& t, const TerrainShadow::Aim& aim, bool planes,
                 Raster& shadow) {
  const int32_t rows = t.nrows, cols = t.ncols;
  if (aim.lowSun) {
    std::vector<int32_t> steps(static_cast<size_t>(rows) * static_cast<size_t>(cols), -1);
    std::vector<int32_t> spans(2 * (static_cast<size_t>(rows) + 1), -7);
    std::vector<uint64_t> blocked((static_cast<size_t>(rows) + 1) * t.BlockedBitsRow(), 0);
    std::vector<uint8_t> marks(t.FlatCells(), 0);
    for (int32_t n = 1; n <= rows; n += 16) {
      const int32_t last = std::min(rows, n + 15);
      for (int32_t m = n; m <= last; ++m)
        t.BlockedRow(aim, t.RowInRayOrder(aim, m), steps.data(), spans.data(), blocked.data());
      t.ShadePaths(aim, steps.data(), marks.data(), spans.data(), n, last, blocked.data());
    }
    for (int32_t r = 1; r <= rows; ++r) t.MarkRow(marks.data(), r, 1, cols, shadow.matrix());
    return;
  }
  std::vector<uint8_t> plane(t.BitsBytes());
  for (int32_t r = rows; r >= 1; --r) {
    if (!planes) {
      t.ShadeRow(aim, r, shadow.matrix());
      continue;
    }
    t.ShadeRowBits(aim, r, plane.data());
    for (int32_t c = 1; c <= cols; ++c)
      if (((plane[static_cast<size_t>(c - 1) / 8] >> ((c - 1) % 8)) & 1) != 0) shadow[r][c] = 1;
  }
}

// The suns of a few sub-steps over days in a row, each sub-step with a
// recall of its own: days whose sun rises and shifts a little (the rays
// share their first moves), then sinks, then rises again, and one whose
// sun turns into the next eighth of the compass. Every day's shadow is
// that of the walk without recall, cell for cell. Gives how many days
// shared moves with the day before.
int32_t ExpectRecalledDaysAsWalked(const TerrainShadow& plain, const TerrainShadow& t,
                                   const std::vector<std::pair<double, double>>& subSteps,
                                   int32_t days, const std::function<Raster()>& clear) {
  int32_t shared = 0;
  for (size_t k = 0; k < subSteps.size(); ++k) {
    TerrainShadow::Recall recall;
    for (int32_t d = 0; d < days; ++d) {
      // rising for a third of the days, sinking for a third, rising again
      const int32_t third = (days + 2) / 3;
      const double rise = d < third ? d : d < 2 * third ? 2.0 * third - d : d - 2.0 * third;
      const double azimuth = subSteps[k].first + 0.0015 * d;
      const double elevation = subSteps[k].second + 0.004 * rise;
      SCOPED_TRACE(testing::Message() << "sub-step " << k << ", day " << d << ": azimuth "
                                      << azimuth << ", elevation " << elevation);
      Raster expected = clear();
      plain.Trace(azimuth, elevation, expected.matrix());
      TerrainShadow::Moves moves;
      TerrainShadow::Aim aim = t.AimAt(azimuth, elevation, &moves);
      t.Remember(aim, recall);
      shared += aim.sharedMoves > 0;
      Raster traced = clear();
      TraceByRows(t, aim, d % 2 == 1, traced);
      EXPECT_EQ(traced.cells, expected.cells);
    }
  }
  return shared;
}

TEST(TerrainShadow, RaysKnownUnblockedTheDayBeforeShadeAsWalked) {
  Hills hills(47, 61, true);
  const TerrainShadow plain = hills.t;
  hills.t.FindHighs();
  const int32_t shared = ExpectRecalledDaysAsWalked(
      plain, hills.t,
      {{0.3, 0.05}, {1.2, 0.12}, {2.2, 0.2}, {2.6, 0.29}, {3.3, 0.32}, {4.0, 0.5},
       {4.7, 0.08}, {5.5, 0.9}, {0.7835, 0.1}, {2.3542, 0.25}},
      15, [&] { return hills.Clear(); });
  EXPECT_GT(shared, 60);
}

// A low sun from a little north of east over a flat strip, with a wall one
// row north: on the first day the rays move north only after 30 steps and
// pass beside the wall, on the second, a little more from the north, after
// 15, so that the rays share their first 15 moves and the western ones then
// meet the wall. They were known unblocked only after more moves than the
// shared ones and so walk again; the westernmost shades its whole path, the
// strip's eight cells.
TEST(TerrainShadow, RaysUnblockedTheDayBeforeMeetTerrainBeyondTheSharedMoves) {
  Raster zone(5, 60, X), z(5, 60, 0.0f);
  for (int32_t c = 1; c <= 8; ++c) zone[3][c] = 1;
  z[2][20] = 1000;
  std::vector<uint8_t> starts;
  for (int32_t r = 1; r <= 5; ++r)
    for (int32_t c = 1; c <= 60; ++c) starts.push_back(zone[r][c] != X);
  const TerrainShadow plain{z.matrix(), zone.matrix(), &starts, 5, 60, 100, 1000, X, {}, {}, {}};
  TerrainShadow t = plain;
  t.FindHighs();
  const auto clear = [&] {
    Raster shadow(5, 60, X);
    for (int32_t c = 1; c <= 8; ++c) shadow[3][c] = 0;
    return shadow;
  };
  TerrainShadow::Recall recall;
  // numerators 1 and 2 of the 60 columns
  const double first = 1.570796326795 - std::atan(1.5 / 60), second =
      1.570796326795 - std::atan(2.5 / 60);
  for (const auto& [azimuth, elevation] : {std::pair{first, 0.05}, std::pair{second, 0.06}}) {
    TerrainShadow::Moves moves;
    TerrainShadow::Aim aim = t.AimAt(azimuth, elevation, &moves);
    t.Remember(aim, recall);
    Raster traced = clear(), expected = clear();
    TraceByRows(t, aim, false, traced);
    plain.Trace(azimuth, elevation, expected.matrix());
    EXPECT_EQ(traced.cells, expected.cells);
    if (azimuth == second) {
      EXPECT_EQ(aim.sharedMoves, 15);
      for (int32_t c = 1; c <= 8; ++c) EXPECT_EQ(traced[3][c], 1) << c;
    }
  }
}

}  // namespace

#ifndef TALVORUN_REALDATA_DIR
#define TALVORUN_REALDATA_DIR ""
#endif

namespace {

// A grid file's values into a raster (rows north to south), nodata as X.
bool ReadAsciiGrid(const std::string& path, Raster& grid) {
  std::ifstream in(path);
  std::string key;
  double value = 0;
  int32_t cols = 0, rows = 0;
  double nodata = X;
  for (int32_t i = 0; i < 6 && in >> key >> value; ++i) {
    if (key == "ncols") cols = static_cast<int32_t>(value);
    if (key == "nrows") rows = static_cast<int32_t>(value);
    if (key == "nodata_value" || key == "NODATA_value") nodata = value;
  }
  if (!in || rows <= 0 || cols <= 0) return false;
  grid = Raster(rows, cols, X);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      if (!(in >> value)) return false;
      grid[r][c] = value == nodata ? X : static_cast<float>(value);
    }
  return true;
}

}  // namespace

// The real catchment's terrain (500 m cells, long winter rays across its
// valleys) under suns from all round, from just above the horizon to high:
// the model's tracing (rays that stop above the terrain ahead, walked side
// by side, low-sun paths marked a few rows at a time behind the rows) shades
// exactly the cells of the plain walk from every cell.
TEST(TerrainShadow, RealTerrainShadesAsThePlainWalkFromEveryCell) {
  const std::string folder = std::string(TALVORUN_REALDATA_DIR) + "/testdomain-500m/";
  Raster z(1, 1, X), zone(1, 1, X);
  if (!ReadAsciiGrid(folder + "dem.asc", z) || !ReadAsciiGrid(folder + "subbasins.asc", zone))
    GTEST_SKIP() << "the real catchment is not at " << folder;
  ASSERT_EQ(zone.rows, z.rows);
  ASSERT_EQ(zone.cols, z.cols);
  const int32_t rows = z.rows, cols = z.cols;
  std::vector<uint8_t> starts;
  float highest = -1e10f;
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) {
      starts.push_back(zone[r][c] != X && z[r][c] != X);
      if (z[r][c] != X) highest = std::max(highest, z[r][c]);
    }
  // without the highs every ray is the plain walk
  const TerrainShadow plain{z.matrix(), zone.matrix(), &starts, rows, cols,
                            500,        highest,       X,       {},   {},   {}};
  TerrainShadow t = plain;
  t.FindHighs();
  const auto clear = [&] {
    Raster shadow(rows, cols, X);
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= cols; ++c)
        if (zone[r][c] != X) shadow[r][c] = 0;
    return shadow;
  };
  int32_t lowCases = 0, highCases = 0;
  for (int32_t i = 0; i < 26; ++i) {
    // a few on the quarters' and eighths' borders, the rest between them
    const double azimuth = i < 5 ? i * 1.570796326795 * (i == 4 ? 0.999 : 1)
                                 : (i - 5) * 0.3 + 0.07;
    for (const double elevation : {0.004, 0.02, 0.06, 0.15, 0.3, 0.31, 0.6, 1.1}) {
      SCOPED_TRACE(testing::Message() << "azimuth " << azimuth << ", elevation " << elevation);
      Raster expected = clear();
      plain.Trace(azimuth, elevation, expected.matrix());
      TerrainShadow::Moves moves;
      const TerrainShadow::Aim aim = t.AimAt(azimuth, elevation, &moves);
      Raster traced = clear();
      if (aim.lowSun) {
        ++lowCases;
        std::vector<int32_t> steps(static_cast<size_t>(rows) * static_cast<size_t>(cols), -1);
        std::vector<int32_t> spans(2 * (static_cast<size_t>(rows) + 1), -7);
        std::vector<uint8_t> marks(t.FlatCells(), 0);
        for (int32_t n = 1; n <= rows; n += 16) {
          const int32_t last = std::min(rows, n + 15);
          for (int32_t m = n; m <= last; ++m)
            t.BlockedRow(aim, t.RowInRayOrder(aim, m), steps.data(), spans.data());
          t.ShadePaths(aim, steps.data(), marks.data(), spans.data(), n, last);
        }
        for (int32_t r = 1; r <= rows; ++r) t.MarkRow(marks.data(), r, 1, cols, traced.matrix());
      } else {
        ++highCases;
        for (int32_t r = rows; r >= 1; --r) t.ShadeRow(aim, r, traced.matrix());
      }
      const int64_t shaded = std::count(expected.cells.begin(), expected.cells.end(), 1.0f);
      EXPECT_EQ(traced.cells, expected.cells) << shaded << " cells shaded";
      // a terrain of valleys casts shadows under a low sun
      if (elevation < 0.1) {
        EXPECT_GT(shaded, 100);
      }
    }
  }
  EXPECT_GT(lowCases, 100);
  EXPECT_GT(highCases, 50);
  // and days in a row of winter and spring suns, each sub-step recalling
  // the rays of the day before
  const int32_t shared = ExpectRecalledDaysAsWalked(
      plain, t,
      {{2.25, 0.031}, {2.62, 0.225}, {3.11, 0.32}, {3.83, 0.152}, {1.71, 0.55}, {4.05, 0.05},
       {2.4, 0.12}, {5.2, 0.09}},
      9, clear);
  EXPECT_GT(shared, 20);
}
