/*
 * Builds a small control file as a map from section name to lines, and the three grids that text
 * refers to. The constructor fills the map, a test may then change or omit sections, and Write
 * joins what is left into one file. All paths are relative, so everything lands in the directory
 * current at the call.
 */
#include "MiniCatchment.h"

#include <filesystem>
#include <fstream>

#include "GridFiles.h"

MiniCatchment::MiniCatchment() {
  // Each body that has lines ends in a newline, because Write puts the next section name straight
  // after it.
  sections = {
      {"[output_interval]", "1\n0\n0\n0\n"},
      {"[output_list]", "0\n"},
      {"[coordinates]", "51.0\n8.5\n15.0\n0.0\n"},
      {"[meteo_data_count]", "0\n"},
      {"[meteo_names]", ""},
      {"[zone_grid]", "$data//zones.asc\n"},
      {"[elevation_model]", "$data//dem.asc\n"},
      {"[standard_grids]", "1\n$data//landuse.asc landuse 0\n"},
      {"[variable_grids]", "1\nout/albedo.grd albedo 0 0.2\n0  writegrid\n0  readgrid\n"},
      {"[model_time]", "0\n1\n1\n1995\n24\n31\n12\n1995\n"},
      {"[soil_table]", "1\n1 loam 25 35 0.00001 300\n"},
      {"[radiation_correction]", "0\n1440\n"},
      {"[evapotranspiration]", "0\n1440\n"},
      {"[snow_model]", "0\n1440\n"},
      {"[interception_model]", "0\n1440\n"},
      {"[soil_model]", "0\n1440\n"},
      {"[infiltration_model]", "0\n"},
      {"[routing_model]", "0\n1440\n"},
      {"[precipitation_correction]", "0\n0.0\n1.0\n0.0\n1.0\n0.0\n"},
      {"[substance_transport]", "0\n"},
      {"[landuse_table]",
       "2\n"
       "1 forest method = VariableDayCount {\n"
       "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
       "  Albedo = 0.15 0.15; rsc = 90 65; LAI = 5 8; Z0 = 1.6 1.6; VCF = 0.9 0.95;\n"
       "  RootDepth = 1 1; AltDep = 0 0;\n"
       "}\n"
       "2 grass method = VariableDayCount {\n"
       "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; JulDays = 100 300;\n"
       "  Albedo = 0.2 0.2; rsc = 80 55; LAI = 1.5 4.5; Z0 = 0.02 0.06; VCF = 0.8 0.95;\n"
       "  RootDepth = 0.3 0.4; AltDep = 0 0;\n"
       "}\n"},
  };
}

void MiniCatchment::WriteGrids() {
  std::filesystem::create_directories("data");
  std::filesystem::create_directories("out");
  // The sixth cell holds -9999 here and in both grids derived below, so all three agree on the
  // cell outside the domain.
  const TestGrid zones = TestGrid::Of(2, 3, {1, 1, 2, 2, 2, -9999});
  WriteAsciiGrid("data/zones.asc", zones);
  WriteAsciiGrid("data/dem.asc", zones.With({410, 420, 430, 440, 450, -9999}));
  WriteAsciiGrid("data/landuse.asc", zones.With({1, 2, 2, 1, 1, -9999}));
}

std::string MiniCatchment::Write(const std::string& path) const {
  std::ofstream f(path);
  f << "$set $data = data/\n";
  // The map iterates in sorted order, so the file starts with [coordinates] although
  // [output_interval] is listed first above.
  for (const auto& [name, body] : sections)
    if (name != omit) f << name << "\n" << body;
  return path;
}
