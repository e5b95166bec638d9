#pragma once
#include "core/teilmodellklasse.h"

// Snow accumulation and melt, snow albedo, glacier melt and the glacier
// runoff storages.
class schneemodellklasse : public teilmodellklasse {
 public:
  schneemodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  virtual void SetRadiationCorrection(FloatMatrix factor);
  // "snowstorage_solid" when the module is on, else none.
  virtual FloatMatrix GetSnowStorageGrid() const;
  virtual void SetRunoffMatrix(FloatMatrix runoff);
  virtual void FlushStatistics();
  // Reads the lake switch whatever the module switch, when a "lake_codes"
  // grid exists.
  virtual void ReadLakeModel(std::string_view section);

  int32_t LakeSwitch() const { return lakeSwitch; }

 private:
  int32_t lakeSwitch = 0;
  FloatMatrix lakeCodes = nullptr;
  FloatMatrix ponding = nullptr;
};
