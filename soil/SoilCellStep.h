#pragma once
#include <cmath>
#include <cstdint>

#include "core/Lanes.h"

// The water balance of one cell in one step, as pure kernels: no grid, no
// look-up, no allocation. Water in mm, rates in mm per step, relative
// storages as fractions. Everything is single precision and keeps the order
// of its operations, so results stay the same bytes.
namespace soilstep {

// The parameters of the cell's subbasin, as the soil model holds them.
struct SubbasinParameters {
  float SDmean = 0;     // mm, mean saturation deficit at the start of the step
  float m = 1;          // mm, recession parameter (above 0)
  float Kkorr = 0;      // scaling of the conductivity for recharge
  float SD_QI_lim = 0;  // mm, largest interflow storage
  float kQI = 0;        // exp(-dt / k_ELS_QI): the part of SIF that stays
  float Pgrenz = 0;     // mm per step, threshold of the root-zone input
  float rueck = 0;      // reinfiltrating fraction
  float SR_Anteil = 0;  // surface-runoff share of the water over snow
  float alpha = 0;      // mm per step, delayed baseflow at zero deficit
  bool delayedBaseflow = false;  // Methode 2
};

// The kernels below are written once over their lane type F: float for one
// cell, lanes::Floats for cells side by side of one subbasin (core/Lanes.h).
// Where the text chooses, both sides are taken and Select keeps the one the
// cell takes, so every lane gets the bits of the one-cell path; exp stays
// libm's, one lane at a time. The lane helpers are inlined, so no call
// passes a wide vector.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using lanes::FloatLanes;
using lanes::MaskOf;

// What the cell is given in the step.
template <class F>
struct CellInputOf {
  F offset{};     // mm, topographic offset of the deficit
  F rootDepth{};  // m, the deepest land-use layer
  F porosity{};   // drainable porosity, fraction
  F nFK{};        // mm, usable field capacity of the root zone
  F Ksat{};       // mm per step
  F water{};      // mm per step reaching the soil (nodata already as 0)
  F excess{};     // mm per step of infiltration excess (0 when off)
  MaskOf<F> snowCovered{};  // more than 10 mm of solid snow
};
using CellInput = CellInputOf<float>;

// The storages the cell carries from step to step.
template <class F>
struct CellStateOf {
  F SB{};     // relative root-zone storage
  F SUZ{};    // mm, unsaturated zone
  F SIF{};    // mm, interflow storage
  F SSP{};    // saturated partition of the root zone
  F nFKia{};  // mm, capacity outside the active root zone
  F SBia = lanes::Broadcast<F>(1);  // relative filling of nFKia
  F SBold{};  // SB as the last step left it
};
using CellState = CellStateOf<float>;

// What the cell gives in the step.
template <class F>
struct CellOutputOf {
  F SD{};         // mm, the cell's deficit (into the subbasin mean)
  F QI{};         // mm per step, interflow
  F QD{};         // mm per step, direct runoff
  F recharge{};   // mm per step, unsaturated to saturated zone
  F QBBin{};      // mm per step, delayed baseflow (Methode 2)
  F snowShare{};  // mm per step taken out of the input water
};
using CellOutput = CellOutputOf<float>;

// The input the root zone cannot hold, in the cells where m holds: into the
// inactive storage while it is of some size, the rest to the unsaturated
// zone.
template <FloatLanes F>
inline __attribute__((always_inline)) void Overflow(const MaskOf<F>& m, const F& water,
                                                    CellStateOf<F>& s) {
  const MaskOf<F> inactive = m & (s.nFKia >= 1);
  const F filled = s.SBia + water / s.nFKia;
  const MaskOf<F> spills = filled > 1;
  const F zero{}, one = lanes::Broadcast<F>(1);
  s.SUZ = lanes::Select(inactive,
                        lanes::Select(spills, s.SUZ + (filled - 1) * s.nFKia, s.SUZ),
                        lanes::Select(m, s.SUZ + water, s.SUZ));
  s.SBia = lanes::Select(inactive, lanes::Select(spills, one, filled), s.SBia);
  s.nFKia = lanes::Select(inactive & spills, zero, s.nFKia);
}

// What the soil cell gives before its recharge: the recharge and the
// delayed baseflow fall off with exp(exponent), which SoilCellRecharge takes.
template <class F>
struct CellHeadOf {
  F SD{};         // mm, the cell's deficit
  F QI{};         // mm per step, interflow
  F QD{};         // mm per step, direct runoff
  F snowShare{};  // mm per step taken out of the input water
  F exponent{};   // -SD / m
};
// The recharge of the step and the delayed baseflow.
template <class F>
struct CellRechargeOf {
  F recharge{};  // mm per step, unsaturated to saturated zone
  F QBBin{};     // mm per step, delayed baseflow (Methode 2)
};

// Soil cell, in two parts around its exponential (SoilCell below puts them
// together), so that a row's cells can take their exponentials in a loop of
// their own, with nothing else held across the calls. A root zone without
// capacity (nFK <= 0) takes no water: its storage stays, nothing
// reinfiltrates or rises into it, and its share of the input takes the
// overflow path. The unsaturated zone SUZ is left before the recharge.
template <FloatLanes F>
inline __attribute__((always_inline)) CellHeadOf<F> SoilCellHead(const SubbasinParameters& p,
                                                                 const CellInputOf<F>& in,
                                                                 CellStateOf<F>& s) {
  using M = MaskOf<F>;
  using lanes::Select;
  const F zero{}, one = lanes::Broadcast<F>(1);
  const F nFK = in.nFK;
  const M rootZone = nFK > 0;
  F SD = p.SDmean - in.offset;
  const F SDroot = in.porosity * 1000.0f * in.rootDepth * p.rueck;

  if (p.SD_QI_lim > 0.001f) {
    // reinfiltration from the interflow storage
    const F free = nFK * (1 - s.SB);
    const F f = s.SIF / p.SD_QI_lim;
    const F r = Select(s.SIF > free, Select(s.SIF > 0, free * f * p.rueck, zero),
                       s.SIF * f * p.rueck);
    s.SIF = Select(rootZone, s.SIF - r, s.SIF);
    s.SB = Select(rootZone, s.SB + r / nFK, s.SB);
  }

  // The table's partition of the root zone, inside it or not.
  const F SSPneu = 1 - SD / SDroot;
  const M inside = SDroot > SD;
  {
    // groundwater table inside the root zone
    const M saturated = SD <= 0.1f;
    const F rise = nFK * (1 - s.SB);
    const F base = s.SSP * nFK * (s.SBold - s.SB);
    const F partial = Select(s.SSP >= SSPneu, SSPneu * nFK * (s.SBold - s.SB),
                             base + (SSPneu - s.SSP) * (rise - base) / (1 - s.SSP));
    const F kapillarflow =
        Select(rootZone, Select(saturated, rise, partial), zero);
    const F SDinside = SD + kapillarflow + (1 - s.SBia) * s.nFKia;
    // table at or below the bottom of the root zone; the inactive storage
    // never takes a negative capacity
    const F t = Select(SDroot > 0, SSPneu, one);
    const F X = Select(rootZone, 1 - s.nFKia / nFK, one);
    const M rises = t > X;
    const F deep = -t * nFK;
    const F after = Select(deep < 0, zero, deep);
    const F SDbelow = Select(rises, SD + (1 - s.SBia) * (s.nFKia - after), SD);

    SD = Select(inside, SDinside, SDbelow);
    s.SB = Select(inside & rootZone, s.SB + kapillarflow / nFK, s.SB);
    s.SSP = Select(inside, Select(saturated, one, SSPneu), t);
    s.nFKia = Select(inside, zero, Select(rises, after, s.nFKia));
    s.SBia = Select(inside, one, s.SBia);
  }

  const M shares = in.snowCovered & (in.water > 0);
  const F snowShare = Select(shares, in.water * p.SR_Anteil, zero);
  const F water = Select(shares, in.water - snowShare, in.water);
  const M above = water > p.Pgrenz;
  const F rootShare = Select(above, lanes::Broadcast<F>(p.Pgrenz), water);
  s.SUZ = Select(above, s.SUZ + (water - p.Pgrenz), s.SUZ);
  const F filled = s.SB + rootShare / nFK;
  const M full = filled > 1;
  s.SB = Select(rootZone, Select(full, one, filled), s.SB);
  Overflow<F>(full | lanes::Not(rootZone), Select(rootZone, (filled - 1) * nFK, rootShare), s);
  s.SBold = s.SB;

  const float lim = p.SD_QI_lim;
  const M drains = s.SUZ > SD - lim;
  const M deepTable = SD >= lim;
  s.SIF = Select(drains, Select(deepTable, s.SIF + (s.SUZ + lim - SD), s.SIF + s.SUZ), s.SIF);
  s.SUZ = Select(drains, Select(deepTable, SD - lim, zero), s.SUZ);
  const M excessive = s.SIF > lim;
  const F qsat = Select(excessive, s.SIF - lim, zero);
  s.SIF = Select(excessive, lanes::Broadcast<F>(lim), s.SIF);
  const F QI = s.SIF * (1 - p.kQI);
  s.SIF = s.SIF - QI;
  const F QD = qsat + snowShare + in.excess;
  return CellHeadOf<F>{SD, QI, QD, snowShare, -SD / p.m};
}

// The exponential of the head's exponent, lane by lane: libm's.
template <FloatLanes F>
inline __attribute__((always_inline)) F Exponential(const F& exponent) {
  return lanes::EachLane(exponent, [](float x) { return std::exp(x); });
}

// The recharge and the delayed baseflow, which fall off with the same
// exponential e = Exponential(exponent) of the head of deficit SD; Ksat in
// mm per step. Takes the recharge out of SUZ.
template <FloatLanes F>
inline __attribute__((always_inline)) CellRechargeOf<F> SoilCellRecharge(
    const SubbasinParameters& p, const F& Ksat, const F& SD, const F& e, CellStateOf<F>& s) {
  using lanes::Select;
  const F zero{};
  const MaskOf<F> positive = SD >= 0;
  const F decay = Select(positive, e, zero);
  const F conductivity = Ksat * p.Kkorr;
  const F rate = Select(positive, conductivity * decay, conductivity);
  const F recharge = Select(rate > s.SUZ, s.SUZ, rate);
  s.SUZ = s.SUZ - recharge;
  const F QBBin = p.delayedBaseflow
                      ? Select(positive, p.alpha * decay, lanes::Broadcast<F>(p.alpha))
                      : zero;
  return CellRechargeOf<F>{recharge, QBBin};
}

// The whole step of the soil cell.
template <FloatLanes F>
inline __attribute__((always_inline)) CellOutputOf<F> SoilCell(const SubbasinParameters& p,
                                                               const CellInputOf<F>& in,
                                                               CellStateOf<F>& s) {
  const CellHeadOf<F> h = SoilCellHead<F>(p, in, s);
  const CellRechargeOf<F> r =
      SoilCellRecharge<F>(p, in.Ksat, h.SD, Exponential<F>(h.exponent), s);
  // the struct built at the end, so that no part of it waits in memory
  return CellOutputOf<F>{h.SD, h.QI, h.QD, r.recharge, r.QBBin, h.snowShare};
}

// The same for one cell.
inline CellOutput SoilCell(const SubbasinParameters& p, const CellInput& in, CellState& s) {
  return SoilCell<float>(p, in, s);
}

#pragma GCC diagnostic pop

// Lake or glacier cell: saturated, without runoff.
inline void SaturatedCell(CellState& s) {
  s.SB = 1;
  s.SUZ = 0;
  s.nFKia = 1;
  s.SBia = 1;
  s.SBold = 1;
  s.SIF = 0;
  s.SSP = 1;
}

}  // namespace soilstep
