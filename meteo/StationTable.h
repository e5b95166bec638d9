#pragma once
#include <cstdint>
#include <vector>

#include "RecordLines.h"
#include "core/GridMemory.h"
#include "core/StepDate.h"

// One station file's stations and its current record, with the records read
// ahead. Station arrays run 0..n, stations 1..n.
struct StationTable {
  int32_t count = 0;
  std::vector<double> altitude;
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> polarRadius;
  std::vector<double> values;  // the current record; missing: -L - 1
  int16_t allValuesEqual = 0;
  StepDate date;  // of the current record
  // Read-ahead buffer: records 1..capacity, next one at position. The
  // values take zeroed pool memory that is touched only where records are
  // stored: a short run fills a few rows of it.
  GridVector<StepDate> bufferDates;      // [0..capacity]
  // sparse: a short run reads few of the records it has room for
  SparseGridVector<float> bufferValues;  // (capacity + 1) rows of n + 1 values
  int64_t capacity = 0;
  int64_t position = 0;
  RecordLines::Position saved;  // where the next refill continues

  float* BufferRow(int64_t record) {
    return bufferValues.data() + record * (static_cast<int64_t>(count) + 1);
  }
};
