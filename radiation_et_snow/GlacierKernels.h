#pragma once
#include <cstdint>

#include "SnowKernels.h"

// A glacier cell's step and the glacier runoff storages. Pure functions of
// their arguments; no allocation, no look-up, no output.
namespace glacierkernel {

// Settings of the "[ice_firn]" section that the cell computation reads.
struct Settings {
  int32_t method = 1;  // 1 temperature index, 2 with radiation
  float ddfIce = 0, ddfFirn = 0, ddfSnow = 0;  // mm / (degC day), method 1
  float mf = 0;                                 // mm / (degC day), method 2
};

// What a cell of the "ice_firn" grid is.
enum class Kind : int8_t {
  None = 0,   // no glacier cell: the snow-pack path
  Ice = 1,
  Firn = 2,
  Other = 3,  // a glacier cell of neither value: melts its snow, no ice or firn
};

Kind KindOf(float iceFirn);

// The step's seasonal radiation factors (mm per degC and per Wh/m2).
struct Factors {
  float snow = 0;  // As, of snow and firn
  float ice = 0;   // Ai
};

// Results of a glacier cell's step, mm per step unless said.
struct StepOut {
  snowkernel::StepOut pack;  // outflow, melt-only, rates and bookkeeping
  float firn = 0;      // "melt_from_firn"
  float ice = 0;       // "melt_from_ice"
  float released = 0;  // liquid water that left the pack
};

// One step of a glacier cell at air temperature T with precipitation P and
// global radiation G (Wh/m2, method 2): the rain/snow split, the melt of
// the snow on the glacier, the water above the holding capacity, then, on
// bare ice or firn, their melt. The released water goes to the outflow, on
// firn to the firn melt. Where T, or G in method 2, is nodata nothing melts.
StepOut CellStep(const snowkernel::Settings& s, const Settings& g, Kind kind,
                 const Factors& factors, float t, float p, float radiation,
                 snowkernel::Pack& pack);

// Recession factor a = exp(-1 / k) of a linear storage with the constant k
// in steps; 0 for an instantaneous storage (k = 0).
double StorageFactor(float k);

// The storage's outflow of the step from its outflow before and the step's
// inflow.
float StorageStep(float outflowBefore, double a, float inflow);

// The water a storage holds at an outflow q: q a / (1 - a).
double StorageContent(float q, double a);

// A weighted zone mean; 0 for a weight of 0.
float ZoneMean(double sum, double weight);

}  // namespace glacierkernel
