#pragma once
#include <cstdint>

// Five doubles per zone; zone tables, zone accumulators and flow-time
// queues all use the same record.
struct ZoneRecord {
  double n = 0;           // sum of cell weights
  double sx = 0;          // number of cells
  double zonenwert = 0;   // zone code, or an accumulated value
  double rel = 0;         // share of the total weight (record 0: domain area in km2)
  double RelCellSum = 0;  // sum of cell weights
};

// A read-only view of a zone table with its code-to-index map; the owner
// (the settings object for the model zones, the soil model for its
// subbasins) keeps the writable storage, every other object holds the view
// only. A zone statistic needs a table of its own (ZoneAccumulators).
struct ZoneSet {
  const ZoneRecord* zones = nullptr;   // [0..count], 0 is the summary record
  const int32_t* codeToIndex = nullptr;  // [0..largestCode], 0 = no such zone
  int32_t count = 0;
  int32_t largestCode = 0;
};

// First and last valid column of a grid row; {0, -1} for a row without a
// valid cell, so that a loop over the extent runs no round.
struct RowExtent {
  int32_t first = 0;
  int32_t last = -1;
};
