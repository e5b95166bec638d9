#pragma once
#include "bodenmodellklasse.h"

// Infiltration excess; the same object is the soil model, whose section it
// reads first.
class infiltrationsmodellklasse : public bodenmodellklasse {
 public:
  // args.sectionName is the infiltration section; the soil part reads
  // "soil_model".
  infiltrationsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  int32_t GetInfiltrationSwitch() const { return ignoranzparameter; }
  // The infiltration excess of the step when switched on, then the soil step.
  void TimeStep(int64_t hour, int64_t day, int64_t month, int64_t year) override;
  void FlushStatistics() override;
  // Nothing of its own is built yet; the soil model's release.
  void ClearMemory() override;

 private:
  static SubmodelArgs SoilArgs(const SubmodelArgs& args);
  void ReadInfiltrationSection(const std::string& name);

  int32_t ignoranzparameter = 0;
};
