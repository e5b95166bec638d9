#pragma once
#include <array>
#include <cstdint>
#include <vector>

// Which columns a zone statistic writes.
enum class StatColumns {
  TotalOnly,  // types 1, 3 and every type above 6
  AllZones,   // types 2, 4
  ListZones,  // types 5, 6: the zones of the output list
};

// A statcode as read from the control file: at most 1000 is off; otherwise
// the thousands give the type and the rest the steps per output row.
struct DecodedStatcode {
  int32_t type = -1;  // -1: off
  int32_t stepsPerRow = 0;

  constexpr bool Off() const { return type < 0; }
  // Mean types divide the sum over the row's steps by the summed weights;
  // all others add the per-step zone means.
  constexpr bool Mean() const { return type == 1 || type == 2 || type == 5; }
  constexpr StatColumns Columns() const {
    if (type == 2 || type == 4) return StatColumns::AllZones;
    if (type == 5 || type == 6) return StatColumns::ListZones;
    return StatColumns::TotalOnly;
  }
};

constexpr DecodedStatcode DecodeStatcode(int32_t statcode) {
  if (statcode <= 1000) return DecodedStatcode{};
  return DecodedStatcode{statcode / 1000, statcode % 1000};
}

// A dated row of float values. The values belong to the row's owner, which
// also fixes their layout: statistic and station rows keep index 0 spare,
// time-series table rows start at 0.
struct DatedRow {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  float* values = nullptr;
};

// An entry of the application's statistic registry. The arrays and the key
// belong to the statistic that entered itself; an entry is free while
// latest is null.
struct StatisticRecord {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  int64_t hour = 0;
  int64_t valueCount = 0;
  double* latest = nullptr;
  double* second = nullptr;
  double* areaShares = nullptr;
  const char* key = nullptr;
  double* codes = nullptr;
};

// Comparison sums of simulated against observed discharge for one zone and
// one time shift (natural logarithms of both in the logarithmic set).
struct FitSums {
  double pairs = 0;                // c0
  double differenceSum = 0;        // c1: sum of simulated - observed
  double differenceSquareSum = 0;  // c2
  double observedCount = 0;        // c3
  double observedSum = 0;          // c4
  double observedSquareSum = 0;    // c5
};

constexpr int32_t kFitMaxShift = 10;
constexpr int32_t kFitShiftCount = 2 * kFitMaxShift + 1;

// Comparison sums of every zone at every shift: [row 0..20][zone index
// 0..zone count]; row j holds the shift j - 10.
using FitSumTable = std::array<std::vector<FitSums>, kFitShiftCount>;
