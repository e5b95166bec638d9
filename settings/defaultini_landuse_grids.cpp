// The land-use code check, the renumbering to table indices and the grids
// of the land-use layers.
#include <cmath>
#include <ostream>
#include <vector>

#include "CodeGrids.h"
#include "defaultini.h"

namespace {
// Checks land-use codes against the tables, converts them to table positions and splits the
// multilayer grid into one grid per layer. CheckLanduseCodes has to come first:
// CreateLanduseLayerGrids uses the cell values as positions in multilayerTable and copies the
// layer codes it has replaced.
const char* const kRule =
    "-----------------------------------------------------------------------\n";
}  // namespace

// With a multilayer table the grid holds multilayer codes, which in turn name land-use codes, so
// both levels are checked and renumbered. Without one, only the grid itself is.
void defaultini::CheckLanduseCodes(int32_t index) {
  if (index == 0) return;
  vegetation.landuseLayerGrids.assign(1, gridStore[index].data);
  // Position 0 is not a real entry, so the table counts as present only from size 2.
  const bool multilayer = tables.multilayerTable.size() > 1;
  std::vector<int32_t> codes;  // [1..count] the table codes
  codes.push_back(0);
  if (multilayer)
    for (size_t m = 1; m < tables.multilayerTable.size(); ++m)
      codes.push_back(tables.multilayerTable[m].Code);
  else
    for (size_t k = 1; k < tables.landuseTable.size(); ++k)
      codes.push_back(tables.landuseTable[k].GetCode());
  CheckAndRenumberCodes(
      index, codes,
      {"1.: checking codes in land use grid\n", "2.:replacing codes in land use grid ", "land use",
       multilayer ? "the multilayer-landuse-table in the control file "
                  : "the land use table in the control file ",
       multilayer ? 311 : 31});
  if (!multilayer) return;

  // Returns the position in landuseTable, or 0 when the code is absent; 0 is free for this because
  // entries start at 1.
  auto landuseIndexOf = [&](int32_t code) {
    for (size_t k = 1; k < tables.landuseTable.size(); ++k)
      if (tables.landuseTable[k].GetCode() == code) return static_cast<int32_t>(k);
    return 0;
  };
  for (size_t m = 1; m < tables.multilayerTable.size(); ++m) {
    const MultilayerLanduseRecord& e = tables.multilayerTable[m];
    // Bounded by the stated layer count as well as by the codes actually held.
    for (int32_t h = 1; h <= e.LayerCount && static_cast<size_t>(h) < e.LayerCodes.size(); ++h) {
      const int32_t code = e.LayerCodes[static_cast<size_t>(h)];
      // A code not above nodata marks an empty layer, which is allowed from the second layer on.
      if (static_cast<float>(code) > nodata) {
        if (landuseIndexOf(code) == 0) {
          *out << "\n\n" << kRule << "Error: not all layer codes from landuse " << e.Code
               << " from MultiLayer_Landuse-Table\nare present in the landuse-table in the "
                  "control file: Here, code "
               << code << " is missing.\n"
               << kRule << "\n";
          throw ErrorCode(311);
        }
      } else if (h == 1) {
        *out << "\n\n" << kRule
             << "Error: the first Layer code of each MultiLayer-Landuse Entry \nmust be a valid "
                "entry (not 9999 or larger):\nHere, line "
             << m << " contains " << code << " as first layer code.\n"
             << kRule << "\n";
        throw ErrorCode(311);
      }
    }
  }
  // Replaces the layer codes by positions in landuseTable.
  for (size_t gIndex = 1; gIndex < tables.landuseTable.size(); ++gIndex) {
    const int32_t c = tables.landuseTable[gIndex].GetCode();
    if (c == static_cast<int32_t>(gIndex)) continue;
    for (size_t m = 1; m < tables.multilayerTable.size(); ++m) {
      MultilayerLanduseRecord& e = tables.multilayerTable[m];
      for (size_t h = 1; h < e.LayerCodesAsRead.size() && h < e.LayerCodes.size(); ++h) {
        // Compares with the codes as read, not with those already replaced. If the table lists
        // codes 2 and 1, code 2 becomes 1 in the first round; comparing the replaced value would
        // turn it back into 2 in the second.
        if (e.LayerCodesAsRead[h] != c) continue;
        e.LayerCodes[h] = static_cast<int32_t>(gIndex);
        *out << "Code replacement in MultiLayer-Landuse " << m << ": changed Layer-Code #" << h
             << " from " << c << " to " << gIndex << "\n";
      }
    }
  }
}

void defaultini::CreateLanduseLayerGrids() {
  const int32_t index = FindGrid(gridname::Landuse);
  FloatMatrix landuse = gridStore[index].data;
  // The first entry's layer count sets the number of layer grids.
  const int32_t layers = tables.multilayerTable[1].LayerCount;
  vegetation.landuseLayers = layers;
  vegetation.landuseLayerGrids.assign(static_cast<size_t>(layers) + 1, nullptr);
  vegetation.landuseLayerGrids[0] = landuse;
  int32_t first = 0;
  for (int32_t i = 1; i < kGridStoreLimit && first == 0; ++i)
    if (gridStore[i].fileName.empty()) first = i;
  if (first == 0) {
    *out << "no free grid found in memory (at position " << kGridStoreLimit << ")\n";
    throw ErrorCode(errcode::GridStoreFull);
  }
  // Leaves out the unused position 0, so valid entries run from 1 to this number.
  const int32_t entries = static_cast<int32_t>(tables.multilayerTable.size()) - 1;
  for (int32_t k = 1; k <= layers; ++k) {
    const std::string name = gridname::OfLayer(gridname::Landuse, k);
    const int32_t i = first + k - 1;
    // Every cell is written below.
    FloatMatrix grid = RegisterOwnedGrid(i, name, name, Cells::Unwritten);
    vegetation.landuseLayerGrids[static_cast<size_t>(k)] = grid;
    for (int32_t r = 1; r <= nrows; ++r) {
      for (int32_t c = 1; c <= ncols; ++c) {
        if (!(geometry.zoneGrid[r][c] > nodata)) {
          grid[r][c] = nodata;
          continue;
        }
        int32_t e = 0;
        // After the renumbering a cell holds an entry position. Anything that is no code or lies
        // outside the table becomes nodata instead of being used as an index.
        if (!codegrids::CodeOfValue(landuse[r][c], e) || e < 1 || e > entries) {
          grid[r][c] = nodata;
          continue;
        }
        const MultilayerLanduseRecord& rec = tables.multilayerTable[static_cast<size_t>(e)];
        if (rec.LayerCount < k || static_cast<size_t>(k) >= rec.LayerCodes.size()) {
          // Marks a layer this entry does not have, while an empty layer gets nodata; the two
          // differ only if nodata is not -9999 itself.
          grid[r][c] = -9999;
        } else if (static_cast<size_t>(k) < rec.LayerCodesAsRead.size() &&
                   !(static_cast<float>(rec.LayerCodesAsRead[static_cast<size_t>(k)]) > nodata)) {
          grid[r][c] = nodata;  // an empty layer of this entry
        } else {
          // Already a position in landuseTable: if layer 2 was read as code 9 and code 9 stands at
          // position 3, the grid of layer 2 gets 3.
          grid[r][c] = static_cast<float>(rec.LayerCodes[static_cast<size_t>(k)]);
        }
      }
    }
  }
}
