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

#include "FuzzWorkDir.h"
#include "StartUpRun.h"

namespace {
constexpr float X = -9999;

// The grid with other values of the same count.
TestGrid Valued(TestGrid grid, std::vector<float> values) {
  grid.values = std::move(values);
  return grid;
}

void WriteFixtures() {
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("out");
  const TestGrid zones = StartUpZones();
  const std::vector<float> plane = StartUpPlane();
  std::vector<float> holes = plane;
  holes[8] = holes[15] = X;
  // Per zone: the value of zone 1 in the west, of zone 2 in the east.
  const auto byZone = [&](float west, float east) {
    std::vector<float> v;
    for (float z : zones.values) v.push_back(z == X ? X : z == 1 ? west : east);
    return v;
  };
  WriteBinaryGrid("data/zones.grd", zones);
  WriteAsciiGridFile("data/zones.asc", zones);
  WriteBinaryGrid("data/dem.grd", Valued(zones, plane));
  WriteAsciiGridFile("data/dem.asc", Valued(zones, plane));
  WriteBinaryGrid("data/landuse.grd", Valued(zones, byZone(1, 2)));
  WriteAsciiGridFile("data/landuse.asc", Valued(zones, byZone(1, 2)));
  WriteBinaryGrid("data/soil.grd", Valued(zones, byZone(1, 2)));
  WriteBinaryGrid("data/regions.grd", Valued(zones, byZone(1, 2)));
  WriteBinaryGrid("data/rca.grd", Valued(zones, byZone(1, 1)));
  WriteBinaryGrid("data/ice.grd", Valued(zones, byZone(0, 0)));
  WriteBinaryGrid("data/holes.grd", Valued(zones, holes));
  WriteBinaryGrid("data/ml.grd", Valued(zones, byZone(12, 13)));
  WriteBinaryGrid("data/t7.grd", Valued(zones, byZone(3.5f, 3.5f)));
  WriteBinaryGrid("data/zero.grd", Valued(zones, byZone(0, 0)));
  WriteBinaryGrid("data/cs.grd", Valued(zones, byZone(100, 100)));
  std::vector<float> columns;
  for (size_t k = 0; k < zones.values.size(); ++k)
    columns.push_back(zones.values[k] == X ? X : static_cast<float>(k % 6 / 2 + 1));
  WriteBinaryGrid("data/regions3.grd", Valued(zones, columns));
  WriteBinaryGrid("data/ice12.grd", Valued(zones, byZone(0, 1)));
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> odd = {X,    nan,   inf,    -inf, 1e30f,  X,      //
                                  -1,   0,     0.5f,   9999, -1e30f, 2,      //
                                  1,    1,     1,      2,    2,      2,      //
                                  3e9f, -9998, 1e-30f, 366,  367,    32767,  //
                                  X,    1,     2,      1,    2,      X};
  WriteBinaryGrid("data/odd.grd", Valued(zones, odd));
  TestGrid one;
  one.rows = one.cols = 1;
  one.xllcorner = 1000;
  one.yllcorner = 2000;
  one.values = {1};
  WriteAsciiGridFile("data/one.asc", one);
  TestGrid row = one;
  row.cols = 3;
  row.values = {1, 1, 1};
  WriteAsciiGridFile("data/row.asc", row);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv, WriteFixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  FuzzWorkDir::Write("run.cntrl", data, size);
  RunStartUp(1);
  FuzzWorkDir::Clean();
  return 0;
}
