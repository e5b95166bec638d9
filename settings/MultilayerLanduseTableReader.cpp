/*
 * Reads the entry count, then gathers and parses one entry after another, comparing the layer
 * count of each with the entry before it. The first failure leaves by an exception, so the caller
 * gets a complete table or none.
 */
#include "MultilayerLanduseTableReader.h"

#include <ostream>
#include <string>

#include "TableText.h"
#include "core/ErrorCode.h"

namespace {
constexpr int32_t kTableCode = 110;
}  // namespace

std::vector<MultilayerLanduseRecord> MultilayerLanduseTableReader::Read() {
  int32_t count = 0;
  std::string countText;
  if (!ReadTableCount(file, count, countText)) {
    out << "multilayer_landuse_table: the number of multilayer land-use types has to be a whole "
           "number from 0 to "
        << kMaxTableEntries << " (read: \"" << countText << "\")\n";
    throw ErrorCode(kTableCode);
  }
  std::vector<MultilayerLanduseRecord> table(static_cast<size_t>(count) + 1);
  table[0].Code = count;
  // Read keeps this number until it has parsed a code, so a third entry with an unreadable code is
  // reported as code 3.
  for (int32_t i = 1; i <= count; ++i) table[static_cast<size_t>(i)].Code = i;

  std::string text;
  for (int32_t i = 1; i <= count; ++i) {
    MultilayerLanduseRecord& record = table[static_cast<size_t>(i)];
    if (!ReadEntryLine(file, text)) {
      // With 5 entries announced and the file ending at i = 3, this reports 2 of 5.
      out << "multilayer_landuse_table: the control file ends after " << i - 1 << " of " << count
          << " entries\n";
      throw ErrorCode(kTableCode);
    }
    // An entry that does not name its layers on its first line is refused:
    // its cells would have no land use to look up.
    if (text.find("Landuse_Layers") != std::string::npos && !CollectBlock(file, text)) {
      const int32_t code = LeadingCode(text, i);
      out << "multilayer_landuse_table code " << code
          << ": the control file ends before the closing \"}\" of the entry\n"
          << "multilayer_landuse_table code " << code << ": some parameters couldn't be read\n"
          << text << "\n";
      throw ErrorCode(kTableCode);
    }
    // A first line without Landuse_Layers arrives here uncollected, and Read refuses it with 110.
    record.Read(out, text, variant);

    // Comparing neighbours is enough to keep all counts equal: 2, 2, 3 stops at the third entry.
    // LanduseLayerCount relies on this when it takes the first entry's count for the whole table.
    if (i > 1) {
      const MultilayerLanduseRecord& previous = table[static_cast<size_t>(i) - 1];
      if (record.LayerCount != previous.LayerCount) {
        out << "ERROR: \nThe numbers of landuse layers has to be equal for all "
               "multilayer-landuse types\n(here: multilayer-landuse type "
            << record.Code << ": " << record.LayerCount
            << " layers, but multilayer-landuse type " << previous.Code << ": "
            << previous.LayerCount << " layers)\n\n";
        throw ErrorCode(111);
      }
    }
  }
  return table;
}
