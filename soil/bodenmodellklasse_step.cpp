#include <cmath>

#include "SubbasinStep.h"
#include "bodenmodellklasse.h"
#include "core/ParallelRows.h"
#include "settings/SoilRecord.h"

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
  // rows without a cell start where the next row starts
  for (int32_t i = nrows; i >= 1; --i)
    if (rowStart[static_cast<size_t>(i)] > rowStart[static_cast<size_t>(i) + 1])
      rowStart[static_cast<size_t>(i)] = rowStart[static_cast<size_t>(i) + 1];
  cellOutput.assign(cells.size(), soilstep::CellOutput{});
  stepParameters.assign(static_cast<size_t>(zoneSet.count) + 1, soilstep::SubbasinParameters{});
}

void bodenmodellklasse::TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) {
  teilmodellklasse::TimeStep(hour, day, month, year);
  if (moduleSwitch == 0) return;
  PrepareStep();
  // The output sums of the step's grids are taken row by row in the cell
  // loop, which alone writes them; the files follow the statistics.
  outputGroup.clear();
  for (int g : {kSUZ, kSIF, kSSP, kSD, kQD, kQI, kSBia, kNFKia})
    outputGroup.push_back(ownedIndex[static_cast<size_t>(g)]);
  BeginOutputs(outputGroup);
  CellLoop(BeginCellSums());
  SubbasinPart();
  WriteStepStatistics();
  EndOutputs();
}

