#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/Lanes.h"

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

// The lane helpers are inlined, so no call passes a wide vector (see
// core/Lanes.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The kernels below are written once over their lane type F: float for one
// cell, lanes::Floats for cells side by side (core/Lanes.h). Where the text
// chooses, both sides are taken and Select keeps the one the cell takes;
// exp stays libm's, one lane at a time and only in the lanes that need it.
using lanes::FloatLanes;
using lanes::MaskOf;

// The weather of one cell in one step (nodata where a grid has none).
template <class F>
struct WeatherOf {
  F precipitation{};        // mm per step
  F wind{};                 // m/s (methods 2 and up)
  F vapour{};               // hPa (methods 4 and up)
  F factor{};               // radiation-correction factor, when there is one
  bool hasFactor = false;
  MaskOf<F> lake{};         // the lake rule makes every drop rain
};
using Weather = WeatherOf<float>;

// The pack's state, mm (the age in days).
template <class F>
struct PackOf {
  F solid{};   // SSNOW
  F liquid{};  // SLIQ
  F age{};
};
using Pack = PackOf<float>;

// What one share of a step adds to the pack and what it would melt.
template <class F>
struct ShareOf {
  F snowFraction{};  // f
  F snow{};          // f * P * x, mm, added to the solid storage
  F melt{};          // M * x, mm (negative: liquid water freezes)
};
using Share = ShareOf<float>;

// Results of a cell's step, mm per step unless said.
template <class F>
struct StepOutOf {
  F outflow{};    // "snowcover_outflow"
  F meltOnly{};   // "melt_from_snowcover"
  F snowRate{};
  F rainRate{};
  F daysSnow{};   // days
  MaskOf<F> snowAlbedo{};  // the pack decides the albedo (else the land use)
  F albedo{};     // when snowAlbedo
};
using StepOut = StepOutOf<float>;

// Saturation vapour pressure over ice, hPa, for T in degC.
float SaturationVaporPressure(float t);

// Share of the precipitation that falls as snow at T.
template <FloatLanes F, class M>
F SnowFraction(const Settings& s, const F& t, const M& lake);

// Adds the share x of the step's precipitation to the pack, refreezes in
// cold periods (methods 3 and 4) and returns the melt the share would
// produce. rmf is the seasonal melt factor of the day. Where T or an input
// the method reads is nodata, nothing melts or refreezes.
template <FloatLanes F>
ShareOf<F> CellMelt(const Settings& s, const WeatherOf<F>& w, float rmf, const F& t, float x,
                    PackOf<F>& pack);

// One step of a snow-pack cell: one share (split false) or a night share
// at tNight and a day share at t; then the melt, the outflow above the
// holding capacity and the bookkeeping of days, age and albedo.
template <FloatLanes F>
StepOutOf<F> PackStep(const Settings& s, const WeatherOf<F>& w, float rmf, const F& t,
                      const F& tNight, bool split, float nightFraction, float dayFraction,
                      PackOf<F>& pack);

// PackStep without the snow albedo: o.albedo stays 0, PackAlbedo gives it.
// A row of cells can then store all else first, so that the albedo's calls
// of exp find few values to keep across them.
template <FloatLanes F>
StepOutOf<F> PackStepBeforeAlbedo(const Settings& s, const WeatherOf<F>& w, float rmf,
                                  const F& t, const F& tNight, bool split, float nightFraction,
                                  float dayFraction, PackOf<F>& pack);

// Snow days, snow age and the snow albedo of a pack after its step, at air
// temperature T and precipitation P (nodata as 0); the albedo only above
// 5 mm.
template <FloatLanes F>
void Bookkeeping(const Settings& s, const F& t, const F& p, PackOf<F>& pack, StepOutOf<F>& o);

// Bookkeeping without the albedo.
template <FloatLanes F>
void BookkeepingBeforeAlbedo(const Settings& s, const F& t, const F& p, PackOf<F>& pack,
                             StepOutOf<F>& o);

