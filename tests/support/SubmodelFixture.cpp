/*
 * Keeps a grid store, its matrices and the zone tables consistent for one test, and hands them to
 * a sub-model as a bundle of pointers. SetUp enters the temporary directory and builds the default
 * domain; a later Domain call replaces everything. The fixture holds each matrix in grids and
 * frees it itself, apart from its store entry.
 */
#include "SubmodelFixture.h"

void SubmodelFixture::SetUp() {
  TempDirTest::SetUp();
  Domain(kRows, kCols);
}

void SubmodelFixture::Domain(int32_t rows, int32_t cols) {
  // The store lets go of its grids before their matrices are freed. Both loops must come before
  // gridRows and gridCols change, since FreeMatrix needs the bounds the matrices were made with.
  for (int i = 1; i < kGridStoreLimit; ++i) owner.ReleaseGrid(i);
  for (FloatMatrix m : grids) owner.FreeMatrix(m, 1, gridRows, 1, gridCols);
  grids.clear();
  gridRows = rows;
  gridCols = cols;
  owner.Attach(store.data(), rows, cols);
  FloatMatrix zones = owner.NewMatrix(1, rows, 1, cols);
  // Integer division gives an odd middle column to zone 2: of 5 columns, 1 and 2 are zone 1, and 3
  // to 5 are zone 2.
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) zones[r][c] = c <= cols / 2 ? 1.0f : 2.0f;
  zones[rows][cols] = -9999;
  grids.push_back(zones);
  owner.RegisterGrid(1, "zones.asc", zones, nullptr, 1, "zones", 0);
  // AddGrid takes the first free index, so the zone grid must be registered before this.
  AddGrid("elevation", 500);
  zoneTable.assign(3, ZoneRecord{});
  zoneTable[1].zonenwert = 1;
  zoneTable[2].zonenwert = 2;
  codeToIndex = {0, 1, 2};
  extents.assign(static_cast<size_t>(rows) + 1, RowExtent{});
  // The last row stops one column early to leave out the -9999 cell; index 0 is unused.
  for (int r = 1; r <= rows; ++r)
    extents[static_cast<size_t>(r)] = {1, r == rows ? cols - 1 : cols};
}

void SubmodelFixture::TearDown() {
  for (int i = 1; i < kGridStoreLimit; ++i) owner.ReleaseGrid(i);
  for (FloatMatrix m : grids) owner.FreeMatrix(m, 1, gridRows, 1, gridCols);
  TempDirTest::TearDown();
}

int32_t SubmodelFixture::AddGrid(const std::string& name, float value) {
  FloatMatrix m = owner.NewMatrix(1, gridRows, 1, gridCols);
  for (int r = 1; r <= gridRows; ++r)
    for (int c = 1; c <= gridCols; ++c) m[r][c] = value;
  grids.push_back(m);
  const int32_t i = owner.FirstFreeGridIndex();
  owner.RegisterGrid(i, name + ".grd", m, nullptr, 1, name, 0);
  return i;
}

void SubmodelFixture::WriteControl(const std::string& text) { WriteFile(controlFile, text); }

SubmodelArgs SubmodelFixture::Args(const std::string& section) const {
  // The bundle points into the fixture's vectors, so one made before a Domain call must not be
  // used after it.
  SubmodelArgs a;
  a.sectionName = section;
  a.latitude = 51;
  a.longitude = 8;
  a.referenceMeridian = 15;
  a.minToIntEnd = minToIntEnd;
  a.xllcorner = 0;
  a.yllcorner = 0;
  a.cellsize = 100;
  a.nodata = -9999;
  a.controlFileName = controlFile;
  a.progressInterval = 1;
  a.outputListCount = 2;
  a.outputList = outputList.data();
  a.gridStore = const_cast<gridinfo*>(store.data());
  a.zones.zones = zoneTable.data();
  a.zones.codeToIndex = codeToIndex.data();
  a.zones.count = 2;
  a.zones.largestCode = 2;
  a.rowExtents = extents.data();
  a.ncols = gridCols;
  a.nrows = gridRows;
  a.date = StepDate{24, 31, 12, 1995};
  return a;
}
