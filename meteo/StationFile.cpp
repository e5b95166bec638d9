/*
 * Steps through a station file in time order, turning one line after another into the current
 * record of a shared station table. The header pass sizes the arrays, the start search takes the
 * first record and lays out the read-ahead buffer, and from then on Next hands out buffered rows
 * and calls Fill when they run out. The calls must come in that order, since each relies on sizes
 * set before it. The file is reopened for each pass, so the table's saved position links one read
 * to the next.
 */
#include "StationFile.h"
#include "core/StringHelpers.h"

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/ErrorCode.h"

namespace {
constexpr int32_t kOpenFault = 49;
constexpr int32_t kCloseFault = 50;
constexpr int32_t kStartMissing = 51;
// Budget of one read-ahead buffer: 32 bytes of date and 4 per value.
constexpr int64_t kBufferBudget = 262143;

std::string StationText(int32_t station) { return "station " + std::to_string(station); }

// Whether a record lies after the end date. Hour 0 is hour 24 of the day
// before: at the end of a month the two orders differ, and a record at the
// moment of the end date is a step of the run.
bool AfterEnd(StepDate d, int64_t endHourIndex) {
  // The date is a copy, so the caller's stays as it was. Hour 0 of 1 March 2023 becomes hour 24 of
  // 28 February; month and year step back first because DaysInMonth needs the new ones.
  if (d.hour == 0 && d.month >= 1 && d.month <= 12) {
    d.hour = 24;
    if (--d.day < 1) {
      if (--d.month < 1) {
        d.month = 12;
        --d.year;
      }
      d.day = DaysInMonth(d.month, d.year);
    }
  }
  return HourIndex(d) > endHourIndex;
}
}  // namespace

StationFile::StationFile(std::ostream& stream, std::string file, std::string name,
                         int32_t columns, float limit)
    : out(&stream),
      path(std::move(file)),
      variable(std::move(name)),
      additionalColumns(columns),
      missingLimit(limit) {}

void StationFile::CloseOrFail(RecordLines& lines, const char* lineEnd) {
  if (!lines.Close()) {
    *out << "error closing " << path << lineEnd;
    throw ErrorCode(kCloseFault);
  }
}

// Two-digit years count from 1900, so 95 is checked as 1995. The calendar is a member, so the
// order check carries on from the last record of one Fill to the first of the next.
void StationFile::CheckDate(const RecordLines& lines, const RecordDate& d) {
  calendar.Check(d, d.year < 100 ? d.year + 1900 : d.year,
                 [&](const std::string& what) { lines.Fault(what); });
}

void StationFile::ReadHeader() {
  *out << "reading station description for " << variable << " from " << path << " ...";
  RecordLines lines(*out, path);
  if (!lines.Open()) {
    const int reason = lines.OpenError();
    *out << "\nerror opening " << path << SystemReason(reason) << "\n";
    throw ErrorCode(kOpenFault);
  }
  // Items count from 0, so station i sits at item free + i - 1: with 2 additional columns free is
  // 6 and station 1 is item 6. The records use the same offset.
  const size_t free = 4 + static_cast<size_t>(additionalColumns);
  if (!lines.Next() || !lines.Next()) lines.FaultAt(2, "the altitudes of the stations are missing");
  lines.Require(free, "the altitude line");
  // Every item after the free items is a station's altitude: an item that
  // is not a finite number would silently cut the station list short.
  std::vector<double> altitudes{0.0};
  for (size_t k = free; k < lines.ItemCount(); ++k) {
    double v = 0;
    if (!lines.Double(k, v) || !std::isfinite(v))
      lines.Fault("altitude of " + StationText(static_cast<int32_t>(k - free) + 1) +
                  " is not a finite number");
    altitudes.push_back(v);
  }
  StationTable& t = table;
  t.count = static_cast<int32_t>(altitudes.size() - 1);
  const size_t n1 = altitudes.size();
  t.altitude = std::move(altitudes);
  t.x.assign(n1, 0.0);
  t.y.assign(n1, 0.0);
  t.polarRadius.assign(n1, 0.0);
  t.values.assign(n1, static_cast<double>(Missing()));
  *out << " (" << t.count << ") Stationen \n";

  const char* names[2] = {"x", "y"};
  std::vector<double>* rows[2] = {&t.x, &t.y};
  for (size_t r = 0; r < 2; ++r) {
    const std::string what = std::string("the ") + names[r] + " coordinates";
    if (!lines.Next()) lines.FaultAt(3 + static_cast<int64_t>(r), what + " are missing");
    lines.Require(free + static_cast<size_t>(t.count), what);
    for (int32_t i = 1; i <= t.count; ++i) {
      double v = 0;
      if (!lines.Double(free + static_cast<size_t>(i) - 1, v) || !std::isfinite(v))
        lines.Fault(std::string(names[r]) + " of " + StationText(i) + " is not a finite number");
      (*rows[r])[static_cast<size_t>(i)] = v;
    }
  }
  CloseOrFail(lines, "\n");
}

