#pragma once
#include <cstdint>

// Tracer rows a record can carry, the water row 0 included.
inline constexpr int32_t kRiverflowRows = 10;

// One subbasin's record in the table of river flows that another sub-model
// keeps (one record per subbasin index); the routing fills the records of
// the subbasins its channels carry and refreshes them after every step.
struct riverflow_table {
  int32_t description = 0;  // routing description whose channel carries the subbasin
  int32_t channel = 0;      // channel index within that description
  double flow_mm[kRiverflowRows] = {};  // per tracer row [mm per step]
  double flowm3s = 0;                   // [m3/s] over the channel's catchment area
  double speed = 0;                     // mean velocity of the channel's table row [m/s]
  double area = 0;                      // the channel's catchment area [km2]
  double withdrawal_m3s = 0;            // set to 0 when the record is filled
  double withdrawal_mm = 0;
};

// The other sub-model lays its table out record by record, 16 doubles each.
static_assert(sizeof(riverflow_table) == 16 * sizeof(double));
