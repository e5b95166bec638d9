// The station geometry of meteointerpol, set up once at construction: the
// mesh orientation, the anisotropy frame, the mesh spacing, the look-up
// stations of the bilinear methods and the node order of the spline mesh.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "StationSpacing.h"
#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "meteointerpol.h"

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
constexpr int32_t kNoStations = 49;
constexpr int32_t kBadAnisotropy = 54;
constexpr int32_t kNoMesh = 70;
constexpr double kDegreesToRadians = 0.017453292519944444;
constexpr double kSplineMissing = -9999;

enum Direction { kLeft, kRight, kAbove, kBelow };
}  // namespace

// Throws unless table f holds at least one station. SetUpStationGeometry runs it for every
// configured file first, so the later steps can count on a station count of 1 or more.
void meteointerpol::RefuseStationFileWithoutStations(int32_t f) {
  if (stationFiles[ToIndex(f)]->table.count > 0) return;
  *out << "error in " << settings.stationFiles[ToIndex(f)] << ": no stations, but interpolation "
       << "method " << settings.method << " of " << objectName;
  // Without a station every cell would get the missing-value replacement.
  if (settings.method >= 5 && settings.method <= 8)
    *out << " needs a mesh of stations\n";
  else
    *out << " needs at least one station\n";
  throw ErrorCode(kNoStations);
}

void meteointerpol::SetUpStationGeometry() {
  for (int32_t f = 0; f < settings.stationFileCount; ++f) RefuseStationFileWithoutStations(f);
  // May replace slope and ratio from the control file, so it has to come before the conversion
  // below; it writes the slope in degrees.
  FindMeshOrientation();
  // The slope changes its unit in place: degrees before this line, radians after it, for example
  // 45 becomes 0.7854. Running it twice would shrink the angle again, and the steps below all
  // expect radians.
  settings.anisotropySlope =
      static_cast<float>(settings.anisotropySlope * kDegreesToRadians);
  // The order of the next steps matters. This one points cellX and cellY at the rotated grids,
  // SetupAnisotropy fills the rotated stations, AverageStationDistances measures the spacing on
  // those, and only then can Neighbour, which both mesh builders rely on, find anything.
  RotateCellCoordinates();
  SetupAnisotropy();
  AverageStationDistances(0);
  if (settings.method == 5 || settings.method == 6) ChooseLookupStations(settings.stationFileCount);
  if (settings.method == 7 || settings.method == 8) BuildSplineMesh(0);
}

// For the mesh methods 5 to 8 this overrides the configured anisotropy with the mesh's own
// orientation: each station votes with the direction to its neighbour, the fullest 10-degree class
// wins, and the mean direction within that class becomes the slope. Other methods keep the
// control-file values. Only the stations of file 0 vote.
void meteointerpol::FindMeshOrientation() {
  if (settings.method < 5 || settings.method > 8) return;
  const StationTable& t = stationFiles[0]->table;
  const int32_t n = t.count;
  const auto at = [](int32_t i) { return static_cast<size_t>(i); };
  // Each station's neighbour from a bucket grid: many stations cost about
  // their count, not its square.
  const std::vector<int32_t> nearest =
      stationspacing::BucketMeshNeighbours(t.x.data(), t.y.data(), n);

  std::array<double, 37> histogram{};
  std::vector<double> direction(at(n) + 1, 0);
  // Stations count from 1, hence the extra element. The -1 marks a station without a direction; it
  // never equals the winning class, which is 0 or more.
  std::vector<int32_t> bin(at(n) + 1, -1);
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t k = nearest[at(j)];
    if (k < 1) continue;  // every other station chose this one: no direction of its own
    double a = std::atan2(t.y[at(k)] - t.y[at(j)], t.x[at(k)] - t.x[at(j)]);
    // A line has no sense of forward or back, so directions half a turn apart are folded together:
    // 170 degrees becomes -10.
    if (a > interpolation::kHalfPi) a = a - interpolation::kPi;
    if (a < -interpolation::kHalfPi) a = a + interpolation::kPi;
    const double g = a * 180 / interpolation::kPi;
    // Classes are centred on multiples of 10 degrees, and opposite directions share one. For g =
    // 3, 368 wraps to 8 and gives class 0; for g = -10, 355 gives 35 and then 17, the class around
    // 170; g = 88 and g = -88 both end in class 9. So b stays within 0 to 17 and the upper
    // histogram entries remain 0.
    const auto b = static_cast<int32_t>(std::fmod(std::trunc(std::fmod(g + 365, 360) / 10), 18));
    direction[at(j)] = g;
    bin[at(j)] = b;
    histogram[at(b)] += 1;
  }
  int32_t main = 0;
  // The strict comparison lets the lowest class win a tie.
  for (int32_t b = 1; b <= 35; ++b)
    if (histogram[at(b)] > histogram[at(main)]) main = b;

  double sum = 0;
  int32_t counted = 0;
  for (int32_t j = 1; j <= n; ++j) {
    if (bin[at(j)] != main) continue;
    // Brings the direction to the scale of the class centres: -88 becomes 92, which lies next to
    // the 88 of the same class 9 instead of cancelling it in the mean.
    double e = std::fmod(direction[at(j)] + 360, 180);
    // Class 0 straddles the wrap-around. A direction of -3 has become 177 here and is turned back
    // to -3; otherwise -3 and 3 would average to 90 instead of 0.
    if (main == 0 && e > 5) e = e - 180;
    if (e >= 10.0 * main - 5 && e <= 10.0 * main + 5) {
      sum += e;
      ++counted;
    }
  }
  float slope = 0;
  float ratio = 1;
  // Without any counted direction, as when no station has a neighbour, slope 0 and ratio 1 remain
  // and nothing is rotated.
  if (counted > 0) {
    slope = static_cast<float>(sum / counted);
    // The axes of a mesh stand at right angles, so taking off 90 names the other axis of the same
    // mesh: a mean of 92 becomes 2, and 60 becomes -30.
    if (slope > 45) slope = slope - 90;
    // A ratio just under 1 is what makes SetupAnisotropy rotate the stations. A slope of no more
    // than 0.001 degrees counts as 0 and leaves the ratio at 1.
    if (std::fabs(slope) > 0.001f)
      ratio = 0.995f;
    else
      slope = 0;
  }
  settings.anisotropySlope = slope;
  settings.anisotropyRatio = ratio;
}

