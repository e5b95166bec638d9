/*
 * Turns the cells of one lake into a table of descending water levels with the volume below each,
 * and uses it to convert between ponding on the cells and a single lake volume. Init has to run
 * first, because it stores the grids, the cell list and the table that the other methods read.
 * SetCells writes the shared ponding grid and the sums over the cells read it back, so they also
 * pick up changes made to that grid elsewhere.
 */
#include "LakeCells.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {

constexpr int32_t kLakeSetUp = 213;
constexpr int32_t kOutsideSubbasin = 224;
constexpr int32_t kTableFile = 225;
const char* const kRule = "\n\n=======================================\n";

// NaN fails the first test and gets 0 like a negative or too large code, so the map is not indexed
// outside 0..largestCode.
int32_t IndexOfCode(const LakePlace& p, float value) {
  if (!(value >= 0) || value > static_cast<float>(p.largestCode)) return 0;
  return p.codeToIndex[static_cast<int32_t>(value)];
}

}  // namespace

void LakeCells::Init(int32_t number, const LakeGrids& grids, const LakePlace& place,
                     std::ostream& out) {
  g = grids;
  side = place.cellsize;
  area = side * side;
  cells.clear();
  const auto lakeNumber = static_cast<float>(number);
  const int32_t tgIndex =
      place.tgCode >= 0 && place.tgCode <= place.largestCode ? place.codeToIndex[place.tgCode] : 0;
  float reference = 0;
  for (int32_t i = 1; i <= place.nrows; ++i)
    for (int32_t j = place.rowExtents[i].first; j <= place.rowExtents[i].last; ++j) {
      if (g.subbasins[i][j] == place.nodata || g.codes[i][j] != lakeNumber) continue;
      const double h = static_cast<double>(g.elevation[i][j]) + g.maxPonding[i][j] / 1000.0;
      // The first cell found sets the reference surface and later cells may differ from it by 1
      // cm. Ground at 100 m with 500 mm ponding gives 100.5; a cell at 100.2 m with 300 mm fits,
      // one at 100.2 m with 500 mm is refused.
      if (cells.empty()) reference = static_cast<float>(h);
      if (std::fabs(static_cast<double>(reference) - h) > 0.01) {
        out << kRule << "!!!! ERROR !!!! \n\n"
            << "Error in initialization for lake " << number << "." << "\n"
            << "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n"
            << "Value at row " << i << ", col " << j << " is " << g.elevation[i][j] << "\n"
            << "but first value of dhm for this lake was " << reference << "\n"
            << kRule << "\n";
        throw ErrorCode(kLakeSetUp);
      }
      if (IndexOfCode(place, g.subbasins[i][j]) != tgIndex) {
        out << " error in routing description or LAKE grid:" << "\n"
            << " Lake " << number << " must be located completely within subbasin "
            << place.tgCode << "." << "\n";
        throw ErrorCode(kOutsideSubbasin);
      }
      // Rows are scanned upwards from 1, so the first cell fixes the first row and the latest cell
      // the last row. Only the columns need a minimum and maximum.
      if (cells.empty()) {
        box[0] = box[2] = j;
        box[1] = box[3] = i;
      }
      box[0] = std::min(box[0], j);
      box[2] = std::max(box[2], j);
      box[3] = i;
      cells.push_back({i, j});
    }
  if (cells.empty()) {
    out << "\nlake " << number << " of the routing description for TG " << place.tgCode
        << ": no cell of the lake grid inside the model domain holds its number\n";
    throw ErrorCode(kLakeSetUp);
  }

  // H becomes the highest full surface and B the lowest ground, so d is the greatest depth the
  // table has to span.
  double H = 0, B = 9999;
  for (const Cell& c : cells) {
    const double e = g.elevation[c.row][c.col];
    H = std::max(H, e + g.maxPonding[c.row][c.col] / 1000.0);
    B = std::min(B, e);
  }
  const double d = H - B;
  int32_t m1 = 0, m2 = 0, m3 = 0;
  double D1 = 0, D2 = 0, r = 0;
  // Row spacing widens with depth: 1 cm over the top 4 m, 2 cm over the next 10 m, 5 cm below. A
  // depth of 20 m gives 400 rows, then 500, then about 120 for the remaining 6 m. Each layer
  // starts at its upper edge.
  if (d >= 4) {
    m1 = 400;
    D1 = 4;
    r = d - D1;
  } else {
    m1 = static_cast<int32_t>(d / 0.01);
    D1 = d;
  }
  if (r >= 10) {
    m2 = 500;
    D2 = 10;
  } else {
    m2 = static_cast<int32_t>(r / 0.02);
    D2 = r;
  }
  m3 = static_cast<int32_t>((r - D2) / 0.05);
  if (m1 == 0) m1 = 1;
  // A lake under 2 cm deep: a second row, so that levels follow volumes.
  if (m1 + m2 + m3 < 2) m1 = 2;
  level.clear();
  for (int32_t k = 0; k < m1; ++k) level.push_back(H - k * 0.01);
  for (int32_t k = 0; k < m2; ++k) level.push_back(H - D1 - k * 0.02);
  for (int32_t k = 0; k < m3; ++k) level.push_back(H - D1 - D2 - k * 0.05);
  volume.assign(level.size(), 0.0);
  const auto cellArea = static_cast<double>(area);
  for (size_t k = 0; k < level.size(); ++k)
    for (const Cell& c : cells) {
      const double e = g.elevation[c.row][c.col];
      if (e < level[k]) volume[k] += (level[k] - e) * cellArea;
    }
  // Sorting works on a copy because volume must stay in step with level. Two different volumes are
  // the least that Along needs for a slope; with equal ones it would divide by zero.
  std::vector<double> distinct(volume);
  std::sort(distinct.begin(), distinct.end());
  if (std::unique(distinct.begin(), distinct.end()) - distinct.begin() < 2) {
    out << "\nlake " << number << " of the routing description for TG " << place.tgCode
        << ": its water-level/volume table holds fewer than two different volumes, so no level "
           "follows from a volume (the cells are too flat or too small)\n";
    throw ErrorCode(kLakeSetUp);
  }
  WriteTable(number, out);
}