// The snow albedo of the lanes where the pack decides it (covered, else 0),
// of a pack of the given age at air temperature T.
template <FloatLanes F>
F PackAlbedo(const Settings& s, const MaskOf<F>& covered, const F& age, const F& t);

// Albedo of a pack of the given age (days) at air temperature T.
float SnowAlbedo(const Settings& s, float age, float t);

// The same for one cell.
inline float SnowFraction(const Settings& s, float t, bool lake) {
  return SnowFraction<float, bool>(s, t, lake);
}
inline Share CellMelt(const Settings& s, const Weather& w, float rmf, float t, float x,
                      Pack& pack) {
  return CellMelt<float>(s, w, rmf, t, x, pack);
}
inline StepOut PackStep(const Settings& s, const Weather& w, float rmf, float t, float tNight,
                        bool split, float nightFraction, float dayFraction, Pack& pack) {
  return PackStep<float>(s, w, rmf, t, tNight, split, nightFraction, dayFraction, pack);
}
inline void Bookkeeping(const Settings& s, float t, float p, Pack& pack, StepOut& o) {
  Bookkeeping<float>(s, t, p, pack, o);
}

// ---- the per-cell steps, inline so that the cell loops take them in place

namespace lanewise {
// Both masks.
template <class M>
inline __attribute__((always_inline)) M Both(const M& a, const M& b) {
  if constexpr (std::is_same_v<M, bool>)
    return a && b;
  else
    return a & b;
}
// Whether the mask holds in any lane: work no lane keeps is skipped.
template <class M>
inline __attribute__((always_inline)) bool Any(const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    return m;
#if defined(__SSE__)
  } else if constexpr (sizeof(M) == 16 && sizeof(lanes::Floats) == 16) {
    // the sign bits of the four lanes at once
    return __builtin_ia32_movmskps(lanes::Load<lanes::Floats>(&m)) != 0;
#endif
  } else {
    auto any = m[0];
    for (int32_t j = 1; j < lanes::kWidth; ++j) any |= m[j];
    return any != 0;
  }
}
// f of the lanes where m holds, 0 in the others, which skip f.
template <class F, class M, class Fn>
inline __attribute__((always_inline)) F Where(const M& m, Fn&& f) {
  if constexpr (lanes::kScalar<F>) {
    return m ? f(0) : F{};
  } else {
    F r{};
    if (!Any(m)) return r;  // the common group of cells none of which takes f
    for (int32_t j = 0; j < lanes::kWidth; ++j)
      if (m[j] != 0) r[j] = f(j);
    return r;
  }
}
// Lane j of v (v itself for one cell).
template <class F>
inline __attribute__((always_inline)) float Lane(const F& v, int32_t j) {
  if constexpr (lanes::kScalar<F>) {
    (void)j;
    return v;
  } else {
    return v[j];
  }
}
}  // namespace lanewise

