#pragma once
#include <cstdint>
#include <cstring>

#include "EvapotranspirationKernels.h"
#include "core/Lanes.h"

// The lane kernels of Penman-Monteith behind the one-cell functions of
// EvapotranspirationKernels.h, and the top layer of cells side by side,
// which the row loop takes inlined. Always inlined: no call passes the
// wide vectors (see core/Lanes.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace etkernel {
namespace pmlanes {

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

inline thread_local LastValues<RoughnessLog> roughnessLogs;
inline thread_local LastValues<CoverPower> coverPowers;
inline thread_local LastValues<Extinction> extinctions;

// f of the lanes of x where the mask holds, 0 in the others.
template <class D, class M, class F>
inline __attribute__((always_inline)) D WhereLanes(const M& mask, const D& x, F&& f) {
  if constexpr (lanes::kScalar<D>) {
    return mask ? f(x) : 0.0;
  } else {
    D r{};
    for (int32_t j = 0; j < lanes::kWidth; ++j)
      if (mask[j] != 0) r[j] = f(x[j]);
    return r;
  }
}
template <class D>
inline __attribute__((always_inline)) D Extinctions(const D& x) {
  return lanes::EachLane(x, [](double v) { return extinctions(v); });
}

// What a layer's cells share between the night and the day part: the
// canopy's share of the energy reaching it, and at the top layer the
// aerodynamic resistance.
template <class D>
struct SharesLanes {
  D absorbedShare{};
  D topResistance{};
  // at the top layer, where the caller took them once for both parts:
  // rsi / ra and res / ra
  bool ratiosTaken = false;
  D interceptionRatio{}, soilRatio{};
  // the canopy resistance of the night and the day part, where the caller
  // kept it with the vegetation
  bool resistancesTaken = false;
  D canopyResistance[2]{};
};
template <class D>
inline __attribute__((always_inline)) D AbsorbedShareOf(double kExt, const D& lai) {
  return 1 - Extinctions(-kExt * lai);
}
template <class D>
inline __attribute__((always_inline)) D RoughnessTermOfLanes(const D& z0) {
  const D roughness =
      WhereLanes(lanes::Not(z0 > 2), z0, [](double v) { return roughnessLogs(v); });
  return RoughnessTermOf(z0, roughness);
}
template <class D>
inline __attribute__((always_inline)) D CanopyResistanceOfLanes(bool dayForm, const D& lai,
                                                                const D& cover, const D& rsc) {
  return CanopyResistanceOf(dayForm, lai, cover, rsc,
                            [](const auto& mask, const D& x) __attribute__((always_inline)) {
                              return WhereLanes(mask, x,
                                                [](double v) { return coverPowers(v); });
                            });
}
template <class D>
inline __attribute__((always_inline)) SharesLanes<D> SharesOfLanes(bool top, double kExt,
                                                                   const D& lai, const D& z0,
                                                                   const D& u) {
  SharesLanes<D> shares;
  shares.absorbedShare = AbsorbedShareOf(kExt, lai);
  if (top) shares.topResistance = TopResistanceOfTermOf(RoughnessTermOfLanes(z0), u);
  return shares;
}

// What differs between the cells of one layer and part.
template <class D>
struct LayerLanes {
  D t, e, rootE, es, lai, cover, rsc, rsi, res, s, rns, rn, laiAbove;
};
// What the cells of one layer and part share.
struct LayerStep {
  int32_t layer = 1;
  bool day = true;
  bool openWater = false;
  bool netRadiation = false;
  double fraction = 0;
  float c0 = 0;
  double stefanHours = 0;
  double interval = 0;
  double laiScale = 10;
};
template <class D>
struct LayerResultLanes {
  lanes::FloatsOf<D> transpiration, interception, soil;
};

// Penman-Monteith of one layer and part. ra1 is the top layer's
// aerodynamic resistance (set at k = 1); energy the part's energy passed
// down (mm), in and out. The soil's and the interception's values are of
// no matter for open water and above the lowest layer.
template <class D>
inline __attribute__((always_inline)) LayerResultLanes<D> PenmanMonteithOf(
    const LayerStep& step, const LayerLanes<D>& in, const SharesLanes<D>& shares, const D& delta,
    const D& gamma, const D& deficit, D& ra1, lanes::FloatsOf<D>& energy) {
  using lanes::Narrow;
  using lanes::Select;
  using lanes::Wide;
  const D& t = in.t;
  const D zero{};
  D absorbed;
  if (step.layer == 1) {
    D q;
    if (step.netRadiation) {
      // the part's share of the step's net radiation
      q = in.rn * step.fraction / LatentHeatOf(t);
    } else {
      const D lw = NetLongwaveOfRootOf(in.rootE, step.c0, in.s, step.stefanHours,
                                       step.fraction, t);
      q = step.day ? 0.9 * (in.rns - lw) / LatentHeatOf(t) : -lw / LatentHeatOf(t);
    }
    // open water takes up all the energy that reaches it
    absorbed = step.openWater ? q : in.cover * q * shares.absorbedShare;
    const D left = q - absorbed;
    energy = Narrow(Select(left < 0, zero, left));
  } else {
    const D above = Wide(energy);
    absorbed = step.openWater ? above : in.cover * above * shares.absorbedShare;
    const D left = above - absorbed;
    energy = Narrow(Select(left < 0, zero, left));
  }
  const D g = delta / gamma;
  D ra;
  if (step.layer == 1) {
    ra = shares.topResistance;
    ra1 = ra;
  } else {
    ra = ra1 + step.laiScale * in.laiAbove;
  }
  const D rs = shares.resistancesTaken
                   ? shares.canopyResistance[step.day ? 1 : 0]
                   : CanopyResistanceOfLanes(step.day || step.openWater, in.lai, in.cover, in.rsc);
  const double scale = step.interval * 60 * step.fraction * 0.216876;
  const D at = scale * deficit / ((t + 273.15) * ra);
  const D sum = g * absorbed + at;
  const D g1 = g + 1;
  LayerResultLanes<D> r;
  r.transpiration = Narrow(sum / (g1 + rs / ra));
  const bool taken = step.layer == 1 && shares.ratiosTaken;
  r.interception = Narrow(sum / (g1 + (taken ? shares.interceptionRatio : in.rsi / ra)));
  r.soil = Narrow((g * Wide(energy) + at) / (g1 + (taken ? shares.soilRatio : in.res / ra)));
  return r;
}


// The top and only layer of cells from the first on, one lane a cell: the
// air's terms of each part as PenmanMonteithCell takes them, then the layer.
template <class D>
inline __attribute__((always_inline)) void TopLayerOf(const TopLayerStep& step,
                                                      const TopLayerCells& cells,
                                                      TopLayerParts& out) {
  using F = lanes::FloatsOf<D>;
  using lanes::Load;
  using lanes::Wide;
  const auto at = [&cells](const float* row) __attribute__((always_inline)) {
    return Load<F>(row + cells.first);
  };
  // The exponentials of both parts, taken together: saturation, slope, and
  // the pressure from the elevation where none is given.
  const D temps[2] = {Wide(at(cells.tNight)), Wide(at(cells.tDay))};
  D saturationPowers[2], slopePowers[2], pressurePowers[2]{};
  const auto airPowers = [&]<size_t N>(D (&powers)[N]) __attribute__((always_inline)) {
    for (size_t part = 0; part < 2; ++part) {
      powers[part] = SaturationExponentOf(temps[part]);
      powers[2 + part] = VaporSlopeExponentOf(temps[part]);
      if constexpr (N == 6)
        powers[4 + part] = AirPressureExponentOf(Wide(at(cells.z)), temps[part]);
    }
    lanes::ExpOfEach(powers);
    for (size_t part = 0; part < 2; ++part) {
      saturationPowers[part] = powers[part];
      slopePowers[part] = powers[2 + part];
      if constexpr (N == 6) pressurePowers[part] = powers[4 + part];
    }
  };
  if (step.pressureGiven) {
    D powers[4];
    airPowers(powers);
  } else {
    D powers[6];
    airPowers(powers);
  }
  LayerLanes<D> in;
  const D u = Wide(at(cells.u));
  in.cover = Wide(at(cells.cover));
  in.rsi = Wide(at(cells.rsi));
  in.res = Wide(at(cells.res));
  in.s = Wide(at(cells.s));
  in.rns = Wide(at(cells.rns));
  in.rn = D{};
  in.laiAbove = D{};
  // the vegetation's terms as kept for the cells
  const size_t first = static_cast<size_t>(cells.first);
  SharesLanes<D> shares;
  shares.absorbedShare = Load<D>(cells.absorbedShare + first);
  shares.topResistance = TopResistanceOfTermOf(Load<D>(cells.roughnessTerm + first), u);
  shares.resistancesTaken = true;
  for (size_t part = 0; part <= 1; ++part)
    shares.canopyResistance[part] = Load<D>(cells.canopyResistance[part] + first);
  // the top layer's ra is the same in both parts
  shares.interceptionRatio = in.rsi / shares.topResistance;
  shares.soilRatio = in.res / shares.topResistance;
  shares.ratiosTaken = true;
  D given{};
  if (step.vapourGiven) {
    given = Wide(at(cells.vapour));
    in.rootE = lanes::Sqrt(given);
  }
  LayerStep layer;
  layer.c0 = step.c0;
  layer.stefanHours = step.stefanHours;
  layer.interval = step.interval;
  for (size_t part = 0; part <= 1; ++part) {
    layer.day = part == 1;
    layer.fraction = step.fractions[part];
    in.t = temps[part];
    const D pressure = step.pressureGiven ? Wide(at(cells.pressure))
                                          : AirPressureOfExp(pressurePowers[part]);
    const F es = SaturationVaporPressureOfExp(saturationPowers[part]);
    in.es = Wide(es);
    if (step.vapourGiven) {
      in.e = given;
    } else {
      in.e = Wide(at(cells.humidity) * es);
      in.rootE = lanes::Sqrt(in.e);
    }
    // PartTermsOf
    const D delta = VaporSlopeOfExp(slopePowers[part], in.t);
    const D gamma = PsychrometricOf(pressure, in.t);
    const D d = in.es - in.e;
    const D deficit = lanes::Select(0 < d, d, D{});
    D ra1{};
    F energy{};
    const LayerResultLanes<D> r =
        PenmanMonteithOf(layer, in, shares, delta, gamma, deficit, ra1, energy);
    lanes::Store(out.transpiration[part], r.transpiration);
    lanes::Store(out.interception[part], r.interception);
    lanes::Store(out.soil[part], r.soil);
  }
}


}  // namespace pmlanes
}  // namespace etkernel

#pragma GCC diagnostic pop
