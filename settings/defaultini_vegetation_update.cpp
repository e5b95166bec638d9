// The vegetation grids day by day: the daily and 7-day mean temperatures,
// the seasonal parameters from the land-use table, the root-zone water when
// the root depth changes, and the vegetation-period bookkeeping.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iomanip>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "RootZone.h"
#include "core/CarriedState.h"
#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "core/StepDate.h"
#include "core/WideVectors.h"
#include "defaultini.h"

void defaultini::UpdateVegetationParams(int64_t hour, int64_t day, int64_t month, int64_t year,
                                        int32_t interval, FloatMatrix soilStorageOld,
                                        FloatMatrix saturatedPartition,
                                        FloatMatrix inactiveCapacity,
                                        FloatMatrix inactiveMoisture) {
  const SoilGrids soil{soilStorageOld, saturatedPartition, inactiveCapacity, inactiveMoisture};
  UpdateVegetation(false, StepDate{hour, day, month, year}, interval, soil);
}

void defaultini::UpdateVegetationParamsPrev(int64_t hour, int64_t day, int64_t month,
                                            int64_t year, int32_t interval) {
  UpdateVegetation(true, StepDate{hour, day, month, year}, interval, SoilGrids{});
}

void defaultini::UpdateVegetation(bool prev, const StepDate& date, int32_t interval,
                                  const SoilGrids& soil) {
  if (phenology.dynamicPhenology) AccumulateDailyTemperature(prev, interval);
  soilGrids.updateMovedCapacity = false;
  const int32_t layers = vegetation.landuseLayers;
  bool counted = false;
  if (date.hour + static_cast<int64_t>(hourShift) == 24) {
    PrintVegetationProgress(prev, date);
    if (phenology.dynamicPhenology) UpdateTemperatureMeans();
    const bool allSoilGrids = soil.storageOld != nullptr && soil.saturatedPartition != nullptr &&
                              soil.inactiveCapacity != nullptr && soil.inactiveMoisture != nullptr;
    if (prev) {
      const int32_t today = LanduseRecord::DayOfYear(date.day, date.month, date.year);
      if (phenology.dynamicPhenology) UpdateDynamicPhenology(today, layers);
      RecomputeVegetation(true, date, SoilGrids{}, true, true);
      counted = true;
    } else if (allSoilGrids) {
      // The phenology advances by the day that has just ended.
      const int32_t previousDay =
          LanduseRecord::DayOfYear(currentDate.day, currentDate.month, currentDate.year);
      currentDate = date;
      if (phenology.dynamicPhenology) UpdateDynamicPhenology(previousDay, layers);
      RecomputeVegetation(false, date, soil, true, true);
      counted = true;
    }
    if (phenology.dynamicPhenology)
      ForDomainCells([&](int32_t r, int32_t c) { phenology.temperatureAvg[r][c] = 0; });
    RaisePeriodFlags(prev, prev ? date : currentDate);
  }
  // A renewed day's rows were counted as they were renewed.
  if (!counted) CountVegetationPeriod();
}

// The rows run in parallel: every body works on its own cell only.
template <typename F>
void defaultini::ForDomainCells(F&& body) {
  ForDomainCells(std::forward<F>(body), [](int32_t) {});
}

template <typename F, typename G>
void defaultini::ForDomainCells(F&& body, G&& afterRow) {
  ForDomainCells(std::forward<F>(body), std::forward<G>(afterRow), [](int32_t) { return false; });
}

template <typename F, typename G, typename W>
void defaultini::ForDomainCells(F&& body, G&& afterRow, W&& wholeRow) {
  ParallelRows(
      nrows,
      [&](int32_t r) {
        if (!wholeRow(r)) {
          const RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(r)];
          const float* zone = geometry.zoneGrid[r];
          for (int32_t c = e.first; c <= e.last; ++c)
            if (zone[c] > nodata) body(r, c);
        }
        afterRow(r);
      },
      parallelrows::WorthATeam(static_cast<double>(nrows) * ncols));
}

void defaultini::AccumulateDailyTemperature(bool prev, int32_t interval) {
  if (phenology.temperatureGrid == nullptr) {
    const int32_t index = FindGrid(gridname::Temperature);
    if (index < 1 || index >= kGridStoreLimit) {
      *out << "could not find grid with label \"" << gridname::Temperature
           << "\". \nThis grid must be present (either by interpolating "
           << "or by reading or as standard grid) for using dynamic phenology" << std::endl;
      throw ErrorCode(errcode::GridMissing);
    }
    phenology.temperatureGrid = gridStore[index].data;
    if (prev) {
      const int32_t theta = FindGrid(gridname::MeanThetaInRootZone);
      phenology.meanThetaInRootZone = theta != 0 ? gridStore[theta].data : nullptr;
    }
  }
  const double weight = static_cast<double>(interval) / 1440.0;
  ForDomainCells([&](int32_t r, int32_t c) {
    phenology.temperatureAvg[r][c] += static_cast<float>(weight * phenology.temperatureGrid[r][c]);
  });
}

