#pragma once
#include <cmath>
#include <cstdint>

#include "core/ZoneSet.h"

// The running sums of one zone record whose cells all take the weight 1,
// kept in locals while cell after cell adds to it (as HeldZoneRecord).
// Each cell adds its value to sx, as 1 x value would; n and RelCellSum
// each take the cells' ones when the record is put back, all at once
// where the record's counts are whole numbers small enough for every one
// added on the way to be exact (the bits of adding them one by one), else
// one by one. Two holders must not hold the same record at once.
class HeldUnitZoneRecord {
 public:
  HeldUnitZoneRecord() = default;
  HeldUnitZoneRecord(const HeldUnitZoneRecord&) = delete;
  HeldUnitZoneRecord& operator=(const HeldUnitZoneRecord&) = delete;
  ~HeldUnitZoneRecord() { Put(); }

  // As r.n += 1, r.sx += value and r.RelCellSum += 1.
  void Add(ZoneRecord& r, double value) {
    if (&r != held) Take(r);
    sx += value;
    ++ones;
  }

  // Writes the sums back to the record held, which is then free.
  void Put() {
    if (held == nullptr) return;
    held->sx = sx;
    if (ones == 0) {
    } else if (Whole(held->n) && Whole(held->RelCellSum)) {
      const auto k = static_cast<double>(ones);
      held->n += k;
      held->RelCellSum += k;
    } else {
      for (int64_t i = 0; i < ones; ++i) {
        held->n += 1;
        held->RelCellSum += 1;
      }
    }
    held = nullptr;
  }

 private:
  void Take(ZoneRecord& r) {
    Put();
    held = &r;
    sx = r.sx;
    ones = 0;
  }
  // A whole number to which fewer than 2^31 ones, added one by one, all
  // stay exact.
  static bool Whole(double x) { return std::fabs(x) <= 4503599627370496.0 && std::trunc(x) == x; }

  ZoneRecord* held = nullptr;
  double sx = 0;
  int64_t ones = 0;
};
