// The whole start-up of the application from the input as its control file:
// the settings, the interpolation of every meteorological variable, the
// precipitation correction and every sub-model's section with its
// hand-overs, then the release of a completed start-up (or the unwinding of
// a failed one). No step runs, so the input's period costs nothing.
//
// The run writes statistic headers, "modell.log" and the storage content
// file under the names of the input. An input whose compiled control file
// could name a path outside the working directory (a '/' that does not
// follow a name character, or "..") is skipped.
//
// Fixtures (5 x 6 cells of 100 m, lower left corner 1000 / 2000, the four
// corner cells outside the domain; zone 1 in the west, zone 2 in the east),
// ASCII grids data/<name>.asc:
//   zones, zonegrid_soilmodel    the zones     dem  falls to the east
//   landuse, soil                codes 1..3    topographic_faktor  5..9
//   flow_times                   0..5000 s     albedo  0.2
//   ice_firn                     zone 2 ice (west) and firn, nodata in zone 1
// and station files data/<variable>.dat of the seven variables (four
// stations on a mesh of 400 x 300 m, 1..3 January 1995 at hour 24) with the
// temperature's regression file data/temperature.reg.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "NullStream.h"
#include "StartUpRun.h"
#include "app/ModellApplication.h"
#include "settings/ControlFileSymbols.h"

namespace {
constexpr float X = -9999;

struct Station {
  const char* name;
  const char* values;  // the four stations of day 1; days 2 and 3 repeat them
};

void WriteStations() {
  const Station stations[] = {{"temperature", "-1.5 -2.0 -2.5 -3.0"},
                              {"precipitation", "4.2 0 12.5 3.1"},
                              {"air_humidity", "0.8 0.85 0.9 0.75"},
                              {"vapor_pressure", "5.1 4.8 4.6 4.9"},
                              {"wind_speed", "3.2 4.1 2.5 5.0"},
                              {"global_radiation", "650 700 580 720"},
                              {"sunshine_duration", "0.2 0.3 0 0.5"}};
  for (const Station& s : stations) {
    std::ofstream f(std::string("data/") + s.name + ".dat");
    f << s.name << ", daily values\n"
      << "YY MM DD HH 1000 950 900 850\n"
      << "YY MM DD HH 1100 1500 1100 1500\n"
      << "YY MM DD HH 2100 2100 2400 2400\n"
      << "YY MM DD HH s00 s01 s10 s11\n";
    for (int day = 1; day <= 3; ++day) f << "1995 1 " << day << " 24 " << s.values << "\n";
  }
  std::ofstream reg("data/temperature.reg");
  reg << "jr mo dy hr  a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy\n";
  for (int day = 1; day <= 3; ++day)
    reg << "1995 1 " << day
        << " 24 3.2 -0.0065 0 3.2 -0.0065 5000 3.2 -0.0065 -9999 0 0\n";
}

void WriteFixtures() {
  std::filesystem::create_directories("data");
  const TestGrid zones = StartUpZones();
  const auto valued = [&](auto value) {
    std::vector<float> v;
    for (size_t k = 0; k < zones.values.size(); ++k)
      v.push_back(zones.values[k] == X ? X : value(k, zones.values[k]));
    return StartUpGrid(v);
  };
  const auto column = [](size_t k) { return static_cast<float>(k % 6); };
  WriteAsciiGridFile("data/zones.asc", zones);
  WriteAsciiGridFile("data/zonegrid_soilmodel.asc", zones);
  WriteAsciiGridFile("data/dem.asc", StartUpGrid(StartUpPlane()));
  WriteAsciiGridFile("data/landuse.asc",
                     valued([&](size_t k, float) { return column(k) / 2 + 1; }));
  WriteAsciiGridFile("data/soil.asc",
                     valued([&](size_t k, float) { return static_cast<float>(k / 6 % 3 + 1); }));
  WriteAsciiGridFile("data/topographic_faktor.asc",
                     valued([&](size_t k, float) { return 5 + column(k) * 0.8f; }));
  WriteAsciiGridFile("data/flow_times.asc",
                     valued([&](size_t k, float) { return 1000 * column(k); }));
  WriteAsciiGridFile("data/albedo.asc", valued([](size_t, float) { return 0.2f; }));
  std::vector<float> ice;
  for (size_t k = 0; k < zones.values.size(); ++k)
    ice.push_back(zones.values[k] == 2 ? (column(k) == 3 ? 1.0f : 2.0f) : X);
  WriteAsciiGridFile("data/ice_firn.asc", StartUpGrid(ice));
  WriteStations();
}

bool NameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

// True when the compiled control file names no path outside the working
// directory; an input that does not compile is run (its failure is part of
// the start-up).
bool StaysInside(const std::string& controlFile) {
  NullStream quiet;
  std::string compiled;
  if (ErrorCodeOf([&] { ControlFileSymbols(quiet).CompileSymbols(controlFile, compiled); }) != 0)
    return true;
  std::ifstream f(compiled, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (text.find("..") != std::string::npos) return false;
  for (size_t p = text.find('/'); p != std::string::npos; p = text.find('/', p + 1))
    if (p == 0 || !NameCharacter(text[p - 1])) return false;
  return true;
}

void RunApplicationStartUp() {
  NullStream out;
  char program[] = "talvorun";
  char controlFile[] = "run.cntrl";
  char* argv[] = {program, controlFile, nullptr};
  std::unique_ptr<ModellApplication> app;
  ErrorCodeOf([&] { app = std::make_unique<ModellApplication>(out, 2, argv, 1); });
  if (app) ErrorCodeOf([&] { app->ClearMemory(); });
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv, WriteFixtures);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  FuzzWorkDir::Write("run.cntrl", data, size);
  if (StaysInside("run.cntrl")) RunApplicationStartUp();
  FuzzWorkDir::Clean();
  return 0;
}
