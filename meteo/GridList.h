#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "RecordLines.h"
#include "core/StepDate.h"

// The list of ready-made grids, one per step: lines 1 to 5 free, then per
// line year, month, day, hour, additionalColumns free items and the grid
// file of that step. Kept open from the first advance to the end of its
// data.
class GridList {
 public:
  GridList(std::ostream& out, std::string path, std::string variable, int32_t additionalColumns);

  // Positions the list after the line dated start; GridName() is its grid.
  void FindStart(const StepDate& start);
  // The next line, unless the end date has been passed or the data have
  // ended; closes the list at the end of its data.
  void Next(int64_t endHourIndex, int16_t& endOfData);
  // Closes the list if it is open.
  void Close();

  const StepDate& Date() const { return date; }
  const std::string& GridName() const { return gridName; }
  bool IsOpen() const { return lines.IsOpen(); }
  const std::string& Path() const { return lines.Path(); }

 private:
  // The date of the current line, its year below 100 counted from 1900.
  StepDate LineDate(const RecordDate& d) const;
  void TakeGridName();
  // Faults a line whose date is off the calendar or not later than the
  // line before it.
  void CheckDate(const RecordDate& d);

  std::ostream* out;
  std::string variable;
  int32_t additionalColumns = 0;
  RecordLines lines;
  RecordLines::Position saved;
  RecordCalendar calendar;  // of the lines read
  StepDate date{kNoDate, kNoDate, kNoDate, kNoDate};
  std::string gridName;
};
