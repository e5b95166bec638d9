#pragma once
#include <cstdint>

// Pure kernels of one sub-channel in one step: the translation by whole
// sub-intervals through its section of the delay line, then two parallel
// linear storages. Arrays are 1-based.
namespace subchannel {

// The largest of values[1..S].
float Largest(const float* values, int32_t S);

// Writes in[1..S] at delay D into the section that starts after position
// base (length L, S positions of write room beyond it), then shifts the
// section by S. end is the position of the last value still pending.
// Afterwards line[base+1..base+S] leaves the delay in this step. A change
// of delay neither adds nor loses water: a grown delay spreads the inflow
// over the gap it leaves, a shrunk one adds the inflow to the values still
// pending where they meet.
void Delay(float* line, int32_t base, int32_t L, int32_t S, int32_t D, const float* in,
           int32_t& end);

// Main channel and flood plains as single linear storages with one-step
// factors ah and av; y[1..S] is what leaves the delay, fs its flood share,
// fp the share of the storages behind the previous outflow qaus[1..S]. The
// outflow goes to out[1..S] and qaus. The two storages are not kept apart:
// each slot is one storage of the factor a = (1 - f) * ah + f * av of its
// share f, which holds a / (1 - a) times its outflow. When the share
// changes, that water is released at the rate of the new share, so that
// none is made or lost; with an unchanged share every value is as before.
// The factors act once per step, so kh and kv count steps.
void Retain(const float* y, int32_t S, float fs, float fp, float ah, float av, float* qaus,
            float* out);

}  // namespace subchannel
