/*
 * Keeps the snow pack of the grid cells from step to step: weather grids go in; solid and liquid
 * storage, snow age, albedo, melt and the snow and rain rates come out. The constructor reads the
 * control section, links the input grids, creates its own and fixes the cells of the statistics.
 * TimeStep first sets the values that hold for the whole step, then runs RowCells over the rows,
 * in parallel where worthwhile, while the zone statistics follow the finished rows. With glaciers,
 * GlacierStep works on the result before the grids are output. ClearMemory gives back the grids
 * that CreateGrids registered.
 */
#include "schneemodellklasse.h"

#include <limits>
#include <ostream>

#include "core/CarriedState.h"
#include "core/Lanes.h"
#include "core/GridNames.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "core/ZoneAccumulators.h"
#include "settings/LanduseDay.h"
#include "settings/LanduseRecord.h"
#include "settings/MultilayerLanduseRecord.h"

namespace sk = snowkernel;

// The snow kernels' wide lanes stay inside this unit's inlined code (see
// core/Lanes.h), so the note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// Indexed by the same number as grids, gridFiles and gridCodes, so a new grid needs its entry at
// the same position in all of them. CreateGrids also relies on Solid to RainRate being one
// unbroken range.
constexpr std::string_view kGridNames[schneemodellklasse::OwnedCount] = {
    gridname::SnowstorageSolid, gridname::SnowstorageLiquid, gridname::SnowStorageTotal,
    gridname::DaysSnow,         gridname::SnowAge,           gridname::SnowRate,
    gridname::RainRate,         gridname::SnowcoverOutflow,  gridname::MeltFromSnowcover,
    gridname::MeltFromFirn,     gridname::MeltFromIce};

// Indexed like statistics and statcodes. The first kSnowStatistics titles belong to the statistics
// built in the constructor, in the order in which StatisticSources lists their grids; the three
// glacier titles follow.
constexpr std::string_view kTitles[schneemodellklasse::StatisticCount] = {
    "snow_melt_(effective_outflow_from_snow_cover)___",
    "snow_melt_only(effective_outflow_from_snow_cover)___",
    "snow_storage_in_mm___",
    "snow_days____",
    "snow_age____",
    "p_snow____",
    "p_rain____",
    "albedo____",
    "glacier_melt_from_firn_areas__",
    "glacier_melt_from_ice_areas__",
    "glacier_melt_total(firn+ice)__"};
// Same index as kTitles: the outflow and melt statistics get 4, while storage, days, age, rates
// and albedo get 3.
constexpr int32_t kDecimals[schneemodellklasse::StatisticCount] = {4, 4, 3, 3, 3, 3,
                                                                   3, 3, 4, 4, 4};
}  // namespace

// The steps depend on their order: the statistics need the file names and codes from ReadSection,
// and PrepareCells needs both the statistics and the land-use layers. Exceptions end here and
// become a code in error, so the caller has to test error before using the object.
schneemodellklasse::schneemodellklasse(int32_t& error, std::ostream& stream,
                                       const SubmodelArgs& args)
    : teilmodellklasse(error, stream, args) {
  // When the module is off, nothing below is linked or allocated, which is why the public methods
  // that touch grids test IsOn() first.
  if (error != 0 || zoneSet.codeToIndex == nullptr || !IsOn()) return;
  try {
    *out << "file " << "snowmod" << ", compiled at " << __DATE__ << ", " << __TIME__ << "\n";
    // The elevation comes from a fixed slot of the grid store, not from a look-up by name as the
    // other inputs do.
    elevation = gridStore[2].data;
    // Without a multilayer table, or with an empty one, there is a single land-use layer.
    // Otherwise the layer count of record 1 is taken for the whole grid.
    layerCount = multilayerTable != nullptr && multilayerTable[0].Code > 0
                     ? multilayerTable[1].LayerCount
                     : 1;
    // Layers are counted from 1, so there is one entry more than layers and entry 0 stays null.
    landuseLayers.assign(static_cast<size_t>(layerCount) + 1, nullptr);
    ReadSection();
    BuildStatistics(0, kSnowStatistics - 1);
    // Splits the range into a middle value and a swing around it: RMFMIN 1 and RMFMAX 3 give an
    // amplitude of 1 and a mean of 2, so mean minus and plus amplitude are the two limits again.
    meltAmplitude = (rmfMax - rmfMin) * 0.5f;
    meltMean = meltAmplitude + rmfMin;
    LinkLanduseGrids();
    // Glaciers are switched on by the presence of an ice and firn grid, not by an entry in the
    // snow section. This has to be settled before CreateGrids and PrepareCells, which both ask
    // GlacierMode().
    if (FindGrid(gridname::IceFirn) != 0) SetUpGlacier();
    LinkMeteoGrids();
    CreateGrids();
    PrepareCells();
    if (GlacierMode()) PrepareGlacierCells();
    // The run goes on with T0R raised to T0: T0 0.5 and T0R 0 become 0.5 for both. Only the
    // message tells the user that the control file's value was not used.
    if (parameters.t0 > parameters.t0r) {
      const std::string dashes(71, '-'), blanks(71, ' ');
      *out << dashes << "\n"
           << blanks << "\n"
           << "   T0R (Grenztemperatur Regen-Schnee) < T0 (Grenztemperatur Schmelze)  \n"
           << "   das kann nicht sein, es wurde T0R = T0 gesetzt !                    \n"
           << blanks << "\n"
           << dashes << "\n";
      parameters.t0r = parameters.t0;
    }
  } catch (const ErrorCode& e) {
    error = e.value;
  } catch (...) {
    error = errcode::OtherException;
  }
}

