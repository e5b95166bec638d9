// The control file: compiled, then read through the settings object's whole
// start-up on fixed small grids that the target writes once. The input is
// the control file; its sections may name the fixture grids below.
//
// Fixtures (5 x 6 cells of 100 m, lower left corner 1000 / 2000, the four
// corner cells outside the domain; zone 1 in the west, zone 2 in the east),
// each a binary grid data/<name>.grd, the first three also ASCII grids
// data/<name>.asc:
//   zones    the zone grid               dem      elevation, falls to the east
//   landuse  codes 1 and 2               soil     soil codes 1 and 2
//   regions  regression regions 1, 2     rca      RelCellArea 1
//   ice      ice_firn 0                  holes    elevation with two holes
//   ml       multilayer codes 12 and 13  t7       3.5, a mean temperature
//   zero     0, a fix-point grid          cs       100, a cell size
//   regions3 regions 1, 2, 3 by columns  ice12    zone 2 ice (1), zone 1 none
//   odd      NaN, infinities, huge, negative and fractional values
// and data/one.asc, one cell of zone 1, data/row.asc, one row of three.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "FuzzGrid.h"
#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "core/gridinfo.h"
#include "settings/defaultini.h"

namespace {
constexpr float X = -9999;

void WriteFixtures() {
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("out");
  FuzzGrid zones;
  zones.rows = 5;
  zones.cols = 6;
  zones.xllcorner = 1000;
  zones.yllcorner = 2000;
  zones.values = {X, 1, 1, 2, 2, X,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  X, 1, 1, 2, 2, X};
  std::vector<float> plane;
  for (int32_t i = 0; i < zones.rows; ++i)
    for (int32_t j = 0; j < zones.cols; ++j) plane.push_back(1000.0f - 50.0f * static_cast<float>(j));
  std::vector<float> holes = plane;
  holes[8] = holes[15] = X;
  // Per zone: the value of zone 1 in the west, of zone 2 in the east.
  const auto byZone = [&](float west, float east) {
    std::vector<float> v;
    for (float z : zones.values) v.push_back(z == X ? X : z == 1 ? west : east);
    return v;
  };
  zones.WriteBinary("data/zones.grd");
  zones.WriteAscii("data/zones.asc");
  zones.With(plane).WriteBinary("data/dem.grd");
  zones.With(plane).WriteAscii("data/dem.asc");
  zones.With(byZone(1, 2)).WriteBinary("data/landuse.grd");
  zones.With(byZone(1, 2)).WriteAscii("data/landuse.asc");
  zones.With(byZone(1, 2)).WriteBinary("data/soil.grd");
  zones.With(byZone(1, 2)).WriteBinary("data/regions.grd");
  zones.With(byZone(1, 1)).WriteBinary("data/rca.grd");
  zones.With(byZone(0, 0)).WriteBinary("data/ice.grd");
  zones.With(holes).WriteBinary("data/holes.grd");
  zones.With(byZone(12, 13)).WriteBinary("data/ml.grd");
  zones.With(byZone(3.5f, 3.5f)).WriteBinary("data/t7.grd");
  zones.With(byZone(0, 0)).WriteBinary("data/zero.grd");
  zones.With(byZone(100, 100)).WriteBinary("data/cs.grd");
  std::vector<float> columns;
  for (size_t k = 0; k < zones.values.size(); ++k)
    columns.push_back(zones.values[k] == X ? X : static_cast<float>(k % 6 / 2 + 1));
  zones.With(columns).WriteBinary("data/regions3.grd");
  zones.With(byZone(0, 1)).WriteBinary("data/ice12.grd");
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  zones.With({X, nan, inf, -inf, 1e30f, X,  //
              -1, 0, 0.5f, 9999, -1e30f, 2,  //
              1, 1, 1, 2, 2, 2,              //
              3e9f, -9998, 1e-30f, 366, 367, 32767,  //
              X, 1, 2, 1, 2, X})
      .WriteBinary("data/odd.grd");
  FuzzGrid one;
  one.rows = one.cols = 1;
  one.xllcorner = 1000;
  one.yllcorner = 2000;
  one.values = {1};
  one.WriteAscii("data/one.asc");
  FuzzGrid row = one;
  row.cols = 3;
  row.values = {1, 1, 1};
  row.WriteAscii("data/row.asc");
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv, WriteFixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  FuzzWorkDir::Write("run.cntrl", data, size);
  NullStream out;
  std::vector<gridinfo> store(kGridStoreEntries);
  int32_t error = 0;
  auto settings = std::make_unique<defaultini>(error, out, "run.cntrl", 1, store.data());
  if (error == 0)
    ErrorCodeOf([&] {
      for (bool done = false; !done;) settings->InitStep(done);
    });
  // Released as the application releases a failed start-up.
  ErrorCodeOf([&] { settings->ClearMemory(); });
  settings.reset();
  FuzzWorkDir::Clean();
  return 0;
}
