#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// The real catchment's ASCII grids as the benchmarks read them, without a
// model object.
namespace benchgrids {

constexpr float kNodata = -9999;

// Reads an ASCII grid's values (row 1 first); empty when absent.
inline std::vector<float> ReadAscii(const std::string& path, int32_t& rows, int32_t& cols, float& cell) {
  std::ifstream f(path);
  std::vector<float> v;
  if (!f) return v;
  std::string word;
  double value = 0, nodata = kNodata;
  for (int k = 0; k < 6; ++k) {
    f >> word >> value;
    if (word == "ncols") cols = static_cast<int32_t>(value);
    if (word == "nrows") rows = static_cast<int32_t>(value);
    if (word == "cellsize") cell = static_cast<float>(value);
    if (word == "NODATA_value" || word == "nodata_value") nodata = value;
  }
  v.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (float& x : v) {
    f >> value;
    x = value == nodata ? kNodata : static_cast<float>(value);
  }
  return v;
}

}  // namespace benchgrids
