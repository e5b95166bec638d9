// The grids the settings object derives from the catchment geometry: cell
// sizes and coordinates, the maximum elevation, slope and aspect, and the
// regression regions with their transition weights.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "CellSizes.h"
#include "RegionWeights.h"
#include "SlopeAspect.h"
#include "core/ParallelRows.h"
#include "core/StringHelpers.h"
#include "defaultini.h"

namespace {
// Derives grids from the zone grid, the elevation model and the region grid, places them in
// gridStore and writes them out. RegisterDerivedGrid finds a slot, RegisterOwnedGrid allocates the
// matrix, the calculating method fills it through pointers kept in geometry or regions, and
// WriteDerivedGrid outputs it. CreateCoordinateGrids sums the extents left by CreateCellSizeGrids,
// so it has to run after it. ReadRegionTransition drives the region part: RankRegions numbers the
// codes, then GenerateRegionWeights fills the blend grids. Cell size, slope and aspect grids that
// are already loaded replace the derived ones and are not written again.
constexpr std::string_view kNoFreeEntry = "no free grid found in memory (at position ";
constexpr int32_t kMaxRegions = 30;
// Also fixes the size of the lookup table in RankRegions, which has one entry per possible code.
constexpr int32_t kMaxRegionCode = 32767;
// Position k here, in kRegionBlendSuffixes and in regions.regionBlend means the same grid.
// GenerateRegionWeights relies on this order when it writes row[0] to row[4].
constexpr std::string_view kRegionBlendNames[5] = {
    gridname::RegressionWeights1, gridname::RegressionRegions2, gridname::RegressionWeights2,
    gridname::RegressionRegions3, gridname::RegressionWeights3};
constexpr const char* kRegionBlendSuffixes[5] = {"$w1", "$r2", "$w2", "$r3", "$w3"};
}  // namespace

