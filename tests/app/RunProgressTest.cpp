#include "app/RunProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RunProgress, TotalStepsCountBothEndsOfTheRun) {
  struct Case {
    StepDate start, end;
    int32_t minutes;
    int64_t total;
  };
  const Case cases[] = {
      {{24, 1, 1, 1989}, {24, 31, 12, 1993}, 1440, 1826},  // five years with a leap day
      {{24, 1, 1, 1995}, {24, 31, 12, 1995}, 1440, 365},
      {{1, 1, 6, 1995}, {24, 1, 6, 1995}, 60, 24},
      {{24, 1, 1, 1995}, {24, 1, 1, 1995}, 1440, 1},
      {{kNoDate, kNoDate, kNoDate, kNoDate}, {kNoDate, kNoDate, kNoDate, kNoDate}, 1440, 1},
      {{24, 2, 1, 1995}, {24, 1, 1, 1995}, 1440, 1},  // an end before the start
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunProgress::TotalSteps(c.start, c.end, c.minutes), c.total)
        << c.start.day << "." << c.start.month << "." << c.start.year;
}

TEST(RunProgress, DurationsReadAsSecondsMinutesOrHours) {
  const std::pair<double, std::string> cases[] = {
      {0, "0 s"},         {-3, "0 s"},          {42.4, "42 s"},       {59.6, "1 min 0 s"},
      {185, "3 min 5 s"}, {3600, "1 h 00 min"}, {7625, "2 h 07 min"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(RunProgress::Duration(seconds), text);
}

// A clock that advances two seconds a step: the time left is the steps left
// at the pace so far.
TEST(RunProgress, ALineAtEveryIntervalStepWithTheStepOfTheTotalAndTheTimeLeft) {
  double now = 100;
  int reads = 0;
  RunProgress p({24, 1, 1, 1995}, {24, 31, 12, 1995}, 1440, 30, [&] {
    ++reads;
    return now;
  });
  std::vector<std::string> lines;
  for (int64_t step = 1; step <= 365; ++step) {
    now += 2;
    if (p.StepDone()) lines.push_back(p.Line({24, step, 1, 1995}));
  }
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0],
            "                 run 30.1.1995 24. h (time of meteo data) step 30 of 365, about 11 min "
            "10 s left\n");
  EXPECT_EQ(lines[11],
            "                 run 360.1.1995 24. h (time of meteo data) step 360 of 365, about 10 s "
            "left\n");
  // the clock is read at the start and at the lines only
  EXPECT_EQ(reads, 13);
}

TEST(RunProgress, IntervalOneShowsEveryStepAndZeroOrBelowNone) {
  for (const int32_t interval : {1, 0, -2}) {
    RunProgress p({24, 1, 1, 1995}, {24, 3, 1, 1995}, 1440, interval, [] { return 0.0; });
    int due = 0;
    for (int s = 0; s < 3; ++s) due += p.StepDone() ? 1 : 0;
    EXPECT_EQ(due, interval == 1 ? 3 : 0) << interval;
  }
  // a run that goes on past its total has nothing left
  RunProgress past({24, 1, 1, 1995}, {24, 1, 1, 1995}, 1440, 1, [] { return 0.0; });
  past.StepDone();
  past.StepDone();
  EXPECT_EQ(past.Line({24, 2, 1, 1995}),
            "                 run 2.1.1995 24. h (time of meteo data) step 2 of 1, about 0 s left\n");
}

}  // namespace