// Builds the cell coordinates in the rotated frame and makes cellX and cellY point at them. On the
// early return those pointers stay as they are. Methods 2 and 9 are left out here just as in
// SetupAnisotropy.
void meteointerpol::RotateCellCoordinates() {
  const int32_t m = settings.method;
  if (!Anisotropic() || m == 2 || m == 9) return;
  // Two free entries side by side, so that the y grid takes no one's place.
  int32_t i = 1;
  // Both i and i + 1 must be unnamed: with entries 1 and 3 taken and 2, 4 and 5 free, the search
  // stops at 4. Entry 0 is never used, and FreeMeshData relies on that by accepting only indexes
  // above 0.
  while (i + 1 < kGridStoreLimit &&
         (!gridStore[i].internalName.empty() || !gridStore[i + 1].internalName.empty()))
    ++i;
  if (i + 1 >= kGridStoreLimit) {
    *out << "no more free grids in memeory, (max. " << kGridStoreLimit << ")!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  rotatedXGrid = NewMatrix(0, nrows, 0, ncols);
  rotatedYGrid = NewMatrix(0, nrows, 0, ncols);
  const std::string xName = "CoordXRot_" + objectName;
  const std::string yName = "CoordYRot_" + objectName;
  // The indexes are kept so that FreeMeshData can clear the matching store entries when it frees
  // these matrices.
  rotatedXIndex = i;
  RegisterGrid(i, xName, rotatedXGrid, nullptr, 1, xName, 0);
  rotatedYIndex = i + 1;
  RegisterGrid(i + 1, yName, rotatedYGrid, nullptr, 1, yName, 0);
  cellX = rotatedXGrid;
  cellY = rotatedYGrid;
  const float slope = settings.anisotropySlope;
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = 1; c <= ncols; ++c) {
      // A cell without coordinates must stay nodata in both grids; rotating the marker would turn
      // it into an ordinary-looking number.
      if (coordX[r][c] == nodata) {
        rotatedXGrid[r][c] = rotatedYGrid[r][c] = nodata;
        continue;
      }
      // Cells and stations turn about the same corner by the same slope. Change one call without
      // the other and distances between cell and station no longer hold.
      interpolation::RotatePoint(coordX[r][c], coordY[r][c], xllcorner, yllcorner, slope,
                                 rotatedXGrid[r][c], rotatedYGrid[r][c]);
    }
}

