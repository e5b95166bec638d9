#pragma once
#include <climits>
#include <cstdint>

#include "ErrorCode.h"

// Runs body(row) for rows 1..nrows as a parallel loop with the runtime's own
// schedule. A failure inside the body cannot leave the loop, so each row's
// failure is caught and, after the loop, the code of the lowest failing row
// is thrown: the outcome does not depend on the thread count. Any other
// exception counts as code 103. With parallel false the rows run on the
// calling thread, for loops too small to pay for the threads.
template <typename Body>
void ParallelRows(int32_t nrows, Body&& body, bool parallel = true) {
  int32_t failedRow = INT32_MAX;
  int32_t failedCode = 0;
#pragma omp parallel for schedule(runtime) if (parallel)
  for (int32_t row = 1; row <= nrows; ++row) {
    int32_t code = 0;
    try {
      body(row);
    } catch (const ErrorCode& e) {
      code = e.value;
    } catch (...) {
      code = errcode::OtherException;
    }
    if (code != 0) {
#pragma omp critical(talvo_parallel_rows)
      if (row < failedRow) {
        failedRow = row;
        failedCode = code;
      }
    }
  }
  if (failedRow != INT32_MAX) throw ErrorCode(failedCode);
}
