/*
 * Provides the size-checked makers and matrix copies of the test grid, and reads grid and
 * statistic files back for comparison. ReadBinaryGrid builds on ReadFloats: the whole file becomes
 * floats, the first twelve of them the header and the next ones the cells. A failed check marks
 * the test as failed but does not end it, so callers may go on with an incomplete grid.
 */
#include "GridFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

TestGrid TestGrid::Of(int32_t rows, int32_t cols, std::vector<float> values) {
  TestGrid g;
  g.rows = rows;
  g.cols = cols;
  g.values = std::move(values);
  // The check looks at g.values because the parameter has been moved from by now.
  EXPECT_EQ(g.values.size(), static_cast<size_t>(rows) * static_cast<size_t>(cols));
  return g;
}

TestGrid TestGrid::Filled(int32_t rows, int32_t cols, float value) {
  return Of(rows, cols, std::vector<float>(static_cast<size_t>(rows) * cols, value));
}

TestGrid TestGrid::With(std::vector<float> other) const {
  TestGrid g = *this;
  g.values = std::move(other);
  EXPECT_EQ(g.values.size(), values.size());
  return g;
}

void TestGrid::CopyTo(FloatMatrix m) const {
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) m[r][c] = at(r, c);
}

void TestGrid::CopyFrom(FloatMatrix m) {
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) at(r, c) = m[r][c];
}

// The values are narrowed to float, so differences below float precision are lost in a comparison.
void TestGrid::CopyFrom(DoubleMatrix m) {
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) at(r, c) = static_cast<float>(m[r][c]);
}

std::vector<float> ReadFloats(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The division drops an incomplete float at the end: 50 bytes give 12 floats and leave 2 bytes
  // out. A file that cannot be opened gives an empty vector.
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::copy(bytes.begin(),
            bytes.begin() + static_cast<std::ptrdiff_t>(floats.size() * sizeof(float)),
            reinterpret_cast<char*>(floats.data()));
  return floats;
}

BinaryGridFile ReadBinaryGrid(const std::string& path) {
  BinaryGridFile file;
  const std::vector<float> floats = ReadFloats(path);
  file.bytes = floats.size() * sizeof(float);
  if (floats.size() < 12) {
    ADD_FAILURE() << path << " has no complete header";
    return file;
  }
  // Copying through a float pointer needs GridHeader to consist of twelve floats in file order,
  // without gaps.
  std::copy(floats.begin(), floats.begin() + 12, reinterpret_cast<float*>(&file.header));
  TestGrid& g = file.grid;
  g.cols = static_cast<int32_t>(file.header.ncols);
  g.rows = static_cast<int32_t>(file.header.nrows);
  g.xllcorner = file.header.xllcorner;
  g.yllcorner = file.header.yllcorner;
  g.cellsize = file.header.cellsize;
  g.nodata = file.header.nodata;
  const size_t cells = static_cast<size_t>(g.rows) * static_cast<size_t>(g.cols);
  // A grid of 3 x 4 cells needs 12 + 12 = 24 floats. With fewer, the geometry is set but the
  // values stay empty; surplus floats are ignored.
  if (floats.size() < 12 + cells) {
    ADD_FAILURE() << path << " holds fewer values than its header says";
    return file;
  }
  g.values.assign(floats.begin() + 12, floats.begin() + 12 + static_cast<std::ptrdiff_t>(cells));
  return file;
}

void WriteAsciiGrid(const std::string& path, const TestGrid& grid,
                    const std::array<std::string, 6>& words) {
  // ASSERT_TRUE returns from the function without a value, which is why this wrapper is void.
  ASSERT_TRUE(WriteAsciiGridFile(path, grid, words)) << path;
}

std::vector<std::vector<double>> StatisticFileRows(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    // The test looks at the first character only, so a row indented by a blank is skipped as well.
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::istringstream s(line);
    std::vector<double> row;
    double v = 0;
    while (s >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}
