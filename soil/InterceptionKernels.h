#pragma once
#include <cstdint>

#include "core/Lanes.h"

// Per-cell pieces of the interception step: pure functions of their
// arguments, no allocation, no grid look-up. Water in mm per step. Fill and
// Evaporate are written once over their lane type F: float for one cell,
// lanes::Floats for cells side by side (core/Lanes.h); where the text
// chooses, both sides are taken and Select keeps the cell's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace interceptkernel {

using lanes::FloatLanes;

// Capacity per unit of leaf area index of a land use: its own when the
// table gives one (0 included), else the section's SIdicke.
inline float CapacityPerLai(float intercepCap, float siDicke) {
  return intercepCap >= 0 ? intercepCap : siDicke;
}

// The storage of one layer and cell and what leaves it in the step.
template <class F>
struct LayerOf {
  F storage{};      // S, in and out
  F evaporation{};  // E
  F throughfall{};  // F
};
using Layer = LayerOf<float>;

// Fills the storage with the covered share of the input h up to the
// capacity; the uncovered share and the overflow fall through.
template <FloatLanes F>
inline void Fill(const F& h, const F& cover, const F& capacity, LayerOf<F>& l) {
  l.throughfall = lanes::Narrow((1.0 - lanes::Wide(cover)) * lanes::Wide(h));
  l.storage = l.storage + cover * h;
  const auto over = l.storage > capacity;
  l.throughfall = lanes::Select(over, l.throughfall + (l.storage - capacity), l.throughfall);
  l.storage = lanes::Select(over, capacity, l.storage);
}

// Evaporation from the filled storage by the method (1: limited by the
// potential transpiration pt, 2: by the potential interception evaporation
// pie; any other: none). Lowers pt in place; returns what it took of pt.
template <FloatLanes F>
inline F Evaporate(int32_t method, const F& pie, F& pt, LayerOf<F>& l) {
  l.evaporation = F{};
  if (method == 1) {
    const F e = lanes::Select(l.storage < pt, l.storage, pt);
    l.evaporation = e;
    l.storage = l.storage - e;
    pt = pt - e;
    return e;
  }
  if (method == 2) {
    const F e = lanes::Select(l.storage < pie, l.storage, pie);
    l.evaporation = e;
    l.storage = l.storage - e;
    const F taken = lanes::Select(pt < e, pt, e);
    pt = pt - taken;
    return taken;
  }
  return F{};
}

// The same for one cell.
inline void Fill(float h, float cover, float capacity, Layer& l) {
  Fill<float>(h, cover, capacity, l);
}
inline float Evaporate(int32_t method, float pie, float& pt, Layer& l) {
  return Evaporate<float>(method, pie, pt, l);
}

// A layer without land use passes its input on and holds nothing.
inline void PassOn(float h, Layer& l) {
  l.storage = 0;
  l.evaporation = 0;
  l.throughfall = h;
}

}  // namespace interceptkernel
#pragma GCC diagnostic pop
