// Glacier mode of the snow model: the "[ice_firn]" section, the glacier
// cells and zones, and the glacier storages with their runoff.
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string_view>
#include <utility>

#include "core/GridNames.h"
#include "core/StringHelpers.h"
#include "schneemodellklasse.h"

namespace gk = glacierkernel;

namespace {
// The enumerators index storageConstant, initialOutflow, storageFactor and kStorageLabels alike,
// so the order ice, firn, snow has to stay the same in all of them.
enum StorageOf { IceStorage, FirnStorage, SnowStorage };
constexpr std::string_view kStorageLabels[3] = {"kice_els for ", "kfirn_els ", "ksnow_els for "};
}  // namespace

// The section is read first because everything after it depends on its values: the initial
// outflows, the statistics' file names and codes, the seasonal ranges and the storage constants.
void schneemodellklasse::SetUpGlacier() {
  iceFirn = gridStore[FindGrid(gridname::IceFirn)].data;
  ReadGlacierSection();
  // Zone indices run from 1 to the zone count, so each vector gets one entry more and can be
  // indexed by zone directly.
  const size_t zones = static_cast<size_t>(zoneSet.count) + 1;
  qIce.assign(zones, initialOutflow[IceStorage]);
  qFirn.assign(zones, initialOutflow[FirnStorage]);
  qSnow.assign(zones, initialOutflow[SnowStorage]);
  zoneMelt.assign(zones, ZoneMelt{});
  BuildStatistics(FirnStat, GlacierTotalStat);
  // A minimum and maximum become half the span and the midpoint, so that mean minus or plus
  // amplitude gives the two bounds again. With a minimum of 2 and a maximum of 6, the amplitude is
  // 2 and the mean 4.
  snowRadiationAmplitude = (snowMax - snowMin) * 0.5f;
  snowRadiationMean = snowRadiationAmplitude + snowMin;
  iceRadiationAmplitude = (iceMax - iceMin) * 0.5f;
  iceRadiationMean = iceRadiationAmplitude + iceMin;
  for (const int32_t k : {IceStorage, FirnStorage, SnowStorage})
    storageFactor[k] = gk::StorageFactor(storageConstant[k]);
  // Under method 1 the radiation pointer stays null.
  if (glacier.method == 2)
    globalRadiation = gridStore[GetGridIndex(gridname::GlobalRadiation)].data;
}

// Opens the control file afresh, finds the section and reads its entries one after another, so the
// order of the reads is the section's format. The ranges of the factors and storage constants are
// checked once the file has been closed again.
void schneemodellklasse::ReadGlacierSection() {
  // A handle still open has to be closed here, since the next line overwrites the only member that
  // holds it.
  if (controlFile != nullptr) std::fclose(controlFile);
  controlFile = std::fopen(controlFileName.c_str(), "r");
  if (controlFile == nullptr) {
    // errno is saved at once, because the output below may change it before the reason is written.
    const int reason = errno;
    *out << "error opening " << controlFileName << SystemReason(reason) << "\n";
    throw ErrorCode(28);
  }
  FindSection("[ice_firn]", true);
  std::FILE* f = controlFile;
  ReadValue(f, glacier.method, "Glacier-Method for ", line1);
  if (glacier.method != 1 && glacier.method != 2) {
    *out << "error: method for glacier melt must be 1 (t-index)\n or 2 (t-index with "
            "correction by radiation)\n";
    throw ErrorCode(70);
  }
  ReadValue(f, glacier.ddfIce, "DDFice  for ", line1);
  ReadValue(f, glacier.ddfFirn, "DDFfirn for ", line1);
  ReadValue(f, glacier.ddfSnow, "DDFsnow for ", line1);
  ReadValue(f, glacier.mf, "MF  for ", line1);
  ReadValue(f, iceMin, "Aice_min for ", line1);
  ReadValue(f, iceMax, "Aice_max for ", line1);
  ReadValue(f, snowMin, "Asnow_min for ", line1);
  ReadValue(f, snowMax, "Asnow_max for ", line1);
  for (const int32_t k : {IceStorage, FirnStorage, SnowStorage})
    ReadValue(f, storageConstant[k], kStorageLabels[k], line1);
  ReadValue(f, initialOutflow[IceStorage], "initial Qice_els for ", line1);
  ReadValue(f, initialOutflow[FirnStorage], "initial Qfirn_els ", line1);
  ReadValue(f, initialOutflow[SnowStorage], "initial Qsnow_els for ", line1);
  ReadValue(f, gridFiles[FirnMelt], "name of the firn grid for ", line1);
  ReadWritegrid(f, gridCodes[FirnMelt], "write code for firn grid for ", line1,
                gridFiles[FirnMelt]);
  ReadStatistic(f, statisticFiles[FirnStat], statcodes[FirnStat],
                "name of the qfirn-statistic-file for ", line1);
  ReadValue(f, gridFiles[IceMelt], "name of the ice grid for ", line1);
  ReadWritegrid(f, gridCodes[IceMelt], "write code for ice grid for ", line1,
                gridFiles[IceMelt]);
  ReadStatistic(f, statisticFiles[IceStat], statcodes[IceStat],
                "name of the qice-statistic-file for ", line1);
  ReadStatistic(f, statisticFiles[GlacierTotalStat], statcodes[GlacierTotalStat],
                "name of the qglac-statistic-file for ", line1);
  CloseSnowSection();
  // A melt factor below 0 would freeze water out of nothing.
  const std::pair<std::string_view, float> factors[] = {
      {"DDFice  for ", glacier.ddfIce}, {"DDFfirn for ", glacier.ddfFirn},
      {"DDFsnow for ", glacier.ddfSnow}, {"MF  for ", glacier.mf},
      {"Aice_min for ", iceMin},         {"Aice_max for ", iceMax},
      {"Asnow_min for ", snowMin},       {"Asnow_max for ", snowMax},
      {"initial Qice_els for ", initialOutflow[IceStorage]},
      {"initial Qfirn_els ", initialOutflow[FirnStorage]},
      {"initial Qsnow_els for ", initialOutflow[SnowStorage]}};
  // Written as a negated comparison so that NaN is rejected too; a test for value < 0 would let it
  // through.
  for (const auto& [label, value] : factors)
    if (!(value >= 0)) ValueRangeError(label, value, "0 or above");
  // A storage constant below 0 would make the storage grow without bound.
  for (const int32_t k : {IceStorage, FirnStorage, SnowStorage})
    if (storageConstant[k] < 0) {
      *out << kStorageLabels[k] << objectName << " is " << storageConstant[k]
           << ", but must be 0 (no storage) or above\n";
      throw ErrorCode(10);
    }
}