// The section has no keys that are searched for: values are taken one after the other, so the
// order of the calls is the file format, and the label serves the messages. The check of CWH is
// written as a negated comparison so that a NaN is refused too.
void schneemodellklasse::ReadSection() {
  std::FILE* f = controlFile;
  sk::Settings& p = parameters;
  ReadValue(f, p.method, "Methode fuer ", line1);
  ReadValue(f, p.transzone, "transzone fuer ", line1);
  ReadValue(f, p.t0r, "T0R fuer ", line1);
  ReadValue(f, p.t0, "T0 fuer ", line1);
  ReadValue(f, p.cwh, "CWH fuer ", line1);
  ReadValue(f, p.crfr, "CRFR fuer ", line1);
  ReadValue(f, p.c0, "C0 fuer ", line1);
  ReadValue(f, p.c1, "C1 fuer ", line1);
  ReadValue(f, p.c2, "C2 fuer ", line1);
  ReadValue(f, z0, "z0 fuer ", line1);
  ReadValue(f, rmfMin, "RMFMIN fuer ", line1);
  ReadValue(f, rmfMax, "RMFMAX fuer ", line1);
  ReadValue(f, p.albedoMin, "ALBsnow_min fuer ", line1);
  ReadValue(f, p.albedoMax, "ALBsnow_max fuer ", line1);
  // A grid's file name and Writegrid code, optionally followed by a
  // statistic's file name and statcode, each with its label.
  const auto grid = [&](int32_t k, std::string_view nameLabel, std::string_view codeLabel) {
    // The name has to be read before the code, both because it stands first in the file and
    // because ReadWritegrid is given it.
    ReadValue(f, gridFiles[k], nameLabel, line1);
    ReadWritegrid(f, gridCodes[k], codeLabel, line1, gridFiles[k]);
  };
  const auto statistic = [&](int32_t k, std::string_view label) {
    ReadStatistic(f, statisticFiles[k], statcodes[k], label, line1);
  };
  grid(RainRate, "Name des Regen-Grid fuer ", "Writegrid des Regen-Grid fuer ");
  statistic(RainStat, "Name der Regenstatistik fuer ");
  grid(SnowRate, "Name des Schnee-Grid fuer ", "Writegrid des Schnee-Grid fuer ");
  statistic(SnowStat, "Name der Schneestatistik fuer ");
  grid(DaysSnow, "Name des Schnee-Tage-Grid fuer ", "Writegrid des Schnee-Tage-Grid fuer ");
  statistic(DaysStat, "Name der Schnee-Tage-Statistik fuer ");
  grid(Age, "Name des Schneealter-Grid fuer ", "Writegrid des Schneealter-Grid fuer ");
  statistic(AgeStat, "Name der Schneealter-Statistik fuer ");
  statistic(AlbedoStat, "Albedo-Statistik fuer ");
  grid(Outflow, "Name des Schneeabflussgrids fuer ", "Writegrid Ausfluss fuer ");
  statistic(OutflowStat, "Name der Schneeausflussstatistik fuer ");
  grid(MeltOnly, "Name des Schneeabflussgrids fuer ", "Writegrid Ausfluss fuer ");
  statistic(MeltOnlyStat, "Name der Schneeausflussstatistik fuer ");
  grid(Solid, "Name des SSNOWgrids  fuer ", "Writegrid Ausfluss fuer ");
  grid(Liquid, "Name des SLIQgrids   fuer ", "Writegrid Ausfluss fuer ");
  // despite its label, the storage statistic
  statistic(StorageStat, "Name des Schneespeichergrids fuer ");
  // The storage grid stands apart from its statistic, which was read just before, so the grid and
  // statistic pairs above are not a pattern to rely on here.
  grid(Total, "name of the SSTOgrid for ", "Writegrid snow storage solid and liquid for ");
  ReadValue(f, readInitialGrids, "Einleseparameter fuer Speichergrids fuer ", line1);
  // Closed before the values are checked, so a section refused below leaves no open file behind.
  CloseSnowSection();
  // The pack holds at most CWH times its solid storage as liquid water:
  // below 0 the outflow would take more than the liquid storage holds. The
  // melt factors (C0, C1, C2, RMFMIN, RMFMAX) may be of any sign, since a
  // negative melt freezes at most the liquid water; a transition half width
  // of 0 or below makes the snow fraction a step without its division; the
  // snow albedo only weighs the net radiation, whose negative
  // evapotranspiration counts as 0.
  if (!(p.cwh >= 0)) ValueRangeError("CWH fuer ", p.cwh, "0 or above (a share of the solid storage)");
  // Without a method there is no melt; above 4 the methods act as 4.
  if (p.method < 1) {
    *out << "Methode fuer " << objectName << " is " << p.method
         << ", but must be 1 (degree-day), 2 (with wind), 3 (wet and dry weather) or 4 (with "
            "vapour pressure)\n";
    throw ErrorCode(10);
  }
  // These two are not in the section. They are copied in because the kernels are handed the
  // settings and not this object.
  p.stepsPerDay = stepsPerDay;
  p.nodata = nodata;
}

