#pragma once
#include <cstdint>

// Per-cell pieces of the interception step: pure functions of their
// arguments, no allocation, no grid look-up. Water in mm per step.
namespace interceptkernel {

// Capacity per unit of leaf area index of a land use: its own when the
// table gives one (0 included), else the section's SIdicke.
inline float CapacityPerLai(float intercepCap, float siDicke) {
  return intercepCap >= 0 ? intercepCap : siDicke;
}

// The storage of one layer and cell and what leaves it in the step.
struct Layer {
  float storage = 0;      // S, in and out
  float evaporation = 0;  // E
  float throughfall = 0;  // F
};

// Fills the storage with the covered share of the input h up to the
// capacity; the uncovered share and the overflow fall through.
inline void Fill(float h, float cover, float capacity, Layer& l) {
  l.throughfall = static_cast<float>((1.0 - cover) * h);
  l.storage = l.storage + cover * h;
  if (l.storage > capacity) {
    l.throughfall = l.throughfall + (l.storage - capacity);
    l.storage = capacity;
  }
}

// Evaporation from the filled storage by the method (1: limited by the
// potential transpiration pt, 2: by the potential interception evaporation
// pie; any other: none). Lowers pt in place; returns what it took of pt.
inline float Evaporate(int32_t method, float pie, float& pt, Layer& l) {
  l.evaporation = 0;
  if (method == 1) {
    const float e = l.storage < pt ? l.storage : pt;
    l.evaporation = e;
    l.storage = l.storage - e;
    pt = pt - e;
    return e;
  }
  if (method == 2) {
    const float e = l.storage < pie ? l.storage : pie;
    l.evaporation = e;
    l.storage = l.storage - e;
    const float taken = pt < e ? pt : e;
    pt = pt - taken;
    return taken;
  }
  return 0;
}

// A layer without land use passes its input on and holds nothing.
inline void PassOn(float h, Layer& l) {
  l.storage = 0;
  l.evaporation = 0;
  l.throughfall = h;
}

}  // namespace interceptkernel
