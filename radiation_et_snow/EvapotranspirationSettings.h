#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/SectionNames.h"

using EtGridName = SectionGridName;
using EtStatisticName = SectionStatisticName;

// The meteorological inputs found in the grid store (EvapAvailability).
namespace evapinput {
inline constexpr int32_t AirPressure = 1;
inline constexpr int32_t Radiation = 4;  // net or global radiation
inline constexpr int32_t Sunshine = 8;
inline constexpr int32_t Humidity = 32;
inline constexpr int32_t VaporPressure = 64;
}  // namespace evapinput

// What "[evapotranspiration]" says after its switch and interval, and what
// the start-up derives from it. The monthly arrays hold January..December
// in [1..12], [0] a copy of December and [13] a copy of January.
struct EvapotranspirationSettings {
  int32_t method = 0;  // 1 Penman-Monteith, 2 Hamon, 3 Wendling, 4 Haude
  std::array<float, 14> PEC{};
  std::array<float, 14> fh{};  // mm per hPa of saturation deficit
  float fk = 0;                // coast factor
  EtGridName potTranspiration, realTranspiration, potentialEvaporation, realEvaporation,
      snowEvaporation, interceptionEvap;
  EtStatisticName potTranspirationStat, realTranspirationStat, potentialEvaporationStat,
      realEvaporationStat, snowEvaporationStat, interceptionEvapStat, correctedRadiationStat;
  std::array<float, 4> RGcoeff{};  // relative radiation over relative sunshine
  std::array<float, 4> CS{};       // relative sunshine over relative radiation
  float tau0 = 0, tau1 = 0;
  float HeightScale = 0;  // m
  std::array<float, 14> TempAmplitude{};  // degrees C
  float Amplitude_Anteil_Tag = 0;
  float nightShare = 0;  // 1 - Amplitude_Anteil_Tag
  float dtj = 0;
  // derived
  float SSDThreshold = 0;
  int32_t UseNetRadiation = 0;
  int32_t EvapAvailability = 0;  // evapinput bits
};

// How the search for the relative radiation from which sunshine duration
// follows from radiation ended.
enum class SSDThresholdResult { Found, NoRootInRange, NoRelation };

// The relative radiation in [0, 1] from which the cubic CS gives sunshine:
// the upper, else the lower stationary point of the cubic; for a quadratic
// its upper, else its lower zero; for a line its zero.
SSDThresholdResult FindSSDThreshold(const std::array<float, 4>& CS, float& threshold);
