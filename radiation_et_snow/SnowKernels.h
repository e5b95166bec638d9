#pragma once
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

// A seasonal factor of the day of the year: mean + amplitude * sin((d - 80) w).
float SeasonalFactor(float mean, float amplitude, int32_t dayOfYear);

// Day of the year with February at 28 days, for the seasonal factors.
int32_t SeasonalDayOfYear(int64_t day, int64_t month);

}  // namespace snowkernel
