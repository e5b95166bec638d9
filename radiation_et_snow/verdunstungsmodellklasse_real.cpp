/*
 * Works out one time step's real evapotranspiration by limiting the potential rates to the water
 * in soil storage or lake ponding. RealEvapotranspiration runs the rows in parallel, and each row
 * fills one transpiration grid per layer, the soil evaporation grid and, as layer 0, the total.
 * RealEvapotranspirationSums instead starts from grids that are already filled, completes the
 * total and feeds the statistics. Both do nothing while moduleSwitch is 0, and otherwise bracket
 * their work with BeginRealStep and EndRealStep, which open and close the same statistics.
 */
#include "EvapotranspirationKernels.h"
#include "core/GridNames.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "verdunstungsmodellklasse.h"

// The real evapotranspiration of cells side by side is always inlined: no
// call passes the wide vectors (see core/Lanes.h). The compiler's note on
// their calling convention comes at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

void verdunstungsmodellklasse::BeginPhase(std::string_view label, int64_t hour, int64_t day,
                                          int64_t month, int64_t year) {
  // An empty cellZone marks a step not yet prepared; RealEvapotranspirationSums indexes this table
  // for each cell, so it has to be filled first.
  if (cellZone.empty()) PrepareStep();
  currentDate = StepDate{hour, day, month, year};
  ProgressLine(label);
}

void verdunstungsmodellklasse::FindInterceptionEvaporation() {
  // The pointer is kept once found. While it is null the search is repeated at every step, so a
  // grid that is added later is still picked up.
  if (interceptionEvaporation != nullptr) return;
  // Index 0 means that no such grid exists; the pointer then stays null and the totals leave
  // interception out.
  if (const int32_t i = FindGrid(gridname::OfLayer("interception_evaporation", 0)); i != 0)
    interceptionEvaporation = gridStore[i].data;
}

void verdunstungsmodellklasse::BeginRealStep(int64_t hour, int64_t day, int64_t month,
                                             int64_t year) {
  BeginPhase("real evapotranspir.", hour, day, month, year);
  FindInterceptionEvaporation();
  for (auto& layer : layerStatistic) layer[kRealTranspiration].statistic->BeginStep();
  singleStatistic[1].statistic->BeginStep();
}

void verdunstungsmodellklasse::RealOutputGroup() {
  outputGroup.clear();
  for (int32_t k = 0; k <= layers; ++k)
    outputGroup.push_back(layerIndex[static_cast<size_t>(k)][kRealTranspiration]);
  // The soil evaporation follows the layers 0 to layers, so with 2 layers the group holds four
  // entries.
  outputGroup.push_back(singleIndex[kRealEvaporation]);
}

void verdunstungsmodellklasse::EndRealStep(int64_t hour, int64_t day, int64_t month,
                                           int64_t year) {
  // EndStep takes the date from year down to hour, the reverse of this method's own parameters.
  for (int32_t k = 0; k <= layers; ++k)
    layerStatistic[static_cast<size_t>(k)][kRealTranspiration].statistic->EndStep(year, month, day,
                                                                                  hour);
  singleStatistic[1].statistic->EndStep(year, month, day, hour);
  EndOutputs();
}

void verdunstungsmodellklasse::RealEvapotranspiration(int64_t hour, int64_t day, int64_t month,
                                                      int64_t year) {
  if (moduleSwitch == 0) return;
  BeginRealStep(hour, day, month, year);
  // Each row gives its output sums once it is done, and restores the given
  // inputs the potential phase changed, which nothing reads any more.
  FloatMatrix given[3];
  ZeroedGridVector<float>* copies[3];
  // With unchanged inputs the count is 0, and the two arrays above are left unfilled.
  const size_t givenCount = inputsChanged ? GivenInputs(given, copies) : 0;
  RealOutputGroup();
  // Outputs have to be open before the first row calls OutputRow; EndRealStep closes them after
  // the last.
  BeginOutputs(outputGroup);
  // The statistics follow the rows as they are done, each sum in cell order:
  // the same sums whatever the threads.
  potentialStatistics.clear();
  // Statistics and sources are matched by position, so every push to one list needs its partner in
  // the other.
  potentialSources.clear();
  for (int32_t k = 0; k <= layers; ++k) {
    const size_t l = static_cast<size_t>(k);
    potentialStatistics.push_back(layerStatistic[l][kRealTranspiration].statistic.get());
    potentialSources.push_back({layerGrid[l][kRealTranspiration]});
  }
  potentialStatistics.push_back(singleStatistic[1].statistic.get());
  potentialSources.push_back({singleGrid[kRealEvaporation]});
  // A snow statistic still due from the potential phase is summed in this same pass over the rows,
  // which saves a pass of its own.
  const bool snowSums = snowStatisticDue;
  if (snowSums) {
    potentialStatistics.push_back(singleStatistic[2].statistic.get());
    potentialSources.push_back({singleGrid[kSnowEvaporation]});
  }
  const zonalstatistic::FixedRows sums(statisticCells, potentialStatistics.data(),
                                       potentialSources.data(),
                                       static_cast<int32_t>(potentialStatistics.size()));
  ParallelRowsFollowed(
      nrows,
      [&](int32_t row) {
        RealEvapotranspirationRow(row);
        OutputRow(row);
        RestoreGivenRow(row, given, copies, givenCount);
      },
      sums.Groups(), sums,
      ParallelPhase());
  // Cleared only after all rows are done, so the next call does not restore the same inputs again.
  inputsChanged = false;
  if (snowSums) {
    snowStatisticDue = false;
    // The snow sums close under the date saved with them, not under the date passed to this call.
    const StepDate& d = snowStatisticDate;
    singleStatistic[2].statistic->EndStep(d.year, d.month, d.day, d.hour);
  }
  EndRealStep(hour, day, month, year);
}

