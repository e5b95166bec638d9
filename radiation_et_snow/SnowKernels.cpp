/*
 * Gives a sinusoidal seasonal factor, equal to its mean on day 80, and the day count it takes.
 */
#include "SnowKernels.h"

#include <algorithm>
#include <cmath>

namespace snowkernel {

float SeasonalFactor(float mean, float amplitude, int32_t dayOfYear) {
  return mean + amplitude * std::sin(static_cast<float>(dayOfYear - 80) * 0.017214205f);
}

int32_t SeasonalDayOfYear(int64_t day, int64_t month) {
  static constexpr int32_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t d = day;
  // 1 March gives 1 + 31 + 28 = 60; the clamp keeps k inside kLength.
  const int64_t months = std::clamp<int64_t>(month - 1, 0, 11);
  for (int64_t k = 0; k < months; ++k) d += kLength[k];
  return static_cast<int32_t>(d);
}

}  // namespace snowkernel
