#include "SnowKernels.h"

#include <algorithm>
#include <cmath>

namespace snowkernel {

namespace {
// A step's melt and refreezing need the temperature and whatever else the
// method reads; a missing value there melts nothing.
bool MeltInputsPresent(const Settings& s, const Weather& w, float t) {
  if (t <= s.nodata) return false;
  if (s.method >= 2 && w.wind <= s.nodata) return false;
  if (s.method >= 4 && w.vapour <= s.nodata) return false;
  return true;
}

// Melt of a whole step above T0 (mm per step), by method; above 4 as 4.
float WholeStepMelt(const Settings& s, const Weather& w, float rmf, float t, float p) {
  const float n = s.stepsPerDay;
  if (s.method == 1) return s.c0 * (t - s.t0) / n;
  const float windFunction = s.c1 + s.c2 * w.wind;
  if (s.method == 2) return windFunction * (t - s.t0) / n;
  // The threshold in double, rounded to the precision of P, so that a P of
  // exactly 2.4 / n is dry weather.
  if (p > static_cast<float>(2.4 / static_cast<double>(n))) {
    // Wet weather: uses T itself, not T - T0.
    const float es = s.method == 3 ? SaturationVaporPressure(t) : w.vapour;
    const double td = t, nd = n;
    const auto first = static_cast<float>(1.2 * td / nd);
    const float second = windFunction * t / n;
    const auto third =
        static_cast<float>(windFunction * (static_cast<double>(es) - 6.11) / (0.662 * nd));
    const auto fourth = static_cast<float>(0.0125 * static_cast<double>(p) * td);
    return first + second + third + fourth;
  }
  const float c = w.hasFactor ? (w.factor + 1) * 0.5f : 1.0f;
  return (t - s.t0) * c * rmf / n;
}
}  // namespace

float SaturationVaporPressure(float t) {
  const double td = t;
  return static_cast<float>(6.1078 * std::exp(21.874 * td / (td + 265.5)));
}

float SnowFraction(const Settings& s, float t, bool lake) {
  if (lake) return 0;
  if (t > s.t0r + s.transzone) return 0;
  if (t <= s.t0r - s.transzone) return 1;
  return (s.t0r + s.transzone - t) / (2 * s.transzone);
}

Share CellMelt(const Settings& s, const Weather& w, float rmf, float t, float x, Pack& pack) {
  Share r;
  const float p = w.precipitation <= s.nodata ? 0.0f : w.precipitation;
  const float f = SnowFraction(s, t, w.lake);
  r.snowFraction = f;
  r.snow = f * p * x;
  pack.solid += r.snow;
  pack.liquid += (1 - f) * p * x;
  if (!MeltInputsPresent(s, w, t)) return r;
  if (t <= s.t0) {
    if (s.method >= 3) {
      const float refreeze = std::fabs(s.crfr * rmf * (t - s.t0) / s.stepsPerDay) * x;
      if (pack.liquid >= refreeze) {
        pack.liquid -= refreeze;
        pack.solid += refreeze;
      } else {
        pack.solid += pack.liquid;
        pack.liquid = 0;
      }
    }
    return r;
  }
  if (pack.solid <= 0) return r;
  r.melt = WholeStepMelt(s, w, rmf, t, p) * x;
  return r;
}

StepOut PackStep(const Settings& s, const Weather& w, float rmf, float t, float tNight,
                 bool split, float nightFraction, float dayFraction, Pack& pack) {
  StepOut o;
  const float p = w.precipitation <= s.nodata ? 0.0f : w.precipitation;
  float m = 0;
  if (split) {
    const Share night = CellMelt(s, w, rmf, tNight, nightFraction, pack);
    const Share day = CellMelt(s, w, rmf, t, dayFraction, pack);
    m = night.melt + day.melt;
    // What entered the pack as snow over both shares, the rest as rain.
    o.snowRate = night.snow + day.snow;
    o.rainRate = p - o.snowRate;
  } else {
    const Share whole = CellMelt(s, w, rmf, t, 1, pack);
    m = whole.melt;
    o.snowRate = whole.snowFraction * p;
    o.rainRate = (1 - whole.snowFraction) * p;
  }
  if (m > pack.solid) m = pack.solid;
  // A negative melt (wet weather below 0 degC) freezes at most the liquid water.
  if (m < -pack.liquid) m = -pack.liquid;
  pack.liquid += m;
  pack.solid -= m;
  const float capacity = pack.solid * s.cwh;
  if (pack.liquid > capacity) {
    o.outflow = pack.liquid - capacity;
    if (m > 0) o.meltOnly = o.outflow;
    pack.liquid = capacity;
  }
  Bookkeeping(s, t, p, pack, o);
  return o;
}

void Bookkeeping(const Settings& s, float t, float p, Pack& pack, StepOut& o) {
  const float total = pack.solid + pack.liquid;
  const float perStep = 1.0f / s.stepsPerDay;
  o.daysSnow = total > 5 ? perStep : 0.0f;
  if (t <= s.t0r + s.transzone && p > 1 && total > 5)
    pack.age = 0;
  else
    pack.age += perStep;
  if (total > 5) {
    o.snowAlbedo = true;
    o.albedo = SnowAlbedo(s, pack.age, t);
  }
}

float SnowAlbedo(const Settings& s, float age, float t) {
  const double k = t > 0 ? -0.05 : -0.12;
  const double low = s.albedoMin, high = s.albedoMax;
  return static_cast<float>(low + (high - low) * std::exp(k * static_cast<double>(age)));
}

float SeasonalFactor(float mean, float amplitude, int32_t dayOfYear) {
  return mean + amplitude * std::sin(static_cast<float>(dayOfYear - 80) * 0.017214205f);
}

int32_t SeasonalDayOfYear(int64_t day, int64_t month) {
  static constexpr int32_t kLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t d = day;
  const int64_t months = std::clamp<int64_t>(month - 1, 0, 11);
  for (int64_t k = 0; k < months; ++k) d += kLength[k];
  return static_cast<int32_t>(d);
}

}  // namespace snowkernel