void defaultini::PrintVegetationProgress(bool prev, const StepDate& date) {
  if (InsideRowLoop()) return;
  const StepDate& shown = prev ? date : currentDate;
  if (infoInterval == 1) {
    *out << std::setw(20) << "actual parameters" << " " << date.day << "." << date.month << "."
         << date.year << " " << date.hour << ". h";
    if (prev)
      *out << std::endl;
    else
      *out << "\n";
  } else if (progress.Due(shown, infoInterval)) {
    *out << std::setw(20) << "actual parameters" << " " << shown.day << "." << shown.month << "."
         << shown.year << " " << shown.hour << ". h " << "(time of meteo data)";
    if (prev)
      *out << std::endl;
    else
      *out << "\n";
  }
}

void defaultini::UpdateTemperatureMeans() {
  phenology.dailyMeanCount = std::min(phenology.dailyMeanCount + 1, 7);
  const double count = phenology.dailyMeanCount;
  ForDomainCells([&](int32_t r, int32_t c) {
    float* days = phenology.temperatureStack[r][c];
    for (int32_t l = 7; l >= 2; --l) days[l] = days[l - 1];
    days[1] = phenology.temperatureAvg[r][c];
    double sum = 0;
    for (int32_t l = 1; l <= 7; ++l) sum += days[l];
    phenology.temperatureMovAvg7[r][c] = static_cast<float>(sum / count);
  });
  GridOutput2D(phenology.temperatureMovAvg7Index);
}

namespace {
// One more counted write of every store entry that holds one of the layers
// of the grids.
void CountWrites(gridinfo* store,
                 std::initializer_list<const std::vector<FloatMatrix>*> grids) {
  if (store == nullptr) return;
  for (int32_t i = 1; i < kGridStoreLimit; ++i) {
    gridinfo& g = store[i];
    if (g.data == nullptr) continue;
    for (const std::vector<FloatMatrix>* layers : grids)
      if (std::find(layers->begin(), layers->end(), g.data) != layers->end()) {
        ++g.countedWrites;
        break;
      }
  }
}
}  // namespace

