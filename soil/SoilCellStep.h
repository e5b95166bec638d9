#pragma once
#include <cmath>
#include <cstdint>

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

// What the cell is given in the step.
struct CellInput {
  float offset = 0;     // mm, topographic offset of the deficit
  float rootDepth = 0;  // m, the deepest land-use layer
  float porosity = 0;   // drainable porosity, fraction
  float nFK = 0;        // mm, usable field capacity of the root zone
  float Ksat = 0;       // mm per step
  float water = 0;      // mm per step reaching the soil (nodata already as 0)
  float excess = 0;     // mm per step of infiltration excess (0 when off)
  bool snowCovered = false;  // more than 10 mm of solid snow
};

// The storages the cell carries from step to step.
struct CellState {
  float SB = 0;     // relative root-zone storage
  float SUZ = 0;    // mm, unsaturated zone
  float SIF = 0;    // mm, interflow storage
  float SSP = 0;    // saturated partition of the root zone
  float nFKia = 0;  // mm, capacity outside the active root zone
  float SBia = 1;   // relative filling of nFKia
  float SBold = 0;  // SB as the last step left it
};

// What the cell gives in the step.
struct CellOutput {
  float SD = 0;        // mm, the cell's deficit (into the subbasin mean)
  float QI = 0;        // mm per step, interflow
  float QD = 0;        // mm per step, direct runoff
  float recharge = 0;  // mm per step, unsaturated to saturated zone
  float QBBin = 0;     // mm per step, delayed baseflow (Methode 2)
  float snowShare = 0; // mm per step taken out of the input water
};

// The input the root zone cannot hold: into the inactive storage while it
// is of some size, the rest to the unsaturated zone.
inline void Overflow(float water, CellState& s) {
  if (s.nFKia >= 1) {
    s.SBia += water / s.nFKia;
    if (s.SBia > 1) {
      s.SUZ += (s.SBia - 1) * s.nFKia;
      s.SBia = 1;
      s.nFKia = 0;
    }
  } else {
    s.SUZ += water;
  }
}

// Soil cell. A root zone without capacity (nFK <= 0) takes no water: its
// storage stays, nothing reinfiltrates or rises into it, and its share of
// the input takes the overflow path.
inline CellOutput SoilCell(const SubbasinParameters& p, const CellInput& in, CellState& s) {
  CellOutput o;
  const float nFK = in.nFK;
  const bool rootZone = nFK > 0;
  float SD = p.SDmean - in.offset;
  float kapillarflow = 0;
  const float SDroot = in.porosity * 1000.0f * in.rootDepth * p.rueck;

  if (p.SD_QI_lim > 0.001f && rootZone) {
    // reinfiltration from the interflow storage
    const float free = nFK * (1 - s.SB);
    const float f = s.SIF / p.SD_QI_lim;
    float r = 0;
    if (s.SIF > free)
      r = s.SIF > 0 ? free * f * p.rueck : 0;
    else
      r = s.SIF * f * p.rueck;
    s.SIF -= r;
    s.SB += r / nFK;
  }

  if (SDroot > SD) {
    // groundwater table inside the root zone
    if (SD <= 0.1f) {
      kapillarflow = rootZone ? nFK * (1 - s.SB) : 0;
      s.SSP = 1;
    } else {
      const float SSPneu = 1 - SD / SDroot;
      if (!rootZone) {
        kapillarflow = 0;
      } else if (s.SSP >= SSPneu) {
        kapillarflow = SSPneu * nFK * (s.SBold - s.SB);
      } else {
        const float base = s.SSP * nFK * (s.SBold - s.SB);
        kapillarflow = base + (SSPneu - s.SSP) * (nFK * (1 - s.SB) - base) / (1 - s.SSP);
      }
      s.SSP = SSPneu;
    }
    SD += kapillarflow;
    if (rootZone) s.SB += kapillarflow / nFK;
    SD += (1 - s.SBia) * s.nFKia;
    s.nFKia = 0;
    s.SBia = 1;
  } else {
    // table at or below the bottom of the root zone; the inactive storage
    // never takes a negative capacity
    const float t = SDroot > 0 ? 1 - SD / SDroot : 1;
    const float X = rootZone ? 1 - s.nFKia / nFK : 1;
    if (t > X) {
      const float deep = -t * nFK;
      const float after = deep < 0 ? 0 : deep;
      kapillarflow = (1 - s.SBia) * (s.nFKia - after);
      SD += kapillarflow;
      s.nFKia = after;
    }
    s.SSP = t;
  }
  o.SD = SD;

  float water = in.water;
  if (in.snowCovered && water > 0) {
    o.snowShare = water * p.SR_Anteil;
    water -= o.snowShare;
  }
  float rootShare = water;
  if (water > p.Pgrenz) {
    rootShare = p.Pgrenz;
    s.SUZ += water - p.Pgrenz;
  }
  if (rootZone) {
    s.SB += rootShare / nFK;
    if (s.SB > 1) {
      const float surplus = (s.SB - 1) * nFK;
      s.SB = 1;
      Overflow(surplus, s);
    }
  } else {
    Overflow(rootShare, s);
  }
  s.SBold = s.SB;

  const float lim = p.SD_QI_lim;
  if (s.SUZ > SD - lim) {
    if (SD >= lim) {
      s.SIF += s.SUZ + lim - SD;
      s.SUZ = SD - lim;
    } else {
      s.SIF += s.SUZ;
      s.SUZ = 0;
    }
  }
  float qsat = 0;
  if (s.SIF > lim) {
    qsat = s.SIF - lim;
    s.SIF = lim;
  }
  o.QI = s.SIF * (1 - p.kQI);
  s.SIF -= o.QI;
  o.QD = qsat + o.snowShare + in.excess;

  // The recharge and the delayed baseflow fall off with the same exponential.
  const float decay = SD >= 0 ? std::exp(-SD / p.m) : 0.0f;
  float recharge = SD >= 0 ? in.Ksat * p.Kkorr * decay : in.Ksat * p.Kkorr;
  if (recharge > s.SUZ) recharge = s.SUZ;
  s.SUZ -= recharge;
  o.recharge = recharge;
  if (p.delayedBaseflow) o.QBBin = SD >= 0 ? p.alpha * decay : p.alpha;
  return o;
}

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
