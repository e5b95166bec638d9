#pragma once
#include "Lanes.h"

// Per-cell kernels of the aggregated grid output. A value equal to nodata is
// no value: it is neither summed nor counted nor taken as an extreme (the
// sums themselves are added in the output's row loops).
namespace gridaggregation {

// Sum or mean over the values counted; nodata when there was none. The
// mean is made either way and the choice is one of bits, so that a row
// loop takes several cells at once.
inline double Result(double sum, double count, bool mean, float nodata) {
  const double value = mean ? sum / count : sum;
  return lanes::ChooseBits(count == 0, static_cast<double>(nodata), value);
}

// minimum and maximum hold nodata until the first value.
inline void TakeMinimum(float value, float nodata, float& minimum) {
  if (value != nodata && (minimum == nodata || value < minimum)) minimum = value;
}

inline void TakeMaximum(float value, float nodata, float& maximum) {
  if (value != nodata && (maximum == nodata || value > maximum)) maximum = value;
}

// Mean over a vegetation period of duration days; nodata when it lasted 0 days.
inline double VegetationMean(double sum, float duration, float nodata) {
  if (duration == 0) return nodata;
  return sum / duration;
}

}  // namespace gridaggregation
