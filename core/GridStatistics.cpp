#include "GridStatistics.h"

#include <cmath>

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
