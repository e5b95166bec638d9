/*
 * Builds a fresh table of zones.count + 1 records; without a zone array, codes and shares keep
 * their initial values.
 */
#include "ZoneAccumulators.h"

#include <cstddef>

std::vector<ZoneRecord> ZoneAccumulators(const ZoneSet& zones) {
  std::vector<ZoneRecord> table(static_cast<size_t>(zones.count) + 1, ZoneRecord{});
  for (int32_t z = 0; z <= zones.count && zones.zones != nullptr; ++z) {
    table[static_cast<size_t>(z)].zonenwert = zones.zones[z].zonenwert;
    table[static_cast<size_t>(z)].rel = zones.zones[z].rel;
  }
  return table;
}
