#include "PhenologyStack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace phenology {

namespace {
// Table day of fix point j moved by the cell's altitude (whole days).
int32_t ShiftedDay(const LanduseRecord& r, int32_t j, float elevation) noexcept {
  const int32_t day = r.GetJulDay(j);
  if (r.GetMethod() != 5 && r.GetTStartIndex() >= 1 && j == r.GetTStartIndex()) return day;
  if (!LanduseRecord::HasAltitude(elevation)) return day;
  const double shift =
      static_cast<double>(r.GetAltDep(j)) * (static_cast<double>(elevation) - 400.0);
  if (!(std::fabs(shift) < 1.0e6)) return day;
  // A table day near the ends of the 32-bit range stays there, as the
  // working days do.
  return static_cast<int32_t>(std::clamp<int64_t>(
      int64_t{day} + static_cast<int64_t>(std::trunc(shift)), std::numeric_limits<int32_t>::min(),
      std::numeric_limits<int32_t>::max()));
}
}  // namespace

void FillStartStack(const LanduseRecord* record, int32_t fixPoints, int32_t startDay,
                    float elevation, float nodata, float* s) noexcept {
  if (record == nullptr) {
    for (int32_t j = 1; j <= fixPoints; ++j) s[j] = nodata;
    return;
  }
  const LanduseRecord& r = *record;
  const int32_t n = r.GetJulDayCount();
  const bool forcingDriven = r.GetMethod() == 5;
  s[0] = 0;
  for (int32_t j = 1; j <= fixPoints; ++j) {
    if (j > n) {
      s[j] = nodata;
      continue;
    }
    const float threshold = r.GetForcingThreshold(j);
    const int32_t day = r.GetJulDay(j);
    if (!forcingDriven || threshold < 0)
      s[j] = static_cast<float>(ShiftedDay(r, j, elevation));
    else
      s[j] = startDay < day ? -1.0f : static_cast<float>(ShiftedDay(r, j, elevation));
    if (forcingDriven && day <= startDay && threshold > 0) s[0] = threshold;
  }
}

}  // namespace phenology
