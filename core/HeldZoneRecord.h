#pragma once
#include "ZoneSet.h"

// The running sums of one zone record, kept in locals while cell after cell
// adds to that record and written back when another record comes or at
// Put. A long chain of sums over the cells is then a chain of additions in
// registers; added to the record itself, every cell waits for the store of
// the cell before to come back from memory. The additions are those made
// on the record itself, in the same order, so the sums keep their bits.
// Two holders must not hold the same record at once.
class HeldZoneRecord {
 public:
  HeldZoneRecord() = default;
  HeldZoneRecord(const HeldZoneRecord&) = delete;
  HeldZoneRecord& operator=(const HeldZoneRecord&) = delete;
  ~HeldZoneRecord() { Put(); }

  // As r.n += 1, r.sx += weighted and r.RelCellSum += weight.
  void Add(ZoneRecord& r, double weight, double weighted) {
    if (&r != held) Take(r);
    n += 1;
    sx += weighted;
    relCellSum += weight;
  }

  // Writes the sums back to the record held, which is then free.
  void Put() {
    if (held == nullptr) return;
    held->n = n;
    held->sx = sx;
    held->RelCellSum = relCellSum;
    held = nullptr;
  }

 private:
  void Take(ZoneRecord& r) {
    Put();
    held = &r;
    n = r.n;
    sx = r.sx;
    relCellSum = r.RelCellSum;
  }

  ZoneRecord* held = nullptr;
  double n = 0;
  double sx = 0;
  double relCellSum = 0;
};