void schneemodellklasse::CloseSnowSection() {
  const int rc = std::fclose(controlFile);
  // Cleared before the result is tested: the stream is gone after fclose even when it reports a
  // failure, and a second close of the same pointer would be undefined.
  controlFile = nullptr;
  if (rc != 0) {
    *out << "Fehler beim schliessen " << controlFileName << "\n";
    throw ErrorCode(11);
  }
}

// Builds the statistics first to last, both included. The first one that reports an error ends the
// setup with its code.
void schneemodellklasse::BuildStatistics(int32_t first, int32_t last) {
  for (int32_t k = first; k <= last; ++k) {
    // The accumulators come first, since the statistic is given a pointer into them. Resizing or
    // replacing them while the statistic exists would leave that pointer dangling.
    accumulators[k] = ZoneAccumulators(zoneSet);
    int32_t statError = 0;
    statistics[k] = std::make_unique<zonalstatistic>(
        statError, *out, registry, registryCapacity, cellWeights, nrows, ncols,
        accumulators[k].data(), zoneSet.count, statcodes[k], kDecimals[k], statisticFiles[k],
        outputListCount, outputList);
    if (statError != 0) throw ErrorCode(statError);
    statistics[k]->WriteHeader(kTitles[k], objectName, registry, registryCapacity);
  }
}

void schneemodellklasse::LinkLanduseGrids() {
  // The albedo grid is looked up, not created here, yet RowCells writes it: the snow pack's albedo
  // and the land use's share this one grid.
  albedo = gridStore[GetGridIndex(gridname::Albedo)].data;
  for (int32_t j = 1; j <= layerCount; ++j)
    landuseLayers[static_cast<size_t>(j)] =
        gridStore[GetGridIndex(gridname::OfLayer(gridname::Landuse, j))].data;
}

void schneemodellklasse::LinkMeteoGrids() {
  // Method 1 links neither grid, 2 and 3 link the wind, and 4 and above link both. A grid not
  // linked stays null, and the cell loops take null as a sign to leave that part of the weather at
  // its default.
  if (parameters.method >= 4) vapour = gridStore[GetGridIndex(gridname::VaporPressure)].data;
  if (parameters.method >= 2) wind = gridStore[GetGridIndex(gridname::WindSpeed)].data;
  // The corrected temperature is named first and the plain one after it; the plain name stands
  // twice because the call takes three names.
  temperature = gridStore[GetGridIndexOf3(gridname::CorrTemperature, gridname::Temperature,
                                          gridname::Temperature)]
                    .data;
  precipitation = gridStore[GetGridIndex(gridname::Precipitation)].data;
  // Up to 720 minutes the night temperature is the same grid as the temperature, so RowCells can
  // load both without a test: an interval of 60 gives one grid under two names, 1440 gives two.
  temperatureNight = interval > 720
                         ? gridStore[GetGridIndex(gridname::TemperatureNight)].data
                         : temperature;
}

