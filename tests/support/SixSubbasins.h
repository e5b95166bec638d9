#pragma once
#include <cstdint>
#include <vector>

#include "core/ZoneSet.h"

// Six subbasins of 10 km2 (60 km2 in all) whose codes are their indexes, the
// set the routing model receives from the soil model.
struct SixSubbasins {
  SixSubbasins() : zones(7), codes(7) {
    zones[0].rel = 60;
    for (int32_t i = 1; i <= 6; ++i) {
      zones[static_cast<size_t>(i)].rel = 1.0 / 6;
      zones[static_cast<size_t>(i)].zonenwert = i;
      codes[static_cast<size_t>(i)] = i;
    }
  }
  ZoneSet Set() { return ZoneSet{zones.data(), codes.data(), 6, 6}; }

  std::vector<ZoneRecord> zones;
  std::vector<int32_t> codes;
};