// Works from cellZone and the ice and firn grid, and hands the glacier cells to the firn and ice
// statistics. It therefore needs the zone indices filled and the statistics built by SetUpGlacier,
// and must run before SetRunoffMatrix, which relies on the zone flags.
void schneemodellklasse::PrepareGlacierCells() {
  const size_t cells = static_cast<size_t>(nrows) * static_cast<size_t>(ncols);
  // Columns and rows count from 1, so the largest index equals the cell count and entry 0 is
  // spare. With 10 columns, row 2 and column 3 give index 13.
  cellKind.assign(cells + 1, gk::Kind::None);
  cellGlacierZone.assign(cells + 1, -1);
  glacierZone.assign(static_cast<size_t>(zoneSet.count) + 1, 0);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const size_t k = static_cast<size_t>(r - 1) * static_cast<size_t>(ncols) +
                       static_cast<size_t>(c);
      if (cellZone[k] < 0) continue;
      const gk::Kind kind = gk::KindOf(iceFirn[r][c]);
      if (kind == gk::Kind::None) continue;
      cellKind[k] = kind;
      cellGlacierZone[k] = cellZone[k];
      // Only indices from 1 up stand for a zone with storages, so a glacier cell with index 0 sets
      // no flag.
      if (cellZone[k] > 0) glacierZone[static_cast<size_t>(cellZone[k])] = 1;
    }
  glacierCells = ZoneCells(nrows, ncols, rowExtents,
                           [this](int32_t r) { return ZoneRow(cellGlacierZone, r); }, cellWeights,
                           zoneSet.count);
  for (const int32_t k : {FirnStat, IceStat}) statistics[k]->FixCells(glacierCells);
}

void schneemodellklasse::SetRunoffMatrix(FloatMatrix runoff, const ZoneSet& subbasins) {
  if (!IsOn()) return;
  // Cleared first, so that a throw below leaves no matrix behind with a partly filled element
  // table.
  runoffMatrix = nullptr;
  if (!GlacierMode() || runoff == nullptr) {
    runoffMatrix = runoff;
    return;
  }
  // Row 0 is indexed by subbasin: each glacier zone writes the element of
  // the subbasin of its code.
  runoffElement.assign(static_cast<size_t>(zoneSet.count) + 1, 0);
  for (int32_t j = 1; j <= zoneSet.count; ++j) {
    // Zones without glacier cells keep element 0 and need no matching subbasin.
    if (glacierZone[static_cast<size_t>(j)] == 0) continue;
    const auto code = static_cast<int32_t>(zoneSet.zones[j].zonenwert);
    // The code is checked against the table's bounds before it is used as an index. With a largest
    // code of 5, a zone code of 7 gives 0, which the next test turns into error 59.
    const int32_t index = subbasins.codeToIndex != nullptr && code >= 0 &&
                                  code <= subbasins.largestCode
                              ? subbasins.codeToIndex[code]
                              : 0;
    if (index < 1 || index > subbasins.count) {
      *out << "glacier zone " << code << " of " << objectName
           << " is no subbasin of the soil model: its glacier runoff has no element in the "
              "runoff matrix\n";
      throw ErrorCode(59);
    }
    runoffElement[static_cast<size_t>(j)] = index;
  }
  runoffMatrix = runoff;
}

