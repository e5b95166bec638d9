/*
 * Pages through a table of dated rows with a buffer of limited size. Open counts the header lines,
 * takes the column count from the first data row, sizes the buffer and fills it through Refill;
 * Next steps through the buffer and calls Refill again at its end. Each Refill reopens the file,
 * continues at savedPosition and closes it, so the file is not held open between calls. The member
 * state decides whether a refill is tried at all.
 */
#include "TimeSeriesTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <limits>
#include <sstream>

#include "CFile.h"
#include "ErrorCode.h"

namespace {
// Also thrown by CheckBound for a line past the bound, in whichever row it is met.
constexpr int32_t kFirstRowUnreadable = 201;
constexpr int32_t kNoDataRow = 202;
constexpr float kNoValue = -9999.0f;
// Bytes a buffered row costs besides its values.
constexpr uint64_t kRowOverhead = 16;
}  // namespace

// Makes the stream's reads go through bounded, while open and close still act on the file buffer
// that ifstream owns.
TimeSeriesTable::TimeSeriesTable() { std::ios::rdbuf(&bounded); }

// Delegates first, so that the bounded buffer is in place before Open reads anything.
TimeSeriesTable::TimeSeriesTable(const char* name, int32_t flag, uint64_t bytes)
    : TimeSeriesTable() {
  Open(name, flag, bytes);
}

TimeSeriesTable::TimeSeriesTable(const std::string& name, int32_t flag, uint64_t bytes)
    : TimeSeriesTable() {
  Open(name, flag, bytes);
}

int TimeSeriesTable::OpenBounded() {
  errno = 0;
  open(fileName);
  int reason = is_open() ? 0 : (errno != 0 ? errno : EIO);
  if (reason == 0) reason = FolderReason(fileName);
  if (reason != 0 && is_open()) {
    close();
    // close does not mark the stream as failed, so this makes good() false for the callers that
    // test it.
    setstate(std::ios::failbit);
  }
  bounded.Restart();
  return reason;
}

void TimeSeriesTable::CheckBound(const char* where, int64_t number) {
  if (!bounded.Exceeded()) return;
  close();
  std::cout << "error reading time-series table " << fileName << ": " << where << " " << number
            << " is longer than " << kLineLimit << " characters\n";
  throw ErrorCode(kFirstRowUnreadable);
}

int32_t TimeSeriesTable::Open(const std::string& name, int32_t, uint64_t bytes) {
  if (state != kNew) return 0;
  fileName = name;
  budget = bytes;
  openError = OpenBounded();
  if (openError != 0 || !good()) {
    if (openError == 0) openError = EIO;
    state = kCannotOpen;
    return kCannotOpen;
  }

  // Header lines: every line before the first one that begins with a digit.
  int32_t headers = 0;
  while (good()) {
    const int c = peek();
    // Only a digit in the first column starts the data; a row indented by a blank is counted as a
    // header.
    if (c == traits_type::eof() || std::isdigit(c)) break;
    ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    CheckBound("line", headers + 1);
    ++headers;
  }
  // peek at the end of the file sets eofbit, which is how a table of headers alone arrives here.
  if (!good()) {
    close();
    std::cout << "error reading time-series table " << fileName
              << ": no data row after " << headers << " header lines\n";
    throw ErrorCode(kNoDataRow);
  }
  // Taken before the first row is parsed, since Refill reads that row again, this time into the
  // buffer.
  savedPosition = tellg();

  // The first data row fixes the column count: the numbers after the date
  // on its line.
  int64_t date[4] = {};
  *this >> date[0] >> date[1] >> date[2] >> date[3];
  std::string rest;
  // Skipped when the file ends right after the hour; rest is then empty and the table has no value
  // columns.
  if (!fail() && !eof()) std::getline(*this, rest);
  CheckBound("line", headers + 1);
  if (fail()) {
    close();
    std::cout << "error reading time-series table " << fileName
              << ": the first data row does not begin with year, month, day and hour\n";
    throw ErrorCode(kFirstRowUnreadable);
  }
  std::istringstream text(rest);
  // Counting stops at the first text that is no number: "3.5 4 x" gives 2 columns.
  columnCount = 0;
  float value = 0;
  while (text >> value) ++columnCount;
  close();

  // At least one row, however small the budget.
  capacity = static_cast<int64_t>(
      std::max<uint64_t>(budget / (4 * static_cast<uint64_t>(columnCount) + kRowOverhead), 1));
  // With 6 columns a row costs 4 * 6 + 16 = 40 bytes, so a budget of 1000 holds 25 rows. The one
  // extra element gets no share of rowValues in the loop below.
  rowBuffer.assign(static_cast<size_t>(capacity) + 1, DatedRow{});
  rowValues.assign(static_cast<size_t>(capacity * columnCount), 0.0f);
  lastValues.assign(static_cast<size_t>(columnCount), 0.0f);
  // The rows point into rowValues, so resizing that vector would leave them dangling unless they
  // are set again.
  for (int64_t r = 0; r < capacity; ++r)
    rowBuffer[static_cast<size_t>(r)].values = rowValues.data() + r * columnCount;

  // Has to come before Refill, which returns at once in any other state.
  state = kMoreData;
  Refill();
  if (rowsInBuffer == 0) state = kEnd;
  return headers;
}

