#pragma once
#include <cstdint>

// One regression region of the altitude regression.
struct RegionRecord {
  int32_t meanRow = 0;  // truncated toward zero
  int32_t meanCol = 0;
  double meanRowExact = 0;
  double meanColExact = 0;
  double cellCount = 0;
};

// A view of the region table and its code map; the settings object owns the
// storage. Without a "regression_regions" grid the set is empty.
struct RegionSet {
  RegionRecord* regions = nullptr;  // [0..count], 0 all zero
  int32_t* codeToIndex = nullptr;   // [0..largestCode]
  int32_t count = 0;
  int32_t largestCode = 0;
};