// The melt of a step, for CellMelt alone.
namespace melt {
// A step's melt and refreezing need the temperature and whatever else the
// method reads; a missing value there melts nothing.
template <class F>
inline MaskOf<F> MeltInputsPresent(const Settings& s, const WeatherOf<F>& w, const F& t) {
  MaskOf<F> present = lanes::Not(t <= s.nodata);
  if (s.method >= 2) present = lanewise::Both(present, lanes::Not(w.wind <= s.nodata));
  if (s.method >= 4) present = lanewise::Both(present, lanes::Not(w.vapour <= s.nodata));
  return present;
}

// Melt of a whole step above T0 (mm per step), by method; above 4 as 4;
// the saturation vapour pressure only in the lanes that melt; a weather in
// which no lane melts is skipped.
template <class F>
inline F WholeStepMelt(const Settings& s, const WeatherOf<F>& w, float rmf, const F& t,
                       const F& p, const MaskOf<F>& melts) {
  const float n = s.stepsPerDay;
  if (s.method == 1) return s.c0 * (t - s.t0) / n;
  const F windFunction = s.c1 + s.c2 * w.wind;
  if (s.method == 2) return windFunction * (t - s.t0) / n;
  // The threshold in double, rounded to the precision of P, so that a P of
  // exactly 2.4 / n is dry weather.
  const MaskOf<F> wet = p > static_cast<float>(2.4 / static_cast<double>(n));
  const MaskOf<F> wetMelts = lanewise::Both(melts, wet);
  F wetMelt{}, dry{};
  if (lanewise::Any(wetMelts)) {
    // Wet weather: uses T itself, not T - T0.
    const F es = s.method == 3 ? lanewise::Where<F>(wetMelts,
                                                    [&](int32_t j) {
                                                      return SaturationVaporPressure(
                                                          lanewise::Lane(t, j));
                                                    })
                               : w.vapour;
    const auto td = lanes::Wide(t);
    const double nd = n;
    const F first = lanes::Narrow(1.2 * td / nd);
    const F second = windFunction * t / n;
    const F third = lanes::Narrow(lanes::Wide(windFunction) * (lanes::Wide(es) - 6.11) /
                                  (0.662 * nd));
    const F fourth = lanes::Narrow(0.0125 * lanes::Wide(p) * td);
    wetMelt = first + second + third + fourth;
  }
  if (lanewise::Any(lanewise::Both(melts, lanes::Not(wet)))) {
    // Dry weather: the degree-day melt, weighed by the radiation correction.
    dry = w.hasFactor ? (t - s.t0) * ((w.factor + 1) * 0.5f) * rmf / n : (t - s.t0) * rmf / n;
  }
  return lanes::Select(wet, wetMelt, dry);
}
}  // namespace melt

inline float SaturationVaporPressure(float t) {
  const double td = t;
  return static_cast<float>(6.1078 * std::exp(21.874 * td / (td + 265.5)));
}

template <FloatLanes F, class M>
inline F SnowFraction(const Settings& s, const F& t, const M& lake) {
  const F one = lanes::Broadcast<F>(1.0);
  const F between = (s.t0r + s.transzone - t) / (2 * s.transzone);
  const F f = lanes::Select(t > s.t0r + s.transzone, F{},
                            lanes::Select(t <= s.t0r - s.transzone, one, between));
  return lanes::Select(lake, F{}, f);
}

template <FloatLanes F>
inline ShareOf<F> CellMelt(const Settings& s, const WeatherOf<F>& w, float rmf, const F& t,
                           float x, PackOf<F>& pack) {
  ShareOf<F> r;
  const F p = lanes::Select(w.precipitation <= s.nodata, F{}, w.precipitation);
  const F f = SnowFraction(s, t, w.lake);
  r.snowFraction = f;
  r.snow = f * p * x;
  pack.solid += r.snow;
  pack.liquid += (1 - f) * p * x;
  const MaskOf<F> present = melt::MeltInputsPresent(s, w, t);
  const MaskOf<F> cold = t <= s.t0;
  const MaskOf<F> freezes = lanewise::Both(present, cold);
  if (s.method >= 3 && lanewise::Any(freezes)) {
    const F refreeze = lanes::EachLane(s.crfr * rmf * (t - s.t0) / s.stepsPerDay,
                                       [](auto v) { return std::fabs(v); }) *
                       x;
    const MaskOf<F> enough = pack.liquid >= refreeze;
    const F solid = lanes::Select(enough, pack.solid + refreeze, pack.solid + pack.liquid);
    const F liquid = lanes::Select(enough, pack.liquid - refreeze, F{});
    pack.solid = lanes::Select(freezes, solid, pack.solid);
    pack.liquid = lanes::Select(freezes, liquid, pack.liquid);
  }
  const MaskOf<F> melts =
      lanewise::Both(lanewise::Both(present, lanes::Not(cold)), lanes::Not(pack.solid <= 0));
  if (lanewise::Any(melts))
    r.melt = lanes::Select(melts, melt::WholeStepMelt(s, w, rmf, t, p, melts) * x, F{});
  return r;
}

template <FloatLanes F>
inline StepOutOf<F> PackStep(const Settings& s, const WeatherOf<F>& w, float rmf, const F& t,
                             const F& tNight, bool split, float nightFraction,
                             float dayFraction, PackOf<F>& pack) {
  StepOutOf<F> o =
      PackStepBeforeAlbedo(s, w, rmf, t, tNight, split, nightFraction, dayFraction, pack);
  o.albedo = PackAlbedo<F>(s, o.snowAlbedo, pack.age, t);
  return o;
}

