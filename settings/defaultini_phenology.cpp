// The daily step of the dynamic phenology over every cell and land-use layer.
#include <algorithm>

#include "DynamicPhenology.h"
#include "defaultini.h"

namespace {
// A layer grid of the settings object, or null where the layer has none.
FloatMatrix LayerGrid(const std::vector<FloatMatrix>& grids, int32_t layer) {
  // An index past the end gives null, and so does a negative layer, which the cast turns into a
  // huge index.
  return static_cast<size_t>(layer) < grids.size() ? grids[static_cast<size_t>(layer)] : nullptr;
}
}  // namespace

// Counts upward from layer 1 and stops at the first layer lacking a grid, so a result of k means
// that layers 1 to k have all five. With layers = 3 and a grid missing in layer 2 it returns 1,
// even if layer 3 is complete.
int32_t defaultini::PhenologyLayers(int32_t layers) const {
  int32_t k = 0;
  while (k < layers) {
    const int32_t next = k + 1;
    for (const std::vector<FloatMatrix>* grids :
         {&vegetation.landuseLayerGrids, &phenology.forcingSum, &phenology.phenoStart,
          &phenology.chillingSum, &phenology.forcingThreshold})
      if (LayerGrid(*grids, next) == nullptr) return k;
    k = next;
  }
  return k;
}

void defaultini::UpdateDynamicPhenology(int32_t day, int32_t layers) {
  // A DynamicPhenology_2 or _4 land use leaves the fixed-threshold mode at
  // the start of its dormancy: its chilling sum is counted from there on.
  for (size_t c = 1; c < tables.landuseTable.size(); ++c) {
    LanduseRecord& r = tables.landuseTable[c];
    if ((r.GetMethod() == 4 && day == r.GetDP2_t0_dorm()) ||
        (r.GetMethod() == 6 && day == r.GetDP4_t0_dorm()))
      r.SetPhenologyActive(false);
  }
  // Without the state grids of start-up there is nothing to advance.
  if (geometry.zoneGrid == nullptr || phenology.temperatureAvg == nullptr ||
      phenology.temperatureMovAvg7 == nullptr || phenology.temperatureStack == nullptr ||
      phenology.leafFallStart == nullptr)
    return;
  // The cell loop indexes the four state grids without null checks and relies on this bound.
  const int32_t n = PhenologyLayers(layers);
  // The extent table counts from 1, hence the - 1; an empty table gives -1 and the row loop does
  // not run.
  const int32_t rows = std::min(nrows, static_cast<int32_t>(geometry.rowExtentTable.size()) - 1);
  // Layers count from 0 up to the top layer fixPointCount + 1 set in CreatePhenologyStack: 3 fix
  // points give 5 layers.
  const int32_t stackLayers = phenology.fixPointCount + 2;

  phenology::CellDay today;
  today.day = day;
  today.nodata = nodata;
  for (int32_t i = 1; i <= rows; ++i) {
    const RowExtent& extent = geometry.rowExtentTable[static_cast<size_t>(i)];
    const int32_t last = std::min(extent.last, ncols);
    for (int32_t j = std::max(extent.first, 1); j <= last; ++j) {
      // Written as a negation so that a NaN zone value is skipped too.
      if (!(geometry.zoneGrid[i][j] > nodata)) continue;
      today.temperature = phenology.temperatureAvg[i][j];
      today.movingMean7 = phenology.temperatureMovAvg7[i][j];
      today.soilWater.reset();
      if (phenology.meanThetaInRootZone != nullptr)
        today.soilWater = phenology.meanThetaInRootZone[i][j];
      // Layer 0 of the temperature stack holds this count. Like leafFallStart it exists once per
      // cell, so what one land-use layer changes is the input of the next.
      float& xylemStopDays = phenology.temperatureStack[i][j][0];
      for (int32_t k = 1; k <= n; ++k) {
        const LanduseRecord* record = CellLanduse(k, i, j);
        if (record == nullptr) continue;
        const size_t layer = static_cast<size_t>(k);
        FloatMatrix3D stacks =
            layer < phenology.phenologyStacks.size() ? phenology.phenologyStacks[layer] : nullptr;
        phenology::CellState cell;
        cell.forcingSum = phenology.forcingSum[layer][i][j];
        cell.phenoStart = phenology.phenoStart[layer][i][j];
        cell.chillingSum = phenology.chillingSum[layer][i][j];
        cell.forcingThreshold = phenology.forcingThreshold[layer][i][j];
        // This points into the grid itself, so the stack is not among the values copied back after
        // AdvanceDay.
        cell.stack = stacks != nullptr ? stacks[i][j] : nullptr;
        cell.stackLayers = stacks != nullptr ? stackLayers : 0;
        cell.leafFallStart = phenology.leafFallStart[i][j];
        cell.xylemStopDays = xylemStopDays;

        phenology::AdvanceDay(*record, today, cell);

        phenology.forcingSum[layer][i][j] = cell.forcingSum;
        phenology.phenoStart[layer][i][j] = cell.phenoStart;
        phenology.chillingSum[layer][i][j] = cell.chillingSum;
        phenology.forcingThreshold[layer][i][j] = cell.forcingThreshold;
        phenology.leafFallStart[i][j] = cell.leafFallStart;
        xylemStopDays = cell.xylemStopDays;
      }
    }
  }
}
