#include "GridStatistics.h"

#include <cmath>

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
    const float variance =
        (static_cast<float>(sumOfSquares) - sumF * sumF / countF) / (countF - 1.0f);
    s.stddev = variance > 0 ? std::sqrt(variance) : variance;
  } else {
    s.stddev = -9999.0f;
  }
  return s;
}
