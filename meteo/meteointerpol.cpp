// Construction, the small operations and the release of meteointerpol.
#include "meteointerpol.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "core/GridNames.h"
#include "core/ZoneAccumulators.h"

namespace {
constexpr int32_t kNoRelCellArea = 74;
constexpr int32_t kBadMethod = 53;
constexpr int32_t kDifferentStations = 73;

// The format attribute has the compiler check the arguments against the printf string. It stands
// on a declaration of its own because GCC does not accept it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A va_list can be walked once. The measuring pass uses up the copy, and args stays fresh for
  // the pass that writes.
  va_list copy;
  va_copy(copy, args);
  // With a null buffer of size 0, vsnprintf returns the length the text needs without its
  // terminator, or a negative number on failure, which ends as an empty string.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  // The extra 1 is for the terminating zero, which lands on the terminator the string already
  // holds. For a text of 5 characters, vsnprintf may write 6.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}
}  // namespace

// Both kinds of exception end as one ErrorCode: its value goes into error for the caller, then it
// is thrown again, so a failed object does not come into being. storeIndex is set before
// Construct, which registers the result grid under it.
meteointerpol::meteointerpol(int32_t& error, std::ostream& stream, const SubmodelArgs& args,
                             std::string_view variable, int32_t index,
                             const RegionSet* regions, const StepDate& start)
    : modelobject(stream, args.controlFileName), storeIndex(index) {
  error = 0;
  startDate = start;
  try {
    Construct(args, variable, regions);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
  if (error != 0) {
    // A constructor that throws does not get its destructor run, so the raw matrices have to be
    // freed by hand here. Members such as the unique_ptrs are still destroyed by the language.
    FreeGrids();
    throw ErrorCode(error);
  }
}

// After ClearMemory the grid pointers are null, so this frees nothing twice.
meteointerpol::~meteointerpol() { FreeGrids(); }

// Method 2 works from regression files and method 9 from a list of grids. Method 3 needs both
// station and regression files, so it is true here and in UsesRegression.
bool meteointerpol::UsesStationFiles() const {
  return settings.method == 1 || (settings.method >= 3 && settings.method <= 8);
}

// The order matters: the common arguments and grid pointers come first, then the settings, and
// what follows ReadSettings depends on the method chosen there. A throw at any point leaves a
// partly built object, which the constructor hands to FreeGrids.
void meteointerpol::Construct(const SubmodelArgs& args, std::string_view variable,
                              const RegionSet* regions) {
  *out << "file " << "meteoint" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  registry = args.registry;
  registryCapacity = args.registryCapacity;
  minToIntEnd = args.minToIntEnd;
  xllcorner = args.xllcorner;
  yllcorner = args.yllcorner;
  cellsize = args.cellsize;
  nodata = args.nodata;
  infoInterval = args.progressInterval;
  outputListCount = args.outputListCount;
  outputList = args.outputList;
  gridStore = args.gridStore;
  zoneSet = args.zones;
  rowExtents = args.rowExtents;
  ncols = args.ncols;
  nrows = args.nrows;
  SetEndDate(args.date.year, args.date.month, args.date.day, args.date.hour);
  rotatedXIndex = rotatedYIndex = -1;

  // Index 0 means that the grid was not found. The same convention decides below whether a region
  // or weight grid exists.
  if (FindGrid(gridname::RelCellArea) == 0) {
    *out << "\n-----------------------------------------------------------\n"
            "Talvo-KPR no longer works without a RelCellArea-Grid.\n"
            "If this message appears, then something is wrong with the code,\n"
            "so please contact the author.\n"
            "-----------------------------------------------------------\n\n";
    throw ErrorCode(kNoRelCellArea);
  }
  cellWeights = gridStore[GetGridIndex(gridname::RelCellArea)].data;
  coordX = gridStore[GetGridIndex(gridname::CoordX)].data;
  coordY = gridStore[GetGridIndex(gridname::CoordY)].data;
  // The coordinates in use start as aliases of the plain grids, not as copies, so they must not be
  // freed through cellX or cellY.
  cellX = coordX;
  cellY = coordY;
  // The zone grid and the elevation grid sit in fixed slots 1 and 2 of the store, unlike the grids
  // above, which are looked up by name.
  zoneGrid = gridStore[1].data;
  elevation = gridStore[2].data;

  const bool hasRegions = regions != nullptr && regions->count > 0;
  // Without regression regions the whole domain counts as one region, so loops over 1..regionCount
  // still run once and open one regression file.
  regionCount = hasRegions ? regions->count : 1;
  if (hasRegions) {
    const std::string_view names[4][2] = {
        {"", ""},
        {gridname::RegressionRegions, gridname::RegressionWeights1},
        {gridname::RegressionRegions2, gridname::RegressionWeights2},
        {gridname::RegressionRegions3, gridname::RegressionWeights3}};
    // At most three layers exist, and no more than there are regions: 2 regions look up layers 1
    // and 2, 5 regions look up all three. Row 0 of the name table is a filler that keeps the
    // layers 1-based.
    for (int32_t layer = 1; layer <= 3 && layer <= regionCount; ++layer) {
      const size_t l = ToIndex(layer);
      regionGridIndex[l] = FindGrid(names[l][0]);
      weightGridIndex[l] = FindGrid(names[l][1]);
      // A layer whose grid is absent keeps its null pointer and gets no index table.
      if (regionGridIndex[l] != 0) regionGrids[l] = gridStore[regionGridIndex[l]].data;
      if (weightGridIndex[l] != 0) weightGrids[l] = gridStore[weightGridIndex[l]].data;
      if (regionGrids[l] != nullptr) {
        regionIndices[l] = interpolation::RegionIndices(regionGrids[l], nrows, ncols,
                                                        regions->codeToIndex,
                                                        regions->largestCode);
        // The layer keeps a raw pointer into this vector, so regionIndices must not be resized or
        // reassigned while layers is in use.
        layers.index[l] = regionIndices[l].data();
      }
      layers.weight[l] = weightGrids[l];
    }
    // Rows are stored with their unused column 0, as in CellIndex. With 100 columns the stride is
    // 101, and cell (2, 3) is element 2 * 101 + 3 = 205.
    layers.stride = static_cast<size_t>(ncols) + 1;
    layers.table = regions->regions;
    layers.count = regions->count;
  }

  objectName = variable;
  ReadSettings();
  // This needs the method from the settings, and it runs before the result grid is allocated and
  // registered.
  RefuseCellsWithoutElevation();

  // The bounds are inclusive and start at 0, though the cells count from 1. Whoever frees the
  // matrix must pass the same bounds.
  result = NewMatrix(0, nrows, 0, ncols);
  RegisterGrid(storeIndex, settings.resultGrid, result, nullptr, 1, objectName, settings.writeCode);
  for (int32_t i = 0; i <= nrows; ++i)
    for (int32_t j = 0; j <= ncols; ++j) result[i][j] = nodata;

  // For these scenario methods the grid of the start month is loaded now, and the month is
  // remembered in scenarioMonth.
  if (settings.SzenUse == 1 && (settings.SzenMeth == 5 || settings.SzenMeth == 6)) {
    scenarioMonth = startDate.month;
    const std::string& name = settings.scenarioGrids[ToIndex(static_cast<int32_t>(scenarioMonth))];
    // Filled as every later month's grid is.
    ReadGrid(name, scalingGrid, 1, true, true);
    // The scaling grid takes the store slot right after the result grid, so in this case the
    // variable occupies two slots.
    scalingIndex = storeIndex + 1;
    RegisterGrid(scalingIndex, name, scalingGrid, nullptr, 1, "scalinggrid_" + objectName, 0);
  }

  // The placeholder date is the negative of the truncated missing limit, less 1: a limit of 9998
  // gives -9999 in all four fields. It stands until the input files supply a real date.
  const int64_t noDate = -static_cast<int64_t>(settings.missingLimitTruncated) - 1;
  currentDate = StepDate{noDate, noDate, noDate, noDate};
  endOfData = 0;

  // An unknown method gets an empty description here and is refused just below.
  BuildDescription();
  if (settings.method < 1 || settings.method > 9) {
    *out << "error! interpolation method has to range from 1..9 (here: " << settings.method
         << ")\n";
    throw ErrorCode(kBadMethod);
  }

  // The grid a step reads (method 9) or the spline pass writes (7, 8); the
  // result grid keeps the final values of the last step.
  if (settings.method >= 7) methodGrid = NewMatrix(0, nrows, 0, ncols);

  // The statistic is given a raw pointer to these accumulators, so the vector is filled before the
  // statistic is built. ClearMemory takes them down in the reverse order.
  zoneAccumulators = ZoneAccumulators(zoneSet);
  int32_t statError = 0;
  statistic = std::make_unique<zonalstatistic>(
      statError, *out, registry, registryCapacity, cellWeights, nrows, ncols,
      zoneAccumulators.data(), zoneSet.count, settings.statcode, 3, settings.statisticFile,
      outputListCount, outputList);
  // The statistic reports failure through statError, which is turned into the exception the
  // constructor expects.
  if (statError != 0) throw ErrorCode(statError);
  statistic->WriteHeader(description, "", registry, registryCapacity);

  if (UsesStationFiles()) {
    for (int32_t f = 0; f < settings.stationFileCount; ++f) {
      stationFiles[ToIndex(f)] = std::make_unique<StationFile>(
          *out, settings.stationFiles[ToIndex(f)], objectName,
          settings.additionalColumns[ToIndex(f)], settings.missingLimit);
      // The table starts with the placeholder date, and FindStartDate then positions the file.
      stationFiles[ToIndex(f)]->table.date = currentDate;
      ReadStationHeader(f);
      // The comparison needs both station tables, so it waits until the second header has been
      // read, and it comes before the search for the start date.
      if (f == 1) CheckSameStations();
      FindStartDate(f);
    }
    // The geometry is set up once, after the headers of all the station files are in.
    SetUpStationGeometry();
    // The first station file sets the date of the variable, also for methods that read two.
    currentDate = stationFiles[0]->table.date;
  }
  if (UsesRegression()) {
    // Regions count from 1, so element 0 stays empty and the size is one more than the region
    // count.
    regressionFiles.resize(ToIndex(regionCount) + 1);
    regressions.assign(ToIndex(regionCount) + 1, interpolation::Regression{});
    for (int32_t k = 1; k <= regionCount; ++k) {
      regressionFiles[ToIndex(k)] = std::make_unique<RegressionFile>(
          *out, settings.regressionFiles[ToIndex(k)], objectName);
      OpenRegressionFile(k);
    }
  }
  if (settings.method == 9) {
    // Method 9 has no stations: the first station file name of the settings is the path of the
    // grid list here.
    gridList = std::make_unique<GridList>(*out, settings.stationFiles[0], objectName,
                                          settings.additionalColumns[0]);
    FindStartInGridList();
    currentDate = gridList->Date();
  }
}

// Builds the text that goes into the header of the statistic. Methods that share a case choose
// between two formats but pass one argument list, so both formats must keep the same conversions
// in the same order.
void meteointerpol::BuildDescription() {
  const InterpolationSettings& s = settings;
  const char* var = objectName.c_str();
  const char* first = s.stationFiles[0].c_str();
  const char* second = s.stationFiles[1].c_str();
  const char* zones = gridStore[1].fileName.c_str();
  const char* control = controlFileName.c_str();
  const int32_t ac0 = s.additionalColumns[0];
  const int32_t ac1 = s.additionalColumns[1];
  const double weight = s.idwWeight;
  const double distance = s.maxDistanceGiven;
  switch (s.method) {
    case 1:
      description = Format(
          "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = %8.0f, "
          "control file %s, additional columns: %d",
          var, first, zones, weight, distance, control, ac0);
      break;
    case 2:
      description = Format("%s interpolated with regression from ", var);
      for (int32_t k = 1; k <= regionCount; ++k)
        description = Format("%s %s,", description.c_str(), s.regressionFiles[ToIndex(k)].c_str());
      description = Format("%s zones from %s, control file: %s", description.c_str(), zones, control);
      break;
    case 3:
      description = Format(
          "%s interpolated with idh+regression from %s, zones from %s,weighting = %4.1f, fraction "
          "distance: = %4.1f max distance = %8.0f, control file %s, additional columns: %d",
          var, first, zones, weight, static_cast<double>(s.idwFraction), distance, control, ac0);
      break;
    case 4:
    case 5:
      description = Format(s.method == 4
                               ? "%s interpolated with Thiessen from %s, zones from %s, control "
                                 "file %s, additional columns: %d"
                               : "%s interpolated with bilinear interpolation from %s, zones from "
                                 "%s, control file %s, additional columns: %d",
                           var, first, zones, control, ac0);
      break;
    case 6:
    case 8:
      // The arguments alternate between file name and column number: gradients come from the first
      // station file, residuals from the second.
      description = Format(s.method == 6
                               ? "%s interpolated with bilinear interpolation of gradients (%s, "
                                 "add. col.: %d) and residuals (%s, add. col.: %d), linearly "
                                 "combined, zones from %s, control file %s"
                               : "%s interpolated with bicubic spline interpolation of gradients "
                                 "(%s, add. col.: %d) and residuals (%s, add. col.: %d), linearly "
                                 "combined, zones from %s, control file %s",
                           var, first, ac0, second, ac1, zones, control);
      break;
    case 7:
    case 9:
      description = Format(s.method == 7
                               ? "%s interpolated with bicubic spline interpolation (%s, add. "
                                 "col.: %d), zones from %s, control file %s"
                               : "%s read in from grids containing already interpolated data (%s, "
                                 "add. col.: %d) zones from %s, control file %s",
                           var, first, ac0, zones, control);
      break;
    default:
      description.clear();
      break;
  }
}

// Stations are matched by their position in the files, so the same stations in another order are
// refused too. The comparison is exact, without a tolerance, and stops at the first station that
// differs.
void meteointerpol::CheckSameStations() {
  const StationTable& a = stationFiles[0]->table;
  const StationTable& b = stationFiles[1]->table;
  const std::string& firstFile = settings.stationFiles[0];
  const std::string& secondFile = settings.stationFiles[1];
  // Equal counts are settled first, because the loop below uses one index for both tables.
  if (a.count != b.count) {
    *out << "\n\n------- Error 73 in Interpolation input data ---------\n"
         << "meteorological station files " << secondFile << " \nand " << firstFile
         << " contain a different number of stations \n(" << b.count << " and " << a.count
         << ", resp.)\n"
         << "these data has to be identical in both files for interpolation method 6\n"
         << "------- Program terminated due to input data error ---------\n\n";
    throw ErrorCode(kDifferentStations);
  }
  for (int32_t i = 1; i <= a.count; ++i) {
    const size_t k = ToIndex(i);
    if (b.altitude[k] == a.altitude[k] && b.x[k] == a.x[k] && b.y[k] == a.y[k]) continue;
    *out << "\n\n------- Error 73 in Interpolation input data ---------\n"
         << "Altitude and/or coordinates of station " << i << " are different in\n"
         << "meteorological station files " << secondFile << "\nH: " << b.altitude[k]
         << ",\tX: " << b.x[k] << "\tY: " << b.y[k] << "\nand\n"
         << firstFile << "\nH: " << a.altitude[k] << ",\tX: " << a.x[k] << "\tY: " << a.y[k]
         << "\n"
         << "These data has to be identical in both files for interpolation method 6\n"
         << "------- Program terminated due to input data error ---------\n\n";
    throw ErrorCode(kDifferentStations);
  }
}

// The arguments run from hour to year, the reverse of the order SetEndDate takes.
void meteointerpol::GetDate(int64_t& hour, int64_t& day, int64_t& month, int64_t& year) const {
  hour = currentDate.hour;
  day = currentDate.day;
  month = currentDate.month;
  year = currentDate.year;
}

void meteointerpol::StopAtCurrentDate() {
  SetEndDate(currentDate.year, currentDate.month, currentDate.day, currentDate.hour);
}

void meteointerpol::FlushStatistics() {
  // The statistic is gone after ClearMemory, and the call then does nothing.
  if (statistic) statistic->Flush();
}

void meteointerpol::OutputResultGrid() {
  // Without sums already begun for this step, the full output routine does the whole job.
  // Otherwise just the closing part remains, and the flag is reset so that it applies to one step.
  if (!outputBegun) {
    GridOutput2D(storeIndex);
    return;
  }
  outputBegun = false;
  EndOutputs();
}

// Serves the destructor and a failed constructor, so any pointer may still be null, gridStore
// included. nrows and ncols must still be those of the allocation.
void meteointerpol::FreeGrids() {
  if (gridList) gridList->Close();
  FreeMeshData();
  if (scalingGrid != nullptr) {
    // The store entry is cleared only while it still points to this matrix. An entry that has
    // since been given another grid is left alone.
    if (gridStore != nullptr && gridStore[scalingIndex].data == scalingGrid)
      gridStore[scalingIndex].data = nullptr;
    FreeMatrix(scalingGrid, 0, nrows, 0, ncols);
    scalingGrid = nullptr;
  }
  if (result != nullptr) {
    if (gridStore != nullptr && gridStore[storeIndex].data == result)
      gridStore[storeIndex].data = nullptr;
    FreeMatrix(result, 0, nrows, 0, ncols);
    result = nullptr;
  }
}

// The weights are held by shared pointers, so their memory is returned once the last holder has
// let go. The sharer belongs to the passes of idwWeights and is dropped first.
void meteointerpol::ReleaseStepWeights() {
  idwSharer.reset();
  idwWeights.reset();
}

// The orderly release at the end of a run, while the object itself lives on. Grids leave the store
// before their memory is freed, so the store is not left with a dangling pointer, and the pointers
// set to null keep the later FreeGrids from freeing them again.
void meteointerpol::ClearMemory() {
  if (scalingGrid != nullptr) {
    ReleaseGrid(scalingIndex);
    FreeMatrix(scalingGrid, 0, nrows, 0, ncols);
    scalingGrid = nullptr;
  }
  settings.scenario.clear();
  ReleaseStepWeights();
  if (result != nullptr) {
    ReleaseGrid(storeIndex);
    FreeMatrix(result, 0, nrows, 0, ncols);
    result = nullptr;
  }
  if (rotatedXGrid != nullptr) ReleaseGrid(rotatedXIndex);
  if (rotatedYGrid != nullptr) ReleaseGrid(rotatedYIndex);
  if (statistic) {
    // Finish has to come before the reset, and both before zoneAccumulators is cleared, since the
    // statistic was built on that memory.
    statistic->Finish();
    statistic.reset();
  }
  FreeMeshData();
  if (gridList) gridList->Close();
  gridList.reset();
  stationFiles[0].reset();
  stationFiles[1].reset();
  regressionFiles.clear();
  regressions.clear();
  zoneAccumulators.clear();
  description.clear();
  modelobject::ClearMemory();
}

// Applies to the methods that use altitude: regression (2, 3) and gradients with residuals (6, 8).
// The grid is scanned to the end before the throw, so one message gives the total as well as the
// first cell.
void meteointerpol::RefuseCellsWithoutElevation() const {
  const int32_t m = settings.method;
  if (m != 2 && m != 3 && m != 6 && m != 8) return;
  int64_t count = 0;
  int32_t firstRow = 0, firstCol = 0;
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j) {
      // A cell belongs to the domain when its zone lies above nodata. With nodata -9999, zone 3
      // with elevation -9999 is counted, while a cell with zone -9999 is skipped whatever its
      // elevation. A NaN elevation fails the comparison and is counted as missing too.
      if (!(zoneGrid[i][j] > nodata) || elevation[i][j] > nodata) continue;
      // The count is tested before it is raised, so the position is stored for the first hit in
      // row order and not overwritten by later ones.
      if (count++ == 0) {
        firstRow = i;
        firstCol = j;
      }
    }
  if (count == 0) return;
  // The altitude terms would take nodata for an elevation.
  *out << "error in " << objectName << ": interpolation method " << m
       << " depends on the elevation, but " << count << " cells of the model domain have none in "
       << gridStore[2].fileName << ", the first in row " << firstRow << ", col " << firstCol
       << "\n";
  throw ErrorCode(errcode::GridHole);
}
