#include "EvapotranspirationKernels.h"

#include <algorithm>
#include <cstring>

#include "core/WideVectors.h"

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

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

namespace {

using Doubles = double __attribute__((vector_size(8 * kTopCells)));
using Floats = float __attribute__((vector_size(4 * kTopCells)));

// The wide vectors go by reference: by value they would change the calling
// convention between the clones.
inline __attribute__((always_inline)) Floats LoadFloats(const float* p) {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline __attribute__((always_inline)) void Widen(Doubles& v, Floats f) {
  v = __builtin_convertvector(f, Doubles);
}
inline __attribute__((always_inline)) void Widen(Doubles& v, const float* p) {
  Widen(v, LoadFloats(p));
}
inline __attribute__((always_inline)) Floats Narrow(const Doubles& v) {
  return __builtin_convertvector(v, Floats);
}
inline __attribute__((always_inline)) void Store(float* p, Floats v) {
  std::memcpy(p, &v, sizeof v);
}
inline __attribute__((always_inline)) void Exp(Doubles& r, const Doubles& x) {
  for (int32_t j = 0; j < kTopCells; ++j) r[j] = std::exp(x[j]);
}
inline __attribute__((always_inline)) void Sqrt(Doubles& r, const Doubles& x) {
  for (int32_t j = 0; j < kTopCells; ++j) r[j] = std::sqrt(x[j]);
}

}  // namespace

// Every lane takes the operations of the one-cell functions in their order;
// where those branch, the lanes take both sides and keep the one the cell
// would have taken.
TALVO_WIDE_CLONES void PenmanMonteithTopLayer(const TopLayerStep& step,
                                              const TopLayerCells& cells, TopLayerParts& out) {
  Doubles u, z0, lai, cover, rsc, rsi, res, s, rns, z;
  Widen(u, cells.u);
  Widen(z0, cells.z0);
  Widen(lai, cells.lai);
  Widen(cover, cells.cover);
  Widen(rsc, cells.rsc);
  Widen(rsi, cells.rsi);
  Widen(res, cells.res);
  Widen(s, cells.s);
  Widen(rns, cells.rns);
  Widen(z, cells.z);
  // SharesOf: the canopy's share and the top layer's aerodynamic resistance
  const Doubles extinction = -step.kExt * lai;
  Doubles absorbedShare, roughness;
  for (int32_t j = 0; j < kTopCells; ++j) {
    absorbedShare[j] = 1 - extinctions(extinction[j]);
    roughness[j] = z0[j] > 2 ? 0.0 : roughnessLogs(z0[j]);
  }
  const Doubles windTerm = 1 + 0.54 * u;
  const Doubles ra = (z0 > 2 ? Doubles{} + 25 : 4.72 * roughness * roughness) / windTerm;
  Doubles given{}, rootE{};
  if (step.vapourGiven) {
    Widen(given, cells.vapour);
    Sqrt(rootE, given);
  }
  const double c0 = step.c0;
  const double oneLessC0 = 1 - step.c0;
  const auto canopy = (lai > 0) & (cover > 0);
  for (int32_t part = 0; part <= 1; ++part) {
    const bool day = part == 1;
    const double fraction = step.fractions[part];
    Doubles t, pressure, e, power;
    Widen(t, day ? cells.tDay : cells.tNight);
    // PartTermsOf, with the pressure and saturation as the cell loop takes them
    if (step.pressureGiven) {
      Widen(pressure, cells.pressure);
    } else {
      Exp(power, -z / (7991 + 29.33 * t));
      pressure = 1013 * power;
    }
    Exp(power, 17.269 * t / (t + 237.3));
    const Floats es = Narrow(6.1078 * power);
    if (step.vapourGiven) {
      e = given;
    } else {
      Widen(e, LoadFloats(cells.humidity) * es);
      Sqrt(rootE, e);
    }
    Exp(power, 17.26 * t / (t + 237.3));
    const Doubles delta = 25029 * power / ((t + 237.3) * (t + 237.3));
    const Doubles gamma = 1.6158 * pressure / (2500.8 - 2.372 * t);
    Doubles saturation;
    Widen(saturation, es);
    const Doubles d = saturation - e;
    const Doubles deficit = 0 < d ? d : Doubles{};
    // PenmanMonteithLayer at the top layer
    const Doubles k = t + 273.15;
    const Doubles lw = (0.48 - 0.065 * rootE) * (c0 + oneLessC0 * s) * step.stefanHours *
                       fraction * (k * k * k * k);
    const Doubles latent = 694.67 - 0.6589 * t;
    const Doubles q = day ? 0.9 * (rns - lw) / latent : -lw / latent;
    const Doubles absorbed = cover * q * absorbedShare;
    const Doubles left = q - absorbed;
    Doubles energy;
    Widen(energy, Narrow(left < 0 ? Doubles{} : left));
    const Doubles g = delta / gamma;
    Doubles rs;
    if (day) {
      Doubles cp{};
      for (int32_t j = 0; j < kTopCells; ++j)
        if (canopy[j] != 0 && !(rsc[j] <= 0)) cp[j] = coverPowers(lai[j] * cover[j]);
      rs = rsc / (1 - cp);
    } else {
      rs = 1 / (0.0004 * lai * cover);
    }
    rs = canopy != 0 ? (rsc <= 0 ? Doubles{} : rs) : (rsc > 0 ? Doubles{} + 2500 : Doubles{});
    const double scale = step.interval * 60 * fraction * 0.216876;
    const Doubles at = scale * deficit / ((t + 273.15) * ra);
    const Doubles sum = g * absorbed + at;
    const Doubles g1 = g + 1;
    Store(out.transpiration[part], Narrow(sum / (g1 + rs / ra)));
    Store(out.interception[part], Narrow(sum / (g1 + rsi / ra)));
    Store(out.soil[part], Narrow((g * energy + at) / (g1 + res / ra)));
  }
}

TALVO_WIDE_CLONES void RealTopLayer(const RealTopLayerCells& cells, float nodata) {
  RealTopLayerOf<lanes::Floats>(cells, nodata);
}

}  // namespace etkernel