// Builds the file name from the source grid's name with its extension replaced by the suffix. A
// full store throws before anything is registered, so no half-made entry remains.
int32_t defaultini::RegisterDerivedGrid(const std::string& source, std::string_view suffix,
                                        std::string_view internalName,
                                        std::string_view noFreeEntry, Cells cells) {
  const int32_t index = FirstFreeGridIndex();
  if (index >= kGridStoreLimit) {
    *out << noFreeEntry << kGridStoreLimit << ")\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  RegisterOwnedGrid(index, ReplaceExtension(source, suffix), internalName, cells);
  return index;
}

// The matrix is addressed from 1 to nrows and 1 to ncols. With Cells::Unwritten its contents are
// undefined at first, so the caller has to write every cell before anything reads or outputs the
// grid.
FloatMatrix defaultini::RegisterOwnedGrid(int32_t index, std::string_view fileName,
                                          std::string_view internalName, Cells cells) {
  RegisterGrid(index, fileName, nullptr, nullptr, 1, internalName, 0);
  Own(index);
  gridStore[index].data = cells == Cells::Zeroed ? NewMatrix(1, nrows, 1, ncols)
                                                 : NewMatrixUnwritten(1, nrows, 1, ncols);
  ++standardGridCount;
  return gridStore[index].data;
}

// writeMode is raised only around this one output call and is 0 again afterwards, whatever it was
// before.
void defaultini::WriteDerivedGrid(int32_t index) {
  gridinfo& g = gridStore[index];
  g.writeMode = 1;
  GridOutput2D(index);
  g.writeMode = 0;
}

// ---- cell sizes and coordinates ---------------------------------------------------

void defaultini::CreateCellSizeGrids() {
  // The derived grids take their file names from the grid in slot 1.
  const std::string& zoneFile = gridStore[1].fileName;
  cellsizes::GivenGrids given;
  geometry.cellSizeXIndex = FindGrid(gridname::CellSizeX);
  // FindGrid gives 0 when there is no such grid. The answer is kept in given now, because the
  // index is overwritten by the registration that follows.
  given.x = geometry.cellSizeXIndex != 0;
  if (!given.x)
    geometry.cellSizeXIndex =
        RegisterDerivedGrid(zoneFile, "$csx", gridname::CellSizeX, kNoFreeEntry);
  geometry.cellSizeYIndex = FindGrid(gridname::CellSizeY);
  given.y = geometry.cellSizeYIndex != 0;
  if (!given.y)
    geometry.cellSizeYIndex =
        RegisterDerivedGrid(zoneFile, "$csy", gridname::CellSizeY, kNoFreeEntry);
  given.area = geometry.relCellArea != nullptr;
  geometry.relCellAreaIndex =
      given.area ? GetGridIndex(gridname::RelCellArea)
                 : RegisterDerivedGrid(zoneFile, "$rca", gridname::RelCellArea, kNoFreeEntry);
  // The matrices are fetched only after all three slots are settled, so loaded and derived grids
  // are handled alike from here on.
  geometry.cellSizeX = gridStore[geometry.cellSizeXIndex].data;
  geometry.cellSizeY = gridStore[geometry.cellSizeYIndex].data;
  geometry.relCellAreaGrid = gridStore[geometry.relCellAreaIndex].data;

  *out << "Checking cell sizes for variable Cells...\n";
  const float cs = cellsize;
  for (int32_t i = 1; i <= nrows; ++i) {
    const float* zone = geometry.zoneGrid[i];
    float* x = geometry.cellSizeX[i];
    float* y = geometry.cellSizeY[i];
    float* area = geometry.relCellAreaGrid[i];
    for (int32_t j = 1; j <= ncols; ++j) {
      if (zone[j] == nodata) {
        // Cells outside the domain are blanked in loaded grids too, and skipped before the checks,
        // so a zero extent out there does not stop the run.
        x[j] = y[j] = area[j] = nodata;
        continue;
      }
      // Every later area and coordinate multiplies or divides by the extents.
      if (given.x && !cellsizes::UsableExtent(x[j])) {
        *out << "cell size in x direction is zero at row " << i << ", column " << j
             << ",\nread from file " << gridStore[geometry.cellSizeXIndex].fileName << "\n";
        throw ErrorCode(64);
      }
      if (given.y && !cellsizes::UsableExtent(y[j])) {
        *out << "cell size in y direction is zero at row " << i << ", column " << j
             << ",\nread from file " << gridStore[geometry.cellSizeYIndex].fileName << "\n";
        throw ErrorCode(64);
      }
      // The area weighs every zone value and gives the derived extents.
      if (given.area && !cellsizes::UsableArea(area[j])) {
        *out << "relative cell area is not a positive number at row " << i << ", column " << j
             << ",\nread from file " << gridStore[geometry.relCellAreaIndex].fileName << "\n";
        throw ErrorCode(64);
      }
      // A true result leads only to a message, and the run goes on. For example, extents of 50 and
      // 100 with a cellsize of 100 give 5000 / 10000 = 0.5, which is the figure printed next to
      // the relative area.
      if (cellsizes::MakeConsistent(given, cs, x[j], y[j], area[j])) {
        *out << "Cell size Y (" << y[j] << ", from " << gridStore[geometry.cellSizeYIndex].fileName
             << ") times\ncell size X (" << x[j] << ", from "
             << gridStore[geometry.cellSizeXIndex].fileName
             << ") \ndivided by the mean cell area is " << x[j] * y[j] / (cs * cs)
             << " and differs from \nthe relative grid cell size " << area[j] << " (from "
             << gridStore[geometry.relCellAreaIndex].fileName << ") by more than 0.001%%\n";
      }
    }
  }
  // Only derived grids are written, so files that were supplied are not overwritten.
  if (!given.area) WriteDerivedGrid(geometry.relCellAreaIndex);
  if (!given.x) WriteDerivedGrid(geometry.cellSizeXIndex);
  if (!given.y) WriteDerivedGrid(geometry.cellSizeYIndex);
}

// Starts from a regular raster, then replaces it by running sums over the cell extents, and blanks
// the cells outside the domain last. Needs geometry.cellSizeX and geometry.cellSizeY to be filled.
void defaultini::CreateCoordinateGrids() {
  const std::string& zoneFile = gridStore[1].fileName;
  // The first loop below writes every cell.
  geometry.coordXIndex =
      RegisterDerivedGrid(zoneFile, "$cx", gridname::CoordX, kNoFreeEntry, Cells::Unwritten);
  geometry.coordYIndex =
      RegisterDerivedGrid(zoneFile, "$cy", gridname::CoordY, kNoFreeEntry, Cells::Unwritten);
  geometry.coordX = gridStore[geometry.coordXIndex].data;
  geometry.coordY = gridStore[geometry.coordYIndex].data;
  const float cs = cellsize;
  const auto step = [&](float extent) { return cellsizes::CoordinateStep(extent, nodata, cs); };

  for (int32_t k = 1; k <= nrows; ++k) {
    // Row 1 is the northernmost. With 3 rows, a cellsize of 100 and yllcorner 0, row 1 gets 200
    // and row 3 gets 0.
    const float y = static_cast<float>(nrows - k) * cs + yllcorner;
    for (int32_t j = 1; j <= ncols; ++j) {
      geometry.coordX[k][j] = static_cast<float>(j - 1) * cs + xllcorner;
      geometry.coordY[k][j] = y;
    }
  }
  // The southern row starts its sums at its first domain cell and lies on
  // yllcorner; every row above starts at xllcorner and stands on the row
  // below. Outside the domain a cell adds cs.
  const int32_t last = nrows;
  // The start is at least column 2 because each sum reads the column to its left. Cells up to the
  // first domain cell keep the regular raster value, which is the base of the sums.
  for (int32_t j = std::max(rowExtents[last].first + 1, 2); j <= ncols; ++j)
    geometry.coordX[last][j] = geometry.coordX[last][j - 1] + step(geometry.cellSizeX[last][j - 1]);
  // Runs from south to north since coordY of row k is built on the finished row k + 1. In x, steps
  // of 100 and 150 from an xllcorner of 0 give 0, 100 and 250.
  for (int32_t k = nrows - 1; k >= 1; --k) {
    geometry.coordX[k][1] = xllcorner;
    for (int32_t j = 2; j <= ncols; ++j) {
      geometry.coordX[k][j] = geometry.coordX[k][j - 1] + step(geometry.cellSizeX[k][j - 1]);
      geometry.coordY[k][j] = geometry.coordY[k + 1][j] + step(geometry.cellSizeY[k + 1][j]);
    }
  }
  // Blanking has to wait until the sums are done: they run across cells outside the domain, and a
  // nodata value there would be carried into the cells beyond.
  for (int32_t k = 1; k <= nrows; ++k) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (geometry.zoneGrid[k][j] != nodata) continue;
      geometry.coordX[k][j] = nodata;
      geometry.coordY[k][j] = nodata;
    }
  }
  WriteDerivedGrid(geometry.coordXIndex);
  WriteDerivedGrid(geometry.coordYIndex);
}

