#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Lanes.h"

// Per-cell pieces of the potential evapotranspiration. Pure functions of
// their arguments: no allocation, no grid look-up. Temperatures in degrees
// C, vapour pressures in hPa, radiation in Wh/m2 per step, evaporation in
// mm per step, resistances in s/m.
namespace etkernel {

// Each formula below is written once over its lane type (core/Lanes.h):
// double for one cell, lanes::Doubles for cells side by side. Always
// inlined: no call passes the wide vectors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Saturation vapour pressure (hPa) over water, rounded to float. Each
// formula with an exponential comes in two halves, the exponent and the
// value from exp of it, so that cells side by side can take their
// exponentials in one run of calls.
template <class D>
inline __attribute__((always_inline)) D SaturationExponentOf(const D& t) {
  return 17.269 * t / (t + 237.3);
}
template <class D>
inline __attribute__((always_inline)) lanes::FloatsOf<D> SaturationVaporPressureOfExp(
    const D& power) {
  return lanes::Narrow(6.1078 * power);
}
template <class D>
inline __attribute__((always_inline)) lanes::FloatsOf<D> SaturationVaporPressureOf(const D& t) {
  return SaturationVaporPressureOfExp(lanes::Exp(SaturationExponentOf(t)));
}
inline float SaturationVaporPressure(float t) {
  return SaturationVaporPressureOf(static_cast<double>(t));
}

// Air pressure (hPa) from elevation z (m) and temperature t.
template <class D>
inline __attribute__((always_inline)) D AirPressureExponentOf(const D& z, const D& t) {
  return -z / (7991 + 29.33 * t);
}
template <class D>
inline __attribute__((always_inline)) D AirPressureOfExp(const D& power) {
  return 1013 * power;
}
template <class D>
inline __attribute__((always_inline)) D AirPressureOf(const D& z, const D& t) {
  return AirPressureOfExp(lanes::Exp(AirPressureExponentOf(z, t)));
}
inline double AirPressure(double z, double t) { return AirPressureOf(z, t); }

// Slope of the saturation curve (hPa/K).
template <class D>
inline __attribute__((always_inline)) D VaporSlopeExponentOf(const D& t) {
  return 17.26 * t / (t + 237.3);
}
template <class D>
inline __attribute__((always_inline)) D VaporSlopeOfExp(const D& power, const D& t) {
  return 25029 * power / ((t + 237.3) * (t + 237.3));
}
template <class D>
inline __attribute__((always_inline)) D VaporSlopeOf(const D& t) {
  return VaporSlopeOfExp(lanes::Exp(VaporSlopeExponentOf(t)), t);
}
inline double VaporSlope(double t) { return VaporSlopeOf(t); }

// Psychrometric constant (hPa/K) at pressure p (hPa).
template <class D>
inline __attribute__((always_inline)) D PsychrometricOf(const D& p, const D& t) {
  return 1.6158 * p / (2500.8 - 2.372 * t);
}
inline double Psychrometric(double p, double t) { return PsychrometricOf(p, t); }

// Latent heat as Wh/m2 per mm of water.
template <class D>
inline __attribute__((always_inline)) D LatentHeatOf(const D& t) {
  return 694.67 - 0.6589 * t;
}
inline double LatentHeat(double t) { return LatentHeatOf(t); }

// The transcendental terms of the land-use parameters. They are the same
// for every cell of a land use on a day, so the step takes them from a
// small per-thread memory of the last arguments (exact bits) and computes
// each only when its argument is new: the values are the functions' own.
inline double RoughnessLog(double z0) { return std::log(20 / z0); }
inline double CoverPower(double laiCover) { return std::pow(0.6, laiCover); }
inline double Extinction(double exponent) { return std::exp(exponent); }

// The roughness's part of the top layer's aerodynamic resistance, the same
// at any wind, from z0 (m) and its log(20 / z0) l (of no matter above 2 m),
// and the resistance at wind u (m/s) from that part.
template <class D>
inline __attribute__((always_inline)) D RoughnessTermOf(const D& z0, const D& l) {
  return lanes::Select(z0 > 2, lanes::Broadcast<D>(25), 4.72 * l * l);
}
template <class D>
inline __attribute__((always_inline)) D TopResistanceOfTermOf(const D& term, const D& u) {
  return term / (1 + 0.54 * u);
}
// Aerodynamic resistance of the top layer at wind u (m/s) from the roughness
// z0 (m) and its log(20 / z0) l (of no matter above 2 m).
template <class D>
inline __attribute__((always_inline)) D TopResistanceOfLogOf(const D& z0, const D& l,
                                                             const D& u) {
  return TopResistanceOfTermOf(RoughnessTermOf(z0, l), u);
}
inline double TopResistanceOfLog(double z0, double l, double u) {
  return TopResistanceOfLogOf(z0, l, u);
}
// Aerodynamic resistance of the top layer at wind u (m/s), roughness z0 (m).
inline double TopResistance(double z0, double u) {
  return TopResistanceOfLog(z0, z0 > 2 ? 0 : RoughnessLog(z0), u);
}

// Canopy resistance; the day form also serves open water at night. pow06
// gives 0.6 to the power of its argument in the lanes of the mask, 0 in
// the others.
template <class D, class Pow06>
inline __attribute__((always_inline)) D CanopyResistanceOf(bool dayForm, const D& lai,
                                                           const D& cover, const D& rsc,
                                                           Pow06&& pow06) {
  using lanes::Broadcast;
  using lanes::Select;
  const auto canopy = (lai > 0) & (cover > 0);
  const D rs = dayForm ? rsc / (1 - pow06(canopy & (rsc > 0), lai * cover))
                       : 1 / (0.0004 * lai * cover);
  return Select(canopy, Select(rsc <= 0, D{}, rs), Select(rsc > 0, Broadcast<D>(2500), D{}));
}
template <class Pow06>
inline double CanopyResistanceWith(bool dayForm, double lai, double cover, double rsc,
                                   Pow06&& pow06) {
  return CanopyResistanceOf(dayForm, lai, cover, rsc,
                            [&](bool m, double x) { return m ? pow06(x) : 0.0; });
}
inline double CanopyResistance(bool dayForm, double lai, double cover, double rsc) {
  return CanopyResistanceWith(dayForm, lai, cover, rsc, CoverPower);
}

// Net longwave radiation (Wh/m2) of a part of the step from the square root
// of the vapour pressure e: stefanHours is the Stefan-Boltzmann constant
// times the step's hours.
template <class D>
inline __attribute__((always_inline)) D NetLongwaveOfRootOf(const D& rootE, float c0, const D& s,
                                                            double stefanHours, double fraction,
                                                            const D& t) {
  const D k = t + 273.15;
  return (0.48 - 0.065 * rootE) * (c0 + (1 - c0) * s) * stefanHours * fraction *
         (k * k * k * k);
}
inline double NetLongwaveOfRoot(double rootE, float c0, double s, double stefanHours,
                                double fraction, double t) {
  return NetLongwaveOfRootOf(rootE, c0, s, stefanHours, fraction, t);
}
inline double NetLongwave(double e, float c0, double s, double stefanHours, double fraction,
                          double t) {
  return NetLongwaveOfRoot(std::sqrt(e), c0, s, stefanHours, fraction, t);
}

#pragma GCC diagnostic pop

// What Penman-Monteith needs of one layer, one cell and one part.
struct LayerInput {
  int32_t layer = 1;    // k, 1 the top layer
  bool day = true;      // day part, else night part
  bool lowest = true;   // the cell's lowest layer
  bool openWater = false;
  bool netRadiation = false;  // the radiation input is net radiation
  double t = 0;         // temperature of the part
  double fraction = 0;  // share of the step (fd or fn)
  double pressure = 0;  // hPa
  double e = 0;         // vapour pressure
  // sqrt(e) where the caller took it once for both parts; below 0 (or NaN)
  // the layer takes it itself
  double rootE = -1;
  float es = 0;         // saturation vapour pressure at t
  double u = 0;         // wind (m/s)
  double z0 = 0, lai = 0, cover = 0, rsc = 0, rsi = 0, res = 0;
  double s = 0;         // relative sunshine
  double rns = 0;       // net shortwave (Wh/m2 per step)
  double rn = 0;        // net radiation input (Wh/m2 per step)
  float c0 = 0;
  double stefanHours = 0;  // 5.67e-8 times the step's hours
  double interval = 0;     // minutes
  double kExt = 0.3, laiScale = 10;
  float laiAbove = 0;
};

struct LayerResult {
  float transpiration = 0;
  float interception = 0;
  float soil = 0;
};

// What the night and the day part of a layer share: the canopy's share of
// the energy reaching it, and at k = 1 the aerodynamic resistance.
struct LayerShares {
  double absorbedShare = 0;  // 1 - exp(-kExt * lai)
  double topResistance = 0;
};
LayerShares SharesOf(const LayerInput& in);

// What every layer of a cell shares in one part: the air's terms at the
// part's temperature t, pressure, es and e.
struct PartTerms {
  double delta = 0;    // slope of the saturation vapour pressure curve
  double gamma = 0;    // psychrometric constant
  double deficit = 0;  // es - e, at least 0
};
inline PartTerms PartTermsOf(const LayerInput& in) {
  PartTerms terms;
  terms.delta = VaporSlope(in.t);
  terms.gamma = Psychrometric(in.pressure, in.t);
  terms.deficit = std::max(0.0, in.es - in.e);
  return terms;
}

// One layer and part. ra1 is the top layer's aerodynamic resistance (set at
// k = 1); energy the part's energy passed down (mm), in and out. part holds
// PartTermsOf(in), which the layers of a cell take once.
LayerResult PenmanMonteithLayer(const LayerInput& in, const LayerShares& shares,
                                const PartTerms& part, double& ra1, float& energy);
inline LayerResult PenmanMonteithLayer(const LayerInput& in, const LayerShares& shares,
                                       double& ra1, float& energy) {
  return PenmanMonteithLayer(in, shares, PartTermsOf(in), ra1, energy);
}
inline LayerResult PenmanMonteithLayer(const LayerInput& in, double& ra1, float& energy) {
  return PenmanMonteithLayer(in, SharesOf(in), ra1, energy);
}

// The top and only land-use layer of kTopCells cells side by side in a
// step with both a night and a day part, none of them open water, with
// the radiation input global radiation: each cell's transpiration,
// interception and soil evaporation per part exactly as SharesOf,
// PartTermsOf and PenmanMonteithLayer give them one cell at a time. The
// cells' divisions then run side by side instead of one long chain after
// the other; the terms of their vegetation come kept (VegetationTermRows).
constexpr int32_t kTopCells = lanes::kWidth;
struct TopLayerStep {
  double fractions[2] = {0, 0};  // night, day (each at least 0.01)
  float c0 = 0;
  double stefanHours = 0;  // 5.67e-8 times the step's hours
  double interval = 0;     // minutes
  double kExt = 0.3;
  bool vapourGiven = true;     // else the air humidity times es
  bool pressureGiven = false;  // else from the elevation
};
// The rows of the cells' grids; the cells are the kTopCells from column
// first on.
struct TopLayerCells {
  int32_t first = 0;
  const float* tNight = nullptr;  // after the daily shift
  const float* tDay = nullptr;
  const float* z = nullptr;  // elevation (m)
  const float* pressure = nullptr;
  const float* vapour = nullptr;
  const float* humidity = nullptr;
  const float* u = nullptr;
  const float* cover = nullptr;
  const float* rsi = nullptr;
  const float* res = nullptr;
  const float* s = nullptr;    // relative sunshine
  const float* rns = nullptr;  // net shortwave
  // the rows of the cells' vegetation terms (VegetationTermRows), renewed
  // for step.kExt
  const double* absorbedShare = nullptr;
  const double* roughnessTerm = nullptr;
  const double* canopyResistance[2] = {nullptr, nullptr};
};
// What the top layer of a cell takes from its vegetation alone (lai, cover,
// rsc, z0), the same at any weather: they stay until the vegetation changes.
struct VegetationTermRows {
  int32_t first = 0, last = -1;  // the cells from column first to last
  // inputs: the layer's rows
  const float* lai = nullptr;
  const float* cover = nullptr;
  const float* rsc = nullptr;
  const float* z0 = nullptr;
  // state, the rows of the cells' kept terms: the bits of lai, cover, rsc,
  // z0 they were taken for, 1 - exp(-kExt lai), the roughness's part of the
  // aerodynamic resistance (s/m at no wind), the canopy resistance (s/m) of
  // the night and the day part
  uint32_t* keys[4] = {nullptr, nullptr, nullptr, nullptr};
  double* absorbedShare = nullptr;
  double* roughnessTerm = nullptr;
  double* canopyResistance[2] = {nullptr, nullptr};
};
// Takes the terms again of the cells whose vegetation is not the one they
// were taken for. Terms and keys all 0 are those of a vegetation all 0, so
// zeroed rows need only TermsOfNoVegetation in the terms.
void RenewVegetationTerms(double kExt, const VegetationTermRows& rows);
struct VegetationTerms {
  double absorbedShare = 0, roughnessTerm = 0, canopyResistance[2] = {0, 0};
};
VegetationTerms TermsOfNoVegetation(double kExt);

// [part][cell], part 0 the night
struct TopLayerParts {
  float transpiration[2][kTopCells];
  float interception[2][kTopCells];
  float soil[2][kTopCells];
};
void PenmanMonteithTopLayer(const TopLayerStep& step, const TopLayerCells& cells,
                            TopLayerParts& out);

// Whether a cell's inputs mean anything to the method, else they count as
// missing: Penman-Monteith takes the root of the vapour pressure (humidity
// is the vapour pressure's share of saturation, so the same sign), and
// Hamon's saturation curve has its pole at -237.3 degC, below absolute zero
// nothing is a temperature anyway. A NaN is never usable.
inline bool InputsUsable(int32_t method, float t, float vapour) {
  if (method == 1) return vapour >= 0;
  if (method == 2) return t > -237.3f;
  return true;
}

// Hamon (mm per step): monthly factor p, day fraction fd, days per step.
inline float Hamon(float p, float fd, float es, float t, float days) {
  return static_cast<float>(p * 0.1651 * 2 * fd * 216.7 * es / (t + 273.3) * days);
}

// Wendling (mm per step): radiation r, albedo a, coast factor fk.
inline float Wendling(float r, float a, float fk, float t, float days) {
  return static_cast<float>((r * 0.36 * (1.1 - a) + fk * 93 * days) * (t + 22) /
                            ((t + 123) * 150));
}

// Saturation vapour pressure of the Haude method (hPa).
inline float HaudeSaturation(float t) {
  return static_cast<float>(t >= 0 ? 6.11 * std::exp(17.62 * t / (243.12 + t))
                                   : 6.11 * std::exp(22.46 * t / (272.46 + t)));
}

// Haude (mm per step): factor fh, saturation es, deficit factor d; at most
// 7 mm a day.
inline float Haude(float fh, float es, float deficit, float days) {
  const float v = static_cast<float>(fh * es * deficit * days);
  const float cap = 7 * days;
  return v > cap ? cap : v;
}

// Deficit factor of Haude from the vapour-pressure ratio.
inline float HaudeDeficit(float e, float es) {
  const float q = e / es;
  if (q < 0) return 1;
  if (q > 1) return 0;
  return 1 - q;
}

// Clear-sky radiation of one sub-step (Wh/m2); none with the sun below the
// horizon.
inline double ClearSkySubStep(float cosZ, float hours, float tau) {
  if (cosZ <= 0) return 0;
  return cosZ * hours * 1367 * std::pow(tau, 970 / (1013 * cosZ));
}

// Seasonal transmissivity.
inline float Transmissivity(float tau0, float tau1, int64_t day, int64_t month) {
  const double d = static_cast<double>(day), m = static_cast<double>(month);
  return static_cast<float>(
      tau0 + tau1 * std::cos(2 * 3.14159265359 * ((m - 1) * 30.5 + 10 + d) / 365));
}

// Cubic c0 + c1 x + c2 x^2 + c3 x^3, one cell a lane (double or
// lanes::Doubles).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class D>
inline __attribute__((always_inline)) D CubicOf(const float* c, const D& x) {
  const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3];
  return c0 + c1 * x + c2 * x * x + c3 * x * x * x;
}
#pragma GCC diagnostic pop
inline double Cubic(const float* c, double x) { return CubicOf(c, x); }