// Gives 0 in the domain and no-data in the other cells of the row extents. Cells outside the
// extents are not set here.
FloatMatrix schneemodellklasse::NewStartGrid() {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
      m[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0f;
  return m;
}

void schneemodellklasse::CreateGrids() {
  // Grid k is registered at firstIndex + k. TimeStep and ClearMemory compute the slots the same
  // way, so the offsets must not change after this.
  firstIndex = FirstFreeGridIndex();
  if (firstIndex >= kGridStoreLimit) {
    *out << "kein freies Grid mehr, gridmaxanzahl hoeher als " << kGridStoreLimit
         << " setzen!\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  const auto add = [this](int32_t k) {
    RegisterGrid(firstIndex + k, gridFiles[k], grids[k], nullptr, 1, kGridNames[k],
                 gridCodes[k]);
    // Solid to RainRate are marked as state; the flag tells whether their start values were read
    // from files. The outflow and melt grids are results of a single step and are not marked.
    if (k >= Solid && k <= RainRate) MarkStateGrid(firstIndex + k, readInitialGrids == 1);
  };
  // Just the value 1 reads the start grids; with any other value the run starts without snow.
  if (readInitialGrids == 1) {
    for (const int32_t k : {Solid, Liquid, Total, DaysSnow, Age, SnowRate, RainRate}) {
      ReadGrid(gridFiles[k], grids[k], 1, true, true);
      // The storages of snow water hold no negative amount.
      if (k == Solid || k == Liquid || k == Total)
        RequireStateRange(grids[k], kGridNames[k], gridFiles[k], 0,
                          std::numeric_limits<float>::max());
      add(k);
    }
  } else {
    for (int32_t k = Solid; k <= RainRate; ++k) {
      grids[k] = NewStartGrid();
      add(k);
    }
  }
  // These start at 0 even when the state was read, since RowCells overwrites them in the domain on
  // every step.
  for (const int32_t k : {Outflow, MeltOnly}) {
    grids[k] = NewStartGrid();
    add(k);
  }
  // Without glaciers these two stay null, and RowCells and ClearMemory allow for that.
  if (GlacierMode())
    for (const int32_t k : {FirnMelt, IceMelt}) {
      grids[k] = NewStartGrid();
      add(k);
    }
}

// Gives -1 outside the domain and 0 for a code the zone table cannot hold. With a largest code of
// 5, a cell of zone 3 gives codeToIndex[3], while zone 7 gives 0 without reading past the table.
int32_t schneemodellklasse::ZoneIndexAt(int32_t r, int32_t c) const {
  if (zoneGrid[r][c] == nodata) return -1;
  const auto code = static_cast<int32_t>(zoneGrid[r][c]);
  return code < 0 || code > zoneSet.largestCode ? 0 : zoneSet.codeToIndex[code];
}

// Cells are numbered (r - 1) * ncols + c with c from 1, so numbers start at 1 and the arrays need
// one entry more than there are cells. With 10 columns, row 3 and column 4 is cell 24.
void schneemodellklasse::PrepareCells() {
  const size_t cells = static_cast<size_t>(nrows) * static_cast<size_t>(ncols);
  // Only the glacier cells and their step read the zones again: else the
  // statistics' cells are found a row at a time.
  const bool keepZones = GlacierMode();
  if (keepZones)
    cellZone.assign(cells + 1, -1);
  else
    cellZone.clear();
  cellLanduse.assign(cells + 1, 0);
  // Record 0 of the land-use table holds the number of records, which follow from 1 on. Without a
  // table the count is 0, and all cells get code 0.
  const int32_t landuses = landuseTable != nullptr ? landuseTable[0].GetCode() : 0;
  dayAlbedo.assign(static_cast<size_t>(landuses) + 1, 0.0f);
  dayAlbedoKnown.assign(static_cast<size_t>(landuses) + 1, 0);
  const FloatMatrix landuse = landuseLayers[1];
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) +
                       static_cast<size_t>(c);
      if (zoneGrid[r][c] == nodata) continue;
      if (keepZones) cellZone[k] = ZoneIndexAt(r, c);
      const float use = landuse[r][c];
      // Accepts what truncates to a valid record: with 5 land uses, 5.9 becomes 5, while 6, 0.5
      // and a negative no-data value leave code 0. Testing the float first also keeps the
      // conversion to int within range.
      if (use >= 1 && use < static_cast<float>(landuses) + 1)
        cellLanduse[k] = static_cast<int32_t>(use);
    }
  if (keepZones) {
    statisticCells =
        ZoneCells(nrows, ncols, rowExtents, [this](int32_t r) { return ZoneRow(cellZone, r); },
                  cellWeights, zoneSet.count);
  } else {
    // One buffer serves all rows, so a row's zones hold only until the next call. Entries outside
    // the row's extent may still come from an earlier row and must not be read.
    std::vector<int32_t> zones(static_cast<size_t>(ncols) + 1, -1);
    statisticCells = ZoneCells(
        nrows, ncols, rowExtents,
        [&zones, this](int32_t r) {
          for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c)
            zones[static_cast<size_t>(c)] = ZoneIndexAt(r, c);
          return zones.data();
        },
        cellWeights, zoneSet.count);
  }
  // Covers the statistics built by the constructor's BuildStatistics call, which therefore has to
  // come before PrepareCells.
  for (int32_t k = 0; k < kSnowStatistics; ++k) statistics[k]->FixCells(statisticCells);
}

// The pointer is shifted so that it can be indexed by the column from 1. Its entry 0 is the last
// cell of the row above, or the unused entry 0 for the first row, and does not belong to the row.
const int32_t* schneemodellklasse::ZoneRow(const GridVector<int32_t>& zones, int32_t r) const {
  return &zones[static_cast<size_t>(r - 1) * static_cast<size_t>(ncols)];
}

// Keeps the pointer and copies nothing: the grid has to outlive its use here, and its values are
// read anew in each step. Null means that no correction factor applies.
void schneemodellklasse::SetRadiationCorrection(FloatMatrix factor) {
  if (IsOn()) radiationFactor = factor;
}

