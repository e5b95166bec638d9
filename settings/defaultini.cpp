#include "defaultini.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>

defaultini::defaultini(int32_t& error, std::ostream& stream, std::string_view controlFile,
                       int32_t variantValue, gridinfo* store)
    : modelobject(stream, controlFile) {
  error = 0;
  try {
    *out << "file " << "defltuzr" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
    objectName = "defaults";
    variant = variantValue;
    gridStore = store;
    landuseLayerGrids.assign(1, nullptr);
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

// ---- start-up sequence ---------------------------------------------------------

void defaultini::InitStep(bool& done) {
  done = false;
  const int32_t step = ++stepCounter;
  switch (step) {
    case 1: {
      std::string compiled;
      CompileSymbols(controlFileName, compiled);
      controlFileName = compiled;
      settings.controlFileName = compiled;
      ReadOutputAndMeteoSettings();
      minToIntEnd = settings.minToIntEnd;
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
      ReadIrrigationTable(variant);
      ReadRadiationCorrection();
      CloseCompiledCopy("Fehler beim schliessen ");
      break;
    case 7:
      landuseLayerGrids.assign(1, nullptr);
      ReadZoneGrid(&ncols, &nrows, &xllcorner, &yllcorner, &cellsize, &nodata);
      zoneGrid = gridStore[1].data;
      break;
    case 8:
      for (int32_t i = 2; i <= 2 + standardGridCount; ++i) {
        gridinfo& g = gridStore[i];
        ReadGrid(g.fileName, g.data, g.fillcode, true, true);
        Own(i);
      }
      ReadVariableGrids();
      break;
    case 9:
      relCellArea = FindGrid("RelCellArea") != 0 ? gridStore[GetGridIndex("RelCellArea")].data
                                                 : nullptr;
      cellWeights = relCellArea;
      break;
    case 10:
      RankZones(gridStore, relCellArea, &ncols, &nrows, &nodata);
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
      elevation = gridStore[2].data;
      maxElevation = GridMaximum(2);
      break;
    case 14: {
      CheckLanduseCodes(FindGrid("landuse"));
      if (multilayerTable.size() > 1) {
        GetGridIndex("landuse");  // the layers are built from it
        CreateLanduseLayerGrids();
      } else {
        // One land-use layer: the "landuse" grid itself, known from here on
        // as "landuse1".
        const int32_t i = GetGridIndex("landuse");
        landuseLayerGrids.assign(2, gridStore[i].data);
        gridStore[i].internalName += "1";
        landuseLayers = 1;
      }
      break;
    }
    case 15:
      CreateVegetationGrids(landuseLayers);
      break;
    case 16:
      // The irrigation sections are not read in this system: no codes to check.
      break;
    case 17:
      CheckSoilCodes(FindGrid("soil_types"));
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
  if (controlFile != nullptr) std::fclose(controlFile);
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    *out << message << controlFileName << "\n";
    throw ErrorCode(code);
  }
}

void defaultini::CloseCompiledCopy(std::string_view message) {
  if (controlFile == nullptr) return;
  const int rc = std::fclose(controlFile);
  controlFile = nullptr;
  if (rc != 0) {
    *out << message << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

void defaultini::GetSettings(ModelSettings& s) {
  s = std::move(settings);
  settings = ModelSettings{};
  s.zones = zoneSet;
  s.rowExtents = rowExtentTable.data();
  s.ncols = ncols;
  s.nrows = nrows;
  s.xllcorner = xllcorner;
  s.yllcorner = yllcorner;
  s.cellsize = cellsize;
  s.nodata = nodata;
  s.start = startDate;
  s.end = endDate;
  s.gridCount = standardGridCount;
  s.regions = regionSet;
}

void defaultini::EndOfStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  currentDate = StepDate{hour, day, month, year};
  if (variableGridCount <= 0) return;
  for (int32_t i = firstVariableGrid; i < firstVariableGrid + variableGridCount; ++i)
    GridOutput2D(i);
}

void defaultini::ClearMemory() {
  // A failed write of the end state still releases everything before its
  // code goes up.
  std::optional<ErrorCode> failed;
  try {
    WritePhenologyEnd();
  } catch (const ErrorCode& e) {
    failed = e;
  }
  ReleaseLanduseTables();
  landuseLayerGrids.clear();
  readGridFlags.clear();
  if (gridStore != nullptr) {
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
  soilTable.clear();
  settings.soilTable = nullptr;
  rowExtents = nullptr;
  rowExtentTable.clear();
  zoneCodeToIndex.clear();
  zoneTable.clear();
  zoneSet = ZoneSet{};
  regionTable.clear();
  regionCodeToIndex.clear();
  regionSet = RegionSet{};
  modelobject::ClearMemory();
  if (failed) throw *failed;
}

// Steps whose operations come with the vegetation grids, the irrigation and
// the external coupling; until then they leave the start-up as it is.
void defaultini::ReadIrrigationTable(int32_t) {}
void defaultini::CheckIrrigationCodes(int32_t) {}
void defaultini::ReadExternalCoupling() {}
