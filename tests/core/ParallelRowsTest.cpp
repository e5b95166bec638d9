#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ParallelRows.h"

namespace {

// The code a loop throws, inside a step region or outside it; 0 for none.
template <typename Loop>
int32_t CodeOf(bool inRegion, Loop&& loop) {
  try {
    if (inRegion)
      StepRegion(loop);
    else
      loop();
  } catch (const ErrorCode& e) {
    return e.value;
  }
  return 0;
}

TEST(ParallelRows, EveryRowRunsOnce) {
  std::vector<int> seen(201, 0);
  ParallelRows(200, [&](int32_t row) { seen[row] += 1; });
  EXPECT_EQ(seen[0], 0);
  for (int r = 1; r <= 200; ++r) EXPECT_EQ(seen[r], 1) << r;
}

TEST(ParallelRows, TheLowestFailingRowsCodeIsThrownWhateverTheThreadCount) {
  for (int threads : {1, 2, 4, 8}) {
    omp_set_num_threads(threads);
    try {
      ParallelRows(100, [](int32_t row) {
        if (row == 77) throw ErrorCode(5);
        if (row == 13) throw ErrorCode(9);
        if (row == 90) throw std::runtime_error("other");
      });
      FAIL() << threads;
    } catch (const ErrorCode& e) {
      EXPECT_EQ(e.value, 9) << threads;
    }
  }
  try {
    ParallelRows(10, [](int32_t row) {
      if (row == 2) throw std::runtime_error("other");
    });
    FAIL();
  } catch (const ErrorCode& e) {
    EXPECT_EQ(e.value, 103);
  }
}

// Inside a step region the rows are tasks of the region's team: every row
// runs once, in whatever chunks, also for loops nested in a row, and the
// failure rule is the same as outside.
TEST(ParallelRows, InAStepRegionEveryRowRunsOnceAtAnyThreadCount) {
  for (int threads : {1, 2, 4, 8}) {
    omp_set_num_threads(threads);
    std::vector<int> seen(435, 0);
    std::vector<int> nested(434 * 4, 0);
    int loops = 0;
    StepRegion([&] {
      for (int32_t nrows : {1, 7, 433}) {
        std::fill(seen.begin(), seen.end(), 0);
        ParallelRows(nrows, [&](int32_t row) { seen[row] += 1; });
        for (int r = 1; r <= nrows; ++r) ASSERT_EQ(seen[r], 1) << threads << " " << r;
        EXPECT_EQ(seen[nrows + 1], 0);
        ++loops;
      }
      ParallelRows(433, [&](int32_t row) {
        ParallelRows(3, [&](int32_t inner) { nested[row * 4 + inner] += 1; }, row % 2 == 0);
      });
      EXPECT_FALSE(InsideRowLoop());
    });
    EXPECT_EQ(loops, 3);
    for (int r = 1; r <= 433; ++r)
      for (int inner = 1; inner <= 3; ++inner) ASSERT_EQ(nested[r * 4 + inner], 1) << r;
  }
}

TEST(ParallelRows, InAStepRegionTheLowestFailingRowsCodeIsThrown) {
  for (int threads : {1, 2, 4, 8}) {
    omp_set_num_threads(threads);
    int after = 0;
    try {
      StepRegion([&] {
        ParallelRows(300, [](int32_t row) {
          if (row == 277) throw ErrorCode(5);
          if (row == 113) throw ErrorCode(9);
          if (row == 190) throw std::runtime_error("other");
        });
        ++after;
      });
      FAIL() << threads;
    } catch (const ErrorCode& e) {
      EXPECT_EQ(e.value, 9) << threads;
    }
    EXPECT_EQ(after, 0) << threads;
    // The body's own failure leaves the region as it was thrown.
    EXPECT_THROW(StepRegion([] { throw std::runtime_error("body"); }), std::runtime_error);
    // After a region the loops are regions of their own again.
    std::vector<int> seen(51, 0);
    ParallelRows(50, [&](int32_t row) { seen[row] += InsideRowLoop() == (threads > 1) ? 1 : 0; });
    for (int r = 1; r <= 50; ++r) EXPECT_EQ(seen[r], 1) << threads << " " << r;
  }
}

// The side task runs once beside the rows, inside a step region and outside
// it, also with a single row, no rows or too few cells for threads; its
// failure counts before every row's.
TEST(ParallelRows, TheSideTaskRunsOnceBesideTheRowsAndFailsBeforeThem) {
  for (int threads : {1, 2, 8}) {
    omp_set_num_threads(threads);
    for (const bool inRegion : {false, true}) {
      for (const int32_t nrows : {0, 1, 433}) {
        for (const bool parallel : {true, false}) {
          std::vector<int> seen(435, 0);
          int sides = 0;
          const auto loop = [&] {
            ParallelRowsBeside(
                nrows, [&](int32_t row) { seen[row] += 1; }, [&] { ++sides; }, parallel);
          };
          if (inRegion)
            StepRegion(loop);
          else
            loop();
          EXPECT_EQ(sides, 1) << threads << " " << inRegion << " " << nrows;
          for (int r = 0; r <= nrows + 1; ++r)
            ASSERT_EQ(seen[r], r >= 1 && r <= nrows ? 1 : 0) << threads << " " << r;
        }
      }
      const auto failing = [] {
        ParallelRowsBeside(
            300,
            [](int32_t row) {
              if (row == 3) throw ErrorCode(9);
            },
            [] { throw ErrorCode(5); });
      };
      EXPECT_EQ(CodeOf(inRegion, failing), 5) << threads << " " << inRegion;
    }
  }
}

// The followers take every row once, in order and in ranges that follow on
// from each other, and only rows whose bodies are done; inside a step region
// and outside it, with no rows, one row and many, on the calling thread too.
// A follower's failure counts before every row's.
TEST(ParallelRows, FollowersTakeEveryRowInOrderOnceItsBodyIsDone) {
  for (int threads : {1, 2, 8}) {
    omp_set_num_threads(threads);
    for (const bool inRegion : {false, true}) {
      for (const int32_t nrows : {0, 1, 7, 433}) {
        for (const bool parallel : {true, false}) {
          SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(nrows) +
                       " rows" + (inRegion ? ", in a region" : "") +
                       (parallel ? "" : ", on one thread"));
          constexpr int32_t kFollowers = 3;
          std::vector<std::atomic<int>> bodies(static_cast<size_t>(nrows) + 2);
          for (auto& b : bodies) b.store(0);
          // per follower: the next row it expects, and what went wrong
          std::vector<int32_t> next(kFollowers, 1);
          std::vector<int32_t> wrong(kFollowers, 0);
          const auto loop = [&] {
            ParallelRowsFollowed(
                nrows,
                [&](int32_t row) {
                  // some rows take longer, so that chunks finish out of order
                  if (row % 50 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
                  bodies[static_cast<size_t>(row)] += 1;
                },
                kFollowers,
                [&](int32_t f, int32_t first, int32_t last) {
                  const auto k = static_cast<size_t>(f);
                  if (first != next[k] || last < first) ++wrong[k];
                  for (int32_t r = first; r <= last; ++r)
                    if (bodies[static_cast<size_t>(r)].load() != 1) ++wrong[k];
                  next[k] = last + 1;
                },
                parallel);
          };
          if (inRegion)
            StepRegion(loop);
          else
            loop();
          for (int32_t f = 0; f < kFollowers; ++f) {
            EXPECT_EQ(wrong[static_cast<size_t>(f)], 0) << f;
            // without rows no follower runs
            EXPECT_EQ(next[static_cast<size_t>(f)], nrows + 1) << f;
          }
          for (int32_t r = 1; r <= nrows; ++r) ASSERT_EQ(bodies[static_cast<size_t>(r)].load(), 1);
        }
      }
      const auto failing = [] {
        ParallelRowsFollowed(
            300,
            [](int32_t row) {
              if (row == 3) throw ErrorCode(9);
            },
            2,
            [](int32_t f, int32_t first, int32_t) {
              if (f == 1 && first == 1) throw ErrorCode(5);
            });
      };
      EXPECT_EQ(CodeOf(inRegion, failing), 5) << threads << " " << inRegion;
    }
  }
}

// Loops of a few rows one right after the other, so that a thread often
// comes late to a loop the others have finished, and now and then a pause
// long enough for the waiting threads to fall asleep: every row of every
// loop runs once, with that loop's body.
TEST(ParallelRows, InAStepRegionShortLoopsInARowRunEachRowOnceWithTheirOwnBody) {
  for (int threads : {2, 3, 8}) {
    omp_set_num_threads(threads);
    std::vector<int> seen(12, 0);
    int64_t wrong = 0;
    StepRegion([&] {
      for (int loop = 0; loop < 20000; ++loop) {
        const int32_t nrows = 2 + loop % 9;
        std::fill(seen.begin(), seen.end(), 0);
        ParallelRows(nrows, [&seen, loop](int32_t row) { seen[row] += 1 + loop % 3; });
        for (int r = 1; r <= nrows; ++r) wrong += seen[r] != 1 + loop % 3 ? 1 : 0;
        wrong += seen[nrows + 1] != 0 ? 1 : 0;
        if (loop % 4000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    EXPECT_EQ(wrong, 0) << threads;
  }
}

// Of a step region's team only the first TeamWidth() threads take chunks,
// whatever the width was before: it shrinks and grows between loops, after
// pauses long enough for the threads left out to fall asleep, and every row
// of every loop runs once.
TEST(ParallelRows, InAStepRegionOnlyTheThreadsOfTheWidthTakeChunks) {
  omp_set_num_threads(8);
  constexpr int32_t kRows = 400;
  std::vector<std::atomic<int>> runs(kRows + 1);
  int64_t wrong = 0, outside = 0;
  StepRegion([&] {
    EXPECT_EQ(TeamWidth(), 8);
    for (int32_t loop = 0; loop < 600; ++loop) {
      const int32_t width = 1 + (loop / 20 * 3) % 8;
      SetTeamWidth(width);
      EXPECT_EQ(TeamWidth(), width);
      for (auto& r : runs) r.store(0);
      std::atomic<int32_t> highest{0};
      ParallelRows(kRows, [&](int32_t row) {
        runs[static_cast<size_t>(row)] += 1;
        int32_t seen = highest.load();
        const int32_t mine = omp_get_thread_num();
        while (mine > seen && !highest.compare_exchange_weak(seen, mine)) {
        }
      });
      for (int32_t r = 1; r <= kRows; ++r) wrong += runs[static_cast<size_t>(r)].load() != 1;
      outside += highest.load() >= width ? 1 : 0;
      if (loop % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // beyond the region's threads, all of them
    SetTeamWidth(64);
    EXPECT_EQ(TeamWidth(), 8);
  });
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(outside, 0);
  // outside a region the width is the threads a loop would have
  EXPECT_EQ(TeamWidth(), 8);
  omp_set_num_threads(omp_get_num_procs());
}

}  // namespace
