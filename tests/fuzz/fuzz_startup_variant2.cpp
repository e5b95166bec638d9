// The start-up with variant 2, which reads the irrigation sections and
// checks the "irrigation_codes" grid: the input is appended to a fixed
// control file that holds every other section the start-up needs, so it
// supplies "[irrigation]", "[irrigation_table]" and "[ExternalCoupling]"
// (or whatever else it likes). Only the start-up and the release run: the
// exchange operations rename, delete and write files named in the input.
//
// Fixtures (5 x 6 cells of 100 m, lower left corner 1000 / 2000, the four
// corner cells outside the domain; zone 1 in the west, zone 2 in the east),
// binary grids data/<name>.grd:
//   zones  the zone grid     dem      elevation, falls to the east
//   landuse  codes 1 and 2   irr      irrigation codes 10 and 20, with 0,
//                                     a negative and a fractional cell
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "GridWriters.h"
#include "NullStream.h"
#include "core/gridinfo.h"
#include "settings/defaultini.h"

namespace {
constexpr float X = -9999;

constexpr std::string_view kBase =
    "[output_interval]\n1\n0\n0\n0\n"
    "[output_list]\n0\n"
    "[coordinates]\n51.0\n8.5\n15.0\n0.0\n"
    "[meteo_data_count]\n0\n"
    "[meteo_names]\n"
    "[zone_grid]\ndata/zones.grd\n"
    "[elevation_model]\ndata/dem.grd\n"
    "[standard_grids]\n2\ndata/landuse.grd landuse 0\ndata/irr.grd irrigation_codes 0\n"
    "[variable_grids]\n1\nout/albedo.grd albedo 0 0.2\n0  writegrid\n0  readgrid\n"
    "[model_time]\n0\n1\n1\n1995\n24\n31\n12\n1996\n"
    "[soil_table]\n1\n1 loam 25 35 0.00001 300\n"
    "[radiation_correction]\n0\n1440\n"
    "[landuse_table]\n2\n"
    "1 forest method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
    "  Albedo = 0.15 0.15; rsc = 90 65; LAI = 5 8; Z0 = 1.6 1.6; VCF = 0.9 0.95;\n"
    "  RootDepth = 1 1; AltDep = 0 0;\n"
    "}\n"
    "2 grass method = VariableDayCount {\n"
    "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
    "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1.5 4.5; Z0 = 0.02 0.06; VCF = 0.8 0.95;\n"
    "  RootDepth = 0.3 0.4; AltDep = 0 0;\n"
    "}\n";

TestGrid Valued(TestGrid grid, std::vector<float> values) {
  grid.values = std::move(values);
  return grid;
}

void WriteFixtures() {
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("out");
  TestGrid zones;
  zones.rows = 5;
  zones.cols = 6;
  zones.xllcorner = 1000;
  zones.yllcorner = 2000;
  zones.values = {X, 1, 1, 2, 2, X,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  1, 1, 1, 2, 2, 2,  //
                  X, 1, 1, 2, 2, X};
  std::vector<float> plane, landuse, irrigation;
  for (size_t k = 0; k < zones.values.size(); ++k) {
    plane.push_back(1000.0f - 50.0f * static_cast<float>(k % 6));
    const float z = zones.values[k];
    landuse.push_back(z == X ? X : z);
    irrigation.push_back(z == X ? X : z * 10);
  }
  irrigation[7] = 0;
  irrigation[8] = -2;
  irrigation[9] = 20.5f;
  WriteBinaryGrid("data/zones.grd", zones);
  WriteBinaryGrid("data/dem.grd", Valued(zones, plane));
  WriteBinaryGrid("data/landuse.grd", Valued(zones, landuse));
  WriteBinaryGrid("data/irr.grd", Valued(zones, irrigation));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv, WriteFixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  std::vector<uint8_t> text(kBase.begin(), kBase.end());
  text.insert(text.end(), data, data + size);
  FuzzWorkDir::Write("run.cntrl", text.data(), text.size());
  NullStream out;
  std::vector<gridinfo> store(kGridStoreEntries);
  int32_t error = 0;
  auto settings = std::make_unique<defaultini>(error, out, "run.cntrl", 2, store.data());
  if (error == 0)
    ErrorCodeOf([&] {
      for (bool done = false; !done;) settings->InitStep(done);
    });
  ErrorCodeOf([&] { settings->ClearMemory(); });
  settings.reset();
  FuzzWorkDir::Clean();
  return 0;
}
