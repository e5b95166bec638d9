#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "OneZoneArgs.h"
#include "core/gridinfo.h"
#include "core/modelobject.h"

// A catchment of rows x cols cells in memory for the section targets: a
// grid store that owns the grids added to it (cell size 100, nodata -9999)
// and the argument bundle of a sub-model on it.
class FuzzCatchment : public modelobject {
 public:
  FuzzCatchment(std::ostream& out, int32_t rows, int32_t cols) : modelobject(out, "") {
    nrows = rows;
    ncols = cols;
    nodata = -9999;
    cellsize = 100;
    store.assign(kGridStoreEntries, gridinfo{});
    gridStore = store.data();
  }
  ~FuzzCatchment() override {
    for (int32_t i = 1; i < kGridStoreLimit; ++i) ReleaseGrid(i);
    for (FloatMatrix m : matrices) FreeMatrix(m, 1, nrows, 1, ncols);
  }
  FuzzCatchment(const FuzzCatchment&) = delete;
  FuzzCatchment& operator=(const FuzzCatchment&) = delete;

  // Registers a grid of the values v (row by row) at the first free entry.
  void Add(const std::string& name, const std::vector<float>& v) {
    FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
    for (int32_t i = 1; i <= nrows; ++i)
      for (int32_t j = 1; j <= ncols; ++j) m[i][j] = v[static_cast<size_t>((i - 1) * ncols + j - 1)];
    matrices.push_back(m);
    RegisterGrid(FirstFreeGridIndex(), name + ".grd", m, nullptr, 1, name, 0);
  }
  // The bundle with the row extents of zones (the first grid added).
  SubmodelArgs Args(const std::vector<float>& zones, const std::string& controlFile,
                    const std::string& section) {
    bundle.ExtentsOf(zones, nrows, ncols, nodata);
    return bundle.Args(store.data(), nrows, ncols, controlFile, section);
  }

 private:
  std::vector<gridinfo> store;
  std::vector<FloatMatrix> matrices;
  OneZoneArgs bundle;
};