void defaultini::RecomputeVegetation(bool prev, const StepDate& date, const SoilGrids& soil,
                                     bool moveRootZone, bool countPeriod) {
  const int32_t day = LanduseRecord::DayOfYear(date.day, date.month, date.year);
  const int32_t layers = vegetation.landuseLayers;
  const bool rescale = !prev && moveRootZone && RootZoneGridsPresent();
  const size_t width = static_cast<size_t>(ncols) + 1;
  if (rescale) {
    // Outside the domain the capacity never moves: the copy starts as it is.
    ZeroedGridVector<float>& before = soilGrids.capacityBeforeUpdate;
    if (before.empty()) {
      before.resize((static_cast<size_t>(nrows) + 1) * width);
      ParallelRows(
          nrows,
          [&](int32_t r) {
            const float* const capacity = soilGrids.availableSoilMoisture[r];
            std::copy(capacity + 1, capacity + ncols + 1,
                      before.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(r) * width + 1));
          },
          parallelrows::WorthATeam(static_cast<double>(nrows) * ncols));
    }
    soilGrids.updateMovedCapacity = true;
  }
  const std::vector<LanduseRecord>& table = tables.landuseTable;
  landuseDays.resize(table.size());
  landuseLimited.resize(table.size());
  // A parameter set as a cell stores it: limited, and with this variant's
  // roughness, which only lifts a roughness that is not positive.
  const auto limited = [prev](VegetationParameters p) {
    const float z0 = p.roughnessLength;
    LimitVegetation(p);
    if (prev) p.roughnessLength = z0 <= 0 ? 0.01f : z0;
    return p;
  };
  bool allKnown = true;
  for (size_t i = 1; i < table.size(); ++i) {
    landuseDays[i] = LanduseDay::Of(table[i], day, date);
    if (landuseDays[i].known) landuseLimited[i] = limited(landuseDays[i].parameters);
    allKnown = allKnown && landuseDays[i].known;
  }
  // A day whose classes have the values the last update wrote into every
  // row leaves the parameter grids and the vegetation period as they are:
  // only the albedo, which the snow model overwrites, is written again. A
  // grid the external model reads in could have changed them.
  bool steady = layers == 1 && allKnown && written.valid && written.prev == prev &&
                written.days.size() == table.size() && coupling.readGrids.empty();
  for (size_t i = 1; steady && i < table.size(); ++i)
    steady = SameValues(landuseDays[i], written.days[i]) &&
             day != table[i].GetJDVegetationResetForBalance();
  // A day that may change the parameter grids counts a write of each of
  // them, so that a reader keeping terms of their values takes them again
  // (gridinfo::countedWrites); a steady day counts none. Grids an external
  // model reads in may be any of them: with those no write is counted, and
  // the readers look at the values themselves.
  if (!steady && coupling.readGrids.empty())
    CountWrites(gridStore, {&vegetation.rootDepth, &vegetation.vegCover,
                            &vegetation.leafAreaIndex, &vegetation.canopyResistance,
                            &vegetation.intercepResistance, &vegetation.roughnessLength});
  // Valid again once every row is written.
  written.valid = false;
  if (layers == 1) {
    written.classes.resize((static_cast<size_t>(nrows) + 1) * width);
    written.albedo.resize((static_cast<size_t>(nrows) + 1) * width);
  }
  const auto classOf = [&](const LanduseRecord* record) {
    return static_cast<size_t>(record - table.data());
  };
  const auto cell = [&](int32_t r, int32_t c) {
    // Only a class that is not known reads the cell's altitude.
    const auto altitude = [&] {
      return LanduseRecord::CellAltitude(geometry.elevation[r][c], nodata);
    };
    const LanduseRecord* first = CellLanduse(1, r, c);
    if (!prev) {
      if (first != nullptr) {
        const LanduseDay& known = landuseDays[classOf(first)];
        vegetation.albedoGrid[r][c] =
            known.known ? known.albedo : first->AlbedoAtJD(*out, day, 1, r, c, altitude());
        vegetation.evapResistance[r][c] =
            known.known ? known.evapResistance
                        : first->EvapResistanceAtDate(*out, date.day, date.month, date.year, 1,
                                                      altitude(), r, c);
      } else {
        vegetation.albedoGrid[r][c] = vegetation.evapResistance[r][c] = nodata;
      }
    }
    float deepest = vegetation.rootDepth[1][r][c];
    int32_t deepestLayer = 1;
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t kk = static_cast<size_t>(k);
      const LanduseRecord* record = k == 1 ? first : CellLanduse(k, r, c);
      if (record == nullptr) {
        vegetation.rootDepth[kk][r][c] = vegetation.leafAreaIndex[kk][r][c] =
            vegetation.vegCover[kk][r][c] = vegetation.intercepResistance[kk][r][c] =
                vegetation.roughnessLength[kk][r][c] = vegetation.vegetationStart[kk][r][c] =
                    vegetation.vegetationStop[kk][r][c] = nodata;
        continue;
      }
      const size_t cls = classOf(record);
      const LanduseDay& known = landuseDays[cls];
      if (vegetation.rootDepth[kk][r][c] > deepest) {
        deepest = vegetation.rootDepth[kk][r][c];
        deepestLayer = k;
      }
      if (prev && k == 1) {
        vegetation.albedoGrid[r][c] =
            known.known ? known.albedo : record->AlbedoAtJD(*out, day, 1, r, c, altitude());
        vegetation.evapResistance[r][c] =
            known.known ? known.evapResistance
                        : record->EvapResistanceAtDate(*out, date.day, date.month, date.year, 1,
                                                       altitude(), r, c);
      }
      StoreVegetation(k, r, c,
                      known.known ? landuseLimited[cls]
                                  : limited(LookUpVegetation(*record, day, date, k, r, c,
                                                             altitude())));
      float& start = vegetation.vegetationStart[kk][r][c];
      float& stop = vegetation.vegetationStop[kk][r][c];
      if (day == record->GetJDVegetationResetForBalance()) {
        start = stop = -1;
        vegetation.vegetationDuration[kk][r][c] = 0;
      }
      if (prev ? start <= 0 : start < 0)
        start = known.known ? known.vegetationStart
                            : record->VegetationStartAtJD(*out, day, k, r, c, altitude());
      if (stop < 0)
        stop = known.known ? known.vegetationStop
                           : record->VegetationStopAtJD(*out, day, k, r, c, altitude());
    }
    if (!rescale) return;
    soilGrids.capacityBeforeUpdate[static_cast<size_t>(r) * width + static_cast<size_t>(c)] =
        soilGrids.availableSoilMoisture[r][c];
    RootZoneWater w = RootZoneOf(r, c, soil);
    if (!RescaleRootZone(deepest, vegetation.rootDepth[static_cast<size_t>(deepestLayer)][r][c],
                         nodata, w))
      return;
    StoreRootZone(r, c, soil, w);
  };
  // Each thread's bytes for RescaleRow, grown here, outside the row built
  // for AVX2.
  const auto rescaleScratch = [this] {
    thread_local std::vector<uint8_t> bytes;
    bytes.resize(RescaleScratchBytes());
    return bytes.data();
  };
  // One land-use layer whose cells' classes are all known on the day: the
  // row in passes over a few grids each, not cell by cell over all of them
  // at once, which kept a score of grid rows in flight; each cell takes the same
  // steps with the same values. A row with a cell of a class not known goes
  // cell by cell, before anything of it is written.
  const auto inPasses = [&](int32_t r) {
    const RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(r)];
    const float* const zone = geometry.zoneGrid[r];
    float* const albedo = vegetation.albedoGrid[r];
    float* const root = vegetation.rootDepth[1][r];
    int32_t* const classes = written.classes.data() + static_cast<size_t>(r) * width;
    if (steady) {
      // Every class is known, and the cells' classes are those the last
      // update found: the albedo alone.
      SteadyAlbedoRow(r, classes, written.albedo.data() + static_cast<size_t>(r) * width, prev);
      // The roots before are the roots after.
      if (rescale) RescaleRow(r, root, root, soil, rescaleScratch());
      return true;
    }
    thread_local std::vector<float> rootsBefore;
    rootsBefore.resize(static_cast<size_t>(ncols) + 1);
    for (int32_t c = e.first; c <= e.last; ++c) {
      classes[c] = 0;
      if (!(zone[c] > nodata)) continue;
      const LanduseRecord* record = CellLanduse(1, r, c);
      const size_t cls = record != nullptr ? classOf(record) : 0;  // 0: none
      if (cls != 0 && !landuseDays[cls].known) return false;
      classes[c] = static_cast<int32_t>(cls);
    }
    const auto each = [&](auto&& step) {
      for (int32_t c = e.first; c <= e.last; ++c)
        if (zone[c] > nodata) step(c, static_cast<size_t>(classes[c]));
    };
    float* const evapResistance = vegetation.evapResistance[r];
    each([&](int32_t c, size_t cls) {
      if (cls != 0) {
        albedo[c] = landuseDays[cls].albedo;
        evapResistance[c] = landuseDays[cls].evapResistance;
      } else if (!prev) {
        albedo[c] = evapResistance[c] = nodata;
      }
    });
    // what a day that changes nothing writes again
    std::copy(albedo + e.first, albedo + e.last + 1,
              written.albedo.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(r) * width) +
                  e.first);
    each([&](int32_t c, size_t) { rootsBefore[static_cast<size_t>(c)] = root[c]; });
    float* const lai = vegetation.leafAreaIndex[1][r];
    float* const cover = vegetation.vegCover[1][r];
    float* const canopy = vegetation.canopyResistance[1][r];
    float* const intercep = vegetation.intercepResistance[1][r];
    float* const roughness = vegetation.roughnessLength[1][r];
    float* const start = vegetation.vegetationStart[1][r];
    float* const stop = vegetation.vegetationStop[1][r];
    float* const duration = vegetation.vegetationDuration[1][r];
    const VegetationParameterRows parameters{root, cover, lai, canopy, intercep, roughness};
    each([&](int32_t c, size_t cls) {
      if (cls == 0) {
        root[c] = lai[c] = cover[c] = intercep[c] = roughness[c] = start[c] = stop[c] = nodata;
        return;
      }
      parameters.Store(c, landuseLimited[cls]);
      if (day == table[cls].GetJDVegetationResetForBalance()) {
        start[c] = stop[c] = -1;
        duration[c] = 0;
      }
      if (prev ? start[c] <= 0 : start[c] < 0) start[c] = landuseDays[cls].vegetationStart;
      if (stop[c] < 0) stop[c] = landuseDays[cls].vegetationStop;
    });
    if (rescale) RescaleRow(r, rootsBefore.data(), root, soil, rescaleScratch());
    return true;
  };
  const auto wholeRow = [&](int32_t r) { return layers == 1 && inPasses(r); };
  if (countPeriod) {
    ForDomainCells(cell, [this](int32_t r) { CountVegetationRow(r); }, wholeRow);
    vegetation.durationOutsideSet = true;
  } else {
    ForDomainCells(cell, [](int32_t) {}, wholeRow);
  }
  if (layers == 1 && allKnown) {
    written.days = landuseDays;
    written.prev = prev;
    written.valid = true;
  }
}

