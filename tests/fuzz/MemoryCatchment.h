#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "OneZoneArgs.h"
#include "core/gridinfo.h"
#include "core/modelobject.h"

// A catchment in memory for the sub-model targets: a grid store of its own,
// the grids registered in it and the one-zone argument bundle over the row
// extents of its zone grid (100 m cells, nodata -9999).
class MemoryCatchment : public modelobject {
 public:
  // Registers the zone grid (rows x cols values, row by row) in entry 1.
  MemoryCatchment(std::ostream& out, int32_t rows, int32_t cols, const std::vector<float>& zones);
  ~MemoryCatchment() override;
  MemoryCatchment(const MemoryCatchment&) = delete;
  MemoryCatchment& operator=(const MemoryCatchment&) = delete;

  // Registers a grid of these values (row by row) at the first free entry.
  void Add(const std::string& name, const std::vector<float>& values);
  // The same with one value in every cell.
  void Add(const std::string& name, float value);
  SubmodelArgs Args(const std::string& controlFile, const std::string& section);

 private:
  std::vector<gridinfo> store;
  std::vector<FloatMatrix> matrices;
  OneZoneArgs bundle;
};
