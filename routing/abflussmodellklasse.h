#pragma once
#include "core/teilmodellklasse.h"

// Routing of the subbasin runoff through channels, reservoirs and lakes.
class abflussmodellklasse : public teilmodellklasse {
 public:
  // args.zones is the soil model's subbasin set and args.date the run's
  // start date.
  abflussmodellklasse(int32_t& error, std::ostream& out, const SubmodelArgs& args,
                      int32_t tracerCount, TracerRecord* tracerTable);
  // Keeps the soil model's runoff; none while the module is on is 43.
  virtual void SetRunoffMatrix(FloatMatrix runoff);
  virtual void InitRouting();
  virtual void SetRiverflowTable(const void* table);
  // Keeps the storage-file name whatever the switch; reads the stored state
  // for the control values that ask for it.
  virtual void ReadStorageFile(const std::string* name, int32_t readControl);
  virtual void FlushStatistics();

  const std::string& StorageFileName() const { return storageFileName; }

 private:
  FloatMatrix runoffMatrix = nullptr;
  std::string storageFileName;
};