// The radiation and sunshine of a cell in a step with daylight: the given
// relative sunshine S and the relative radiation r from it, or without it
// r = RG / RGmax and S from r above the threshold (within 0..1); the cell's
// radiation R, the given RG corrected by the factor f where one is handed
// over; R limited to the step's most (Wh/m2) and the net shortwave of the
// limited R at albedo a.
struct DayRadiationStep {
  bool sunshineGiven = false;
  bool radiationGiven = false;
  bool factorGiven = false;
  float rgMax = 0;      // clear-sky radiation of the step (Wh/m2)
  float threshold = 0;  // the lowest r that has sunshine
  float limit = 0;      // 1260 W/m2 over the daylight hours (Wh/m2)
  const float* c = nullptr;   // r of S: c0..c3
  const float* cs = nullptr;  // S of r: CS[0..3]
};
template <class F>
struct DayRadiationOf {
  F r{}, s{};
  F radiation{};  // R, unlimited: the corrected radiation input
  F corrected{};  // R limited
  F rns{};        // net shortwave
};
// One cell a lane (float or lanes::Floats); rg and f of no matter where
// not given.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class F>
inline __attribute__((always_inline)) DayRadiationOf<F> DayRadiationOfCells(
    const DayRadiationStep& step, const F& sunshine, const F& rg, const F& f, const F& albedo) {
  using lanes::Broadcast;
  using lanes::Select;
  const F zero{};
  DayRadiationOf<F> d;
  if (step.sunshineGiven) {
    d.s = sunshine;
    d.r = lanes::Narrow(CubicOf(step.c, lanes::Wide(d.s)));
  } else if (step.rgMax > 0) {
    d.r = rg / step.rgMax;
    const F s = lanes::Narrow(CubicOf(step.cs, lanes::Wide(d.r)));
    const F within = Select(s < 0, zero, Select(s > 1, Broadcast<F>(1), s));
    d.s = Select(d.r > step.threshold, within, zero);
  }
  const F& s = d.s;
  const float* const c = step.c;
  if (step.radiationGiven)
    d.radiation = step.factorGiven ? rg * (1 + (1 - c[0]) * s * (f - 1)) : rg;
  else if (step.factorGiven)
    d.radiation = step.rgMax * (c[0] + f * s * (c[1] + s * (c[2] + c[3] * s)));
  else
    d.radiation = step.rgMax * d.r;
  d.corrected = Select(d.radiation > step.limit, Broadcast<F>(step.limit), d.radiation);
  d.rns = (1 - albedo) * d.corrected;
  return d;
}
#pragma GCC diagnostic pop

