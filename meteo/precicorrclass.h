#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/modelobject.h"

class meteointerpol;
struct LanduseRecord;
struct MultilayerLanduseRecord;

// Correction of gauge undercatch: the measured precipitation is multiplied
// by a factor that grows linearly with the wind speed, one pair of
// coefficients for rain and one for snow.
class precicorrclass : public modelobject {
 public:
  // Never throws: a failure is handed back through error (103 for an
  // exception that is not an ErrorCode). names is [1..count].
  precicorrclass(int32_t& error, std::ostream& out, meteointerpol* const* interpolators,
                 const std::vector<std::string>& names, std::string_view controlFileName,
                 int32_t count, int32_t regionCount, const LanduseRecord* landuse,
                 const MultilayerLanduseRecord* multilayer);
  virtual void Correct();
  virtual void SetMaxElevation(float elevation) { maxElevation = elevation; }
  void ClearMemory() override;

  int32_t DoIt() const { return doIt; }
  float MaxElevation() const { return maxElevation; }

 private:
  void ReadSection();

  int32_t doIt = 1;
  int32_t regionCount = 1;
  double thresholdTemperature = 0;  // degC; above: rain
  double rainConstant = 0, rainSlope = 0;  // factor = slope * wind (m/s) + constant
  double snowConstant = 0, snowSlope = 0;
  float maxElevation = 0;  // m
};