// Gives the solid storage alone; the liquid water in the pack is not part of it.
FloatMatrix schneemodellklasse::GetSnowStorageGrid() const {
  return IsOn() ? grids[Solid] : nullptr;
}

float schneemodellklasse::SeasonalMeltFactor(int64_t day, int64_t month) const {
  return sk::SeasonalFactor(meltMean, meltAmplitude, sk::SeasonalDayOfYear(day, month));
}

float schneemodellklasse::SeasonalSnowRadiationFactor(int64_t day, int64_t month) const {
  return sk::SeasonalFactor(snowRadiationMean, snowRadiationAmplitude,
                            sk::SeasonalDayOfYear(day, month));
}

float schneemodellklasse::SeasonalIceRadiationFactor(int64_t day, int64_t month) const {
  return sk::SeasonalFactor(iceRadiationMean, iceRadiationAmplitude,
                            sk::SeasonalDayOfYear(day, month));
}

float schneemodellklasse::SaturationVaporPressure(float t) const {
  return sk::SaturationVaporPressure(t);
}

// The weather of one cell, put together as oneCell in RowCells does it; a change to one belongs in
// the other.
sk::Weather schneemodellklasse::WeatherOf(int32_t row, int32_t col) const {
  sk::Weather w;
  w.precipitation = precipitation[row][col];
  if (wind != nullptr) w.wind = wind[row][col];
  if (vapour != nullptr) w.vapour = vapour[row][col];
  if (radiationFactor != nullptr) {
    w.hasFactor = true;
    w.factor = radiationFactor[row][col];
  }
  // The switch is tested first because the lake grids are linked only when it is set. A cell
  // counts as lake only while water stands on it, so a lake cell that has run dry is treated as
  // land.
  w.lake = lakeSwitch != 0 && lakeCodes[row][col] > 0 && ponding[row][col] > 0;
  return w;
}

// Melts one cell outside the row loop and writes its storages and its snow and rain rates back at
// once, so a second call in the same step would melt again. The pack's age goes in as 0 and is not
// stored.
float schneemodellklasse::CellMelt(int32_t row, int32_t col, float& snowFraction, float t,
                                   float x) {
  sk::Pack pack{grids[Solid][row][col], grids[Liquid][row][col], 0};
  const sk::Weather w = WeatherOf(row, col);
  const sk::Share share = sk::CellMelt(parameters, w, meltFactor, t, x, pack);
  grids[Solid][row][col] = pack.solid;
  grids[Liquid][row][col] = pack.liquid;
  // No-data precipitation counts as none. With 10 mm and a snow fraction of 0.25, the lines below
  // give 2.5 as snow and 7.5 as rain.
  const float p = w.precipitation <= nodata ? 0.0f : w.precipitation;
  grids[SnowRate][row][col] = share.snowFraction * p;
  grids[RainRate][row][col] = (1 - share.snowFraction) * p;
  snowFraction = share.snowFraction;
  return share.melt;
}

// The seasonal factors, the day and night shares and the day's albedos are members that the rows
// read from several threads, so they have to be final before the row loop starts.
void schneemodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  teilmodellklasse::TimeStep(hour, day, month, year);
  if (!IsOn()) return;
  meltFactor = SeasonalMeltFactor(day, month);
  snowRadiationFactor = SeasonalSnowRadiationFactor(day, month);
  iceRadiationFactor = SeasonalIceRadiationFactor(day, month);
  DaylightFraction();
  // These are the eight statistics that StatisticSources feeds. The same eight are ended after the
  // row loop, so both lists have to change together.
  for (const int32_t k : {StorageStat, OutflowStat, MeltOnlyStat, DaysStat, AgeStat, SnowStat,
                          RainStat, AlbedoStat})
    statistics[k]->BeginStep();
  if (GlacierMode())
    for (const int32_t k : {FirnStat, IceStat, GlacierTotalStat}) statistics[k]->BeginStep();
  LookUpDayAlbedo(day, month, year);
  // The list is a member and keeps its contents between steps; without clearing, each step would
  // output the grids once more.
  outputGroup.clear();
  // The solid storage follows after the snow evaporation (SolidStorageOutput).
  for (const int32_t k : {Total, Liquid, DaysSnow, Age, SnowRate, RainRate, Outflow, MeltOnly})
    outputGroup.push_back(firstIndex + k);
  if (GlacierMode())
    for (const int32_t k : {FirnMelt, IceMelt}) outputGroup.push_back(firstIndex + k);
  // Without glaciers the rows alone write the output grids: each row gives
  // its output sums once it is done. The glacier step changes them after.
  const bool sumsWithRows = !GlacierMode();
  if (sumsWithRows) BeginOutputs(outputGroup);
  const bool parallel = parallelrows::WorthATeam(static_cast<double>(nrows) * ncols);
  // The statistics follow the rows as they are done, each sum in cell order.
  zonalstatistic* on[kSnowStatistics];
  ZoneCells::Source sources[kSnowStatistics];
  StatisticSources(on, sources);
  const zonalstatistic::FixedRows sums(statisticCells, on, sources, kSnowStatistics);
  // RowCells reads and writes its own row alone, so the rows can run in any order. OutputRow has
  // to follow TimeStepRows in the same body, since it sums what that call has just written.
  ParallelRowsFollowed(
      nrows,
      [&](int32_t row) {
        TimeStepRows(row, day, month, year);
        if (sumsWithRows) OutputRow(row);
      },
      sums.Groups(), sums,
      parallel);
  for (const int32_t k :
       {StorageStat, OutflowStat, MeltOnlyStat, DaysStat, AgeStat, SnowStat, RainStat, AlbedoStat})
    statistics[k]->EndStep(year, month, day, hour);
  if (sumsWithRows) {
    EndOutputs();
    return;
  }
  GlacierStep(hour, day, month, year);
  GridOutputs(outputGroup);
}

