#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

#include "HeldZoneLanes.h"
#include "SubbasinStep.h"
#include "bodenmodellklasse.h"
#include "core/ParallelRows.h"
#include "core/WideVectors.h"
#include "settings/SoilRecord.h"

// The sums' wide lanes stay inside this unit's inlined code (see
// core/Lanes.h), so the note on their calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Enters a per-subbasin value of a statistic with weight 1.
void EnterValue(ZoneRecord& r, double value) {
  r.n += 1;
  r.RelCellSum += 1;
  r.sx += value;
}

}  // namespace

void bodenmodellklasse::PrepareCells() {
  const int32_t count = soilTable != nullptr ? soilTable[0].code : 0;
  cellPorosity.assign(cells.size(), 0.0f);
  statisticWeight.assign(cells.size(), 1.0f);
  rowStart.assign(static_cast<size_t>(nrows) + 2, cells.size());
  for (size_t c = cells.size(); c-- > 0;) {
    const SoilCell& cell = cells[c];
    if (cell.soil >= 1 && cell.soil <= count) cellPorosity[c] = soilTable[cell.soil].fillableShare;
    // a zone statistic counts a weight of -9999 or below as 1
    if (cellWeights != nullptr && cellWeights[cell.row][cell.col] > -9999.0f)
      statisticWeight[c] = cellWeights[cell.row][cell.col];
    rowStart[static_cast<size_t>(cell.row)] = c;
  }
  cellCounts.assign(static_cast<size_t>(zoneSet.count) + 1, ZoneRecord{});
  statisticCounts = cellCounts;
  for (size_t c = 0; c < cells.size(); ++c) {
    const size_t k = static_cast<size_t>(cells[c].subbasin);
    subbasinstep::Count(cellCounts[k], cells[c].weight);
    subbasinstep::Count(statisticCounts[k], statisticWeight[c]);
  }
  // rows without a cell start where the next row starts
  for (int32_t i = nrows; i >= 1; --i)
    if (rowStart[static_cast<size_t>(i)] > rowStart[static_cast<size_t>(i) + 1])
      rowStart[static_cast<size_t>(i)] = rowStart[static_cast<size_t>(i) + 1];
  static_assert(soilcells::kLargestCode + 1 <= UINT16_MAX);
  stepCells.assign(cells.size(), StepCell{});
  sumCells.assign(cells.size(), SumCell{});
  constexpr size_t kWidth = lanes::kWidth;
  // A cell starts a lane group when it and the kWidth - 1 cells after it
  // are soil cells side by side in one row and subbasin: the length of
  // that chain from each cell is counted from the last cell back.
  size_t chain = 0;  // of the cell after c
  for (size_t c = cells.size(); c-- > 0;) {
    const SoilCell& cell = cells[c];
    if (cell.cls != SoilCellClass::Soil) {
      chain = 0;
    } else if (chain > 0 && cells[c + 1].row == cell.row && cells[c + 1].col == cell.col + 1 &&
               cells[c + 1].subbasin == cell.subbasin) {
      ++chain;
    } else {
      chain = 1;
    }
    const bool together = chain >= kWidth;
    stepCells[c] = {cell.col, static_cast<uint16_t>(cell.subbasin), cell.cls,
                    static_cast<uint8_t>(together ? 1 : 0)};
    sumCells[c] = {cell.bin, cell.weight};
  }
  size_t longestRow = 0;
  for (int32_t i = 1; i <= nrows; ++i)
    longestRow = std::max(longestRow, rowStart[static_cast<size_t>(i) + 1] -
                                          rowStart[static_cast<size_t>(i)]);
  // The outputs of every cell are only needed where the rows run on a
  // team; they are made at its first step.
  AssignOutputs(rowOutput, longestRow + lanes::kWidth);
  AssignOutputs(cellOutput, 0);
  stepParameters.assign(static_cast<size_t>(zoneSet.count) + 1, soilstep::SubbasinParameters{});
}

void bodenmodellklasse::AssignOutputs(CellOutputs& o, size_t n) {
  for (GridVector<float>* v : {&o.SD, &o.QI, &o.QD, &o.recharge, &o.QBBin}) v->assign(n, 0.0f);
}

void bodenmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  teilmodellklasse::TimeStep(hour, day, month, year);
  if (moduleSwitch == 0) return;
  PrepareStep();
  // The output sums of the step's grids are taken row by row in the cell
  // loop, which alone writes them; the files follow the statistics.
  outputGroup = leadingOutputs;
  for (int g : {kSUZ, kSIF, kSSP, kSD, kQD, kQI, kSBia, kNFKia})
    outputGroup.push_back(ownedIndex[static_cast<size_t>(g)]);
  BeginOutputs(outputGroup);
  CellLoop(BeginCellSums());
  AfterRows(!Parallel() || TeamWidth() <= 1);
  SubbasinPart();
  WriteStepStatistics();
  EndOutputs();
}

void bodenmodellklasse::PrepareStep() {
  const bool delayed = settings.Methode == 2;
  for (std::vector<ZoneRecord>* acc : {&subbasinTable, &SDacc, &QIacc})
    subbasinstep::SetCounts(acc->data(), cellCounts);
  // without the delayed baseflow no cell adds to it
  if (delayed)
    subbasinstep::SetCounts(QBBacc.data(), cellCounts);
  else
    for (ZoneRecord& r : QBBacc) r.n = r.sx = r.RelCellSum = 0;
  for (int32_t k = 1; k <= zoneSet.count; ++k)
    subbasinstep::AdvanceQueue(zoneFZT[static_cast<size_t>(k)]);
  for (int32_t k = 1; k <= zoneSet.count; ++k) {
    const size_t s = static_cast<size_t>(k);
    soilstep::SubbasinParameters& p = stepParameters[s];
    p.SDmean = state.SDmean[s];
    p.m = parameters.m[s];
    p.Kkorr = parameters.Kkorr[s];
    p.SD_QI_lim = parameters.SD_QI_lim[s];
    p.kQI = parameters.k_ELS_QI[s];
    p.Pgrenz = parameters.Pgrenz[s];
    p.rueck = parameters.rueck[s];
    p.SR_Anteil = parameters.SR_Anteil[s];
    p.alpha = parameters.alpha[s];
    p.delayedBaseflow = delayed;
  }
}

// The step of soil cells: the one-cell path and the lanes are the same text.
template <class F>
inline __attribute__((always_inline)) void bodenmodellklasse::SoilCells(
    const RowGrids& g, const CellOutputRow& kept, int32_t row, size_t c, size_t i, int32_t col) {
  using lanes::Load;
  using lanes::Store;
  const size_t j = static_cast<size_t>(col);
  soilstep::CellInputOf<F> in;
  in.offset = Load<F>(g.offset + j);
  in.rootDepth = RootDepthAt<F>(row, col);
  in.porosity = Load<F>(cellPorosity.data() + c);
  in.nFK = Load<F>(g.nFK + j);
  in.Ksat = Load<F>(g.Ks + j);
  const F water = Load<F>(g.water + j);
  in.water = InputOf(water);
  if (g.excess != nullptr) in.excess = Load<F>(g.excess + j);
  if (g.snow != nullptr) in.snowCovered = Load<F>(g.snow + j) > 10;
  soilstep::CellStateOf<F> s{Load<F>(g.SB + j),    Load<F>(g.SUZ + j),   Load<F>(g.SIF + j),
                             Load<F>(g.SSP + j),   Load<F>(g.nFKia + j), Load<F>(g.SBia + j),
                             Load<F>(g.SBold + j)};
  const soilstep::SubbasinParameters& p = stepParameters[stepCells[c].subbasin];
  const soilstep::CellHeadOf<F> o = soilstep::SoilCellHead<F>(p, in, s);
  Store(g.water + j, lanes::Select(o.snowShare != 0, water - o.snowShare, water));
  Store(g.SD + j, o.SD);
  Store(g.QD + j, o.QD);
  Store(g.QI + j, o.QI);
  const F peak = Load<F>(g.peak + j);
  Store(g.peak + j, lanes::Select(o.QD > peak, o.QD, peak));
  g.StoreState(j, s);
  Store(kept.SD + i, o.SD);
  Store(kept.QI + i, o.QI);
  Store(kept.QD + i, o.QD);
  // The exponential once all else is stored, so that its calls, one a
  // lane, find few values to keep across them.
  const soilstep::CellRechargeOf<F> r =
      soilstep::SoilCellRecharge<F>(p, in.Ksat, o.SD, soilstep::Exponential<F>(o.exponent), s);
  Store(g.SUZ + j, s.SUZ);
  Store(kept.recharge + i, r.recharge);
  Store(kept.QBBin + i, r.QBBin);
}

