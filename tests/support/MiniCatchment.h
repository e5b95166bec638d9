#pragma once
#include <map>
#include <string>

// A complete small run in the working directory: three ASCII grids under
// data/ and a control file with every section the start-up reads, every
// sub-model switched off. Tests change single sections before writing.
struct MiniCatchment {
  MiniCatchment();
  // Section name with brackets -> its lines.
  std::map<std::string, std::string> sections;
  std::string omit;  // a section left out
  // Writes data/zones.asc, data/dem.asc, data/landuse.asc (2 x 3 cells,
  // one of them outside the domain).
  static void WriteGrids();
  // Writes the control file and returns its name.
  std::string Write(const std::string& path = "run.cntrl") const;
};
