// The code check and renumbering shared by the land-use and the soil grid.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "CodeGrids.h"
#include "defaultini.h"

namespace {
const char* const kRule =
    "-----------------------------------------------------------------------\n";
}  // namespace

void defaultini::CheckAndRenumberCodes(int32_t index, const std::vector<int32_t>& codes,
                                       const CodeCheckText& text, bool positiveOnly) {
  gridinfo& g = gridStore[index];
  FloatMatrix grid = g.data;
  *out << text.checking;
  // Neighbouring cells mostly hold the same value: a value of the bits of
  // the last one found in the table is found again without a search.
  bool found = false;
  uint32_t foundBits = 0;
  // Row pointers in locals: the look-up call would make every cell reload them.
  const float none = nodata;
  for (int32_t r = 1; r <= nrows; ++r) {
    const float* const zone = geometry.zoneGrid[r];
    const float* const row = grid[r];
    for (int32_t col = 1; col <= ncols; ++col) {
      if (!(zone[col] > none)) continue;
      if (positiveOnly && !(row[col] > 0)) continue;
      uint32_t bits = 0;
      std::memcpy(&bits, &row[col], sizeof bits);
      if (found && bits == foundBits) continue;
      if (codegrids::IsTableCode(row[col], codes)) {
        found = true;
        foundBits = bits;
        continue;
      }
      *out << "\n\n" << kRule << text.noun << " " << grid[r][col] << " in grid " << g.fileName
           << " (" << g.internalName << ")\nis not present in " << text.presentIn << "\n"
           << kRule << "\n";
      throw ErrorCode(text.error);
    }
  }
  *out << text.replacing << g.fileName << "\n";
  for (size_t k = 1; k < codes.size(); ++k)
    if (codes[k] != static_cast<int32_t>(k)) *out << codes[k] << " replaced by " << k << " ...\n";
  // Every cell is renumbered once from its value as read: no chained
  // replacement, and no copy of the grid is needed.
  const codegrids::Renumbering renumbering(codes);
  if (renumbering.Empty()) return;
  // The same for the new value of a value of the bits of the one before.
  uint32_t lastBits = 0;
  float lastValue = renumbering.Apply(0.0f);
  for (int32_t r = 1; r <= nrows; ++r) {
    float* row = grid[r];
    for (int32_t col = 1; col <= ncols; ++col) {
      uint32_t bits = 0;
      std::memcpy(&bits, &row[col], sizeof bits);
      if (bits != lastBits) {
        lastBits = bits;
        lastValue = renumbering.Apply(row[col]);
      }
      row[col] = lastValue;
    }
  }
}