// Asks each land-use record once per step instead of once per cell. A record that gives no albedo
// from the date alone is marked 0, and RowCells then asks it cell by cell.
void schneemodellklasse::LookUpDayAlbedo(int64_t day, int64_t month, int64_t year) {
  const StepDate date{0, day, month, year};
  for (size_t i = 1; i < dayAlbedo.size(); ++i)
    dayAlbedoKnown[i] = LanduseDay::AlbedoAtDate(landuseTable[i], date, dayAlbedo[i]) ? 1 : 0;
  // no land use: the cell keeps its albedo, which needs no look-up either
  dayAlbedoKnown[0] = 1;
}

// RowCells reports a failure as a return code; it becomes an exception only here, outside the cell
// loops.
void schneemodellklasse::TimeStepRows(int32_t row, int64_t day, int64_t month, int64_t year) {
  if (const int32_t code = RowCells(row, day, month, year); code != 0) throw ErrorCode(code);
}

// Computes one row along two paths that must agree: groups of cells side by side, and oneCell for
// glacier rows, groups reaching outside the domain and the rest of the row. Returns 0, or the code
// of the first failed albedo look-up, after which the remaining cells of the row are not stepped.
TALVO_WIDE_CLONES int32_t schneemodellklasse::RowCells(int32_t row, int64_t day, int64_t month,
                                                       int64_t year) {
  // Above 720 minutes a step spans day and night, so the kernel gets both temperatures and their
  // shares; a step of exactly 720 minutes is not split.
  const bool split = interval > 720;
  const float nightFraction = daylight.nightFraction, dayFraction = daylight.dayFraction;
  const float* zone = zoneGrid[row];
  const float* t = temperature[row];
  const float* tNight = temperatureNight[row];
  const float* p = precipitation[row];
  const float* u = wind != nullptr ? wind[row] : nullptr;
  const float* e = vapour != nullptr ? vapour[row] : nullptr;
  const float* g = radiationFactor != nullptr ? radiationFactor[row] : nullptr;
  const float* lake = lakeSwitch != 0 ? lakeCodes[row] : nullptr;
  const float* pond = lakeSwitch != 0 ? ponding[row] : nullptr;
  float* solid = grids[Solid][row];
  float* liquid = grids[Liquid][row];
  float* age = grids[Age][row];
  float* outflow = grids[Outflow][row];
  float* meltOnly = grids[MeltOnly][row];
  float* snowRate = grids[SnowRate][row];
  float* rainRate = grids[RainRate][row];
  float* daysSnow = grids[DaysSnow][row];
  float* total = grids[Total][row];
  float* cellAlbedo = albedo[row];
  // Shifted as in ZoneRow, so that use[c] takes the column directly; kind below works the same
  // way.
  const int32_t* use = cellLanduse.data() + static_cast<size_t>(row - 1) * ncols;
  const float* height = elevation[row];
  // Null without glaciers. Below, this one pointer decides whether the side-by-side path may run
  // and whether a cell can take the glacier step.
  const glacierkernel::Kind* kind =
      GlacierMode() ? cellKind.data() + static_cast<size_t>(row - 1) * ncols : nullptr;
  float* firn = kind != nullptr ? grids[FirnMelt][row] : nullptr;
  float* ice = kind != nullptr ? grids[IceMelt][row] : nullptr;
  const float* radiation = globalRadiation != nullptr ? globalRadiation[row] : nullptr;
  const glacierkernel::Factors factors{snowRadiationFactor, iceRadiationFactor};
  // Local copies: the stores into the float grids below could otherwise
  // alias the settings and make every cell reload them.
  const sk::Settings s = parameters;
  const float rmf = meltFactor, missing = nodata;
  const float* knownAlbedo = dayAlbedo.data();
  const unsigned char* known = dayAlbedoKnown.data();
  const int32_t first = rowExtents[row].first, last = rowExtents[row].last;
  // The land use's albedo of the day, where the pack does not decide it;
  // the code of a failed look-up (its message written), which ends the row.
  const auto landAlbedo = [&](int32_t c) -> int32_t {
    // Without a land use the cell keeps the albedo it has, which may date from an earlier step.
    if (use[c] == 0) return 0;
    if (known[static_cast<size_t>(use[c])] != 0) {
      cellAlbedo[c] = knownAlbedo[static_cast<size_t>(use[c])];
      return 0;
    }
    try {
      // The date alone was not enough for this record, so it is asked again with the cell's
      // altitude and position.
      cellAlbedo[c] = landuseTable[use[c]].AlbedoAtDate(
          *out, day, month, year, 1, LanduseRecord::CellAltitude(height[c], missing), row, c);
    } catch (const ErrorCode& code) {
      return code.value;
    }
    return 0;
  };
  // The cell's pack and the results that both paths give.
  const auto store = [&](int32_t c, const sk::Pack& pack, const sk::StepOut& o) -> int32_t {
    solid[c] = pack.solid;
    liquid[c] = pack.liquid;
    age[c] = pack.age;
    outflow[c] = o.outflow;
    meltOnly[c] = o.meltOnly;
    snowRate[c] = o.snowRate;
    rainRate[c] = o.rainRate;
    daysSnow[c] = o.daysSnow;
    total[c] = pack.solid + pack.liquid;
    // The land use decides only where the pack does not, so a look-up that would fail does no harm
    // while the snow sets the albedo.
    if (!o.snowAlbedo) return landAlbedo(c);
    cellAlbedo[c] = o.albedo;
    return 0;
  };
  const auto oneCell = [&](int32_t c) -> int32_t {
    if (zone[c] == missing) return 0;
    if (kind != nullptr && kind[c] != glacierkernel::Kind::None) {
      sk::Pack pack{solid[c], liquid[c], age[c]};
      // A glacier cell gets the radiation factors and the global radiation, with 0 where no such
      // grid is linked. Its pack results go through the same store as those of other cells.
      const glacierkernel::StepOut o =
          glacierkernel::CellStep(s, glacier, kind[c], factors, t[c], p[c],
                                  radiation != nullptr ? radiation[c] : 0.0f, pack);
      firn[c] = o.firn;
      ice[c] = o.ice;
      return store(c, pack, o.pack);
    }
    sk::Weather w;
    w.precipitation = p[c];
    if (u != nullptr) w.wind = u[c];
    if (e != nullptr) w.vapour = e[c];
    if (g != nullptr) {
      w.hasFactor = true;
      w.factor = g[c];
    }
    w.lake = lake != nullptr && lake[c] > 0 && pond[c] > 0;
    sk::Pack pack{solid[c], liquid[c], age[c]};
    const sk::StepOut o = sk::PackStep(s, w, rmf, t[c], tNight[c], split,
                                       nightFraction, dayFraction, pack);
    return store(c, pack, o);
  };
  int32_t c = first;
  // Cells side by side where a whole group lies in the domain; the glacier
  // cells and the rest go one by one.
  if (lanes::SideBySide() && kind == nullptr) {
    using F = lanes::Floats;
    using Codes = lanes::MaskOf<F>;  // four int32 lanes, for the land-use codes
    constexpr int32_t kWidth = lanes::kWidth;
    // Leaves c at the first cell not covered, where the last loop goes on. With columns 3 to 12
    // and groups of four, 3 to 6 and 7 to 10 go side by side, and 11 and 12 singly.
    for (; c + kWidth - 1 <= last; c += kWidth) {
      // the group's zones compared at once
      if (sk::lanewise::Any(lanes::Load<F>(zone + c) == missing)) {
        // One cell outside the domain sends the whole group through oneCell, which skips that cell
        // and leaves its no-data values as they are.
        for (int32_t j = 0; j < kWidth; ++j)
          if (const int32_t code = oneCell(c + j); code != 0) return code;
        continue;
      }
      sk::WeatherOf<F> w;
      w.precipitation = lanes::Load<F>(p + c);
      if (u != nullptr) w.wind = lanes::Load<F>(u + c);
      if (e != nullptr) w.vapour = lanes::Load<F>(e + c);
      if (g != nullptr) {
        w.hasFactor = true;
        w.factor = lanes::Load<F>(g + c);
      }
      if (lake != nullptr)
        w.lake = (lanes::Load<F>(lake + c) > 0) & (lanes::Load<F>(pond + c) > 0);
      sk::PackOf<F> pack{lanes::Load<F>(solid + c), lanes::Load<F>(liquid + c),
                         lanes::Load<F>(age + c)};
      const F air = lanes::Load<F>(t + c);
      const sk::StepOutOf<F> o = sk::PackStepBeforeAlbedo(
          s, w, rmf, air, lanes::Load<F>(tNight + c), split, nightFraction, dayFraction, pack);
      lanes::Store(solid + c, pack.solid);
      lanes::Store(liquid + c, pack.liquid);
      lanes::Store(age + c, pack.age);
      lanes::Store(outflow + c, o.outflow);
      lanes::Store(meltOnly + c, o.meltOnly);
      lanes::Store(snowRate + c, o.snowRate);
      lanes::Store(rainRate + c, o.rainRate);
      lanes::Store(daysSnow + c, o.daysSnow);
      lanes::Store(total + c, pack.solid + pack.liquid);
      // The albedo once all else is stored: its calls of exp then find few
      // values to keep across them.
      const F snowAlbedo = sk::PackAlbedo<F>(s, o.snowAlbedo, pack.age, air);
      // Where every land use of the group has its albedo of the day (code 0
      // keeps the cell's), the group's albedos are chosen and stored at once.
      F land;
      unsigned char allKnown = 1;
      // Code 0 counts as known (see LookUpDayAlbedo), so it does not force the slow way. The 0 it
      // puts into land is replaced by the cell's own albedo in the selection below.
      for (int32_t j = 0; j < kWidth; ++j) {
        const auto k = static_cast<size_t>(use[c + j]);
        land[j] = knownAlbedo[k];
        allKnown &= known[k];
      }
      if (allKnown != 0) {
        const F kept = lanes::Select(lanes::Load<Codes>(use + c) == 0,
                                     lanes::Load<F>(cellAlbedo + c), land);
        // The snow's albedo wins, then the cell's own for code 0, then the land use's: the same
        // ranking as in store and landAlbedo.
        lanes::Store(cellAlbedo + c, lanes::Select(o.snowAlbedo, snowAlbedo, kept));
        continue;
      }
      // At least one land use of the group has no albedo of the day. Cells whose albedo the pack
      // sets do not ask for it, so a failed look-up beneath them raises no error, as on the
      // one-cell path.
      for (int32_t j = 0; j < kWidth; ++j) {
        if (o.snowAlbedo[j] != 0)
          cellAlbedo[c + j] = snowAlbedo[j];
        else if (const int32_t code = landAlbedo(c + j); code != 0)
          return code;
      }
    }
  }
  for (; c <= last; ++c)
    if (const int32_t code = oneCell(c); code != 0) return code;
  return 0;
}