void bodenmodellklasse::PrepareStep() {
  for (std::vector<ZoneRecord>* acc : {&subbasinTable, &SDacc, &QIacc, &QBBacc})
    for (ZoneRecord& r : *acc) r.n = r.sx = r.RelCellSum = 0;
  for (int32_t k = 1; k <= zoneSet.count; ++k)
    subbasinstep::AdvanceQueue(zoneFZT[static_cast<size_t>(k)]);
  const bool delayed = settings.Methode == 2;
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

// The sums over the cells follow the rows as they are done (each sum still
// in cell order), so that they run beside the rows still running.
void bodenmodellklasse::CellLoop(int32_t sumGroups) {
  FloatMatrix SD = owned[kSD], SUZ = owned[kSUZ], SIF = owned[kSIF], SSP = owned[kSSP];
  FloatMatrix SBia = owned[kSBia], nFKia = owned[kNFKia], SBold = owned[kSoilStorageOld];
  FloatMatrix QD = owned[kQD], QI = owned[kQI], peak = owned[kPeakflow];
  const auto sums = [this](int32_t g, int32_t first, int32_t last) { SumCells(g, first, last); };
  ParallelRowsFollowed(nrows, [&](int32_t row) {
    const size_t end = rowStart[static_cast<size_t>(row) + 1];
    for (size_t c = rowStart[static_cast<size_t>(row)]; c < end; ++c) {
      const SoilCell& cell = cells[c];
      const int32_t i = cell.row, j = cell.col;
      soilstep::CellOutput& o = cellOutput[c];
      if (cell.cls != SoilCellClass::Soil) {
        if (cell.cls == SoilCellClass::Lake && ponding != nullptr)
          ponding[i][j] += InputOf(inputWater[i][j]);
        if (infiltrationExcess != nullptr) infiltrationExcess[i][j] = 0;
        soilstep::CellState s;
        soilstep::SaturatedCell(s);
        soilStorage[i][j] = s.SB;
        SUZ[i][j] = s.SUZ;
        SD[i][j] = 0;
        nFKia[i][j] = s.nFKia;
        SBia[i][j] = s.SBia;
        SBold[i][j] = s.SBold;
        SIF[i][j] = s.SIF;
        SSP[i][j] = s.SSP;
        QD[i][j] = QI[i][j] = peak[i][j] = 0;
        o = soilstep::CellOutput{};
        continue;
      }
      soilstep::CellInput in;
      in.offset = topographic[i][j];
      in.rootDepth = RootDepthAt(i, j);
      in.porosity = cellPorosity[c];
      in.nFK = availableSoilMoisture[i][j];
      in.Ksat = ksat[i][j];
      in.water = InputOf(inputWater[i][j]);
      in.excess = infiltrationExcess != nullptr ? infiltrationExcess[i][j] : 0;
      in.snowCovered = snowSolid != nullptr && snowSolid[i][j] > 10;
      soilstep::CellState s{soilStorage[i][j], SUZ[i][j],   SIF[i][j],  SSP[i][j],
                            nFKia[i][j],       SBia[i][j], SBold[i][j]};
      o = soilstep::SoilCell(stepParameters[static_cast<size_t>(cell.subbasin)], in, s);
      if (o.snowShare != 0) inputWater[i][j] -= o.snowShare;
      soilStorage[i][j] = s.SB;
      SUZ[i][j] = s.SUZ;
      SIF[i][j] = s.SIF;
      SSP[i][j] = s.SSP;
      nFKia[i][j] = s.nFKia;
      SBia[i][j] = s.SBia;
      SBold[i][j] = s.SBold;
      SD[i][j] = o.SD;
      QD[i][j] = o.QD;
      QI[i][j] = o.QI;
      if (o.QD > peak[i][j]) peak[i][j] = o.QD;
    }
    OutputRow(row);
  }, sumGroups, sums, Parallel());
}

int32_t bodenmodellklasse::BeginCellSums() {
  // The cell statistics take the cells as AddCell would.
  cellStatisticCount = 0;
  for (const auto& [s, grid] : {std::pair{kStatSUZ, owned[kSUZ]}, std::pair{kStatSIF, owned[kSIF]},
                                std::pair{kStatSB, soilStorage}}) {
    zonalstatistic* st = statistics[static_cast<size_t>(s)].get();
    if (st == nullptr) continue;
    st->BeginStep();
    if (!st->Off())
      cellStatistics[cellStatisticCount++] = {statisticZones[static_cast<size_t>(s)].data(), grid};
  }
  return 2 + cellStatisticCount;
}

// Every sum goes through the cells in their order, so it is the same
// whatever the threads. The sums are independent: the subbasin sums in two
// groups and each cell statistic on its own follow the rows side by side,
// so that no thread adds up all of them alone. Each accumulator's sums are
// held while the cells stay in one subbasin (or flow-time bin).
void bodenmodellklasse::SumCells(int32_t g, int32_t first, int32_t last) {
  const size_t from = rowStart[static_cast<size_t>(first)];
  const size_t to = rowStart[static_cast<size_t>(last) + 1];
  if (g == 0) {
    const bool delayed = settings.Methode == 2;
    HeldZoneRecord sd, qi, qbb;
    for (size_t c = from; c < to; ++c) {
      const SoilCell& cell = cells[c];
      const soilstep::CellOutput& o = cellOutput[c];
      const size_t k = static_cast<size_t>(cell.subbasin);
      subbasinstep::Add(sd, SDacc[k], cell.weight, o.SD);
      subbasinstep::Add(qi, QIacc[k], cell.weight, o.QI);
      if (delayed) subbasinstep::Add(qbb, QBBacc[k], cell.weight, o.QBBin);
    }
  } else if (g == 1) {
    HeldZoneRecord bin, recharge;
    for (size_t c = from; c < to; ++c) {
      const SoilCell& cell = cells[c];
      const soilstep::CellOutput& o = cellOutput[c];
      const size_t k = static_cast<size_t>(cell.subbasin);
      subbasinstep::Add(bin, zoneFZT[k][static_cast<size_t>(cell.bin)], cell.weight, o.QD);
      subbasinstep::Add(recharge, subbasinTable[k], cell.weight, o.recharge);
    }
  } else {
    const CellStatistic& st = cellStatistics[g - 2];
    HeldZoneRecord held;
    for (size_t c = from; c < to; ++c) {
      const SoilCell& cell = cells[c];
      subbasinstep::Add(held, st.zones[static_cast<size_t>(cell.subbasin)], statisticWeight[c],
                        st.grid[cell.row][cell.col]);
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
