/*
 * Counts the finished steps of a run and estimates the time left from the average time per step
 * since construction. StepDone goes first and reads the clock only when a line is due; Line works
 * from that stored reading, so it belongs right after a StepDone that returned true.
 */
#include "RunProgress.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>

RunProgress::RunProgress(const StepDate& start, const StepDate& end, int32_t stepMinutes,
                         int32_t progressInterval, Clock c)
    : clock(std::move(c)),
      total(TotalSteps(start, end, stepMinutes)),
      interval(progressInterval) {
  started = clock();
  now = started;
}

int64_t RunProgress::TotalSteps(const StepDate& start, const StepDate& end, int32_t stepMinutes) {
  const int64_t minutes = MinutesBetween(start, end);
  if (stepMinutes <= 0 || minutes <= 0) return 1;
  // Both ends count: one day at 60 minutes gives 1440 / 60 + 1 = 25 steps.
  return minutes / stepMinutes + 1;
}

bool RunProgress::StepDone() {
  ++done;
  const bool due = interval == 1 || (interval > 0 && done % interval == 0);
  // The clock is read only for a line: a step asks for nothing more.
  if (due) now = clock();
  return due;
}

std::string RunProgress::Duration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 becomes "1 min 0 s" and not "60 s".
  const int64_t s = seconds > 0 ? static_cast<int64_t>(std::llround(seconds)) : 0;
  std::ostringstream text;
  if (s < 60)
    text << s << " s";
  else if (s < 3600)
    text << s / 60 << " min " << s % 60 << " s";
  else
    text << s / 3600 << " h " << std::setw(2) << std::setfill('0') << (s / 60) % 60 << " min";
  return text.str();
}

std::string RunProgress::Line(const StepDate& date) const {
  // A run that ends early or runs past its estimate has nothing left.
  const int64_t left = total > done ? total - done : 0;
  // With 10 of 25 steps done in 20 s, 2 s per step times 15 left gives "about 30 s left".
  const double perStep = done > 0 ? (now - started) / static_cast<double>(done) : 0;
  std::ostringstream line;
  line << std::setw(20) << "run" << " " << date.day << "." << date.month << "." << date.year << " "
       << date.hour << ". h " << "(time of meteo data) step " << done << " of " << total
       << ", about " << Duration(perStep * static_cast<double>(left)) << " left\n";
  return line.str();
}

double RunProgress::SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
