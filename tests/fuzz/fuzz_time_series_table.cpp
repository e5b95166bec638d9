// The time-series table reader: the input is the table file, read to its
// end with a budget of a few rows (many refills) and with the routing
// model's smaller budget.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzOutcome.h"
#include "FuzzWorkDir.h"
#include "core/TimeSeriesTable.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  FuzzWorkDir::CreateWithFixtures(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzWorkDir::Scope inside;
  const char* path = "table.txt";
  FuzzWorkDir::Write(path, data, size);
  for (uint64_t budget : {uint64_t{64}, uint64_t{100000}}) {
    TimeSeriesTable t;
    if (ErrorCodeOf([&] { t.Open(path, 0, budget); }) != 0) continue;
    volatile float sink = 0;
    int32_t y = 0, m = 0, d = 0, h = 0;
    const int64_t columns = std::min<int64_t>(t.columnCount, 64);
    while (t.state != TimeSeriesTable::kEnd && t.state != TimeSeriesTable::kCannotOpen) {
      t.GetDate(y, m, d, h);
      for (int64_t c = -1; c <= columns; ++c) sink = t.GetValue(c);
      t.MoveRow(-1);
      t.MoveRow(1);
      t.SetRow(t.RowsInBuffer() + 1);
      t.Next();
    }
    (void)sink;
  }
  FuzzWorkDir::Clean();
  return 0;
}
