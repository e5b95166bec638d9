#pragma once
#include <cstdint>
#include <string>

#include "core/ZoneSet.h"
#include "core/gridinfo.h"

struct AreaTable;
class OutputNameCheck;

// What the routing model hands to every routing description it builds.
struct RoutingDescriptionArgs {
  std::string controlFileName;
  float dt = 0;               // the routing module's interval [min]
  int32_t subIntervals = 1;   // S, the same for every description
  double tgArea = 0;          // TG value 1 [km2]
  double tgFactor = 1;        // TG value 2
  int32_t tgCode = 0;
  int32_t nOL = 0;
  int32_t nSUMTRIB = 0;
  int32_t nAmpersand = 0;     // the "&" of the description
  int32_t nZL = 0;
  int32_t nAL = 0;
  int32_t nSP = 0;
  AreaTable* areaTable = nullptr;  // written by CheckAreas
  ZoneSet subbasins;               // the soil model's subbasin set and code-to-index map
  gridinfo* gridStore = nullptr;
  const RowExtent* rowExtents = nullptr;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float nodata = -9999;
  int32_t ncols = 0;
  int32_t nrows = 0;
  int32_t lakeSwitch = 0;
  int32_t readgrids = 0;
  OutputNameCheck* names = nullptr;  // the run's file names, outputs refused when taken
};
