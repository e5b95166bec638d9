/*
 * Turns the cell sums collected per zone into rows of routed discharge and appends a fit block at
 * the end of the run. The base class collects the sums and buffers and writes the rows; the code
 * here replaces how a step is closed, how the header looks and how memory is released. WriteHeader
 * creates the file and lends the buffers to the registry, EndStep closes the steps, and
 * WriteFitStatistics has to come before Finish, which switches the object off.
 */
#include "routstatistic.h"

#include <algorithm>
#include <new>

#include "GoodnessOfFit.h"
#include "Signals.h"

namespace {
constexpr int32_t kMaxFitDecimals = 15;
const char* const kDashLine = "----------------------\n";

template <typename T>
void Release(std::vector<T>& v) {
  std::vector<T>().swap(v);
}
}  // namespace

routstatistic::routstatistic(int32_t& error, std::ostream& stream, StatisticRecord* registry,
                             int32_t registryCapacity, FloatMatrix weightGrid, int32_t gridRows,
                             int32_t gridCols, ZoneRecord* zoneTable, const float* zoneAreas,
                             int32_t zoneTotal, int32_t statcode, int32_t digits,
                             std::string_view path, int32_t listLength, const int32_t* list)
    : zonalstatistic(error, stream, registry, registryCapacity, weightGrid, gridRows, gridCols,
                     zoneTable, zoneTotal, statcode, digits, path, listLength, list) {
  if (error != 0 || Off()) return;
  try {
    valueCount -= 1;  // no total column
    int64_t m = 0;
    if (type == 1 || type == 3) {
      m = 2;
      observedValueCount = 1;
    } else if (type == 2 || type == 4) {
      m = int64_t{zoneCount} + 2;
      observedValueCount = zoneCount;
    } else {
      m = int64_t{listCount} + 2;
      observedValueCount = listCount;
    }
    // Sized like the base arrays, so one column number addresses both. Index 0 stays unused: 5
    // zones take 7 elements, with the zones at 1 to 5.
    observedLatest.assign(static_cast<size_t>(m), 0.0);
    observedSecond.assign(static_cast<size_t>(m), 0.0);
    observedAreaShares.assign(static_cast<size_t>(m), 0.0);
    observedCodes.assign(static_cast<size_t>(m), 0.0);
    observedKey = "observed Runoff";
  } catch (...) {
    error = 1;
    constructed = 0;
    type = -1;
    FreeBuffers();
    return;
  }
  areas = zoneAreas;
}

// While a row is incomplete, the sums so far are parked in the running arrays, because BeginStep
// clears the zone records. With 3 steps per row and step sums sx of 2, 4 and 6, the parked sums
// are 2 and 6 and the row is made from 12.
void routstatistic::EndStep(int64_t year, int64_t month, int64_t day, int64_t hour) {
  if (Off()) return;
  const bool running = stepsPerRow > 1;
  if (running) {
    const bool mean = MeanType();
    for (int32_t i = 1; i <= zoneCount; ++i) {
      const auto k = static_cast<size_t>(i);
      zones[i].sx += runningSx[k];
      // A summing type keeps n and weight of the last step alone. With a weight of 2 in each step,
      // the sums 2, 4 and 6 give 12 / 2 = 6, the sum of the step means; a mean type divides by the
      // collected weight 6 and gives 2.
      if (mean) {
        zones[i].n += runningN[k];
        zones[i].RelCellSum += runningWeight[k];
      }
    }
  }
  if (stepCounter != stepsPerRow) {
    if (running) {
      for (int32_t i = 0; i <= zoneCount; ++i) {
        const auto k = static_cast<size_t>(i);
        runningN[k] = zones[i].n;
        runningSx[k] = zones[i].sx;
        runningWeight[k] = zones[i].RelCellSum;
      }
    }
    return;
  }
  DatedRow& row = StartRow(year, month, day, hour);
  observedYear = year;
  observedMonth = month;
  observedDay = day;
  observedHour = hour;
  for (int32_t i = 1; i <= zoneCount; ++i) {
    const ZoneRecord& z = zones[i];
    // n cancels out, leaving sx / RelCellSum: sx 6, n 3 and weight 1.5 give 2 * 2 = 4. A zone
    // without cells gives 0.
    const double value = z.n > 0 ? (z.sx / z.n) * (z.n / z.RelCellSum) : 0.0;
    StoreZoneValue(row, i, value);
  }
  if (running) {
    std::fill(runningN.begin(), runningN.end(), 0.0);
    std::fill(runningSx.begin(), runningSx.end(), 0.0);
    std::fill(runningWeight.begin(), runningWeight.end(), 0.0);
  }
  stepCounter = 0;
  if (rows >= capacity) Flush();
}

