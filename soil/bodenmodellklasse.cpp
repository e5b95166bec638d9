/*
 * Builds the soil model at start-up, reads its control-file lines and releases it again. Construct
 * runs the set-up in a fixed order, since later steps read members that earlier ones fill.
 * ClearMemory writes the last output before it finishes the statistics and frees the owned grids.
 * FreeOwned, called by the destructor, takes what is still allocated; both null the pointers they
 * free, so neither frees a matrix twice.
 */
#include "bodenmodellklasse.h"

#include <cmath>
#include <ostream>

#include "core/GridNames.h"
#include "settings/MultilayerLanduseRecord.h"

bodenmodellklasse::bodenmodellklasse(int32_t& error, std::ostream& stream,
                                     const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  SetUpIfOn(error, [this] { Construct(); });
}

bodenmodellklasse::~bodenmodellklasse() { FreeOwned(); }

// While the constructor runs, the virtual steps called here, such as RankZones and
// ReadStorageFile, resolve to this class's versions even for a derived object.
void bodenmodellklasse::Construct() {
  *out << "file " << "bodenmod" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
  // Every conversion divides by the interval or scales with it.
  if (!(interval > 0) || !std::isfinite(interval)) {
    *out << "\nthe time interval " << interval << " minutes in the section [" << objectName
         << "] is not above 0\n";
    throw ErrorCode(10);
  }
  settings.LayerCount = LanduseLayerCount(multilayerTable);
  ReadSettingLines();
  RankZones();
  CompleteSubbasins();
  LinkInputGrids();
  SetUpFlowTimes();
  CreateStatistics();
  const int32_t n = zoneSet.count;
  parameters.Resize(n);
  state.Resize(n);
  // FreeMatrix is given the same bounds 0..n + 1 later, so zoneSet.count has to stay unchanged
  // until the matrix is freed; ClearMemory resets zoneSet only after that.
  RunoffMatrix = NewMatrix(0, 1, 0, n + 1);
  ReadParameterTable();
  // The initial deficit and interflow storage are computed from the parameter table, so the table
  // is read first.
  RegisterStateGrids();
  // Rescales the linked ksat grid to mm per step and turns the topographic index into a deficit
  // offset, both in place: a second call would convert them again.
  InitialState();
  // Links iceFirn, which ClassifyCells tests before the lake codes: a cell that is both becomes a
  // glacier cell.
  SetGlacierFlags();
  ReadLakeModel("[lake_model]");
  ClassifyCells();
  PrepareCells();
  // Comes last because the stored values replace those the initial state has just set.
  if (settings.StorageReadFlag != 0) ReadStorageFile();
}

void bodenmodellklasse::ReadSettingLines() {
  FILE* f = controlFile;
  ReadValue(f, settings.Methode, "Methode fuer ", line1);
  // Same order as settings.grids, not as OwnedGrid: entries 6 and 7 are QD and QI, while owned[6]
  // is the old soil storage. RegisterStateGrids maps one to the other.
  static constexpr const char* kGridLabels[8][2] = {
      {"Name des Saettigungsdefizit-Grids fuer ", "Writegrid Saettigungsdefizit in "},
      {"Name des SUZ-Grids fuer ", "Writegrid Drainage in "},
      {"Name des SIF-Grids fuer ", "Writegrid Drainage in "},
      {"Name des SBia-Grids fuer ", "Writegrid SBia-Grid in "},
      {"Name des nFKia-Grids fuer ", "Writegrid nFKia-Grid in "},
      {"Name des SSP-Grids fuer ", "Writegrid SSP-Grid in "},
      {"Name des QD-Grids fuer ", "Writegrid QD-Grid in "},
      {"Name des QI-Grids fuer ", "Writegrid QI-Grid in "}};
  for (int g = 0; g < 8; ++g) {
    ReadValue(f, settings.grids[g].fileName, kGridLabels[g][0], line1);
    ReadWritegrid(f, settings.grids[g].writeCode, kGridLabels[g][1], line1,
                  settings.grids[g].fileName);
  }
  ReadValue(f, settings.peakflowFileName, "Name des Peakflow-Grids fuer ", line1);
  // The QBB line carries the QB label and is read whatever the method.
  static constexpr const char* kStatisticLabels[9] = {
      "Name des QDstatfiles fuer ",  "Name des QIstatfiles fuer ", "Name des QBstatfiles fuer ",
      "Name des QBstatfiles fuer ",  "Name des Qgstatfiles fuer ", "Name des SBstatfiles fuer ",
      "Name des SUZstatfiles fuer ", "Name des SIFstatfiles fuer ", "Name des SDstatfiles fuer "};
  for (int s = 0; s < 9; ++s)
    ReadStatistic(f, settings.statistics[s].fileName, settings.statistics[s].statcode,
                  kStatisticLabels[s], line1);
}

