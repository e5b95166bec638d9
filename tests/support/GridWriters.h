#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix.h"

// The grid files of the tests and the fuzz targets, written independently
// of the code under test. Nothing here needs the test framework, so the fuzz
// targets write their fixture grids with it too.

// A grid as tests write and read it, independent of the code under test:
// geometry and values, row 1 first. Of, Filled, With and the matrix copies
// check their sizes with the test framework (GridFiles.cpp): the fuzz
// targets set the fields themselves.
struct TestGrid {
  int32_t rows = 0;
  int32_t cols = 0;
  float xllcorner = 0;
  float yllcorner = 0;
  float cellsize = 100;
  float nodata = -9999;
  std::vector<float> values;  // rows * cols, row by row

  // rows x cols of one value, or of the given values row by row.
  static TestGrid Of(int32_t rows, int32_t cols, std::vector<float> values);
  static TestGrid Filled(int32_t rows, int32_t cols, float value);
  // 1-based like the model's grids.
  float& at(int32_t row, int32_t col) { return values[Index(row, col)]; }
  float at(int32_t row, int32_t col) const { return values[Index(row, col)]; }
  // The same geometry with other values.
  TestGrid With(std::vector<float> other) const;

  // Copies the values into / out of a matrix [1..rows][1..cols].
  void CopyTo(FloatMatrix m) const;
  void CopyFrom(FloatMatrix m);
  void CopyFrom(DoubleMatrix m);

 private:
  size_t Index(int32_t row, int32_t col) const {
    return static_cast<size_t>(row - 1) * static_cast<size_t>(cols) + static_cast<size_t>(col - 1);
  }
};

// Raw floats, for files that are cut short or corrupt.
void WriteFloats(const std::string& path, const std::vector<float>& floats);

// A binary grid file: header (with the statistics 0 unless given) and rows.
void WriteBinaryGrid(const std::string& path, const TestGrid& grid);

// The six ASCII header words the grid files usually carry.
inline const std::array<std::string, 6> kAsciiGridWords = {
    "ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
// An ASCII grid: six header lines of a word and a number, then the rows;
// false when the file cannot be written.
bool WriteAsciiGridFile(const std::string& path, const TestGrid& grid,
                        const std::array<std::string, 6>& words = kAsciiGridWords);

// A layered grid: the geometry of grid, header value 12 = top, then for
// every cell the layers 0..top from layers (rows * cols * (top + 1) values,
// cell by cell).
void WriteLayeredGrid(const std::string& path, const TestGrid& grid, float top,
                      const std::vector<float>& layers);
