#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

// How the soil step treats a cell.
enum class SoilCellClass : uint8_t { Soil = 0, Lake = 1, Glacier = 2 };

// One cell of the soil model with the indices its loops need, found once at
// construction so that no loop looks anything up.
struct SoilCell {
  int32_t row = 0;
  int32_t col = 0;
  int32_t subbasin = 0;  // index into the subbasin set
  int32_t bin = 1;       // flow-time bin, 1 = arrives in the step
  int32_t soil = 0;      // index into the soil table
  float weight = 1;      // RelCellArea, 1 without it
  SoilCellClass cls = SoilCellClass::Soil;
};

namespace soilcells {

// The largest subbasin code the ranking can map.
inline constexpr int32_t kLargestCode = 32767;

// A zone value that can name a subbasin: 0 <= v < 32768 (NaN is not).
constexpr bool CodeInRange(float v) { return v >= 0.0f && v < 32768.0f; }
// The code of a value in range: truncated, as every look-up does.
constexpr int32_t CodeOf(float v) { return static_cast<int32_t>(v); }

// The longest flow time a queue holds, in steps.
inline constexpr float kMaxFlowTimeSteps = 100000.0f;

// Flow time in seconds to whole steps of dt minutes, at least 1: a cell
// whose runoff needs no time arrives within the step like any cell up to
// one step away. Expects seconds >= 0.
inline float FlowTimeSteps(float seconds, float dt) {
  const float steps = static_cast<float>(std::ceil(seconds / 60.0 / dt));
  return steps < 1.0f ? 1.0f : steps;
}

}  // namespace soilcells