// Line ends are plain white space to these reads, so the values of a row may continue on the next
// line.
bool TimeSeriesTable::ReadRow(DatedRow& row) {
  *this >> row.year >> row.month >> row.day >> row.hour;
  for (int64_t c = 0; c < columnCount; ++c) *this >> row.values[c];
  return !fail();
}

void TimeSeriesTable::Refill() {
  if (state != kMoreData) return;
  currentRow = 0;
  int64_t count = 0;
  clear();
  OpenBounded();
  if (good()) seekg(savedPosition);
  if (!good()) {
    state = eof() ? kEndOfFile : kMoreData;
  } else {
    for (;;) {
      // Tested before looking for another row. With a capacity of 25 and 50 rows in the file, the
      // second fill still ends as kMoreData, and the third finds nothing.
      if (count == capacity) {
        state = kMoreData;
        break;
      }
      // Only white space left: the table ends here.
      *this >> std::ws;
      // Comes before the eof test, so that a line past the bound is reported and not taken for the
      // end of the table.
      CheckBound("a line after data row", rowsRead);
      if (eof()) {
        state = kEndOfFile;
        break;
      }
      const bool read = ReadRow(rowBuffer[static_cast<size_t>(count)]);
      // A row cut at the bound is no row.
      CheckBound("a line of data row", rowsRead + 1);
      if (!read) {
        std::cout << "error reading time-series table " << fileName << ": data row "
                  << rowsRead + 1 << " is not a date and " << columnCount
                  << " values; the data end before it\n";
        // The rows before it stay in the buffer and remain usable.
        unreadableRow = rowsRead + 1;
        state = kEndOfFile;
        break;
      }
      ++count;
      ++rowsRead;
      // A last row without a line end still counts.
      if (eof()) {
        state = kEndOfFile;
        break;
      }
    }
    // Read while the file is still open; it is the place right behind the last row taken.
    if (state == kMoreData) savedPosition = tellg();
  }
  // Zero is the sign that both callers turn into kEnd.
  rowsInBuffer = count;
  currentRow = 0;
  close();
}

void TimeSeriesTable::Next() {
  if (currentRow < rowsInBuffer - 1) {
    ++currentRow;
  } else if (state == kMoreData) {
    // The refill may find nothing more (the rows filled the buffer
    // exactly); the last row then stays current.
    const bool hadRow = currentRow >= 0 && currentRow < rowsInBuffer;
    // Refill writes over the buffer, so the current row is saved first. Copying a DatedRow copies
    // only its pointer to the values, hence the separate copy in lastValues.
    DatedRow last;
    if (hadRow) {
      const DatedRow& row = rowBuffer[static_cast<size_t>(currentRow)];
      last = row;
      std::copy(row.values, row.values + columnCount, lastValues.begin());
    }
    Refill();
    if (rowsInBuffer == 0) {
      state = kEnd;
      if (hadRow) {
        DatedRow& row = rowBuffer[0];
        // Set field by field, because row.values must go on pointing to the memory of row 0. The
        // kept row is now number 0 of a buffer of one, whatever its index was.
        row.year = last.year;
        row.month = last.month;
        row.day = last.day;
        row.hour = last.hour;
        std::copy(lastValues.begin(), lastValues.end(), row.values);
        rowsInBuffer = 1;
        currentRow = 0;
      }
    }
  } else {
    // currentRow is left alone, so the date and values of the last row can still be read.
    state = kEnd;
  }
}

// -1 and rowsInBuffer are allowed places without a row: GetValue gives -9999 there, and Next from
// -1 leads to row 0 if the buffer has one. The state does not change, so moving back does not undo
// kEnd.
void TimeSeriesTable::SetRow(int64_t r) {
  if (r >= -1 && r <= rowsInBuffer) currentRow = r;
}

void TimeSeriesTable::MoveRow(int64_t k) { SetRow(currentRow + k); }

void TimeSeriesTable::GetDate(int32_t& year, int32_t& month, int32_t& day,
                              int32_t& hour) const {
  if (currentRow < 0 || currentRow >= rowsInBuffer) return;
  const DatedRow& row = rowBuffer[static_cast<size_t>(currentRow)];
  year = static_cast<int32_t>(row.year);
  month = static_cast<int32_t>(row.month);
  day = static_cast<int32_t>(row.day);
  hour = static_cast<int32_t>(row.hour);
}

float TimeSeriesTable::GetValue(int64_t c) const {
  if (c < 0 || c >= columnCount || currentRow < 0 || currentRow >= rowsInBuffer) return kNoValue;
  return rowBuffer[static_cast<size_t>(currentRow)].values[c];
}