// Daily temperature adjustment: raise of the day and lowering of the night
// temperature for relative radiation r, amplitude a, elevation z.
template <class F>
struct TemperatureShiftOf {
  F day{};
  F night{};
};
using TemperatureShift = TemperatureShiftOf<float>;
// The same from the cell's falloff exp(-z / heightScale) (single
// precision, as the product takes it), which depends on the cell alone;
// one cell a lane (float or lanes::Floats).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class F>
inline __attribute__((always_inline)) TemperatureShiftOf<F> DailyShiftOfFalloffOf(
    const F& r, float a, const F& falloff, float dayShare, float nightShare, float shift) {
  const F g = r * a * falloff;
  return {(dayShare + shift) * g, (nightShare - shift) * g};
}
#pragma GCC diagnostic pop
inline TemperatureShift DailyShiftOfFalloff(float r, float a, float falloff, float dayShare,
                                            float nightShare, float shift) {
  return DailyShiftOfFalloffOf(r, a, falloff, dayShare, nightShare, shift);
}
inline float HeightFalloff(float z, float heightScale) { return std::exp(-z / heightScale); }
inline TemperatureShift DailyShift(float r, float a, float z, float heightScale, float dayShare,
                                   float nightShare, float shift) {
  return DailyShiftOfFalloff(r, a, HeightFalloff(z, heightScale), dayShare, nightShare, shift);
}

}  // namespace etkernel

