#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One point of a monthly scenario: column 1 x, 2 y, 3..14 January to
// December, 15 the value of the current day.
using ScenarioRow = std::array<float, 16>;

// The values of a meteorological variable's control-file section.
struct InterpolationSettings {
  int32_t method = 0;             // 1..9
  int32_t stationFileCount = 1;   // 2 for methods 6 and 8
  std::array<std::string, 2> stationFiles;
  std::array<std::string, 2> stationFileLines;
  std::array<int32_t, 2> additionalColumns{0, 0};
  std::vector<std::string> regressionFiles;  // [1..regions]
  std::string resultGrid;
  int32_t writeCode = 0;
  float scaling = 1;
  std::string statisticFile;
  int32_t statcode = 0;
  float missingLimit = 0;  // L: station values outside [-L, L] are missing
  int32_t missingLimitTruncated = 0;
  float idwWeight = 0;
  int32_t idwWeightCode = 0;  // floor(weight * 1000); 2000 selects 1/d^2
  float idwFraction = 0;
  float maxDistance = 0;       // squared for the 1/d^2 rule
  float maxDistanceGiven = 0;  // as in the control file
  float anisotropySlope = 0;   // degrees as read
  float anisotropyRatio = 1;
  float lowerLimit = 0;
  float replacementBelow = 0;
  float upperLimit = 0;
  float replacementAbove = 0;
  int32_t SzenUse = 0;
  int32_t SzenMeth = 0;
  int32_t SzenNum = 0;
  std::vector<ScenarioRow> scenario;          // [0..SzenNum]
  std::array<std::string, 13> scenarioGrids;  // [1..12], SzenMeth 5 and 6
};
