#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/RegionSet.h"
#include "core/StepDate.h"
#include "core/ZoneSet.h"

struct LanduseRecord;
struct SoilRecord;
struct MultilayerLanduseRecord;
struct IrrigationRecord;

// The settings block the settings object hands to the application after its
// start-up. Names and the output list pass into the application's
// ownership; tables, zone and region sets and row extents stay the settings
// object's.
struct ModelSettings {
  std::string controlFileName;  // the compiled copy
  int32_t progressInterval = 0;
  int32_t reportSwitch = 0;
  int32_t thirdSwitch = 0;
  float minToIntEnd = 0;  // minutes
  int32_t meteoCount = 0;
  std::vector<std::string> meteoNames;  // [1..meteoCount], element 0 unused
  float latitude = 0;
  float longitude = 0;
  float referenceMeridian = 0;
  float timeShift = 0;  // hours
  int32_t outputListCount = 0;
  std::vector<int32_t> outputList;  // [0..count]; empty without codes
  int32_t gridCount = 0;
  ZoneSet zones;
  const RowExtent* rowExtents = nullptr;
  RegionSet regions;
  int32_t ncols = 0;
  int32_t nrows = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 0;
  float nodata = 0;
  StepDate start;
  StepDate end;
  const LanduseRecord* landuseTable = nullptr;
  const SoilRecord* soilTable = nullptr;
  const IrrigationRecord* irrigationTable = nullptr;
  const MultilayerLanduseRecord* multilayerTable = nullptr;
};
