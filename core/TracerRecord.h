#pragma once
#include <cstdint>
#include <string>

// The settings of one tracer, as read from [substance_transport].
struct TracerRecord {
  std::string name;  // first three characters, lower case, padded with '_'
  int32_t radioactive = 0;
  int32_t evaporating = 0;
  double min_conc = 0;
  double max_conc = 0;
  double half_time = -9999;  // days
  double gwini = 0;
  double soilini = 0;
  // Written by the routing, per step and per sub-interval of its step; the
  // other modules keep their own per step.
  double decayFactor = 0;
  double subIntervalDecayFactor = 0;
  std::string path;
  std::string statext;
  std::string gridext;
  int32_t statcode = 0;
  int32_t gridcode = 0;
};
