#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "core/CFile.h"
#include "core/StepDate.h"

// Line-by-line reader of the station, regression and grid-list files. Every
// line is read whole (the last one also without a line end), up to
// kLineLimit characters, and split into blank- or tab-separated items, so
// that a short or broken line is reported where it stands and never shifts
// the reading into the next one. A longer line is a fault of the line (49):
// memory stays within the bound whatever the file holds.
class RecordLines {
 public:
  // A line of tens of thousands of stations fits.
  static constexpr size_t kLineLimit = size_t{1} << 20;

  // Where reading continues: the byte offset and the number of the line
  // that starts there.
  struct Position {
    int64_t offset = 0;
    int64_t line = 1;
  };

  RecordLines(std::ostream& out, std::string path);

  const std::string& Path() const { return path; }
  // False when the file cannot be opened (the caller prints its message
  // with the system's reason, OpenError; a folder is not opened).
  bool Open(const char* mode = "rb");
  int OpenError() const { return openError; }
  bool IsOpen() const { return static_cast<bool>(file); }
  // False when the close fails.
  bool Close();
  // Continues at a position saved by Tell.
  void Seek(const Position& at);
  Position Tell() const;
  // Reads the next line; false at the end of the file.
  bool Next();
  // Reads count raw bytes into bytes; the number read.
  size_t ReadBytes(void* bytes, size_t count);
  // Number of the line read last (the record number of a binary file).
  int64_t LineNumber() const { return lineNumber; }
  std::FILE* File() const { return file.get(); }

  size_t ItemCount() const { return items.size(); }
  std::string_view Item(size_t i) const;
  // An item that is a whole number of its kind; false otherwise.
  bool Integer(size_t i, int64_t& value) const;
  bool Double(size_t i, double& value) const;
  bool Float(size_t i, float& value) const;

  // "\nerror in <file>, line <n>: <what>\n" and 49.
  [[noreturn]] void Fault(std::string_view what) const;
  // The same for another line, such as one the file ends before.
  [[noreturn]] void FaultAt(int64_t line, std::string_view what) const;
  // The same, for record n of a binary file.
  [[noreturn]] void RecordFault(int64_t record, std::string_view what) const;
  // Fault unless the current line holds at least count items.
  void Require(size_t count, std::string_view what) const;

 private:
  std::ostream* out;
  std::string path;
  CFile file;
  std::string line;  // the current line, its item ends overwritten by '\0'
  std::vector<std::pair<uint32_t, uint32_t>> items;  // begin, length
  int64_t lineNumber = 0;
  int64_t offset = 0;  // byte offset after the current line
  int openError = 0;   // errno of the last failed Open
};

// The date items of a record line: year, month, day, hour from item first.
struct RecordDate {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  // A date of year 0, month 0 and day 0 ends the data.
  bool EndsData() const { return year == 0 && month == 0 && day == 0; }
};

// Calls fault with the reason when a date that does not end the data has
// a month below 1 or a field beyond any calendar (so that date arithmetic
// cannot overflow).
template <typename Fault>
void CheckRecordDate(const RecordDate& d, Fault&& fault) {
  if (d.EndsData()) return;
  if (d.month < 1) fault("month " + std::to_string(d.month) + " is below 1");
  constexpr int64_t kLargest = 1000000000;
  for (int64_t v : {d.year, d.month, d.day, d.hour})
    if (v > kLargest || v < -kLargest) fault("date item " + std::to_string(v) + " is out of range");
}

// The calendar and the order of the dated records of one file: month
// 1..12, a day of that month, hour 0..24, and every record later than the
// one before it (hour 24 of a day and hour 0 of the next are the same
// moment). Records out of order would run the time backwards, and a date
// off the calendar would end or shift the data silently.
class RecordCalendar {
 public:
  // year is the record's year after the file's own century rule; fault is
  // called with the reason. The end record (year, month, day 0) is none.
  template <typename Fault>
  void Check(const RecordDate& d, int64_t year, Fault&& fault) {
    if (d.EndsData()) return;
    if (d.month < 1 || d.month > 12) fault("month " + std::to_string(d.month) + " is outside 1..12");
    if (d.day < 1 || d.day > DaysInMonth(d.month, year))
      fault("day " + std::to_string(d.day) + " is not a day of month " + std::to_string(d.month) +
            " of " + std::to_string(year));
    if (d.hour < 0 || d.hour > 24) fault("hour " + std::to_string(d.hour) + " is outside 0..24");
    const int64_t index = HourIndex(year, d.month, d.day, d.hour);
    if (index <= last) fault("the record is not later than the one before it");
    last = index;
  }
  // The next record checked is the file's first again.
  void Restart() { last = INT64_MIN; }

 private:
  int64_t last = INT64_MIN;  // of the record checked last
};

// Reads the four date items of the current line from item first. A missing
// or non-integer item, or a month below 1 on a line that does not end the
// data, is a fault of the line.
RecordDate ReadRecordDate(const RecordLines& lines, size_t first);

// Skips the five heading lines of a station file or grid list, then reads
// record lines until one is dated start (a year below 100 counts from
// 1900), printing a "." for every first day of a month at hour 0 or 24.
// True there, the line being the current one; false when the file or its
// data end first. date is the date of the last record read. check, when
// given, sees every record date read that does not end the data.
bool FindStartRecord(RecordLines& lines, const StepDate& start, std::ostream& out,
                     StepDate& date,
                     const std::function<void(const RecordDate&)>& check = nullptr);
