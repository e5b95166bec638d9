#pragma once
#include "core/teilmodellklasse.h"

// Radiation and temperature correction for slope, aspect and terrain
// shadow. Its night-temperature copy runs also when the module is off.
class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  // The factor grid when the module switch is 1, else none.
  virtual FloatMatrix GetRadiationCorrection() const;
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  void ClearMemory() override;

 private:
  FloatMatrix temperature = nullptr;
  FloatMatrix temperatureNight = nullptr;  // own copy for intervals above 720 minutes
  int32_t temperatureNightIndex = 0;
};