// Searches only the columns inside each row's extent. The result is also stored in
// geometry.maxElevation, so a call replaces the value kept there. If no cell exceeds -9999, that
// start value is returned; a NaN fails the comparison and is passed over.
float defaultini::GridMaximum(int32_t index) {
  const FloatMatrix grid = gridStore[index].data;
  float maximum = -9999;
  for (int32_t i = 1; i <= nrows; ++i) {
    const RowExtent e = rowExtents[i];
    for (int32_t j = e.first; j <= e.last; ++j)
      if (grid[i][j] > maximum) maximum = grid[i][j];
  }
  geometry.maxElevation = maximum;
  return maximum;
}

void defaultini::WarnOfMissingElevations() {
  int64_t count = 0;
  int32_t firstRow = 0;
  int32_t firstCol = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      // Written as a negated comparison so that a NaN zone value counts as outside the domain as
      // well.
      if (!(geometry.zoneGrid[i][j] > nodata)) continue;
      // What the land-use look-ups take for no altitude.
      if (LanduseRecord::HasAltitude(LanduseRecord::CellAltitude(geometry.elevation[i][j], nodata)))
        continue;
      // The count before the increment is tested, so only the first cell found sets the position
      // for the message.
      if (count++ == 0) {
        firstRow = i;
        firstCol = j;
      }
    }
  }
  if (count == 0) return;
  *out << "WARNING: " << count << " cells of the model domain have no elevation in "
       << gridStore[2].fileName << " (the first at row " << firstRow << ", column " << firstCol
       << "): the land-use fix points are not shifted by altitude there\n";
}

