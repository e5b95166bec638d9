// A routing description's records in the river-flow table of another
// sub-model.
#include "routingclass.h"

// Copies the flow of this description's tributary channels, external inflows left out, into the
// records of the attached table. Attaching clears the withdrawals and fills the records once;
// later updates refresh the same records and leave the withdrawals alone. Without a table or a
// flow array no record is written, so attach the table when the flow array exists.
void routingclass::SetRiverflowTable(riverflow_table* table, int32_t k) {
  riverflow = table;
  descriptionNumber = k;
  if (riverflow == nullptr || flow == nullptr) return;
  for (int32_t i = 1; i <= nOL + nSUMTRIB; ++i)
    for (const int32_t x : CarriedIndexes(i)) {
      riverflow[x].withdrawal_m3s = 0;
      riverflow[x].withdrawal_mm = 0;
      RefreshRiverflowRecord(i, x);
    }
}

void routingclass::UpdateRiverflowTable() {
  if (riverflow == nullptr || flow == nullptr) return;
  for (int32_t i = 1; i <= nOL + nSUMTRIB; ++i)
    for (const int32_t x : CarriedIndexes(i)) RefreshRiverflowRecord(i, x);
}

void routingclass::RefreshRiverflowRecord(int32_t i, int32_t x) {
  const ChannelParameters& c = channels[static_cast<size_t>(i)];
  const wqtab& tab = tables[static_cast<size_t>(i)];
  riverflow_table& r = riverflow[x];
  const auto q = static_cast<double>(flow[x]);
  r.description = descriptionNumber;
  r.channel = i;
  // Only the water row exists.
  r.flow_mm[0] = q;
  r.flowm3s = MmToM3s(q, static_cast<double>(c.area), static_cast<double>(dt));
  // The speed is that of the single table row found for the flow, with no interpolation between
  // rows.
  r.speed = static_cast<double>(tab.v[static_cast<size_t>(FindWQRow(i, flow[x]))]);
  r.area = static_cast<double>(c.area);
}