// Checks slope and ratio and fills rotated[f] for every station file. Later code reads coordinates
// from there whether or not a rotation took place.
void meteointerpol::SetupAnisotropy() {
  const int32_t m = settings.method;
  if (m == 2 || m == 9) return;
  const float slope = settings.anisotropySlope;
  const float ratio = settings.anisotropyRatio;
  for (int32_t f = 0; f < settings.stationFileCount; ++f) {
    if (slope < -interpolation::kHalfPi || slope > interpolation::kHalfPi) {
      *out << "anisotropy slope has to range from -90 to +90 degree \n";
      throw ErrorCode(kBadAnisotropy);
    }
    if (ratio <= 0 || ratio > 1) {
      *out << "ratio of anisotropy has to range from +1 to >0 liegen\n";
      throw ErrorCode(kBadAnisotropy);
    }
    StationTable& t = stationFiles[ToIndex(f)]->table;
    RotatedStations& r = rotated[ToIndex(f)];
    if (ratio < 1) {
      // Element 0 is a placeholder, as stations are numbered from 1.
      const size_t n = static_cast<size_t>(t.count) + 1;
      r.x.assign(n, 0);
      r.y.assign(n, 0);
      t.polarRadius.resize(n, 0);
      for (size_t s = 1; s < n; ++s)
        interpolation::RotateStation(t.x[s], t.y[s], xllcorner, yllcorner, slope, r.x[s], r.y[s],
                                     t.polarRadius[s]);
    } else {
      // Without anisotropy the rotated coordinates are simply the original ones.
      r.x = t.x;
      r.y = t.y;
    }
  }
}

// Sets the spacings and the tolerance that Neighbour builds its search windows from. Each mean
// runs only over stations that have a neighbour on that side: in a row of three, two distances
// count and the rightmost station adds none.
void meteointerpol::AverageStationDistances(int32_t f) {
  windowFactor = 0.25;
  *out << "calculating average horizontal and vertical distance to the next station...\n";
  const RotatedStations& r = rotated[ToIndex(f)];
  const int32_t n = stationFiles[ToIndex(f)]->table.count;
  double rightSum = 0, upSum = 0;
  int32_t rights = 0, ups = 0;
  // The neighbours from a bucket grid, so that many stations cost about
  // their count, not its square.
  const stationspacing::Nearest nearest = stationspacing::BucketNearest(r.x.data(), r.y.data(), n);
  for (int32_t i = 1; i <= n; ++i) {
    const double right = nearest.right[ToIndex(i)], up = nearest.up[ToIndex(i)];
    // Values of -1000 or less stand for no neighbour on that side and would spoil the mean.
    if (right > -1000) {
      rightSum += right;
      ++rights;
    }
    if (up > -1000) {
      upSum += up;
      ++ups;
    }
  }
  // A spacing of -9999 swaps the lower and upper bounds of the windows in Neighbour, so they are
  // all empty and it returns 0 in every direction. One missing spacing is enough, since each
  // window uses both.
  horizontalSpacing = rights > 0 ? rightSum / rights : -9999;
  verticalSpacing = ups > 0 ? upSum / ups : -9999;
  *out << "avg. horizontal distance: " << horizontalSpacing << " m\n"
       << "avg. vertical   distance: " << verticalSpacing << " m\n";
}

// Returns the lowest-numbered station of file 0 strictly inside the window, or 0 for none. The
// offsets are relative to (px, py) in the rotated frame; a station exactly on the edge does not
// count.
int32_t meteointerpol::FindStationInWindow(double px, double py, double dx1, double dx2,
                                           double dy1, double dy2) const {
  if (!stationFiles[0]) return 0;
  const RotatedStations& r = rotated[0];
  const int32_t n = stationFiles[0]->table.count;
  for (int32_t s = 1; s <= n; ++s) {
    const double x = r.x[ToIndex(s)], y = r.y[ToIndex(s)];
    if (px + dx1 < x && x < px + dx2 && py + dy1 < y && y < py + dy2) return s;
  }
  return 0;
}

int32_t meteointerpol::AnyFlagSet(const int32_t* flags, int32_t n) const {
  for (int32_t i = 1; i <= n; ++i)
    if (flags[i] != 0) return 1;
  return 0;
}