// Every cell's step; the grids of the row are taken once for its cells,
// whose outputs are kept for SumCells. Groups of soil cells side by side in
// one subbasin go through the lanes, the rest one by one.
TALVO_WIDE_CLONES void bodenmodellklasse::CellRow(int32_t row, const CellOutputRow& kept) {
  const size_t first = rowStart[static_cast<size_t>(row)];
  const size_t end = rowStart[static_cast<size_t>(row) + 1];
  if (first == end) return;
  const RowGrids g{owned[kSD][row],
                   owned[kSUZ][row],
                   owned[kSIF][row],
                   owned[kSSP][row],
                   owned[kSBia][row],
                   owned[kNFKia][row],
                   owned[kSoilStorageOld][row],
                   owned[kQD][row],
                   owned[kQI][row],
                   owned[kPeakflow][row],
                   soilStorage[row],
                   inputWater[row],
                   infiltrationExcess != nullptr ? infiltrationExcess[row] : nullptr,
                   topographic[row],
                   availableSoilMoisture[row],
                   ksat[row],
                   snowSolid != nullptr ? snowSolid[row] : nullptr};
  const bool sideBySide = lanes::SideBySide();
  for (size_t c = first; c < end;) {
    const StepCell& cell = stepCells[c];
    const int32_t j = cell.col;
    if (sideBySide && cell.laneGroup != 0) {
      SoilCells<lanes::Floats>(g, kept, row, c, c - first, j);
      c += lanes::kWidth;
      continue;
    }
    if (cell.cls == SoilCellClass::Soil) {
      SoilCells<float>(g, kept, row, c, c - first, j);
    } else {
      if (cell.cls == SoilCellClass::Lake && ponding != nullptr)
        ponding[row][j] += InputOf(g.water[j]);
      if (g.excess != nullptr) g.excess[j] = 0;
      soilstep::CellState s;
      soilstep::SaturatedCell(s);
      g.SD[j] = 0;
      g.QD[j] = g.QI[j] = g.peak[j] = 0;
      g.StoreState<float>(static_cast<size_t>(j), s);
      const size_t i = c - first;
      kept.SD[i] = kept.QI[i] = kept.QD[i] = 0;
      kept.recharge[i] = kept.QBBin[i] = 0;
    }
    ++c;
  }
}

bool bodenmodellklasse::Parallel() const {
  return parallelrows::WorthATeam(static_cast<double>(cells.size()));
}

// The sums over the cells go through the cells in their order. Where the
// rows run one after the other on one thread, each row's sums follow the
// row while its cells are still in the cache; else they follow the rows as
// they are done, so that they run beside the rows still running.
void bodenmodellklasse::CellLoop(int32_t sumGroups) {
  if (!Parallel() || TeamWidth() <= 1) {
    const CellOutputRow kept = OutputsFrom(rowOutput, 0);
    ParallelRows(nrows, [&](int32_t row) {
      RowBeforeCells(row, true);
      CellRow(row, kept);
      SumRow(row, kept);
      OutputRow(row);
    }, false);
    return;
  }
  if (cellOutput.SD.size() != cells.size()) AssignOutputs(cellOutput, cells.size());
  const auto sums = [this](int32_t g, int32_t first, int32_t last) { SumCells(g, first, last); };
  ParallelRowsFollowed(nrows, [&](int32_t row) {
    RowBeforeCells(row, false);
    CellRow(row, OutputsFrom(cellOutput, rowStart[static_cast<size_t>(row)]));
    OutputRow(row);
  }, sumGroups, sums, Parallel());
}

int32_t bodenmodellklasse::BeginCellSums() {
  if (sumWeightsOf != sumCells.data() || sumWeightsCount != sumCells.size()) {
    sumWeightsOf = sumCells.data();
    sumWeightsCount = sumCells.size();
    unitSumWeights = std::all_of(sumCells.begin(), sumCells.end(),
                                 [](const SumCell& c) { return c.weight == 1.0f; });
  }
  // The cell statistics take the cells as AddCell would.
  cellStatisticCount = 0;
  for (const auto& [s, grid] : {std::pair{kStatSUZ, owned[kSUZ]}, std::pair{kStatSIF, owned[kSIF]},
                                std::pair{kStatSB, soilStorage}}) {
    zonalstatistic* st = statistics[static_cast<size_t>(s)].get();
    if (st == nullptr) continue;
    st->BeginStep();
    if (st->Off()) continue;
    ZoneRecord* zones = statisticZones[static_cast<size_t>(s)].data();
    subbasinstep::SetCounts(zones, statisticCounts);
    cellStatistics[cellStatisticCount++] = {zones, grid};
  }
  return 2 + cellStatisticCount;
}

