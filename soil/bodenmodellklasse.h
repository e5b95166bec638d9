#pragma once
#include "core/teilmodellklasse.h"

// Soil water balance of every cell and the runoff of every subbasin.
class bodenmodellklasse : public teilmodellklasse {
 public:
  bodenmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args);
  // The runoff of every subbasin when the module switch is 1, else none.
  virtual FloatMatrix GetRunoffMatrix() const;
  // The storage content file when the module is on, else none.
  virtual const std::string* GetStorageFileName() const;
  int32_t GetStorageReadControl() const { return storageReadControl; }
  // The subbasin set: the model zones while the module is off.
  const ZoneSet& Subbasins() const { return zoneSet; }
  virtual void FlushStatistics();
};