void StationFile::FindStart(const StepDate& start) {
  *out << "looking for starting date " << start.day << "." << start.month << "." << start.year
       << " for " << variable << " in " << path << "\n";
  RecordLines lines(*out, path);
  if (!lines.Open()) {
    const int reason = lines.OpenError();
    *out << "\nerror opening file " << path << SystemReason(reason) << "\n";
    throw ErrorCode(kOpenFault);
  }
  StationTable& t = table;
  const size_t free = 4 + static_cast<size_t>(additionalColumns);
  std::fill(t.values.begin() + 1, t.values.end(), static_cast<double>(Missing()));
  calendar.Restart();
  const bool found = FindStartRecord(lines, start, *out, t.date,
                                     [&](const RecordDate& d) { CheckDate(lines, d); });
  if (!found) {
    *out << "\nfile " << path << " dosnt contain date " << start.day << "." << start.month << "."
         << start.year << ", hour " << start.hour << "(feof)!\n";
    throw ErrorCode(kStartMissing);
  }
  lines.Require(free + static_cast<size_t>(t.count), "the start record");
  // Read as every later record is, so a value does not depend on the record
  // a run starts at.
  for (int32_t i = 1; i <= t.count; ++i) {
    float v = 0;
    if (!lines.Float(free + static_cast<size_t>(i) - 1, v))
      lines.Fault("the value of " + StationText(i) + " is not a number");
    t.values[static_cast<size_t>(i)] = static_cast<double>(Valid(v) ? v : Missing());
  }
  t.allValuesEqual = 0;
  *out << "\n";
  // Taken while the file is still open; the first Fill seeks here and continues with the record
  // after the start.
  t.saved = lines.Tell();
  CloseOrFail(lines, "\n");

  // With 100 stations a record takes 4 * 101 + 32 = 436 bytes and the budget holds 601 of them. A
  // record larger than the whole budget still gets one row.
  t.capacity = std::max<int64_t>(1, kBufferBudget / (4 * (static_cast<int64_t>(t.count) + 1) + 32));
  t.position = t.capacity + 1;  // the first advance refills
  t.bufferDates.assign(static_cast<size_t>(t.capacity) + 1, StepDate{});
  t.bufferValues = SparseGridVector<float>(static_cast<size_t>((t.capacity + 1) * (t.count + 1)));
}

void StationFile::Fill(int16_t& endOfData, int64_t endHourIndex) {
  RecordLines lines(*out, path);
  if (!lines.Open()) {
    const int reason = lines.OpenError();
    *out << "\nerror opening file " << path << SystemReason(reason) << "\n";
    throw ErrorCode(kOpenFault);
  }
  StationTable& t = table;
  lines.Seek(t.saved);
  const size_t free = 4 + static_cast<size_t>(additionalColumns);
  int64_t stored = 0;
  bool ended = false;
  while (stored < t.capacity) {
    if (!lines.Next()) {
      ended = true;
      break;
    }
    const RecordDate d = ReadRecordDate(lines, 0);
    ++stored;
    t.bufferDates[static_cast<size_t>(stored)] = StepDate{d.hour, d.day, d.month, d.year};
    float* row = t.BufferRow(stored);
    // The end mark is stored as a record of its own, so that Next meets it after the real ones. It
    // leaves the loop before CheckDate, which accepts only calendar dates.
    if (d.EndsData()) {
      std::fill(row, row + t.count + 1, Missing());
      ended = true;
      break;
    }
    CheckDate(lines, d);
    lines.Require(free + static_cast<size_t>(t.count), "the record");
    for (int32_t i = 1; i <= t.count; ++i) {
      float v = 0;
      if (!lines.Float(free + static_cast<size_t>(i) - 1, v))
        lines.Fault("the value of " + StationText(i) + " is not a number");
      row[i] = Valid(v) ? v : Missing();
    }
    StepDate taken{d.hour, d.day, d.month, d.year};
    if (taken.year < 100) taken.year += 1900;
    if (HourIndex(taken) >= endHourIndex) {
      ended = true;
      break;
    }
  }
  // A short refill lowers capacity to what was stored, so Next comes back here after the last of
  // those records; when that call stores nothing, endOfData is set. Capacity stays lowered, though
  // the buffer keeps its size.
  if (ended) t.capacity = stored;
  if (stored == 0) endOfData = 1;
  t.position = t.capacity > 0 ? 1 : 0;
  t.saved = lines.Tell();
  CloseOrFail(lines, "\n");
}

void StationFile::Next(int64_t endHourIndex, int16_t& endOfData) {
  if (endOfData != 0) return;
  StationTable& t = table;
  if (HourIndex(t.date) >= endHourIndex) {
    endOfData = 1;
    return;
  }
  if (t.position > t.capacity) {
    Fill(endOfData, endHourIndex);
    if (endOfData != 0) return;
  }
  StepDate d = t.bufferDates[static_cast<size_t>(t.position)];
  // Tested before the year is widened: a year of 0 would turn into 1900 and no longer look like
  // the end mark.
  if (d.year == 0 && d.month == 0 && d.day == 0) {
    endOfData = 1;
    return;
  }
  if (d.year < 100) d.year += 1900;
  // A record after the end date is no step of the run: the data end before it.
  if (AfterEnd(d, endHourIndex)) {
    endOfData = 1;
    return;
  }
  // Date and values change only once the record is accepted, so at the end of the data the table
  // still holds the last step.
  t.date = d;
  const float* row = t.BufferRow(t.position);
  for (int32_t i = 1; i <= t.count; ++i) t.values[static_cast<size_t>(i)] = row[i];

  // Whether the valid values of the record are all equal (also when none is).
  const float low = -missingLimit;
  // Fill stored either a valid value or Missing(), so a lower bound alone tells them apart. Values
  // 3, missing, 3 give smallest = largest = 3 and the flag 1; with no valid value both stay at
  // Missing() and the flag is 1 too.
  float first = Missing();
  for (int32_t i = 1; i <= t.count; ++i)
    if (row[i] >= low) {
      first = row[i];
      break;
    }
  float smallest = first, largest = first;
  for (int32_t i = 1; i <= t.count; ++i) {
    if (!(row[i] >= low)) continue;
    smallest = std::min(smallest, row[i]);
    largest = std::max(largest, row[i]);
  }
  t.allValuesEqual = smallest == largest ? 1 : 0;
  ++t.position;
}
