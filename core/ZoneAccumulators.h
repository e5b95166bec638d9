#pragma once
#include <vector>

#include "ZoneSet.h"

// The accumulator table [0..zone count] for one zone statistic of the zone
// set: codes (zonenwert) and area shares (rel) copied from the shared table,
// everything else 0. A statistic zeroes and fills the table it is given, so
// every owner of a statistic hands it a table of its own, never the shared
// one.
std::vector<ZoneRecord> ZoneAccumulators(const ZoneSet& zones);
