#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Lanes.h"
#include "core/ZoneSet.h"

// The running sums sx of the records k of up to V * lanes::kWidth zone
// tables, one table a lane of V vectors, kept while cell after cell of zone
// k adds to them, and written back when another zone comes or at Put. Each
// lane makes the addition that would be made on its record, in the same
// order, so the sums keep their bits; the lanes of several sums of one cell
// then take one addition instead of one each. A table given as nullptr is
// neither read nor written: its lane's additions are thrown away. As
// HeldZoneSums, n and RelCellSum are left alone, and two holders must not
// hold the same record at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <int32_t V>
class HeldZoneLanes {
 public:
  static constexpr size_t kLanes = static_cast<size_t>(lanes::kWidth);
  using Tables = std::array<ZoneRecord*, static_cast<size_t>(V) * kLanes>;
  explicit HeldZoneLanes(const Tables& of) : tables(of) {}
  HeldZoneLanes(const HeldZoneLanes&) = delete;
  HeldZoneLanes& operator=(const HeldZoneLanes&) = delete;
  ~HeldZoneLanes() { Put(); }

  // The sums of zone k from now on.
  inline __attribute__((always_inline)) void At(size_t k) {
    if (k == held) return;
    Put();
    held = k;
    // lane by lane on each vector as a whole, so that it can stay in a
    // register
    for (size_t v = 0; v < static_cast<size_t>(V); ++v) {
      lanes::Doubles x{};
      for (size_t g = 0; g < kLanes; ++g)
        if (ZoneRecord* const t = tables[v * kLanes + g]; t != nullptr) x[g] = t[k].sx;
      sx[v] = x;
    }
  }
  // As tables[v * kWidth + g][k].sx += weighted[g] for every lane g of
  // vector v, k the zone of At.
  inline __attribute__((always_inline)) void Add(int32_t v, const lanes::Doubles& weighted) {
    sx[v] = sx[v] + weighted;
  }

  // Writes the sums back to the records held, which are then free.
  inline __attribute__((always_inline)) void Put() {
    if (held == kNone) return;
    for (size_t v = 0; v < static_cast<size_t>(V); ++v) {
      const lanes::Doubles x = sx[v];
      for (size_t g = 0; g < kLanes; ++g)
        if (ZoneRecord* const t = tables[v * kLanes + g]; t != nullptr) t[held].sx = x[g];
    }
    held = kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  Tables tables;
  size_t held = kNone;
  lanes::Doubles sx[V]{};
};
#pragma GCC diagnostic pop