// Looks one mean spacing away from station s, with a tolerance of windowFactor times the spacing
// on each side. With spacings of 1000 and a factor of 0.25, the right neighbour must lie 750 to
// 1250 to the right and less than 250 up or down.
int32_t meteointerpol::Neighbour(int32_t s, int32_t direction) const {
  // Passing 0 through lets callers chain look-ups without checking each one: the neighbour of a
  // missing station is missing too.
  if (s == 0) return 0;
  const double px = rotated[0].x[ToIndex(s)], py = rotated[0].y[ToIndex(s)];
  const double h = horizontalSpacing, v = verticalSpacing, f = windowFactor;
  switch (direction) {
    case kLeft:
      return FindStationInWindow(px, py, -(1 + f) * h, -(1 - f) * h, -f * v, f * v);
    case kRight:
      return FindStationInWindow(px, py, (1 - f) * h, (1 + f) * h, -f * v, f * v);
    case kAbove:
      return FindStationInWindow(px, py, -f * h, f * h, (1 - f) * v, (1 + f) * v);
    // Covers kBelow.
    default:
      return FindStationInWindow(px, py, -f * h, f * h, -(1 + f) * v, -(1 - f) * v);
  }
}

namespace {
// A cell's look at one station is about a sixteenth of the work of a cell
// of an ordinary kernel.
constexpr double kLookupWork = 1.0 / 16;
}  // namespace

TALVO_WIDE_CLONES void interpolation::NearestStationsOfRow(const double* sx, const double* sy,
                                                           int32_t n, const float* x,
                                                           const float* y, int32_t first,
                                                           int32_t last, int32_t* nearest) {
  // The three loops share j, each taking over where the previous one stopped. With four lanes, 15
  // cells go as 8, then 4, then 3 one by one; without side-by-side lanes the last loop does them
  // all.
  int32_t j = first;
  if (lanes::SideBySide()) {
    // Eight cells at a time: the stations' coordinates read once for both
    // vectors.
    for (; j + 2 * lanes::kWidth - 1 <= last; j += 2 * lanes::kWidth) {
      // Station numbers travel through the lanes as doubles and are cast back to integers when
      // stored.
      lanes::Doubles px[2], py[2], s[2];
      for (int32_t v = 0; v < 2; ++v) {
        px[v] = lanes::Wide(lanes::Load<lanes::Floats>(x + j + v * lanes::kWidth));
        py[v] = lanes::Wide(lanes::Load<lanes::Floats>(y + j + v * lanes::kWidth));
      }
      NearestStationsOf(sx, sy, n, px, py, s);
      for (int32_t v = 0; v < 2; ++v)
        for (int32_t l = 0; l < lanes::kWidth; ++l)
          nearest[j + v * lanes::kWidth + l] = static_cast<int32_t>(s[v][l]);
    }
  }
  if (lanes::SideBySide())
    for (; j + lanes::kWidth - 1 <= last; j += lanes::kWidth) {
      const lanes::Doubles px = lanes::Wide(lanes::Load<lanes::Floats>(x + j));
      const lanes::Doubles py = lanes::Wide(lanes::Load<lanes::Floats>(y + j));
      const lanes::Doubles s = NearestStationOf(sx, sy, n, px, py);
      for (int32_t l = 0; l < lanes::kWidth; ++l) nearest[j + l] = static_cast<int32_t>(s[l]);
    }
  for (; j <= last; ++j)
    nearest[j] = static_cast<int32_t>(
        NearestStationOf<double>(sx, sy, n, static_cast<double>(x[j]), static_cast<double>(y[j])));
}

