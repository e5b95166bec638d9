#pragma once
#include <cstdint>

// Limits of the zone grid: zone codes run from 0 to kMaxZoneCode, and a
// grid holds at most kMaxZones different ones.
inline constexpr int32_t kMaxZones = 16000;
inline constexpr int32_t kMaxZoneCode = 32767;