TALVO_WIDE_CLONES void defaultini::SteadyAlbedoRow(int32_t r, const int32_t* classes,
                                                   const float* renewed, bool prev) {
  const RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(r)];
  const float* const zone = geometry.zoneGrid[r];
  float* const albedo = vegetation.albedoGrid[r];
  // Locals: a store of a float might reach any of them.
  const float missing = nodata;
  const int32_t first = e.first, last = e.last;
  // A domain cell of a class takes its class's albedo again, one of none
  // nodata, unless this variant keeps it; chosen on the bits, so that
  // several cells go at once. Where every domain cell takes it, the
  // classes are not read.
  const auto row = [&](auto byClass) {
    for (int32_t c = first; c <= last; ++c) {
      const bool write = (zone[c] > missing) & (!byClass || classes[c] != 0);
      albedo[c] = lanes::ChooseBits(write, renewed[c], albedo[c]);
    }
  };
  if (prev)
    row(std::true_type{});
  else
    row(std::false_type{});
}

TALVO_WIDE_CLONES void defaultini::RescaleRow(int32_t r, const float* rootsBefore,
                                              const float* rootsAfter, const SoilGrids& soil,
                                              uint8_t* scratch) {
  const RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(r)];
  const float* const zone = geometry.zoneGrid[r];
  const size_t width = static_cast<size_t>(ncols) + 1;
  float* const before = soilGrids.capacityBeforeUpdate.data() + static_cast<size_t>(r) * width;
  const float* const capacity = soilGrids.availableSoilMoisture[r];
  // Most cells of most days keep their capacity and move no water: those
  // are found for the row at once, their capacity before kept and their
  // moisture copied in passes that take several cells at a time; the other
  // domain cells, found eight at a time, then move one by one (a cell's
  // move touches that cell only, and its capacity before is kept before it
  // moves).
  uint8_t* const keeps = scratch;
  // Locals: a store of a byte might reach any of them.
  const float missing = nodata;
  const int32_t first = e.first, last = e.last;
  const float* const below = soil.inactiveCapacity[r];
  for (int32_t c = first; c <= last; ++c)
    keeps[c] = static_cast<uint8_t>(
        (zone[c] > missing) &
        RescaleKeepsWater(rootsBefore[c], rootsAfter[c], missing, capacity[c], below[c]));
  // 1 where a cell has no move to make (outside the domain too), so that
  // the moving cells are found eight at a time
  uint8_t* const settled = scratch + width + 8;
  for (int32_t c = first; c <= last; ++c)
    settled[c] = static_cast<uint8_t>(!(zone[c] > missing) | (keeps[c] != 0));
  for (int32_t c = last + 1; c <= last + 8; ++c) settled[c] = 1;
  const float* const moisture = soilStorage[r];
  float* const moistureOld = soil.storageOld[r];
  for (int32_t c = first; c <= last; ++c) {
    before[c] = lanes::ChooseBits(zone[c] > missing, capacity[c], before[c]);
    moistureOld[c] = lanes::ChooseBits(keeps[c] != 0, moisture[c], moistureOld[c]);
  }
  constexpr uint64_t kAllSettled = 0x0101010101010101u;
  for (int32_t c = first; c <= last; ++c) {
    uint64_t eight = 0;
    std::memcpy(&eight, settled + c, sizeof eight);
    if (eight == kAllSettled) {
      c += 7;
      continue;
    }
    if (settled[c] != 0) continue;
    RootZoneWater w = RootZoneOf(r, c, soil);
    if (RescaleRootZone(rootsBefore[c], rootsAfter[c], nodata, w)) StoreRootZone(r, c, soil, w);
  }
}

