#include "SubChannelStep.h"

#include <algorithm>

namespace subchannel {

float Largest(const float* values, int32_t S) {
  float m = values[1];
  for (int32_t s = 2; s <= S; ++s) m = std::max(m, values[s]);
  return m;
}

void Delay(float* line, int32_t base, int32_t L, int32_t S, int32_t D, const float* in,
           int32_t& end) {
  const int32_t R = base + S + D + 1;  // where this step's inflow begins
  if (R > end + 1) {
    // The delay has grown: this step's inflow is spread evenly over the gap
    // and its own positions, so the wave slows down without a pause and
    // without water that did not enter.
    const int32_t n = R + S - end - 1;
    double volume = 0;
    for (int32_t s = 1; s <= S; ++s) volume += static_cast<double>(in[s]);
    const auto share = static_cast<float>(volume / n);
    double placed = 0;
    for (int32_t j = end + 1; j < R + S - 1; ++j) {
      line[j] = share;
      placed += static_cast<double>(share);
    }
    line[R + S - 1] = static_cast<float>(volume - placed);
  } else {
    for (int32_t j = R; j < R + S; ++j) {
      const float value = in[j - R + 1];
      // The delay has shrunk: a value not yet delivered takes the new one
      // in addition.
      line[j] = j <= end ? line[j] + value : value;
    }
  }
  for (int32_t m = base + 1; m <= base + L; ++m) line[m] = line[m + S];
  // A delay shrunk by more than a step keeps its later values pending.
  end = std::max(R + S - 1, end) - S;
}

void Retain(const float* y, int32_t S, float fs, float fp, float ah, float av, float* qaus,
            float* out) {
  const double ahRest = 1.0 - static_cast<double>(ah);
  const double avRest = 1.0 - static_cast<double>(av);
  // The part of the held water that leaves in one step is 1 - a of the
  // storage's factor: a changed share scales what the previous outflow
  // stands for by the ratio of the new part to the old one.
  double release = 1;
  if (fs != fp) {
    const double restNow =
        (1.0 - static_cast<double>(fs)) * ahRest + static_cast<double>(fs) * avRest;
    const double restBefore =
        (1.0 - static_cast<double>(fp)) * ahRest + static_cast<double>(fp) * avRest;
    // a storage that released nothing holds no count of its water
    if (restBefore > 0) release = restNow / restBefore;
  }
  for (int32_t s = 1; s <= S; ++s) {
    const float ym = y[s] * (1 - fs);
    const float zm = qaus[s] * (1 - fp);
    const float yf = y[s] * fs;
    const float zf = qaus[s] * fp;
    const float mainStored = ah * zm;
    const float floodStored = zf * av;
    const double o =
        release == 1
            ? static_cast<double>(ym) * ahRest + static_cast<double>(mainStored) +
                  static_cast<double>(yf) * avRest + static_cast<double>(floodStored)
            : static_cast<double>(ym) * ahRest + static_cast<double>(yf) * avRest +
                  (static_cast<double>(mainStored) + static_cast<double>(floodStored)) * release;
    out[s] = static_cast<float>(o);
    qaus[s] = out[s];
  }
}

}  // namespace subchannel