// ---- slope and aspect -------------------------------------------------------------

void defaultini::ComputeSlopeAspect() {
  if (radiationCorrectionSwitch == 0) return;
  // Cleared before the search for the elevation model, so that without one the object holds no
  // slope or aspect grid from an earlier call.
  geometry.slopeIndex = geometry.aspectIndex = 0;
  geometry.slopeGrid = geometry.aspectGrid = nullptr;
  const int32_t elevationIndex = FindGrid(gridname::ElevationModel);
  if (elevationIndex == 0) return;
  const FloatMatrix z = gridStore[elevationIndex].data;
  const std::string& source = gridStore[elevationIndex].fileName;

  geometry.aspectIndex = FindGrid(gridname::SlopeAspect);
  geometry.slopeIndex = FindGrid(gridname::SlopeAngle);
  // Has to be decided before the registrations below, which turn the zero indices into valid ones.
  const bool deriveSlope = geometry.slopeIndex == 0;
  const bool deriveAspect = geometry.aspectIndex == 0;
  // The borders and the inner cells below write every cell of a derived grid.
  if (deriveSlope)
    geometry.slopeIndex =
        RegisterDerivedGrid(source, "$sl", gridname::SlopeAngle,
                            "no free grid found in memeory (at position ", Cells::Unwritten);
  if (deriveAspect)
    geometry.aspectIndex =
        RegisterDerivedGrid(source, "$ex", gridname::SlopeAspect,
                            "Kein freies Grid mehr in <gridinfo> gefunden (an Position ",
                            Cells::Unwritten);
  geometry.slopeGrid = gridStore[geometry.slopeIndex].data;
  geometry.aspectGrid = gridStore[geometry.aspectIndex].data;
  // With both grids loaded there is nothing to calculate or write.
  if (!deriveSlope && !deriveAspect) return;

  *out << "calculating the lokal topography (aspect, slope ...).. \n";
  // Writes only to grids being derived, so a loaded slope grid stays as it is while the aspect is
  // calculated, and the other way round.
  const auto setBoth = [&](int32_t i, int32_t j, float slope, float aspect) {
    if (deriveSlope) geometry.slopeGrid[i][j] = slope;
    if (deriveAspect) geometry.aspectGrid[i][j] = aspect;
  };
  // Border cells lack at least one of the four neighbours of the stencil. They start as nodata and
  // are left to the gap filling.
  for (int32_t j = 1; j <= ncols; ++j) {
    setBoth(1, j, nodata, nodata);
    setBoth(nrows, j, nodata, nodata);
  }
  for (int32_t i = 2; i < nrows; ++i) {
    setBoth(i, 1, nodata, nodata);
    setBoth(i, ncols, nodata, nodata);
  }
  // Each inner cell from the elevations around it alone: the rows side by
  // side.
  ParallelRows(
      nrows,
      [&](int32_t i) {
        // The first and last rows were set above, and their stencil would reach outside the
        // matrix.
        if (i < 2 || i >= nrows) return;
        for (int32_t j = 2; j < ncols; ++j) {
          const slopeaspect::Stencil s{z[i - 1][j], z[i][j - 1], z[i][j + 1], z[i + 1][j]};
          // One missing neighbour is enough to leave the cell to the gap filling.
          if (!slopeaspect::StencilComplete(s, nodata)) {
            setBoth(i, j, nodata, nodata);
            continue;
          }
          const slopeaspect::Terrain t = slopeaspect::FromStencil(s, cellsize);
          setBoth(i, j, t.slope, t.aspect);
        }
      },
      parallelrows::WorthATeam(static_cast<double>(nrows) * ncols));
  // Gaps close from the north-west: a fill uses the fills before it. A cell
  // whose neighbours were all still empty waits for the next pass; the
  // passes go on while one fills anything and cells are left.
  int64_t filled = 0;
  int64_t left = 0;
  // Counts results per grid, not per cell: a cell that lacks both slope and aspect can add two to
  // the counters. Success is read from the grid itself, because the fill methods leave nodata in
  // place when they find nothing to average.
  const auto fill = [&](int32_t i, int32_t j, FloatMatrix grid, bool aspect) {
    if (grid[i][j] != nodata) return;
    if (aspect)
      FillAspectFromNeighbours(i, j, grid);
    else
      FillFromNeighbours(i, j, grid);
    if (grid[i][j] != nodata)
      ++filled;
    else
      ++left;
  };
  const auto empty = [&](int32_t i, int32_t j) {
    return (deriveAspect && geometry.aspectGrid[i][j] == nodata) ||
           (deriveSlope && geometry.slopeGrid[i][j] == nodata);
  };
  // The two grids are filled independently, so one can succeed in a cell where the other stays
  // empty.
  const auto fillCell = [&](int32_t i, int32_t j) {
    if (deriveAspect) fill(i, j, geometry.aspectGrid, true);
    if (deriveSlope) fill(i, j, geometry.slopeGrid, false);
  };
  // A cell with values never changes again, so a pass only needs the empty
  // cells: the first looks at every cell, the later ones only at each row's
  // columns still empty after it (first > last: none).
  std::vector<int32_t> firstLeft(static_cast<size_t>(nrows) + 1, ncols + 1);
  std::vector<int32_t> lastLeft(static_cast<size_t>(nrows) + 1, 0);
  // Rows and columns have to be visited in this order and one after another, as each fill changes
  // what the next cell sees. Sharing the rows among threads would change the results.
  for (int32_t i = 1; i <= nrows; ++i) {
    const float* const zi = z[i];
    for (int32_t j = 1; j <= ncols; ++j) {
      // Cells without an elevation are not filled and keep nodata.
      if (!(zi[j] > nodata) || !empty(i, j)) continue;
      fillCell(i, j);
      if (!empty(i, j)) continue;
      const auto r = static_cast<size_t>(i);
      firstLeft[r] = std::min(firstLeft[r], j);
      lastLeft[r] = j;
    }
  }
  // A pass that fills nothing would repeat itself unchanged, so it ends the loop. Cells that no
  // neighbour can reach then remain nodata.
  while (filled > 0 && left > 0) {
    filled = left = 0;
    for (int32_t i = 1; i <= nrows; ++i) {
      const float* const zi = z[i];
      const auto r = static_cast<size_t>(i);
      for (int32_t j = firstLeft[r]; j <= lastLeft[r]; ++j)
        if (zi[j] > nodata) fillCell(i, j);
    }
  }
  if (deriveAspect) WriteDerivedGrid(geometry.aspectIndex);
  if (deriveSlope) WriteDerivedGrid(geometry.slopeIndex);
}

