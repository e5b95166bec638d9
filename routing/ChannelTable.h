#pragma once
#include <cstdint>

#include "ChannelParameters.h"
#include "wqtab.h"

// Pure kernels of a channel's water-level/discharge table and its row
// look-up. No I/O, no messages: the caller reports what they refuse.
namespace channeltable {

// A delay line longer than this (or more sub-channels) is refused: the
// travel times it would take are not a channel any more.
constexpr int64_t kMaxDelayPositions = 10'000'000;

// The stored parameters: values not above 0 take their defaults, the slope
// becomes its square root. The retention factors are set by Build.
ChannelParameters WithDefaults(float kh, float kv, float bm, float bf, float hm, float Mm,
                               float Mf, float slope, float length, float area, float qmin,
                               float qmax, float intervals);

int32_t RowCount(float intervals);

// Manning-Strickler velocity of a discharge Q in a rectangular section of
// width b, iterated from the velocity v it is given.
void ManningVelocity(float Q, float b, float& d, float& R, float& v, float M, float sI,
                     float tolerance, int32_t maxIterations);

// Rows 1..rows of the table (discharges, depths, velocities, travel times,
// flood shares); tab's row arrays must hold rows + 1 entries.
void ComputeRows(const ChannelParameters& c, float dt, wqtab& tab);

// The number of sub-channels, the deltas, the largest delta and the storage
// elements for S sub-intervals. False, with tab left partly set, when a
// travel time is not finite or the delay line would exceed
// kMaxDelayPositions.
bool ComputeSubChannels(float dt, int32_t S, wqtab& tab);

// exp(-1/k) of one time step.
float RetentionFactor(float k);

// q in mm per step as l/s/km2, at least 1e-7.
float SpecificDischarge(float q, float dt);

// The row whose discharge is the lower neighbour of s, 1..rows.
int32_t RowOf(float s, float qmin, float spacing, int32_t rows);

}  // namespace channeltable
