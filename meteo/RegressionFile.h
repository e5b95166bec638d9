#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "RecordLines.h"
#include "RegressionRecord.h"

// The regression file of one region, read ahead 3276 records at a time and
// closed between refills. Text form (its first bytes "jr?mo"): a heading
// line, then one record per line of 15 items (year, month, day, hour and the
// eleven values a1 b1 h1 a2 b2 h2 a3 b3 c0 cx cy). Binary form: 76-byte
// little-endian records of four 64-bit integers and eleven floats.
class RegressionFile {
 public:
  static constexpr int64_t kRecordBytes = 76;
  static constexpr int64_t kBufferRecords = 3276;

  RegressionFile(std::ostream& out, std::string path, std::string variable);

  // Positions the file after the record dated start; date and Current()
  // become that record's.
  void Open(const StepDate& start, StepDate& date);
  // Refills the read-ahead buffer; sets endOfData when no record is left.
  void Fill(int16_t& endOfData);
  // Takes the next record into Current() and date, unless the data have
  // ended.
  void Next(StepDate& date, int16_t& endOfData);

  const RegressionRecord& Current() const { return current; }
  // The precipitation correction re-fits the current record's values.
  void SetCurrent(const RegressionRecord& r) { current = r; }
  const std::string& Path() const { return path; }
  bool TextForm() const { return textForm; }
  int64_t Capacity() const { return capacity; }

 private:
  // The next record; false at the end of the file. A record whose date is
  // off the calendar or not later than the one before it is a fault.
  bool ReadRecord(RecordLines& lines, RegressionRecord& record);
  void CloseOrFail(RecordLines& lines);

  std::ostream* out;
  std::string path;
  std::string variable;
  bool textForm = false;
  RecordLines::Position saved;
  RecordCalendar calendar;  // of the records read
  std::vector<RegressionRecord> buffer;  // [0..capacity]
  int64_t capacity = kBufferRecords;
  int64_t position = kBufferRecords + 1;
  RegressionRecord current;
};
