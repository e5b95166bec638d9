/*
 * Writes a grid held in memory to disk in three forms. Binary and layered files share one path:
 * Header makes the leading floats, the cell values are appended, and WriteFloats writes the whole
 * vector at once. A file that cannot be opened or closed aborts the process, so a target does not
 * run on without its fixture.
 */
#include "FuzzGrid.h"

#include <cstdio>
#include <cstdlib>

namespace {
void WriteFloats(const std::string& path, const std::vector<float>& floats) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The conditions run left to right: fclose is reached only after a complete write, and its
  // result counts because buffered data may be written only then.
  if (f == nullptr || std::fwrite(floats.data(), sizeof(float), floats.size(), f) != floats.size() ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

std::vector<float> Header(const FuzzGrid& g, float last) {
  return {static_cast<float>(g.cols), static_cast<float>(g.rows), g.xllcorner, g.yllcorner,
          g.cellsize, g.nodata, 0, 0, 0, 0, 0, last};
}
}  // namespace

FuzzGrid FuzzGrid::With(std::vector<float> other) const {
  FuzzGrid g = *this;
  g.values = std::move(other);
  // The geometry is kept, so the count must match: WriteAscii indexes values by rows and cols.
  if (g.values.size() != values.size()) std::abort();
  return g;
}

void FuzzGrid::WriteBinary(const std::string& path) const {
  std::vector<float> floats = Header(*this, 0);
  floats.insert(floats.end(), values.begin(), values.end());
  WriteFloats(path, floats);
}

void FuzzGrid::WriteAscii(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  const char* words[6] = {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize", "NODATA_value"};
  const double header[6] = {static_cast<double>(cols), static_cast<double>(rows), xllcorner,
                            yllcorner, cellsize, nodata};
  // Nine significant digits let a float be read back unchanged.
  for (size_t k = 0; k < 6; ++k) std::fprintf(f, "%-14s%.9g\n", words[k], header[k]);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c)
      std::fprintf(f, c == 0 ? "%.9g" : " %.9g",
                   static_cast<double>(values[static_cast<size_t>(r * cols + c)]));
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0) std::abort();
}

void FuzzGrid::WriteLayered(const std::string& path, int32_t top,
                            const std::vector<float>& layers) const {
  std::vector<float> floats = Header(*this, static_cast<float>(top));
  floats.insert(floats.end(), layers.begin(), layers.end());
  WriteFloats(path, floats);
}