// Every sum goes through the cells in their order, so it is the same
// whatever the threads. The sums are independent: the subbasin sums in two
// groups and each cell statistic on its own follow the rows side by side,
// so that no thread adds up all of them alone. Each accumulator's sums are
// held while the cells stay in one subbasin (or flow-time bin).
TALVO_WIDE_CLONES void bodenmodellklasse::SumCells(int32_t g, int32_t first, int32_t last) {
  const CellOutputRow kept = OutputsFrom(cellOutput, rowStart[static_cast<size_t>(first)]);
  const bool unit = unitSumWeights;
  if (g == 0 && unit)
    SumsOfCells<true, false, 0, true>(0, first, last, kept);
  else if (g == 0)
    SumsOfCells<true, false, 0, false>(0, first, last, kept);
  else if (g == 1 && unit)
    SumsOfCells<false, true, 0, true>(0, first, last, kept);
  else if (g == 1)
    SumsOfCells<false, true, 0, false>(0, first, last, kept);
  else
    SumsOfCells<false, false, 1, false>(g - 2, first, last, kept);
}

// Where the rows come in order, all sums of a row in one pass: the chains
// of additions into different records then overlap.
TALVO_WIDE_CLONES void bodenmodellklasse::SumRow(int32_t row, const CellOutputRow& kept) {
  if (unitSumWeights) {
    switch (cellStatisticCount) {
      case 0: SumsOfCells<true, true, 0, true>(0, row, row, kept); break;
      case 1: SumsOfCells<true, true, 1, true>(0, row, row, kept); break;
      case 2: SumsOfCells<true, true, 2, true>(0, row, row, kept); break;
      case 3: SumsOfCells<true, true, 3, true>(0, row, row, kept); break;
      default: break;
    }
    return;
  }
  switch (cellStatisticCount) {
    case 0: SumsOfCells<true, true, 0, false>(0, row, row, kept); break;
    case 1: SumsOfCells<true, true, 1, false>(0, row, row, kept); break;
    case 2: SumsOfCells<true, true, 2, false>(0, row, row, kept); break;
    case 3: SumsOfCells<true, true, 3, false>(0, row, row, kept); break;
    default: break;
  }
}

// The runoff, interflow and delayed baseflow; the flow-time bins and
// recharge; the cell statistics first..first + N - 1; of the cells of rows
// firstRow..lastRow. The sums of a cell's subbasin that take the cell's
// weight go side by side in the lanes of one vector, the cell statistics in
// those of another.
template <bool kRunoff, bool kBins, int32_t N, bool kUnitWeights>
void bodenmodellklasse::SumsOfCells(int32_t first, int32_t firstRow, int32_t lastRow,
                                    const CellOutputRow& kept) {
  static_assert(N <= 3 && lanes::kWidth == 4);
  const bool delayed = settings.Methode == 2;
  // the arrays in locals: the stores into the records would have them
  // looked up again for every cell
  const StepCell* const set = stepCells.data();
  const SumCell* const summed = sumCells.data();
  const size_t* const starts = rowStart.data();
  // kept[0] is the first cell's
  const size_t base = starts[static_cast<size_t>(firstRow)];
  const float *const SD = kept.SD, *const QI = kept.QI, *const QBBin = kept.QBBin,
                     *const QD = kept.QD, *const rechargeOf = kept.recharge;
  const float* const weightOf = statisticWeight.data();
  std::vector<ZoneRecord>* const queues = zoneFZT.data();
  const CellStatistic* const st = cellStatistics + first;
  // lanes: runoff, interflow, delayed baseflow (without it no cell adds to
  // it), recharge; the cell statistics
  constexpr int32_t V = N > 0 ? 2 : 1;
  typename HeldZoneLanes<V>::Tables tables{};
  if constexpr (kRunoff) {
    tables[0] = SDacc.data();
    tables[1] = QIacc.data();
    if (delayed) tables[2] = QBBacc.data();
  }
  if constexpr (kBins) tables[3] = subbasinTable.data();
  for (int32_t g = 0; g < N; ++g) tables[static_cast<size_t>(4 + g)] = st[g].zones;
  HeldZoneLanes<V> subbasin(tables);
  std::conditional_t<kUnitWeights, HeldUnitZoneRecord, HeldZoneRecord> bin;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    const size_t from = starts[static_cast<size_t>(row)];
    const size_t to = starts[static_cast<size_t>(row) + 1];
    const float* grid[3] = {};
    for (int32_t g = 0; g < N; ++g) grid[g] = st[g].grid[row];
    for (size_t c = from; c < to; ++c) {
      const StepCell& cell = set[c];
      const SumCell& sum = summed[c];
      const size_t i = c - base;
      const size_t k = cell.subbasin;
      subbasin.At(k);
      if constexpr (kRunoff || kBins) {
        const lanes::Floats v{SD[i], QI[i], QBBin[i], rechargeOf[i]};
        // 1 x a value is the value, bit for bit
        if constexpr (kUnitWeights)
          subbasin.Add(0, lanes::Wide(v));
        else
          subbasin.Add(0, lanes::Wide(v) * static_cast<double>(sum.weight));
      }
      if constexpr (kBins) {
        ZoneRecord& queued = queues[k][static_cast<size_t>(sum.bin)];
        if constexpr (kUnitWeights)
          subbasinstep::AddUnit(bin, queued, QD[i]);
        else
          subbasinstep::Add(bin, queued, sum.weight, QD[i]);
      }
      if constexpr (N > 0) {
        const auto value = [&](int32_t g) { return g < N ? grid[g][cell.col] : 0.0f; };
        const lanes::Floats v{value(0), value(1), value(2), 0.0f};
        subbasin.Add(1, lanes::Wide(v) * static_cast<double>(weightOf[c]));
      }
    }
  }
}

