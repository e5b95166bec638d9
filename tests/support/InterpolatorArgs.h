#pragma once
#include "core/StatisticTypes.h"
#include "core/SubmodelArgs.h"
#include "core/gridinfo.h"
#include "settings/ModelSettings.h"

// The bundle an interpolation object is built with, from the settings of a
// started catchment, its grid store and a statistic registry of 100 entries.
inline SubmodelArgs InterpolatorArgs(const ModelSettings& s, gridinfo* store,
                                     StatisticRecord* registry) {
  SubmodelArgs a;
  a.registry = registry;
  a.registryCapacity = 100;
  a.xllcorner = s.xllcorner;
  a.yllcorner = s.yllcorner;
  a.cellsize = s.cellsize;
  a.nodata = s.nodata;
  a.controlFileName = s.controlFileName;
  a.gridStore = store;
  a.zones = s.zones;
  a.rowExtents = s.rowExtents;
  a.ncols = s.ncols;
  a.nrows = s.nrows;
  a.date = s.end;
  return a;
}
