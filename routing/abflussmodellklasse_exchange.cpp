// The routing model's exchange with another sub-model: the river-flow
// table and the lake-exchange record.
#include <algorithm>

#include "abflussmodellklasse.h"

void abflussmodellklasse::SetRiverflowTable(riverflow_table* table) {
  if (!IsOn()) return;
  riverflow = table;
  for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).SetRiverflowTable(table, k);
}

void abflussmodellklasse::SetLakeRecord(LakeExchangeRecord* record) {
  if (!IsOn()) return;
  lakeRecord = record;
  for (int32_t k = 1; k <= Descriptions(); ++k) Description(k).SetLakeRecord(record);
}

void abflussmodellklasse::LakeExchangePrologue() {
  const int32_t n = zoneSet.count;
  for (int32_t i = 1; i <= n; ++i) {
    const auto ui = static_cast<size_t>(i);
    LakeExchangeRecord& r = lakeRecord[i];
    lakeInflow[ui] = 0;
    r.flow = r.divisor > 0 ? r.flow / r.divisor : 0;
    r.flow = std::max(0.0, r.flow - static_cast<double>(lakeOutflow[ui]));
  }
}

void abflussmodellklasse::LakeExchangeEpilogue() {
  const int32_t n = zoneSet.count;
  for (int32_t p = 1; p <= n; ++p) {
    const int32_t x = topology.order[static_cast<size_t>(p)];
    if (x <= 0) continue;
    const auto ux = static_cast<size_t>(x);
    const LakeExchangeRecord& from = lakeRecord[x];
    // A depth over no area is no volume, and dividing by it would put an
    // infinity into the flows.
    if (from.area <= 0) continue;
    const double f =
        topology.description[ux] > 0
            ? from.flow
            : static_cast<double>(lakeExchange[ux]) -
                  static_cast<double>(flow[ux]) * static_cast<double>(areaTable.area[ux]) /
                      from.area;
    const double moved = std::max(0.0, f);
    // Every subbasin downstream takes the whole volume, as a depth over its
    // own area; one without an area takes none. The chain has no loop (the
    // parser refuses one), and at most n links.
    int32_t y = topology.receiving[ux];
    for (int32_t link = 0; y > 0 && link < n; ++link) {
      const LakeExchangeRecord& to = lakeRecord[y];
      if (to.area > 0)
        lakeInflow[static_cast<size_t>(y)] = static_cast<float>(
            static_cast<double>(lakeInflow[static_cast<size_t>(y)]) + moved * from.area / to.area);
      y = topology.receiving[static_cast<size_t>(y)];
    }
  }
}