void bodenmodellklasse::SubbasinPart() {
  const float dt = interval;
  for (int32_t k = 1; k <= zoneSet.count; ++k) {
    const size_t s = static_cast<size_t>(k);
    subbasinstep::Parameters p;
    p.eQD = std::exp(-dt / parameters.k_ELS_QD[s]);
    p.eQBB = std::exp(-dt / parameters.k_ELS_QBB[s]);
    p.m = parameters.m[s];
    p.Q0 = state.Q0[s];
    p.delayedBaseflow = settings.Methode == 2;
    p.glacier = !state.GlacierFlag.empty() && state.GlacierFlag[s] == 1;
    subbasinstep::Runoff r;
    r.QD = state.QD[s];
    r.QBB = state.QBB[s];
    r.SDmean = state.SDmean[s];
    subbasinstep::Step(p, zoneFZT[s][1], subbasinTable[s], SDacc[s], QIacc[s], QBBacc[s], r);
    state.QDd[s] = r.QDd;
    state.QD[s] = r.QD;
    state.QI[s] = r.QI;
    state.RechargeMean[s] = r.RechargeMean;
    state.QB[s] = r.QB;
    state.QBBin[s] = r.QBBin;
    state.QBB[s] = r.QBB;
    state.SDmean[s] = r.SDmean;
    if (!p.glacier) RunoffMatrix[0][k] = r.total;
  }
}

void bodenmodellklasse::WriteStepStatistics() {
  const StepDate& d = currentDate;
  const auto perSubbasin = [&](int s, auto value) {
    zonalstatistic* st = statistics[static_cast<size_t>(s)].get();
    if (st == nullptr) return;
    st->BeginStep();
    std::vector<ZoneRecord>& zones = statisticZones[static_cast<size_t>(s)];
    if (!st->Off())
      for (int32_t k = 1; k <= zoneSet.count; ++k)
        EnterValue(zones[static_cast<size_t>(k)], value(static_cast<size_t>(k)));
    st->EndStep(d.year, d.month, d.day, d.hour);
  };
  // the cell statistics were filled with the sums of the cells
  const auto perCell = [&](int s) {
    if (zonalstatistic* st = statistics[static_cast<size_t>(s)].get())
      st->EndStep(d.year, d.month, d.day, d.hour);
  };
  const SoilZoneState& z = state;
  perSubbasin(kStatQD, [&](size_t k) { return z.QD[k]; });
  perSubbasin(kStatQI, [&](size_t k) { return z.QI[k] + z.QB[k] + z.QBB[k]; });
  perSubbasin(kStatQB, [&](size_t k) { return z.QB[k] + z.QBB[k]; });
  if (settings.Methode == 2) perSubbasin(kStatQBB, [&](size_t k) { return z.QBB[k]; });
  perSubbasin(kStatQg, [&](size_t k) { return RunoffMatrix[0][k]; });
  perCell(kStatSUZ);
  perCell(kStatSIF);
  perSubbasin(kStatSD, [&](size_t k) { return z.SDmean[k]; });
  perCell(kStatSB);
}
