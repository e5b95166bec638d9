// The soil table ([soil_table]).
#include <ostream>

#include "TableText.h"
#include "defaultini.h"

namespace {
constexpr int32_t kSoilTableError = 29;
constexpr int32_t kSoilLayersDiffer = 30;

// The first line of an entry in the horizon format.
bool IsKeyedLine(std::string_view line) {
  return line.find("MultipleHorizons") != std::string_view::npos ||
         line.find("method") != std::string_view::npos || line.find('{') != std::string_view::npos;
}

// The first line of the next keyed entry: its code, then the horizon format.
bool OpensKeyedEntry(std::string_view line) { return StartsWithCode(line) && IsKeyedLine(line); }
}  // namespace

void defaultini::ReadSoilTable(int32_t variantValue) {
  std::FILE* f = controlFile;
  FindSection("[soil_table]", true);
  int32_t count = 0;
  ReadValue(f, count, "number of soil types in ", line1);
  if (count < 0) {
    *out << "the number of soil types must not be negative (read: " << count << ")\n";
    ControlFileError("number of soil types in ", objectName);
  }
  // Records are added as their entries are read, so a mistyped count ends
  // at the end of the file rather than in one huge allocation.
  tables.soilTable.clear();
  settings.soilTable = nullptr;
  tables.soilTable.emplace_back(count);
  std::string line;
  for (int32_t k = 1; k <= count; ++k) {
    if (!ReadEntryLine(f, line)) {
      *out << "soil table: the control file ends before soil type " << k << " of " << count
           << "\n";
      throw ErrorCode(kSoilTableError);
    }
    SoilRecord& record = tables.soilTable.emplace_back(k);
    if (!IsKeyedLine(line)) {
      record.ReadOldFormat(*out, line, variantValue);
    } else {
      // A missing "}" must not let the entry run on into the next entry or
      // section.
      std::string text = line;
      const BlockEnd end = CollectEntryBlock(f, text, OpensKeyedEntry);
      if (end != BlockEnd::closed) {
        const int32_t code = LeadingCode(text, k);
        *out << "soil type " << code << ": the closing \"}\" of the entry is missing before "
             << (end == BlockEnd::nextEntry ? "the next entry or section\n"
                                            : "the end of the control file\n")
             << "Soil table code " << code << ": some values couldn't be read\n"
             << text << "\n";
        throw ErrorCode(kSoilTableError);
      }
      record.Read(*out, text);
    }
    if (k >= 2) {
      const SoilRecord& previous = tables.soilTable[static_cast<size_t>(k) - 1];
      if (record.layerCount != previous.layerCount) {
        *out << "the numbers of soil layers has to be equal for all soil types\n(here: soil type "
             << record.code << ": " << record.layerCount << " layers, but soil type "
             << previous.code << ": " << previous.layerCount << " layers)\n\n";
        throw ErrorCode(kSoilLayersDiffer);
      }
    }
  }
  settings.soilTable = tables.soilTable.data();
}
