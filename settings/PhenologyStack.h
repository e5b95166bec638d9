#pragma once
#include <cstdint>

#include "LanduseRecord.h"

namespace phenology {

// Fills one cell's phenology stack s[0..fixPoints+1] for the run's start
// day (day of the year, 1..366): the cell's working day of every fix point,
// -1 for a forcing-driven fix point not yet reached, nodata beyond the
// record's fix points; s[0] the threshold of the last forcing-driven fix
// point already passed. record is null outside the domain or for a code
// that is no table index: then only s[1..fixPoints] are set, to nodata.
// The TStart mark keeps its table value: an altitude shift would turn
// "not yet started" into a day. Without an altitude
// (LanduseRecord::HasAltitude) every day keeps its table value.
void FillStartStack(const LanduseRecord* record, int32_t fixPoints, int32_t startDay,
                    float elevation /* m */, float nodata, float* s) noexcept;

}  // namespace phenology