bool defaultini::SameValues(const LanduseDay& a, const LanduseDay& b) {
  // Bit for bit: a value written again must be the same value.
  const auto same = [](float x, float y) {
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y);
  };
  const VegetationParameters& p = a.parameters;
  const VegetationParameters& q = b.parameters;
  return a.known == b.known && same(a.albedo, b.albedo) &&
         same(a.evapResistance, b.evapResistance) && same(p.rootDepth, q.rootDepth) &&
         same(p.vegCover, q.vegCover) && same(p.leafAreaIndex, q.leafAreaIndex) &&
         same(p.canopyResistance, q.canopyResistance) &&
         same(p.intercepResistance, q.intercepResistance) &&
         same(p.roughnessLength, q.roughnessLength) &&
         same(a.vegetationStart, b.vegetationStart) && same(a.vegetationStop, b.vegetationStop);
}

RootZoneWater defaultini::RootZoneOf(int32_t r, int32_t c, const SoilGrids& soil) const {
  return RootZoneWater{soilGrids.availableSoilMoisture[r][c], soilStorage[r][c],
                       soil.inactiveCapacity[r][c],           soil.inactiveMoisture[r][c],
                       soil.saturatedPartition[r][c],         soil.storageOld[r][c]};
}

void defaultini::StoreRootZone(int32_t r, int32_t c, const SoilGrids& soil,
                               const RootZoneWater& w) {
  soilGrids.availableSoilMoisture[r][c] = w.capacity;
  soilStorage[r][c] = w.moisture;
  soil.inactiveCapacity[r][c] = w.belowCapacity;
  soil.inactiveMoisture[r][c] = w.belowMoisture;
  soil.saturatedPartition[r][c] = w.saturatedPartition;
  soil.storageOld[r][c] = w.moistureOld;
}

