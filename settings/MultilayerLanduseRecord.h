#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

// One entry of the multilayer land-use table: a stack of land uses of the
// land-use table, one per vegetation layer of a cell.
struct MultilayerLanduseRecord {
  MultilayerLanduseRecord() = default;
  explicit MultilayerLanduseRecord(int32_t code) : Code(code) {}

  // An entry: code, name, "Landuse_Layers = c1, c2, ...;", optional
  // "k_extinct" and "LAI_scale", up to its "}". Prints the entry's message
  // and throws 110 when it cannot be read. The variant is not used.
  void Read(std::ostream& out, const std::string& entryText, int32_t variant);
  // The integers of a comma-separated list: list[0] = count, list[1..] the
  // values; a piece that does not start with an integer is skipped.
  static void ReadIntList(std::string_view text, std::string_view key,
                          std::vector<int32_t>& list, int32_t& count);

  std::string Name;
  int32_t Code = 0;
  int32_t LayerCount = 1;
  // [0] = LayerCount, [1..] the land-use code of each layer; the land-use
  // code check turns them into land-use table indices.
  std::vector<int32_t> LayerCodes;
  std::vector<int32_t> LayerCodesAsRead;  // the same list, as read
  int32_t CodeCopy = 0;
  double k_extinct = 0.3;
  double LAI_scale = 10.0;
};

// The land-use layers of the sub-models: the layer count of the table's
// first entry, 1 without a table (record 0 holds the entry count in Code).
inline int32_t LanduseLayerCount(const MultilayerLanduseRecord* table) {
  return table != nullptr && table[0].Code > 0 ? table[1].LayerCount : 1;
}
