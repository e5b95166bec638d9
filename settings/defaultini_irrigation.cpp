// The irrigation table ([irrigation], [irrigation_table]) and the check of
// the "irrigation_codes" grid against it.
#include <ostream>
#include <vector>

#include "IrrigationSchedule.h"
#include "defaultini.h"

namespace {
// Reads the irrigation types from the control file into tables.irrigationTable and checks the
// codes of the irrigation grid against them. ReadIrrigationTable turns both forms of input, a
// table of dated amounts and a descriptive sentence, into the same kind of rows in each record.
// CheckIrrigationCodes then uses that table, so it has to run after the reading.
constexpr int32_t kIrrigationError = 29;
constexpr size_t kMaxSentenceLine = 1199;

// The rest of the current line without its line end; false when it is
// longer than kMaxSentenceLine (the line is consumed all the same).
bool ReadSentenceLine(std::FILE* file, std::string& line) {
  line.clear();
  bool fits = true;
  // An int rather than a char, so that EOF stays distinct from every byte value.
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') {
    // Characters beyond the limit are dropped while reading goes on, which leaves the file at the
    // start of the next line.
    if (line.size() < kMaxSentenceLine)
      line.push_back(static_cast<char>(c));
    else
      fits = false;
  }
  return fits;
}
}  // namespace

// A variantValue below 2 returns before the old table is cleared. With the switch at 0 the table
// ends up empty.
void defaultini::ReadIrrigationTable(int32_t variantValue) {
  if (variantValue < 2) return;
  std::FILE* f = controlFile;
  tables.irrigationTable.clear();
  FindSection("[irrigation]", true);
  irrigationSwitch = ReadUnchecked<int32_t>(f, "switch in [irrigation] for ");
  if (irrigationSwitch == 0) return;

  FindSection("[irrigation_table]", true);
  const auto n = ReadUnchecked<int32_t>(f, "number of irrigation types in [irrigation_table] for ");
  if (n < 0) {
    *out << "the number of irrigation types must not be negative (read: " << n << ")\n";
    throw ErrorCode(kIrrigationError);
  }
  // Entries are added as they are read: a mistyped count ends at the end
  // of the file, not in one huge allocation.
  tables.irrigationTable.emplace_back().code = n;
  for (int32_t i = 1; i <= n; ++i) {
    // The reference is valid only until the next emplace_back, which may move the entries; nothing
    // is added while this record is being read.
    IrrigationRecord& r = tables.irrigationTable.emplace_back();
    r.code = i;
    // 50 characters for the %50s below and one for the terminating zero. Of a 60-character name,
    // the last 10 would stay in the input and, unless they start like a number, make the next %d
    // fail and end in the error.
    char name[51] = {};
    if (std::fscanf(f, "%d%50s%d%d%lf%lf", &r.code, name, &r.method, &r.origin, &r.psiDry,
                    &r.psiWet) != 6) {
      *out << "for irrigation code " << i
           << ": code, name, method, origin, psi_dry, psi_wet\ncould not be read correctly\n";
      throw ErrorCode(kIrrigationError);
    }
    r.name = name;
    // Method 1 lists month, day and amount rows after their count. Method 2 describes them in
    // words on the rest of the line. Other methods get no rows.
    if (r.method == 1) {
      int32_t rows = 0;
      if (std::fscanf(f, "%d", &rows) != 1) {
        *out << "for irrigation code " << i << ": tabcnt could not be read correctly\n";
        continue;
      }
      // Zero is accepted and gives a type without rows.
      if (rows < 0) {
        *out << "for irrigation code " << i << ": tabcnt must not be negative (read: " << rows
             << ")\n";
        throw ErrorCode(kIrrigationError);
      }
      for (int32_t k = 1; k <= rows; ++k) {
        // Declared as long to match the %ld conversions.
        long month = 0, day = 0;
        double amount = 0;
        if (std::fscanf(f, "%ld%ld%lf", &month, &day, &amount) != 3) {
          *out << "for irrigation code " << i << " month[" << k << "] or day[" << k
               << "] or amount[" << k << "] could not be read\n";
          throw ErrorCode(kIrrigationError);
        }
        r.AddRow(month, day, amount);
      }
    } else if (r.method == 2) {
      std::string line;
      // Starts right behind psi_wet, where the fscanf above stopped, so the description has to
      // stand on the same line.
      if (!ReadSentenceLine(f, line)) {
        *out << "for irrigation code " << i << ": the irrigation description is longer than "
             << kMaxSentenceLine << " characters\n";
        throw ErrorCode(kIrrigationError);
      }
      std::vector<irrigation::ScheduleRow> rows;
      const irrigation::SentenceStatus parsed =
          irrigation::ParseSentences(line, daysPerMonth, rows);
      if (parsed == irrigation::SentenceStatus::noKeyword)
        *out << "none of the keywords \"to\" or \"times\" could be found!\n";
      // IrrigationSyntaxError throws, so the rows are added only after a complete parse. A missing
      // keyword prints its own message first and then the general help.
      if (parsed != irrigation::SentenceStatus::ok) IrrigationSyntaxError(i);
      for (const irrigation::ScheduleRow& row : rows) r.AddRow(row.month, row.day, row.amount);
    }
  }
}

// Prints the accepted sentence forms and does not return.
void defaultini::IrrigationSyntaxError(int32_t position) {
  *out << "irrigation description for irrigation type " << position << " is wrong \n"
       << "there are 2 possibilities:\n"
          "1.: \"starting from MM DD with XX mm to MM DD with YY mm every ZZ day\"\n"
          "2.: \"starting from MM DD with XX mm AA times every ZZ days\"\n"
          " where MM and DD are Month and day, XX is the first irrigation amount \n"
          " per irrigation event in mm/day, ZZ is the time step (e.g. every 4 days..),\n"
          " YY is the last irrigation amount in mm/day (it is linearly interpolated)\n"
          " and AA is a repeat counter (only in the secound format).\n"
          " The model recognises both formats by the different formats by analysing the\n"
          " key-words \"starting from\", \"to\" and \"times\"\n"
          " note: there may be defined multiple irrigation schemes in one row,\n"
          " but they have to be of the same type (1. or 2.) \n"
          " and they have to be seperated by a semicolon (;)\n";
  throw ErrorCode(kIrrigationError);
}

// An index of 0 means there is no irrigation grid to check.
void defaultini::CheckIrrigationCodes(int32_t index) {
  if (index == 0) return;
  std::vector<int32_t> codes;  // [1..n] the irrigation type codes
  // Keeps positions in codes equal to positions in the table. Entry 0 of the table is not copied,
  // because its code is the number of types and would otherwise look like a type.
  codes.push_back(0);
  for (size_t k = 1; k < tables.irrigationTable.size(); ++k)
    codes.push_back(tables.irrigationTable[k].code);
  // Cells of 0 or less are not irrigated: only codes above 0 must be types.
  CheckAndRenumberCodes(index, codes,
                        {"1.: checking codes in irrigation grid\n",
                         "2.:replacing codes in irrigation grid ", "irrigation type",
                         "the irrigation table in the control file ", 31},
                        true);
}
