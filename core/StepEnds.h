#pragma once
#include <cstdint>

#include "StepDate.h"

// The periods that end with a step: the outputs due at the end of a day,
// month, year or run are written at such a step.
struct StepEnds {
  bool run = false;    // HourIndex reached the end HourIndex, or the undated single step
  bool day = false;    // hour + whole hours of the hour shift = 24
  bool month = false;  // end of a day on the last day of the month (Gregorian)
  bool year = false;   // end of a day on 31 December

  static StepEnds At(const StepDate& date, float hourShift, int64_t endHourIndex) {
    StepEnds e;
    // A run without meteorological input has one step, dated -9999: its last.
    e.run = date.year == kNoDate || HourIndex(date) >= endHourIndex;
    e.day = date.hour + static_cast<int64_t>(hourShift) == 24;
    e.month = e.day && date.day == DaysInMonth(date.month, date.year);
    e.year = e.day && date.month == 12 && date.day == 31;
    return e;
  }
};
