#pragma once
#include <array>
#include <cstdint>
#include <vector>

// Pure kernels of the soil table: van Genuchten water content and Mualem
// relative conductivity at fixed suction heads, look-ups in those tables and
// the decrease of the saturated conductivity with depth. No I/O, no
// allocation.

// Elements 1..23 hold the values at the 23 suction heads; element 0 is
// spare (the theta tables keep theta_sat there).
using SoilLayerTable = std::array<double, 24>;
constexpr int32_t kSoilTableSize = 23;

// The suction heads of every layer, elements 1..23, in the unit of the
// suction head (the inverse of alpha's unit).
constexpr SoilLayerTable kSuctionHeads{0,   0,   0.005, 0.01, 0.02, 0.03, 0.05, 0.07,
                                       0.1, 0.15, 0.2,  0.3,  0.4,  0.6,  0.8,  1.2,
                                       1.6, 2.6, 3.45, 6.9,  20,   50,   100,  150};

struct VanGenuchtenLayer {
  double thetaSat = 0;  // saturated water content (-)
  double thetaRes = 0;  // residual water content (-)
  double alpha = 0;     // per unit of suction head
  double n = 0;
  double m = 0;
  double tau = 0;  // Mualem pore-connectivity exponent
};

// Whether the parameters lie in the range where the tables are defined:
// 0 <= thetaRes < thetaSat <= 1, alpha > 0, n > 1, 0 < m <= 1.
bool InPhysicalRange(const VanGenuchtenLayer& p);

// Fills the water contents (both theta tables alike), the relative
// conductivities and the heads of one layer.
void BuildVanGenuchtenTables(const VanGenuchtenLayer& p, SoilLayerTable& thetaForConductivity,
                             SoilLayerTable& relConductivity, SoilLayerTable& thetaForSuction,
                             SoilLayerTable& heads);

// Whether every value of elements 0..23 is a finite number.
bool AllFinite(const SoilLayerTable& table);

// Look-ups; theta decreases and heads increase along the tables.
double SuctionAtTheta(const SoilLayerTable& theta, const SoilLayerTable& heads, double water);
double RelConductivityAtTheta(const SoilLayerTable& theta, const SoilLayerTable& relConductivity,
                              double water);
double ThetaAtSuction(const SoilLayerTable& theta, const SoilLayerTable& heads, double head);

// Multiplies ksat of every layer whose midpoint lies at most 2 below the
// surface by its horizon's recession factor raised to the depth of the
// midpoint below the top of the horizon. Per-layer arrays are 1-based
// (element 0 not touched); horizonLayers[h] is the layer count of horizon h.
void ReduceKsatWithDepth(const std::vector<int32_t>& horizonLayers,
                         const std::vector<double>& thickness,
                         const std::vector<double>& kRecession, std::vector<double>& ksat);
