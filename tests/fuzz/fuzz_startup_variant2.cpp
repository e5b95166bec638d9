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
//   zones    the zone grid   dem  elevation, falls to the east
//   landuse  code 1          irr  irrigation codes 10 (zone 1) and 20
//                                 (zone 2), with 0, -2 and 20.5 in row 2
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "FuzzWorkDir.h"
#include "StartUpRun.h"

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
    "[landuse_table]\n1\n"
    "1 grass method = VariableDayCount { RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n"
    "  JulDays = 100 300; Albedo = 0.2 0.2; rsc = 80 55; LAI = 1.5 4.5; Z0 = 0.02 0.06;\n"
    "  VCF = 0.8 0.95; RootDepth = 0.3 0.4; AltDep = 0 0; }\n";

void WriteFixtures() {
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("out");
  const TestGrid zones = StartUpZones();
  std::vector<float> landuse, irrigation;
  for (float z : zones.values) {
    landuse.push_back(z == X ? X : 1);
    irrigation.push_back(z == X ? X : z * 10);
  }
  irrigation[7] = 0;
  irrigation[8] = -2;
  irrigation[9] = 20.5f;
  WriteBinaryGrid("data/zones.grd", zones);
  WriteBinaryGrid("data/dem.grd", StartUpGrid(StartUpPlane()));
  WriteBinaryGrid("data/landuse.grd", StartUpGrid(landuse));
  WriteBinaryGrid("data/irr.grd", StartUpGrid(irrigation));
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
  RunStartUp(2);
  FuzzWorkDir::Clean();
  return 0;
}