namespace {
StepDate DayBefore(StepDate d) {
  if (--d.day < 1) {
    if (--d.month < 1) {
      d.month = 12;
      --d.year;
    }
    d.day = DaysInMonth(d.month, d.year);
  }
  return d;
}
}  // namespace

void defaultini::StartFromStoredState(int32_t readControl, int32_t interval,
                                      FloatMatrix soilStorageOld, FloatMatrix saturatedPartition,
                                      FloatMatrix inactiveCapacity, FloatMatrix inactiveMoisture) {
  if (readControl == 0) return;
  const SoilGrids soil{soilStorageOld, saturatedPartition, inactiveCapacity, inactiveMoisture};
  const bool allSoilGrids = soil.storageOld != nullptr && soil.saturatedPartition != nullptr &&
                         soil.inactiveCapacity != nullptr && soil.inactiveMoisture != nullptr;
  const StepDate lastDay = DayBefore(startDate);
  // The step before the start ended a day when its hour, shifted, is a
  // day's end.
  const double before =
      static_cast<double>(startDate.hour) - interval / 60.0 + static_cast<double>(hourShift);
  const bool afterDayEnd = std::fmod(before + 48.0, 24.0) == 0;
  // A read state is brought to that day's end with that day's roots; an
  // initial one moves to them as the day's update would move it. The
  // vegetation period's values read back are those of the moment of the
  // split, after that day's update or, split before the first day end,
  // those of the start: they stay as read.
  std::vector<std::vector<float>> period;
  const std::vector<FloatMatrix>* const periodGrids[] = {
      &vegetation.vegetationStart, &vegetation.vegetationStop, &vegetation.vegetationDuration};
  const auto cells = static_cast<size_t>(ncols);
  if (vegetation.periodCarried)
    for (const std::vector<FloatMatrix>* grids : periodGrids)
      for (size_t k = 1; k < grids->size(); ++k)
        for (int32_t r = 1; r <= nrows; ++r)
          period.emplace_back((*grids)[k][r] + 1, (*grids)[k][r] + 1 + cells);
  RecomputeVegetation(false, lastDay, soil, allSoilGrids && readControl != 1);
  // The period's grids go back to what was read: the next day writes them,
  // and the next count puts nodata outside the domain again.
  written.valid = false;
  vegetation.durationOutsideSet = false;
  size_t row = 0;
  if (vegetation.periodCarried)
    for (const std::vector<FloatMatrix>* grids : periodGrids)
      for (size_t k = 1; k < grids->size(); ++k)
        for (int32_t r = 1; r <= nrows; ++r, ++row)
          std::copy(period[row].begin(), period[row].end(), (*grids)[k][r] + 1);
  if (readControl == 1 && allSoilGrids)
    AdaptReadRootZone(soilStorageOld, saturatedPartition, inactiveCapacity, inactiveMoisture,
                      afterDayEnd);
  // As the unbroken run's last step left it.
  currentDate = lastDay;
}