// The position in the list is the statistic's index, so the grids must stand in the order of
// kTitles. Both arrays need room for kSnowStatistics entries.
void schneemodellklasse::StatisticSources(zonalstatistic** on, ZoneCells::Source* sources) {
  const FloatMatrix values[kSnowStatistics] = {grids[Outflow],  grids[MeltOnly], grids[Total],
                                              grids[DaysSnow], grids[Age],      grids[SnowRate],
                                              grids[RainRate], albedo};
  for (int32_t k = 0; k < kSnowStatistics; ++k) {
    on[k] = statistics[k].get();
    sources[k].values = values[k];
  }
}

// The glacier statistics may not have been built, hence the test of each pointer.
void schneemodellklasse::FlushStatistics() {
  if (!IsOn()) return;
  for (auto& s : statistics)
    if (s) s->Flush();
}

// Without a switch value there is nothing to link and the method returns at once. The lake grids
// are linked only for a switch other than 0, so users of these pointers have to test the switch
// first.
void schneemodellklasse::ReadLakeModel(std::string_view section) {
  if (!ReadLakeSwitch(section, lakeSwitch)) return;
  if (lakeSwitch != 0) {
    lakeCodes = gridStore[GetGridIndex(gridname::LakeCodes)].data;
    ponding = gridStore[LinkPondingGrid()].data;
  }
  CloseLakeSection(section);
}

