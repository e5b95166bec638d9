/*
 * Builds and frees the in-memory catchment behind the radiation tests. Make allocates the zone and
 * terrain grids and registers them in the store, AddGrid appends further ones, and Args passes the
 * same store on to the object under test. The matrices are owned through the list grids, while the
 * store just points to them, so Reset has to run before another Make.
 */
#include "RadiationCatchment.h"

#include <sstream>

void RadiationCatchment::TearDown() {
  Reset();
  TempDirTest::TearDown();
}

void RadiationCatchment::Reset() {
  // Empties the entries before the matrices go, so that the store does not point to freed memory.
  // FreeMatrix needs the size they were made with, hence the old rows and cols.
  for (int i = 1; i < kGridStoreLimit; ++i) owner.ReleaseGrid(i);
  for (FloatMatrix m : grids) owner.FreeMatrix(m, 1, rows, 1, cols);
  grids.clear();
}

void RadiationCatchment::Make(int32_t r, int32_t c,
                              const std::function<float(int32_t, int32_t)>& zone,
                              float elevation, float slope, float aspect) {
  rows = r;
  cols = c;
  owner.Attach(store.data(), rows, cols);
  FloatMatrix zones = owner.NewMatrix(1, rows, 1, cols);
  std::vector<float> values;
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) values.push_back(zones[i][j] = zone(i, j));
  // The values were collected row by row, in the order of the loops above.
  oneZone.ExtentsOf(values, rows, cols, -9999);
  grids.push_back(zones);
  // The zone grid takes entry 1 explicitly; the three AddGrid calls then fill 2, 3 and 4. Tests
  // address these numbers directly, so the order matters.
  owner.RegisterGrid(1, "zones.asc", zones, nullptr, 1, "[zone_grid]", 0);
  AddGrid("[elevation_model]", elevation);
  AddGrid("slope_aspect", aspect);
  AddGrid("slope_angle", slope);
}

int32_t RadiationCatchment::AddGrid(const std::string& name, float value) {
  FloatMatrix m = owner.NewMatrix(1, rows, 1, cols);
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = 1; j <= cols; ++j) m[i][j] = value;
  grids.push_back(m);
  const int32_t i = owner.FirstFreeGridIndex();
  owner.RegisterGrid(i, name + ".grd", m, nullptr, 1, name, 0);
  return i;
}

std::string RadiationCatchment::Section(int32_t moduleSwitch, int32_t interval, int32_t method,
                                        int32_t recompute, int32_t substeps, int32_t exkorrCode,
                                        int32_t tkorrCode, int32_t shapeCode, float spread) {
  std::ostringstream s;
  // The values are read by position: the temperature file, its code and the spread come before the
  // factor file, although the parameters are ordered differently.
  s << "[radiation_correction]\n"
    << moduleSwitch << "  switch\n"
    << interval << "  interval\n"
    << method << "  method\n"
    << "tkorr.grd\n"
    << tkorrCode << "\n"
    << spread << "  spread\n"
    << "exkorr.grd\n"
    << exkorrCode << "\n"
    << "shadow.grd\n"
    << shapeCode << "\n"
    << recompute << "  recompute interval\n"
    << substeps << "  sub-steps\n";
  return s.str();
}

SubmodelArgs RadiationCatchment::Args() {
  SubmodelArgs a = oneZone.Args(store.data(), rows, cols, "run.cntrl", "radiation_correction");
  a.latitude = latitude;
  a.longitude = longitude;
  a.referenceMeridian = meridian;
  a.minToIntEnd = minToIntEnd;
  return a;
}
