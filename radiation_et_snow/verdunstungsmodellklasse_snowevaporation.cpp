/*
 * Takes a step's evaporation out of the snow storage, row by row in parallel, and books it in the
 * snow evaporation grid. In a snow cell the potential transpiration of the layers draws first,
 * then the potential evaporation. The zonal statistic of a step stays open until the next call or
 * a separate EndSnowStatisticAlone, so the grid must keep that step's values until then.
 */
#include "EvapotranspirationKernels.h"
#include "core/Lanes.h"
#include "core/ParallelRows.h"
#include "verdunstungsmodellklasse.h"

void verdunstungsmodellklasse::AddGridStatistic(zonalstatistic& statistic, FloatMatrix grid) {
  zonalstatistic* const fed[] = {&statistic};
  const ZoneCells::Source sources[] = {{grid}};
  zonalstatistic::AddFixed(statisticCells, fed, sources, 1);
}

// Clearing the flag first keeps a second call from adding the same grid twice. The stored date is
// used because the caller may already be in the next step.
void verdunstungsmodellklasse::EndSnowStatisticAlone() {
  if (!snowStatisticDue) return;
  snowStatisticDue = false;
  zonalstatistic& statistic = *singleStatistic[2].statistic;
  AddGridStatistic(statistic, singleGrid[kSnowEvaporation]);
  const StepDate& d = snowStatisticDate;
  statistic.EndStep(d.year, d.month, d.day, d.hour);
}

void verdunstungsmodellklasse::SnowEvaporation(int64_t hour, int64_t day, int64_t month,
                                               int64_t year) {
  if (moduleSwitch == 0 || inputs.snowStorage == nullptr) return;
  // Must come before BeginStep and before the rows overwrite the grid the pending sums are read
  // from.
  EndSnowStatisticAlone();
  BeginPhase("snow_evaporation", hour, day, month, year);
  singleStatistic[2].statistic->BeginStep();
  ParallelRows(nrows, [this](int32_t row) { SnowEvaporationRow(row); }, ParallelPhase());
  // Its sums in cell order follow the real phase's rows, which read the
  // grid anyway: one pass over the cells of the zones less.
  snowStatisticDue = true;
  snowStatisticDate = StepDate{hour, day, month, year};
  GridOutputs({singleIndex[kSnowEvaporation]});
}

void verdunstungsmodellklasse::SnowEvaporationRow(int32_t row) {
  float* snow = inputs.snowStorage[row];
  float* snowEvap = singleGrid[kSnowEvaporation][row];
  float* potEvap = singleGrid[kPotentialEvaporation][row];
  // in locals: the cells' stores could otherwise alias them
  const float* const zones = zoneGrid[row];
  const float none = nodata;
  const RowExtent e = rowExtents[row];
  const bool wide = lanes::SideBySide();
  using lanes::Floats;
  for (int32_t c = e.first; c <= e.last; ++c) {
    // Most cells have no snow: four of them at once get their 0
    if (wide && c + lanes::kWidth - 1 <= e.last) {
      // Negating "> 0" makes a NaN count as bare, just as !(w > 0) does below.
      const auto bare = lanes::Not(lanes::Load<Floats>(snow + c) > 0);
      if ((bare[0] & bare[1] & bare[2] & bare[3]) != 0) {
        const auto cells = lanes::Load<Floats>(zones + c) != none;
        const Floats given = lanes::Load<Floats>(snowEvap + c);
        // Cells outside the zones get their old value back.
        lanes::Store(snowEvap + c, lanes::Select(cells, Floats{}, given));
        // The loop's own ++c adds the missing one.
        c += lanes::kWidth - 1;
        continue;
      }
    }
    if (zones[c] == none) continue;
    snowEvap[c] = 0;
    float w = snow[c];
    if (!(w > 0)) continue;
    for (int32_t k = 1; k <= layers; ++k) {
      const size_t l = static_cast<size_t>(k);
      if (HasLanduse(k, row, c))
        snowEvap[c] += etkernel::TakeUpTo(w, layerGrid[l][kPotTranspiration][row][c]);
      else
        layerGrid[l][kRealTranspiration][row][c] = 0;
    }
    // Evaporation gets only what the layers left in w.
    snowEvap[c] += etkernel::TakeUpTo(w, potEvap[c]);
    snow[c] = w;
  }
}