int32_t routstatistic::WriteHeader(std::string_view title, std::string_view module,
                                   StatisticRecord* registry, int32_t registryCapacity) {
  if (Off()) return 0;
  const int32_t first = CreateFileAndRegister(title, module, registry, registryCapacity);
  int32_t observedIndex = -1;
  // The entry directly after the base's own must be free; otherwise the base entry stays alone and
  // -1 is returned. The record points into the observed arrays and observedKey, so these must not
  // be reallocated while it is in use.
  if (first >= 0 && first + 1 < registryCapacity && registry[first + 1].latest == nullptr) {
    observedIndex = first + 1;
    registry[observedIndex] = StatisticRecord{
        observedYear,          observedMonth,         observedDay,
        observedHour,          observedValueCount,    observedLatest.data(),
        observedSecond.data(), observedAreaShares.data(), observedKey.c_str(),
        observedCodes.data()};
  }

  const int32_t columns = ZoneColumnCount();
  line.assign("YY\tMM\tDD\tHH");
  for (int32_t j = 1; j <= columns; ++j) {
    const double code = zones[ZoneOfColumn(j)].zonenwert;
    AppendFormat(line, "\t\"%.0lf\"", code);
    const auto k = static_cast<size_t>(j);
    latest[k] = 0;
    observedLatest[k] = 0;
    codes[k] = static_cast<int32_t>(code);
    observedCodes[k] = static_cast<int32_t>(code);
  }
  line.push_back('\n');
  WriteText(line);

  line.assign(key);
  line.push_back('\n');
  WriteText(line);

  line.assign("--\t--\t--\t--");
  for (int32_t j = 1; j <= columns; ++j) {
    const double area = areas[ZoneOfColumn(j)];
    AppendFormat(line, "\t%.7lf", area);
    areaShares[static_cast<size_t>(j)] = area;
    observedAreaShares[static_cast<size_t>(j)] = area;
  }
  line.push_back('\n');
  WriteText(line);
  Close();
  SignalDefault();
  return observedIndex;
}

// Precision 5 gives 4, 0 gives 0 instead of -1, and 99 gives 15.
int32_t routstatistic::FitDecimals(int32_t precision) {
  return std::clamp(precision - 1, 0, kMaxFitDecimals);
}

void routstatistic::WriteFitStatistics(const FitSumTable& linear,
                                       const FitSumTable& logarithmic) {
  if (Off()) return;
  // The buffered rows go out first so that the fit block ends up below them.
  Flush();
  SignalIgnore();
  Open("a+");

  struct Block {
    const char* label;
    const char* labelAtZero;
    const FitSumTable& sums;
    double (*measure)(const FitSums&);
  };
  const Block blocks[] = {
      {"lin. R-square", "LIN. R-SQUARE", linear, RSquare},
      {"log. R-square", "LOG. R-SQUARE", logarithmic, RSquare},
      {"coeff.var.lin", "COEFF.VAR.LIN", linear, CoefficientOfVariation},
      {"coeff.var.log", "COEFF.VAR.LOG", logarithmic, CoefficientOfVariation},
  };
  const int32_t decimals = FitDecimals(precision);
  const int32_t columns = ZoneColumnCount();

  line.assign(kDashLine);
  WriteText(line);
  for (const Block& block : blocks) {
    for (int32_t j = 0; j < kFitShiftCount; ++j) {
      const int32_t shift = j - kFitMaxShift;
      const std::vector<FitSums>& sums = block.sums[static_cast<size_t>(j)];
      line.clear();
      AppendFormat(line, "%s\t%d", shift == 0 ? block.labelAtZero : block.label, shift);
      for (int32_t c = 1; c <= columns; ++c)
        AppendFormat(line, "\t%.*lf", decimals,
                     block.measure(sums[static_cast<size_t>(ZoneOfColumn(c))]));
      line.push_back('\n');
      WriteText(line);
      // The coefficient of the unshifted comparison is left in the zone
      // records for whoever reads them after the run.
      if (shift == 0 && &block == &blocks[2]) {
        // Zones outside the output list are set too. This overwrites the step sums in the records,
        // so it has to come after the last EndStep.
        for (int32_t i = 1; i <= zoneCount; ++i) {
          zones[i].n = 1;
          zones[i].sx = block.measure(sums[static_cast<size_t>(i)]);
        }
      }
    }
    line.assign(kDashLine);
    WriteText(line);
  }
  Close();
  SignalDefault();
}

void routstatistic::Finish() {
  // Tested before the base call, which sets type to -1. The registry entry points into these
  // arrays and must not be read afterwards.
  if (!Off()) {
    Release(observedLatest);
    Release(observedSecond);
    Release(observedAreaShares);
    Release(observedCodes);
    observedKey.clear();
    observedKey.shrink_to_fit();
  }
  zonalstatistic::Finish();
}
