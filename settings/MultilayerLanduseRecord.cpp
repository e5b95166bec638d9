/*
 * Turns the text of one multilayer land-use entry into a record. Code and name are extracted from
 * the front of the text, the layer list and the two optional coefficients are looked up by key.
 * Once the layer key is known to be present, parse failures meet at the end of Read, which prints
 * the entry and throws the table's code.
 */
#include "MultilayerLanduseRecord.h"

#include <cstdlib>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>

#include "TableText.h"
#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {
constexpr int32_t kTableCode = 110;

// Carries no data, since the handler in Read prints the whole entry, and it does not leave Read.
struct EntryFault {};

double CDouble(std::string_view text, std::string_view key, double fallback) {
  std::string_view value;
  const ValueStatus status = FindKeyValue(text, key, value);
  if (status == ValueStatus::absent) return fallback;
  // A missing key is allowed and gives the fallback, but a key whose value can't be read rejects
  // the entry.
  if (status != ValueStatus::read) throw EntryFault{};
  return std::strtod(std::string(value).c_str(), nullptr);
}
}  // namespace

void MultilayerLanduseRecord::ReadIntList(std::string_view text, std::string_view key,
                                          std::vector<int32_t>& list, int32_t& count) {
  // Element 0 exists even when the key is missing, so list[0] can be read and equals count.
  list.assign(1, 0);
  count = 0;
  std::string_view value;
  if (FindKeyValue(text, key, value) != ValueStatus::read) return;
  std::vector<std::string> pieces;
  SplitString(value, ",;", pieces, false);
  for (const std::string& piece : pieces) {
    std::istringstream in(piece + " ");
    in.imbue(std::locale::classic());
    int32_t code = 0;
    // Pieces "3", "x" and "7" give the list {2, 3, 7}.
    if (in >> code) list.push_back(code);
  }
  count = static_cast<int32_t>(list.size()) - 1;
  list[0] = count;
}

void MultilayerLanduseRecord::Read(std::ostream& out, const std::string& entryText, int32_t) {
  if (entryText.find("Landuse_Layers") == std::string::npos) {
    out << "multiple landuse table: parameter Landuse_Layers not found " << entryText << "\n";
    throw ErrorCode(kTableCode);
  }
  try {
    std::istringstream in(entryText);
    int32_t code = 0;
    std::string name;
    if (!(in >> code)) throw EntryFault{};
    Code = code;
    CodeCopy = code;
    if (!(in >> name)) throw EntryFault{};
    if (name.size() > kMaxEntryName) {
      out << "multilayer_landuse_table code " << Code << ": the name is longer than "
          << kMaxEntryName << " characters\n";
      throw EntryFault{};
    }
    Name = std::move(name);
    std::string_view value;
    // ReadIntList returns no status, so an unreadable value is caught here, before it could pass
    // for an empty list.
    if (FindKeyValue(entryText, "Landuse_Layers", value) != ValueStatus::read)
      throw EntryFault{};
    ReadIntList(entryText, "Landuse_Layers", LayerCodes, LayerCount);
    // A stack without a layer gives the cell no vegetation at all.
    if (LayerCount < 1) {
      out << "multilayer_landuse_table code " << Code
          << ": Landuse_Layers holds no land-use code\n";
      throw EntryFault{};
    }
    LayerCodesAsRead = LayerCodes;
    k_extinct = CDouble(entryText, "k_extinct", 0.3);
    LAI_scale = CDouble(entryText, "LAI_scale", 10.0);
    return;
  } catch (const EntryFault&) {
  } catch (const std::bad_alloc&) {
  }
  // Reached from the two empty handlers alone, as success returns above; running out of memory
  // thus ends like an unreadable entry.
  out << "multilayer_landuse_table code " << Code << ": some parameters couldn't be read\n"
      << entryText << "\n";
  throw ErrorCode(kTableCode);
}