FloatMatrix bodenmodellklasse::GetRunoffMatrix() const {
  return moduleSwitch == 1 ? RunoffMatrix : nullptr;
}

const std::string* bodenmodellklasse::GetStorageFileName() const {
  return moduleSwitch != 0 ? &settings.StorageFileName : nullptr;
}

void bodenmodellklasse::FlushStatistics() {
  if (moduleSwitch == 0) return;
  // The QBB statistic is created only for method 2, so its entry may be null.
  for (auto& s : statistics)
    if (s) s->Flush();
}

void bodenmodellklasse::ClearMemory() {
  if (moduleSwitch > 0) {
    // This output and the storage file need the grids and the state still in place, so both
    // precede the releases below.
    if (status == 1 && owned[kPeakflow] != nullptr) GridOutput2D(ownedIndex[kPeakflow]);
    if (status == 1) WriteStorageFile();
    settings.StorageFileName.clear();
    state.GlacierFlag.clear();
    for (int s : {kStatQD, kStatQI, kStatQB, kStatQg, kStatSB, kStatSUZ, kStatSIF, kStatSD,
                  kStatQBB}) {
      if (statistics[static_cast<size_t>(s)]) statistics[static_cast<size_t>(s)]->Finish();
      statistics[static_cast<size_t>(s)].reset();
      settings.statistics[s].fileName.clear();
    }
    for (int g : {kPeakflow, kQI, kQD, kSD, kSUZ, kSIF, kSBia, kNFKia, kSSP, kSoilStorageOld}) {
      if (owned[static_cast<size_t>(g)] == nullptr) continue;
      FreeMatrix(owned[static_cast<size_t>(g)], 1, nrows, 1, ncols);
      owned[static_cast<size_t>(g)] = nullptr;
      ReleaseGrid(ownedIndex[static_cast<size_t>(g)]);
      ownedIndex[static_cast<size_t>(g)] = 0;
    }
    parameters = SoilZoneParameters{};
    if (RunoffMatrix != nullptr) FreeMatrix(RunoffMatrix, 0, 1, 0, zoneSet.count + 1);
    RunoffMatrix = nullptr;
    state = SoilZoneState{};
    maxzeit.clear();
    zoneFZT.clear();
    cells.clear();
    zoneSet = ZoneSet{};
    subbasinTable.clear();
    subbasinMap.clear();
    SDacc.clear();
    QIacc.clear();
    QBBacc.clear();
    rootDepth.clear();
  }
  modelobject::ClearMemory();
}

void bodenmodellklasse::FreeOwned() {
  // Only what a release did not free: a start-up that failed is not released.
  for (FloatMatrix& m : owned)
    if (m != nullptr) {
      FreeMatrix(m, 1, nrows, 1, ncols);
      m = nullptr;
    }
  if (RunoffMatrix != nullptr) FreeMatrix(RunoffMatrix, 0, 1, 0, zoneSet.count + 1);
  RunoffMatrix = nullptr;
}