// Writes into the grid it reads from, so the new value is available to the cells handled after it.
void defaultini::FillFromNeighbours(int32_t row, int32_t col, FloatMatrix grid) {
  float mean = 0;
  if (slopeaspect::NeighbourMean(grid, nrows, ncols, row, col, nodata, mean)) grid[row][col] = mean;
}

// Aspect needs a mean of directions because angles wrap around: 350 and 10 degrees have the plain
// mean 180, although both point nearly to 0.
void defaultini::FillAspectFromNeighbours(int32_t row, int32_t col, FloatMatrix grid) {
  float mean = 0;
  if (slopeaspect::NeighbourDirectionMean(grid, nrows, ncols, row, col, nodata, mean))
    grid[row][col] = mean;
}

// ---- regression regions -------------------------------------------------------------

void defaultini::ReadRegionTransition() {
  // regionSet holds pointers into the two vectors cleared below, so it is reset before them.
  regions.regionSet = RegionSet{};
  regions.regionTable.clear();
  regions.regionCodeToIndex.clear();
  regions.regionGrid = nullptr;
  std::fill(std::begin(regions.regionBlend), std::end(regions.regionBlend), nullptr);
  std::fill(std::begin(regions.regionBlendIndex), std::end(regions.regionBlendIndex), 0);
  regions.regionGridIndex = FindGrid(gridname::RegressionRegions);
  if (regions.regionGridIndex == 0) return;

  constexpr std::string_view kLabel = "transition distance (if using a region grid) ";
  OpenCompiledCopy("error opening ", 21);
  FindSection("[region_transition_distance]", true);
  ReadValue(controlFile, regions.regionTransitionDistance, kLabel, line1);
  // Zero or negative input becomes a tiny positive distance. A NaN fails this comparison and is
  // caught by the finite check that follows.
  if (regions.regionTransitionDistance <= 0) regions.regionTransitionDistance = 0.01;
  // The distance in cells bounds loops and divides the weights.
  if (!std::isfinite(regions.regionTransitionDistance / cellsize)) {
    *out << "the transition distance has to be a finite number (read: "
         << regions.regionTransitionDistance << ")\n";
    ControlFileError(kLabel, objectName);
  }
  CloseCompiledCopy("error closing ");

  regions.regionGrid = gridStore[regions.regionGridIndex].data;
  RankRegions(regions.regionGridIndex);
  // The first region needs only a weight; a second and a third add a region grid and a weight grid
  // each. One region gives 1 grid, two give 3, and three or more give 5.
  const int32_t grids = regions.regionSet.count >= 3 ? 5 : regions.regionSet.count == 2 ? 3 : 1;
  const std::string& source = gridStore[regions.regionGridIndex].fileName;
  for (int32_t k = 0; k < grids; ++k) {
    regions.regionBlendIndex[k] =
        RegisterDerivedGrid(source, kRegionBlendSuffixes[k], kRegionBlendNames[k], kNoFreeEntry);
    regions.regionBlend[k] = gridStore[regions.regionBlendIndex[k]].data;
  }
  // Has to come after the registrations, as it writes through regions.regionBlend.
  GenerateRegionWeights();
  for (int32_t k = 0; k < grids; ++k) WriteDerivedGrid(regions.regionBlendIndex[k]);
}

