#pragma once
#include <cstdint>

#include "StepDate.h"

// The steps of a run as one model object sees them, for its progress lines:
// every new date is one step more, and a line is due at every interval-th
// step (every step for 1, none for 0 or below). Counting steps rather than
// looking at the hour keeps a daily run at an interval of 30 to one line in
// 30 days, whatever hour its data carry.
class ProgressCount {
 public:
  // Counts the step of date (once, however often it is asked) and tells
  // whether its progress line is due.
  bool Due(const StepDate& date, int32_t interval);
  // Counts the step of date without a line (a step the object skips).
  void Note(const StepDate& date);
  int64_t Steps() const { return steps; }

 private:
  StepDate last;
  int64_t steps = 0;
};
