#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "core/ParallelRows.h"

namespace {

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

}  // namespace
