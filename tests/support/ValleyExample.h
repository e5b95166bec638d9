#pragma once
#include <string>

// The valley example in the working directory: every file of the example
// folder (overwriting), a fake "precipitation" grid (a copy of the albedo
// grid) among its standard grids, and valley.cntrl with the soil model's
// switch and the infiltration switch replaced.
void ValleyWithSoil(const std::string& exampleFolder, const std::string& soilSwitch,
                    const std::string& infiltrationSwitch);
