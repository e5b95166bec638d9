#pragma once
#include "core/teilmodellklasse.h"

// Potential evapotranspiration, snow evaporation and real
// evapotranspiration, in three phases of a step.
class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  verdunstungsmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  virtual void LinkSoilStorage();
  virtual void SetRadiationCorrection(FloatMatrix factor);
  virtual void SetSnowStorageGrid(FloatMatrix snow);
  virtual void PotentialEvapotranspiration(int64_t hour, int64_t day, int64_t month,
                                           int64_t year);
  virtual void SnowEvaporation(int64_t hour, int64_t day, int64_t month, int64_t year);
  virtual void RealEvapotranspiration(int64_t hour, int64_t day, int64_t month, int64_t year);
  virtual void FlushStatistics();
  // Reads the lake lines of section whatever the module switch, when a
  // "lake_codes" grid exists.
  virtual void ReadLakeModel(std::string_view section);

  int32_t LakeSwitch() const { return lakeSwitch; }

 private:
  int32_t lakeSwitch = 0;
  int32_t lakeInitMethod = 0;
  float albedoOpenWater = 0;
  float z0OpenWater = 0;  // m
  FloatMatrix lakeCodes = nullptr;
  FloatMatrix ponding = nullptr;
};
