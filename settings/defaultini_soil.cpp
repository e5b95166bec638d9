// The soil table ([soil_table]).
#include <ostream>

#include "defaultini.h"

namespace {
constexpr int32_t kSoilTableError = 29;
constexpr int32_t kSoilLayersDiffer = 30;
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
  soilTable.clear();
  settings.soilTable = nullptr;
  soilTable.emplace_back(count);
  std::string line;
  for (int32_t k = 1; k <= count; ++k) {
    ReadRestOfLine(f, line);
    if (line.empty()) {
      *out << "soil table: the control file ends before soil type " << k << " of " << count
           << "\n";
      throw ErrorCode(kSoilTableError);
    }
    SoilRecord& record = soilTable.emplace_back(k);
    const bool keyed = line.find("MultipleHorizons") != std::string::npos ||
                       line.find("method") != std::string::npos ||
                       line.find('{') != std::string::npos;
    if (!keyed) {
      record.ReadOldFormat(*out, line, variantValue);
    } else {
      std::string text = line;
      while (text.find('}') == std::string::npos) {
        ReadRestOfLine(f, line);
        if (line.empty()) {
          *out << "soil table: the entry of soil type " << k
               << " has no closing \"}\" before the end of the control file\n"
               << text << "\n";
          throw ErrorCode(kSoilTableError);
        }
        text += line;
      }
      record.Read(*out, text);
    }
    if (k >= 2) {
      const SoilRecord& previous = soilTable[static_cast<size_t>(k) - 1];
      if (record.layerCount != previous.layerCount) {
        *out << "the numbers of soil layers has to be equal for all soil types\n(here: soil type "
             << record.code << ": " << record.layerCount << " layers, but soil type "
             << previous.code << ": " << previous.layerCount << " layers)\n\n";
        throw ErrorCode(kSoilLayersDiffer);
      }
    }
  }
  settings.soilTable = soilTable.data();
}
