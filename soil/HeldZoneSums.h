#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/ZoneSet.h"

// The running sums sx of the records k of N zone tables, kept in locals
// while cell after cell of zone k adds to them and written back when
// another zone comes or at Put. The cell count n and the weight sum
// RelCellSum are not touched: where the same cells with the same weights
// add to the tables every step, those are the same every step and are set
// once per step instead (subbasinstep::SetCounts). The additions to sx are
// those made on the records themselves, in the same order, so the sums keep
// their bits. Two holders must not hold the same record at once.
template <int32_t N>
class HeldZoneSums {
 public:
  explicit HeldZoneSums(const std::array<ZoneRecord*, N>& of) : tables(of) {}
  HeldZoneSums(const HeldZoneSums&) = delete;
  HeldZoneSums& operator=(const HeldZoneSums&) = delete;
  ~HeldZoneSums() { Put(); }

  // The sums of zone k from now on.
  void At(size_t k) {
    if (k == held) return;
    Put();
    held = k;
    for (size_t g = 0; g < N; ++g) sx[g] = tables[g][k].sx;
  }
  // As tables[g][k].sx += weighted, k the zone of At.
  void Add(int32_t g, double weighted) { sx[static_cast<size_t>(g)] += weighted; }

  // Writes the sums back to the records held, which are then free.
  void Put() {
    if (held == kNone) return;
    for (size_t g = 0; g < N; ++g) tables[g][held].sx = sx[g];
    held = kNone;
  }

 private:
  static constexpr size_t kNone = ~size_t{0};
  std::array<ZoneRecord*, N> tables;
  size_t held = kNone;
  std::array<double, N> sx{};
};
