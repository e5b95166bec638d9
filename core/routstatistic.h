#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "StatisticTypes.h"
#include "zonalstatistic.h"

// Zone statistic of routed discharge: one column per subbasin (or per
// subbasin of the output list), no total column, the subbasin areas in the
// third header line, a second registry entry "observed Runoff", and at the
// end of the run a goodness-of-fit block against observed discharge for
// the shifts -10..+10 steps.
class routstatistic : public zonalstatistic {
 public:
  // As zonalstatistic; areas [0..zone count] are the values shown in the
  // third header line, indexed by zone index, and must outlive the
  // statistic.
  routstatistic(int32_t& error, std::ostream& out, StatisticRecord* registry,
                int32_t registryCapacity, FloatMatrix weights, int32_t nrows, int32_t ncols,
                ZoneRecord* zones, const float* areas, int32_t zoneCount, int32_t statcode,
                int32_t precision, std::string_view filePath, int32_t listCount,
                const int32_t* outputList);

  void EndStep(int64_t year, int64_t month, int64_t day, int64_t hour) override;
  // Returns the index of the "observed Runoff" entry: 0 when the statistic
  // is off, -1 when the registry holds no free pair of entries.
  int32_t WriteHeader(std::string_view title, std::string_view module,
                      StatisticRecord* registry, int32_t registryCapacity) override;
  void Finish() override;
  // Flushes the rows, then appends the goodness-of-fit block. Both tables
  // hold zone indexes 0..zone count in every row. At shift 0 of the linear
  // coefficient every zone record gets n = 1 and sx = that measure.
  virtual void WriteFitStatistics(const FitSumTable& linear, const FitSumTable& logarithmic);

  // Decimals of the goodness-of-fit values: one fewer than the row
  // precision, within 0..15.
  static int32_t FitDecimals(int32_t precision);
  int64_t ObservedValueCount() const { return observedValueCount; }

 private:
  const float* areas = nullptr;
  int64_t observedYear = 0, observedMonth = 0, observedDay = 0, observedHour = 0;
  int64_t observedValueCount = 0;
  std::vector<double> observedLatest, observedSecond, observedAreaShares, observedCodes;
  std::string observedKey;
};
