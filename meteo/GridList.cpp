/*
 * Steps through a dated list of grids, keeping the date and grid name of the current line.
 * FindStart comes first: it takes the start record, remembers the position behind it and closes
 * the file. Next reopens the file there when needed and takes one further line per call, until it
 * sets endOfData and closes.
 */
#include "GridList.h"

#include <cerrno>
#include <ostream>

#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {
constexpr int32_t kOpenFault = 49;
constexpr int32_t kCloseFault = 50;
constexpr int32_t kStartMissing = 51;
}  // namespace

GridList::GridList(std::ostream& stream, std::string path, std::string name, int32_t columns)
    : out(&stream), variable(std::move(name)), additionalColumns(columns), lines(stream, std::move(path)) {}

StepDate GridList::LineDate(const RecordDate& d) const {
  // Years below 100 count from 1900: 95 becomes 1995, and 5 becomes 1905.
  return StepDate{d.hour, d.day, d.month, d.year < 100 ? d.year + 1900 : d.year};
}

void GridList::CheckDate(const RecordDate& d) {
  calendar.Check(d, LineDate(d).year, [&](const std::string& what) { lines.Fault(what); });
}

void GridList::TakeGridName() {
  // The name follows four date items and the additional columns: with 2 of these it is item 6, so
  // the line needs 7 items.
  const size_t at = 4 + static_cast<size_t>(additionalColumns);
  lines.Require(at + 1, "the grid-list line");
  gridName = lines.Item(at);
}

void GridList::FindStart(const StepDate& start) {
  *out << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << variable << " in " << Path() << "\n";
  if (!lines.Open()) {
    *out << "\nerror opening file " << Path() << SystemReason(lines.OpenError()) << "\n";
    throw ErrorCode(kOpenFault);
  }
  calendar.Restart();
  const bool found =
      FindStartRecord(lines, start, *out, date, [&](const RecordDate& d) { CheckDate(d); });
  if (!found) {
    lines.Close();
    *out << "\nfile " << Path() << " dosnt contain date " << start.day << "." << start.month
         << "." << start.year << ", hour " << start.hour << "(feof)!\n";
    throw ErrorCode(kStartMissing);
  }
  TakeGridName();
  *out << "\n";
  // Taken before closing, so that Next does not read the start record again.
  saved = lines.Tell();
  if (!lines.Close()) {
    *out << "error closing " << Path() << "\n";
    throw ErrorCode(kCloseFault);
  }
}

void GridList::Next(int64_t endHourIndex, int16_t& endOfData) {
  // Tests the record already held, so one at or past the end hour is still delivered and the
  // following call ends the data.
  if (HourIndex(date) >= endHourIndex) {
    endOfData = 1;
    Close();
    return;
  }
  if (endOfData != 0) return;
  if (!lines.IsOpen()) {
    if (!lines.Open()) {
      *out << "\nerror opening file " << Path() << SystemReason(lines.OpenError()) << "\n";
      throw ErrorCode(kOpenFault);
    }
    lines.Seek(saved);
  }
  if (!lines.Next()) {
    endOfData = 1;
    Close();
    return;
  }
  const RecordDate d = ReadRecordDate(lines, 0);
  CheckDate(d);
  // An end record leaves date and gridName at the last real record.
  if (d.EndsData()) {
    endOfData = 1;
    Close();
    return;
  }
  date = LineDate(d);
  TakeGridName();
}

void GridList::Close() {
  if (lines.IsOpen()) lines.Close();
}