// A run's last step at a day end leaves two moments of the soil state: the
// soil step writes the capacity, moisture and partition below the roots
// before that day's update moves water between them and the root zone, the
// root-zone moisture is written after it. Read back, both are brought to
// the end of the last day: its move on the grids below, the root zone as
// read, the capacity of its roots.
void defaultini::AdaptReadRootZone(FloatMatrix soilStorageOld, FloatMatrix saturatedPartition,
                                   FloatMatrix inactiveCapacity, FloatMatrix inactiveMoisture,
                                   bool afterDayEnd) {
  const SoilGrids soil{soilStorageOld, saturatedPartition, inactiveCapacity, inactiveMoisture};
  if (soil.storageOld == nullptr || soil.saturatedPartition == nullptr ||
      soil.inactiveCapacity == nullptr || soil.inactiveMoisture == nullptr)
    return;
  if (soilStorage == nullptr || !RootZoneGridsPresent()) return;
  const StepDate lastDay = DayBefore(startDate);
  const StepDate dayBefore = DayBefore(lastDay);
  const int32_t start = LanduseRecord::DayOfYear(startDate.day, startDate.month, startDate.year);
  const int32_t last = LanduseRecord::DayOfYear(lastDay.day, lastDay.month, lastDay.year);
  const int32_t before = LanduseRecord::DayOfYear(dayBefore.day, dayBefore.month, dayBefore.year);
  const int32_t layers = vegetation.landuseLayers;
  ForDomainCells([&](int32_t r, int32_t c) {
    const float altitude = LanduseRecord::CellAltitude(geometry.elevation[r][c], nodata);
    const auto rootDepth = [&](int32_t day, int32_t k) {
      const LanduseRecord* record = CellLanduse(k, r, c);
      return record == nullptr
                 ? nodata
                 : std::max(record->RootDepthAtJD(*out, day, k, r, c, altitude), 0.01f);
    };
    // The deepest roots of a day, found as the end-of-day update finds them
    // in the grids it is about to renew.
    const auto deepestOn = [&](int32_t day, int32_t& layer) {
      float deepest = nodata;
      layer = 1;
      for (int32_t k = 1; k <= layers; ++k) {
        if (CellLanduse(k, r, c) == nullptr) continue;
        const float depth = rootDepth(day, k);
        if (k == 1 || depth > deepest) {
          deepest = depth;
          layer = k;
        }
      }
      return deepest;
    };
    int32_t layerBefore = 1, layerLast = 1;
    const float rootsBefore = deepestOn(before, layerBefore);
    const float rootsLastDay = rootDepth(last, layerBefore);
    const float rootsLast = deepestOn(last, layerLast);
    // The start-up's capacity followed the start day's roots.
    const float rootsStart = rootDepth(start, layerLast);
    if (soilGrids.capacityCarried) {
      // The capacity is the one the last soil step used: its day-end
      // update is made again on the grids below, as the unbroken run made
      // it, with the same roots.
      if (!afterDayEnd) return;
      RootZoneWater w = RootZoneOf(r, c, soil);
      const float rootZone = w.moisture;
      if (!RescaleRootZone(rootsBefore, rootsLastDay, nodata, w)) return;
      w.moisture = w.moistureOld = rootZone;
      StoreRootZone(r, c, soil, w);
      return;
    }
    const bool moved = afterDayEnd && rootsBefore != rootsLastDay;
    if (!moved && rootsLast == rootsStart) return;
    const float capacity = soilGrids.availableSoilMoisture[r][c];
    if (!(capacity > 0) || capacity == nodata) return;
    // The capacities of the last day and of the day before, taken back from
    // the start day's.
    const float lastCapacity = capacity * rootsLast / rootsStart;
    RootZoneWater w = RootZoneOf(r, c, soil);
    w.capacity = lastCapacity * rootsBefore / rootsLastDay;
    // The root zone was written after the last day's move, the grids below
    // before it: that move is made on the grids below only.
    const float rootZone = w.moisture;
    const float rootZoneOld = w.moistureOld;
    if (!moved || !RescaleRootZone(rootsBefore, rootsLastDay, nodata, w)) {
      w.capacity = lastCapacity;
      w.moistureOld = rootZoneOld;
    } else {
      w.moistureOld = rootZone;
    }
    w.moisture = rootZone;
    StoreRootZone(r, c, soil, w);
  });
}

bool defaultini::RootZoneGridsPresent() {
  if (soilGrids.availableSoilMoisture == nullptr) {
    const int32_t index = FindGrid(gridname::AvailableSoilMoisture);
    if (index != 0) soilGrids.availableSoilMoisture = gridStore[index].data;
  }
  if (soilStorage != nullptr && soilGrids.availableSoilMoisture != nullptr) return true;
  if (!phenology.rescalingWarned) {
    *out << "WARNING: no variable grid \"soil_storage\" (or no grid \"available_soil_moisture\"):"
            " the root-zone water is not adapted to changing root depths\n";
    phenology.rescalingWarned = true;
  }
  return false;
}

void defaultini::RaisePeriodFlags(bool independent, const StepDate& stored) {
  const int32_t day = LanduseRecord::DayOfYear(stored.day, stored.month, stored.year);
  const LanduseRecord& header = tables.landuseTable[0];
  const bool reset = day == header.GetJDVegetationResetForBalance();
  const bool write = day == header.GetJDVegetationWriteForBalance();
  for (int32_t i = 1; i < kGridStoreLimit && !gridStore[i].internalName.empty(); ++i) {
    if (reset) gridStore[i].periodStarted = 1;
    if (write && (independent || !reset)) gridStore[i].periodEnded = 1;
  }
}

TALVO_WIDE_CLONES void defaultini::CountVegetationRow(int32_t r) {
  const size_t layers = static_cast<size_t>(vegetation.landuseLayers);
  const float* zone = geometry.zoneGrid[r];
  // Beyond the row's extent no cell is in the domain: once it holds nodata
  // there, nothing else writes it.
  const RowExtent& e = geometry.rowExtentTable[static_cast<size_t>(r)];
  const bool wholeRow = !vegetation.durationOutsideSet;
  const int32_t first = wholeRow ? 1 : e.first;
  const int32_t last = wholeRow ? ncols : e.last;
  for (size_t k = 1; k <= layers; ++k) {
    float* const duration = vegetation.vegetationDuration[k][r];
    const float* const start = vegetation.vegetationStart[k][r];
    const float* const stop = vegetation.vegetationStop[k][r];
    // Chosen on the bits rather than branched on: the compiler keeps a
    // floating-point choice as a branch, which stops it from counting
    // several cells at once.
    for (int32_t c = first; c <= last; ++c) {
      const float d = duration[c];
      const bool inside = (start[c] >= 0) & (stop[c] <= 0);
      duration[c] =
          lanes::ChooseBits(zone[c] > nodata, lanes::ChooseBits(inside, d + 1, d), nodata);
    }
  }
}

