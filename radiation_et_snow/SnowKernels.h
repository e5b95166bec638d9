#pragma once
#include <cmath>
#include <cstdint>

// The snow pack of one cell: rain/snow split, melt and refreezing, the
// water the pack cannot hold, snow days, snow age and snow albedo. Pure
// functions of their arguments; no allocation, no look-up, no output.
namespace snowkernel {

// Settings of the "[snow_model]" section that the cell computation reads.
struct Settings {
  int32_t method = 1;      // 1 degree-day, 2 with wind, 3 wet/dry weather, 4 with vapour pressure
  float transzone = 0;     // half width of the rain/snow transition, degC
  float t0r = 0;           // rain/snow threshold, degC
  float t0 = 0;            // melt threshold, degC
  float cwh = 0;           // liquid holding capacity, fraction of the solid storage
  float crfr = 0;          // refreezing coefficient
  float c0 = 0;            // degree-day factor, mm / (degC day)
  float c1 = 0, c2 = 0;    // wind function c1 + c2 * u, mm / (degC day)
  float albedoMin = 0;     // old snow
  float albedoMax = 0;     // fresh snow
  float stepsPerDay = 1;   // n = 1440 / interval
  float nodata = -9999;
};

// The weather of one cell in one step (nodata where a grid has none).
struct Weather {
  float precipitation = 0;  // mm per step
  float wind = 0;           // m/s (methods 2 and up)
  float vapour = 0;         // hPa (methods 4 and up)
  float factor = 0;         // radiation-correction factor, when there is one
  bool hasFactor = false;
  bool lake = false;        // the lake rule makes every drop rain
};

// The pack's state, mm (the age in days).
struct Pack {
  float solid = 0;   // SSNOW
  float liquid = 0;  // SLIQ
  float age = 0;
};

// What one share of a step adds to the pack and what it would melt.
struct Share {
  float snowFraction = 0;  // f
  float snow = 0;          // f * P * x, mm, added to the solid storage
  float melt = 0;          // M * x, mm (negative: liquid water freezes)
};

// Results of a cell's step, mm per step unless said.
struct StepOut {
  float outflow = 0;    // "snowcover_outflow"
  float meltOnly = 0;   // "melt_from_snowcover"
  float snowRate = 0;
  float rainRate = 0;
  float daysSnow = 0;   // days
  bool snowAlbedo = false;  // the pack decides the albedo (else the land use)
  float albedo = 0;     // when snowAlbedo
};

// Saturation vapour pressure over ice, hPa, for T in degC.
float SaturationVaporPressure(float t);

// Share of the precipitation that falls as snow at T.
float SnowFraction(const Settings& s, float t, bool lake);

// Adds the share x of the step's precipitation to the pack, refreezes in
// cold periods (methods 3 and 4) and returns the melt the share would
// produce. rmf is the seasonal melt factor of the day. Where T or an input
// the method reads is nodata, nothing melts or refreezes.
Share CellMelt(const Settings& s, const Weather& w, float rmf, float t, float x, Pack& pack);

// One step of a snow-pack cell: one share (split false) or a night share
// at tNight and a day share at t; then the melt, the outflow above the
// holding capacity and the bookkeeping of days, age and albedo.
StepOut PackStep(const Settings& s, const Weather& w, float rmf, float t, float tNight,
                 bool split, float nightFraction, float dayFraction, Pack& pack);

// Snow days, snow age and the snow albedo of a pack after its step, at air
// temperature T and precipitation P (nodata as 0); the albedo only above
// 5 mm.
void Bookkeeping(const Settings& s, float t, float p, Pack& pack, StepOut& o);

// Albedo of a pack of the given age (days) at air temperature T.
float SnowAlbedo(const Settings& s, float age, float t);

// ---- the per-cell steps, inline so that the cell loops take them in place

// The melt of a step, for CellMelt alone.
namespace melt {
// A step's melt and refreezing need the temperature and whatever else the
// method reads; a missing value there melts nothing.
inline bool MeltInputsPresent(const Settings& s, const Weather& w, float t) {
  if (t <= s.nodata) return false;
  if (s.method >= 2 && w.wind <= s.nodata) return false;
  if (s.method >= 4 && w.vapour <= s.nodata) return false;
  return true;
}

// Melt of a whole step above T0 (mm per step), by method; above 4 as 4.
inline float WholeStepMelt(const Settings& s, const Weather& w, float rmf, float t, float p) {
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
}  // namespace melt

inline float SaturationVaporPressure(float t) {
  const double td = t;
  return static_cast<float>(6.1078 * std::exp(21.874 * td / (td + 265.5)));
}

inline float SnowFraction(const Settings& s, float t, bool lake) {
  if (lake) return 0;
  if (t > s.t0r + s.transzone) return 0;
  if (t <= s.t0r - s.transzone) return 1;
  return (s.t0r + s.transzone - t) / (2 * s.transzone);
}

inline Share CellMelt(const Settings& s, const Weather& w, float rmf, float t, float x, Pack& pack) {
  Share r;
  const float p = w.precipitation <= s.nodata ? 0.0f : w.precipitation;
  const float f = SnowFraction(s, t, w.lake);
  r.snowFraction = f;
  r.snow = f * p * x;
  pack.solid += r.snow;
  pack.liquid += (1 - f) * p * x;
  if (!melt::MeltInputsPresent(s, w, t)) return r;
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
  r.melt = melt::WholeStepMelt(s, w, rmf, t, p) * x;
  return r;
}

inline StepOut PackStep(const Settings& s, const Weather& w, float rmf, float t, float tNight,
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

inline void Bookkeeping(const Settings& s, float t, float p, Pack& pack, StepOut& o) {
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

inline float SnowAlbedo(const Settings& s, float age, float t) {
  const double k = t > 0 ? -0.05 : -0.12;
  const double low = s.albedoMin, high = s.albedoMax;
  return static_cast<float>(low + (high - low) * std::exp(k * static_cast<double>(age)));
}


// A seasonal factor of the day of the year: mean + amplitude * sin((d - 80) w).
float SeasonalFactor(float mean, float amplitude, int32_t dayOfYear);

// Day of the year with February at 28 days, for the seasonal factors.
int32_t SeasonalDayOfYear(int64_t day, int64_t month);

}  // namespace snowkernel
