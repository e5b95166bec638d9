/*
 * Writes test grids as raw floats in the machine's byte order or as ASCII text. The binary and the
 * layered writer both start from HeaderFloats, append their values and pass the whole vector to
 * WriteFloats. Neither compares the number of values with the header, and only the ASCII writer
 * reports failure.
 */
#include "GridWriters.h"

#include <cstdio>
#include <fstream>

void WriteFloats(const std::string& path, const std::vector<float>& floats) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(floats.data()),
          static_cast<std::streamsize>(floats.size() * sizeof(float)));
}

namespace {
// The order is the file format: columns come before rows, and last lands in the twelfth place,
// after five zeros.
std::vector<float> HeaderFloats(const TestGrid& g, float last) {
  return {static_cast<float>(g.cols),
          static_cast<float>(g.rows),
          g.xllcorner,
          g.yllcorner,
          g.cellsize,
          g.nodata,
          0,
          0,
          0,
          0,
          0,
          last};
}
}  // namespace

void WriteBinaryGrid(const std::string& path, const TestGrid& grid) {
  std::vector<float> floats = HeaderFloats(grid, 0);
  floats.insert(floats.end(), grid.values.begin(), grid.values.end());
  WriteFloats(path, floats);
}

bool WriteAsciiGridFile(const std::string& path, const TestGrid& grid,
                        const std::array<std::string, 6>& words) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const double header[6] = {static_cast<double>(grid.cols),
                            static_cast<double>(grid.rows),
                            grid.xllcorner,
                            grid.yllcorner,
                            grid.cellsize,
                            grid.nodata};
  // Nine significant digits bring a float back unchanged. The padding to 14 separates word and
  // number: NODATA_value has 12 characters and gets two blanks.
  for (size_t k = 0; k < 6; ++k) std::fprintf(f, "%-14s%.9g\n", words[k].c_str(), header[k]);
  for (int32_t r = 1; r <= grid.rows; ++r) {
    for (int32_t c = 1; c <= grid.cols; ++c)
      std::fprintf(f, c == 1 ? "%.9g" : " %.9g", static_cast<double>(grid.at(r, c)));
    std::fputc('\n', f);
  }
  // Closing writes out what is still buffered, so a write error may show up only here.
  return std::fclose(f) == 0;
}

// The values of grid itself are not written. A 2 x 3 grid with top 2 needs 2 * 3 * 3 = 18 layer
// values.
void WriteLayeredGrid(const std::string& path, const TestGrid& grid, float top,
                      const std::vector<float>& layers) {
  std::vector<float> floats = HeaderFloats(grid, top);
  floats.insert(floats.end(), layers.begin(), layers.end());
  WriteFloats(path, floats);
}
