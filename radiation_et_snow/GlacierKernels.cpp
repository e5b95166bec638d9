/*
 * Advances a glacier cell's snow pack by one step and splits the water into pack outflow, firn and
 * ice. Snow melts and the pack drains before bare ice or firn may melt, so each stage sees what
 * the last one left. The storage functions delay an inflow through a linear reservoir.
 */
#include "GlacierKernels.h"

#include <cmath>

#include "core/Glacier.h"

namespace glacierkernel {

Kind KindOf(float iceFirn) {
  if (!IsGlacierCell(iceFirn)) return Kind::None;
  if (iceFirn == 1.0f) return Kind::Ice;
  if (iceFirn == 2.0f) return Kind::Firn;
  // Such cells still run the pack, but get neither ice nor firn melt.
  return Kind::Other;
}

StepOut CellStep(const snowkernel::Settings& s, const Settings& g, Kind kind,
                 const Factors& factors, float t, float p, float radiation,
                 snowkernel::Pack& pack) {
  StepOut o;
  const float precipitation = p <= s.nodata ? 0.0f : p;
  const float f = snowkernel::SnowFraction(s, t, false);
  const float snow = f * precipitation;
  o.pack.snowRate = snow;
  o.pack.rainRate = (1 - f) * precipitation;
  pack.solid += snow;
  pack.liquid += (1 - f) * precipitation;

  const bool inputs = t > s.nodata && (g.method != 2 || radiation > s.nodata);
  const bool warm = inputs && t > s.t0;
  const float n = s.stepsPerDay;
  float m = 0;
  if (warm && pack.solid > 0) {
    m = g.method == 1 ? (t - s.t0) * g.ddfSnow / n
                      : (g.mf / n + factors.snow * radiation) * (t - s.t0);
    // Capped so that solid cannot turn negative.
    if (m > pack.solid) m = pack.solid;
  }
  pack.liquid += m;
  pack.solid -= m;
  // Every step, also with rain on bare ice or firn: what the pack cannot
  // hold leaves it.
  const float capacity = pack.solid * s.cwh;
  // With solid 20, cwh 0.1 and liquid 5, 3 is released; without snow all liquid leaves.
  if (pack.liquid > capacity) {
    o.released = pack.liquid - capacity;
    pack.liquid = capacity;
  }
  if (kind == Kind::Firn) {
    o.firn = o.released;
  } else {
    o.pack.outflow = o.released;
    if (m > 0) o.pack.meltOnly = o.released;
  }

  // Snow that melts or lies shields the ice and the firn.
  if (warm && m == 0 && pack.solid <= 0) {
    // The step that melts the last snow still has m > 0, so ice and firn wait for the next one.
    if (kind == Kind::Ice)
      o.ice = g.method == 1 ? (t - s.t0) * g.ddfIce / n
                            : (g.mf / n + factors.ice * radiation) * (t - s.t0);
    else if (kind == Kind::Firn)
      o.firn += g.method == 1 ? (t - s.t0) * g.ddfFirn / n
                              : (g.mf / n + factors.snow * radiation) * (t - s.t0);
  }
  snowkernel::Bookkeeping(s, t, precipitation, pack, o.pack);
  return o;
}

// k = 0 means no delay: StorageStep then returns the inflow.
double StorageFactor(float k) { return k == 0 ? 0.0 : std::exp(-1.0 / static_cast<double>(k)); }

float StorageStep(float outflowBefore, double a, float inflow) {
  return static_cast<float>(outflowBefore * a + (1 - a) * inflow);
}

// The sum of all later outflows without inflow, q * (a + a^2 + ...); a must stay below 1.
double StorageContent(float q, double a) { return q * a / (1 - a); }

float ZoneMean(double sum, double weight) {
  return weight != 0 ? static_cast<float>(sum / weight) : 0.0f;
}

}  // namespace glacierkernel