// Gives each code in the domain an index from 1 upwards in ascending order of code, and finds each
// region's mean position. Codes 12, 3 and 7 become 3 -> 1, 7 -> 2 and 12 -> 3, in whatever order
// the cells show them.
void defaultini::RankRegions(int32_t index) {
  const FloatMatrix grid = gridStore[index].data;
  const std::string& path = gridStore[index].fileName;
  *out << "ranking regions from " << path << " for " << objectName << "\n";

  std::vector<int32_t> map(kMaxRegionCode + 1, 0);
  std::vector<int32_t> codes;
  int32_t largest = 0;
  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (geometry.zoneGrid[i][j] == nodata) continue;
      const float v = grid[i][j];
      // Tested on the float: NaN, infinities and huge values are no codes.
      if (!(v >= 1.0f && v < kMaxRegionCode + 1.0f)) {
        *out << "invalid region code in " << path << "!\n (codes has to be between 1 and "
             << kMaxRegionCode << ")!\n";
        throw ErrorCode(3);
      }
      const auto code = static_cast<int32_t>(v);
      // A nonzero entry marks a code already seen, so codes holds no duplicates. The number stored
      // here is only that mark until the sorted index replaces it.
      if (map[static_cast<size_t>(code)] != 0) continue;
      if (static_cast<int32_t>(codes.size()) + 1 > kMaxRegions) {
        *out << "too much zones in " << path << ", (max. " << kMaxRegions << ")!\n";
        throw ErrorCode(4);
      }
      codes.push_back(code);
      map[static_cast<size_t>(code)] = static_cast<int32_t>(codes.size());
      largest = std::max(largest, code);
    }
  }
  std::sort(codes.begin(), codes.end());
  const auto count = static_cast<int32_t>(codes.size());
  for (int32_t k = 1; k <= count; ++k)
    map[static_cast<size_t>(codes[static_cast<size_t>(k - 1)])] = k;
  // Cut to the largest code found, so a lookup must not go beyond largestCode. Codes that do not
  // occur map to 0.
  regions.regionCodeToIndex.assign(map.begin(), map.begin() + largest + 1);

  // Entry 0 is a spare, so that the index of a region is also its position in the table.
  regions.regionTable.assign(static_cast<size_t>(count) + 1, RegionRecord{});
  for (int32_t i = 1; i <= nrows; ++i) {
    for (int32_t j = 1; j <= ncols; ++j) {
      if (geometry.zoneGrid[i][j] == nodata || grid[i][j] == nodata) continue;
      RegionRecord& r = regions.regionTable[static_cast<size_t>(
          regions.regionCodeToIndex[static_cast<size_t>(static_cast<int32_t>(grid[i][j]))])];
      // These fields first hold sums and become means in the loop below.
      r.meanRowExact += i;
      r.meanColExact += j;
      r.cellCount += 1;
    }
  }
  for (int32_t k = 1; k <= count; ++k) {
    RegionRecord& r = regions.regionTable[static_cast<size_t>(k)];
    if (r.cellCount == 0) continue;  // its cells all hold the nodata value itself
    r.meanRowExact /= r.cellCount;
    r.meanColExact /= r.cellCount;
    // The whole-number position is cut off, not rounded: cells in rows 2, 2 and 4 have the mean
    // 2.67 and give row 2.
    r.meanRow = static_cast<int32_t>(r.meanRowExact);
    r.meanCol = static_cast<int32_t>(r.meanColExact);
  }
  // These pointers stay valid only while regionTable and regionCodeToIndex are neither resized nor
  // reassigned.
  regions.regionSet.regions = regions.regionTable.data();
  regions.regionSet.codeToIndex = regions.regionCodeToIndex.data();
  regions.regionSet.count = count;
  regions.regionSet.largestCode = largest;
}