template <FloatLanes F>
inline StepOutOf<F> PackStepBeforeAlbedo(const Settings& s, const WeatherOf<F>& w, float rmf,
                                         const F& t, const F& tNight, bool split,
                                         float nightFraction, float dayFraction,
                                         PackOf<F>& pack) {
  StepOutOf<F> o;
  const F p = lanes::Select(w.precipitation <= s.nodata, F{}, w.precipitation);
  F m{};
  if (split) {
    const ShareOf<F> night = CellMelt(s, w, rmf, tNight, nightFraction, pack);
    const ShareOf<F> day = CellMelt(s, w, rmf, t, dayFraction, pack);
    m = night.melt + day.melt;
    // What entered the pack as snow over both shares, the rest as rain.
    o.snowRate = night.snow + day.snow;
    o.rainRate = p - o.snowRate;
  } else {
    const ShareOf<F> whole = CellMelt(s, w, rmf, t, 1, pack);
    m = whole.melt;
    o.snowRate = whole.snowFraction * p;
    o.rainRate = (1 - whole.snowFraction) * p;
  }
  m = lanes::Select(m > pack.solid, pack.solid, m);
  // A negative melt (wet weather below 0 degC) freezes at most the liquid water.
  m = lanes::Select(m < -pack.liquid, -pack.liquid, m);
  pack.liquid += m;
  pack.solid -= m;
  const F capacity = pack.solid * s.cwh;
  const MaskOf<F> over = pack.liquid > capacity;
  o.outflow = lanes::Select(over, pack.liquid - capacity, F{});
  o.meltOnly = lanes::Select(lanewise::Both(over, m > 0), o.outflow, F{});
  pack.liquid = lanes::Select(over, capacity, pack.liquid);
  BookkeepingBeforeAlbedo(s, t, p, pack, o);
  return o;
}

template <FloatLanes F>
inline void Bookkeeping(const Settings& s, const F& t, const F& p, PackOf<F>& pack,
                        StepOutOf<F>& o) {
  BookkeepingBeforeAlbedo(s, t, p, pack, o);
  o.albedo = PackAlbedo<F>(s, o.snowAlbedo, pack.age, t);
}

template <FloatLanes F>
inline void BookkeepingBeforeAlbedo(const Settings& s, const F& t, const F& p, PackOf<F>& pack,
                                    StepOutOf<F>& o) {
  const F total = pack.solid + pack.liquid;
  const float perStep = 1.0f / s.stepsPerDay;
  const MaskOf<F> covered = total > 5;
  o.daysSnow = lanes::Select(covered, lanes::Broadcast<F>(perStep), F{});
  const MaskOf<F> fresh =
      lanewise::Both(lanewise::Both(t <= s.t0r + s.transzone, p > 1), covered);
  pack.age = lanes::Select(fresh, F{}, pack.age + perStep);
  o.snowAlbedo = covered;
}

template <FloatLanes F>
inline F PackAlbedo(const Settings& s, const MaskOf<F>& covered, const F& age, const F& t) {
  return lanewise::Where<F>(covered, [&](int32_t j) {
    return SnowAlbedo(s, lanewise::Lane(age, j), lanewise::Lane(t, j));
  });
}

inline float SnowAlbedo(const Settings& s, float age, float t) {
  const double k = t > 0 ? -0.05 : -0.12;
  const double low = s.albedoMin, high = s.albedoMax;
  return static_cast<float>(low + (high - low) * std::exp(k * static_cast<double>(age)));
}

#pragma GCC diagnostic pop

// A seasonal factor of the day of the year: mean + amplitude * sin((d - 80) w).
float SeasonalFactor(float mean, float amplitude, int32_t dayOfYear);

// Day of the year with February at 28 days, for the seasonal factors.
int32_t SeasonalDayOfYear(int64_t day, int64_t month);

}  // namespace snowkernel
