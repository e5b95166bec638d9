#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/Lanes.h"

// Infiltration excess after Green-Ampt for one cell and one step, as pure
// kernels. Water in mm per step, suction in mm, porosities as fractions.
// They are written once over their lane type F: float for one cell,
// lanes::Floats for cells side by side (core/Lanes.h); where the text
// chooses, both sides are taken and Select keeps the cell's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace infiltration {

using lanes::FloatLanes;
using lanes::MaskOf;

// The porosity the input can still fill: the unsaturated part of the
// deficit zone and the unfilled part of the root zone per depth (R in m).
template <FloatLanes F>
inline __attribute__((always_inline)) F FillablePorosity(const F& SD, const F& SUZ,
                                                         const F& porosity, const F& nFK,
                                                         const F& SB, const F& R) {
  const F n = lanes::Select(SD > 0, (1 - SUZ / SD) * porosity, F{});
  return lanes::Select(R > 0, n + nFK * (1 - SB) * 0.001f / R, n);
}

template <class V>
struct ResultOf {
  V excess{};  // INFEX, to the direct runoff
  V water{};   // the input water left to the soil
  V marker{};  // 1: the surface is saturated at the end of the step
  V ts{};      // saturation time as a fraction of the step (for tests)
  V F{};       // infiltration capacity of the step
};

// Whether any lane of m holds.
template <class M>
inline __attribute__((always_inline)) bool AnyLane(const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    return m;
  } else {
    bool any = false;
    for (int32_t j = 0; j < lanes::kWidth; ++j) any = any || m[j] != 0;
    return any;
  }
}

// x input, K conductivity (mm per step), n fillable porosity, psi suction,
// P macropore share, marker of the step before. Where no lane takes more
// than K, the result is known without the capacity: everything 0 but the
// water, which stays x.
template <FloatLanes F>
inline __attribute__((always_inline)) ResultOf<F> GreenAmpt(const F& x, const F& K, const F& n,
                                                            const F& psi, float P,
                                                            const F& markerBefore) {
  using M = MaskOf<F>;
  using lanes::Select;
  const F zero{}, one = lanes::Broadcast<F>(1);
  ResultOf<F> r;
  const M wet = (x > K) & (K > 0) & (n > 0);
  if (!AnyLane(wet)) {
    r.water = x;
    return r;
  }
  // a surface dry before saturates after ts of the step, if within it
  const M dry = markerBefore < 0.5f;
  const F ts = psi * n / x / (x / K - 1);
  r.ts = Select(wet & dry, ts, zero);
  const M saturated = wet & lanes::Not(dry & (ts > 1));
  const F Fs = Select(dry, ts * x, zero);
  const F remaining = Select(dry, 1 - ts, one);
  const F Kt = K * remaining;
  const F capacity = Kt / 2 + lanes::Sqrt(Kt * Kt / 4 + (2 * psi * n + Fs) * Kt + Fs * Fs);
  const F I = Select(x < capacity, x, capacity);
  r.F = Select(saturated, capacity, zero);
  r.excess = Select(saturated, (x - I) * (1 - P), zero);
  r.water = Select(saturated, (x - I) * P + I, x);
  r.marker = Select(saturated, one, zero);
  return r;
}

// The same for one cell.
inline float FillablePorosity(float SD, float SUZ, float porosity, float nFK, float SB,
                              float R) {
  return FillablePorosity<float>(SD, SUZ, porosity, nFK, SB, R);
}
using Result = ResultOf<float>;
inline Result GreenAmpt(float x, float K, float n, float psi, float P, float markerBefore) {
  return GreenAmpt<float>(x, K, n, psi, P, markerBefore);
}

}  // namespace infiltration
#pragma GCC diagnostic pop