// There is no range check here: the zone must be a valid index and glacier mode must be on, as the
// vectors are empty otherwise.
schneemodellklasse::GlacierStorages schneemodellklasse::StoragesOf(int32_t zone) const {
  const auto j = static_cast<size_t>(zone);
  return {qIce[j], qFirn[j], qSnow[j]};
}

void schneemodellklasse::SolidStorageOutput() {
  if (IsOn()) GridOutput2D(firstIndex + Solid);
}

void schneemodellklasse::RestoreStorages(int32_t zone, const GlacierStorages& q) {
  // Outside glacier mode qIce is empty, so the call changes nothing. Restoring has to come after
  // SetUpGlacier, which would overwrite the values with the initial outflows.
  if (zone < 1 || static_cast<size_t>(zone) >= qIce.size()) return;
  const auto j = static_cast<size_t>(zone);
  qIce[j] = q.ice;
  qFirn[j] = q.firn;
  qSnow[j] = q.snow;
}

int32_t schneemodellklasse::GlacierSubbasin(int32_t zone) const {
  if (zone < 1 || static_cast<size_t>(zone) >= runoffElement.size()) return 0;
  return runoffElement[static_cast<size_t>(zone)];
}

// Runs after the cell update has filled the step's outflow and melt grids. It sums them by zone,
// advances each glacier zone's three storages and passes on the summed outflow. The storages carry
// over between steps, so a second call in one step would advance them twice.
void schneemodellklasse::GlacierStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  for (ZoneMelt& z : zoneMelt) z = ZoneMelt{};
  // The statistics and their sources are paired by position, firn first and ice second.
  zonalstatistic* const melt[] = {statistics[FirnStat].get(), statistics[IceStat].get()};
  const ZoneCells::Source meltSources[] = {{grids[FirnMelt]}, {grids[IceMelt]}};
  zonalstatistic::AddFixed(glacierCells, melt, meltSources, 2);
  for (int32_t r = 1; r <= nrows; ++r) {
    const size_t offset = static_cast<size_t>(r - 1) * static_cast<size_t>(ncols);
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const size_t k = offset + static_cast<size_t>(c);
      const int32_t zone = cellZone[k];
      if (zone <= 0 || glacierZone[static_cast<size_t>(zone)] == 0) continue;
      double w = 1;
      // A weight of -9999 or below counts as missing, and the cell then has weight 1, as it does
      // without a weight grid.
      if (cellWeights != nullptr && cellWeights[r][c] > -9999.0f) w = cellWeights[r][c];
      ZoneMelt& z = zoneMelt[static_cast<size_t>(zone)];
      z.snow += w * grids[Outflow][r][c];
      z.weight += w;
      // Snow outflow comes from the whole zone, melt only from its glacier cells, hence two
      // separate weights. Take two cells of weight 1 with outflows 2 and 4, the first a glacier
      // cell with ice melt 6: snow is 6 with weight 2, ice is 6 with glacierWeight 1.
      if (cellKind[k] == gk::Kind::None) continue;
      z.ice += w * grids[IceMelt][r][c];
      z.firn += w * grids[FirnMelt][r][c];
      z.glacierWeight += w;
    }
  }
  ZoneRecord* totals = accumulators[GlacierTotalStat].data();
  for (int32_t j = 1; j <= zoneSet.count; ++j) {
    const auto s = static_cast<size_t>(j);
    if (glacierZone[s] == 0) continue;
    const ZoneMelt& z = zoneMelt[s];
    qIce[s] = gk::StorageStep(qIce[s], storageFactor[IceStorage],
                              gk::ZoneMean(z.ice, z.glacierWeight));
    qFirn[s] = gk::StorageStep(qFirn[s], storageFactor[FirnStorage],
                               gk::ZoneMean(z.firn, z.glacierWeight));
    qSnow[s] = gk::StorageStep(qSnow[s], storageFactor[SnowStorage],
                               gk::ZoneMean(z.snow, z.weight));
    const float runoff = qIce[s] + qFirn[s] + qSnow[s];
    // The total exists per zone and not per cell, so it enters the record as a single value of
    // weight 1.
    totals[j].n += 1;
    totals[j].sx += runoff;
    totals[j].RelCellSum += 1;
    // Row 0 is indexed by subbasin; SetRunoffMatrix has made sure that a glacier zone's element is
    // at least 1.
    if (runoffMatrix != nullptr) runoffMatrix[0][runoffElement[s]] = runoff;
  }
  // Ends the step only after all three have their sums. EndStep takes the date from year down to
  // hour, the reverse of this method's first and last parameters.
  for (const int32_t k : {FirnStat, IceStat, GlacierTotalStat})
    statistics[k]->EndStep(year, month, day, hour);
}
