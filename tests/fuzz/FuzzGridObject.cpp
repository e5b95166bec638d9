/*
 * Builds a modelobject by hand from the fixed zone grid: geometry first, then the matrix and row
 * extents in one pass, then store entry 1.
 */
#include "FuzzGridObject.h"

TestGrid FuzzGridObject::Zones() {
  constexpr float X = -9999;
  TestGrid g;
  g.rows = 3;
  g.cols = 4;
  g.xllcorner = 1000.25f;
  g.yllcorner = 2000;
  g.values = {X, 1, 1, 2,  //
              1, 1, 2, 2,  //
              1, 1, 2, X};
  return g;
}

FuzzGridObject::FuzzGridObject(std::ostream& stream)
    : modelobject(stream, ""), store(kGridStoreEntries) {
  objectName = "fuzz";
  const TestGrid z = Zones();
  nrows = z.rows;
  ncols = z.cols;
  xllcorner = z.xllcorner;
  yllcorner = z.yllcorner;
  cellsize = z.cellsize;
  nodata = z.nodata;
  gridStore = store.data();
  FloatMatrix zones = NewMatrix(1, nrows, 1, ncols);
  extents.resize(static_cast<size_t>(nrows) + 1);
  for (int32_t r = 1; r <= nrows; ++r) {
    RowExtent& e = extents[static_cast<size_t>(r)];
    for (int32_t c = 1; c <= ncols; ++c) {
      const float v = z.values[static_cast<size_t>((r - 1) * ncols + (c - 1))];
      zones[r][c] = v;
      if (v == nodata) continue;
      // A last below 0 marks a row without a zone cell so far, so first is set once while last
      // moves on: row 1 gives 2 and 4, row 3 gives 1 and 3.
      if (e.last < 0) e.first = c;
      e.last = c;
    }
  }
  rowExtents = extents.data();
  RegisterGrid(1, "zones.grd", zones, nullptr, 1, "zones", 0);
}

FuzzGridObject::~FuzzGridObject() {
  // The matrix is reached through the store entry, so it is freed before the entry is released.
  FreeMatrix(store[1].data, 1, nrows, 1, ncols);
  ReleaseGrid(1);
}
