#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

#include "HeldUnitZoneRecord.h"
#include "HeldZoneSums.h"
#include "core/HeldZoneRecord.h"
#include "core/ZoneSet.h"

// The subbasin side of a soil step, as pure kernels over the sums the cell
// loop leaves. Water in mm per step; intervals in minutes.
namespace subbasinstep {

// Moves a flow-time queue [0..maxzeit] on by one bin: bin b - 1 takes bin
// b, the last bin starts empty. zonenwert and rel stay with their bins.
inline void AdvanceQueue(std::vector<ZoneRecord>& q) {
  const size_t last = q.size() - 1;
  for (size_t b = 2; b <= last; ++b) {
    q[b - 1].n = q[b].n;
    q[b - 1].sx = q[b].sx;
    q[b - 1].RelCellSum = q[b].RelCellSum;
  }
  if (last >= 1) {
    q[last].n = 0;
    q[last].sx = 0;
    q[last].RelCellSum = 0;
  }
}

// Adds one cell's value with its weight, as every subbasin mean and every
// zone statistic of cells is formed.
inline void Add(ZoneRecord& r, float weight, float value) {
  r.n += 1;
  r.sx += static_cast<double>(weight) * value;
  r.RelCellSum += weight;
}
// The same through a holder of the record's sums (a long chain of cells).
inline void Add(HeldZoneRecord& held, ZoneRecord& r, float weight, float value) {
  held.Add(r, weight, static_cast<double>(weight) * value);
}

// The same with the weight 1, whose products are the values themselves.
inline void AddUnit(HeldUnitZoneRecord& held, ZoneRecord& r, float value) {
  held.Add(r, static_cast<double>(value));
}

// The same into table g of a holder of the sums sx alone, at the zone it
// holds, where n and RelCellSum are set for the step by SetCounts.
template <int32_t N>
inline void Add(HeldZoneSums<N>& held, int32_t g, float weight, float value) {
  held.Add(g, static_cast<double>(weight) * value);
}

// Adds one cell's count and weight to counts, as Add does to n and
// RelCellSum: over the cells in their order from cleared records, counts
// then hold what every step's adding of those cells leaves in them.
inline void Count(ZoneRecord& counts, float weight) {
  counts.n += 1;
  counts.RelCellSum += weight;
}

// Clears the records [0..] for a step whose cells add their values alone:
// sx 0, n and RelCellSum as the cells leave them.
inline void SetCounts(ZoneRecord* records, const std::vector<ZoneRecord>& counts) {
  for (size_t k = 0; k < counts.size(); ++k) {
    records[k].n = counts[k].n;
    records[k].sx = 0;
    records[k].RelCellSum = counts[k].RelCellSum;
  }
}

// The weighted mean of an accumulator.
inline double MeanOf(const ZoneRecord& r) { return r.sx / r.RelCellSum; }

// One single linear storage: the outflow of the step from its inflow and
// the outflow before, with e = exp(-dt / k).
inline float LinearStorage(float inflow, float outflowBefore, float e) {
  return (1 - e) * inflow + e * outflowBefore;
}

// The water a single linear storage holds at an outflow q: q e / (1 - e).
inline double LinearStorageContent(float q, float e) {
  return static_cast<double>(q) * e / (1 - e);
}

// What a subbasin gives in a step.
struct Runoff {
  float QDd = 0, QD = 0, QI = 0, RechargeMean = 0, QB = 0, QBBin = 0, QBB = 0, SDmean = 0;
  float total = 0;  // QD + QI + QB + QBB
};

struct Parameters {
  float eQD = 0;   // exp(-dt / k_ELS_QD)
  float eQBB = 0;  // exp(-dt / k_ELS_QBB)
  float m = 1;     // mm
  float Q0 = 0;    // mm per step at zero deficit
  bool delayedBaseflow = false;  // Methode 2
  bool glacier = false;
};

// Inputs: bin 1 of the queue, the recharge, deficit, interflow and delayed
// baseflow accumulators; state before: QD, QBB and SDmean in r.
inline void Step(const Parameters& p, const ZoneRecord& arrival, const ZoneRecord& recharge,
                 const ZoneRecord& deficit, const ZoneRecord& interflow,
                 const ZoneRecord& delayed, Runoff& r) {
  r.QDd = static_cast<float>(MeanOf(arrival));
  r.QD = LinearStorage(r.QDd, r.QD, p.eQD);
  r.QI = static_cast<float>(MeanOf(interflow));
  r.RechargeMean = static_cast<float>(MeanOf(recharge));
  if (p.glacier) {
    // the snow model's glacier storages give this subbasin's runoff
    r.QB = r.QBB = r.QBBin = r.SDmean = 0;
    return;
  }
  r.QB = p.Q0 * std::exp(-r.SDmean / p.m);
  if (p.delayedBaseflow) {
    r.QBBin = static_cast<float>(MeanOf(delayed));
    r.QBB = p.eQBB * r.QBB + (1 - p.eQBB) * r.QBBin;
  } else {
    r.QBB = r.QBBin = 0;
  }
  r.SDmean = static_cast<float>(MeanOf(deficit) + r.QB - r.RechargeMean + r.QBBin);
  r.total = r.QD + r.QI + r.QB + r.QBB;
}

}  // namespace subbasinstep