// Handles a row in three ways: groups of cells side by side, single cells through the same kernel
// family, and a general path for several layers, lakes, cells outside the domain or missing soil
// grids.
TALVO_WIDE_CLONES void verdunstungsmodellklasse::RealEvapotranspirationRow(int32_t row) {
  const FloatMatrix storageGrid = inputs.soilStorage;
  const FloatMatrix capacityGrid = inputs.availableSoilMoisture;
  float* realEvap = singleGrid[kRealEvaporation][row];
  const float* potEvap = singleGrid[kPotentialEvaporation][row];
  const float* snowEvap = singleGrid[kSnowEvaporation][row];
  // The flat lake table has ncols + 1 entries per row: with ncols 10, row 2 starts at 22 and its
  // column 3 is entry 25.
  const size_t rowBase = static_cast<size_t>(row) * static_cast<size_t>(ncols + 1);
  const bool lakes = lakeSwitch == 1 && !lakeCells.empty();
  // One layer on a soil: cells side by side where none of them is outside
  // the domain or a lake.
  const bool together = layers == 1 && storageGrid != nullptr && capacityGrid != nullptr;
  // Filled only when together is true, so cellsFrom may be called only under that condition.
  etkernel::RealTopLayerCells side;
  const float* const zones = zoneGrid[row];
  // The row's grids and the nodata value in locals: the cells' stores could
  // otherwise alias them and make every group load them again.
  const float none = nodata;
  if (together) {
    const FloatMatrix landuse = phaseLanduse[1];
    side.landuse = landuse != nullptr ? landuse[row] : nullptr;
    side.interception = interceptionEvaporation != nullptr ? interceptionEvaporation[row] : nullptr;
    side.storage = storageGrid[row];
    side.capacity = capacityGrid[row];
    side.rate = layerGrid[1][kPotTranspiration][row];
    side.potential = potEvap;
    side.snow = snowEvap;
    side.transpiration = layerGrid[1][kRealTranspiration][row];
    side.evaporation = realEvap;
    side.total = layerGrid[0][kRealTranspiration][row];
  }
  const uint8_t* const lakeRow = lakes ? &lakeCells[rowBase] : nullptr;
  const auto alone = [&](int32_t j) {
    return zones[j] == none || (lakes && lakeRow[j] != 0);
  };
  const auto cellsFrom = [&](int32_t c) __attribute__((always_inline)) {
    // An optional grid that is missing must stay null after the shift, since null plus an offset
    // would no longer test as missing.
    const auto at = [c](auto* p) { return p != nullptr ? p + c : nullptr; };
    etkernel::RealTopLayerCells cells;
    cells.storage = side.storage + c;
    cells.capacity = side.capacity + c;
    cells.landuse = at(side.landuse);
    cells.rate = side.rate + c;
    cells.potential = side.potential + c;
    cells.snow = side.snow + c;
    cells.interception = at(side.interception);
    cells.transpiration = side.transpiration + c;
    cells.evaporation = side.evaporation + c;
    cells.total = side.total + c;
    return cells;
  };
  const RowExtent extent = rowExtents[row];
  // With n = 4 and a last column of 10, the last group starts at 7 and covers 7 to 10, so no group
  // reaches past the extent.
  constexpr int32_t n = etkernel::kRealCells;
  // the last column a group can start at, below the first without groups
  const int32_t lastGroup =
      together && lanes::SideBySide() ? extent.last - (n - 1) : extent.first - 1;
  const auto group = [&](int32_t c) __attribute__((always_inline)) {
    using lanes::Floats;
    auto off = lanes::Load<Floats>(zones + c) == none;
    if (lakes) {
      const uint8_t* const lake = lakeRow + c;
      off |= lanes::MaskOf<Floats>{lake[0], lake[1], lake[2], lake[3]} != 0;
    }
    // A lane is nonzero where its cell is outside the domain or a lake; one such cell rules out
    // the whole group.
    return (off[0] | off[1] | off[2] | off[3]) == 0;
  };
  for (int32_t c = extent.first; c <= extent.last; ++c) {
    // When a group is refused, only column c is done alone and the next column tries again, so
    // groups can start at any column.
    if (c <= lastGroup && group(c)) {
      etkernel::RealTopLayerOf<lanes::Floats>(cellsFrom(c), none);
      // The loop adds the last step itself: a group at 5 moves c to 8, and the next cell is 9.
      c += n - 1;
      continue;
    }
    if (together && !alone(c)) {
      etkernel::RealTopLayerCell(cellsFrom(c), none);
      continue;
    }
    if (zoneGrid[row][c] == nodata) {
      for (int32_t k = 0; k <= layers; ++k)
        layerGrid[static_cast<size_t>(k)][kRealTranspiration][row][c] = nodata;
      continue;
    }
    // Gives the storage reference a target when there is no storage grid.
    float unused = 0;
    float& storage = storageGrid != nullptr ? storageGrid[row][c] : unused;
    const float capacity = capacityGrid != nullptr ? capacityGrid[row][c] : 0.0f;
    // Copied before the layers take water, so each layer's rate is reduced by the same value even
    // if storage changes in between.
    const float rel = capacity > 0 ? storage : 1.0f;
    // no soil water where the soil has no capacity or no storage value
    const float soilCapacity = capacity > 0 && storage > nodata ? capacity : 0.0f;
    const bool lake = lakes && lakeCells[rowBase + static_cast<size_t>(c)] != 0;
    float total = 0;
    bool anyLanduse = false;
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      float& real = layerGrid[l][kRealTranspiration][row][c];
      if (!HasLanduse(k, row, c)) {
        real = 0;
        continue;
      }
      anyLanduse = true;
      float& rate = layerGrid[l][kPotTranspiration][row][c];
      float x = 0;
      // Ponding is tested anew for each layer: once it is down to 1 or less, the remaining layers
      // draw on the soil.
      if (lake && ponding[row][c] > 1)
        x = etkernel::TakeFromPonding(rate, ponding[row][c]);
      else
        x = etkernel::TakeFromSoil(etkernel::SoilTranspiration(rate, rel), soilCapacity, storage);
      real = x;
      total += x;
    }
    realEvap[c] = 0;
    // Soil evaporation comes after all layers and gets only the storage they left. It stays 0
    // without any land use, or while a lake cell still has ponding above 1.
    if (anyLanduse && !(lake && ponding[row][c] > 1))
      realEvap[c] = etkernel::TakeFromSoil(potEvap[c], soilCapacity, storage);
    // Nodata counts as 0 here, otherwise it would spoil the total.
    const float snow = snowEvap[c] > nodata ? snowEvap[c] : 0.0f;
    if (interceptionEvaporation != nullptr) {
      const float ei = interceptionEvaporation[row][c] > nodata ? interceptionEvaporation[row][c]
                                                                 : 0.0f;
      // For example, transpiration 1.2, interception 0.3, snow 0.1 and soil evaporation 0.4 give a
      // total of 2.0.
      total += ei + snow + realEvap[c];
    } else {
      total += snow + realEvap[c];
    }
    layerGrid[0][kRealTranspiration][row][c] = total;
  }
}

