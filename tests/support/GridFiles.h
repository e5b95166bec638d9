#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "GridWriters.h"
#include "core/GridHeader.h"


// Header and values of a binary grid file; the geometry is taken from the
// header. Fails the test when the file is shorter than its header says.
struct BinaryGridFile {
  GridHeader header;
  TestGrid grid;
  size_t bytes = 0;
};
BinaryGridFile ReadBinaryGrid(const std::string& path);

// WriteAsciiGridFile, failing the test when the file cannot be written.
void WriteAsciiGrid(const std::string& path, const TestGrid& grid,
                    const std::array<std::string, 6>& words = kAsciiGridWords);

// The raw floats of a file.
std::vector<float> ReadFloats(const std::string& path);

// The dated rows of a statistic file: year, month, day, hour, then the
// values; the header lines (not starting with a digit) are left out.
std::vector<std::vector<double>> StatisticFileRows(const std::string& path);
