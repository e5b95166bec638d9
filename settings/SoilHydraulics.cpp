/*
 * Builds the water content and relative conductivity tables of a soil layer at fixed suction
 * heads, and interpolates in them in either direction. The range check belongs before the build
 * and the finiteness check after it, since the build itself tests nothing. A separate step lowers
 * the saturated conductivities with depth; it changes ksat in place, so each call lowers them
 * again.
 */
#include "SoilHydraulics.h"

#include <cmath>

bool InPhysicalRange(const VanGenuchtenLayer& p) {
  return p.thetaRes >= 0 && p.thetaRes < p.thetaSat && p.thetaSat <= 1 && p.alpha > 0 &&
         p.n > 1 && p.m > 0 && p.m <= 1;
}

void BuildVanGenuchtenTables(const VanGenuchtenLayer& p, SoilLayerTable& thetaForConductivity,
                             SoilLayerTable& relConductivity, SoilLayerTable& thetaForSuction,
                             SoilLayerTable& heads) {
  heads = kSuctionHeads;
  relConductivity[0] = 0;
  // At the head 0 the formulas give theta_sat and 1; kept exact.
  thetaForConductivity[0] = thetaForSuction[0] = p.thetaSat;
  thetaForConductivity[1] = thetaForSuction[1] = p.thetaSat;
  relConductivity[1] = 1;
  for (size_t i = 2; i < kSoilTableSize; ++i) {
    const double ah = p.alpha * heads[i];
    const double x = std::pow(ah, p.n);
    // se is the effective saturation, 1 when wet and towards 0 when dry; theta scales it to the
    // span between thetaRes and thetaSat.
    const double se = std::pow(1 + x, -p.m);
    const double theta = (p.thetaSat - p.thetaRes) * se + p.thetaRes;
    thetaForConductivity[i] = thetaForSuction[i] = theta;
    const double t = 1 - std::pow(ah, p.n - 1) * se;
    // Dividing by (1 + x)^(m * tau) is the same as multiplying by se^tau.
    relConductivity[i] = t * t / std::pow(1 + x, p.m * p.tau);
  }
  // The driest element is set to the residual state instead of the formula's value, so the tables
  // end exactly at thetaRes and conductivity 0.
  thetaForConductivity[kSoilTableSize] = thetaForSuction[kSoilTableSize] = p.thetaRes;
  relConductivity[kSoilTableSize] = 0;
}

bool AllFinite(const SoilLayerTable& table) {
  for (double v : table)
    if (!std::isfinite(v)) return false;
  return true;
}

namespace {
// Linear interpolation in a table over decreasing water contents.
double AtTheta(const SoilLayerTable& theta, const SoilLayerTable& values, double water,
               double belowLast, double aboveFirst) {
  if (water <= theta[kSoilTableSize]) return belowLast;
  for (size_t i = 1; i < kSoilTableSize; ++i) {
    // The strict bound on one side keeps the divisor above 0 where neighbouring thetas are equal.
    // Between 0.4 and 0.3, water 0.325 gives f = 0.25; heads 1.2 and 1.6 then give 1.5.
    if (theta[i] >= water && water > theta[i + 1]) {
      const double f = (water - theta[i + 1]) / (theta[i] - theta[i + 1]);
      return f * values[i] + (1 - f) * values[i + 1];
    }
  }
  return aboveFirst;
}
}  // namespace

double SuctionAtTheta(const SoilLayerTable& theta, const SoilLayerTable& heads, double water) {
  return AtTheta(theta, heads, water, heads[kSoilTableSize], 0);
}

double RelConductivityAtTheta(const SoilLayerTable& theta, const SoilLayerTable& relConductivity,
                              double water) {
  return AtTheta(theta, relConductivity, water, relConductivity[kSoilTableSize], 1);
}

double ThetaAtSuction(const SoilLayerTable& theta, const SoilLayerTable& heads, double head) {
  if (head >= heads[kSoilTableSize]) return theta[kSoilTableSize];
  for (size_t i = 1; i < kSoilTableSize; ++i) {
    if (heads[i] <= head && head < heads[i + 1]) {
      const double step = heads[i + 1] - heads[i];
      // Heads that nearly coincide take the wetter value instead of dividing by a tiny step.
      const double c = step < 0.001 ? 0 : (head - heads[i]) / step;
      return (1 - c) * theta[i] + c * theta[i + 1];
    }
  }
  return theta[1];
}

void ReduceKsatWithDepth(const std::vector<int32_t>& horizonLayers,
                         const std::vector<double>& thickness,
                         const std::vector<double>& kRecession, std::vector<double>& ksat) {
  double top = 0;  // depth of the top of the current layer (m)
  size_t j = 1;
  for (size_t h = 1; h < horizonLayers.size(); ++h) {
    double inHorizon = 0;  // depth of the layer's top below the horizon's top
    for (int32_t k = 0; k < horizonLayers[h]; ++k, ++j) {
      const double z = top + thickness[j] / 2;
      // Ends the whole function, not just this horizon: the deeper layers keep their ksat.
      if (z > 2) return;
      const double e = inHorizon + thickness[j] / 2;
      // With a factor of 0.5 and layers 0.4 thick, the first two layers of a horizon have e = 0.2
      // and 0.6, so ksat is multiplied by about 0.87 and 0.66.
      ksat[j] *= std::pow(kRecession[j], e);
      top += thickness[j];
      inHorizon += thickness[j];
    }
  }
}
