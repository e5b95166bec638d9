#pragma once
#include <cstdint>

#include "LanduseRecord.h"
#include "VegetationParameters.h"
#include "core/StepDate.h"

// The seasonal values of one land-use class on one day, looked up once for
// all its cells. Only a class whose curves are the same in every cell (see
// LanduseRecord::SameInEveryCell) and whose look-ups succeed is known; the
// cells of any other class look their values up themselves, so a failure
// is still reported at the cell that meets it.
struct LanduseDay {
  bool known = false;
  float albedo = 0;
  float evapResistance = 0;
  VegetationParameters parameters;  // as looked up, before LimitVegetation
  float vegetationStart = 0;
  float vegetationStop = 0;

  // julDay is the day of the year of date.
  static LanduseDay Of(const LanduseRecord& record, int32_t julDay, const StepDate& date);
  // The class's albedo by date alone, on the same terms: false for a class
  // whose cells must look it up themselves.
  static bool AlbedoAtDate(const LanduseRecord& record, const StepDate& date, float& albedo);
};