// For each cell, stores the four stations of the mesh cell around it: the nearest station is one
// corner, and the other three are reached from it by steps through Neighbour. Needs the rotated
// stations and the mean spacings.
void meteointerpol::ChooseLookupStations(int32_t fileCount) {
  if (settings.method != 5 && settings.method != 6) return;
  *out << "choosing look-up-stations...";
  const size_t cells = CellIndex(nrows, ncols) + 1;
  for (int32_t f = 0; f < fileCount; ++f) {
    GridVector<interpolation::Corners>& corners = lookup[ToIndex(f)];
    // Cells skipped below keep these default corners.
    corners.assign(cells, interpolation::Corners{});
    const RotatedStations& r = rotated[ToIndex(f)];
    const int32_t n = stationFiles[ToIndex(f)]->table.count;
    // A station's neighbour in a direction depends on the station alone, and
    // the cells ask for those of the same few stations again and again: each is
    // looked for once, by whichever row asks first (the same answer whoever
    // finds it).
    const int32_t known = stationFiles[0] ? stationFiles[0]->table.count : 0;
    std::vector<std::atomic<int32_t>> neighbours(4 * (static_cast<size_t>(known) + 1));
    // -1 means not searched yet. It cannot be 0, because 0 is a valid answer: no neighbour there.
    // A slot is 4 * station + direction, so station 3 with kAbove uses slot 14.
    for (std::atomic<int32_t>& k : neighbours) k.store(-1, std::memory_order_relaxed);
    const auto neighbour = [&](int32_t station, int32_t direction) {
      if (station < 1 || station > known) return Neighbour(station, direction);
      std::atomic<int32_t>& memo = neighbours[4 * static_cast<size_t>(station) +
                                              static_cast<size_t>(direction)];
      // Relaxed order is enough, since a slot publishes nothing but its own number. Two rows may
      // both search for the same neighbour, but they store the same result.
      int32_t found = memo.load(std::memory_order_relaxed);
      if (found < 0) {
        found = Neighbour(station, direction);
        memo.store(found, std::memory_order_relaxed);
      }
      return found;
    };
    // Each row writes its own cells' corners: the rows run side by side,
    // their dots follow.
    ParallelRows(
        nrows,
        [&](int32_t i) {
          // The nearest stations of the row's cells first, several side by side.
          thread_local std::vector<int32_t> nearest;
          // The buffer survives from row to row and is not cleared. That works because the loop
          // below reads exactly the column range just written.
          nearest.resize(static_cast<size_t>(ncols) + 1);
          interpolation::NearestStationsOfRow(r.x.data(), r.y.data(), n, cellX[i], cellY[i],
                                              rowExtents[i].first, rowExtents[i].last,
                                              nearest.data());
          for (int32_t j = rowExtents[i].first; j <= rowExtents[i].last; ++j) {
            if (zoneGrid[i][j] == nodata) continue;
            const double xr = cellX[i][j], yr = cellY[i][j];
            const int32_t s = nearest[static_cast<size_t>(j)];
            if (s == 0) continue;
            const double dx = r.x[ToIndex(s)] - xr, dy = r.y[ToIndex(s)] - yr;
            interpolation::Corners& c = corners[CellIndex(i, j)];
            // The signs tell which corner the nearest station is: for a cell at (500, 500) and a
            // station at (1000, 1000) both are positive, so it is the upper right one. A missing
            // station passes its 0 along the chain: without ul there is no ll either, while lr is
            // still sought from ur.
            if (dx > 0 && dy > 0) {
              c.ur = s;
              c.ul = neighbour(c.ur, kLeft);
              c.ll = neighbour(c.ul, kBelow);
              c.lr = neighbour(c.ur, kBelow);
            } else if (dy > 0) {
              c.ul = s;
              c.ll = neighbour(c.ul, kBelow);
              c.lr = neighbour(c.ll, kRight);
              c.ur = neighbour(c.ul, kRight);
            } else if (dx > 0) {
              c.lr = s;
              c.ll = neighbour(c.lr, kLeft);
              c.ul = neighbour(c.ll, kAbove);
              c.ur = neighbour(c.lr, kAbove);
            } else {
              // Also taken when the cell lies exactly on the station, where dx and dy are both 0.
              c.ll = s;
              c.ul = neighbour(c.ll, kAbove);
              c.ur = neighbour(c.ul, kRight);
              c.lr = neighbour(c.ll, kRight);
            }
          }
        },
        parallelrows::WorthATeam(static_cast<double>(nrows) * ncols * n * kLookupWork));
    *out << std::string(static_cast<size_t>(std::max(nrows, 0)), '.') << "\n";
  }
}

