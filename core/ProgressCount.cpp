/*
 * Advances a step counter only when the date changes, so repeated queries within one step agree.
 */
#include "ProgressCount.h"

void ProgressCount::Note(const StepDate& date) {
  // Without steps > 0, a first date equal to the initial last would go uncounted.
  if (steps > 0 && date.hour == last.hour && date.day == last.day && date.month == last.month &&
      date.year == last.year)
    return;
  last = date;
  ++steps;
}

bool ProgressCount::Due(const StepDate& date, int32_t interval) {
  Note(date);
  return interval == 1 || (interval > 0 && steps % interval == 0);
}