void LakeCells::WriteTable(int32_t number, std::ostream& out) const {
  char name[32];
  std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", number);
  // Cleared so that a reason reported below stems from this open and not from an earlier call. It
  // is saved before the message is written, since output may change errno.
  errno = 0;
  std::ofstream file(name, std::ios::trunc);
  if (!file) {
    const int reason = errno;
    out << "error opening " << name << " for writing the waterlevel-volume-relation to disk"
        << SystemReason(reason) << ".\n";
    throw ErrorCode(kTableFile);
  }
  file << "waterlevel-volume-table lake " << number << "\n";
  file << "Level[m a.s.l.]\tVolume[m^3]\n";
  // The stream's default format writes six significant digits, so 1234567 appears as 1.23457e+06;
  // the table in memory keeps full precision.
  for (size_t k = 0; k < level.size(); ++k) file << level[k] << "\t" << volume[k] << "\n";
}

namespace {

// The value of to at x by the descending table from, linear between its
// rows and continued beyond its first and last two rows.
double Along(const std::vector<double>& from, const std::vector<double>& to, double x) {
  const size_t N = from.size();
  if (N < 2) return 0;
  size_t k = 0;
  // Row pair 0 serves everything from the second row up, including values above the table.
  // Otherwise the last pair is preset and stays when x lies below all rows. For from 10, 6, 0 and
  // to 3, 2, 1, x = 8 uses pair 0: (2 * 2 + 2 * 3) / 4 = 2.5.
  if (!(x >= from[1] || N < 3)) {
    k = N - 2;
    for (size_t q = 1; q <= N - 2; ++q)
      if (from[q + 1] <= x) {
        k = q;
        break;
      }
  }
  return ((from[k] - x) * to[k + 1] + (x - from[k + 1]) * to[k]) / (from[k] - from[k + 1]);
}

}  // namespace

double LakeCells::LevelFromVolume(double V) const { return Along(volume, level, V); }

double LakeCells::VolumeFromLevel(double h) const { return Along(level, volume, h); }

double LakeCells::VolumeFromCells() const {
  const auto s = static_cast<double>(side);
  double v = 0;
  for (const Cell& c : cells) {
    const float p = g.ponding[c.row][c.col];
    if (p > 0) v += p / 1000.0 * s * s;
  }
  return v;
}

void LakeCells::SetCells(double V) {
  if (!(V > 0)) {
    // Below the lowest row the table is continued, and its level would
    // leave water on the deepest cells.
    for (const Cell& c : cells) g.ponding[c.row][c.col] = 0;
    return;
  }
  const double h = LevelFromVolume(V);
  // Level and ground are compared as floats, so a cell whose ground equals the rounded level stays
  // dry. A level of 100.5 m over ground at 100.25 m gives 250 mm.
  for (const Cell& c : cells) {
    const float e = g.elevation[c.row][c.col];
    g.ponding[c.row][c.col] =
        static_cast<float>(h) > e ? static_cast<float>((h - static_cast<double>(e)) * 1000) : 0.0f;
  }
}

double LakeCells::VolumeOfFirstWetCell() const {
  // One wet cell is enough because SetCells leaves a common surface: its ground plus its ponding
  // is the lake level.
  for (const Cell& c : cells) {
    const float p = g.ponding[c.row][c.col];
    if (p > 0) return VolumeFromLevel(static_cast<double>(g.elevation[c.row][c.col]) + p / 1000.0);
  }
  return 0;
}

LakeTerms LakeCells::Terms(double seconds, float dt) const {
  LakeTerms t;
  const bool groundwater = g.percolation != nullptr && g.baseflow != nullptr;
  const float a = area;
  for (const Cell& c : cells) {
    const int32_t i = c.row, j = c.col;
    if (!(g.ponding[i][j] > 0)) continue;
    t.ETR += static_cast<double>(a * g.evaporation[i][j] / 1000);
    if (groundwater) {
      const float q = g.percolation[i][j][1];
      // Percolation counts as a gain with its own sign. Where it is practically zero, baseflow is
      // taken as a loss instead, with dt in minutes turned into seconds by the 60.
      if (std::fabs(q) > 1e-10f)
        t.QGW += static_cast<double>(q * a) * seconds;
      else
        t.QGW -= static_cast<double>(a * g.baseflow[i][j] * 60) * static_cast<double>(dt);
    }
    t.PREC += static_cast<double>(a * g.precipitation[i][j] / 1000);
  }
  return t;
}

double LakeCells::WetArea() const {
  double A = 0;
  for (const Cell& c : cells)
    if (g.ponding[c.row][c.col] > 0) A += static_cast<double>(area);
  return A;
}
