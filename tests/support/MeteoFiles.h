#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Input files of the interpolation objects, written as a user would.

// A station file: a heading line, the altitude, x and y lines (four date
// headings and the additional columns first), a line of station names, then
// the record lines as given.
struct StationFileText {
  std::vector<double> altitude;
  std::vector<double> x;
  std::vector<double> y;
  int32_t additionalColumns = 0;
  std::vector<std::string> records;

  // A record line: the date, one "c" per additional column, the values.
  void Add(int64_t year, int64_t month, int64_t day, int64_t hour,
           const std::vector<double>& values);
  // Daily records at hour 24 of 1995, from 1 January on, values from value().
  void Daily1995(int32_t days, double (*value)(int32_t day, int32_t station));
  std::string Text() const;
  void Write(const std::string& path) const;
};

// The positions of a mesh of rows x cols nodes spaced apart, row by row
// from (x0, y0) on, turned by degrees about it.
std::vector<std::array<double, 2>> MeshNodes(int32_t rows, int32_t cols, double spacing,
                                             double x0, double y0, double degrees);

// A binary regression record: the date and the eleven values.
struct RegressionValues {
  int64_t year = 0, month = 0, day = 0, hour = 0;
  float values[11] = {};
};
void WriteBinaryRegression(const std::string& path, const std::vector<RegressionValues>& records);
// The text form: the heading, then one line per record.
void WriteTextRegression(const std::string& path, const std::string& heading,
                         const std::vector<RegressionValues>& records);

// Text regression records of the eleven values given per day, daily at
// hour 24 from 1.1.1995 on.
void WriteDailyTextRegression(const std::string& path, const std::vector<std::vector<float>>& days);

// The lines of a meteorological variable's section after its name.
struct VariableSection {
  int32_t method = 1;
  std::vector<std::string> stationLines{"data/temperature.dat"};
  std::vector<std::string> regressionFiles{"none"};
  std::string resultGrid = "out/temperature.grd";
  std::string writeCode = "0";
  std::string scaling = "1.0";
  std::string statistic = "out/temperature.sta 0";
  std::string missingLimit = "999";
  std::string weight = "2.0";
  std::string fraction = "0.5";
  std::string distance = "5000";
  std::string slope = "0";
  std::string ratio = "1";
  std::string lower = "-999";
  std::string below = "-999";
  std::string upper = "999";
  std::string above = "999";
  std::string scenario = "0";  // SzenUse and what follows it

  std::string Text() const;
};
