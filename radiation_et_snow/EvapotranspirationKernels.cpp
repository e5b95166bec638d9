#include "EvapotranspirationKernels.h"

#include <algorithm>

namespace etkernel {

LayerShares SharesOf(const LayerInput& in) {
  const double lai = in.openWater ? 0 : in.lai;
  LayerShares shares;
  shares.absorbedShare = 1 - std::exp(-in.kExt * lai);
  if (in.layer == 1) shares.topResistance = TopResistance(in.z0, in.u);
  return shares;
}

LayerResult PenmanMonteithLayer(const LayerInput& in, const LayerShares& shares, double& ra1,
                                float& energy) {
  const double t = in.t;
  const double lai = in.openWater ? 0 : in.lai;
  const double cover = in.openWater ? 0 : in.cover;
  const double rsc = in.openWater ? 0 : in.rsc;
  double absorbed = 0;
  if (in.layer == 1) {
    double q;
    if (in.netRadiation) {
      // the part's share of the step's net radiation
      q = in.rn * in.fraction / LatentHeat(t);
    } else {
      const double lw = NetLongwave(in.e, in.c0, in.s, in.stefanHours, in.fraction, t);
      q = in.day ? 0.9 * (in.rns - lw) / LatentHeat(t) : -lw / LatentHeat(t);
    }
    // open water takes up all the energy that reaches it
    absorbed = in.openWater ? q : cover * q * shares.absorbedShare;
    energy = static_cast<float>(std::max(q - absorbed, 0.0));
  } else {
    absorbed = in.openWater ? energy : cover * energy * shares.absorbedShare;
    energy = static_cast<float>(std::max(energy - absorbed, 0.0));
  }
  const double delta = VaporSlope(t);
  const double gamma = Psychrometric(in.pressure, t);
  const double g = delta / gamma;
  const double deficit = std::max(0.0, in.es - in.e);
  double ra;
  if (in.layer == 1) {
    ra = shares.topResistance;
    ra1 = ra;
  } else {
    ra = ra1 + in.laiScale * in.laiAbove;
  }
  const double rs = CanopyResistance(in.day || in.openWater, lai, cover, rsc);
  const double at = in.interval * 60 * in.fraction * 0.216876 * deficit / ((t + 273.15) * ra);
  LayerResult r;
  r.transpiration = static_cast<float>((g * absorbed + at) / (g + 1 + rs / ra));
  if (in.openWater) return r;
  r.interception = static_cast<float>((g * absorbed + at) / (g + 1 + in.rsi / ra));
  if (in.lowest) r.soil = static_cast<float>((g * energy + at) / (g + 1 + in.res / ra));
  return r;
}

}  // namespace etkernel
