#pragma once
#include <climits>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "RecordLines.h"
#include "StationTable.h"

// Reads one station file: the station header, the start record and the
// records read ahead. The file is open only while an operation works.
//
// Layout: line 1 free; lines 2, 3 and 4 hold 4 + additionalColumns free
// items, then the altitude, x and y of every station; line 5 free; then one
// record per line: year, month, day, hour, additionalColumns free items and
// one value per station. A value outside [-L, L] (NaN too) is missing and
// kept as -L - 1.
class StationFile {
 public:
  StationFile(std::ostream& out, std::string path, std::string variable,
              int32_t additionalColumns, float missingLimit);

  // Station count, altitudes and coordinates.
  void ReadHeader();
  // Positions the file after the record dated start and takes its values.
  void FindStart(const StepDate& start);
  // Refills the read-ahead buffer; sets endOfData when no record is left.
  // A record dated at or after endHourIndex is the last one read: the run
  // takes none after it.
  void Fill(int16_t& endOfData, int64_t endHourIndex = INT64_MAX);
  // Takes the next record, unless the end date has been reached, the data
  // have ended or the next record lies after the end date.
  void Next(int64_t endHourIndex, int16_t& endOfData);

  StationTable table;
  const std::string& Path() const { return path; }
  int32_t AdditionalColumns() const { return additionalColumns; }

 private:
  float Missing() const { return -missingLimit - 1.0f; }
  bool Valid(double v) const { return v >= -missingLimit && v <= missingLimit; }
  void CloseOrFail(RecordLines& lines, const char* lineEnd);
  // Faults a record date that is not a calendar date or is not later than
  // the record before it.
  void CheckDate(const RecordLines& lines, const RecordDate& d);

  std::ostream* out;
  std::string path;
  std::string variable;
  int32_t additionalColumns = 0;
  float missingLimit = 0;
  RecordCalendar calendar;  // of the records read
};
