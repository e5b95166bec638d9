#pragma once
#include <cstdint>
#include <string>

#include "StepDate.h"
#include "ZoneSet.h"
#include "gridinfo.h"

struct StatisticRecord;
struct LanduseRecord;
struct SoilRecord;
struct MultilayerLanduseRecord;

// The argument bundle the application hands to every sub-model
// constructor. The routing model gets the soil model's subbasin set in
// `zones` and the run's start date in `date`; the others get the end date.
struct SubmodelArgs {
  StatisticRecord* registry = nullptr;
  int32_t registryCapacity = 100;
  std::string sectionName;  // without brackets; becomes the object name
  float latitude = 0;       // degrees
  float longitude = 0;      // degrees, positive to the east
  float referenceMeridian = 0;
  float minToIntEnd = 0;  // minutes from a step's time stamp to its end
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float nodata = -9999;
  std::string controlFileName;  // the compiled copy
  int32_t progressInterval = 1;
  int32_t outputListCount = 0;
  const int32_t* outputList = nullptr;  // [0..count]; the owner keeps the count in element 0
  gridinfo* gridStore = nullptr;
  ZoneSet zones;
  const RowExtent* rowExtents = nullptr;
  int32_t ncols = 0;
  int32_t nrows = 0;
  StepDate date;  // end date (start date for the routing model)
  float timeShift = 0;  // hours from data time to local time
  const LanduseRecord* landuseTable = nullptr;
  const SoilRecord* soilTable = nullptr;
  const MultilayerLanduseRecord* multilayerTable = nullptr;
};
