#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "core/modelobject.h"

// A grid store of square side x side grids for the benchmarks: owns the
// grids it adds (each registered under its name) and the store.
class BenchGridStore : public modelobject {
 public:
  explicit BenchGridStore(int32_t side) : modelobject(messages, "") {
    nrows = ncols = side;
    nodata = -9999;
    cellsize = 100;
    grids.assign(kGridStoreEntries, gridinfo{});
    gridStore = grids.data();
  }
  ~BenchGridStore() override {
    for (int32_t i = 1; i < kGridStoreLimit; ++i) ReleaseGrid(i);
    for (FloatMatrix m : owned) FreeMatrix(m, 1, nrows, 1, ncols);
  }
  BenchGridStore(const BenchGridStore&) = delete;
  BenchGridStore& operator=(const BenchGridStore&) = delete;
  FloatMatrix Add(const std::string& name, float (*value)(int32_t, int32_t)) {
    FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
    for (int32_t i = 1; i <= nrows; ++i)
      for (int32_t j = 1; j <= ncols; ++j) m[i][j] = value(i, j);
    owned.push_back(m);
    RegisterGrid(FirstFreeGridIndex(), name, m, nullptr, 1, name, 0);
    return m;
  }
  std::ostringstream messages;
  std::vector<gridinfo> grids;

  std::vector<FloatMatrix> owned;
};
