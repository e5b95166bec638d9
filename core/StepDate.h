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

// Days from 1 March of year 0 to a Gregorian date, for differences of dates.
constexpr int64_t DayNumber(int64_t year, int64_t month, int64_t day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// Minutes from step a to step b (hours 0..24 of their days); 0 when either
// is undated.
constexpr int64_t MinutesBetween(const StepDate& a, const StepDate& b) {
  if (a.day == kNoDate || b.day == kNoDate || a.month < 1 || a.month > 12 || b.month < 1 ||
      b.month > 12)
    return 0;
  return (DayNumber(b.year, b.month, b.day) - DayNumber(a.year, a.month, a.day)) * 1440 +
         (b.hour - a.hour) * 60;
}
