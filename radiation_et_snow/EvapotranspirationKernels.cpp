#include "EvapotranspirationKernels.h"

#include "EvapotranspirationLanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/WideVectors.h"

// Always inlined: no call passes the wide vectors (see core/Lanes.h). The
// compiler gives its note on their calling convention where it emits the
// wide-vector clones, at the end of the file, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace etkernel {

using namespace pmlanes;

namespace {

// The terms of one cell's vegetation, as the shares and the layer take them.
VegetationTerms VegetationTermsOf(double kExt, double lai, double cover, double rsc, double z0) {
  VegetationTerms t;
  t.absorbedShare = AbsorbedShareOf(kExt, lai);
  t.roughnessTerm = RoughnessTermOfLanes(z0);
  for (int32_t part = 0; part <= 1; ++part)
    t.canopyResistance[part] = CanopyResistanceOfLanes(part == 1, lai, cover, rsc);
  return t;
}

}  // namespace

LayerShares SharesOf(const LayerInput& in) {
  const double lai = in.openWater ? 0 : in.lai;
  const SharesLanes<double> lanes = SharesOfLanes(in.layer == 1, in.kExt, lai, in.z0, in.u);
  return {lanes.absorbedShare, lanes.topResistance};
}

LayerResult PenmanMonteithLayer(const LayerInput& in, const LayerShares& shares,
                                const PartTerms& part, double& ra1, float& energy) {
  LayerStep step;
  step.layer = in.layer;
  step.day = in.day;
  step.openWater = in.openWater;
  step.netRadiation = in.netRadiation;
  step.fraction = in.fraction;
  step.c0 = in.c0;
  step.stefanHours = in.stefanHours;
  step.interval = in.interval;
  step.laiScale = in.laiScale;
  LayerLanes<double> cell;
  cell.t = in.t;
  cell.e = in.e;
  cell.rootE = in.netRadiation ? 0 : (in.rootE >= 0 ? in.rootE : std::sqrt(in.e));
  cell.es = in.es;
  cell.lai = in.openWater ? 0 : in.lai;
  cell.cover = in.openWater ? 0 : in.cover;
  cell.rsc = in.openWater ? 0 : in.rsc;
  cell.rsi = in.rsi;
  cell.res = in.res;
  cell.s = in.s;
  cell.rns = in.rns;
  cell.rn = in.rn;
  cell.laiAbove = in.laiAbove;
  const SharesLanes<double> s{shares.absorbedShare, shares.topResistance};
  const LayerResultLanes<double> lanes =
      PenmanMonteithOf(step, cell, s, part.delta, part.gamma, part.deficit, ra1, energy);
  LayerResult r;
  r.transpiration = lanes.transpiration;
  if (in.openWater) return r;
  r.interception = lanes.interception;
  if (in.lowest) r.soil = lanes.soil;
  return r;
}


VegetationTerms TermsOfNoVegetation(double kExt) { return VegetationTermsOf(kExt, 0, 0, 0, 0); }

void RenewVegetationTerms(double kExt, const VegetationTermRows& rows) {
  if (rows.first > rows.last) return;
  const size_t first = static_cast<size_t>(rows.first);
  const size_t count = static_cast<size_t>(rows.last - rows.first) + 1;
  const float* const inputs[4] = {rows.lai, rows.cover, rows.rsc, rows.z0};
  // Mostly the whole row is the same: the bits are compared (a -0 is no 0
  // to the log, a NaN the same NaN as before), then each changed cell is
  // taken alone.
  static_assert(sizeof(float) == sizeof(uint32_t));
  bool same = true;
  for (size_t k = 0; k < 4; ++k)
    same = same &&
           std::memcmp(inputs[k] + first, rows.keys[k] + first, count * sizeof(float)) == 0;
  if (same) return;
  for (size_t c = first; c < first + count; ++c) {
    uint32_t differs = 0;
    for (size_t k = 0; k < 4; ++k)
      differs |= std::bit_cast<uint32_t>(inputs[k][c]) ^ rows.keys[k][c];
    if (differs == 0) continue;
    for (size_t k = 0; k < 4; ++k) rows.keys[k][c] = std::bit_cast<uint32_t>(inputs[k][c]);
    const VegetationTerms t =
        VegetationTermsOf(kExt, inputs[0][c], inputs[1][c], inputs[2][c], inputs[3][c]);
    rows.absorbedShare[c] = t.absorbedShare;
    rows.roughnessTerm[c] = t.roughnessTerm;
    rows.canopyResistance[0][c] = t.canopyResistance[0];
    rows.canopyResistance[1][c] = t.canopyResistance[1];
  }
}

TALVO_WIDE_CLONES void PenmanMonteithTopLayer(const TopLayerStep& step,
                                              const TopLayerCells& cells, TopLayerParts& out) {
  TopLayerOf<lanes::Doubles>(step, cells, out);
}

TALVO_WIDE_CLONES void RealTopLayer(const RealTopLayerCells& cells, float nodata) {
  RealTopLayerOf<lanes::Floats>(cells, nodata);
}

}  // namespace etkernel
