#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A fixture grid of the fuzz targets and its writers (the formats the grid
// reader takes): geometry and values, row 1 first.
struct FuzzGrid {
  int32_t rows = 0;
  int32_t cols = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 100;
  float nodata = -9999;
  std::vector<float> values;  // rows * cols, row by row

  // The same geometry with other values.
  FuzzGrid With(std::vector<float> other) const;
  // Binary grid: the twelve header floats (statistics 0), then the rows.
  void WriteBinary(const std::string& path) const;
  // ASCII grid: six header lines of a word and a number, then the rows.
  void WriteAscii(const std::string& path) const;
  // Layered grid: header value 12 = top, then the layers 0..top of every
  // cell (rows * cols * (top + 1) values, cell by cell).
  void WriteLayered(const std::string& path, int32_t top, const std::vector<float>& layers) const;
};
