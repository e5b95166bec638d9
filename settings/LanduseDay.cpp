/*
 * Looks up the seasonal values of one land-use class for one date, so that its cells can share
 * them. Both functions first ask the record whether its curves are the same in every cell, and
 * then call the look-ups that return a fault instead of throwing. A refused class or a fault shows
 * in known or in the returned flag, which the caller must test before using a value.
 */
#include "LanduseDay.h"

#include <limits>

LanduseDay LanduseDay::Of(const LanduseRecord& record, int32_t julDay, const StepDate& date) {
  LanduseDay result;
  if (!record.SameInEveryCell()) return result;
  using Row = LanduseRecord::SeasonalRow;
  // No cell is read: layer, row, column and altitude only stand in.
  constexpr int32_t layer = 1;
  constexpr int32_t row = 0;
  constexpr int32_t col = 0;
  const float altitude = std::numeric_limits<float>::quiet_NaN();
  bool failed = false;
  const auto atJD = [&](Row which) {
    LookupFault fault;
    const float value = record.ValueAtJD(which, julDay, layer, row, col, altitude, fault);
    // Faults add up over the look-ups: a later success does not clear an earlier failure.
    failed = failed || static_cast<bool>(fault);
    return value;
  };
  const auto atDate = [&](Row which) {
    LookupFault fault;
    const float value = record.ValueAtDate(which, date.day, date.month, date.year, layer,
                                           altitude, row, col, fault);
    failed = failed || static_cast<bool>(fault);
    return value;
  };
  const auto test = [&](bool start) {
    LookupFault fault;
    const float value = record.VegetationTestAtJD(start, julDay, layer, row, col, altitude, fault);
    failed = failed || static_cast<bool>(fault);
    return value;
  };
  result.albedo = atJD(Row::Albedo);
  // The resistances go by date because with methods 0 and 1 they are monthly rows, interpolated
  // with the month lengths of the actual year.
  result.evapResistance = atDate(Row::EvapResistance);
  result.parameters.rootDepth = atJD(Row::RootDepth);
  result.parameters.leafAreaIndex = atJD(Row::LAI);
  result.parameters.vegCover = atJD(Row::VegCover);
  result.parameters.canopyResistance = atDate(Row::CanopyResistance);
  result.parameters.intercepResistance = atDate(Row::IntercepResistance);
  result.parameters.roughnessLength = atJD(Row::Roughness);
  result.vegetationStart = test(true);
  result.vegetationStop = test(false);
  // The fields are filled even after a fault, so they count only when known is true.
  result.known = !failed;
  return result;
}

bool LanduseDay::AlbedoAtDate(const LanduseRecord& record, const StepDate& date, float& albedo) {
  if (!record.SameInEveryCell()) return false;
  // No cell is read: layer, row, column and altitude only stand in.
  LookupFault fault;
  const float value =
      record.ValueAtDate(LanduseRecord::SeasonalRow::Albedo, date.day, date.month, date.year, 1,
                         std::numeric_limits<float>::quiet_NaN(), 0, 0, fault);
  // On a fault the caller's albedo keeps its old value.
  if (fault) return false;
  albedo = value;
  return true;
}
