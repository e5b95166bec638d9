/*
 * Builds the land-use table in one forward pass over the control file. The entry count sizes the
 * table, then the entries are taken in file order and parsed by their records, keyed or in the old
 * format. A last pass over the finished records derives the two vegetation balance days of the
 * header. The file position is shared by all reading steps, so a keyed entry has to be collected
 * to its end before the next one is begun.
 */
#include "LanduseTableReader.h"

#include <ostream>
#include <string>
#include <string_view>

#include "TableText.h"
#include "core/ErrorCode.h"

namespace {
constexpr int32_t kTableCode = 29;
constexpr std::string_view kKeywords[] = {"VariableDayCount", "DynamicPhenology_1",
                                          "DynamicPhenology_2", "DynamicPhenology_3",
                                          "DynamicPhenology_4"};

// The method keyword that makes a first line a keyed entry, or empty.
std::string_view KeyedMethod(std::string_view line) {
  // Both marks have to stand on this one line; a keyword without "{" leaves the entry to the old
  // format.
  if (line.find("method") == std::string_view::npos || line.find('{') == std::string_view::npos)
    return {};
  for (std::string_view keyword : kKeywords)
    if (line.find(keyword) != std::string_view::npos) return keyword;
  return {};
}

// The first line of a keyed entry: a code and the method with its "{".
bool OpensKeyedEntry(std::string_view line) {
  return StartsWithCode(line) && !KeyedMethod(line).empty();
}
}  // namespace

std::vector<LanduseRecord> LanduseTableReader::Read() {
  int32_t count = 0;
  std::string countText;
  if (!ReadTableCount(file, count, countText)) {
    out << "landuse table: the number of land-use types has to be a whole number from 0 to "
        << kMaxTableEntries << " (read: \"" << countText << "\")\n";
    throw ErrorCode(kTableCode);
  }
  std::vector<LanduseRecord> table(static_cast<size_t>(count) + 1);
  table[0].SetCode(count);
  for (int32_t i = 1; i <= count; ++i) table[static_cast<size_t>(i)].SetCode(i);

  std::string text;
  for (int32_t i = 1; i <= count; ++i) {
    LanduseRecord& record = table[static_cast<size_t>(i)];
    if (!ReadEntryLine(file, text)) {
      out << "landuse table: the control file ends after " << i - 1 << " of " << count
          << " entries\n";
      throw ErrorCode(kTableCode);
    }
    // The view points into kKeywords, not into text, so it stays valid when the block is collected
    // into text below.
    const std::string_view keyword = KeyedMethod(text);
    if (keyword.empty()) {
      record.ReadOldFormat(out, text, variant);
      continue;
    }
    // OpensKeyedEntry lets the collection notice the start of the next entry, so a missing "}" is
    // reported for this entry.
    const BlockEnd end = CollectEntryBlock(file, text, OpensKeyedEntry);
    if (end != BlockEnd::closed) {
      const int32_t code = LeadingCode(text, i);
      out << "landuse table code " << code
          << (end == BlockEnd::endOfFile
                  ? ": the control file ends before the closing \"}\" of the entry\n"
                  : ": the closing \"}\" of the entry is missing before the next entry or "
                    "section\n")
          << "landuse table code " << code << ": some values couldn't be read\n"
          << std::string_view(text).substr(text.find('{')) << "\n";
      throw ErrorCode(kTableCode);
    }
    record.Read(out, text, keyword);
  }

  int32_t reset = 0;
  int32_t write = 0;
  for (int32_t i = 1; i <= count; ++i) {
    const LanduseRecord& r = table[static_cast<size_t>(i)];
    // The first positive day in table order wins: entries with 0, 120 and 90 give 120.
    if (reset == 0 && r.GetJDVegetationResetForBalance() > 0)
      reset = r.GetJDVegetationResetForBalance();
    if (write == 0 && r.GetJDVegetationWriteForBalance() >= 1)
      write = r.GetJDVegetationWriteForBalance();
  }
  // Without a positive day in the entries, as in an empty table, the header gets days 1 and 365.
  table[0].SetJDVegetationResetForBalance(reset > 0 ? reset : 1);
  table[0].SetJDVegetationWriteForBalance(write > 0 ? write : 365);
  return table;
}
