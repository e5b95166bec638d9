#include "DynamicPhenology.h"

#include <algorithm>
#include <cmath>

namespace phenology {

namespace {
// Methods of the land-use record (DynamicPhenology_1 .. _4).
constexpr int32_t kFixedThreshold = 3;
constexpr int32_t kChillingSum = 4;
constexpr int32_t kFixPoints = 5;
constexpr int32_t kChillingDays = 6;

// Consecutive cold days that start the leaf fall before its latest day.
constexpr float kXylemStopDays = 5;

// The last fix point of the record that the cell's stack holds: no write
// or read goes past the record's fix points or past the stack's layers
// (its last layer is not a fix point). 0 without a stack.
int32_t LastFixPoint(const LanduseRecord& record, const CellState& cell) noexcept {
  if (cell.stack == nullptr) return 0;
  return std::max(0, std::min(record.GetJulDayCount(), cell.stackLayers - 2));
}

void ResetForcing(CellState& cell) noexcept {
  cell.forcingSum = 0;
  cell.phenoStart = -1;
}
}  // namespace

double SigmoidRate(double t, double tBase) noexcept {
  if (!(t > tBase)) return 0.0;
  return 28.4 / (1.0 + std::exp(-0.185 * (t - tBase - 18.4)));
}

float DegreeRate(float t, float tBase) noexcept { return t > tBase ? t - tBase : 0.0f; }

double DroughtStress(std::optional<float> soilWater, float hReduDry) noexcept {
  if (!soilWater) return 1.0;
  const double g = *soilWater;
  if (!(g >= hReduDry)) return 0.0;
  // A limit at or above 150 leaves no range to scale over: wet enough is
  // unstressed.
  if (!(hReduDry < 150.0f)) return 1.0;
  return (g - hReduDry) / (150.0 - hReduDry);
}

float AddRate(float sum, double rate, float stressFactor, double drought) noexcept {
  if (stressFactor > 0) return static_cast<float>(sum + rate * (drought * stressFactor + 1.0));
  return static_cast<float>(sum + rate);
}

float ChillingUnits(float t, float offset1, float tChill, float offset2) noexcept {
  if (t <= offset1 || !(t < offset2)) return 0.0f;
  if (t <= tChill) return (t - offset1) / (tChill - offset1);
  return (t - offset2) / (tChill - offset2);
}

int32_t CurrentFixPoint(const float* stack, int32_t stackLayers, float day,
                        float nodata) noexcept {
  int32_t i = 1;
  if (stack == nullptr) return i;
  const float unused = nodata + 1.0f;
  while (i + 1 < stackLayers && stack[i] > 0 && day > stack[i] && stack[i + 1] > unused) ++i;
  return i;
}

void AdvanceFixedThreshold(const LanduseRecord& record, const CellDay& today,
                           CellState& cell) noexcept {
  const int32_t d = today.day;
  if (cell.phenoStart < 0 && d >= record.GetDP1_t1_dorm()) {
    const double rate = SigmoidRate(today.temperature, record.GetDP1_T_Bf());
    cell.forcingSum = AddRate(cell.forcingSum, rate, record.GetStressFactorDynPhen(),
                              DroughtStress(today.soilWater, record.GetHReduDry()));
    if (cell.forcingSum > record.GetFStar()) cell.phenoStart = static_cast<float>(d);
  }
  if (d == record.GetJDReset_TStart()) ResetForcing(cell);
}

void AdvanceChillingSum(const LanduseRecord& record, const CellDay& today,
                        CellState& cell) noexcept {
  const int32_t d = today.day;
  const int32_t t0 = record.GetDP2_t0_dorm();
  const int32_t t1 = record.GetDP2_t1_dorm();
  if (cell.phenoStart < 0 && d >= t1) {
    const double rate = SigmoidRate(today.temperature, record.GetDP2_T_Bf());
    cell.forcingSum = AddRate(cell.forcingSum, rate, record.GetStressFactorDynPhen(),
                              DroughtStress(today.soilWater, record.GetHReduDry()));
    if (cell.forcingSum > cell.forcingThreshold) cell.phenoStart = static_cast<float>(d);
  }
  // The dormancy period runs over the turn of the year.
  if (d >= t0 || d < t1)
    cell.chillingSum += ChillingUnits(today.temperature, record.GetDP2_Offset_1(),
                                      record.GetDP2_T_Bc(), record.GetDP2_Offset_2());
  if (d == record.GetJDReset_TStart()) ResetForcing(cell);
  if (d == t0 - 1) cell.chillingSum = 0;
  if (d == t1 - 1)
    cell.forcingThreshold =
        record.GetDP2_Par_a() * std::exp(record.GetDP2_Par_b() * cell.chillingSum);
}

void AdvanceFixPoints(const LanduseRecord& record, const CellDay& today,
                      CellState& cell) noexcept {
  const int32_t d = today.day;
  const float day = static_cast<float>(d);
  float* s = cell.stack;
  const int32_t last = LastFixPoint(record, cell);
  const int32_t i = CurrentFixPoint(s, cell.stackLayers, day, today.nodata);
  // A dynamic fix point is fixed at its table day at the latest.
  if (i <= last && record.GetJulDay(i) <= d && record.GetForcingThreshold(i) > 0) {
    s[i] = static_cast<float>(record.GetJulDay(i));
    s[0] = record.GetForcingThreshold(i);
  }
  cell.forcingSum = AddRate(cell.forcingSum, DegreeRate(today.temperature, record.GetDP1_T_Bf()),
                            record.GetStressFactorDynPhen(),
                            DroughtStress(today.soilWater, record.GetHReduDry()));
  if (i <= last && s[i] < 0) {
    const float threshold = record.GetForcingThreshold(i);
    if (cell.forcingSum >= threshold) {
      s[i] = day;
      s[0] = threshold;
    }
  }
  if (d == 1) {
    cell.forcingSum = 0;
    if (s == nullptr) return;
    s[0] = 0;
    // Table days, without the altitude shift of the start of the run.
    for (int32_t j = 1; j <= last; ++j) {
      const int32_t tableDay = record.GetJulDay(j);
      const bool fixed = record.GetForcingThreshold(j) < 0 || tableDay <= 1;
      s[j] = fixed ? static_cast<float>(tableDay) : -1.0f;
    }
  }
}

void AdvanceChillingDays(const LanduseRecord& record, const CellDay& today,
                         CellState& cell) noexcept {
  const int32_t d = today.day;
  const float day = static_cast<float>(d);
  const int32_t t0 = record.GetDP4_t0_dorm();
  const int32_t t1 = record.GetDP4_t1_dorm();
  float* s = cell.stack;
  const int32_t last = LastFixPoint(record, cell);
  if (cell.phenoStart < 0 && d >= t1) {
    cell.forcingSum =
        AddRate(cell.forcingSum, DegreeRate(today.temperature, record.GetDP4_T1()),
                record.GetStressFactorDynPhen(),
                DroughtStress(today.soilWater, record.GetHReduDry()));
    if (cell.forcingSum > cell.forcingThreshold) {
      cell.phenoStart = day;
      // TStart moves to today; the fix point after it keeps its distance.
      const int32_t t = record.GetTStartIndex();
      if (t >= 1 && t <= last) {
        s[t] = day;
        if (t + 1 <= last) s[t + 1] = day + static_cast<float>(record.GetJulDay(t + 1));
      }
    }
  }
  if ((d >= t0 || d < t1) && today.temperature <= record.GetDP4_T0()) cell.chillingSum += 1;
  if (d == record.GetJDReset_TStart()) {
    ResetForcing(cell);
    for (int32_t j = 1; j <= last; ++j) s[j] = static_cast<float>(record.GetJulDay(j));
  }
  if (d == t0 - 1) cell.chillingSum = 0;
  // Without a chilling day the logarithm has no value: the threshold stays.
  if (d == t1 - 1 && cell.chillingSum > 0)
    cell.forcingThreshold =
        record.GetDP4_Par_a() + std::log(cell.chillingSum) * record.GetDP4_Par_b();

  if (d >= record.GetDP4_t_xs1() && cell.leafFallStart <= 0 && cell.phenoStart > 0) {
    cell.xylemStopDays =
        today.movingMean7 < record.GetDP4_T_xylstop() ? cell.xylemStopDays + 1 : 0.0f;
    const int32_t m = record.GetDP4_SPSLF();
    // Leaf fall moves fix point m and the one after it: m has to lie
    // before the record's last fix point.
    if ((cell.xylemStopDays >= kXylemStopDays || d >= m) && m >= 1 && m + 1 <= last) {
      s[m + 1] = day + s[m + 1] - s[m];
      s[m] = day;
      for (int32_t j = 1; j < m; ++j)
        if (s[j] > day || s[j] < 0) s[j] = day - 1;
      cell.leafFallStart = day;
    }
  }
}

void AdvanceDay(const LanduseRecord& record, const CellDay& today, CellState& cell) noexcept {
  const int32_t method = record.GetMethod();
  if (method == kFixedThreshold || record.IsPhenologyActive()) {
    AdvanceFixedThreshold(record, today, cell);
    return;
  }
  switch (method) {
    case kChillingSum:
      AdvanceChillingSum(record, today, cell);
      break;
    case kFixPoints:
      AdvanceFixPoints(record, today, cell);
      break;
    case kChillingDays:
      AdvanceChillingDays(record, today, cell);
      break;
    default:
      break;
  }
}

}  // namespace phenology
