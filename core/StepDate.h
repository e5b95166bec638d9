#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// Date of a step; -9999 in every field means "no date" (a run without
// meteorological input).
struct StepDate {
  int64_t hour = 0;
  int64_t day = 0;
  int64_t month = 0;
  int64_t year = 0;
};

constexpr int64_t kNoDate = -9999;

// Orders dates (every month counted as 31 days); not a count of hours.
constexpr int64_t HourIndex(int64_t year, int64_t month, int64_t day, int64_t hour) {
  return year * 8928 + month * 744 + day * 24 + hour;
}
constexpr int64_t HourIndex(const StepDate& d) { return HourIndex(d.year, d.month, d.day, d.hour); }

// Days per month, index 0 unused; February as in a common year.
using DaysPerMonthTable = std::array<int32_t, 13>;
constexpr DaysPerMonthTable kDaysPerMonth{0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Length of a month of the Gregorian calendar.
constexpr int32_t DaysInMonth(int64_t month, int64_t year) {
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDaysPerMonth[static_cast<std::size_t>(month)];
}