void defaultini::CountVegetationPeriod() {
  ParallelRows(nrows, [this](int32_t r) { CountVegetationRow(r); },
               parallelrows::WorthATeam(static_cast<double>(nrows) * ncols));
  vegetation.durationOutsideSet = true;
}

void defaultini::NameCarriedState(CarriedState& carried) {
  const double any = CarriedState::kAny;
  if (soilStorage != nullptr && soilGrids.availableSoilMoisture == nullptr) {
    const int32_t index = FindGrid(gridname::AvailableSoilMoisture);
    if (index != 0) soilGrids.availableSoilMoisture = gridStore[index].data;
  }
  if (soilStorage != nullptr && soilGrids.availableSoilMoisture != nullptr) {
    // The capacity of the last soil step: before its day-end update, when
    // that update moved it to the day's roots.
    const FloatMatrix capacity = soilGrids.availableSoilMoisture;
    const auto width = static_cast<size_t>(ncols);
    CarriedState::Entry e;
    e.name = gridname::AvailableSoilMoisture;
    e.count = static_cast<size_t>(nrows) * width;
    e.perLine = width;
    e.get = [this, capacity, width](size_t i) {
      const size_t r = i / width + 1, c = i % width + 1;
      return static_cast<double>(
          soilGrids.updateMovedCapacity
              ? soilGrids.capacityBeforeUpdate[r * (width + 1) + c]
              : capacity[r][c]);
    };
    e.set = [this, capacity, width](size_t i, double v) {
      capacity[i / width + 1][i % width + 1] = static_cast<float>(v);
      soilGrids.capacityCarried = true;
    };
    e.high = any;
    e.nodataAllowed = true;
    e.nodata = nodata;
    carried.Add(std::move(e));
  }
  const auto perLayer = [&](std::string_view base, const std::vector<FloatMatrix>& grids,
                            double low, bool* restored = nullptr) {
    for (size_t k = 1; k < grids.size(); ++k)
      carried.AddGrid(gridname::OfLayer(base, static_cast<int32_t>(k)), grids[k], nrows, ncols,
                      nodata, low, any, restored);
  };
  bool* const period = &vegetation.periodCarried;
  perLayer(gridname::VegetationStart, vegetation.vegetationStart, -any, period);
  perLayer(gridname::VegetationStop, vegetation.vegetationStop, -any, period);
  perLayer(gridname::VegetationDuration, vegetation.vegetationDuration, 0, period);
  if (!phenology.dynamicPhenology) return;
  carried.AddGrid(std::string(gridname::TemperatureAVG), phenology.temperatureAvg, nrows, ncols,
                  nodata, -any, any);
  carried.AddGrid(std::string(gridname::TemperatureMOVAVG7), phenology.temperatureMovAvg7,
                  nrows, ncols, nodata, -any, any);
  carried.AddLayers(std::string(gridname::TemperatureMOVAVG7) + "_days", phenology.temperatureStack,
                    nrows, ncols, 8, nodata, -any, any);
  carried.AddInt("daily_means_in_TemperatureMOVAVG7", &phenology.dailyMeanCount, 0, 7);
  carried.AddGrid(std::string(gridname::StartDayOfLeaveFall), phenology.leafFallStart, nrows,
                  ncols, nodata, -any, any);
  perLayer(gridname::SumOfForcingUnits, phenology.forcingSum, -any);
  perLayer(gridname::PhenoStart, phenology.phenoStart, -any);
  perLayer(gridname::SumOfChillingUnits, phenology.chillingSum, -any);
  perLayer(gridname::FStarForcingThreshold, phenology.forcingThreshold, -any);
  for (size_t k = 1; k < phenology.phenologyStacks.size(); ++k)
    carried.AddLayers(gridname::OfLayer(gridname::MultipleStartTimes, static_cast<int32_t>(k)),
                      phenology.phenologyStacks[k], nrows, ncols, phenology.fixPointCount + 1,
                      nodata, -any, any);
  // A land use that has left its fixed-threshold mode stays out of it.
  std::vector<LanduseRecord>& table = tables.landuseTable;
  if (table.size() > 1) {
    CarriedState::Entry e;
    e.name = "phenology_active_of_landuse";
    e.kind = CarriedState::Kind::Int;
    e.count = table.size() - 1;
    e.get = [&table](size_t i) { return table[i + 1].IsPhenologyActive() ? 1.0 : 0.0; };
    e.set = [&table](size_t i, double v) { table[i + 1].SetPhenologyActive(v != 0); };
    e.high = 1;
    carried.Add(std::move(e));
  }
}