// Per-cell pieces of the snow evaporation and the real evapotranspiration.
// Water in mm per step, relative storages 0..1.
namespace etkernel {

// Takes what it can of rate out of the store w, both lowered in place;
// returns the take.
inline float TakeUpTo(float& w, float& rate) {
  const float x = w < rate ? w : rate;
  w -= x;
  rate -= x;
  return x;
}

// always inlined: no call passes the wide vectors (see core/Lanes.h)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// Transpiration a layer draws from the soil at the relative storage rel:
// the full rate from 60 % of the usable capacity up, less below. The
// product in single, the share in double precision; rel < 0.6 in double is
// rel < 0.6f, as no float lies between 0.6 and 0.6f.
template <class F>
inline __attribute__((always_inline)) F SoilTranspirationOf(const F& rate, const F& rel) {
  const F drawn = lanes::Narrow(lanes::Wide(rate * rel) / 0.6);
  return lanes::Select(rel < 0.6f, drawn, rate);
}
inline float SoilTranspiration(float rate, float rel) { return SoilTranspirationOf(rate, rel); }

// Takes x out of the relative storage of a soil of usable capacity cap;
// what the storage lacks reduces x. A soil without capacity gives nothing
// and keeps its storage. Returns what was taken.
template <class F>
inline __attribute__((always_inline)) F TakeFromSoilOf(const F& x, const F& cap, F& storage) {
  const auto active = cap > 0;
  const F lowered = storage - x / cap;
  const auto lacking = lowered < 0;
  const F take = lanes::Select(lacking, x + lowered * cap, x);
  storage = lanes::Select(active, lanes::Select(lacking, F{}, lowered), storage);
  return lanes::Select(active, take, F{});
}
inline float TakeFromSoil(float x, float cap, float& storage) {
  return TakeFromSoilOf(x, cap, storage);
}

// The real evapotranspiration of cells of one land-use layer, none of them
// a lake, from the first of them on: each cell's transpiration, soil
// evaporation and total, its storage lowered. landuse and interception may
// be null (every cell has land use; no interception evaporation).
struct RealTopLayerCells {
  float* storage = nullptr;         // relative storage of the soil
  const float* capacity = nullptr;  // usable capacity (mm)
  const float* landuse = nullptr;   // the layer's land use, nodata: none
  const float* rate = nullptr;      // potential transpiration of the layer
  const float* potential = nullptr;  // potential soil evaporation
  const float* snow = nullptr;       // snow evaporation
  const float* interception = nullptr;
  float* transpiration = nullptr;  // of the layer
  float* evaporation = nullptr;    // real soil evaporation
  float* total = nullptr;          // the cell's real evapotranspiration
};
// One cell a lane.
template <class F>
inline __attribute__((always_inline)) void RealTopLayerOf(const RealTopLayerCells& cells,
                                                          float nodata) {
  using lanes::Load;
  using lanes::Select;
  F storage = Load<F>(cells.storage);
  const F capacity = Load<F>(cells.capacity);
  const F one = lanes::Broadcast<F>(1);
  const F rel = Select(capacity > 0, storage, one);
  // no soil water where the soil has no capacity or no storage value
  const F soilCapacity = Select((capacity > 0) & (storage > nodata), capacity, F{});
  const F landuse = cells.landuse != nullptr ? Load<F>(cells.landuse) : one;
  const auto has = cells.landuse != nullptr ? landuse > nodata : one > 0;
  F kept = storage;
  const F transpiration = TakeFromSoilOf(SoilTranspirationOf(Load<F>(cells.rate), rel),
                                         soilCapacity, kept);
  storage = Select(has, kept, storage);
  const F layer = Select(has, transpiration, F{});
  F total = Select(has, 0 + transpiration, F{});
  kept = storage;
  const F evaporation = TakeFromSoilOf(Load<F>(cells.potential), soilCapacity, kept);
  storage = Select(has, kept, storage);
  const F soil = Select(has, evaporation, F{});
  const F snowGiven = Load<F>(cells.snow);
  const F snow = Select(snowGiven > nodata, snowGiven, F{});
  if (cells.interception != nullptr) {
    const F given = Load<F>(cells.interception);
    const F ei = Select(given > nodata, given, F{});
    total = total + (ei + snow + soil);
  } else {
    total = total + (snow + soil);
  }
  lanes::Store(cells.storage, storage);
  lanes::Store(cells.transpiration, layer);
  lanes::Store(cells.evaporation, soil);
  lanes::Store(cells.total, total);
}

#pragma GCC diagnostic pop

// kRealCells cells side by side and one cell.
constexpr int32_t kRealCells = lanes::kWidth;
void RealTopLayer(const RealTopLayerCells& cells, float nodata);
inline void RealTopLayerCell(const RealTopLayerCells& cells, float nodata) {
  RealTopLayerOf<float>(cells, nodata);
}

// A layer of a lake cell evaporates from the ponding water: its rate when
// the ponding holds more, else the whole ponding, taken off the rate.
inline float TakeFromPonding(float& rate, float& ponding) {
  if (rate < ponding) {
    const float x = rate;
    ponding -= x;
    rate = 0;
    return x;
  }
  const float x = ponding;
  rate -= x;
  ponding = 0;
  return x;
}

// Roots of x^2 + p x + q: their count (2, 1 or 0), the smaller in x1;
// both 0 without a root.
inline int32_t SolveQuadratic(float p, float q, float& x1, float& x2) {
  const float d = p * p / 4 - q;
  if (d > 0) {
    x1 = static_cast<float>(-p / 2 - std::sqrt(d));
    x2 = static_cast<float>(-p / 2 + std::sqrt(d));
    return 2;
  }
  if (d == 0) {
    x1 = x2 = -p / 2;
    return 1;
  }
  x1 = x2 = 0;
  return 0;
}

}  // namespace etkernel
