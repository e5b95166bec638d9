/*
 * Finds the start record of a regression file, then hands out the records after it one at a time.
 * Open must come first: it decides the form, reads up to the start date and saves the position
 * behind it. Next serves records from the buffer and calls Fill when they are used up; Fill
 * reopens the file, continues at the saved position and closes it again. The calendar lives
 * through these steps, so the order of dates is checked across refills too.
 */
#include "RegressionFile.h"

#include <cerrno>
#include <cstring>
#include <ostream>

#include "core/ErrorCode.h"
#include "core/StringHelpers.h"

namespace {
constexpr int32_t kOpenFault = 49;
constexpr int32_t kCloseFault = 50;
constexpr int32_t kStartMissing = 51;

bool SameDate(const StepDate& a, const StepDate& b) {
  return a.hour == b.hour && a.day == b.day && a.month == b.month && a.year == b.year;
}
bool EndsData(const StepDate& d) { return d.year == 0 && d.month == 0 && d.day == 0; }
// A year below 1000 counts from 1900.
int64_t CenturyYear(int64_t year) { return year < 1000 ? year + 1900 : year; }
}  // namespace

RegressionFile::RegressionFile(std::ostream& stream, std::string file, std::string name)
    : out(&stream), path(std::move(file)), variable(std::move(name)) {}

// An end record counts as read and returns true, so callers must test for it. The date keeps the
// file's own year; callers apply CenturyYear.
bool RegressionFile::ReadRecord(RecordLines& lines, RegressionRecord& r) {
  float* values[11] = {&r.a1, &r.b1, &r.h1, &r.a2, &r.b2, &r.h2,
                       &r.a3, &r.b3, &r.c0, &r.cx, &r.cy};
  if (textForm) {
    if (!lines.Next()) return false;
    const RecordDate d = ReadRecordDate(lines, 0);
    calendar.Check(d, CenturyYear(d.year), [&](const std::string& what) { lines.Fault(what); });
    r = RegressionRecord{};
    r.date = StepDate{d.hour, d.day, d.month, d.year};
    if (d.EndsData()) return true;
    lines.Require(15, "the regression record");
    for (size_t k = 0; k < 11; ++k)
      if (!lines.Float(4 + k, *values[k]))
        lines.Fault("regression value " + std::to_string(k + 1) + " is not a number");
    return true;
  }
  unsigned char bytes[kRecordBytes];
  // Taken before the read moves the offset: 152 / 76 + 1 is record 3.
  const int64_t record = lines.Tell().offset / kRecordBytes + 1;
  // A last record cut short counts as the end of the file.
  if (lines.ReadBytes(bytes, sizeof bytes) != sizeof bytes) return false;
  int64_t date[4];
  std::memcpy(date, bytes, sizeof date);
  r.date = StepDate{date[3], date[2], date[1], date[0]};
  // The date fills the first 32 bytes (4 * 8), the values the other 44 (11 * 4).
  for (size_t k = 0; k < 11; ++k) std::memcpy(values[k], bytes + 32 + 4 * k, 4);
  const RecordDate d{r.date.year, r.date.month, r.date.day, r.date.hour};
  const auto fault = [&](const std::string& what) { lines.RecordFault(record, what); };
  CheckRecordDate(d, fault);
  calendar.Check(d, CenturyYear(d.year), fault);
  return true;
}

void RegressionFile::CloseOrFail(RecordLines& lines) {
  if (!lines.Close()) {
    *out << "error closing " << path << "\n";
    throw ErrorCode(kCloseFault);
  }
}

void RegressionFile::Open(const StepDate& start, StepDate& date) {
  *out << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << variable << " in " << path << "\n";
  textForm = false;
  RecordLines lines(*out, path);
  if (!lines.Open()) {
    *out << "\nerror opening file " << path << SystemReason(lines.OpenError()) << "\n";
    throw ErrorCode(kOpenFault);
  }
  char head[5] = {};
  const size_t n = lines.ReadBytes(head, sizeof head);
  if (n == 5 && head[0] == 'j' && head[1] == 'r' && head[3] == 'm' && head[4] == 'o') {
    textForm = true;
    lines.Next();  // the rest of the heading
  } else {
    // In the binary form the five bytes belong to the first record, so reading starts over.
    lines.Seek(RecordLines::Position{});
  }
  date = StepDate{0, 0, 0, 0};
  calendar.Restart();
  RegressionRecord r;
  while (!SameDate(date, start) && ReadRecord(lines, r)) {
    // Tested before the century rule, which would turn the end record's year 0 into 1900.
    if (EndsData(r.date)) break;
    // The start date is compared with the full year: a record of year 85 matches a start in 1985.
    r.date.year = CenturyYear(r.date.year);
    date = r.date;
    current = r;
    if ((date.hour == 0 || date.hour > 23) && date.day == 1) *out << ".";
  }
  *out << "\n";
  if (!SameDate(date, start)) {
    *out << "\nEOF reached: " << path << ", date " << start.day << "." << start.month << "."
         << start.year << ", " << start.hour << ". h not found!\n";
    throw ErrorCode(kStartMissing);
  }
  saved = lines.Tell();
  CloseOrFail(lines);
  buffer.assign(static_cast<size_t>(kBufferRecords) + 1, RegressionRecord{});
  capacity = kBufferRecords;
  // One beyond capacity, so the first Next calls Fill.
  position = kBufferRecords + 1;
}

void RegressionFile::Fill(int16_t& endOfData) {
  RecordLines lines(*out, path);
  if (!lines.Open()) {
    if (textForm)
      *out << "\nerror opening file " << path << SystemReason(lines.OpenError()) << "\n";
    else
      *out << "error opening regression file " << path << " in binary mode"
           << SystemReason(lines.OpenError()) << "\n";
    throw ErrorCode(kOpenFault);
  }
  lines.Seek(saved);
  int64_t stored = 0;
  bool ended = false;
  while (stored < capacity) {
    // Records go to 1..capacity; element 0 is not filled.
    RegressionRecord& r = buffer[static_cast<size_t>(stored) + 1];
    if (!ReadRecord(lines, r)) {
      ended = true;
      break;
    }
    // Counted before the test, so an end record stays in the buffer, where Next meets it.
    ++stored;
    if (EndsData(r.date)) {
      ended = true;
      break;
    }
  }
  // With ten records before the end of the file capacity becomes 10; the eleventh Next finds
  // position 11, and its Fill reads none and sets endOfData.
  if (ended) capacity = stored;
  if (stored == 0) endOfData = 1;
  position = capacity > 0 ? 1 : 0;
  saved = lines.Tell();
  CloseOrFail(lines);
}

void RegressionFile::Next(StepDate& date, int16_t& endOfData) {
  // Once the data have ended, date and Current() keep the last record taken.
  if (endOfData != 0) return;
  if (position > capacity) {
    Fill(endOfData);
    if (endOfData != 0) return;
  }
  const RegressionRecord& r = buffer[static_cast<size_t>(position)];
  if (EndsData(r.date)) {
    endOfData = 1;
    return;
  }
  current = r;
  current.date.year = CenturyYear(current.date.year);
  date = current.date;
  ++position;
}