// Takes no water from soil or ponding. It adds interception and snow evaporation to the total grid
// in place, so a second call on the same grids would count them twice.
void verdunstungsmodellklasse::RealEvapotranspirationSums(int64_t hour, int64_t day,
                                                          int64_t month, int64_t year) {
  if (moduleSwitch == 0) return;
  BeginRealStep(hour, day, month, year);
  for (int32_t r = 1; r <= nrows; ++r)
    for (int32_t c = rowExtents[r].first; c <= rowExtents[r].last; ++c) {
      const int32_t z = cellZone[ExtentCell(r, c)];
      // Cells with a negative zone enter no statistic, and their total stays as it was.
      if (z < 0) continue;
      for (int32_t k = 1; k <= layers; ++k) {
        const size_t l = static_cast<size_t>(k);
        // A cell without land use in this layer is still passed on, with 0 in place of its grid
        // value.
        layerStatistic[l][kRealTranspiration].statistic->AddCell(
            r, c, z, HasLanduse(k, r, c) ? layerGrid[l][kRealTranspiration][r][c] : 0.0);
      }
      // A reference, so the additions below change the grid itself before the statistic reads the
      // completed total.
      float& total = layerGrid[0][kRealTranspiration][r][c];
      if (interceptionEvaporation != nullptr)
        total += interceptionEvaporation[r][c] + singleGrid[kSnowEvaporation][r][c];
      else
        total += singleGrid[kSnowEvaporation][r][c];
      layerStatistic[0][kRealTranspiration].statistic->AddCell(r, c, z, total);
      singleStatistic[1].statistic->AddCell(r, c, z, singleGrid[kRealEvaporation][r][c]);
    }
  EndRealStep(hour, day, month, year);
}

// Passes straight through to the kernel's solver; the results come back in x1 and x2, and the
// kernel's return value is handed on unchanged.
int32_t verdunstungsmodellklasse::SolveQuadratic(float p, float q, float& x1, float& x2) const {
  return etkernel::SolveQuadratic(p, q, x1, x2);
}
