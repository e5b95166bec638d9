#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/StepDate.h"

// The sentence form of an irrigation schedule, one line of sentences:
//   "starting from MM DD with XX mm to MM DD with YY mm every ZZ day"
//   "starting from MM DD with XX mm AA times every ZZ days"
// Pure text work: no stream, no messages.
namespace irrigation {

struct ScheduleRow {
  int64_t month = 0;
  int64_t day = 0;
  double amount = 0;
};

enum class SentenceStatus {
  ok,
  syntaxError,
  noKeyword,  // neither "to" nor "times" where the form is decided
};

// Most rows one form-2 sentence may ask for: more repeats than days in a
// year only repeat dates, and an unbounded count would size the table.
constexpr int64_t kMaxRepeats = 366;

// Appends the rows of every sentence of line to rows; month lengths from
// days (its February as the run's end year has it). On a status other than
// ok the rows of the failing sentence are not appended.
SentenceStatus ParseSentences(std::string_view line, const DaysPerMonthTable& days,
                              std::vector<ScheduleRow>& rows);

// The date interval days after (month, day): the day advances, and while
// it lies past its month's end the month's length is taken off and the
// month advances (December to January).
void AddDays(int64_t& month, int64_t& day, int64_t interval, const DaysPerMonthTable& days);

}  // namespace irrigation
