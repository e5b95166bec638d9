#include "EvapotranspirationKernels.h"

#include <algorithm>
#include <cstring>

namespace etkernel {

namespace {

// A direct-mapped memory of a pure function of one double, keyed by the
// exact bits of the argument. The slots start zeroed; a key is stored
// complemented, so a zero slot holds the bits of a NaN, and NaN arguments
// never use the memory. Each thread has its own, so no row waits.
template <double (*F)(double)>
class LastValues {
 public:
  double operator()(double x) {
    if (x != x) return F(x);
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    Slot& s = slots[(bits ^ (bits >> 29) ^ (bits >> 41)) % kSlots];
    if (s.key == ~bits) return s.value;
    s.key = ~bits;
    s.value = F(x);
    return s.value;
  }

 private:
  static constexpr size_t kSlots = 64;
  struct Slot {
    uint64_t key;
    double value;
  };
  Slot slots[kSlots];
};

thread_local LastValues<RoughnessLog> roughnessLogs;
thread_local LastValues<CoverPower> coverPowers;
thread_local LastValues<Extinction> extinctions;

}  // namespace

LayerShares SharesOf(const LayerInput& in) {
  const double lai = in.openWater ? 0 : in.lai;
  LayerShares shares;
  shares.absorbedShare = 1 - extinctions(-in.kExt * lai);
  if (in.layer == 1)
    shares.topResistance =
        in.z0 > 2 ? TopResistanceOfLog(in.z0, 0, in.u)
                  : TopResistanceOfLog(in.z0, roughnessLogs(in.z0), in.u);
  return shares;
}

LayerResult PenmanMonteithLayer(const LayerInput& in, const LayerShares& shares,
                                const PartTerms& part, double& ra1, float& energy) {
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
      const double rootE = in.rootE >= 0 ? in.rootE : std::sqrt(in.e);
      const double lw =
          NetLongwaveOfRoot(rootE, in.c0, in.s, in.stefanHours, in.fraction, t);
      q = in.day ? 0.9 * (in.rns - lw) / LatentHeat(t) : -lw / LatentHeat(t);
    }
    // open water takes up all the energy that reaches it
    absorbed = in.openWater ? q : cover * q * shares.absorbedShare;
    energy = static_cast<float>(std::max(q - absorbed, 0.0));
  } else {
    absorbed = in.openWater ? energy : cover * energy * shares.absorbedShare;
    energy = static_cast<float>(std::max(energy - absorbed, 0.0));
  }
  const double g = part.delta / part.gamma;
  const double deficit = part.deficit;
  double ra;
  if (in.layer == 1) {
    ra = shares.topResistance;
    ra1 = ra;
  } else {
    ra = ra1 + in.laiScale * in.laiAbove;
  }
  const double rs = CanopyResistanceWith(in.day || in.openWater, lai, cover, rsc, coverPowers);
  const double at = in.interval * 60 * in.fraction * 0.216876 * deficit / ((t + 273.15) * ra);
  LayerResult r;
  r.transpiration = static_cast<float>((g * absorbed + at) / (g + 1 + rs / ra));
  if (in.openWater) return r;
  r.interception = static_cast<float>((g * absorbed + at) / (g + 1 + in.rsi / ra));
  if (in.lowest) r.soil = static_cast<float>((g * energy + at) / (g + 1 + in.res / ra));
  return r;
}

}  // namespace etkernel
