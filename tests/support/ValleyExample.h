#pragma once
#include <string>
#include <utility>
#include <vector>

// The valley example in the working directory: every file of the example
// folder (overwriting), a fake "precipitation" grid (a copy of the albedo
// grid) among its standard grids unless stationPrecipitation, which keeps
// the precipitation interpolated from its stations, and valley.cntrl with
// the line after each named section (its module switch) replaced;
// valley.cntrl is written from the example's control file named last.
void ValleyWith(const std::string& exampleFolder,
                const std::vector<std::pair<std::string, std::string>>& switches,
                const std::string& controlFile = "valley.cntrl",
                bool stationPrecipitation = false);
// The same with the soil model's switch and the infiltration switch.
void ValleyWithSoil(const std::string& exampleFolder, const std::string& soilSwitch,
                    const std::string& infiltrationSwitch);
