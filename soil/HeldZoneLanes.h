#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Lanes.h"
#include "core/ZoneSet.h"

// The running sums sx of the records k of up to lanes::kWidth zone tables,
// one table a lane, kept in one vector while cell after cell of zone k adds
// to them, and written back when another zone comes or at Put. Each lane
// makes the addition that would be made on its record, in the same order,
// so the sums keep their bits; the lanes of several sums of one cell then
// take one addition instead of one each. A table given as nullptr is
// neither read nor written: its lane's additions are thrown away. As
// HeldZoneSums, n and RelCellSum are left alone, and two holders must not
// hold the same record at once.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
class HeldZoneLanes {
 public:
  using Tables = std::array<ZoneRecord*, static_cast<size_t>(lanes::kWidth)>;
  explicit HeldZoneLanes(const Tables& of) : tables(of) {}
  HeldZoneLanes(const HeldZoneLanes&) = delete;
  HeldZoneLanes& operator=(const HeldZoneLanes&) = delete;
  ~HeldZoneLanes() { Put(); }

  // The sums of zone k from now on.
  inline __attribute__((always_inline)) void At(size_t k) {
    if (k == held) return;
    Put();
    held = k;
    // lane by lane on the vector as a whole, so that it can stay in a
    // register
    lanes::Doubles v{};
    for (size_t g = 0; g < tables.size(); ++g)
      if (tables[g] != nullptr) v[g] = tables[g][k].sx;
    sx = v;
  }
  // As tables[g][k].sx += weighted[g] for every lane g, k the zone of At.
  inline __attribute__((always_inline)) void Add(const lanes::Doubles& weighted) {
    sx = sx + weighted;
  }

  // Writes the sums back to the records held, which are then free.
  inline __attribute__((always_inline)) void Put() {
    if (held == kNone) return;
    const lanes::Doubles v = sx;
    for (size_t g = 0; g < tables.size(); ++g)
      if (tables[g] != nullptr) tables[g][held].sx = v[g];
    held = kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  Tables tables;
  size_t held = kNone;
  lanes::Doubles sx{};
};
#pragma GCC diagnostic pop
