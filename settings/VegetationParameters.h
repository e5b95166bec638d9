#pragma once
#include <algorithm>
#include <cstdint>

// The seasonal vegetation parameters of one cell and layer.
struct VegetationParameters {
  float rootDepth = 0;           // m
  float vegCover = 0;            // fraction of the cell
  float leafAreaIndex = 0;       // m2/m2
  float canopyResistance = 0;    // s/m
  float intercepResistance = 0;  // s/m
  float roughnessLength = 0;     // m
};

// Keeps the parameters in the range the sub-models can use: a root zone and
// a roughness of at least 1 cm, a cover within [0, 1], nothing negative.
inline void LimitVegetation(VegetationParameters& p) noexcept {
  p.rootDepth = std::max(p.rootDepth, 0.01f);
  p.vegCover = std::clamp(p.vegCover, 0.0f, 1.0f);
  p.leafAreaIndex = std::max(p.leafAreaIndex, 0.0f);
  p.canopyResistance = std::max(p.canopyResistance, 0.0f);
  p.intercepResistance = std::max(p.intercepResistance, 0.0f);
  p.roughnessLength = std::max(p.roughnessLength, 0.01f);
}

// The rows of one layer's six parameter grids: the start-up fill and the
// daily update store a cell's parameters through it.
struct VegetationParameterRows {
  float* rootDepth;
  float* vegCover;
  float* leafAreaIndex;
  float* canopyResistance;
  float* intercepResistance;
  float* roughnessLength;

  void Store(int32_t c, const VegetationParameters& p) const {
    rootDepth[c] = p.rootDepth;
    vegCover[c] = p.vegCover;
    leafAreaIndex[c] = p.leafAreaIndex;
    canopyResistance[c] = p.canopyResistance;
    intercepResistance[c] = p.intercepResistance;
    roughnessLength[c] = p.roughnessLength;
  }
};
