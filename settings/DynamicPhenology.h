#pragma once
#include <cstdint>
#include <optional>

#include "LanduseRecord.h"

// Per-cell kernels of the dynamic phenology: the start of the vegetation
// (TStart) follows a sum of forcing units compared with a threshold, the
// threshold follows a sum of chilling units, and fix points can move cell
// by cell. Pure functions without I/O; the settings object's daily update
// hands them one cell and one land-use layer at a time.
namespace phenology {

// What the day brings to one cell.
struct CellDay {
  int32_t day = 1;          // day of the year, 1..366
  float temperature = 0;    // the day's mean temperature T (deg C)
  float movingMean7 = 0;    // mean of the last up to seven daily means (deg C)
  std::optional<float> soilWater;  // soil-water value of the drought stress; none: f = 1
  float nodata = -9999;     // marks the stack layers beyond a land use's fix points
};

// The phenology state of one cell in one land-use layer.
struct CellState {
  float forcingSum = 0;        // SumOfForcingUnits since its last reset (degree units)
  float phenoStart = -1;       // TStart (day of the year); -1 until the threshold is passed
  float chillingSum = 0;       // chilling units (or chilling days) of the dormancy period
  float forcingThreshold = 0;  // F* of the cell (degree units)
  // Working fix-point days: [0] the forcing level of the last dynamic fix
  // point, [1..n] the days (-1 not yet determined), then nodata, the last
  // layer unused. Null when the run keeps no per-cell fix points.
  float* stack = nullptr;
  int32_t stackLayers = 0;     // floats in stack (D + 2)
  float leafFallStart = 0;     // StartDayOfLeaveFall (day of the year); <= 0 not yet
  float xylemStopDays = 0;     // consecutive days with the 7-day mean below the xylem stop
};

// Sigmoid forcing rate (degree units per day) at T above the base Tb (deg C).
double SigmoidRate(double t, double tBase) noexcept;
// Degree forcing rate: the excess of T over the base Tb (deg C), 0 below it.
float DegreeRate(float t, float tBase) noexcept;
// Drought-stress factor f from the soil-water value g: 1 without one, 0
// below hReduDry, rising linearly to 1 at 150.
double DroughtStress(std::optional<float> soilWater, float hReduDry) noexcept;
// The forcing sum after adding a rate; a positive stressFactor weighs the
// rate by (f * stressFactor + 1), otherwise the rate counts as it is.
float AddRate(float sum, double rate, float stressFactor, double drought) noexcept;
// Chilling units of a day at T (deg C): a triangle from 0 at offset1 to 1
// at tChill, back to 0 at offset2 (the table reader refuses a peak on
// either end).
float ChillingUnits(float t, float offset1, float tChill, float offset2) noexcept;
// The current fix point of a cell: the first whose working day is today or
// later or not yet determined, not beyond the last valid stack layer.
int32_t CurrentFixPoint(const float* stack, int32_t stackLayers, float day,
                        float nodata) noexcept;

// One day of one cell and layer by the method of its land use. A record of
// any method whose PhenologyActive flag is set advances as
// DynamicPhenology_1 (fixed threshold F*).
void AdvanceDay(const LanduseRecord& record, const CellDay& today, CellState& cell) noexcept;
// The methods one by one (DynamicPhenology_1 .. _4).
void AdvanceFixedThreshold(const LanduseRecord& record, const CellDay& today,
                           CellState& cell) noexcept;
void AdvanceChillingSum(const LanduseRecord& record, const CellDay& today,
                        CellState& cell) noexcept;
void AdvanceFixPoints(const LanduseRecord& record, const CellDay& today,
                      CellState& cell) noexcept;
void AdvanceChillingDays(const LanduseRecord& record, const CellDay& today,
                         CellState& cell) noexcept;

}  // namespace phenology
