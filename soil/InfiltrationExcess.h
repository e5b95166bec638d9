#pragma once
#include <cmath>

// Infiltration excess after Green-Ampt for one cell and one step, as pure
// kernels. Water in mm per step, suction in mm, porosities as fractions.
namespace infiltration {

// The porosity the input can still fill: the unsaturated part of the
// deficit zone and the unfilled part of the root zone per depth (R in m).
inline float FillablePorosity(float SD, float SUZ, float porosity, float nFK, float SB,
                              float R) {
  float n = SD > 0 ? (1 - SUZ / SD) * porosity : 0;
  if (R > 0) n += nFK * (1 - SB) * 0.001f / R;
  return n;
}

struct Result {
  float excess = 0;  // INFEX, to the direct runoff
  float water = 0;   // the input water left to the soil
  float marker = 0;  // 1: the surface is saturated at the end of the step
  float ts = 0;      // saturation time as a fraction of the step (for tests)
  float F = 0;       // infiltration capacity of the step
};

// x input, K conductivity (mm per step), n fillable porosity, psi suction,
// P macropore share, marker of the step before.
inline Result GreenAmpt(float x, float K, float n, float psi, float P, float markerBefore) {
  Result r;
  r.water = x;
  if (!(x > K && K > 0 && n > 0)) return r;
  float Fs = 0;
  float remaining = 1;
  if (markerBefore < 0.5f) {
    r.ts = psi * n / x / (x / K - 1);
    if (r.ts > 1) return r;  // no saturation within the step
    Fs = r.ts * x;
    remaining = 1 - r.ts;
  }
  const float Kt = K * remaining;
  r.F = Kt / 2 + std::sqrt(Kt * Kt / 4 + (2 * psi * n + Fs) * Kt + Fs * Fs);
  const float I = x < r.F ? x : r.F;
  r.excess = (x - I) * (1 - P);
  r.water = (x - I) * P + I;
  r.marker = 1;
  return r;
}

}  // namespace infiltration