// Expects ranked regions and registered blend grids; row[0] is used without a null test.
void defaultini::GenerateRegionWeights() {
  *out << "generating region weight grids\n";
  // The distance in cells: 500 with a cellsize of 100 gives a radius of 5.
  const double radius = regions.regionTransitionDistance / cellsize;
  const int32_t count = regions.regionSet.count;
  // A separate pass over the whole grid, because AtCell is given the full region grid and not just
  // one cell. It changes the loaded region grid in memory.
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j)
      if (!(geometry.zoneGrid[i][j] > nodata)) regions.regionGrid[i][j] = nodata;

  float* row[5] = {};
  for (int32_t i = 1; i <= nrows; ++i) {
    // Pointers of grids that were not registered stay null, which the nodata loop below tests for.
    for (int32_t k = 0; k < 5; ++k)
      row[k] = regions.regionBlend[k] != nullptr ? regions.regionBlend[k][i] : nullptr;
    for (int32_t j = 1; j <= ncols; ++j) {
      if (!(geometry.zoneGrid[i][j] > nodata)) {
        for (float* r : row)
          if (r != nullptr) r[j] = nodata;
        continue;
      }
      // With a single region there is nothing to blend, and only the first weight grid exists.
      if (count < 2) {
        row[0][j] = 1;
        continue;
      }
      const regionweights::Blend b =
          regionweights::AtCell(regions.regionGrid, nrows, ncols, i, j, radius, count, nodata);
      row[0][j] = b.weight1;
      row[1][j] = b.region2;
      row[2][j] = b.weight2;
      // With two regions the last two row pointers are null, so they must not be written.
      if (count >= 3) {
        row[3][j] = b.region3;
        row[4][j] = b.weight3;
      }
    }
    *out << ".";
  }
  *out << "\n";
}
