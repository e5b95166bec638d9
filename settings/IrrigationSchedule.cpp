/*
 * Turns the sentence form of an irrigation schedule into rows of date and amount. ParseSentences
 * walks along the line from one "starting from" to the next and hands each position to
 * ParseSentence, which finds the dates, amounts and interval by searching for keywords from left
 * to right. Rows gather in a local list that reaches the caller after the whole line has parsed.
 * Months and days count from 1, and the month table passed in decides how long each month and the
 * year are.
 */
#include "IrrigationSchedule.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace irrigation {
namespace {

constexpr std::string_view kStart = "starting from";

// Position just past keyword and the one character after it, or npos when
// the text ends before.
size_t After(const std::string& text, size_t at, std::string_view keyword) {
  // One separator is skipped without looking at it: "with" found at 20 gives 25, where the number
  // is expected.
  const size_t past = at + keyword.size() + 1;
  return past <= text.size() ? past : std::string::npos;
}

// The integers at position at (as "%ld%ld"); the number read.
int ReadInts(const std::string& text, size_t at, int64_t& a, int64_t* b) {
  if (at == std::string::npos) return 0;
  long x = 0, y = 0;
  const int n = b != nullptr ? std::sscanf(text.c_str() + at, "%ld%ld", &x, &y)
                             : std::sscanf(text.c_str() + at, "%ld", &x);
  // A number that could not be read leaves its target as the caller preset it; the negative result
  // of sscanf at the end of the text counts as nothing read.
  if (n >= 1) a = x;
  if (n >= 2 && b != nullptr) *b = y;
  return n < 0 ? 0 : n;
}

bool ReadAmount(const std::string& text, size_t at, double& value) {
  if (at == std::string::npos) return false;
  return std::sscanf(text.c_str() + at, "%lf", &value) == 1;
}

void Clamp(int64_t& month, int64_t& day, const DaysPerMonthTable& days) {
  // The month comes first because the day's upper bound is looked up with it: 13 40 becomes 12 31.
  month = std::clamp<int64_t>(month, 1, 12);
  day = std::clamp<int64_t>(day, 1, days[static_cast<size_t>(month)]);
}

int64_t DayOfYear(int64_t month, int64_t day, const DaysPerMonthTable& days) {
  // 10 March with a 28-day February is 10 + 31 + 28 = 69.
  int64_t n = day;
  for (int64_t m = 1; m < month; ++m) n += days[static_cast<size_t>(m)];
  return n;
}

int64_t YearLength(const DaysPerMonthTable& days) { return DayOfYear(12, 31, days); }

// One sentence, found at start; next receives the position where the rest
// of the line begins after it.
SentenceStatus ParseSentence(const std::string& text, size_t rest, size_t start,
                             const DaysPerMonthTable& days, std::vector<ScheduleRow>& rows,
                             size_t& next) {
  const auto has = [&](std::string_view word, size_t from) {
    return text.find(word, from) != std::string::npos;
  };
  if (!has("to", rest) && !has("times", rest)) return SentenceStatus::syntaxError;

  int64_t month = 0, day = 0;
  if (ReadInts(text, After(text, start, kStart), month, &day) < 2)
    return SentenceStatus::syntaxError;
  Clamp(month, day, days);

  const size_t with = text.find("with", start);
  if (with == std::string::npos) return SentenceStatus::syntaxError;
  double first = 0;
  if (!ReadAmount(text, After(text, with, "with"), first)) return SentenceStatus::syntaxError;

  double last = first;
  int64_t interval = 0;
  int64_t repeats = 0;
  int64_t endMonth = 0, endDay = 0;
  size_t every = std::string::npos;
  const size_t to = text.find("to", with);
  const bool rangeForm = to != std::string::npos;
  if (rangeForm) {
    if (ReadInts(text, After(text, to, "to"), endMonth, &endDay) < 2)
      return SentenceStatus::syntaxError;
    Clamp(endMonth, endDay, days);
    const size_t with2 = text.find("with", to);
    if (with2 == std::string::npos) return SentenceStatus::syntaxError;
    every = text.find("every", with2);
    if (every == std::string::npos) return SentenceStatus::syntaxError;
    // The two reads below are not tested: a missing second amount counts as 0, and a missing
    // interval stays 0 and is refused by the interval check.
    last = 0;
    ReadAmount(text, After(text, with2, "with"), last);
    ReadInts(text, After(text, every, "every"), interval, nullptr);
  } else if (has("times", with)) {
    const size_t mm = text.find("mm", with);
    if (mm == std::string::npos) return SentenceStatus::syntaxError;
    every = text.find("every", mm);
    if (every == std::string::npos) return SentenceStatus::syntaxError;
    ReadInts(text, After(text, mm, "mm"), repeats, nullptr);
    ReadInts(text, After(text, every, "every"), interval, nullptr);
    // A count that could not be read is still 0 and is refused here as well.
    if (repeats < 1 || repeats > kMaxRepeats) return SentenceStatus::syntaxError;
  } else {
    return SentenceStatus::noKeyword;
  }
  // An interval below one day never reaches the end of the schedule.
  if (interval < 1) return SentenceStatus::syntaxError;
  next = std::min(every + std::string_view("every").size() + 1, text.size());

  const size_t r0 = rows.size();
  rows.push_back({month, day, first});
  if (!rangeForm) {
    for (int64_t k = 1; k < repeats; ++k) {
      AddDays(month, day, interval, days);
      rows.push_back({month, day, first});
    }
    return SentenceStatus::ok;
  }
  // An end earlier in the start's own month does not wrap into the next year: the one row pushed
  // above stays and takes the second amount.
  if (month == endMonth && day > endDay) {
    rows[r0].amount = last;
    return SentenceStatus::ok;
  }
  // As days of the year; an end before the start lies in the next year.
  const int64_t startDay = DayOfYear(month, day, days);
  int64_t endPosition = DayOfYear(endMonth, endDay, days);
  if (endPosition < startDay) endPosition += YearLength(days);
  // 20 November to 10 February in a 365-day year runs from 324 to 406. With an interval of 30 the
  // rows fall on 324, 354 and 384; the 22 days left are too few for another.
  for (int64_t position = startDay; endPosition - position >= interval; position += interval) {
    AddDays(month, day, interval, days);
    rows.push_back({month, day, first});
  }
  const size_t lastRow = rows.size() - 1;
  // The second amount goes to the last row even when that row lies before the end date. From 10 to
  // 4 over four rows gives 10, 8, 6, 4. With a single row the loop below does not run, so the zero
  // span is not used as a divisor.
  rows[lastRow].amount = last;
  const auto span = static_cast<double>(lastRow - r0);
  for (size_t r = r0 + 1; r < lastRow; ++r)
    rows[r].amount = first * static_cast<double>(lastRow - r) / span +
                     last * static_cast<double>(r - r0) / span;
  return SentenceStatus::ok;
}

}  // namespace

