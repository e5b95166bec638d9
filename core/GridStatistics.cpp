#include "GridStatistics.h"

#include <cmath>
#include <limits>
#include <type_traits>

#include "Lanes.h"
#include "WideVectors.h"

namespace {
// Relative agreement at which the single-precision variance still stands,
// so that ordinary grids keep the header they always had.
constexpr double kAgreement = 1.0e-4;
}  // namespace

GridStats GridStatistics::Get() const {
  GridStats s{};
  s.count = static_cast<float>(count);
  s.minimum = static_cast<float>(minimum);
  s.maximum = static_cast<float>(maximum);
  s.sum = static_cast<float>(sum);
  s.mean = count > 0 ? static_cast<float>(sum / count) : -9999.0f;
  if (count > 2) {
    const float sumF = static_cast<float>(sum);
    const float countF = static_cast<float>(count);
    float variance =
        (static_cast<float>(sumOfSquares) - sumF * sumF / countF) / (countF - 1.0f);
    const double stable =
        (shiftedSumOfSquares - shiftedSum * shiftedSum / count) / (count - 1.0);
    if (!(std::fabs(static_cast<double>(variance) - stable) <= kAgreement * stable))
      variance = static_cast<float>(stable);
    s.stddev = variance > 0 ? std::sqrt(variance) : 0.0f;
  } else {
    s.stddev = -9999.0f;
  }
  return s;
}

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using lanes::Doubles;
using Mask = lanes::MaskOf<Doubles>;

// The accumulators of the grids side by side. An extreme starts at the
// infinity every value passes, so that the first counted value takes it
// as Take's first value does; a lane that counted nothing gets its zeros
// back.
struct LaneSums {
  Doubles count, minimum, maximum, sum, sumOfSquares, shift, shiftedSum, shiftedSumOfSquares;
  Mask seen;
};

// One row's cells into s, the steps of Take on every lane, its branches
// as choices. A lane's shift is its first counted value: until every lane
// has one, each cell looks for it; after that no cell needs to.
template <bool unitWeight>
inline __attribute__((always_inline)) void AddCells(LaneSums& s, const Doubles& above,
                                                    const float* const* rows,
                                                    const float* weights, int32_t first,
                                                    int32_t last) {
  const float* const r0 = rows[0];
  const float* const r1 = rows[1];
  const float* const r2 = rows[2];
  const float* const r3 = rows[3];
  Doubles count = s.count, minimum = s.minimum, maximum = s.maximum, sum = s.sum;
  Doubles sumOfSquares = s.sumOfSquares, shift = s.shift, shiftedSum = s.shiftedSum;
  Doubles shiftedSumOfSquares = s.shiftedSumOfSquares;
  Mask seen = s.seen;
  const Doubles one = lanes::Broadcast<Doubles>(1.0);
  const Doubles highest = lanes::Broadcast<Doubles>(std::numeric_limits<double>::infinity());
  const Doubles lowest = -highest;
  const auto add = [&](int32_t j, auto seeking) __attribute__((always_inline)) {
    const Doubles value = lanes::Wide(lanes::Floats{r0[j], r1[j], r2[j], r3[j]});
    const double w = unitWeight ? 1.0 : weights[j];
    const Doubles weight = unitWeight ? one : Doubles{w, w, w, w};
    const Mask counted = value > above;
    count = lanes::Select(counted, count + weight, count);
    sum = lanes::Select(counted, sum + (unitWeight ? value : value * weight), sum);
    const Doubles weightedValue = unitWeight ? value : weight * value;
    sumOfSquares = lanes::Select(counted, sumOfSquares + weightedValue * value, sumOfSquares);
    // A value not counted is beyond either extreme.
    const Doubles low = lanes::Select(counted, value, highest);
    const Doubles high = lanes::Select(counted, value, lowest);
    minimum = lanes::Select(low < minimum, low, minimum);
    maximum = lanes::Select(high > maximum, high, maximum);
    if constexpr (decltype(seeking)::value) {
      shift = lanes::Select(seen, shift, value);
      seen |= counted;
    }
    const Doubles deviation = value - shift;
    const Doubles weightedDeviation = unitWeight ? deviation : weight * deviation;
    shiftedSum = lanes::Select(counted, shiftedSum + weightedDeviation, shiftedSum);
    shiftedSumOfSquares = lanes::Select(
        counted, shiftedSumOfSquares + weightedDeviation * deviation, shiftedSumOfSquares);
  };
  int32_t j = first;
  for (; j <= last && (seen[0] & seen[1] & seen[2] & seen[3]) == 0; ++j) add(j, std::true_type{});
  for (; j <= last; ++j) add(j, std::false_type{});
  s = LaneSums{count, minimum, maximum, sum, sumOfSquares, shift, shiftedSum,
               shiftedSumOfSquares, seen};
}
}  // namespace

TALVO_WIDE_CLONES
void AddRowsSideBySide(GridStatistics* const* stats, const float* const* rows, int32_t n,
                       const float* weights, int32_t first, int32_t last) {
  // One grid alone runs its chains at their own pace, with fewer steps
  // than a lane vector of which it would use one lane.
  if (n == 1 || !lanes::SideBySide()) {
    for (int32_t k = 0; k < n; ++k)
      for (int32_t j = first; j <= last; ++j) {
        if (weights != nullptr)
          stats[k]->Add(rows[k][j], weights[j]);
        else
          stats[k]->AddUnitWeight(rows[k][j]);
      }
    return;
  }
  // Lanes beyond n repeat the first grid and are dropped.
  const float* lanesRows[kGridsSideBySide];
  LaneSums s{};
  Doubles above{};
  const double infinity = std::numeric_limits<double>::infinity();
  for (int32_t k = 0; k < kGridsSideBySide; ++k) {
    const int32_t from = k < n ? k : 0;
    const GridStatistics& g = *stats[from];
    lanesRows[k] = rows[from];
    above[k] = g.threshold + 1.0;
    s.count[k] = g.count;
    s.minimum[k] = g.seen ? g.minimum : infinity;
    s.maximum[k] = g.seen ? g.maximum : -infinity;
    s.sum[k] = g.sum;
    s.sumOfSquares[k] = g.sumOfSquares;
    s.shift[k] = g.shift;
    s.shiftedSum[k] = g.shiftedSum;
    s.shiftedSumOfSquares[k] = g.shiftedSumOfSquares;
    s.seen[k] = g.seen ? -1 : 0;
  }
  if (weights != nullptr)
    AddCells<false>(s, above, lanesRows, weights, first, last);
  else
    AddCells<true>(s, above, lanesRows, weights, first, last);
  for (int32_t k = 0; k < n; ++k) {
    GridStatistics& g = *stats[k];
    g.count = s.count[k];
    g.sum = s.sum[k];
    g.sumOfSquares = s.sumOfSquares[k];
    g.shiftedSum = s.shiftedSum[k];
    g.shiftedSumOfSquares = s.shiftedSumOfSquares[k];
    g.seen = s.seen[k] != 0;
    if (g.seen) {
      g.minimum = s.minimum[k];
      g.maximum = s.maximum[k];
      g.shift = s.shift[k];
    }
  }
}
