#pragma once
#include <string>
#include <vector>

#include "core/StatisticTypes.h"
#include "core/SubmodelArgs.h"

// The argument bundle of a sub-model on a catchment in memory whose model
// zones are one zone (enough for the sub-model base; the soil model ranks
// its own subbasins), with the statistic registry, dated at the end of 1995.
// Holds what the bundle points at; it must outlive the sub-model.
struct OneZoneArgs {
  std::vector<ZoneRecord> zoneTable = std::vector<ZoneRecord>(2);
  std::vector<int32_t> codeToIndex{0, 1};
  std::vector<StatisticRecord> registry = std::vector<StatisticRecord>(101);
  std::vector<RowExtent> extents;  // [1..rows]

  // The row extents of the cells of zones (row by row) above nodata.
  void ExtentsOf(const std::vector<float>& zones, int32_t rows, int32_t cols, float nodata) {
    extents.assign(static_cast<size_t>(rows) + 1, RowExtent{});
    for (int32_t i = 1; i <= rows; ++i)
      for (int32_t j = 1; j <= cols; ++j)
        if (zones[static_cast<size_t>((i - 1) * cols + j - 1)] > nodata) {
          RowExtent& e = extents[static_cast<size_t>(i)];
          if (e.last < e.first) e.first = j;
          e.last = j;
        }
  }
  SubmodelArgs Args(gridinfo* store, int32_t rows, int32_t cols, const std::string& controlFile,
                    const std::string& section) {
    SubmodelArgs a;
    a.registry = registry.data();
    a.registryCapacity = 100;
    a.sectionName = section;
    a.cellsize = 100;
    a.nodata = -9999;
    a.controlFileName = controlFile;
    a.progressInterval = 1;
    a.gridStore = store;
    a.zones.zones = zoneTable.data();
    a.zones.codeToIndex = codeToIndex.data();
    a.zones.count = 1;
    a.zones.largestCode = 1;
    a.rowExtents = extents.data();
    a.ncols = cols;
    a.nrows = rows;
    a.date = StepDate{24, 31, 12, 1995};
    return a;
  }
};
