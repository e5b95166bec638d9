/*
 * Sets up the probe over a zone grid and keeps a list of the matrices made for it. Domain comes
 * first, because Matrix, Matrix3D and Own take their dimensions from the probe. Own records those
 * dimensions with each matrix, so TearDown can free it correctly even after Domain has changed the
 * size.
 */
#include "GridFixture.h"

void GridFixture::TearDown() {
  for (int32_t i = 1; i < kGridStoreLimit; ++i) probe.ReleaseGrid(i);
  for (const Made& k : made) {
    probe.FreeMatrix(k.m, 1, k.rows, 1, k.cols);
    probe.FreeMatrix3D(k.m3, 1, k.rows, 1, k.cols, k.top);
  }
  TempDirTest::TearDown();
}

void GridFixture::Domain(const TestGrid& zones, const std::string& fileName) {
  zoneGrid = zones;
  probe.Attach(store.data(), zones.rows, zones.cols, zones.nodata, zones.cellsize);
  probe.SetCorner(zones.xllcorner, zones.yllcorner);
  std::vector<RowExtent> extents(static_cast<size_t>(zones.rows) + 1);
  for (int32_t r = 1; r <= zones.rows; ++r) {
    RowExtent& e = extents[static_cast<size_t>(r)];
    for (int32_t c = 1; c <= zones.cols; ++c) {
      if (zones.at(r, c) == zones.nodata) continue;
      // A negative last marks a row without a cell so far. Gaps stay inside the extent: nodata, 5,
      // 5, nodata, 7 gives first 2 and last 5.
      if (e.last < 0) e.first = c;
      e.last = c;
    }
  }
  probe.SetRowExtents(std::move(extents));
  // The zone matrix is sized from the probe, so this has to follow Attach.
  probe.RegisterGrid(1, fileName, Matrix(zones), nullptr, 1, "zones", 0);
}

FloatMatrix GridFixture::Matrix() { return Own(probe.NewMatrix(1, probe.Nrows(), 1, probe.Ncols())); }

FloatMatrix GridFixture::Matrix(const TestGrid& grid) {
  FloatMatrix m = Matrix();
  grid.CopyTo(m);
  return m;
}

FloatMatrix3D GridFixture::Matrix3D(int32_t top) {
  return Own(probe.NewMatrix3D(1, probe.Nrows(), 1, probe.Ncols(), top), top);
}

FloatMatrix GridFixture::Own(FloatMatrix m) {
  // A null matrix is passed on unrecorded, so the caller can still test the result.
  if (m != nullptr) made.push_back({m, nullptr, probe.Nrows(), probe.Ncols(), 0});
  return m;
}

FloatMatrix3D GridFixture::Own(FloatMatrix3D m, int32_t top) {
  if (m != nullptr) made.push_back({nullptr, m, probe.Nrows(), probe.Ncols(), top});
  return m;
}

TestGrid GridFixture::Values(FloatMatrix m) const {
  TestGrid g = zoneGrid;
  g.CopyFrom(m);
  return g;
}

TestGrid GridFixture::Values(DoubleMatrix m) const {
  TestGrid g = zoneGrid;
  g.CopyFrom(m);
  return g;
}