void AddDays(int64_t& month, int64_t& day, int64_t interval, const DaysPerMonthTable& days) {
  // Whole years lead back to the same date: a huge interval costs no more
  // than one below a year.
  day += interval % YearLength(days);
  // 30 November plus 40 is day 70: less 30 it is 40 in December, less 31 it is 9 January.
  while (day > days[static_cast<size_t>(month)]) {
    day -= days[static_cast<size_t>(month)];
    month = month == 12 ? 1 : month + 1;
  }
}

SentenceStatus ParseSentences(std::string_view line, const DaysPerMonthTable& days,
                              std::vector<ScheduleRow>& rows) {
  const std::string text(line);
  size_t rest = 0;
  size_t start = text.find(kStart);
  if (start == std::string::npos) return SentenceStatus::syntaxError;
  // Kept apart from rows so that a failing sentence also discards the good ones before it on the
  // same line.
  std::vector<ScheduleRow> found;
  while (start != std::string::npos) {
    size_t next = text.size();
    const SentenceStatus s = ParseSentence(text, rest, start, days, found, next);
    if (s != SentenceStatus::ok) return s;
    // The next search begins behind this sentence's "every", so the position grows each round and
    // the loop ends.
    rest = next;
    start = text.find(kStart, rest);
  }
  rows.insert(rows.end(), found.begin(), found.end());
  return SentenceStatus::ok;
}

}  // namespace irrigation
