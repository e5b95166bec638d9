#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrix.h"
#include "core/gridinfo.h"
#include "core/memory_handling.h"

namespace benchgrids {

// A rows x cols grid of one value, kept in grids (the caller frees them)
// and entered under name at the store's first entry without a name.
inline FloatMatrix AddStoreGrid(memory_handling& memory, std::vector<gridinfo>& store,
                                std::vector<FloatMatrix>& grids, int32_t rows, int32_t cols,
                                const std::string& name, float value) {
  FloatMatrix m = memory.NewMatrix(1, rows, 1, cols);
  for (int32_t r = 1; r <= rows; ++r)
    for (int32_t c = 1; c <= cols; ++c) m[r][c] = value;
  grids.push_back(m);
  size_t i = 1;
  while (!store[i].internalName.empty()) ++i;
  store[i].data = m;
  store[i].internalName = name;
  store[i].fileName = name;
  return m;
}

}  // namespace benchgrids