// Sorts the stations into columns, each listed from top to bottom, and lays them out as a matrix
// for the splines. Needs the spacings, because the columns are followed with Neighbour.
void meteointerpol::BuildSplineMesh(int32_t f) {
  const RotatedStations& r = rotated[ToIndex(f)];
  const int32_t n = stationFiles[ToIndex(f)]->table.count;
  std::vector<int32_t> free(ToIndex(n) + 1, 1);
  free[0] = 0;
  std::vector<std::deque<int32_t>> columns;
  // Every round takes at least its start station off the free list, so the loop ends.
  while (AnyFlagSet(free.data(), n) != 0) {
    // A coordinate that compares with nothing still starts a column of its own.
    int32_t start = 1;
    while (free[ToIndex(start)] == 0) ++start;
    double leftmost = 1e40;
    // Picking the leftmost free station each time puts the columns in order from left to right.
    for (int32_t s = start; s <= n; ++s)
      if (free[ToIndex(s)] != 0 && r.x[ToIndex(s)] < leftmost) {
        leftmost = r.x[ToIndex(s)];
        start = s;
      }
    std::deque<int32_t>& column = columns.emplace_back();
    int32_t s = start;
    // The start may lie anywhere in its column, so the walk first goes down, appending, and then
    // up from the start, prepending. Starting at B in a column A, B, C gives B, C and then A, B,
    // C. The free test keeps a station from entering two columns.
    do {
      free[ToIndex(s)] = 0;
      column.push_back(s);
      s = Neighbour(s, kBelow);
    } while (s != 0 && free[ToIndex(s)] != 0);
    for (s = Neighbour(start, kAbove); s != 0 && free[ToIndex(s)] != 0;
         s = Neighbour(s, kAbove)) {
      column.push_front(s);
      free[ToIndex(s)] = 0;
    }
  }
  // Every column must be as long as the first, or the matrix would have holes: lengths 3, 3, 2 are
  // refused.
  for (const std::deque<int32_t>& column : columns) {
    if (column.size() == columns.front().size()) continue;
    *out << "Error converting the station coordinates into a grid:\nThe actual version of "
            "Talvo-KPR accepts only station meshs\nwith an equal number of more or less equally "
            "spaced stations\nin each column, whereas the total number of both, rows \nand "
            "columns, are each virtually unlimited\n"
         << std::endl;
    throw ErrorCode(kNoMesh);
  }
  meshRows = columns.empty() ? 0 : static_cast<int32_t>(columns.front().size());
  meshColumns = static_cast<int32_t>(columns.size());
  meshStations = NewMatrix(0, meshRows, 0, meshColumns);
  meshValues = NewMatrix(0, meshRows, 0, meshColumns);
  meshSecondDerivatives = NewMatrix(0, meshRows, 0, meshColumns);
  meshX = NewMatrix(0, meshRows, 0, meshColumns);
  meshY = NewMatrix(0, meshRows, 0, meshColumns);
  for (int32_t c = 1; c <= meshColumns; ++c)
    for (int32_t row = 1; row <= meshRows; ++row) {
      // The matrices count from 1 and the deques from 0. Row 1 is the top of a column, so the
      // station at [meshRows][1], handed to the splines below, is the bottom one of the leftmost
      // column.
      const int32_t s = columns[ToIndex(c - 1)][ToIndex(row - 1)];
      // A float holds station numbers exactly up to 16777216.
      meshStations[row][c] = static_cast<float>(s);
      meshX[row][c] = static_cast<float>(r.x[ToIndex(s)]);
      meshY[row][c] = static_cast<float>(r.y[ToIndex(s)]);
    }
  if (settings.method == 8) gradientGrid = NewMatrix(0, nrows, 0, ncols);
  splines = std::make_unique<TSplines>(
      *out, meshX, meshY, cellX, cellY, meshRows, meshX[meshRows][1], meshY[meshRows][1],
      horizontalSpacing, verticalSpacing, kSplineMissing, xllcorner, yllcorner, cellsize,
      meshColumns, nrows, ncols, nodata, settings.anisotropySlope, 1, zoneGrid);
}

// Gives back all that the set-up allocated. Pointers are set to null once freed, so a second call
// does no harm.
void meteointerpol::FreeMeshData() {
  const auto release = [&](FloatMatrix& grid, int32_t& index) {
    if (grid == nullptr) return;
    // The store entry is cleared only while it still refers to this matrix, so a different grid in
    // that place is left alone.
    if (gridStore != nullptr && index > 0 && gridStore[index].data == grid)
      gridStore[index].data = nullptr;
    FreeMatrix(grid, 0, nrows, 0, ncols);
    grid = nullptr;
    index = -1;
  };
  release(rotatedXGrid, rotatedXIndex);
  release(rotatedYGrid, rotatedYIndex);
  // The rotated grids are gone now, so the cell coordinates must point at the unrotated ones
  // again.
  cellX = coordX;
  cellY = coordY;
  splines.reset();
  for (FloatMatrix* m : {&meshStations, &meshValues, &meshSecondDerivatives, &meshX, &meshY})
    if (*m != nullptr) {
      // Needs the dimensions used at allocation, so meshRows and meshColumns may be zeroed only
      // after this loop.
      FreeMatrix(*m, 0, meshRows, 0, meshColumns);
      *m = nullptr;
    }
  meshRows = meshColumns = 0;
  for (FloatMatrix* m : {&gradientGrid, &methodGrid})
    if (*m != nullptr) {
      FreeMatrix(*m, 0, nrows, 0, ncols);
      *m = nullptr;
    }
  lookup[0].clear();
  lookup[1].clear();
  bilinearCells.reset();
  rotated[0] = RotatedStations{};
  rotated[1] = RotatedStations{};
}
