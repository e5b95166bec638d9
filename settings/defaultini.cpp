/*
 * Drives the model's start-up as a numbered sequence, hands the resulting settings over and
 * releases everything at the end. The control file is compiled and its tables are read first, then
 * the grids are loaded, and the later steps rank, derive and check grids from both. The steps
 * share the grid store and the members filled by earlier steps, so their order matters. The
 * settings handed over point into tables owned here and are valid only until the release.
 */
#include "defaultini.h"
#include "core/StringHelpers.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

defaultini::defaultini(int32_t& error, std::ostream& stream, std::string_view controlPath,
                       int32_t variantValue, gridinfo* store)
    : modelobject(stream, controlPath) {
  error = 0;
  try {
    *out << "file " << "defltuzr" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
    objectName = "defaults";
    variant = variantValue;
    gridStore = store;
    // Layers count from 1, so element 0 is only a placeholder.
    vegetation.landuseLayerGrids.assign(1, nullptr);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

// ---- start-up sequence ---------------------------------------------------------

void defaultini::InitStep(bool& done) {
  done = false;
  // The counter rises before the step runs, so the first call runs step 1 and the 23rd sets done.
  // A step that throws is already counted, and another call would go on with the next one.
  const int32_t step = ++stepCounter;
  switch (step) {
    case 1: {
      std::string compiled;
      CompileSymbols(controlFileName, compiled);
      // From here on the name is that of the compiled copy, which is what OpenCompiledCopy opens.
      controlFileName = compiled;
      settings.controlFileName = compiled;
      ReadOutputAndMeteoSettings();
      minToIntEnd = settings.minToIntEnd;
      // Minutes to hours: 90 becomes 1.5.
      hourShift = minToIntEnd / 60.0f;
      break;
    }
    case 2:
      OpenCompiledCopy("Fehler beim Oeffnen ", 28);
      ReadZoneAndStandardGrids();
      break;
    case 3:
      ReadModelTime();
      endHourIndex = HourIndex(endDate);
      break;
    case 4:
      ReadMultilayerLanduse(variant);
      ReadLanduseTable(variant);
      break;
    case 5:
      ReadSoilTable(variant);
      break;
    case 6:
      irrigationSwitch = 0;
      ReadIrrigationTable(variant);
      ReadRadiationCorrection();
      CloseCompiledCopy("Fehler beim schliessen ");
      break;
    case 7:
      vegetation.landuseLayerGrids.assign(1, nullptr);
      ReadZoneGrid(&ncols, &nrows, &xllcorner, &yllcorner, &cellsize, &nodata);
      geometry.zoneGrid = gridStore[1].data;
      break;
    case 8:
      // Entry 1 is the zone grid and entry 2 the elevation, so the loop reads one grid more than
      // standardGridCount: with a count of 3 it reads entries 2 to 5.
      for (int32_t i = 2; i <= 2 + standardGridCount; ++i) {
        gridinfo& g = gridStore[i];
        ReadGrid(g.fileName, g.data, g.fillcode, true, true);
        Own(i);
      }
      ReadVariableGrids();
      break;
    case 9:
      // Without the optional grid the pointer stays null, and RankZones is given that null as its
      // weights.
      geometry.relCellArea = FindGrid(gridname::RelCellArea) != 0
                                 ? gridStore[GetGridIndex(gridname::RelCellArea)].data
                                 : nullptr;
      cellWeights = geometry.relCellArea;
      break;
    case 10:
      RankZones(gridStore, geometry.relCellArea, &ncols, &nrows, &nodata);
      // Its codes are strictly ascending: more of them than zones cannot
      // all name one.
      if (settings.outputListCount > zoneSet.count) {
        *out << "the output list names " << settings.outputListCount
             << " subbasins, but the zone grid " << gridStore[1].fileName << " has only "
             << zoneSet.count << " zones\n";
        ControlFileError("number of subbasins in output list", objectName);
      }
      break;
    case 11:
      CreateCellSizeGrids();
      break;
    case 12:
      CreateCoordinateGrids();
      break;
    case 13:
      geometry.elevation = gridStore[2].data;
      geometry.maxElevation = GridMaximum(2);
      WarnOfMissingElevations();
      break;
    case 14: {
      CheckLanduseCodes(FindGrid(gridname::Landuse));
      if (tables.multilayerTable.size() > 1) {
        GetGridIndex(gridname::Landuse);  // the layers are built from it
        CreateLanduseLayerGrids();
      } else {
        // One land-use layer: the "landuse" grid itself, known from here on
        // as "landuse1".
        const int32_t i = GetGridIndex(gridname::Landuse);
        // Two elements make layer 1 reachable at index 1; element 0 points to the same grid.
        vegetation.landuseLayerGrids.assign(2, gridStore[i].data);
        // The renaming must follow the code check above, which still looks the grid up under its
        // plain name.
        gridStore[i].internalName = gridname::OfLayer(gridname::Landuse, 1);
        vegetation.landuseLayers = 1;
      }
      break;
    }
    case 15:
      // Needs the layer count that the step before has set.
      CreateVegetationGrids(vegetation.landuseLayers);
      break;
    case 16:
      if (irrigationSwitch != 0)
        CheckIrrigationCodes(FindGrid(gridname::IrrigationCodes));
      else
        tables.irrigationTable.clear();
      break;
    case 17:
      CheckSoilCodes(FindGrid(gridname::SoilTypes));
      break;
    case 18:
      if (variant == 1) CreateSoilParameterGrids();
      break;
    case 19:
      ComputeSlopeAspect();
      break;
    case 20:
      CheckGlacierSubbasins();
      break;
    case 21:
      ReadRegionTransition();
      break;
    case 22:
      ReadExternalCoupling();
      break;
    default:
      if (controlFile != nullptr) CloseCompiledCopy("error closing ");
      infoInterval = 1;
      // Until the first step ends, the stored date is the run's start.
      currentDate = startDate;
      done = true;
      break;
  }
}

void defaultini::OpenCompiledCopy(std::string_view message, int32_t code) {
  // Closing a copy that is still open keeps its handle from leaking and makes reading start at the
  // top again.
  if (controlFile != nullptr) std::fclose(controlFile);
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    // errno is saved first because the output that follows may change it.
    const int reason = errno;
    *out << message << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(code);
  }
}

void defaultini::CloseCompiledCopy(std::string_view message) {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  // After fclose the handle is invalid even when closing failed, so it is dropped before the throw
  // and cannot be closed twice.
  controlFile = nullptr;
  if (rc != 0) {
    *out << message << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

void defaultini::GetSettings(ModelSettings& s) {
  s = std::move(settings);
  // The moved-from block is reset to its defaults, so Settings() no longer shows the values read.
  // The fields below are filled from the members, which stay here.
  settings = ModelSettings{};
  s.zones = zoneSet;
  // A pointer into this object's vector, not a copy: changing the vector's size or calling
  // ClearMemory ends its validity.
  s.rowExtents = geometry.rowExtentTable.data();
  s.ncols = ncols;
  s.nrows = nrows;
  s.xllcorner = xllcorner;
  s.yllcorner = yllcorner;
  s.cellsize = cellsize;
  s.nodata = nodata;
  s.start = startDate;
  s.end = endDate;
  s.gridCount = standardGridCount;
  s.regions = regions.regionSet;
  s.irrigationTable = variant == 2 && !tables.irrigationTable.empty()
                          ? tables.irrigationTable.data()
                          : nullptr;
}

void defaultini::EndOfStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  // The date is stored even when there are no variable grids to write.
  currentDate = StepDate{hour, day, month, year};
  if (variableGridCount <= 0) return;
  for (int32_t i = firstVariableGrid; i < firstVariableGrid + variableGridCount; ++i)
    GridOutput2D(i);
}

void defaultini::ForgetPhenologyEnd() {
  // To suppress the end state this has to be called before ClearMemory, which writes it. The owned
  // store entries are not touched and are still freed there.
  phenology.phenologyStacks.clear();
  phenology.phenologyStackIndex.clear();
}

void defaultini::ClearMemory() {
  // A failed write of the end state still releases everything before its
  // code goes up.
  std::optional<ErrorCode> failed;
  ReleaseCoupling();
  try {
    // Has to come before the grids are freed below, since it writes their contents.
    WritePhenologyEnd();
  } catch (const ErrorCode& e) {
    failed = e;
  }
  ReleaseLanduseTables();
  tables.irrigationTable.clear();
  irrigationSwitch = 0;
  vegetation.landuseLayerGrids.clear();
  readGridFlags.clear();
  if (gridStore != nullptr) {
    // Only entries registered through Own are freed. nrows, ncols and topLayer must still be those
    // of the allocation, as they give the bounds to free.
    for (int32_t i : ownedEntries) {
      gridinfo& g = gridStore[i];
      if (g.data != nullptr) FreeMatrix(g.data, 1, nrows, 1, ncols);
      if (g.layered != nullptr) FreeMatrix3D(g.layered, 1, nrows, 1, ncols, g.topLayer);
      g.data = nullptr;
      g.layered = nullptr;
      ReleaseGrid(i);
    }
  }
  ownedEntries.clear();
  ForgetSoilGrids();
  tables.soilTable.clear();
  // Pointed into the table just cleared.
  settings.soilTable = nullptr;
  rowExtents = nullptr;
  geometry.rowExtentTable.clear();
  geometry.zoneCodeToIndex.clear();
  geometry.zoneTable.clear();
  zoneSet = ZoneSet{};
  regions.regionTable.clear();
  regions.regionCodeToIndex.clear();
  regions.regionSet = RegionSet{};
  modelobject::ClearMemory();
  if (failed) throw *failed;
}

