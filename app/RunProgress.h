#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/StepDate.h"

// How far a run is: at the progress interval of the control file, one line
// with the step's date, its number of the run's total and an estimate of the
// time left from the time the steps so far took.
class RunProgress {
 public:
  using Clock = std::function<double()>;  // seconds on a clock that never goes back

  // The run's steps from start to end at steps of stepMinutes; the clock
  // starts now.
  RunProgress(const StepDate& start, const StepDate& end, int32_t stepMinutes, int32_t interval,
              Clock clock = SteadySeconds);

  // Counts a finished step; true when its line is due.
  bool StepDone();
  // The line of the step just finished, dated date, with its line end.
  std::string Line(const StepDate& date) const;

  int64_t Total() const { return total; }
  int64_t Done() const { return done; }

  // Steps of stepMinutes from start to end, both counted; 1 for undated runs.
  static int64_t TotalSteps(const StepDate& start, const StepDate& end, int32_t stepMinutes);
  // Whole seconds as "42 s", "3 min 5 s" or "2 h 07 min".
  static std::string Duration(double seconds);
  static double SteadySeconds();

 private:
  Clock clock;
  double started = 0;
  double now = 0;
  int64_t total = 1;
  int64_t done = 0;
  int32_t interval = 0;
};
