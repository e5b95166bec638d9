/*
 * Builds a grid store in memory from flat value lists. The constructor sets the geometry, then
 * registers the zones and derives the row extents from them; later Add calls rely on that geometry
 * for their matrix size.
 */
#include "MemoryCatchment.h"

MemoryCatchment::MemoryCatchment(std::ostream& out, int32_t rows, int32_t cols,
                                 const std::vector<float>& zones)
    : modelobject(out, "") {
  nrows = rows;
  ncols = cols;
  nodata = -9999;
  cellsize = 100;
  store.assign(kGridStoreEntries, gridinfo{});
  // Points into the vector's buffer, so store must not be resized after this.
  gridStore = store.data();
  Add("zones", zones);
  bundle.ExtentsOf(zones, rows, cols, nodata);
}

MemoryCatchment::~MemoryCatchment() {
  for (int32_t i = 1; i < kGridStoreLimit; ++i) ReleaseGrid(i);
  for (FloatMatrix m : matrices) FreeMatrix(m, 1, nrows, 1, ncols);
}

void MemoryCatchment::Add(const std::string& name, const std::vector<float>& v) {
  FloatMatrix m = NewMatrix(1, nrows, 1, ncols);
  // Matrices count from 1, v from 0: with 5 columns, cell (2, 3) takes v[7]. v needs nrows * ncols
  // values, as its length is not checked.
  for (int32_t i = 1; i <= nrows; ++i)
    for (int32_t j = 1; j <= ncols; ++j) m[i][j] = v[static_cast<size_t>((i - 1) * ncols + j - 1)];
  matrices.push_back(m);
  RegisterGrid(FirstFreeGridIndex(), name + ".grd", m, nullptr, 1, name, 0);
}

void MemoryCatchment::Add(const std::string& name, float value) {
  Add(name, std::vector<float>(static_cast<size_t>(nrows) * static_cast<size_t>(ncols), value));
}

SubmodelArgs MemoryCatchment::Args(const std::string& controlFile, const std::string& section) {
  return bundle.Args(store.data(), nrows, ncols, controlFile, section);
}