// The albedo has to be carried because a cell with neither a deciding pack nor a land use keeps
// its value from the step before. The range given is 0 to 1.
void schneemodellklasse::NameCarriedState(CarriedState& carried) {
  if (!IsOn()) return;
  carried.AddGrid(std::string(gridname::Albedo), albedo, nrows, ncols, nodata, 0, 1);
}

void schneemodellklasse::ClearMemory() {
  if (IsOn()) {
    // Each statistic is finished and destroyed before the accumulators are cleared, since it was
    // built on a pointer into them.
    for (auto& s : statistics) {
      if (s) s->Finish();
      s.reset();
    }
    for (auto& a : accumulators) a.clear();
    for (int32_t k = 0; k < OwnedCount; ++k) {
      // Skips what was not created: the glacier melt grids without glaciers, or grids that a setup
      // broken off by an error never reached.
      if (grids[k] == nullptr) continue;
      FreeMatrix(grids[k], 1, nrows, 1, ncols);
      // Set to null so that a second call does not free the grid again.
      grids[k] = nullptr;
      ReleaseGrid(firstIndex + k);
    }
    landuseLayers.clear();
    cellZone.clear();
    cellKind.clear();
    cellGlacierZone.clear();
    zoneMelt.clear();
    glacierZone.clear();
    runoffElement.clear();
    qIce.clear();
    qFirn.clear();
    qSnow.clear();
    // These are not freed here, only let go, unlike the grids above.
    iceFirn = globalRadiation = runoffMatrix = nullptr;
    cellLanduse.clear();
  }
  // Runs for a module that is off as well, so the base class can always clear its own part.
  teilmodellklasse::ClearMemory();
}
